// Runtime/r3/win/dir-win.cpp: creating and removing one directory, with the owner-only security
// descriptor for private directories; Win32 back end.
#include "internal/dir.h"
#include "internal/dirsec-win.h"
#include "internal/file.h"
#include "internal/syscalls-win.h"
#include "internal/win.h"

#include <zema/mem.h>

namespace {

/** A SID with room for two sub-authorities, for the well-known principals. */
struct WELLKNOWNSID
{
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[2];
};

const WELLKNOWNSID kSidSystem = {
    SID_REVISION, 1, {SECURITY_NT_AUTHORITY}, {SECURITY_LOCAL_SYSTEM_RID, 0}};
const WELLKNOWNSID kSidAdmins = {SID_REVISION,
                                 2,
                                 {SECURITY_NT_AUTHORITY},
                                 {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}};

} // namespace

int OwnerOnlySecurity::init()
{
    ScopedHandle<RTNtHandleTraits> hToken;
    NTSTATUS rcNt =
        g_rtNtCalls.NtOpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, hToken.addressOf());
    if (!NT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);
    ULONG cbRet = 0;
    rcNt = g_rtNtCalls.NtQueryInformationToken(hToken.get(), TokenUser, m_abUser, sizeof(m_abUser),
                                               &cbRet);
    hToken.reset();
    if (!NT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);
    PSID pSidUser = ((TOKEN_USER *)m_abUser)->User.Sid;

    PSID const apSids[] = {pSidUser, (PSID)&kSidSystem, (PSID)&kSidAdmins};
    rcNt = ::RtlCreateAcl((PACL)m_abAcl, sizeof(m_abAcl), ACL_REVISION);
    for (PSID pSid : apSids)
        if (NT_SUCCESS(rcNt))
            rcNt = ::RtlAddAccessAllowedAceEx((PACL)m_abAcl, ACL_REVISION,
                                              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                              FILE_ALL_ACCESS, pSid);
    if (NT_SUCCESS(rcNt))
        rcNt = ::RtlCreateSecurityDescriptor(&m_SecDesc, SECURITY_DESCRIPTOR_REVISION);
    if (NT_SUCCESS(rcNt))
        rcNt = ::RtlSetDaclSecurityDescriptor(&m_SecDesc, TRUE, (PACL)m_abAcl, FALSE);
    // Protected: the parent's inheritable entries must not widen the access again.
    if (NT_SUCCESS(rcNt))
        rcNt = ::RtlSetControlSecurityDescriptor(&m_SecDesc, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    if (!NT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);
    m_SecAttr.nLength = sizeof(m_SecAttr);
    m_SecAttr.lpSecurityDescriptor = &m_SecDesc;
    m_SecAttr.bInheritHandle = FALSE;
    return SUCCESS;
}

int RTDirMake(const char *pszPath, uint32_t fMode, uint32_t fCreate)
{
    uint32_t const fType = fMode & RTMODE_TYPE_MASK;
    if (fType != 0 && fType != RTMODE_TYPE_DIRECTORY && (fMode & RTMODE_DOS_DIRECTORY))
        return ERR_BAD_MODE;

    ScopedNativePath Path;
    int rc = Path.convert(pszPath);
    if (RT_FAILURE(rc))
        return rc;

    // A directory for the owner alone (0700 and the like) must not inherit the parent's access
    // for other users: in a shared location they could read or replace what goes inside.
    OwnerOnlySecurity Security;
    bool const fOwnerOnly = (fMode & 077) == 0;
    if (fOwnerOnly) {
        rc = Security.init();
        if (RT_FAILURE(rc))
            return rc;
    }
    if (!g_rtWinCalls.CreateDirectoryW(Path.get(), fOwnerOnly ? Security.get() : nullptr))
        return RTErrConvertFromWin32(::GetLastError());

    if (!(fCreate & RTDIRMAKE_KEEP_INDEXED)
        && !g_rtWinCalls.SetFileAttributesW(Path.get(), FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) {
        rc = RTErrConvertFromWin32(::GetLastError());
        if (!(fCreate & RTDIRMAKE_INDEX_MARK_OPTIONAL))
            return rc;
    }
    return SUCCESS;
}

int RTDirDelete(const char *pszPath)
{
    ScopedNativePath Path;
    int rc = Path.convert(pszPath);
    if (RT_FAILURE(rc))
        return rc;
    if (!g_rtWinCalls.RemoveDirectoryW(Path.get()))
        return RTErrConvertFromWin32(::GetLastError());
    return SUCCESS;
}
