// Runtime/r3/win/dir-win.cpp: creating and removing one directory, with the owner-only security
// descriptor for private directories, and judging whether an existing directory is private;
// Win32 back end (with the NT token and security queries).
#include "internal/dir.h"
#include "internal/dirsec-win.h"
#include "internal/file.h"
#include "internal/syscalls-win.h"
#include "internal/win.h"

#include <zema/mem.h>
#include <zema/path.h>
#include <zema/utf8.h>

#include <string.h>

namespace {

/** A SID with room for two sub-authorities, for the well-known principals. */
struct WELLKNOWNSID
{
    // The members follow the order of the Windows SID, whose own array is declared with one
    // sub-authority, so a constant of this type can be passed as a PSID through a cast.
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

constexpr const char *kDirTag = "Runtime/r3/win/dir-win";

/** The rights over a directory that let an account change what it holds or who controls it:
 *  add files and subdirectories, delete or rename entries (delete child, and delete on the
 *  directory itself, which allows renaming it away), write attributes and extended attributes,
 *  change the access list or the owner, and the generic rights that include them. */
constexpr ACCESS_MASK kfDirWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA
                                         | FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE
                                         | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL
                                         | MAXIMUM_ALLOWED;

/** A security descriptor as NtQuerySecurityObject fills it: this much on the stack, more from
 *  the heap when the system asks for it. */
constexpr ULONG kcbSecDescInline = 1024;

/** Fills pabUser (cbUser bytes) with the TOKEN_USER of the calling process. */
int queryTokenUser(uint8_t *pabUser, ULONG cbUser)
{
    ScopedHandle<RTNtHandleTraits> hToken;
    NTSTATUS rcNt =
        g_rtNtCalls.NtOpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, hToken.addressOf());
    if (!NT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);
    ULONG cbRet = 0;
    rcNt = g_rtNtCalls.NtQueryInformationToken(hToken.get(), TokenUser, pabUser, cbUser, &cbRet);
    if (!NT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);
    return SUCCESS;
}

/** The accounts a private directory may belong to and grant write rights to. */
struct TRUSTEDSIDS
{
    alignas(8) uint8_t abUser[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    bool contains(PSID pSid) const
    {
        return ::RtlEqualSid(pSid, ((const TOKEN_USER *)abUser)->User.Sid)
               || ::RtlEqualSid(pSid, (PSID)&kSidSystem) || ::RtlEqualSid(pSid, (PSID)&kSidAdmins);
    }
};

/** The verdict on the owner and access list of pSecDesc. */
uint32_t judgeSecurity(PSECURITY_DESCRIPTOR pSecDesc, const TRUSTEDSIDS &Trusted)
{
    PSID pSidOwner = nullptr;
    BOOLEAN fDefaulted = FALSE;
    if (!NT_SUCCESS(::RtlGetOwnerSecurityDescriptor(pSecDesc, &pSidOwner, &fDefaulted))
        || !pSidOwner || !Trusted.contains(pSidOwner))
        return RTDIRTRUST_FOREIGN_OWNER;
    BOOLEAN fPresent = FALSE;
    PACL pDacl = nullptr;
    // No access list at all grants everybody everything.
    if (!NT_SUCCESS(::RtlGetDaclSecurityDescriptor(pSecDesc, &fPresent, &pDacl, &fDefaulted))
        || !fPresent || !pDacl)
        return RTDIRTRUST_OTHERS_MAY_WRITE;
    for (ULONG iAce = 0; iAce < pDacl->AceCount; iAce++) {
        void *pvAce = nullptr;
        if (!NT_SUCCESS(::RtlGetAce(pDacl, iAce, &pvAce)))
            return RTDIRTRUST_OTHERS_MAY_WRITE;
        ACE_HEADER const *pHdr = (const ACE_HEADER *)pvAce;
        if (pHdr->AceFlags & INHERIT_ONLY_ACE)
            continue; // applies to what is created inside, not to the directory
        if (pHdr->AceType == ACCESS_DENIED_ACE_TYPE || pHdr->AceType == SYSTEM_AUDIT_ACE_TYPE)
            continue;
        if (pHdr->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return RTDIRTRUST_OTHERS_MAY_WRITE; // object and callback entries: not weighed, not
                                                // trusted
        ACCESS_ALLOWED_ACE const *pAce = (const ACCESS_ALLOWED_ACE *)pvAce;
        if ((pAce->Mask & kfDirWriteRights) && !Trusted.contains((PSID)&pAce->SidStart))
            return RTDIRTRUST_OTHERS_MAY_WRITE;
    }
    return RTDIRTRUST_PRIVATE;
}

} // namespace

int OwnerOnlySecurity::init()
{
    int rc = queryTokenUser(m_abUser, sizeof(m_abUser));
    if (RT_FAILURE(rc))
        return rc;
    PSID pSidUser = ((TOKEN_USER *)m_abUser)->User.Sid;
    NTSTATUS rcNt;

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
    // Tests the group and other bits: 0700 & 077 is 0 and gets the private descriptor, while 0755
    // & 077 is 055 and takes the default security.
    bool const fOwnerOnly = (fMode & 077) == 0;
    if (fOwnerOnly) {
        rc = Security.init();
        if (RT_FAILURE(rc))
            return rc;
    }
    if (!g_rtWinCalls.CreateDirectoryW(Path.get(), fOwnerOnly ? Security.get() : nullptr))
        return RTErrConvertFromWin32(::GetLastError());

    // The directory exists by now, so an error returned from this step does not mean that nothing
    // was created.
    if (!(fCreate & RTDIRMAKE_KEEP_INDEXED)
        && !g_rtWinCalls.SetFileAttributesW(Path.get(), FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) {
        rc = RTErrConvertFromWin32(::GetLastError());
        if (!(fCreate & RTDIRMAKE_INDEX_MARK_OPTIONAL))
            return rc;
    }
    return SUCCESS;
}

// RemoveDirectoryW takes only an empty directory; contents are not deleted first, and the failure
// goes back to the caller.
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

int RTDirQueryTrust(const char *pszPath, uint32_t *puVerdict)
{
    if (!RT_VALID_PTR(pszPath) || !RT_VALID_PTR(puVerdict))
        return ERR_BAD_POINTER;
    ScopedNativePath Path;
    int rc = Path.convert(pszPath);
    if (RT_FAILURE(rc))
        return rc;
    // The entry itself: a link is judged as a link, never by what it leads to.
    ScopedHandle<RTWinHandleTraits> h(g_rtWinCalls.CreateFileW(
        Path.get(), READ_CONTROL | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.isValid())
        return RTErrConvertFromWin32(::GetLastError());
    FILE_BASIC_INFORMATION Basic{};
    IO_STATUS_BLOCK Ios{};
    NTSTATUS rcNt = g_rtNtCalls.NtQueryInformationFile(h.get(), &Ios, &Basic, sizeof(Basic),
                                                       FileBasicInformation);
    if (!NT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);
    if (Basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        *puVerdict = RTDIRTRUST_REPARSE_POINT;
        return SUCCESS;
    }
    if (!(Basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERR_EXPECTED_DIRECTORY;

    TRUSTEDSIDS Trusted;
    rc = queryTokenUser(Trusted.abUser, sizeof(Trusted.abUser));
    if (RT_FAILURE(rc))
        return rc;
    alignas(8) uint8_t abInline[kcbSecDescInline];
    ScopedHandle<RTNullHandleTraits<void *, RTMemBlockFree>> Heap;
    void *pvSecDesc = abInline;
    ULONG cbSecDesc = sizeof(abInline);
    SECURITY_INFORMATION const fWanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    for (;;) {
        ULONG cbNeeded = 0;
        rcNt = g_rtNtCalls.NtQuerySecurityObject(h.get(), fWanted, pvSecDesc, cbSecDesc, &cbNeeded);
        if (rcNt != STATUS_BUFFER_TOO_SMALL || cbNeeded <= cbSecDesc)
            break;
        Heap.reset(RTMemBlockAlloc(cbNeeded, kDirTag));
        if (!Heap.isValid())
            return ERR_OUT_OF_MEMORY;
        pvSecDesc = Heap.get();
        cbSecDesc = cbNeeded;
    }
    if (!NT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);
    *puVerdict = judgeSecurity(pvSecDesc, Trusted);
    return SUCCESS;
}

int RTDirQueryAccountTemp(char *pszPath, size_t cbPath, bool *pfSystemTemp)
{
    if (pfSystemTemp)
        *pfSystemTemp = false;
    TRUSTEDSIDS Caller;
    int rc = queryTokenUser(Caller.abUser, sizeof(Caller.abUser));
    if (RT_FAILURE(rc))
        return rc;
    if (::RtlEqualSid(((TOKEN_USER *)Caller.abUser)->User.Sid, (PSID)&kSidSystem)) {
        // Every account may create folders in the system's own Temp directory, which is where
        // the variables lead for SYSTEM; SystemTemp is for SYSTEM and the administrators only.
        WCHAR wszWinDir[MAX_PATH + 16];
        UINT const cwc = g_rtWinCalls.GetSystemWindowsDirectoryW(wszWinDir, MAX_PATH);
        static const WCHAR s_wszSub[] = L"\\SystemTemp";
        if (cwc > 0 && cwc < MAX_PATH) {
            if (wszWinDir[cwc - 1] == L'\\')
                wszWinDir[cwc - 1] = L'\0';
            wcscat(wszWinDir, s_wszSub);
            DWORD const fAttr = g_rtWinCalls.GetFileAttributesW(wszWinDir);
            if (fAttr != INVALID_FILE_ATTRIBUTES && (fAttr & FILE_ATTRIBUTE_DIRECTORY)) {
                rc = RTUtf16ConvToUtf8Ex((const RTUTF16 *)wszWinDir, RTSTR_MAX, &pszPath, cbPath,
                                         nullptr, kDirTag);
                if (pfSystemTemp)
                    *pfSystemTemp = RT_SUCCESS(rc);
                return rc;
            }
        }
    }
    return RTPathTempDir(pszPath, cbPath);
}
