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

#include <windows.h>
#include <winternl.h>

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
