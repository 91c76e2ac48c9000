// Runtime/internal/syscalls-win.h: the system calls of the Windows back ends, each reached
// through one table per back end so that a test can make one call fail, or return what the
// system never returns under Wine, without touching the code under test. Windows only.
//
// How a test injects a fault:
//
//     BOOL WINAPI fullDisk(HANDLE, LPCVOID, DWORD, LPDWORD pcbWritten, LPOVERLAPPED)
//     {
//         *pcbWritten = 0;
//         ::SetLastError(ERROR_DISK_FULL);
//         return FALSE;
//     }
//     ...
//     RTSysCallOverride Fault(g_rtWinCalls.WriteFile, fullDisk);
//     EXPECT_EQ(RTFileWrite(hFile, ab, sizeof(ab), nullptr), ERR_NO_SPACE_LEFT);
//     // the real WriteFile is back when Fault goes out of scope
//
// - g_rtWinCalls holds the Win32 (kernel32) calls, g_rtNtCalls the NT (ntdll) calls. The
//   entries are named after the functions and have their exact types.
// - g_rtWinCallsNative / g_rtNtCallsNative are the untouched tables: a fake that fails only
//   the n-th call, or changes what the real call returned, calls through them.
// - A fake reports a Win32 failure the way the system does: it sets the last error
//   (::SetLastError) and returns the failure value. NT fakes return the NTSTATUS.
// - Overrides are for tests only and are not synchronised: install and remove them while no
//   other thread calls into the back end. Nested overrides of one entry restore in reverse
//   order, as scopes do.
// - Failures of the runtime's allocations are injected separately, with rtMemBlockFailAfter
//   (internal/mem.h).
// - Programs on the runtime (the installer) never see this header: what they need from the
//   table is a public function of include/zema/ (RTThreadSleep for the pause). Their tests may
//   still override the entries behind such a function.
//
// Production code pays one indirect call per system call: the tables are filled at compile
// time (no start-up code runs before they are usable) and nothing else is checked.
#pragma once

#include "internal/win.h"

/** The Win32 calls of the file, directory and path code, the program path's query, the
 *  bootstrap's lookups of its optional entry points (GetProcAddress: a fake resolves a name to
 *  a fake of its own, so entry points kernel32 may lack are substituted without becoming
 *  imports), the loader's LoadLibraryExW (a test sees the exact name it is given), and
 *  RTThreadSleep's pause (a test records the pauses instead of waiting them out), and the
 *  Windows directory of the account temporary lookup (a test points it at a tree of its own). */
#define RT_WIN_SYSCALLS(X)                                                                         \
    X(CloseHandle)                                                                                 \
    X(CreateDirectoryW)                                                                            \
    X(CreateFileW)                                                                                 \
    X(DeleteFileW)                                                                                 \
    X(DeviceIoControl)                                                                             \
    X(FlushFileBuffers)                                                                            \
    X(GetCurrentDirectoryW)                                                                        \
    X(GetFileAttributesW)                                                                          \
    X(GetFileSize)                                                                                 \
    X(GetFullPathNameW)                                                                            \
    X(GetModuleFileNameW)                                                                          \
    X(GetProcAddress)                                                                              \
    X(GetSystemWindowsDirectoryW)                                                                  \
    X(LoadLibraryExW)                                                                              \
    X(MoveFileExW)                                                                                 \
    X(ReadFile)                                                                                    \
    X(RemoveDirectoryW)                                                                            \
    X(SetEndOfFile)                                                                                \
    X(SetFileAttributesW)                                                                          \
    X(SetFilePointer)                                                                              \
    X(Sleep)                                                                                       \
    X(WriteFile)

/** The NT calls of the native open, the enumeration, the object queries, the volume and token
 *  queries, and the security query of the directory trust check (a fake hands back descriptors
 *  with owners and access lists Wine never reports). */
#define RT_NT_SYSCALLS(X)                                                                          \
    X(NtClose)                                                                                     \
    X(NtCreateFile)                                                                                \
    X(NtOpenDirectoryObject)                                                                       \
    X(NtOpenProcessToken)                                                                          \
    X(NtQueryDirectoryFile)                                                                        \
    X(NtQueryDirectoryObject)                                                                      \
    X(NtQueryFullAttributesFile)                                                                   \
    X(NtQueryInformationFile)                                                                      \
    X(NtQueryInformationToken)                                                                     \
    X(NtQuerySecurityObject)                                                                       \
    X(NtQueryVolumeInformationFile)

#define RT_SYSCALL_ENTRY(name) decltype(&::name) name;

/** The Win32 back end's table. */
struct RTWINCALLS
{
    RT_WIN_SYSCALLS(RT_SYSCALL_ENTRY)
};

/** The NT back end's table. */
struct RTNTCALLS
{
    RT_NT_SYSCALLS(RT_SYSCALL_ENTRY)
};

#undef RT_SYSCALL_ENTRY

/** What the back ends call. */
extern RTWINCALLS g_rtWinCalls;
extern RTNTCALLS g_rtNtCalls;

/** The real system calls, for fakes that pass calls on. */
extern const RTWINCALLS g_rtWinCallsNative;
extern const RTNTCALLS g_rtNtCallsNative;

/** Puts pfnFake into one table entry for the object's lifetime; the entry it replaced comes
 *  back at the end. Tests only. */
template <typename Fn> class RTSysCallOverride
{
public:
    RTSysCallOverride(Fn &rEntry, Fn pfnFake) : m_pEntry(&rEntry), m_pfnSaved(rEntry)
    {
        rEntry = pfnFake;
    }
    RTSysCallOverride(const RTSysCallOverride &) = delete;
    RTSysCallOverride &operator=(const RTSysCallOverride &) = delete;
    ~RTSysCallOverride() { *m_pEntry = m_pfnSaved; }

    /** The entry as it was before this override. */
    Fn previous() const { return m_pfnSaved; }

private:
    Fn *m_pEntry;
    Fn m_pfnSaved;
};

/** NT handles, closed with NtClose through the table (null and INVALID_HANDLE_VALUE own
 *  nothing). */
struct RTNtHandleTraits
{
    typedef HANDLE Handle;
    static Handle invalid() { return INVALID_HANDLE_VALUE; }
    static bool isValid(Handle h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void close(Handle h) { g_rtNtCalls.NtClose(h); }
};

/** Kernel object handles of the Win32 calls, closed with CloseHandle through the table. */
struct RTWinHandleTraits
{
    typedef HANDLE Handle;
    static Handle invalid() { return INVALID_HANDLE_VALUE; }
    static bool isValid(Handle h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void close(Handle h) { g_rtWinCalls.CloseHandle(h); }
};
