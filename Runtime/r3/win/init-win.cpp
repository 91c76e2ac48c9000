// Runtime/r3/win/init-win.cpp: the Windows bootstrap (module handles, version, process
// hardening, optional entry points, sockets table) and initialisation's other Windows steps;
// Win32 back end.
#include "internal/init-win.h"
#include "internal/init.h"
#include "internal/syscalls-win.h"
#include "internal/time.h"

#include <zema/getopt.h>
#include <zema/ldr.h>
#include <zema/mem.h>
#include <zema/string.h>
#include <zema/utf8.h>

#include <stdlib.h>
#include <string.h>

// Finds out at start-up what the running Windows offers and sets the process up accordingly.
// rtR3InitNativeFirst fixes the order: module handles first, because the lookups by name need
// them, then the version, which hardening reads, then hardening, the optional functions and the
// sockets table. The results stay in globals, where a null function pointer means that the
// function is not available and must be tested for before use. The remaining functions compare or
// rebuild the program's arguments and supply the process id.
HMODULE g_hModKernel32 = nullptr;
HMODULE g_hModNtDll = nullptr;
// Stays zeroed when no version query succeeds; its size member then reads 0 as well.
OSVERSIONINFOEXW g_WinOsInfoEx;
RTWINOSTYPE g_enmWinVer = kRTWinOSType_UNKNOWN;

// May hold GetWindowsDirectoryW instead, on systems without the newer function.
FNGETSYSTEMWINDOWSDIRECTORYW *g_pfnGetSystemWindowsDirectoryW = nullptr;
FNSYSTEMTIMETOTZSPECIFICLOCALTIME *g_pfnSystemTimeToTzSpecificLocalTime = nullptr;
// Kept untyped, so a user has to cast it to the function's real type before calling.
void *g_pfnCreateWaitableTimerExW = nullptr;
void *g_pfnNtQueryFullAttributesFile = nullptr;
void *g_pfnNtDuplicateToken = nullptr;
void *g_pfnNtAlertThread = nullptr;
FNGETCURRENTTHREADSTACKLIMITS *g_pfnGetCurrentThreadStackLimits = nullptr;
FNSETUNHANDLEDEXCEPTIONFILTER *g_pfnSetUnhandledExceptionFilter = nullptr;
// The filter that was installed before the runtime's own, or null if there was none.
LPTOP_LEVEL_EXCEPTION_FILTER g_pfnUnhandledXcptFilter = nullptr;

RTWINSOCKTABLE g_WinSock;
HMODULE g_hModWinSock = nullptr;
// Set only when the sockets library was loaded here and turned out to be wsock32.
bool g_fOldWinSock = false;

namespace {

/** Error mode bits the runtime adds: no critical-error and no open-file message boxes. */
constexpr UINT kfErrorMode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

typedef NTSTATUS NTAPI FNRTLGETVERSION(PRTL_OSVERSIONINFOW pVersion);
typedef BOOL WINAPI FNSETDLLDIRECTORYW(LPCWSTR pwszDir);
typedef BOOL WINAPI FNSETDEFAULTDLLDIRECTORIES(DWORD fFlags);

/** The sockets table's functions, in the order of RTWINSOCKTABLE. */
const char *const kapszWinSockNames[] = {
    "WSAStartup",
    "WSACleanup",
    "WSAGetLastError",
    "WSASetLastError",
    "WSACreateEvent",
    "WSACloseEvent",
    "WSASetEvent",
    "WSAEventSelect",
    "WSAEnumNetworkEvents",
    "WSASend",
    "socket",
    "closesocket",
    "recv",
    "send",
    "recvfrom",
    "sendto",
    "bind",
    "listen",
    "accept",
    "connect",
    "shutdown",
    "getsockopt",
    "setsockopt",
    "ioctlsocket",
    "getpeername",
    "getsockname",
    "__WSAFDIsSet",
    "select",
    "gethostbyname",
};
static_assert(sizeof(RTWINSOCKTABLE) == RT_ELEMENTS(kapszWinSockNames) * sizeof(void *),
              "one name per sockets table entry");

// Leaves the pointer null when the module has no such export. The step through void * allows the
// cast between unrelated function types.
template <typename T> void rtWinResolve(T &rpfn, HMODULE hMod, const char *pszName)
{
    rpfn =
        reinterpret_cast<T>(reinterpret_cast<void *>(g_rtWinCalls.GetProcAddress(hMod, pszName)));
}

// Tries three sources in turn. RtlGetVersion comes first because GetVersionExW, on newer systems,
// reports an older version to programs whose manifest does not name the running one.
void rtR3WinQueryVersion()
{
    memset(&g_WinOsInfoEx, 0, sizeof(g_WinOsInfoEx));
    g_WinOsInfoEx.dwOSVersionInfoSize = sizeof(g_WinOsInfoEx);
    FNRTLGETVERSION *pfnRtlGetVersion;
    rtWinResolve(pfnRtlGetVersion, g_hModNtDll, "RtlGetVersion");
    if (!pfnRtlGetVersion
        || pfnRtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&g_WinOsInfoEx)) != 0) {
        // Each new attempt starts from a zeroed structure, so nothing from a failed call is
        // mistaken for an answer. The size has to be set again, as it tells the call which layout
        // it gets.
        memset(&g_WinOsInfoEx, 0, sizeof(g_WinOsInfoEx));
        g_WinOsInfoEx.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&g_WinOsInfoEx))) {
            memset(&g_WinOsInfoEx, 0, sizeof(g_WinOsInfoEx));
            // The short layout is for systems that do not know the extended one; wProductType then
            // stays 0.
            g_WinOsInfoEx.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
            if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&g_WinOsInfoEx)))
                memset(&g_WinOsInfoEx, 0, sizeof(g_WinOsInfoEx));
        }
    }
    // The size is zero only after the last attempt failed, and g_enmWinVer then remains unknown.
    if (g_WinOsInfoEx.dwOSVersionInfoSize != 0)
        g_enmWinVer = rtR3WinClassifyVersion(&g_WinOsInfoEx);
}

void rtR3WinResolveOptional()
{
    rtWinResolve(g_pfnGetSystemWindowsDirectoryW, g_hModKernel32, "GetSystemWindowsDirectoryW");
    // Both functions take the same arguments, so callers need not know which one they got.
    if (!g_pfnGetSystemWindowsDirectoryW)
        rtWinResolve(g_pfnGetSystemWindowsDirectoryW, g_hModKernel32, "GetWindowsDirectoryW");
    rtWinResolve(g_pfnSystemTimeToTzSpecificLocalTime, g_hModKernel32,
                 "SystemTimeToTzSpecificLocalTime");
    rtWinResolve(g_pfnCreateWaitableTimerExW, g_hModKernel32, "CreateWaitableTimerExW");
    rtWinResolve(g_pfnNtQueryFullAttributesFile, g_hModNtDll, "NtQueryFullAttributesFile");
    rtWinResolve(g_pfnNtDuplicateToken, g_hModNtDll, "NtDuplicateToken");
    rtWinResolve(g_pfnNtAlertThread, g_hModNtDll, "NtAlertThread");
    // Hardening looks up this function and the next one too, but it can be skipped by flag, so
    // they are resolved here regardless.
    rtWinResolve(g_pfnGetCurrentThreadStackLimits, g_hModKernel32, "GetCurrentThreadStackLimits");
    rtWinResolve(g_pfnSetUnhandledExceptionFilter, g_hModKernel32, "SetUnhandledExceptionFilter");
}

/** Loads the sockets library (ws2_32, else wsock32) and fills the table; silent without one. */
void rtR3WinLoadWinSock()
{
    HMODULE hMod = GetModuleHandleW(L"ws2_32.dll");
    if (!hMod) {
        static const char *const kapszLibs[] = {"ws2_32.dll", "wsock32.dll"};
        for (size_t i = 0; i < RT_ELEMENTS(kapszLibs) && !hMod; i++) {
            RTLDRMOD hLdrMod = NIL_RTLDRMOD;
            if (RT_SUCCESS(RTLdrOpenSystem(kapszLibs[i], true /*fNoUnload*/, &hLdrMod))) {
                hMod = static_cast<HMODULE>(RTLdrGetNativeHandle(hLdrMod));
                g_fOldWinSock = i > 0;
                RTLdrRelease(hLdrMod); // never unloaded: the module stays
            }
        }
        if (!hMod)
            return;
    }
    g_hModWinSock = hMod;
    void **papfn = reinterpret_cast<void **>(&g_WinSock);
    for (size_t i = 0; i < RT_ELEMENTS(kapszWinSockNames); i++)
        papfn[i] =
            reinterpret_cast<void *>(g_rtWinCalls.GetProcAddress(hMod, kapszWinSockNames[i]));
}

} // namespace

RTWINOSTYPE rtR3WinClassifyVersion(const OSVERSIONINFOEXW *pInfo)
{
    DWORD const uMajor = pInfo->dwMajorVersion;
    DWORD const uMinor = pInfo->dwMinorVersion;
    DWORD const uBuild = pInfo->dwBuildNumber;
    if (pInfo->dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && uMajor == 4) {
        DWORD const uBuild9x = LOWORD(uBuild); // the high word repeats the version
        if (uMinor < 10) {
            if (uBuild9x == 950)
                return kRTWinOSType_95;
            if (uBuild9x > 950 && uBuild9x <= 1080)
                return kRTWinOSType_95SP1;
            if (uBuild9x > 1080)
                return kRTWinOSType_95OSR2;
        } else if (uMinor == 10) {
            if (uBuild9x == 1998)
                return kRTWinOSType_98;
            if (uBuild9x > 1998 && uBuild9x <= 2182)
                return kRTWinOSType_98SP1;
            if (uBuild9x > 2182)
                return kRTWinOSType_98SE;
        } else if (uMinor == 90)
            return kRTWinOSType_ME;
        return kRTWinOSType_UNKNOWN;
    }
    if (pInfo->dwPlatformId != VER_PLATFORM_WIN32_NT)
        return kRTWinOSType_UNKNOWN;

    bool const fWorkstation = pInfo->wProductType == VER_NT_WORKSTATION;
    switch (uMajor) {
    case 3:
        return uMinor < 50    ? kRTWinOSType_NT310
               : uMinor == 50 ? kRTWinOSType_NT350
                              : kRTWinOSType_NT351;
    case 4:
        return kRTWinOSType_NT4;
    case 5:
        return uMinor == 0 ? kRTWinOSType_2K : uMinor == 1 ? kRTWinOSType_XP : kRTWinOSType_2003;
    case 6: {
        static const RTWINOSTYPE kaenmSix[][2] = {
            {kRTWinOSType_VISTA, kRTWinOSType_2008}, {kRTWinOSType_7, kRTWinOSType_2008R2},
            {kRTWinOSType_8, kRTWinOSType_2012},     {kRTWinOSType_81, kRTWinOSType_2012R2},
            {kRTWinOSType_10, kRTWinOSType_2016},
        };
        if (uMinor < RT_ELEMENTS(kaenmSix))
            return kaenmSix[uMinor][fWorkstation ? 0 : 1];
        return kRTWinOSType_NT_UNKNOWN;
    }
    case 10:
        if (uMinor != 0)
            return kRTWinOSType_NT_UNKNOWN;
        if (fWorkstation)
            return uBuild < 22000 ? kRTWinOSType_10 : kRTWinOSType_11;
        return uBuild <= 17762  ? kRTWinOSType_2016
               : uBuild < 20348 ? kRTWinOSType_2019
                                : kRTWinOSType_2022;
    default:
        return kRTWinOSType_NT_UNKNOWN;
    }
}

int rtR3InitNativeProcessSetup(uint32_t fFlags)
{
    // The first call reads the previous mode; the second keeps its bits next to ours.
    UINT const fOldMode = SetErrorMode(kfErrorMode);
    SetErrorMode(fOldMode | kfErrorMode);

    int rc = SUCCESS;
    FNSETDLLDIRECTORYW *pfnSetDllDirectoryW;
    rtWinResolve(pfnSetDllDirectoryW, g_hModKernel32, "SetDllDirectoryW");
    if (pfnSetDllDirectoryW && !pfnSetDllDirectoryW(L""))
        rc = ERR_INCONSISTENT_3; // the current directory stays in the search order

    if (g_enmWinVer >= kRTWinOSType_2008 || (fFlags & RTR3INIT_FLAG_SYSTEM_DLLS_ONLY)) {
        FNSETDEFAULTDLLDIRECTORIES *pfnSetDefaultDllDirectories;
        rtWinResolve(pfnSetDefaultDllDirectories, g_hModKernel32, "SetDefaultDllDirectories");
        // The system directory, and for programs that do not ask for it alone, their own
        // directory as well.
        DWORD const fSearch =
            (fFlags & RTR3INIT_FLAG_SYSTEM_DLLS_ONLY)
                ? LOAD_LIBRARY_SEARCH_SYSTEM32
                : LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR;
        if (pfnSetDefaultDllDirectories && !pfnSetDefaultDllDirectories(fSearch)
            && rc != ERR_INCONSISTENT_3)
            rc = ERR_INCONSISTENT_4;
    }

    // Resolved by the first step, which always runs before.
    if (g_pfnSetUnhandledExceptionFilter && !g_pfnUnhandledXcptFilter) {
        LPTOP_LEVEL_EXCEPTION_FILTER pfnPrev =
            g_pfnSetUnhandledExceptionFilter(rtR3WinUnhandledXcptFilter);
        // Our own filter as the previous one would make the filter call itself.
        g_pfnUnhandledXcptFilter = pfnPrev == rtR3WinUnhandledXcptFilter ? nullptr : pfnPrev;
    }
    return rc;
}

int rtR3InitNativeFirstStep(uint32_t fFlags)
{
    g_hModKernel32 = GetModuleHandleW(L"kernel32.dll");
    g_hModNtDll = GetModuleHandleW(L"ntdll.dll");
    if (!g_hModKernel32 || !g_hModNtDll)
        return ERR_INCONSISTENT_2;

    rtR3WinQueryVersion();
    rtTimeWinSetBootstrapInfo(g_enmWinVer, g_hModNtDll);

    rtR3WinResolveOptional();
    int rc = SUCCESS;
    if (!(fFlags & RTR3INIT_FLAG_NO_PROCESS_SETUP))
        rc = rtR3InitNativeProcessSetup(fFlags);
    rtR3WinLoadWinSock();
    return rc;
}

/* --- Initialisation's back end -------------------------------------------------------------- */

bool rtR3InitIsStartupArgv(int cArgs, char **papszArgs)
{
    if (cArgs != __argc)
        return false;
    if (papszArgs == __argv)
        return true;
    for (int i = cArgs - 1; i >= 0; i--)
        if (!papszArgs[i] || !__argv[i] || strcmp(papszArgs[i], __argv[i]) != 0)
            return false;
    return true;
}

// Rebuilds the arguments as UTF-8 from the process's wide command line. The strings lie inside the
// text returned in *ppszText, so that text must outlive the array.
int rtR3InitArgvFromCommandLine(char ***ppapszArgs, int *pcArgs, char **ppszText)
{
    char *pszCmdLine = nullptr;
    // Tagged "will-leak": the arguments are written over this copy and live until exit.
    int rc = RTUtf16ConvToUtf8(reinterpret_cast<const RTUTF16 *>(GetCommandLineW()), &pszCmdLine,
                               "will-leak:rtR3InitArgv");
    if (RT_FAILURE(rc))
        return rc;
    // Splitting in place writes into pszCmdLine, which is why a private copy is needed.
    rc = RTCmdLineSplit(ppapszArgs, pcArgs, pszCmdLine, RTCMDLINE_STYLE_MS | RTCMDLINE_F_IN_PLACE,
                        nullptr);
    if (RT_FAILURE(rc)) {
        // On failure the caller gets no pointer to the text, so it is released here.
        RTStrRelease(pszCmdLine);
        return rc;
    }
    *ppszText = pszCmdLine;
    return SUCCESS;
}

uint32_t rtR3InitProcessId(void)
{
    return GetCurrentProcessId();
}
