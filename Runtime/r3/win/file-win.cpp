// Runtime/r3/win/file-win.cpp: opening, writing, positioning, sizing, renaming and removing
// files; Win32 back end (with one NT volume query).
#include "internal/file.h"
#include "internal/syscalls-win.h"
#include "internal/win.h"

#include <zema/mem.h>

#include <algorithm>
#include <type_traits>

namespace {

inline HANDLE toHandle(RTFILE hFile)
{
    return (HANDLE)hFile;
}

/** The disk-full refinement for a write of cbLeft more bytes at the current position. */
int refineNoSpace(RTFILE hFile, int rc, size_t cbLeft)
{
    // Other errors pass through untouched, so callers can wrap any converted status in this
    // function without testing it first.
    if (rc != ERR_NO_SPACE_LEFT)
        return rc;
    // UINT64_MAX is how RTFileCurrentOffset reports failure; without a position there is nothing
    // to refine, and the plain disk-full status stands.
    uint64_t const offCur = RTFileCurrentOffset(hFile);
    if (offCur == UINT64_MAX)
        return rc;
    uint64_t const offEnd = offCur + cbLeft;
    if (offEnd < RTFILE_SIZE_LIMIT_FLOOR)
        return rc;
    // The query's status can be ignored: rtFsKindOfHandle stores RTFSKIND_UNKNOWN before it asks
    // the system, so a failure leaves that value here.
    uint32_t uKind = RTFSKIND_UNKNOWN;
    rtFsKindOfHandle(hFile, &uKind);
    return rtFileRefineNoSpace(offEnd, uKind);
}

/** The first chunk after the system ran out of memory for a whole write is half the count,
 *  rounded up to this, ... */
const size_t kcbChunkAlign = 256;
/** ... and at most this: the system lacked memory for the whole buffer, 32 KiB it has. */
const size_t kcbChunkMax = 32768;
/** Chunks keep halving while memory stays short, down to this; below it the shortage is
 *  real and the write fails. */
const size_t kcbChunkMin = 8;
/** The most one ReadFile call is asked for: a page short of 2 GiB, so the count stays far from
 *  what a DWORD or the system's own 32-bit arithmetic can carry. */
const DWORD kcbReadCallMax = 0x7FFFF000u;

/** Writes in shrinking chunks after the system ran out of memory for the whole count. */
int writeChunked(RTFILE hFile, const uint8_t *pb, size_t cbToWrite, size_t *pcbWritten)
{
    // A count of 1000 gives 500, rounded up to 512; a count of 100000 gives 50000, rounded up to
    // 50176 and then capped at 32768.
    size_t cbChunk =
        std::min((cbToWrite / 2 + kcbChunkAlign - 1) & ~(kcbChunkAlign - 1), kcbChunkMax);
    size_t cbDone = 0;
    while (cbDone < cbToWrite) {
        DWORD const cbThis = (DWORD)std::min(cbChunk, cbToWrite - cbDone);
        DWORD cbWritten = 0;
        if (g_rtWinCalls.WriteFile(toHandle(hFile), pb + cbDone, cbThis, &cbWritten, nullptr)) {
            cbDone += cbWritten;
            // A caller that takes a count gets a short write after the first chunk that succeeds
            // and goes on from there itself. Without pcbWritten nobody would learn of a short
            // write, so the loop runs until everything is out.
            if (pcbWritten) {
                *pcbWritten = std::min(cbDone, cbToWrite);
                return SUCCESS;
            }
            // A write that succeeds with no bytes makes no progress; without this test the loop
            // would never end.
            if (cbWritten == 0)
                return ERR_WRITE_FAILED;
            continue;
        }
        DWORD const uErr = ::GetLastError();
        // The retry starts at the same cbDone with half the size, and the smaller size stays for
        // the rest of the call. A chunk of 512 shrinks through 256 and 128 down to 8, where the
        // next shortage is returned as an error.
        if (uErr == ERROR_NOT_ENOUGH_MEMORY && cbChunk > kcbChunkMin) {
            cbChunk /= 2;
            continue;
        }
        // The file position has already moved past the finished chunks, so only the failed chunk's
        // size is added to it.
        return refineNoSpace(hFile, RTErrConvertFromWin32(uErr), cbThis);
    }
    return SUCCESS;
}

} // namespace

// Translates the portable open flags into CreateFileW arguments. The result is built in a local
// and copied out at the end, so *pParams is untouched when the flags are refused.
int rtFileOpenFlagsToWin(uint64_t fOpen, RTFILEWINOPEN *pParams)
{
    int rc = rtFileOpenFlagsNormalise(&fOpen);
    if (RT_FAILURE(rc))
        return rc;
    uint32_t const f = (uint32_t)fOpen;

    RTFILEWINOPEN P{};
    // Windows has no disposition for "open or create, then truncate". That pair maps to
    // OPEN_ALWAYS here, and RTFileOpenPathEx cuts the file after opening it.
    switch (f & RTFOPEN_ACTION_MASK) {
    case RTFOPEN_OPEN_OR_CREATE:
        P.uDisposition = OPEN_ALWAYS;
        break;
    case RTFOPEN_CREATE_NEW:
        P.uDisposition = CREATE_NEW;
        break;
    case RTFOPEN_CREATE_OR_REPLACE:
        P.uDisposition = CREATE_ALWAYS;
        break;
    default:
        P.uDisposition = (f & RTFOPEN_TRUNCATE) ? TRUNCATE_EXISTING : OPEN_EXISTING;
        break;
    }

    bool const fAppend = (f & RTFOPEN_APPEND) != 0;
    switch (f & RTFOPEN_ACCESS_MASK) {
    case RTFOPEN_READ:
        P.fAccess = FILE_GENERIC_READ;
        break;
    case RTFOPEN_WRITE:
        // FILE_GENERIC_WRITE includes FILE_APPEND_DATA. With FILE_WRITE_DATA taken away only
        // appending is left, and the system itself then puts each write at the end of the file.
        P.fAccess = fAppend ? FILE_GENERIC_WRITE & ~FILE_WRITE_DATA : FILE_GENERIC_WRITE;
        break;
    case RTFOPEN_READWRITE:
        P.fAccess = fAppend ? (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_WRITE_DATA
                            : FILE_GENERIC_READ | FILE_GENERIC_WRITE;
        break;
    default:
        break;
    }
    // Attribute flags given by the caller win over the default. The default relies on the
    // attribute flags sitting exactly 16 bits above the matching access flags, so neither set can
    // be renumbered alone.
    uint32_t fAttr = f & RTFOPEN_ATTR_MASK;
    if (fAttr == 0)
        fAttr = (f & RTFOPEN_ACCESS_MASK) << 16; // the attribute rights follow the data rights
    if (fAttr & RTFOPEN_ATTR_READ)
        P.fAccess |= SYNCHRONIZE | FILE_READ_ATTRIBUTES;
    if (fAttr & RTFOPEN_ATTR_WRITE)
        P.fAccess |= SYNCHRONIZE | FILE_WRITE_ATTRIBUTES;
    // CreateFileW demands the GENERIC_WRITE bit itself for TRUNCATE_EXISTING; the specific write
    // rights set above do not satisfy it.
    if (P.uDisposition == TRUNCATE_EXISTING)
        P.fAccess |= GENERIC_WRITE;
    if (f & RTFOPEN_NO_CACHE)
        P.fAccess &= ~(uint32_t)FILE_APPEND_DATA;

    // The sense is reversed here: the portable flags name what others are denied, the Windows
    // flags what they are still allowed. Denying reads therefore leaves FILE_SHARE_WRITE alone.
    switch (f & RTFOPEN_DENY_MASK) {
    case RTFOPEN_DENY_READ:
        P.fShare = FILE_SHARE_WRITE;
        break;
    case RTFOPEN_DENY_WRITE:
        P.fShare = FILE_SHARE_READ;
        break;
    case RTFOPEN_DENY_READWRITE:
        P.fShare = 0;
        break;
    case RTFOPEN_SHARE_DELETE:
        P.fShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        break;
    case RTFOPEN_SHARE_DELETE | RTFOPEN_DENY_READ:
        P.fShare = FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        break;
    case RTFOPEN_SHARE_DELETE | RTFOPEN_DENY_WRITE:
        P.fShare = FILE_SHARE_READ | FILE_SHARE_DELETE;
        break;
    case RTFOPEN_SHARE_DELETE | RTFOPEN_DENY_READWRITE:
        P.fShare = FILE_SHARE_DELETE;
        break;
    default: // RTFOPEN_DENY_NONE
        P.fShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    }

    P.fFlagsAndAttribs = FILE_ATTRIBUTE_NORMAL;
    if (f & RTFOPEN_WRITE_THROUGH)
        P.fFlagsAndAttribs |= FILE_FLAG_WRITE_THROUGH;
    if (f & RTFOPEN_ASYNC_IO)
        P.fFlagsAndAttribs |= FILE_FLAG_OVERLAPPED;
    if (f & RTFOPEN_NO_CACHE)
        P.fFlagsAndAttribs |= FILE_FLAG_NO_BUFFERING;
    P.fInherit = (f & RTFOPEN_INHERIT) != 0;
    *pParams = P;
    return SUCCESS;
}

int RTFileOpenPath(RTFILE *phFile, const char *pszPath, uint64_t fOpen)
{
    return RTFileOpenPathEx(pszPath, fOpen, phFile, nullptr);
}

// Opens in three steps: translate the flags, open the path, then do what CreateFileW cannot
// express. *phFile is NIL_RTFILE on every failure past the argument check. A failure in the last
// step closes the handle but leaves a newly created file on disk.
int RTFileOpenPathEx(const char *pszPath, uint64_t fOpen, RTFILE *phFile, uint32_t *puAction)
{
    if (!phFile || !pszPath)
        return ERR_BAD_ARGUMENT;
    *phFile = NIL_RTFILE;
    if (puAction)
        *puAction = RTFACTION_NONE;

    RTFILEWINOPEN P;
    int rc = rtFileOpenFlagsToWin(fOpen, &P);
    if (RT_FAILURE(rc))
        return rc;
    // These are the flags as the caller gave them: rtFileOpenFlagsToWin receives its own copy, so
    // changes made by normalising do not show here.
    uint32_t const f = (uint32_t)fOpen;

    // The null descriptor asks for default security; the structure exists only to make the handle
    // inheritable. Without RTFOPEN_INHERIT a null pointer is passed instead, and child processes
    // do not get the handle.
    SECURITY_ATTRIBUTES SecAttr;
    SecAttr.nLength = sizeof(SecAttr);
    SecAttr.lpSecurityDescriptor = nullptr;
    SecAttr.bInheritHandle = TRUE;

    ScopedNativePath Path;
    rc = Path.convert(pszPath);
    if (RT_FAILURE(rc))
        return rc;

    ScopedHandle<RTWinHandleTraits> h(
        g_rtWinCalls.CreateFileW(Path.get(), P.fAccess, P.fShare, P.fInherit ? &SecAttr : nullptr,
                                 P.uDisposition, P.fFlagsAndAttribs, nullptr));
    // Read at once and on success too: for CREATE_ALWAYS and OPEN_ALWAYS the last error is the
    // only sign that the file was already there, and later calls may overwrite it.
    DWORD const uErr = ::GetLastError();
    if (!h.isValid()) {
        if (puAction && P.uDisposition == CREATE_NEW && uErr == ERROR_FILE_EXISTS)
            *puAction = RTFACTION_EXISTED;
        return RTErrConvertFromWin32(uErr);
    }

    uint32_t uAction;
    switch (P.uDisposition) {
    case CREATE_ALWAYS:
        uAction = uErr == ERROR_ALREADY_EXISTS ? RTFACTION_REPLACED : RTFACTION_CREATED;
        break;
    case OPEN_ALWAYS:
        uAction = uErr == ERROR_ALREADY_EXISTS ? RTFACTION_OPENED : RTFACTION_CREATED;
        break;
    case TRUNCATE_EXISTING:
        uAction = RTFACTION_TRUNCATED;
        break;
    case CREATE_NEW:
        uAction = RTFACTION_CREATED;
        break;
    default:
        uAction = RTFACTION_OPENED;
        break;
    }

    // Only a file this call created or replaced is marked; one that was merely opened keeps its
    // attributes.
    if ((f & RTFOPEN_NOT_INDEXED)
        && (uAction == RTFACTION_CREATED || uAction == RTFACTION_REPLACED)) {
        if (!g_rtWinCalls.SetFileAttributesW(Path.get(), FILE_ATTRIBUTE_NOT_CONTENT_INDEXED))
            rc = RTErrConvertFromWin32(::GetLastError());
    } else if ((f & RTFOPEN_ACTION_MASK) == RTFOPEN_OPEN_OR_CREATE && (f & RTFOPEN_TRUNCATE)
               && uAction == RTFACTION_OPENED) {
        // The position of a freshly opened handle is 0, so setting the end there empties the file.
        // A file that was just created is empty already and skips this branch.
        if (g_rtWinCalls.SetEndOfFile(h.get()))
            uAction = RTFACTION_TRUNCATED;
        else
            rc = RTErrConvertFromWin32(::GetLastError());
    }

    // Stored before the status check, so the caller learns that a file was created or replaced
    // even if the step after opening failed.
    if (puAction)
        *puAction = uAction;
    if (RT_FAILURE(rc))
        return rc; // the handle is closed on the way out
    *phFile = (RTFILE)h.release();
    return SUCCESS;
}

// Closing NIL_RTFILE succeeds, so cleanup code can call this without checking whether the open
// worked.
int RTFileCloseHandle(RTFILE hFile)
{
    if (hFile == NIL_RTFILE)
        return SUCCESS;
    if (!g_rtWinCalls.CloseHandle(toHandle(hFile)))
        return RTErrConvertFromWin32(::GetLastError());
    return SUCCESS;
}

int RTFileRemove(const char *pszPath)
{
    ScopedNativePath Path;
    int rc = Path.convert(pszPath);
    if (RT_FAILURE(rc))
        return rc;
    if (!g_rtWinCalls.DeleteFileW(Path.get()))
        return RTErrConvertFromWin32(::GetLastError());
    return SUCCESS;
}

// FlushFileBuffers needs a handle with write access; on one opened only for reading this returns
// an error.
int RTFileSync(RTFILE hFile)
{
    if (!g_rtWinCalls.FlushFileBuffers(toHandle(hFile)))
        return RTErrConvertFromWin32(::GetLastError());
    return SUCCESS;
}

static_assert(std::is_same_v<PFNRTFILEWINWRITE, decltype(&::WriteFile)>,
              "internal/file.h spells WriteFile's type as the Windows headers do");
static_assert(std::is_same_v<BOOL, int> && std::is_same_v<DWORD, unsigned long>,
              "internal/file.h spells BOOL and DWORD as the Windows headers do");

// A reference, not a copy: a change to the WriteFile entry in g_rtWinCalls shows through this name
// as well, and the other way round.
PFNRTFILEWINWRITE &g_rtpfnFileWinWrite = g_rtWinCalls.WriteFile;

// Finishes a write whose first WriteFile call the caller has already made, with its result in fOk
// and cbWritten. On failure the last error is read here, so the caller must not make any call in
// between that could change it.
int rtFileWriteBytesRest(RTFILE hFile, const uint8_t *pb, size_t cbToWrite, size_t *pcbWritten,
                         BOOL fOk, DWORD cbWritten)
{
    if (fOk) {
        if (pcbWritten) {
            *pcbWritten = std::min<size_t>(cbWritten, cbToWrite);
            return SUCCESS;
        }
        // If the first call took 4096 of 10000 bytes, the next one asks for 5904 from offset 4096.
        size_t cbDone = cbWritten;
        while (cbDone < cbToWrite) {
            DWORD const cbThis = (DWORD)(cbToWrite - cbDone);
            if (!g_rtWinCalls.WriteFile(toHandle(hFile), pb + cbDone, cbThis, &cbWritten, nullptr))
                return refineNoSpace(hFile, RTErrConvertFromWin32(::GetLastError()), cbThis);
            if (cbWritten == 0)
                return ERR_WRITE_FAILED;
            cbDone += cbWritten;
        }
        return SUCCESS;
    }
    DWORD const uErr = ::GetLastError();
    // The failed call wrote nothing, so the chunked writer starts again from the first byte.
    if (uErr == ERROR_NOT_ENOUGH_MEMORY)
        return writeChunked(hFile, pb, cbToWrite, pcbWritten);
    return refineNoSpace(hFile, RTErrConvertFromWin32(uErr), cbToWrite);
}

int RTFileWriteBytes(RTFILE hFile, const void *pvBuf, size_t cbToWrite, size_t *pcbWritten)
{
    if (cbToWrite == 0)
        return SUCCESS;
    DWORD cbWritten = 0;
    BOOL const fOk =
        g_rtWinCalls.WriteFile(toHandle(hFile), pvBuf, (DWORD)cbToWrite, &cbWritten, nullptr);
    return rtFileWriteBytesRest(hFile, (const uint8_t *)pvBuf, cbToWrite, pcbWritten, fOk,
                                cbWritten);
}

// Makes a single ReadFile call, so the count may be short: a 3 GiB request returns at most
// kcbReadCallMax bytes. Success with a count of 0 for a nonzero request means the end of the file.
// pcbRead is required.
int RTFileReadBytes(RTFILE hFile, void *pvBuf, size_t cbToRead, size_t *pcbRead)
{
    *pcbRead = 0;
    if (cbToRead == 0)
        return SUCCESS;
    DWORD const cbThis = cbToRead > kcbReadCallMax ? kcbReadCallMax : (DWORD)cbToRead;
    DWORD cbRead = 0;
    if (!g_rtWinCalls.ReadFile(toHandle(hFile), pvBuf, cbThis, &cbRead, nullptr))
        return RTErrConvertFromWin32(::GetLastError());
    *pcbRead = cbRead;
    return SUCCESS;
}

// On a synchronous handle the system also moves the file position to the end of what was read, so
// a later RTFileReadBytes continues from there.
int RTFileReadBytesAt(RTFILE hFile, uint64_t off, void *pvBuf, size_t cbToRead, size_t *pcbRead)
{
    *pcbRead = 0;
    if (cbToRead == 0)
        return SUCCESS;
    // Past any end a file can have; the top positions also mean "at the file position" and
    // "at the end" to the system.
    if (off > (uint64_t)INT64_MAX)
        return SUCCESS;
    DWORD const cbThis = cbToRead > kcbReadCallMax ? kcbReadCallMax : (DWORD)cbToRead;
    // On a handle opened for synchronous use the structure only gives the position.
    OVERLAPPED Pos = {};
    // An offset of 0x100000010 splits into a low half of 0x10 and a high half of 1.
    Pos.Offset = (DWORD)off;
    Pos.OffsetHigh = (DWORD)(off >> 32);
    DWORD cbRead = 0;
    if (!g_rtWinCalls.ReadFile(toHandle(hFile), pvBuf, cbThis, &cbRead, &Pos)) {
        // A positioned read at or past the end fails where a plain one reads nothing.
        DWORD const uErr = ::GetLastError();
        // The end of the file counts as success; *pcbRead still holds the 0 stored at the top.
        return uErr == ERROR_HANDLE_EOF ? SUCCESS : RTErrConvertFromWin32(uErr);
    }
    *pcbRead = cbRead;
    return SUCCESS;
}

// uMethod indexes this table, so 0, 1 and 2 mean from the start, from the current position and
// from the end; the order is part of the interface. A delta of 0 with method 1 just reports the
// position.
int RTFileMovePointer(RTFILE hFile, int64_t offDelta, uint32_t uMethod, uint64_t *poffActual)
{
    static const DWORD kaMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    if (uMethod >= RT_ELEMENTS(kaMethods))
        return ERR_BAD_ARGUMENT;
    // The shift keeps the sign: -16 becomes a high half of -1 and a low half of 0xFFFFFFF0, which
    // SetFilePointer joins into one signed distance.
    LONG offHigh = (LONG)(offDelta >> 32);
    ::SetLastError(NO_ERROR);
    // A low half of all ones is also a valid position; only the last error tells them apart.
    DWORD const offLow = g_rtWinCalls.SetFilePointer(toHandle(hFile), (LONG)(uint32_t)offDelta,
                                                     &offHigh, kaMethods[uMethod]);
    if (offLow == INVALID_SET_FILE_POINTER) {
        DWORD const uErr = ::GetLastError();
        if (uErr != NO_ERROR)
            return RTErrConvertFromWin32(uErr);
    }
    if (poffActual)
        *poffActual = ((uint64_t)(uint32_t)offHigh << 32) | offLow;
    return SUCCESS;
}

int RTFileQueryLength(RTFILE hFile, uint64_t *pcbSize)
{
    DWORD cbHigh = 0;
    ::SetLastError(NO_ERROR);
    DWORD const cbLow = g_rtWinCalls.GetFileSize(toHandle(hFile), &cbHigh);
    // A file of 4 GiB less one byte has a low half equal to INVALID_FILE_SIZE. The last error was
    // cleared beforehand, so it is nonzero only after a real failure.
    DWORD const uErr = cbLow == INVALID_FILE_SIZE ? ::GetLastError() : NO_ERROR;
    if (uErr == NO_ERROR) {
        *pcbSize = ((uint64_t)cbHigh << 32) | cbLow;
        return SUCCESS;
    }
    // Kept for handles that turn out not to be disks: the caller then sees why the size query
    // failed, not why the geometry query did.
    int const rc = RTErrConvertFromWin32(uErr);

    // A disk or partition handle has no file size; its geometry gives one.
    DISK_GEOMETRY Geometry{};
    DWORD cbRet = 0;
    if (g_rtWinCalls.DeviceIoControl(toHandle(hFile), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0,
                                     &Geometry, sizeof(Geometry), &cbRet, nullptr)
        && (Geometry.MediaType == FixedMedia || Geometry.MediaType == RemovableMedia)) {
        // With 1000 cylinders, 255 tracks, 63 sectors and 512 bytes this gives 8225280000.
        // Geometry counts whole cylinders only, so the exact length replaces it when the system
        // supplies one.
        uint64_t cb = (uint64_t)Geometry.Cylinders.QuadPart * Geometry.TracksPerCylinder
                      * Geometry.SectorsPerTrack * Geometry.BytesPerSector;
        GET_LENGTH_INFORMATION Length{};
        if (g_rtWinCalls.DeviceIoControl(toHandle(hFile), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0,
                                         &Length, sizeof(Length), &cbRet, nullptr))
            cb = (uint64_t)Length.Length.QuadPart;
        *pcbSize = cb;
        return SUCCESS;
    }
    return rc;
}

int RTFileMoveName(const char *pszSrc, const char *pszDst, uint32_t fRename)
{
    if (!RT_VALID_PTR(pszSrc) || !RT_VALID_PTR(pszDst))
        return ERR_BAD_POINTER;
    if (fRename & ~RTFILEMOVE_REPLACE)
        return ERR_BAD_ARGUMENT;
    ScopedNativePath Src, Dst;
    int rc = Src.convert(pszSrc);
    if (RT_FAILURE(rc))
        return rc;
    rc = Dst.convert(pszDst);
    if (RT_FAILURE(rc))
        return rc;
    // MoveFileExW would rename a directory just as readily, so the source is checked first to keep
    // this function to files.
    DWORD const fAttribs = g_rtWinCalls.GetFileAttributesW(Src.get());
    if (fAttribs == INVALID_FILE_ATTRIBUTES)
        return RTErrConvertFromWin32(::GetLastError());
    if (fAttribs & FILE_ATTRIBUTE_DIRECTORY)
        return ERR_UNEXPECTED_DIRECTORY;
    // Without the replace flag an existing target makes the move fail. Copying is not allowed
    // either, so a file cannot be moved to another volume this way.
    if (!g_rtWinCalls.MoveFileExW(Src.get(), Dst.get(),
                                  (fRename & RTFILEMOVE_REPLACE) ? MOVEFILE_REPLACE_EXISTING : 0))
        return RTErrConvertFromWin32(::GetLastError());
    return SUCCESS;
}

int rtFsKindOfHandle(RTFILE hFile, uint32_t *puKind)
{
    *puKind = RTFSKIND_UNKNOWN;
    // The structure ends in a name of variable length; the byte array reserves room for it, while
    // the structure gives the buffer its alignment.
    union
    {
        FILE_FS_ATTRIBUTE_INFORMATION Info;
        uint8_t ab[4112]; // the fixed part and a name far longer than any file system's
    } u;
    IO_STATUS_BLOCK Ios{};
    NTSTATUS const rcNt = g_rtNtCalls.NtQueryVolumeInformationFile(
        toHandle(hFile), &Ios, &u, sizeof(u), FileFsAttributeInformation);
    if (!NT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);
    // The length is in bytes and the name has no terminator, so a character count goes along with
    // it: "NTFS" is 8 bytes, hence 4. The cap keeps the count within the buffer.
    size_t const cbMax = sizeof(u) - offsetof(FILE_FS_ATTRIBUTE_INFORMATION, FileSystemName);
    size_t const cwcName = std::min<size_t>(u.Info.FileSystemNameLength, cbMax) / sizeof(WCHAR);
    *puKind = rtFsKindFromName(u.Info.FileSystemName, cwcName);
    return SUCCESS;
}
