// Runtime/r3/nt/direnum-r3-nt.cpp: reading directories on the native NT interface,
// object-manager directories included, and the file mode of Windows attributes; NT back end.
#include "internal/dir.h"
#include "internal/ntpath.h"
#include "internal/utf8.h"
#include "internal/path.h"
#include "internal/syscalls-win.h"
#include "internal/win.h"

#include <zema/mem.h>
#include <zema/path.h>
#include <zema/string.h>
#include <zema/utf8.h>

#include <algorithm>
#include <string.h>

std::atomic<int> g_enmRtDirOpenReparse{RTREPARSE_UNKNOWN};

namespace {

const char kszTag[] = "Runtime/r3/nt/direnum-r3-nt";

const uint32_t kuMagicAlive = 0x19291112;
const uint32_t kuMagicDead = 0xE6D6EEED;

/** Marks a handle that lists an object directory. */
const FILE_INFORMATION_CLASS kenmClassObjDir = (FILE_INFORMATION_CLASS)0;

/** The first buffer on a local volume: big batches mean few system calls in big directories. */
const size_t kcbBufferLocal = 262144;
/** The first buffer on a remote volume (and for object directories): redirectors and servers
 *  refuse or split batches above 64 KiB. */
const size_t kcbBufferRemote = 65536;
/** A failed buffer allocation retries at a quarter of the size, ... */
const size_t kuBufferAllocDivisor = 4;
/** ... down to a page: a smaller buffer would list little more than a record per call. */
const size_t kcbBufferAllocMin = 4096;

const ACCESS_MASK kfDirAccess =
    SYNCHRONIZE | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

/** The smallest listing buffers that hold one record of the longest name (255 units), for
 *  FileIdBothDirectoryInformation and FileBothDirectoryInformation. */
const size_t kcbMinIdBoth = 632;
const size_t kcbMinBoth = 616;

/** Rounds of the first query's fall-back: the remedy its failure asks for, then the older
 *  class with a smaller buffer whatever the failure. */
const unsigned kcFirstQueryRounds = 2;
/** A buffer a server rejects is halved while that keeps it at or below the remote size;
 *  a larger one drops straight to the remote size. */
const size_t kcbHalveBelow = 2 * kcbBufferRemote + 2;
/** While the query keeps failing, buffers of 8 KiB and more shrink by a factor of 8 (a few
 *  steps from 64 KiB), smaller ones go straight to the class's minimum. */
const size_t kcbShrinkStepMin = 8192;
const size_t kuShrinkDivisor = 8;

/** The name buffer starts with the fixed-size entry's room, so most names never grow it. */
const size_t kcbNameInitial = sizeof(RTDIRENTRY::name);
/** A caller's entry holds at least the header and a one-byte name with its terminator. */
const size_t kcbEntryMin = offsetof(RTDIRENTRY, name) + 2;

/** Filter kinds that are reserved: refused as not built rather than as bad arguments. */
const uint32_t kuFilterReservedFirst = 3;
const uint32_t kuFilterReservedLast = 4;

/** The attributes the mode word takes: the fifteen up to FILE_ATTRIBUTE_ENCRYPTED, so the
 *  word's top bit stays clear. */
const uint32_t kfModeAttribs = 0x7FFF;

inline bool isSep(char ch)
{
    return ch == '\\' || ch == '/';
}

bool isPassThrough(const char *pszPath)
{
    return isSep(pszPath[0]) && isSep(pszPath[1]) && strncmp(pszPath + 2, ":zemant:", 8) == 0
           && isSep(pszPath[10]);
}

} // namespace

/** The listing state behind an RTDIRHANDLE. The path and pattern live in the same block. */
struct RTDIRINT
{
    uint32_t uMagic;
    uint32_t uFilter;
    const char *pszPattern; ///< null without a wildcard filter
    RTUTF16 *pwszPattern;
    UNICODE_STRING NtPattern;
    const char *pszPath; ///< the directory, ending with a separator
    size_t cchPath;
    uint32_t fFlags;
    bool fDirSlash; ///< the caller's path ended with a separator
    HANDLE hDir;
    FILE_INFORMATION_CLASS enmInfoClass;
    uint8_t *pabBuffer;
    size_t cbBuffer;
    size_t cbBufferAlloc;
    size_t offNext; ///< the unread record
    size_t cbValid; ///< the bytes of records in the buffer
    bool fDataUnread;
    bool fRestartScan;
    bool fFirstQuery;
    ULONG uObjDirContext;
    char *pszName; ///< the converted name of the unread record
    size_t cbName;
};

namespace {

/** Closed handles stay parked for a while before they go back to the heap, so that a second
 *  close of the same handle meets the dead magic rather than freed memory. */
std::atomic<RTDIRINT *> g_apParked[16]; // a double close a few handles later still meets them
std::atomic<unsigned> g_iParkNext{0};

void parkClosedHandle(RTDIRINT *pDir)
{
    unsigned const i =
        g_iParkNext.fetch_add(1, std::memory_order_relaxed) % RT_ELEMENTS(g_apParked);
    RTMemBlockFree(g_apParked[i].exchange(pDir, std::memory_order_acq_rel));
}

/** The buffer of the first fetch: smaller for remote volumes and some device types. */
size_t chooseBufferSize(HANDLE hDir)
{
    FILE_FS_DEVICE_INFORMATION Info{};
    IO_STATUS_BLOCK Ios{};
    NTSTATUS rcNt = g_rtNtCalls.NtQueryVolumeInformationFile(hDir, &Ios, &Info, sizeof(Info),
                                                             FileFsDeviceInformation);
    if (!NT_SUCCESS(rcNt))
        return kcbBufferRemote;
    if (Info.Characteristics & FILE_REMOTE_DEVICE)
        return kcbBufferRemote;
    switch (Info.DeviceType) {
    case FILE_DEVICE_NETWORK:
    case FILE_DEVICE_NETWORK_FILE_SYSTEM:
    case FILE_DEVICE_NETWORK_REDIRECTOR:
    case FILE_DEVICE_SMB:
        return kcbBufferRemote;
    default:
        return kcbBufferLocal;
    }
}

NTSTATUS queryFiles(RTDIRINT *pDir, size_t cb, IO_STATUS_BLOCK *pIos)
{
    *pIos = IO_STATUS_BLOCK{};
    return g_rtNtCalls.NtQueryDirectoryFile(
        pDir->hDir, nullptr, nullptr, nullptr, pIos, pDir->pabBuffer, (ULONG)cb, pDir->enmInfoClass,
        FALSE, pDir->fFirstQuery && pDir->pwszPattern ? &pDir->NtPattern : nullptr,
        pDir->fRestartScan ? TRUE : FALSE);
}

int fetchBatch(RTDIRINT *pDir)
{
    if (!pDir->pabBuffer) {
        size_t cb =
            pDir->enmInfoClass == kenmClassObjDir ? kcbBufferRemote : chooseBufferSize(pDir->hDir);
        for (;;) {
            pDir->pabBuffer = (uint8_t *)RTMemBlockAlloc(cb, kszTag);
            if (pDir->pabBuffer)
                break;
            if (cb <= kcbBufferAllocMin)
                return ERR_OUT_OF_MEMORY;
            cb /= kuBufferAllocDivisor;
        }
        pDir->cbBuffer = pDir->cbBufferAlloc = cb;
    }

    NTSTATUS rcNt;
    size_t cbValid = 0;
    if (pDir->enmInfoClass == kenmClassObjDir) {
        ULONG cbRet = 0;
        rcNt = rtNtQueryObjectDirectory(pDir->hDir, pDir->pabBuffer, pDir->cbBuffer,
                                        pDir->fRestartScan, &pDir->uObjDirContext, &cbRet);
        cbValid = cbRet;
    } else {
        IO_STATUS_BLOCK Ios;
        size_t cb = pDir->cbBuffer;
        rcNt = queryFiles(pDir, cb, &Ios);
        if (!NT_SUCCESS(rcNt) && rcNt != STATUS_NO_MORE_FILES && rcNt != STATUS_NO_SUCH_FILE
            && pDir->fFirstQuery) {
            size_t const cbOriginal = cb;
            for (unsigned iRound = 0; iRound < kcFirstQueryRounds && !NT_SUCCESS(rcNt); iRound++) {
                if (rcNt == STATUS_INVALID_INFO_CLASS || rcNt == STATUS_INVALID_PARAMETER_8
                    || iRound > 0)
                    pDir->enmInfoClass = FileBothDirectoryInformation;
                // The class's smallest buffer still holds one record of the longest name.
                size_t const cbMin = pDir->enmInfoClass == FileIdBothDirectoryInformation
                                         ? kcbMinIdBoth
                                         : kcbMinBoth;
                if (rcNt == STATUS_INVALID_PARAMETER || rcNt == STATUS_INVALID_NETWORK_RESPONSE
                    || rcNt == STATUS_INVALID_PARAMETER_7 || iRound > 0) {
                    pDir->fRestartScan = true;
                    // After a first round that shrank the size to the minimum, halving it again
                    // would leave a buffer no long name fits in: every later batch would fail.
                    cb = std::max(cb < kcbHalveBelow ? cb / 2 : kcbBufferRemote, cbMin);
                }
                rcNt = queryFiles(pDir, cb, &Ios);
                // At the larger class minimum no smaller buffer can hold a record.
                while (!NT_SUCCESS(rcNt) && cb != cbOriginal && cb > kcbMinIdBoth) {
                    cb = cb >= kcbShrinkStepMin ? cb / kuShrinkDivisor : cbMin;
                    rcNt = queryFiles(pDir, cb, &Ios);
                }
            }
            if (NT_SUCCESS(rcNt))
                pDir->cbBuffer = cb;
        }
        cbValid = Ios.Information;
    }

    if (rcNt == STATUS_NO_MORE_FILES || rcNt == STATUS_NO_MORE_ENTRIES
        || rcNt == STATUS_NO_SUCH_FILE)
        return ERR_ENUMERATION_END;
    if (!NT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);
    pDir->fFirstQuery = false;
    pDir->fRestartScan = false;
    pDir->offNext = 0;
    pDir->cbValid = cbValid;
    pDir->fDataUnread = true;
    if (pDir->enmInfoClass == kenmClassObjDir) {
        auto *pInfo = (RTNT_OBJECT_DIRECTORY_INFORMATION *)pDir->pabBuffer;
        if (cbValid < sizeof(*pInfo) || pInfo->Name.Length == 0)
            return ERR_ENUMERATION_END;
    } else if (cbValid == 0)
        return ERR_ENUMERATION_END;
    return SUCCESS;
}

/** Converts the unread record's name into the handle's name buffer. */
int convertName(RTDIRINT *pDir, const WCHAR *pwc, size_t cwc, size_t *pcch)
{
    size_t cch = 0;
    int rc = RTUtf16MeasureUtf8(pwc, cwc, &cch);
    if (RT_FAILURE(rc))
        return rc;
    if (cch + 1 > pDir->cbName) {
        size_t const cbNew = std::max<size_t>(cch + 1, kcbNameInitial);
        char *pszNew = (char *)RTMemBlockRealloc(pDir->pszName, cbNew, kszTag);
        if (!pszNew)
            return ERR_OUT_OF_MEMORY;
        pDir->pszName = pszNew;
        pDir->cbName = cbNew;
    }
    char *psz = pDir->pszName;
    rc = RTUtf16ConvToUtf8Ex(pwc, cwc, &psz, pDir->cbName, pcch, kszTag);
    return rc;
}

int openDirHandle(RTDIRINT *pDir, bool *pfObjDir)
{
    bool const fAllowReparse =
        (pDir->fFlags & RTDIROPEN_NO_FOLLOW) && !pDir->fDirSlash
        && g_enmRtDirOpenReparse.load(std::memory_order_relaxed) != RTREPARSE_REJECTED;
    ACCESS_MASK fAccess = kfDirAccess;
    ULONG fOptions = kfRtNtDirOptions | (fAllowReparse ? FILE_OPEN_REPARSE_POINT : 0);
    for (;;) {
        int rc = rtNtOpenPath(pDir->pszPath, fAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, fOptions,
                              OBJ_CASE_INSENSITIVE, &pDir->hDir, pfObjDir);
        if (rc == ERR_PERMISSION_DENIED && (fAccess & FILE_TRAVERSE)) {
            fAccess &= ~(ACCESS_MASK)FILE_TRAVERSE;
            continue;
        }
        if (rc == ERR_BAD_ARGUMENT && (fOptions & FILE_OPEN_REPARSE_POINT)) {
            int enmExpected = RTREPARSE_UNKNOWN;
            g_enmRtDirOpenReparse.compare_exchange_strong(enmExpected, RTREPARSE_REJECTED,
                                                          std::memory_order_seq_cst);
            fOptions &= ~(ULONG)FILE_OPEN_REPARSE_POINT;
            continue;
        }
        if (RT_FAILURE(rc))
            return rc;
        if (!(fOptions & FILE_OPEN_REPARSE_POINT) || *pfObjDir)
            return SUCCESS;

        g_enmRtDirOpenReparse.store(RTREPARSE_SUPPORTED, std::memory_order_relaxed);
        FILE_ATTRIBUTE_TAG_INFORMATION Tag{};
        IO_STATUS_BLOCK Ios{};
        NTSTATUS rcNt = g_rtNtCalls.NtQueryInformationFile(pDir->hDir, &Ios, &Tag, sizeof(Tag),
                                                           FileAttributeTagInformation);
        if (!NT_SUCCESS(rcNt) || !(Tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return SUCCESS;
        g_rtNtCalls.NtClose(pDir->hDir);
        pDir->hDir = INVALID_HANDLE_VALUE;
        if (Tag.ReparseTag == IO_REPARSE_TAG_SYMLINK)
            return ERR_UNEXPECTED_LINK;
        fOptions &= ~(ULONG)FILE_OPEN_REPARSE_POINT; // other reparse points are followed
    }
}

} // namespace

uint32_t rtFsModeFromAttributes(uint32_t fAttribs, const char *pszName, size_t cchName,
                                uint32_t uReparseTag)
{
    uint32_t fMode = (fAttribs & kfModeAttribs) << RTMODE_DOS_SHIFT;
    bool const fDir = (fAttribs & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (fDir)
        fMode |= RTMODE_TYPE_DIRECTORY | 0555;
    else {
        fMode |= RTMODE_TYPE_FILE | 0444;
        if (cchName > 3 && pszName[cchName - 4] == '.') {
            char szExt[4];
            for (unsigned i = 0; i < 3; i++) {
                char ch = pszName[cchName - 3 + i];
                szExt[i] = ch >= 'A' && ch <= 'Z' ? (char)(ch + ('a' - 'A')) : ch;
            }
            szExt[3] = '\0';
            static const char *const kapszExec[] = {"exe", "com", "bat", "cmd", "btm"};
            for (const char *pszExec : kapszExec)
                if (strcmp(szExt, pszExec) == 0)
                    fMode |= 0111;
        }
    }
    if ((fAttribs & FILE_ATTRIBUTE_REPARSE_POINT) && uReparseTag == IO_REPARSE_TAG_SYMLINK)
        fMode = (fMode & ~RTMODE_TYPE_MASK) | RTMODE_TYPE_SYMLINK;
    if (!(fAttribs & FILE_ATTRIBUTE_READONLY) || fDir)
        fMode |= 0222;
    return fMode;
}

int RTDirOpenFiltered(RTDIRHANDLE *phDir, const char *pszPath, uint32_t uFilter, uint32_t fFlags)
{
    if (!RT_VALID_PTR(phDir) || !RT_VALID_PTR(pszPath))
        return ERR_BAD_POINTER;
    if (fFlags & ~RTDIROPEN_VALID_MASK)
        return ERR_BAD_FLAGS;
    if (uFilter >= kuFilterReservedFirst && uFilter <= kuFilterReservedLast)
        return ERR_UNIMPLEMENTED;
    if (uFilter != RTDIRFILTER_NONE && uFilter != RTDIRFILTER_WILDCARD)
        return ERR_BAD_ARGUMENT;

    const char *pszPattern = nullptr;
    if (uFilter == RTDIRFILTER_WILDCARD) {
        pszPattern = RTPathLastComponent(pszPath);
        if (!pszPattern)
            uFilter = RTDIRFILTER_NONE;
    }
    size_t const cchDirPart = pszPattern ? (size_t)(pszPattern - pszPath) : strlen(pszPath);
    bool const fDirSlash = cchDirPart > 0 && isSep(pszPath[cchDirPart - 1]);

    // The directory path, always ending with a separator.
    ScopedStr DirPart;
    DirPart.reset(
        RTStrCloneNTagged(cchDirPart ? pszPath : ".", cchDirPart ? cchDirPart : 1, kszTag));
    if (!DirPart.get())
        return ERR_OUT_OF_MEMORY;
    ScopedStr AbsPath;
    if (!(fFlags & RTDIROPEN_PATH_AS_GIVEN) && !isPassThrough(DirPart.get())) {
        AbsPath.reset(RTPathAbsExDup(nullptr, DirPart.get(), PATHSTYLE_DOS | PATHABS_TRAILING_SEP));
        if (!AbsPath.get())
            return ERR_OUT_OF_MEMORY;
    } else {
        size_t const cb = cchDirPart + 3;
        AbsPath.reset(RTStrNewTagged(cb, kszTag));
        if (!AbsPath.get())
            return ERR_OUT_OF_MEMORY;
        memcpy(AbsPath.get(), DirPart.get(), strlen(DirPart.get()) + 1);
        if (!rtPathAddSeparator(AbsPath.get(), cb))
            return ERR_OUT_OF_MEMORY;
    }
    size_t const cchPath = strlen(AbsPath.get());
    size_t const cchPattern = pszPattern ? strlen(pszPattern) : 0;

    size_t const cbHandle = sizeof(RTDIRINT) + cchPath + 1 + (pszPattern ? cchPattern + 1 : 0);
    auto *pDir = (RTDIRINT *)RTMemBlockAllocZ(cbHandle, kszTag);
    if (!pDir)
        return ERR_OUT_OF_MEMORY;
    char *pszStore = (char *)(pDir + 1);
    memcpy(pszStore, AbsPath.get(), cchPath + 1);
    pDir->pszPath = pszStore;
    pDir->cchPath = cchPath;
    if (pszPattern) {
        memcpy(pszStore + cchPath + 1, pszPattern, cchPattern + 1);
        pDir->pszPattern = pszStore + cchPath + 1;
    }
    pDir->uMagic = kuMagicAlive;
    pDir->uFilter = uFilter;
    pDir->fFlags = fFlags;
    pDir->fDirSlash = fDirSlash;
    pDir->hDir = INVALID_HANDLE_VALUE;
    pDir->enmInfoClass = rtNtListingClass();
    pDir->fRestartScan = true;
    pDir->fFirstQuery = true;

    int rc = SUCCESS;
    if (pszPattern) {
        size_t cwc = 0;
        rc = RTStrToUtf16Ex(pszPattern, RTSTR_MAX, &pDir->pwszPattern, 0, &cwc, kszTag);
        if (RT_SUCCESS(rc)) {
            pDir->NtPattern.Buffer = pDir->pwszPattern;
            pDir->NtPattern.Length =
                (USHORT)(std::min<size_t>(cwc, RTNT_NAME_MAX_UNITS) * sizeof(RTUTF16));
            pDir->NtPattern.MaximumLength = (USHORT)(pDir->NtPattern.Length + sizeof(RTUTF16));
        }
    }
    bool fObjDir = false;
    if (RT_SUCCESS(rc))
        rc = openDirHandle(pDir, &fObjDir);
    if (RT_FAILURE(rc)) {
        RTUtf16Free(pDir->pwszPattern);
        RTMemBlockFree(pDir);
        return rc;
    }
    if (fObjDir)
        pDir->enmInfoClass = kenmClassObjDir;
    *phDir = pDir;
    return SUCCESS;
}

int RTDirReadEntry(RTDIRHANDLE hDir, RTDIRENTRY *pEntry, size_t *pcbEntry)
{
    if (!RT_VALID_PTR(hDir))
        return ERR_BAD_POINTER;
    RTDIRINT *pDir = hDir;
    if (pDir->uMagic != kuMagicAlive)
        return ERR_BAD_HANDLE;
    if (!RT_VALID_PTR(pEntry))
        return ERR_BAD_POINTER;
    size_t cbEntry = sizeof(RTDIRENTRY);
    if (pcbEntry) {
        if (!RT_VALID_PTR(pcbEntry))
            return ERR_BAD_POINTER;
        cbEntry = *pcbEntry;
        if (cbEntry < kcbEntryMin)
            return ERR_BAD_ARGUMENT;
    }

    if (!pDir->fDataUnread) {
        int rc = fetchBatch(pDir);
        if (RT_FAILURE(rc))
            return rc;
    }

    const uint8_t *pbRec = pDir->pabBuffer + pDir->offNext;
    const WCHAR *pwcName;
    size_t cwcName;
    uint32_t uType = RTDIRTYPE_UNKNOWN;
    uint64_t uInode = 0;
    size_t offNextRec = 0; // 0: the batch is used up after this record
    if (pDir->enmInfoClass == kenmClassObjDir) {
        auto *pInfo = (const RTNT_OBJECT_DIRECTORY_INFORMATION *)pbRec;
        pwcName = pInfo->Name.Buffer;
        cwcName = pInfo->Name.Length / sizeof(WCHAR);
        if (rtNtUnicodeEqualsAscii(pInfo->TypeName, "Directory"))
            uType = RTDIRTYPE_DIRECTORY;
        else if (rtNtUnicodeEqualsAscii(pInfo->TypeName, "SymbolicLink"))
            uType = RTDIRTYPE_SYMLINK;
        auto *pNext = pInfo + 1;
        if ((size_t)((const uint8_t *)(pNext + 1) - pDir->pabBuffer) <= pDir->cbBufferAlloc
            && pNext->Name.Length != 0)
            offNextRec = sizeof(*pInfo);
    } else {
        uint32_t fAttribs, uEaSize, offNextEntry;
        if (pDir->enmInfoClass == FileIdBothDirectoryInformation) {
            auto *pInfo = (const FILE_ID_BOTH_DIR_INFORMATION *)pbRec;
            pwcName = pInfo->FileName;
            cwcName = pInfo->FileNameLength / sizeof(WCHAR);
            fAttribs = pInfo->FileAttributes;
            uEaSize = pInfo->EaSize;
            offNextEntry = pInfo->NextEntryOffset;
            uInode = (uint64_t)pInfo->FileId.QuadPart;
        } else {
            auto *pInfo = (const FILE_BOTH_DIR_INFORMATION *)pbRec;
            pwcName = pInfo->FileName;
            cwcName = pInfo->FileNameLength / sizeof(WCHAR);
            fAttribs = pInfo->FileAttributes;
            uEaSize = pInfo->EaSize;
            offNextEntry = pInfo->NextEntryOffset;
        }
        // For a reparse point the listing reports the tag in the extended-attribute size.
        if (fAttribs & FILE_ATTRIBUTE_REPARSE_POINT)
            uType = uEaSize == IO_REPARSE_TAG_SYMLINK ? RTDIRTYPE_SYMLINK : RTDIRTYPE_UNKNOWN;
        else if (fAttribs & FILE_ATTRIBUTE_DIRECTORY)
            uType = RTDIRTYPE_DIRECTORY;
        else
            uType = RTDIRTYPE_FILE;
        if (offNextEntry != 0 && pDir->offNext + offNextEntry < pDir->cbValid)
            offNextRec = offNextEntry;
    }

    size_t cchName = 0;
    int rc = convertName(pDir, pwcName, cwcName, &cchName);
    if (RT_FAILURE(rc))
        return rc;
    size_t const cbNeeded = RT_DIRENTRY_SIZE(cchName);
    if (pcbEntry)
        *pcbEntry = cbNeeded;
    if (cbNeeded > cbEntry || cchName > UINT16_MAX)
        return ERR_BUFFER_TOO_SMALL;

    pEntry->inodeId = uInode;
    pEntry->type = uType;
    pEntry->nameLength = (uint16_t)cchName;
    memcpy(pEntry->name, pDir->pszName, cchName + 1);

    if (offNextRec)
        pDir->offNext += offNextRec;
    else
        pDir->fDataUnread = false;
    return SUCCESS;
}

int RTDirCloseHandle(RTDIRHANDLE hDir)
{
    if (!RT_VALID_PTR(hDir) || hDir->uMagic != kuMagicAlive)
        return ERR_BAD_ARGUMENT;
    RTDIRINT *pDir = hDir;
    pDir->uMagic = kuMagicDead;
    int rc = SUCCESS;
    if (pDir->hDir != INVALID_HANDLE_VALUE) {
        NTSTATUS const rcNt = g_rtNtCalls.NtClose(pDir->hDir);
        if (!NT_SUCCESS(rcNt))
            rc = RTErrConvertFromNtStatus(rcNt);
        pDir->hDir = INVALID_HANDLE_VALUE;
    }
    RTMemBlockFree(pDir->pszName);
    pDir->pszName = nullptr;
    RTMemBlockFree(pDir->pabBuffer);
    pDir->pabBuffer = nullptr;
    RTUtf16Free(pDir->pwszPattern);
    pDir->pwszPattern = nullptr;
    parkClosedHandle(pDir);
    return rc;
}
