// Installer/win/Stub/TolvStub.h: what every unit of the installer shares: the installer-wide
// state, the exit codes and the kernel handle owner.
#pragma once

#include <windows.h>

#include <zema/zema.h>
#include <zema/winhandle.h>

/** A link of the temporary-item registry; the head and every entry start with one. */
struct STUBLISTNODE
{
    STUBLISTNODE *pNext; ///< towards older entries, or the head
    STUBLISTNODE *pPrev; ///< towards newer entries, or the head
};

/** Installer-wide state. */
struct STUBGLOBALS
{
    STUBLISTNODE
    TempList;         ///< the temporary-item registry's head; empty when both links point at it
    bool fSilentMode; ///< console text instead of message boxes, no installer UI
    int32_t cVerboseLevel; ///< verbose options seen; only zero or not matters
};

extern STUBGLOBALS g_StubGlobals;

/** The process exit codes. */
enum STUBEXIT
{
    STUB_EXIT_SUCCESS = 0,
    STUB_EXIT_FAILURE = 1,      ///< every reported failure, another copy running
    STUB_EXIT_INIT_FAILED = 3,  ///< the runtime did not start
    STUB_EXIT_USER_EXIT = 1602, ///< with the msiexec exit codes: the person cancelled
    STUB_EXIT_MSI_BUSY = 1618,  ///< with the msiexec exit codes: another copy runs
    STUB_EXIT_REBOOT = 3010     ///< a package asked for a reboot
};

/** Kernel object handles (mutexes, files, events, threads): null and INVALID_HANDLE_VALUE both
 *  mean none. */
struct STUBKERNELHANDLETRAITS
{
    typedef HANDLE Handle;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(Handle h) { CloseHandle(h); }
};

typedef ScopedHandle<STUBKERNELHANDLETRAITS> StubKernelHandle;
