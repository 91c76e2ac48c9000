// Runtime/internal/win.h: the one include of the Windows headers for the whole runtime, with
// their configuration macros set once, and the NT calls the mingw-w64 headers do not declare.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif

// The status values come from ntstatus.h; windows.h must not define its subset first.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS
#include <ntstatus.h>
#include <winternl.h>
#include <winioctl.h>

#include <stdint.h>

#include <zema/winhandle.h>

/* --- Handle owners and shared Windows numbers ------------------------------------------------ */

// ScopedHandle, the one owner of every kind of handle, is public (programs use it too); the
// traits of the handles the file layer closes through its call table (NT and kernel handles) are
// in internal/syscalls-win.h; find handles and registry keys are here.

/** FindFirstFileW handles. */
struct RTWinFindHandleTraits
{
    typedef HANDLE Handle;
    static Handle invalid() { return INVALID_HANDLE_VALUE; }
    static bool isValid(Handle h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void close(Handle h) { ::FindClose(h); }
};

/** Registry keys (the predefined root keys are never closed). */
struct RTWinRegKeyTraits
{
    typedef HKEY Handle;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle h) { return h != nullptr && ((uintptr_t)h & 0x80000000u) == 0; }
    static void close(Handle h) { ::RegCloseKey(h); }
};

typedef ScopedHandle<RTWinFindHandleTraits> ScopedFindHandle;
typedef ScopedHandle<RTWinRegKeyTraits> ScopedRegKey;

/** NT times count 100-nanosecond ticks from 1601-01-01; this many lie before 1970-01-01. */
constexpr int64_t kcRtNtTicks1601To1970 = INT64_C(116444736000000000);

/** EVENT_ALL_ACCESS: what an event semaphore's creator asks for its NT event. */
constexpr ACCESS_MASK g_fRtNtEventAllAccess = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3;

/* --- NT event objects (ntdll), from their documented interface ------------------------------ */

#ifndef STATUS_ALERTED
#define STATUS_ALERTED ((NTSTATUS)0x00000101L)
#endif

/** Event kinds of NtCreateEvent: a notification event stays set until reset; a synchronization
 *  event releases one waiter and resets itself. */
enum RTNTEVENTTYPE
{
    RTNT_NOTIFICATION_EVENT = 0,
    RTNT_SYNCHRONIZATION_EVENT = 1
};

extern "C" {
NTSYSAPI NTSTATUS NTAPI NtCreateEvent(PHANDLE phEvent, ACCESS_MASK fDesiredAccess,
                                      POBJECT_ATTRIBUTES pObjAttrs, RTNTEVENTTYPE enmType,
                                      BOOLEAN fInitialState);
NTSYSAPI NTSTATUS NTAPI NtSetEvent(HANDLE hEvent, PLONG pPreviousState);
NTSYSAPI NTSTATUS NTAPI NtResetEvent(HANDLE hEvent, PLONG pPreviousState);
}

/* --- File system calls (ntdll), from their documented interface ----------------------------- */

#ifndef DIRECTORY_QUERY
#define DIRECTORY_QUERY 0x0001
#define DIRECTORY_TRAVERSE 0x0002
#define DIRECTORY_CREATE_OBJECT 0x0004
#define DIRECTORY_CREATE_SUBDIRECTORY 0x0008
#define DIRECTORY_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | 0xF)
#endif

#ifndef FILE_OPEN
#define FILE_OPEN 0x00000001
#endif
#ifndef FILE_REMOTE_DEVICE
#define FILE_REMOTE_DEVICE 0x00000010
#endif

/** One entry of an object directory listing (NtQueryDirectoryObject). */
typedef struct RTNT_OBJECT_DIRECTORY_INFORMATION
{
    UNICODE_STRING Name;
    UNICODE_STRING TypeName;
} RTNT_OBJECT_DIRECTORY_INFORMATION;

extern "C" {
NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE hFile, HANDLE hEvent, PIO_APC_ROUTINE pfnApc,
                                    PVOID pvApcContext, PIO_STATUS_BLOCK pIos, PVOID pvBuffer,
                                    ULONG cbBuffer, FILE_INFORMATION_CLASS enmClass,
                                    BOOLEAN fReturnSingleEntry, PUNICODE_STRING pFileName,
                                    BOOLEAN fRestartScan);
NTSTATUS NTAPI NtOpenDirectoryObject(PHANDLE phDir, ACCESS_MASK fAccess,
                                     POBJECT_ATTRIBUTES pObjAttr);
NTSTATUS NTAPI NtQueryDirectoryObject(HANDLE hDir, PVOID pvBuffer, ULONG cbBuffer,
                                      BOOLEAN fReturnSingleEntry, BOOLEAN fRestartScan,
                                      PULONG puContext, PULONG pcbReturned);
NTSTATUS NTAPI NtQueryFullAttributesFile(POBJECT_ATTRIBUTES pObjAttr,
                                         PFILE_NETWORK_OPEN_INFORMATION pInfo);
NTSTATUS NTAPI RtlGetVersion(PRTL_OSVERSIONINFOW pVersion);

NTSTATUS NTAPI NtOpenProcessToken(HANDLE hProcess, ACCESS_MASK fAccess, PHANDLE phToken);
NTSTATUS NTAPI NtQueryInformationToken(HANDLE hToken, TOKEN_INFORMATION_CLASS enmClass,
                                       PVOID pvInfo, ULONG cbInfo, PULONG pcbReturned);
NTSTATUS NTAPI RtlCreateSecurityDescriptor(PSECURITY_DESCRIPTOR pSecDesc, ULONG uRevision);
NTSTATUS NTAPI RtlCreateAcl(PACL pAcl, ULONG cbAcl, ULONG uRevision);
NTSTATUS NTAPI RtlAddAccessAllowedAceEx(PACL pAcl, ULONG uRevision, ULONG fAceFlags,
                                        ACCESS_MASK fAccess, PSID pSid);
NTSTATUS NTAPI RtlSetDaclSecurityDescriptor(PSECURITY_DESCRIPTOR pSecDesc, BOOLEAN fDaclPresent,
                                            PACL pDacl, BOOLEAN fDaclDefaulted);
NTSTATUS NTAPI RtlSetControlSecurityDescriptor(PSECURITY_DESCRIPTOR pSecDesc,
                                               SECURITY_DESCRIPTOR_CONTROL fInterest,
                                               SECURITY_DESCRIPTOR_CONTROL fSet);
ULONG NTAPI RtlLengthSid(PSID pSid);
NTSTATUS NTAPI NtQuerySecurityObject(HANDLE hObject, SECURITY_INFORMATION fWanted,
                                     PSECURITY_DESCRIPTOR pSecDesc, ULONG cbSecDesc,
                                     PULONG pcbNeeded);
NTSTATUS NTAPI RtlGetOwnerSecurityDescriptor(PSECURITY_DESCRIPTOR pSecDesc, PSID *ppSidOwner,
                                             PBOOLEAN pfOwnerDefaulted);
NTSTATUS NTAPI RtlGetDaclSecurityDescriptor(PSECURITY_DESCRIPTOR pSecDesc, PBOOLEAN pfDaclPresent,
                                            PACL *ppDacl, PBOOLEAN pfDaclDefaulted);
NTSTATUS NTAPI RtlGetAce(PACL pAcl, ULONG iAce, PVOID *ppvAce);
BOOLEAN NTAPI RtlEqualSid(PSID pSid1, PSID pSid2);
}

/* --- Processes (ntdll), from their documented interface ------------------------------------- */

extern "C" {
NTSTATUS NTAPI NtOpenProcess(PHANDLE phProcess, ACCESS_MASK fAccess, POBJECT_ATTRIBUTES pObjAttr,
                             CLIENT_ID *pClientId);
}
