// Runtime/r3/nt/objinfo-r3-nt.cpp: describing one object (RTPathQueryObjInfo) on the native NT
// interface: the attribute query, the open, the parent's listing and the object directories;
// NT back end.
#include "internal/dir.h"
#include "internal/ntpath.h"
#include "internal/syscalls-win.h"
#include "internal/win.h"

#include <zema/mem.h>

#include <algorithm>
#include <string.h>

// Describes one file-system or object-manager object by trying sources from cheapest to most
// roundabout until one fills the caller's record. Queries that want no Unix data start with an
// attribute query by name. Reparse points, Unix data and access or sharing failures go on to an
// open, then to the parent's listing, and names that are no files end in a search of the object
// directory. The sources share one request structure, and flags returned by a failed step choose
// the next. This atomic remembers, for the whole process, that the system refused the
// open-reparse-point option, so later calls do not try it again.
std::atomic<int> g_enmRtQueryReparse{RTREPARSE_UNKNOWN};

namespace {

const char kszTag[] = "Runtime/r3/nt/objinfo-r3-nt";

/** Object directories are read in batches this large while looking for one name. */
const size_t kcbObjDirBatch = 8312;

/** The NT 100 ns count since 1601 as nanoseconds since 1970. */
int64_t ntTimeToNano(int64_t iNtTime)
{
    return (iNtTime - kcRtNtTicks1601To1970) * 100;
}

/** The modes of object-manager entries, by their type name. */
const uint32_t kfModeObjDirectory = RTMODE_DOS_DIRECTORY | RTMODE_TYPE_DIRECTORY | 0777;
const uint32_t kfModeObjSymlink = RTMODE_DOS_REPARSE | RTMODE_TYPE_SYMLINK | 0777;
const uint32_t kfModeObjDevice = RTMODE_DOS_DEVICE | RTMODE_TYPE_DEVICE_CHAR | 0666;
const uint32_t kfModeObjOther = RTMODE_DOS_NORMAL | RTMODE_TYPE_FILE | 0666;

/** The fixed part of FileAllInformation ends with the name's length: the name itself is not
 *  needed, and a buffer this large gets everything before it. */
const ULONG kcbAllInfoFixed = 104;

// One request, handed to whichever source answers it. The pointers are borrowed from the caller of
// RTPathQueryObjInfo and stay valid only for that call.
struct OBJQUERY
{
    // The caller's own UTF-8 path, not the NT name. It serves only to find an executable extension
    // when the mode is built.
    const char *pszPath;
    size_t cchPath;
    RTFSOBJINFO *pInfo;
    uint32_t uAdditional;
    // Read only by the open path; the attribute query leaves reparse points to it.
    bool fFollow;
};

/** Sizes, times and mode from a record with the NT time fields (a listing entry, the basic or
 *  the network-open information). */
template <typename Times>
void fillBasics(const OBJQUERY &Query, const Times &T, int64_t cbObject, int64_t cbAllocated,
                uint32_t fAttribs, uint32_t uReparseTag)
{
    RTFSOBJINFO *pInfo = Query.pInfo;
    pInfo->objectSize = (uint64_t)cbObject;
    pInfo->allocatedSize = (uint64_t)cbAllocated;
    pInfo->birthTime = ntTimeToNano(T.CreationTime.QuadPart);
    pInfo->accessTime = ntTimeToNano(T.LastAccessTime.QuadPart);
    pInfo->modificationTime = ntTimeToNano(T.LastWriteTime.QuadPart);
    pInfo->changeTime = ntTimeToNano(T.ChangeTime.QuadPart);
    // The path decides the execute bits: a writable regular file "a.exe" gets 0444, 0111 and 0222,
    // together 0777, while "a.txt" gets 0666. The tag counts only when the attributes also mark a
    // reparse point.
    pInfo->mode = rtFsModeFromAttributes(fAttribs, Query.pszPath, Query.cchPath, uReparseTag);
}

// Sets every Unix field to a neutral value. Callers that know the link count, file id or volume
// must run this first and overwrite those fields afterwards.
void fillUnixDefaults(RTFSOBJINFO *pInfo)
{
    pInfo->u.unix.uid = RTFSOBJ_ID_NONE;
    pInfo->u.unix.gid = RTFSOBJ_ID_NONE;
    pInfo->u.unix.hardLinks = 1;
    pInfo->u.unix.device = 0;
    pInfo->u.unix.inodeId = 0;
    pInfo->u.unix.flags = 0;
    pInfo->u.unix.generation = 0;
}

// Returns the serial number used as the Unix device number, or 0 when the query fails, which
// equals the default device.
uint32_t volumeSerial(HANDLE h)
{
    union
    {
        FILE_FS_VOLUME_INFORMATION Info;
        uint8_t ab[sizeof(FILE_FS_VOLUME_INFORMATION) + 64 * sizeof(WCHAR)];
    } u{};
    IO_STATUS_BLOCK Ios{};
    NTSTATUS rcNt =
        g_rtNtCalls.NtQueryVolumeInformationFile(h, &Ios, &u, sizeof(u), FileFsVolumeInformation);
    // An overflow only means the label was cut short. The serial number lies before the label and
    // is already complete.
    return NT_SUCCESS(rcNt) || rcNt == STATUS_BUFFER_OVERFLOW ? u.Info.VolumeSerialNumber : 0;
}

/** Splits an NT name at its last backslash (a trailing one ignored). */
void splitNtName(const UNICODE_STRING &Name, UNICODE_STRING *pParent, UNICODE_STRING *pLast)
{
    // Both results point into Name's buffer and have no terminator, so they must not outlive it.
    // "\Device\Foo\" splits into "\Device" and "Foo".
    size_t cwc = Name.Length / sizeof(WCHAR);
    // Stops at one character so that the root "\" is not reduced to an empty name. The root then
    // yields itself as parent and an empty last part, which callers must handle.
    while (cwc > 1 && Name.Buffer[cwc - 1] == '\\')
        cwc--;
    size_t off = cwc;
    while (off > 0 && Name.Buffer[off - 1] != '\\')
        off--;
    pLast->Buffer = Name.Buffer + off;
    pLast->Length = pLast->MaximumLength = (USHORT)((cwc - off) * sizeof(WCHAR));
    // For "\Device" the last part starts at offset 1, and subtracting the separator would leave an
    // empty parent, so the length stays 1.
    size_t cwcParent = off > 1 ? off - 1 : off; // the root keeps its backslash
    pParent->Buffer = Name.Buffer;
    pParent->Length = pParent->MaximumLength = (USHORT)(cwcParent * sizeof(WCHAR));
}

int lookUpObjectDirectory(OBJQUERY *pQuery, const UNICODE_STRING &Name)
{
    RTFSOBJINFO *pInfo = pQuery->pInfo;
    size_t const cwc = Name.Length / sizeof(WCHAR);
    uint32_t fMode = 0;
    if (cwc == 1 && Name.Buffer[0] == '\\')
        fMode = kfModeObjDirectory;
    else {
        UNICODE_STRING Parent, Last;
        splitNtName(Name, &Parent, &Last);
        OBJECT_ATTRIBUTES ObjAttr;
        InitializeObjectAttributes(&ObjAttr, &Parent, 0, nullptr, nullptr);
        ScopedNtHandle hObjDir;
        NTSTATUS rcNt = g_rtNtCalls.NtOpenDirectoryObject(
            hObjDir.addressOf(), DIRECTORY_QUERY | DIRECTORY_TRAVERSE, &ObjAttr);
        if (!NT_SUCCESS(rcNt))
            return RTErrConvertFromNtStatus(rcNt);
        void *pvBuf = RTMemBlockAlloc(kcbObjDirBatch, kszTag);
        if (!pvBuf)
            return ERR_OUT_OF_MEMORY;
        ULONG uContext = 0;
        bool fRestart = true;
        for (;;) {
            ULONG cbRet = 0;
            rcNt = rtNtQueryObjectDirectory(hObjDir.get(), pvBuf, kcbObjDirBatch, fRestart,
                                            &uContext, &cbRet);
            fRestart = false;
            if (!NT_SUCCESS(rcNt))
                break;
            for (auto *pEnt = (const RTNT_OBJECT_DIRECTORY_INFORMATION *)pvBuf;
                 (const uint8_t *)(pEnt + 1) <= (const uint8_t *)pvBuf + kcbObjDirBatch
                 && pEnt->Name.Length != 0;
                 pEnt++) {
                if (pEnt->Name.Length == Last.Length
                    && memcmp(pEnt->Name.Buffer, Last.Buffer, Last.Length) == 0) {
                    if (rtNtUnicodeEqualsAscii(pEnt->TypeName, "Directory"))
                        fMode = kfModeObjDirectory;
                    else if (rtNtUnicodeEqualsAscii(pEnt->TypeName, "SymbolicLink"))
                        fMode = kfModeObjSymlink;
                    else if (rtNtUnicodeEqualsAscii(pEnt->TypeName, "Device"))
                        fMode = kfModeObjDevice;
                    else
                        fMode = kfModeObjOther;
                    break;
                }
            }
            if (fMode)
                break;
        }
        RTMemBlockFree(pvBuf);
        if (!fMode)
            return rcNt == STATUS_NO_MORE_ENTRIES || NT_SUCCESS(rcNt)
                       ? ERR_NO_SUCH_FILE
                       : RTErrConvertFromNtStatus(rcNt);
    }
    pInfo->objectSize = pInfo->allocatedSize = 0;
    pInfo->accessTime = pInfo->modificationTime = pInfo->changeTime = pInfo->birthTime = 0;
    pInfo->mode = fMode;
    return SUCCESS;
}

/** The listing path: the parent directory's entry for the last component. */
int queryByListing(OBJQUERY *pQuery, const UNICODE_STRING &Name, bool *pfObjName)
{
    *pfObjName = false;
    UNICODE_STRING Parent, Last;
    splitNtName(Name, &Parent, &Last);
    if (Last.Length == 0)
        return ERR_NO_SUCH_FILE;
    ScopedNtHandle hParent;
    int rc = rtNtOpenRelative(nullptr, &Parent, SYNCHRONIZE | FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              kfRtNtDirOptions, OBJ_CASE_INSENSITIVE, hParent.addressOf(), nullptr);
    if (rc == ERR_BAD_ARGUMENT || rc == ERR_NO_SUCH_PATH) {
        *pfObjName = true; // perhaps an object-manager name
        return rc;
    }
    if (RT_FAILURE(rc))
        return rc;
    FILE_INFORMATION_CLASS enmClass = rtNtListingClass();
    union
    {
        FILE_ID_BOTH_DIR_INFORMATION Id;
        FILE_BOTH_DIR_INFORMATION Both;
        uint8_t ab[sizeof(FILE_ID_BOTH_DIR_INFORMATION) + 520 * sizeof(WCHAR)];
    } u;
    IO_STATUS_BLOCK Ios{};
    NTSTATUS rcNt = g_rtNtCalls.NtQueryDirectoryFile(hParent.get(), nullptr, nullptr, nullptr, &Ios,
                                                     &u, sizeof(u), enmClass, TRUE, &Last, TRUE);
    if (rcNt == STATUS_INVALID_INFO_CLASS) {
        enmClass = FileBothDirectoryInformation;
        rcNt = g_rtNtCalls.NtQueryDirectoryFile(hParent.get(), nullptr, nullptr, nullptr, &Ios, &u,
                                                sizeof(u), enmClass, TRUE, &Last, TRUE);
    }
    if (rcNt == STATUS_NO_MORE_FILES || rcNt == STATUS_NO_SUCH_FILE)
        return ERR_NO_SUCH_FILE;
    if (!NT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);

    RTFSOBJINFO *pInfo = pQuery->pInfo;
    const FILE_BOTH_DIR_INFORMATION &E = u.Both; // the shared leading fields
    fillBasics(*pQuery, E, E.EndOfFile.QuadPart, E.AllocationSize.QuadPart, E.FileAttributes,
               E.EaSize);
    if (pQuery->uAdditional == RTFSOBJ_ADD_UNIX) {
        fillUnixDefaults(pInfo);
        if (enmClass == FileIdBothDirectoryInformation)
            pInfo->u.unix.inodeId = (uint64_t)u.Id.FileId.QuadPart;
        pInfo->u.unix.device = volumeSerial(hParent.get());
    }
    return SUCCESS;
}

/** The handle path. Returns SUCCESS, or a failure after which the listing path is tried. */
int queryByHandle(OBJQUERY *pQuery, HANDLE h)
{
    union
    {
        FILE_ALL_INFORMATION All;
        uint8_t ab[sizeof(FILE_ALL_INFORMATION) + 16];
    } u{};
    IO_STATUS_BLOCK Ios{};
    // The name at the end does not fit; the fixed part is complete all the same.
    NTSTATUS rcNt =
        g_rtNtCalls.NtQueryInformationFile(h, &Ios, &u, kcbAllInfoFixed, FileAllInformation);
    if (!NT_SUCCESS(rcNt) && rcNt != STATUS_BUFFER_OVERFLOW)
        return RTErrConvertFromNtStatus(rcNt);
    FILE_ATTRIBUTE_TAG_INFORMATION Tag{};
    Ios = IO_STATUS_BLOCK{};
    if (!NT_SUCCESS(g_rtNtCalls.NtQueryInformationFile(h, &Ios, &Tag, sizeof(Tag),
                                                       FileAttributeTagInformation)))
        Tag.ReparseTag = 0;

    RTFSOBJINFO *pInfo = pQuery->pInfo;
    const FILE_BASIC_INFORMATION &B = u.All.BasicInformation;
    fillBasics(*pQuery, B, u.All.StandardInformation.EndOfFile.QuadPart,
               u.All.StandardInformation.AllocationSize.QuadPart, B.FileAttributes, Tag.ReparseTag);
    if (pQuery->uAdditional == RTFSOBJ_ADD_UNIX) {
        fillUnixDefaults(pInfo);
        pInfo->u.unix.hardLinks = std::max<uint32_t>(u.All.StandardInformation.NumberOfLinks, 1);
        pInfo->u.unix.inodeId = (uint64_t)u.All.InternalInformation.IndexNumber.QuadPart;
        pInfo->u.unix.device = volumeSerial(h);
    }
    return SUCCESS;
}

/** The open path with its reparse-point handling. *pfNext tells the caller to go on with the
 *  listing path (true) or the object-directory lookup (false) when a failure is returned. */
int queryByOpen(OBJQUERY *pQuery, const UNICODE_STRING &Name, bool *pfListing, bool *pfObjLookup)
{
    *pfListing = *pfObjLookup = false;
    // Asking only for attributes and sharing everything keeps conflicts with other users of the
    // file to a minimum.
    ACCESS_MASK const fAccess = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    ULONG const fShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    ULONG const fOptions = FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT;
    bool fNoFollow = !pQuery->fFollow
                     && g_enmRtQueryReparse.load(std::memory_order_relaxed) != RTREPARSE_REJECTED;

    OBJECT_ATTRIBUTES ObjAttr;
    UNICODE_STRING NameCopy = Name;
    InitializeObjectAttributes(&ObjAttr, &NameCopy, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    ScopedNtHandle h;
    IO_STATUS_BLOCK Ios{};
    NTSTATUS rcNt = g_rtNtCalls.NtCreateFile(
        h.addressOf(), fAccess, &ObjAttr, &Ios, nullptr, FILE_ATTRIBUTE_NORMAL, fShare, FILE_OPEN,
        fOptions | (fNoFollow ? FILE_OPEN_REPARSE_POINT : 0), nullptr, 0);
    // An invalid-parameter status may concern the reparse option or the name itself. While support
    // is still unknown, the open is repeated without the option to tell the two apart.
    if (fNoFollow && (rcNt == STATUS_INVALID_PARAMETER || rcNt == STATUS_INVALID_PARAMETER_9)
        && g_enmRtQueryReparse.load(std::memory_order_relaxed) == RTREPARSE_UNKNOWN) {
        fNoFollow = false;
        rcNt = g_rtNtCalls.NtCreateFile(h.addressOf(), fAccess, &ObjAttr, &Ios, nullptr,
                                        FILE_ATTRIBUTE_NORMAL, fShare, FILE_OPEN, fOptions, nullptr,
                                        0);
        // If the second open fails with the same status, the option was not proved to be the
        // cause, so nothing is remembered. Any other result blames the option for the rest of the
        // process.
        if (rcNt != STATUS_INVALID_PARAMETER)
            g_enmRtQueryReparse.store(RTREPARSE_REJECTED, std::memory_order_relaxed);
    }
    if (!NT_SUCCESS(rcNt)) {
        h.release();
        // A type mismatch or an invalid name hints at an object that is no file, so the object
        // directory is next. Denied access and sharing violations concern an existing file that
        // the parent can still list. Other failures are final.
        if (rcNt == STATUS_OBJECT_TYPE_MISMATCH || rcNt == STATUS_OBJECT_NAME_INVALID)
            *pfObjLookup = true;
        else if (rcNt == STATUS_ACCESS_DENIED || rcNt == STATUS_SHARING_VIOLATION)
            *pfListing = true;
        return RTErrConvertFromNtStatus(rcNt);
    }

    if (fNoFollow) {
        // Only symbolic links are described themselves; other reparse points by their target.
        FILE_ATTRIBUTE_TAG_INFORMATION Tag{};
        Ios = IO_STATUS_BLOCK{};
        if (NT_SUCCESS(g_rtNtCalls.NtQueryInformationFile(h.get(), &Ios, &Tag, sizeof(Tag),
                                                          FileAttributeTagInformation))
            && (Tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            && Tag.ReparseTag != IO_REPARSE_TAG_SYMLINK) {
            // Opens again without the reparse option, so that the handle refers to the target of,
            // say, a mount point.
            rcNt = g_rtNtCalls.NtCreateFile(h.addressOf(), fAccess, &ObjAttr, &Ios, nullptr,
                                            FILE_ATTRIBUTE_NORMAL, fShare, FILE_OPEN, fOptions,
                                            nullptr, 0);
            if (!NT_SUCCESS(rcNt)) {
                // The target cannot be opened, perhaps because it is gone. The parent's listing
                // can still describe the reparse point itself.
                h.release();
                *pfListing = true;
                return RTErrConvertFromNtStatus(rcNt);
            }
        }
    }
    int rc = queryByHandle(pQuery, h.get());
    if (RT_FAILURE(rc))
        *pfListing = true;
    return rc;
}

} // namespace

int RTPathQueryObjInfo(const char *pszPath, RTFSOBJINFO *pObjInfo, uint32_t uAdditional,
                       uint32_t fFlags)
{
    if (!RT_VALID_PTR(pszPath) || !RT_VALID_PTR(pObjInfo))
        return ERR_BAD_POINTER;
    if (*pszPath == '\0' || uAdditional < RTFSOBJ_ADD_NOTHING || uAdditional > RTFSOBJ_ADD_EASIZE)
        return ERR_BAD_ARGUMENT;
    // With the extra bits masked off, the rest must equal exactly one of the two follow flags;
    // neither or both is refused.
    uint32_t const fBase = fFlags & ~RTPATHQUERY_EXTRA;
    if (fBase != RTPATHQUERY_NO_FOLLOW && fBase != RTPATHQUERY_FOLLOW)
        return ERR_BAD_ARGUMENT;

    ScopedNtName Name;
    HANDLE hRootDir = nullptr;
    int rc = rtNtPathFromUtf8(Name.get(), &hRootDir, pszPath);
    if (RT_FAILURE(rc))
        return rc;

    OBJQUERY Query{pszPath, strlen(pszPath), pObjInfo, uAdditional, fBase == RTPATHQUERY_FOLLOW};
    bool fDone = false, fOpen = true, fListing = false, fObjLookup = false;

    // The network-open record has no link count, file id or volume serial, so Unix queries skip
    // this shortcut.
    if (uAdditional != RTFSOBJ_ADD_UNIX) {
        FILE_NETWORK_OPEN_INFORMATION Net{};
        OBJECT_ATTRIBUTES ObjAttr;
        InitializeObjectAttributes(&ObjAttr, Name.get(), OBJ_CASE_INSENSITIVE, hRootDir, nullptr);
        NTSTATUS rcNt = g_rtNtCalls.NtQueryFullAttributesFile(&ObjAttr, &Net);
        if (NT_SUCCESS(rcNt)) {
            // The attributes do not tell a symbolic link from other reparse points. The open path
            // reads the tag and decides whether the link or its target is described.
            if (!(Net.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                fillBasics(Query, Net, Net.EndOfFile.QuadPart, Net.AllocationSize.QuadPart,
                           Net.FileAttributes, 0);
                fDone = true;
            }
        } else if (rcNt == STATUS_OBJECT_TYPE_MISMATCH || rcNt == STATUS_OBJECT_NAME_INVALID
                   || rcNt == STATUS_INVALID_PARAMETER
                   // Wine's answer for an object-manager name that is no file
                   || rcNt == STATUS_BAD_DEVICE_TYPE) {
            // Opening such a name as a file would be futile, so control goes straight to the
            // object directory. Denied access and sharing violations leave fOpen set and continue
            // with the open.
            fOpen = false;
            fObjLookup = true;
        } else if (rcNt != STATUS_ACCESS_DENIED && rcNt != STATUS_SHARING_VIOLATION)
            return RTErrConvertFromNtStatus(rcNt);
    }

    if (!fDone && fOpen) {
        rc = queryByOpen(&Query, *Name.get(), &fListing, &fObjLookup);
        fDone = RT_SUCCESS(rc);
        if (!fDone && !fListing && !fObjLookup)
            return rc;
    }
    if (!fDone && fListing) {
        bool fObjName = false;
        rc = queryByListing(&Query, *Name.get(), &fObjName);
        fDone = RT_SUCCESS(rc);
        if (!fDone && !fObjName)
            return rc;
        // Recomputed from the listing's outcome, because the last switch also reads it: it must be
        // true only when the object directory supplied the data.
        fObjLookup = !fDone;
    }
    if (!fDone && fObjLookup) {
        rc = lookUpObjectDirectory(&Query, *Name.get());
        if (RT_FAILURE(rc))
            return rc;
    }

    pObjInfo->additionalKind = uAdditional;
    switch (uAdditional) {
    case RTFSOBJ_ADD_NOTHING:
        break;
    case RTFSOBJ_ADD_UNIX:
        // The handle and listing paths have already filled the Unix fields with real values, which
        // the defaults would erase. Only the object-directory lookup leaves them unset.
        if (fObjLookup)
            fillUnixDefaults(pObjInfo);
        break;
    case RTFSOBJ_ADD_OWNER:
    case RTFSOBJ_ADD_GROUP:
        // Owner and group queries share these fields. No source above reads security data, so the
        // id says "none" and the name is empty.
        pObjInfo->u.owner.id = RTFSOBJ_ID_NONE;
        pObjInfo->u.owner.name[0] = '\0';
        break;
    case RTFSOBJ_ADD_EASIZE:
        pObjInfo->u.ea.size = 0;
        break;
    default:
        // The check at the start tests only the two ends of the range; a value in between without
        // a case of its own ends here.
        return ERR_INCONSISTENT;
    }
    return SUCCESS;
}
