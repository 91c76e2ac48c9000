// tests/init/bootstrap-win-test.cpp: the Windows bootstrap under Wine, in one process: the
// executable path, the version classifier, the state the first initialisation records, the
// hardening steps and the sockets table.
#include <zema/init.h>
#include <zema/path.h>
#include "internal/init-win.h"
#include "internal/init.h"
#include "internal/syscalls-win.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

/** The runtime initialised as a program does it. */
class WinBootstrapInitialised : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(SUCCESS, RTR3InitProgram(0, nullptr, 0)); }
};

} // namespace

TEST(WinBootstrap, ExecutablePathIsWholeOrAnError)
{
    WCHAR wsz[MAX_PATH];
    DWORD cwc = GetModuleFileNameW(nullptr, wsz, MAX_PATH);
    std::string strExpected;
    for (DWORD i = 0; i < cwc; i++)
        strExpected += static_cast<char>(wsz[i]); // the build tree's path is ASCII
    char szPath[RT_PATH_BUFFER_SIZE];
    ASSERT_EQ(SUCCESS, rtProcInitExePath(szPath, sizeof(szPath)));
    EXPECT_EQ(strExpected, szPath);
    // One byte short of the path and its terminator: the conversion's overflow, never a cut
    // path reported as success.
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, rtProcInitExePath(szPath, strExpected.size()));
    EXPECT_EQ(SUCCESS, rtProcInitExePath(szPath, strExpected.size() + 1));
}

namespace {

/** What the GetModuleFileNameW fake writes: cwcFill units of 'a' (a terminator after them when
 *  they leave room), then returns cwcFill, or 0 with dwError when cwcFill is 0. cwcFill counts
 *  back from the buffer size when negative; a result filling the buffer reports dwError. */
struct MODULENAMEFAKE
{
    int cwcFill;
    DWORD dwError;
} g_ModuleName;

DWORD WINAPI FakeGetModuleFileNameW(HMODULE, LPWSTR pwszBuf, DWORD cwcBuf)
{
    DWORD const cwc =
        g_ModuleName.cwcFill >= 0 ? DWORD(g_ModuleName.cwcFill) : cwcBuf + g_ModuleName.cwcFill + 1;
    if (cwc == 0) {
        SetLastError(g_ModuleName.dwError);
        return 0;
    }
    for (DWORD i = 0; i < cwcBuf; i++)
        pwszBuf[i] = i < cwc ? L'a' : i == cwc ? L'\0' : L'#'; // '#': beyond the result
    // Older systems return the size without a terminator; newer ones terminate in the last
    // unit and report the cut.
    if (cwc >= cwcBuf && g_ModuleName.dwError != ERROR_SUCCESS)
        pwszBuf[cwcBuf - 1] = L'\0';
    SetLastError(cwc >= cwcBuf ? g_ModuleName.dwError : ERROR_SUCCESS);
    return cwc;
}

} // namespace

TEST(WinBootstrap, ExecutablePathCutOrFailedIsAnError)
{
    static const struct
    {
        int cwcFill; // negative: relative to the buffer size (-1: all of it)
        DWORD dwError;
        int rc;
        size_t cchPath; // on success
    } s_aTests[] = {
        {-1, ERROR_SUCCESS, ERR_BUFFER_TOO_SMALL, 0},             // cut, not terminated
        {-1, ERROR_INSUFFICIENT_BUFFER, ERR_BUFFER_TOO_SMALL, 0}, // cut, reported
        {-2, ERROR_SUCCESS, SUCCESS, RT_PATH_BUFFER_SIZE - 1},    // the longest whole path
        {5, ERROR_SUCCESS, SUCCESS, 5},                           // converted by its length
        {0, ERROR_ACCESS_DENIED, ERR_PERMISSION_DENIED, 0},       // the converted last error
    };
    RTSysCallOverride Fake(g_rtWinCalls.GetModuleFileNameW, FakeGetModuleFileNameW);
    for (const auto &t : s_aTests) {
        g_ModuleName = {t.cwcFill, t.dwError};
        static char s_szPath[RT_PATH_BUFFER_SIZE + 16];
        memset(s_szPath, '?', sizeof(s_szPath));
        EXPECT_EQ(t.rc, rtProcInitExePath(s_szPath, sizeof(s_szPath))) << t.cwcFill;
        if (t.rc == SUCCESS) {
            EXPECT_EQ(std::string(t.cchPath, 'a'), s_szPath) << t.cwcFill;
        }
    }
}

TEST(WinBootstrap, VersionCodeOfEveryBoundary)
{
    static const struct
    {
        DWORD uPlatform, uMajor, uMinor, uBuild;
        BYTE bProductType;
        uint32_t uCode;
    } s_aTests[] = {
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 949, 0, 0},        // below the first 95 build
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, 0, 1},        // 95
        {VER_PLATFORM_WIN32_WINDOWS, 4, 9, 951, 0, 2},        // 95 SP1, any minor below 10
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 1080, 0, 2},       //
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 1081, 0, 3},       // 95 OSR2
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0x04001081, 0, 3}, // the high word is ignored
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1997, 0, 0},      //
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1998, 0, 4},      // 98
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1999, 0, 5},      // 98 SP1
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2182, 0, 5},      //
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2183, 0, 6},      // 98 SE
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, 0, 7},      // ME
        {VER_PLATFORM_WIN32_WINDOWS, 4, 50, 3000, 0, 0},      // other 9x combinations
        {VER_PLATFORM_WIN32_WINDOWS, 5, 0, 3000, 0, 0},       //
        {VER_PLATFORM_WIN32_NT, 3, 10, 528, 1, 100},          // NT 3.1
        {VER_PLATFORM_WIN32_NT, 3, 49, 528, 1, 100},          //
        {VER_PLATFORM_WIN32_NT, 3, 50, 807, 1, 101},          // NT 3.5
        {VER_PLATFORM_WIN32_NT, 3, 51, 1057, 1, 102},         // NT 3.51
        {VER_PLATFORM_WIN32_NT, 4, 0, 1381, 1, 103},          // NT 4
        {VER_PLATFORM_WIN32_NT, 5, 0, 2195, 1, 104},          // 2000
        {VER_PLATFORM_WIN32_NT, 5, 1, 2600, 1, 105},          // XP
        {VER_PLATFORM_WIN32_NT, 5, 2, 3790, 3, 107},          // 2003
        {VER_PLATFORM_WIN32_NT, 5, 3, 3790, 1, 107},          //
        {VER_PLATFORM_WIN32_NT, 6, 0, 6000, 1, 108},          // Vista
        {VER_PLATFORM_WIN32_NT, 6, 0, 6001, 3, 109},          // 2008
        {VER_PLATFORM_WIN32_NT, 6, 1, 7601, 1, 110},          // 7
        {VER_PLATFORM_WIN32_NT, 6, 1, 7601, 2, 111},          // 2008 R2 (a domain controller)
        {VER_PLATFORM_WIN32_NT, 6, 2, 9200, 1, 112},          // 8
        {VER_PLATFORM_WIN32_NT, 6, 2, 9200, 3, 113},          // 2012
        {VER_PLATFORM_WIN32_NT, 6, 3, 9600, 1, 114},          // 8.1
        {VER_PLATFORM_WIN32_NT, 6, 3, 9600, 3, 115},          // 2012 R2
        {VER_PLATFORM_WIN32_NT, 6, 4, 9841, 1, 116},          // 10 preview
        {VER_PLATFORM_WIN32_NT, 6, 4, 9841, 3, 117},          //
        {VER_PLATFORM_WIN32_NT, 6, 5, 9841, 1, 199},          // unknown 6.x
        {VER_PLATFORM_WIN32_NT, 10, 0, 19045, 1, 116},        // 10
        {VER_PLATFORM_WIN32_NT, 10, 0, 21999, 1, 116},        //
        {VER_PLATFORM_WIN32_NT, 10, 0, 22000, 1, 120},        // 11
        {VER_PLATFORM_WIN32_NT, 10, 0, 22621, 1, 120},        //
        {VER_PLATFORM_WIN32_NT, 10, 0, 14393, 3, 117},        // 2016
        {VER_PLATFORM_WIN32_NT, 10, 0, 17762, 3, 117},        //
        {VER_PLATFORM_WIN32_NT, 10, 0, 17763, 3, 118},        // 2019
        {VER_PLATFORM_WIN32_NT, 10, 0, 20347, 3, 118},        //
        {VER_PLATFORM_WIN32_NT, 10, 0, 20348, 3, 119},        // 2022
        {VER_PLATFORM_WIN32_NT, 10, 1, 20348, 1, 199},        // unknown 10.x
        {VER_PLATFORM_WIN32_NT, 11, 0, 30000, 1, 199},        // unknown major
        {VER_PLATFORM_WIN32_NT, 2, 0, 100, 1, 199},           //
        {0, 10, 0, 19045, 1, 0},                              // Win32s
        {3, 10, 0, 19045, 1, 0},                              // CE
    };
    for (const auto &t : s_aTests) {
        OSVERSIONINFOEXW Info = {};
        Info.dwOSVersionInfoSize = sizeof(Info);
        Info.dwPlatformId = t.uPlatform;
        Info.dwMajorVersion = t.uMajor;
        Info.dwMinorVersion = t.uMinor;
        Info.dwBuildNumber = t.uBuild;
        Info.wProductType = t.bProductType;
        EXPECT_EQ(t.uCode, static_cast<uint32_t>(rtR3WinClassifyVersion(&Info)))
            << t.uPlatform << " " << t.uMajor << "." << t.uMinor << "." << t.uBuild << " type "
            << int(t.bProductType);
    }
}

namespace {

int g_cTestFilterCalls = 0;

LONG WINAPI TestFilter(PEXCEPTION_POINTERS)
{
    g_cTestFilterCalls++;
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

TEST_F(WinBootstrapInitialised, BootstrapStateAndHardening)
{
    // What the first initialisation recorded.
    EXPECT_EQ(GetModuleHandleW(L"kernel32.dll"), g_hModKernel32);
    EXPECT_EQ(GetModuleHandleW(L"ntdll.dll"), g_hModNtDll);
    EXPECT_EQ(sizeof(OSVERSIONINFOEXW), g_WinOsInfoEx.dwOSVersionInfoSize);
    EXPECT_EQ(rtR3WinClassifyVersion(&g_WinOsInfoEx), g_enmWinVer);
    EXPECT_NE(kRTWinOSType_UNKNOWN, g_enmWinVer);
    EXPECT_NE(nullptr, g_pfnGetSystemWindowsDirectoryW);
    EXPECT_NE(nullptr, g_pfnNtQueryFullAttributesFile);
    EXPECT_NE(nullptr, g_pfnSetUnhandledExceptionFilter);

    // The sockets table: the library stays loaded and every entry is filled.
    ASSERT_NE(nullptr, g_hModWinSock);
    EXPECT_EQ(GetModuleHandleW(L"ws2_32.dll"), g_hModWinSock);
    EXPECT_FALSE(g_fOldWinSock);
    void *const *papfn = reinterpret_cast<void *const *>(&g_WinSock);
    for (size_t i = 0; i < sizeof(g_WinSock) / sizeof(void *); i++)
        EXPECT_NE(nullptr, papfn[i]) << "entry " << i;
    g_WinSock.pfnWSASetLastError(10061);
    EXPECT_EQ(10061, g_WinSock.pfnWSAGetLastError());

    // The error mode keeps the bits that were set before.
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    EXPECT_EQ(SUCCESS, rtR3InitNativeProcessSetup(RTR3INIT_FLAG_SYSTEM_DLLS_ONLY));
    EXPECT_EQ(UINT(SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX),
              GetErrorMode());

    // The filter: installed over the one before it, which it hands exceptions to; a second
    // hardening neither installs it again nor records itself as the one before.
    LPTOP_LEVEL_EXCEPTION_FILTER const pfnSaved = g_pfnUnhandledXcptFilter;
    g_pfnUnhandledXcptFilter = nullptr;
    SetUnhandledExceptionFilter(TestFilter);
    EXPECT_EQ(SUCCESS, rtR3InitNativeProcessSetup(0));
    EXPECT_EQ(&TestFilter, g_pfnUnhandledXcptFilter);
    EXPECT_EQ(SUCCESS, rtR3InitNativeProcessSetup(0));
    EXPECT_EQ(&TestFilter, g_pfnUnhandledXcptFilter);
    EXPECT_EQ(&rtR3WinUnhandledXcptFilter, SetUnhandledExceptionFilter(rtR3WinUnhandledXcptFilter));
    EXCEPTION_RECORD Rec = {};
    Rec.ExceptionCode = EXCEPTION_BREAKPOINT;
    EXCEPTION_POINTERS Ptrs = {&Rec, nullptr};
    EXPECT_EQ(EXCEPTION_EXECUTE_HANDLER, rtR3WinUnhandledXcptFilter(&Ptrs));
    EXPECT_EQ(1, g_cTestFilterCalls);
    g_pfnUnhandledXcptFilter = nullptr;
    EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, rtR3WinUnhandledXcptFilter(&Ptrs)); // nothing before it
    g_pfnUnhandledXcptFilter = pfnSaved;
}

namespace {

/** What the hardening fakes do and saw. */
struct HARDENFAKES
{
    bool fDllDirectoryFails, fDefaultDirectoriesFails;
    unsigned cDllDirectoryCalls, cDefaultDirectoriesCalls;
    bool fDllDirectoryEmpty;
    DWORD fSearch;
} g_Harden;

BOOL WINAPI FakeSetDllDirectoryW(LPCWSTR pwszDir)
{
    g_Harden.cDllDirectoryCalls++;
    g_Harden.fDllDirectoryEmpty = pwszDir && !*pwszDir;
    if (!g_Harden.fDllDirectoryFails)
        return TRUE;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

BOOL WINAPI FakeSetDefaultDllDirectories(DWORD fFlags)
{
    g_Harden.cDefaultDirectoriesCalls++;
    g_Harden.fSearch = fFlags;
    if (!g_Harden.fDefaultDirectoriesFails)
        return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

/** Hands out the fakes for the two search-order calls and the real entry points otherwise. */
FARPROC WINAPI FakeGetProcAddress(HMODULE hMod, LPCSTR pszName)
{
    if (hMod == GetModuleHandleW(L"kernel32.dll") && !IS_INTRESOURCE(pszName)) {
        if (strcmp(pszName, "SetDllDirectoryW") == 0)
            return reinterpret_cast<FARPROC>(
                reinterpret_cast<void (*)(void)>(&FakeSetDllDirectoryW));
        if (strcmp(pszName, "SetDefaultDllDirectories") == 0)
            return reinterpret_cast<FARPROC>(
                reinterpret_cast<void (*)(void)>(&FakeSetDefaultDllDirectories));
    }
    return g_rtWinCallsNative.GetProcAddress(hMod, pszName);
}

} // namespace

TEST_F(WinBootstrapInitialised, HardeningFailuresAreReportedAndStartUpGoesOn)
{
    static const struct
    {
        bool fDllDirectoryFails, fDefaultDirectoriesFails;
        int rc;
    } s_aTests[] = {
        {false, false, SUCCESS},
        {true, false, ERR_INCONSISTENT_3}, // the current directory stays searched
        {false, true, ERR_INCONSISTENT_4}, // the default search order stays
        {true, true, ERR_INCONSISTENT_3},  // the first failure is the one reported
    };
    RTSysCallOverride Fake(g_rtWinCalls.GetProcAddress, FakeGetProcAddress);
    for (const auto &t : s_aTests) {
        SCOPED_TRACE(testing::Message() << t.fDllDirectoryFails << t.fDefaultDirectoriesFails);
        g_Harden = {};
        g_Harden.fDllDirectoryFails = t.fDllDirectoryFails;
        g_Harden.fDefaultDirectoriesFails = t.fDefaultDirectoriesFails;
        // What the bootstrap sets up beside the hardening, cleared so that it must be set again.
        g_pfnGetSystemWindowsDirectoryW = nullptr;
        g_pfnNtQueryFullAttributesFile = nullptr;
        g_pfnGetCurrentThreadStackLimits = nullptr;
        g_pfnSetUnhandledExceptionFilter = nullptr;
        g_hModWinSock = nullptr;
        memset(&g_WinSock, 0, sizeof(g_WinSock));

        EXPECT_EQ(t.rc, rtR3InitNativeFirstStep(RTR3INIT_FLAG_SYSTEM_DLLS_ONLY));
        EXPECT_EQ(1u, g_Harden.cDllDirectoryCalls);
        EXPECT_TRUE(g_Harden.fDllDirectoryEmpty);
        EXPECT_EQ(1u, g_Harden.cDefaultDirectoriesCalls); // also after the first failure
        EXPECT_EQ(DWORD(LOAD_LIBRARY_SEARCH_SYSTEM32),
                  g_Harden.fSearch); // the system directory alone

        EXPECT_NE(nullptr, g_pfnGetSystemWindowsDirectoryW);
        EXPECT_NE(nullptr, g_pfnNtQueryFullAttributesFile);
        EXPECT_NE(nullptr, g_pfnGetCurrentThreadStackLimits);
        EXPECT_NE(nullptr, g_pfnSetUnhandledExceptionFilter);
        EXPECT_EQ(GetModuleHandleW(L"ws2_32.dll"), g_hModWinSock);
        void *const *papfn = reinterpret_cast<void *const *>(&g_WinSock);
        for (size_t i = 0; i < sizeof(g_WinSock) / sizeof(void *); i++)
            EXPECT_NE(nullptr, papfn[i]) << "sockets table entry " << i;
    }
    // Without the process setup neither call is made.
    g_Harden = {};
    EXPECT_EQ(SUCCESS, rtR3InitNativeFirstStep(RTR3INIT_FLAG_NO_PROCESS_SETUP));
    EXPECT_EQ(0u, g_Harden.cDllDirectoryCalls + g_Harden.cDefaultDirectoriesCalls);
}
