// Runtime/r3/nt/pathint-nt.cpp: UTF-8 paths to NT object names and the native open with its
// retries and the object-directory fall-back; NT back end.
#include "internal/ntpath.h"
#include "internal/path.h"

#include <zema/mem.h>
#include <zema/path.h>
#include <zema/utf8.h>

#include <algorithm>
#include <atomic>
#include <string.h>

namespace {

const char kszTag[] = "Runtime/r3/nt/pathint-nt";

const char kszPassThrough[] = ":zemant:";
const size_t kcchPassThrough = sizeof(kszPassThrough) - 1;

struct NTPREFIX
{
    const char *psz;
    // Length without the terminator. It must match psz, because both the copies and the offset
    // arithmetic rely on it.
    size_t cch;
};
const NTPREFIX kDrivePrefix = {"\\??\\", 4};
const NTPREFIX kUncPrefix = {"\\??\\UNC\\", 8};
const NTPREFIX kOldDrivePrefix = {"\\DosDevices\\", 12};
const NTPREFIX kOldUncPrefix = {"\\DosDevices\\UNC\\", 16};

/** The absolute-path attempts before giving up; the last one gets at least 128 KiB. */
const unsigned kcAbsTries = 8;
const size_t kcbLastTryMin = 131072;

inline bool isSep(char ch)
{
    return ch == '\\' || ch == '/';
}

bool isPassThrough(const char *pszPath)
{
    return isSep(pszPath[0]) && isSep(pszPath[1])
           && memcmp(pszPath + 2, kszPassThrough, kcchPassThrough) == 0
           && isSep(pszPath[2 + kcchPassThrough]);
}

/** Hands a converted string over as an NT name, enforcing the length limit. */
int setName(UNICODE_STRING *pNtName, RTUTF16 *pwsz, size_t cwc)
{
    // The buffer is consumed either way: freed here when the name is too long, otherwise owned by
    // pNtName.
    if (cwc > RTNT_NAME_MAX_UNITS) {
        RTUtf16Free(pwsz);
        return ERR_NAME_TOO_LONG;
    }
    pNtName->Buffer = pwsz;
    pNtName->Length = (USHORT)(cwc * sizeof(RTUTF16));
    pNtName->MaximumLength = (USHORT)(pNtName->Length + sizeof(RTUTF16));
    return SUCCESS;
}

/** The long-path prefix form: no normalisation, only the prefix is exchanged. */
int convertLongPathForm(UNICODE_STRING *pNtName, const char *pszPath)
{
    RTUTF16 *pwsz = nullptr;
    size_t cwc = 0;
    int rc = RTStrToUtf16Ex(pszPath, RTSTR_MAX, &pwsz, 0, &cwc, kszTag);
    if (RT_FAILURE(rc))
        return rc;
    if (cwc > RTNT_NAME_MAX_UNITS) {
        RTUtf16Free(pwsz);
        return ERR_NAME_TOO_LONG;
    }
    if (rtNtSystemVersion() >= 400) {
        pwsz[0] = '\\';
        pwsz[1] = '?';
        pwsz[2] = '?';
        pwsz[3] = '\\';
    } else {
        size_t const cwcGrow = kOldDrivePrefix.cch - 4;
        if (RT_FAILURE(
                RTUtf16ReallocTagged(&pwsz, (cwc + cwcGrow + 1) * sizeof(RTUTF16), kszTag))) {
            RTUtf16Free(pwsz);
            return ERR_NAME_TOO_LONG;
        }
        memmove(pwsz + kOldDrivePrefix.cch, pwsz + 4, (cwc - 4 + 1) * sizeof(RTUTF16));
        for (size_t i = 0; i < kOldDrivePrefix.cch; i++)
            pwsz[i] = (RTUTF16)kOldDrivePrefix.psz[i];
        cwc += cwcGrow;
    }
    return setName(pNtName, pwsz, cwc);
}

} // namespace

// The result is major * 100 + minor, so 4.0 reads as 400 and 10.0 as 1000. A failed query counts
// as 5.1.
uint32_t rtNtSystemVersion()
{
    // Zero means not asked yet. Threads racing through the first call store the same number and
    // publish no other data with it, so relaxed ordering is enough.
    static std::atomic<uint32_t> s_uVersion{0};
    uint32_t uVersion = s_uVersion.load(std::memory_order_relaxed);
    if (uVersion == 0) {
        RTL_OSVERSIONINFOW Info{};
        Info.dwOSVersionInfoSize = sizeof(Info);
        if (NT_SUCCESS(::RtlGetVersion(&Info)))
            uVersion = Info.dwMajorVersion * 100 + Info.dwMinorVersion;
        else
            uVersion = 501;
        s_uVersion.store(uVersion, std::memory_order_relaxed);
    }
    return uVersion;
}

int rtNtPathFromUtf8(UNICODE_STRING *pNtName, HANDLE *phRootDir, const char *pszPath)
{
    *pNtName = UNICODE_STRING{};
    *phRootDir = nullptr;

    bool const fOld = rtNtSystemVersion() < 400;
    NTPREFIX Prefix = fOld ? kOldDrivePrefix : kDrivePrefix;
    size_t cchReplaced = 0;
    if (isSep(pszPath[0]) && isSep(pszPath[1])) {
        if (isPassThrough(pszPath)) {
            RTUTF16 *pwsz = nullptr;
            size_t cwc = 0;
            int rc =
                RTStrToUtf16Ex(pszPath + 2 + kcchPassThrough, RTSTR_MAX, &pwsz, 0, &cwc, kszTag);
            if (RT_FAILURE(rc))
                return rc;
            return setName(pNtName, pwsz, cwc);
        }
        if (pszPath[2] == '?' && isSep(pszPath[3]))
            return convertLongPathForm(pNtName, pszPath);
        if (pszPath[2] == '.' && isSep(pszPath[3]))
            cchReplaced = 4;
        else if (pszPath[2] != '\0' && !isSep(pszPath[2])) {
            Prefix = fOld ? kOldUncPrefix : kUncPrefix;
            cchReplaced = 2;
        }
    }

    // The absolute path is written so that the prefix, copied in front afterwards, overlays
    // exactly the characters it replaces.
    size_t const offAbs = Prefix.cch - cchReplaced;
    char szStack[RT_PATH_BUFFER_SIZE];
    char *pszBuf = szStack;
    char *pszHeap = nullptr;
    size_t cbBuf = sizeof(szStack);
    size_t cchAbs = 0;
    int rc = SUCCESS;
    for (unsigned iTry = 0;; iTry++) {
        size_t cbAbs = cbBuf - offAbs;
        rc = RTPathAbsEx(nullptr, pszPath, PATHSTYLE_DOS, pszBuf + offAbs, &cbAbs);
        if (RT_SUCCESS(rc)) {
            cchAbs = cbAbs;
            break;
        }
        if (rc != ERR_BUFFER_TOO_SMALL)
            break;
        if (iTry + 1 >= kcAbsTries) {
            rc = ERR_NAME_TOO_LONG;
            break;
        }
        size_t cbNew = std::max(cbBuf + 256, cbAbs + offAbs + 95) & ~(size_t)63;
        if (iTry + 2 == kcAbsTries)
            cbNew = std::max(cbNew, kcbLastTryMin);
        RTMemBlockFree(pszHeap);
        pszHeap = (char *)RTMemBlockAlloc(cbNew, kszTag);
        if (!pszHeap) {
            rc = ERR_NO_SCRATCH_MEMORY;
            break;
        }
        pszBuf = pszHeap;
        cbBuf = cbNew;
    }
    if (RT_SUCCESS(rc)) {
        memcpy(pszBuf, Prefix.psz, Prefix.cch);
        RTUTF16 *pwsz = nullptr;
        size_t cwc = 0;
        rc = RTStrToUtf16Ex(pszBuf, offAbs + cchAbs, &pwsz, 0, &cwc, kszTag);
        if (RT_SUCCESS(rc))
            rc = setName(pNtName, pwsz, cwc);
    }
    RTMemBlockFree(pszHeap);
    return rc;
}

void rtNtPathFree(UNICODE_STRING *pNtName)
{
    RTUtf16Free(pNtName->Buffer);
    *pNtName = UNICODE_STRING{};
}

int rtNtOpenRelative(HANDLE hRootDir, const UNICODE_STRING *pNtName, ACCESS_MASK fAccess,
                     ULONG fShare, ULONG fCreateOptions, ULONG fObjAttribs, HANDLE *phHandle,
                     bool *pfObjDir)
{
    *phHandle = INVALID_HANDLE_VALUE;

    UNICODE_STRING Name = *pNtName;
    OBJECT_ATTRIBUTES ObjAttr;
    InitializeObjectAttributes(&ObjAttr, &Name, fObjAttribs, hRootDir, nullptr);
    IO_STATUS_BLOCK Ios{};
    HANDLE h = INVALID_HANDLE_VALUE;
    NTSTATUS rcNt =
        g_rtNtCalls.NtCreateFile(&h, fAccess, &ObjAttr, &Ios, nullptr, FILE_ATTRIBUTE_NORMAL,
                                 fShare, FILE_OPEN, fCreateOptions, nullptr, 0);

    // Some file systems only open a directory by a name that ends with a backslash.
    size_t const cwc = Name.Length / sizeof(WCHAR);
    if (rcNt == STATUS_INVALID_PARAMETER && cwc > 0 && Name.Buffer[cwc - 1] != '\\'
        && Name.Length < 0xFFFC) {
        RTUTF16 *pwszCopy = (RTUTF16 *)RTMemBlockAlloc((cwc + 2) * sizeof(RTUTF16), kszTag);
        if (pwszCopy) {
            memcpy(pwszCopy, Name.Buffer, cwc * sizeof(RTUTF16));
            pwszCopy[cwc] = '\\';
            pwszCopy[cwc + 1] = '\0';
            UNICODE_STRING NameSep;
            NameSep.Buffer = pwszCopy;
            NameSep.Length = (USHORT)(Name.Length + sizeof(RTUTF16));
            NameSep.MaximumLength = (USHORT)(NameSep.Length + sizeof(RTUTF16));
            ObjAttr.ObjectName = &NameSep;
            Ios = IO_STATUS_BLOCK{};
            rcNt = g_rtNtCalls.NtCreateFile(&h, fAccess, &ObjAttr, &Ios, nullptr,
                                            FILE_ATTRIBUTE_NORMAL, fShare, FILE_OPEN,
                                            fCreateOptions, nullptr, 0);
            ObjAttr.ObjectName = &Name;
            RTMemBlockFree(pwszCopy);
        }
    }
    if (NT_SUCCESS(rcNt)) {
        *phHandle = h;
        if (pfObjDir)
            *pfObjDir = false;
        return SUCCESS;
    }

    if ((rcNt == STATUS_OBJECT_NAME_INVALID || rcNt == STATUS_OBJECT_TYPE_MISMATCH) && pfObjDir) {
        ACCESS_MASK fDirAccess = 0;
        if ((fAccess & STANDARD_RIGHTS_ALL) == STANDARD_RIGHTS_ALL || (fAccess & MAXIMUM_ALLOWED))
            fDirAccess = DIRECTORY_ALL_ACCESS;
        else {
            bool const fRead = (fAccess & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) != 0;
            bool const fWrite = (fAccess & (FILE_WRITE_DATA | GENERIC_WRITE)) != 0;
            if (fWrite)
                fDirAccess |= DIRECTORY_CREATE_OBJECT | DIRECTORY_CREATE_SUBDIRECTORY;
            if (fRead)
                fDirAccess |= DIRECTORY_QUERY;
            if (fAccess & FILE_TRAVERSE)
                fDirAccess |= DIRECTORY_TRAVERSE;
        }
        if (cwc > 1 && Name.Buffer[cwc - 1] == '\\')
            Name.Length -= sizeof(WCHAR);
        rcNt = g_rtNtCalls.NtOpenDirectoryObject(&h, fDirAccess, &ObjAttr);
        if (NT_SUCCESS(rcNt)) {
            *phHandle = h;
            *pfObjDir = true;
            return SUCCESS;
        }
    }
    return RTErrConvertFromNtStatus(rcNt);
}

int rtNtOpenPath(const char *pszPath, ACCESS_MASK fAccess, ULONG fShare, ULONG fCreateOptions,
                 ULONG fObjAttribs, HANDLE *phHandle, bool *pfObjDir)
{
    *phHandle = INVALID_HANDLE_VALUE;
    ScopedNtName Name;
    HANDLE hRootDir = nullptr;
    int rc = rtNtPathFromUtf8(Name.get(), &hRootDir, pszPath);
    if (RT_FAILURE(rc))
        return rc;
    bool fObjDir = false;
    // Only pass-through paths may open an object directory. The local flag enables this even when
    // the caller passed no pfObjDir.
    rc = rtNtOpenRelative(hRootDir, Name.get(), fAccess, fShare, fCreateOptions, fObjAttribs,
                          phHandle, isPassThrough(pszPath) ? &fObjDir : nullptr);
    if (pfObjDir)
        *pfObjDir = RT_SUCCESS(rc) && fObjDir;
    return rc;
}

NTSTATUS rtNtQueryObjectDirectory(HANDLE hDir, void *pvBuf, size_t cbBuf, bool fRestart,
                                  ULONG *puContext, ULONG *pcbRet)
{
    NTSTATUS rcNt = g_rtNtCalls.NtQueryDirectoryObject(hDir, pvBuf, (ULONG)cbBuf, FALSE,
                                                       fRestart ? TRUE : FALSE, puContext, pcbRet);
    // The first call asks for as many entries as fit, this one for a single entry, so callers must
    // continue through puContext until the listing ends.
    if (rcNt == STATUS_NOT_IMPLEMENTED)
        rcNt = g_rtNtCalls.NtQueryDirectoryObject(hDir, pvBuf, (ULONG)cbBuf, TRUE,
                                                  fRestart ? TRUE : FALSE, puContext, pcbRet);
    return rcNt;
}

// Compares exactly, case included, and needs no terminator in Str.
bool rtNtUnicodeEqualsAscii(const UNICODE_STRING &Str, const char *pszAscii)
{
    size_t const cwc = Str.Length / sizeof(WCHAR);
    // The check for the end of pszAscii comes first, so a longer Str never reads past it. The
    // unsigned cast keeps bytes above 0x7F from being sign-extended.
    for (size_t i = 0; i < cwc; i++)
        if (pszAscii[i] == '\0' || Str.Buffer[i] != (WCHAR)(unsigned char)pszAscii[i])
            return false;
    return pszAscii[cwc] == '\0';
}
