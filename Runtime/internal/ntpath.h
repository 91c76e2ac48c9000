// Runtime/internal/ntpath.h: UTF-8 paths as NT object names, and the native open, listing
// classes and object-directory reads the directory enumeration and object queries share. NT
// back end only.
#pragma once

#include "internal/syscalls-win.h"
#include "internal/win.h"

#include <zema/err.h>

/** The longest NT name accepted, in UTF-16 units. */
#define RTNT_NAME_MAX_UNITS 32766u

/** Converts pszPath to an absolute NT name in *pNtName (characters allocated with the UTF-16
 *  functions, terminated, MaximumLength = Length + 2) and stores null in *phRootDir. The
 *  "\\:zemant:\" prefix passes the rest through as the NT name; "\\?\" paths are passed without
 *  normalisation; every other path is made absolute first. Returns SUCCESS, ERR_NAME_TOO_LONG,
 *  ERR_NO_SCRATCH_MEMORY, a conversion failure or a failure of making the path absolute; on
 *  failure *pNtName is empty. */
int rtNtPathFromUtf8(UNICODE_STRING *pNtName, HANDLE *phRootDir, const char *pszPath);

/** Frees the characters of pNtName and clears its pointer and lengths. */
void rtNtPathFree(UNICODE_STRING *pNtName);

/** Opens pszPath natively (rtNtPathFromUtf8, then rtNtOpenRelative). The object-directory
 *  fall-back is used only for "\\:zemant:\" names; pfObjDir (optional) tells whether the handle
 *  is an object directory. *phHandle is INVALID_HANDLE_VALUE on failure. */
int rtNtOpenPath(const char *pszPath, ACCESS_MASK fAccess, ULONG fShare, ULONG fCreateOptions,
                 ULONG fObjAttribs, HANDLE *phHandle, bool *pfObjDir);

/** NtCreateFile (FILE_OPEN) of pNtName relative to hRootDir (may be null). A directory name the
 *  file system rejects with STATUS_INVALID_PARAMETER is retried with a trailing backslash; with
 *  pfObjDir, a name that is no file is tried as an object directory (the access mapped to the
 *  directory rights) and *pfObjDir reports which it became. Returns SUCCESS or the converted NT
 *  status; *phHandle is INVALID_HANDLE_VALUE on failure. */
int rtNtOpenRelative(HANDLE hRootDir, const UNICODE_STRING *pNtName, ACCESS_MASK fAccess,
                     ULONG fShare, ULONG fCreateOptions, ULONG fObjAttribs, HANDLE *phHandle,
                     bool *pfObjDir);

/** The running system's version as major * 100 + minor (6.1 gives 601), read once. */
uint32_t rtNtSystemVersion();

/** Owns an NT name from rtNtPathFromUtf8. */
class ScopedNtName
{
public:
    ScopedNtName() { m_Name = UNICODE_STRING{}; }
    ScopedNtName(const ScopedNtName &) = delete;
    ScopedNtName &operator=(const ScopedNtName &) = delete;
    ~ScopedNtName() { rtNtPathFree(&m_Name); }
    UNICODE_STRING *get() { return &m_Name; }

private:
    UNICODE_STRING m_Name;
};

/** Owns an NT handle (RTNtHandleTraits). */
typedef ScopedHandle<RTNtHandleTraits> ScopedNtHandle;

// The listing classes' numbers are the system call's interface.
static_assert(FileIdBothDirectoryInformation == 37 && FileBothDirectoryInformation == 3,
              "the NT listing classes");

/** The listing class of the running system: FileIdBothDirectoryInformation from Windows XP
 *  (5.1) on, where it first exists. */
inline FILE_INFORMATION_CLASS rtNtListingClass()
{
    return rtNtSystemVersion() >= 501 ? FileIdBothDirectoryInformation
                                      : FileBothDirectoryInformation;
}

/** Options of every directory open: a directory, synchronous, with backup intent. */
const ULONG kfRtNtDirOptions =
    FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;

/** NtQueryDirectoryObject for a batch of entries; where the system offers only one entry per
 *  call (Wine answers a batch with STATUS_NOT_IMPLEMENTED), one entry. */
NTSTATUS rtNtQueryObjectDirectory(HANDLE hDir, void *pvBuf, size_t cbBuf, bool fRestart,
                                  ULONG *puContext, ULONG *pcbRet);

/** Whether the counted string Str equals the ASCII pszAscii exactly. */
bool rtNtUnicodeEqualsAscii(const UNICODE_STRING &Str, const char *pszAscii);
