// tests/win/secfakes-win.h: fakes of the security-related system calls behind the directory
// trust check and the account's temporary directory, for the runtime's and the installer's tests:
// descriptors, reparse points and a SYSTEM token that Wine never shows.
#pragma once

#include "internal/syscalls-win.h"

#include <sddl.h>
#include <string.h>

#include <string>
#include <vector>

namespace secfakes {

/** The descriptor fakeQuerySecurity hands back, as SDDL text; the buffer size given each call. */
inline std::wstring g_wstrSddl;
inline std::vector<ULONG> g_acbAsked;

/** NtQuerySecurityObject answering with g_wstrSddl as a self-relative descriptor, or
 *  STATUS_BUFFER_TOO_SMALL with the size it needs. */
inline NTSTATUS NTAPI fakeQuerySecurity(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR pSd,
                                        ULONG cb, PULONG pcbNeeded)
{
    g_acbAsked.push_back(cb);
    PSECURITY_DESCRIPTOR pSdMade = nullptr;
    ULONG cbMade = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(g_wstrSddl.c_str(), SDDL_REVISION_1,
                                                              &pSdMade, &cbMade))
        return STATUS_INVALID_PARAMETER;
    *pcbNeeded = cbMade;
    NTSTATUS rcNt = STATUS_BUFFER_TOO_SMALL;
    if (cbMade <= cb) {
        memcpy(pSd, pSdMade, cbMade);
        rcNt = STATUS_SUCCESS;
    }
    LocalFree(pSdMade);
    return rcNt;
}

/** NtQueryInformationFile whose basic information carries the reparse-point attribute: every
 *  object looks like a junction or link, which Wine cannot make. */
inline NTSTATUS NTAPI fakeReparsePoint(HANDLE h, PIO_STATUS_BLOCK pIos, PVOID pv, ULONG cb,
                                       FILE_INFORMATION_CLASS enmClass)
{
    NTSTATUS rcNt = g_rtNtCallsNative.NtQueryInformationFile(h, pIos, pv, cb, enmClass);
    if (NT_SUCCESS(rcNt) && enmClass == FileBasicInformation)
        ((FILE_BASIC_INFORMATION *)pv)->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return rcNt;
}

/** NtQueryInformationToken whose token user is SYSTEM (S-1-5-18); other classes are real. */
inline NTSTATUS NTAPI fakeSystemToken(HANDLE h, TOKEN_INFORMATION_CLASS enmClass, PVOID pv,
                                      ULONG cb, PULONG pcbRet)
{
    if (enmClass != TokenUser)
        return g_rtNtCallsNative.NtQueryInformationToken(h, enmClass, pv, cb, pcbRet);
    struct ANSWER
    {
        TOKEN_USER User;
        SID Sid;
    } Answer = {};
    Answer.Sid = {SID_REVISION, 1, SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID}};
    if (cb < sizeof(Answer))
        return STATUS_BUFFER_TOO_SMALL;
    memcpy(pv, &Answer, sizeof(Answer));
    ((TOKEN_USER *)pv)->User.Sid = (PSID)((uint8_t *)pv + offsetof(ANSWER, Sid));
    *pcbRet = sizeof(Answer);
    return STATUS_SUCCESS;
}

/** The Windows directory fakeWindowsDir reports. */
inline const wchar_t *g_pwszWindowsDir = L"C:\\work\\fakewin\\";

inline UINT WINAPI fakeWindowsDir(LPWSTR pwsz, UINT cwc)
{
    size_t const cwcDir = wcslen(g_pwszWindowsDir);
    if (cwc <= cwcDir)
        return (UINT)cwcDir + 1;
    wcscpy(pwsz, g_pwszWindowsDir);
    return (UINT)cwcDir;
}

} // namespace secfakes
