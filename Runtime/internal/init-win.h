// Runtime/internal/init-win.h: what the Windows bootstrap records for the rest of the runtime
// (module handles, the version and its code, optional entry points, the previous unhandled-
// exception filter, the sockets table); Win32 back end.
#pragma once

#include "internal/win.h"

#include <stdint.h>

/** @name Windows version codes (rtR3WinClassifyVersion).
 *  @{ */
enum RTWINOSTYPE : uint32_t
{
    kRTWinOSType_UNKNOWN = 0,
    kRTWinOSType_95 = 1,
    kRTWinOSType_95SP1 = 2,
    kRTWinOSType_95OSR2 = 3,
    kRTWinOSType_98 = 4,
    kRTWinOSType_98SP1 = 5,
    kRTWinOSType_98SE = 6,
    kRTWinOSType_ME = 7,
    kRTWinOSType_NT310 = 100,
    kRTWinOSType_NT350 = 101,
    kRTWinOSType_NT351 = 102,
    kRTWinOSType_NT4 = 103,
    kRTWinOSType_2K = 104,
    kRTWinOSType_XP = 105,
    kRTWinOSType_2003 = 107,
    kRTWinOSType_VISTA = 108,
    kRTWinOSType_2008 = 109,
    kRTWinOSType_7 = 110,
    kRTWinOSType_2008R2 = 111,
    kRTWinOSType_8 = 112,
    kRTWinOSType_2012 = 113,
    kRTWinOSType_81 = 114,
    kRTWinOSType_2012R2 = 115,
    kRTWinOSType_10 = 116,
    kRTWinOSType_2016 = 117,
    kRTWinOSType_2019 = 118,
    kRTWinOSType_2022 = 119,
    kRTWinOSType_11 = 120,
    kRTWinOSType_NT_UNKNOWN = 199,
};
/** @} */

/** Functions of the sockets table, in resolution order. */
struct RTWINSOCKTABLE
{
    int(WINAPI *pfnWSAStartup)(WORD, void *);
    int(WINAPI *pfnWSACleanup)(void);
    int(WINAPI *pfnWSAGetLastError)(void);
    void(WINAPI *pfnWSASetLastError)(int);
    void *pfnWSACreateEvent;
    void *pfnWSACloseEvent;
    void *pfnWSASetEvent;
    void *pfnWSAEventSelect;
    void *pfnWSAEnumNetworkEvents;
    void *pfnWSASend;
    void *pfnsocket;
    void *pfnclosesocket;
    void *pfnrecv;
    void *pfnsend;
    void *pfnrecvfrom;
    void *pfnsendto;
    void *pfnbind;
    void *pfnlisten;
    void *pfnaccept;
    void *pfnconnect;
    void *pfnshutdown;
    void *pfngetsockopt;
    void *pfnsetsockopt;
    void *pfnioctlsocket;
    void *pfngetpeername;
    void *pfngetsockname;
    void *pfn__WSAFDIsSet;
    void *pfnselect;
    void *pfngethostbyname;
};

extern HMODULE g_hModKernel32;         ///< null until the bootstrap ran
extern HMODULE g_hModNtDll;            ///< null until the bootstrap ran
extern OSVERSIONINFOEXW g_WinOsInfoEx; ///< all zero when no query succeeded
extern RTWINOSTYPE g_enmWinVer;        ///< kRTWinOSType_UNKNOWN when not known

/** Optional entry points; null where the system lacks them. */
typedef UINT WINAPI FNGETSYSTEMWINDOWSDIRECTORYW(LPWSTR pwszBuf, UINT cwcBuf);
typedef BOOL WINAPI FNSYSTEMTIMETOTZSPECIFICLOCALTIME(const TIME_ZONE_INFORMATION *pTz,
                                                      const SYSTEMTIME *pUtc, LPSYSTEMTIME pLocal);
typedef void WINAPI FNGETCURRENTTHREADSTACKLIMITS(PULONG_PTR puLow, PULONG_PTR puHigh);
typedef LPTOP_LEVEL_EXCEPTION_FILTER WINAPI
FNSETUNHANDLEDEXCEPTIONFILTER(LPTOP_LEVEL_EXCEPTION_FILTER pfnFilter);
extern FNGETSYSTEMWINDOWSDIRECTORYW *g_pfnGetSystemWindowsDirectoryW;
extern FNSYSTEMTIMETOTZSPECIFICLOCALTIME *g_pfnSystemTimeToTzSpecificLocalTime;
extern void *g_pfnCreateWaitableTimerExW;
extern void *g_pfnNtQueryFullAttributesFile;
extern void *g_pfnNtDuplicateToken;
extern void *g_pfnNtAlertThread;
extern FNGETCURRENTTHREADSTACKLIMITS *g_pfnGetCurrentThreadStackLimits;
extern FNSETUNHANDLEDEXCEPTIONFILTER *g_pfnSetUnhandledExceptionFilter;

/** The filter that was installed before the runtime's own (null: none, or not installed yet). */
extern LPTOP_LEVEL_EXCEPTION_FILTER g_pfnUnhandledXcptFilter;
/** True once the runtime's filter is installed. */
extern bool g_fUnhandledXcptFilterInstalled;

/** The sockets table; all null when no sockets library could be loaded. */
extern RTWINSOCKTABLE g_WinSock;
extern HMODULE g_hModWinSock; ///< the sockets library, null when none
extern bool g_fOldWinSock;    ///< the older wsock32.dll is used

/** Classifies a version record (pure function): the RTWINOSTYPE code of its platform, version,
 *  build and product type. */
RTWINOSTYPE rtR3WinClassifyVersion(const OSVERSIONINFOEXW *pInfo);

// The Windows back end's steps are rtR3InitNativeFirstStep (module handles, version, optional
// entry points, hardening unless RTR3INIT_FLAG_NO_PROCESS_SETUP, sockets table; ERR_INCONSISTENT_2
// when kernel32 or ntdll is missing, else the hardening's status, everything else being set up
// all the same) and rtR3InitNativeProcessSetup (error mode, library search, the unhandled-exception
// filter; ERR_INCONSISTENT_3 when SetDllDirectoryW failed, ERR_INCONSISTENT_4 when
// SetDefaultDllDirectories did), declared in internal/init.h.

/** The runtime's unhandled-exception filter. */
LONG WINAPI rtR3WinUnhandledXcptFilter(PEXCEPTION_POINTERS pXcptPtrs);
