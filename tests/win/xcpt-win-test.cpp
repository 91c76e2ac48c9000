// The crash report of the unhandled-exception filter, and a failed release assertion that ends
// a real process: the filter called with synthetic exceptions, stack pointers and module lists,
// and child processes that stop at the breakpoint; the stack protector's guard and the end of a
// process whose frame was overrun; Windows only, under Wine.
#include "internal/xcpt-win.h"
#include "internal/assert.h"
#include "internal/stackguard-win.h"
#include "../assert/logcapture.h"
#include "../childrun-win.h"
#include "../testfile.h"

#include <zema/format.h>
#include <zema/init.h>
#include <zema/log.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

/** The guard the compiler's stack protector checks (Runtime/r3/win/stackguard-win.cpp). */
extern "C" uintptr_t __stack_chk_guard;

namespace {

using zematest::capture;
using zematest::Captured;
using zematest::countOf;
using zematest::ScopedReleaseLog;

/** The runtime starts as in a program: the bootstrap installs the filter and resolves the stack
 *  limits call. */
class RuntimeEnvironment : public ::testing::Environment
{
    void SetUp() override { ASSERT_EQ(SUCCESS, RTR3InitProgram(0, nullptr, 0)); }
};
::testing::Environment *const g_pRuntimeEnv =
    ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

/** Runs fn on a new thread with a small stack, so the dump (which reaches the top of the stack)
 *  stays short. Fails the test when the thread does not end within a few seconds. */
DWORD WINAPI smallStackThread(void *pv)
{
    (*static_cast<const std::function<void()> *>(pv))();
    return 0;
}

void runOnSmallStack(const std::function<void()> &fn)
{
    HANDLE hThread =
        CreateThread(nullptr, 64 * 1024, smallStackThread, const_cast<std::function<void()> *>(&fn),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(nullptr, hThread);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, 10000)) << "the filter did not return";
    CloseHandle(hThread);
}

/** Memory that was mapped and is not any more: a pointer that passes the range test but leads
 *  nowhere. */
void *unmappedAddress()
{
    static void *s_pv = [] {
        void *pv = VirtualAlloc(nullptr, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        VirtualFree(pv, 0, MEM_RELEASE);
        return pv;
    }();
    return s_pv;
}

const void *realPeb()
{
    return rtR3WinXcptCurrentPeb();
}

/** The value the report prints for a pointer. */
std::string ptrText(uintptr_t u)
{
    char sz[32];
    RTStrPrintf(sz, sizeof(sz), "%p", (void *)u);
    return sz;
}

/** Start, size and high limit of the "Stack ..." line. */
struct DumpLine
{
    uintptr_t uStart = 0, cb = 0, uLow = 0, uHigh = 0;
    bool fFound = false;
};

DumpLine parseDumpLine(const std::string &strOut)
{
    DumpLine Line;
    size_t off = strOut.find("\nStack ");
    if (off != std::string::npos) {
        unsigned long uStart, cb, uLow, uHigh;
        if (sscanf(strOut.c_str() + off, "\nStack %lx, dumping %lx bytes (low=%lx, high=%lx)",
                   &uStart, &cb, &uLow, &uHigh)
            == 4) {
            Line = {uStart, cb, uLow, uHigh, true};
        }
    }
    return Line;
}

/** Lines of the output that begin with pszStart. */
size_t linesStartingWith(const std::string &strOut, const char *pszStart)
{
    return countOf("\n" + strOut, std::string("\n") + pszStart);
}

enum class Nested
{
    None,
    Readable,
    Unmapped
};
enum class Sp
{
    CallerFrame,
    NoContext,
    BeyondStack,
    Zero,
    BelowStack
};

TEST(XcptFilter, ReportsWhatTheExceptionPointersHold)
{
    static const struct
    {
        const char *pszWhat;
        unsigned cParams; // NumberParameters of the record
        Nested enmNested; // the nested record pointer
        Sp enmSp;         // where the context's stack pointer points
        bool fScan;       // the potential code addresses are listed
    } s_aTests[] = {
        {"no parameters", 0, Nested::None, Sp::CallerFrame, true},
        {"20 parameters, 15 printed", 20, Nested::None, Sp::CallerFrame, true},
        {"a readable nested record", 3, Nested::Readable, Sp::CallerFrame, true},
        {"a nested record that leads nowhere", 1, Nested::Unmapped, Sp::CallerFrame, true},
        {"no context: the scan covers the whole dump", 2, Nested::None, Sp::NoContext, true},
        // without a context PC is the nested record's address, which no module holds
        {"no context, a nested record: no Xcpt PC line", 1, Nested::Readable, Sp::NoContext, true},
        {"a stack pointer beyond the stack", 1, Nested::None, Sp::BeyondStack, false},
        {"a stack pointer of 0", 1, Nested::None, Sp::Zero, false},
        {"a stack pointer below the stack", 1, Nested::None, Sp::BelowStack, false},
    };
    ScopedReleaseLog Log;
    auto *const pfnLimits = g_pfnGetCurrentThreadStackLimits;
    ASSERT_NE(nullptr, pfnLimits);
    // The stack range comes from the system call when there is one, else from the thread
    // information block; both must keep the dump on the stack.
    for (bool fSystemLimits : {true, false})
        for (const auto &t : s_aTests) {
            SCOPED_TRACE(t.pszWhat);
            SCOPED_TRACE(fSystemLimits ? "system stack limits" : "thread information block");
            g_pfnGetCurrentThreadStackLimits = fSystemLimits ? pfnLimits : nullptr;
            EXCEPTION_RECORD Nested = {};
            Nested.ExceptionCode = 0xC0000005;
            Nested.ExceptionAddress = (void *)0x12345678;
            Nested.NumberParameters = 2;
            Nested.ExceptionInformation[1] = 0xBADC0DE;
            EXCEPTION_RECORD Xcpt = {};
            Xcpt.ExceptionCode = 0xE0000001;
            Xcpt.ExceptionFlags = 1;
            Xcpt.ExceptionAddress = (void *)&runOnSmallStack; // inside this program's image
            Xcpt.NumberParameters = t.cParams;
            for (unsigned i = 0; i < EXCEPTION_MAXIMUM_PARAMETERS; i++)
                Xcpt.ExceptionInformation[i] = 0x1000 + i;
            Xcpt.ExceptionRecord = t.enmNested == Nested::Readable ? &Nested
                                   : t.enmNested == Nested::Unmapped
                                       ? (EXCEPTION_RECORD *)unmappedAddress()
                                       : nullptr;
            CONTEXT Ctx = {};
            Ctx.Eip = (DWORD)(uintptr_t)&runOnSmallStack;
            Ctx.Eax = 0xA0A0A0A0;
            EXCEPTION_POINTERS Ptrs = {&Xcpt, t.enmSp == Sp::NoContext ? nullptr : &Ctx};

            Captured Out;
            LONG lResult = -1;
            runOnSmallStack([&] {
                // The caller's frame lies above the filter's, inside the dump.
                volatile uintptr_t auWords[4] = {(uintptr_t)&runOnSmallStack, 0, 0, 0};
                ULONG_PTR uLow = 0, uHigh = 0;
                pfnLimits(&uLow, &uHigh);
                switch (t.enmSp) {
                case Sp::CallerFrame:
                    Ctx.Esp = (DWORD)(uintptr_t)&auWords[0];
                    break;
                case Sp::BeyondStack:
                    Ctx.Esp = (DWORD)(uHigh + 0x2000);
                    break;
                case Sp::Zero:
                    Ctx.Esp = 0;
                    break;
                case Sp::BelowStack:
                    Ctx.Esp = (DWORD)(uLow - 0x1000);
                    break;
                case Sp::NoContext:
                    break;
                }
                Out = capture([&] { lResult = rtR3WinXcptFilterWithPeb(&Ptrs, realPeb()); });
                // The dump never leaves this thread's stack.
                DumpLine Dump = parseDumpLine(Out.strOut);
                EXPECT_TRUE(Dump.fFound) << Out.strOut;
                EXPECT_LE(Dump.uStart + Dump.cb, uHigh);
                EXPECT_GE(Dump.uStart, uLow);
                (void)auWords[0];
            });
            g_pfnGetCurrentThreadStackLimits = pfnLimits;
            EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, lResult);
            const std::string &s = Out.strOut;
            EXPECT_NE(std::string::npos,
                      s.find("ExceptionCode=0xe0000001 ExceptionFlags=0x00000001 ExceptionAddress="
                             + ptrText((uintptr_t)&runOnSmallStack) + "\n"))
                << s;
            EXPECT_EQ(std::min(t.cParams, 15u), linesStartingWith(s, "ExceptionInformation["));
            if (t.cParams) {
                EXPECT_NE(std::string::npos, s.find("ExceptionInformation[0]=00001000\n"));
            }
            EXPECT_EQ(t.enmNested == Nested::Readable ? 1u : 0u,
                      countOf(s, "Nested: ExceptionCode=0xc0000005 ExceptionFlags=0x00000000 "
                                 "ExceptionAddress=12345678 (nested 00000000)\n"));
            EXPECT_EQ(t.enmNested == Nested::Readable ? 2u : 0u,
                      linesStartingWith(s, "Nested: ExceptionInformation["));
            bool fCtx = t.enmSp != Sp::NoContext;
            EXPECT_EQ(fCtx, s.find("\ncs:eip=") != std::string::npos);
            EXPECT_EQ(fCtx, s.find("eax=a0a0a0a0 ecx=00000000") != std::string::npos) << s;
            EXPECT_EQ(1u, countOf(s, "\nLoaded Modules:\nAddress range    [*] Timestamp Path\n"));
            EXPECT_EQ(t.fScan,
                      s.find("\nPotential code addresses on the stack:\n") != std::string::npos);
            // The nested record's address is PC without a context, so no module holds it then.
            bool fPcInImage = fCtx || t.enmNested != Nested::Readable;
            EXPECT_EQ(t.fScan && fPcInImage, s.find("\nXcpt PC : ") != std::string::npos) << s;
            size_t offList = s.find("\nLoaded Modules:\n");
            EXPECT_EQ(fPcInImage ? 1u : 0u,
                      countOf(s.substr(offList, s.find("\nPotential", offList) - offList), "*  "))
                << s;
            EXPECT_NE(std::string::npos, s.find("\nThread ID:   ")) << s;
            EXPECT_NE(std::string::npos, s.find("\nPEB/CommandLine: ")) << s;
            if (t.enmSp
                == Sp::CallerFrame) { // the word in the caller's frame points into the image
                EXPECT_NE(std::string::npos,
                          s.find(": " + ptrText((uintptr_t)&runOnSmallStack) + " - 0x"))
                    << s;
            }
        }
}

/** A module list of our own making: entries in a table, linked in order, ending where the
 *  builder says. */
struct FakeModules
{
    PEB Peb;
    PEB_LDR_DATA Ldr;
    std::vector<LDR_DATA_TABLE_ENTRY> aEntries;
    std::vector<wchar_t> awcName = std::vector<wchar_t>(8192, L'n');

    explicit FakeModules(size_t cEntries) : aEntries(cEntries)
    {
        memcpy(&Peb, realPeb(), sizeof(Peb)); // keeps the real process parameters
        memset(&Ldr, 0, sizeof(Ldr));
        Peb.Ldr = &Ldr;
        Ldr.InMemoryOrderModuleList.Flink = &aEntries[0].InMemoryOrderLinks;
        for (size_t i = 0; i < cEntries; i++) {
            LDR_DATA_TABLE_ENTRY &Entry = aEntries[i];
            memset(&Entry, 0, sizeof(Entry));
            Entry.InMemoryOrderLinks.Flink = i + 1 < cEntries ? &aEntries[i + 1].InMemoryOrderLinks
                                                              : &Ldr.InMemoryOrderModuleList;
            set(i, 0x70000000 + i * 0x10000, 0x1000, 4);
        }
    }
    /** Base, size and name length in bytes (the name buffer holds 16384 bytes). */
    void set(size_t i, uintptr_t uBase, ULONG cbImage, USHORT cbName)
    {
        aEntries[i].DllBase = (void *)uBase;
        aEntries[i].Reserved3[1] = (void *)(uintptr_t)cbImage; // SizeOfImage
        aEntries[i].FullDllName.Buffer = awcName.data();
        aEntries[i].FullDllName.Length = cbName;
        aEntries[i].FullDllName.MaximumLength = cbName;
        aEntries[i].TimeDateStamp = 0x5F000000 + (ULONG)i;
    }
};

TEST(XcptFilter, WalksAModuleListDefensively)
{
    // Without a context the scan starts at the filter's own frame and takes in these words,
    // which lie in the caller's frame.
    const uintptr_t uLowEdge = 4095, uLowOk = 4096, uHighEdge = (uintptr_t)-16,
                    uHighOk = (uintptr_t)-4112;
    static const struct
    {
        const char *pszWhat;
        size_t cEntries;
        bool fWildLink;      // the last entry's link leads nowhere
        size_t cModuleLines; // lines of the module list
        bool fScan;          // the potential code addresses follow
    } s_aTests[] = {
        {"an ordinary list", 4, false, 4, true},
        {"a link that leads nowhere ends the walk", 4, true, 4, true},
        {"more than 1024 entries: cut off, no scan", 1100, false, 1024, false},
        {"a list of exactly 1024 entries is whole", 1024, false, 1024, true},
    };
    ScopedReleaseLog Log;
    for (const auto &t : s_aTests) {
        SCOPED_TRACE(t.pszWhat);
        FakeModules Mods(t.cEntries);
        Mods.set(0, 0, 0x2000, 3);                     // odd name length; holds 4095 and 4096
        Mods.set(1, (uintptr_t)-0x2000, 0x1FFF, 8192); // a name over the limit; holds the top
        if (t.fWildLink)
            Mods.aEntries.back().InMemoryOrderLinks.Flink = (LIST_ENTRY *)unmappedAddress();
        EXCEPTION_RECORD Xcpt = {};
        Xcpt.ExceptionCode = 0x80000003;
        Xcpt.ExceptionAddress = (void *)0x1800; // inside the first entry
        EXCEPTION_POINTERS Ptrs = {&Xcpt, nullptr};

        Captured Out;
        runOnSmallStack([&] {
            volatile uintptr_t auWords[4] = {uLowEdge, uLowOk, uHighEdge, uHighOk};
            Out = capture([&] { rtR3WinXcptFilterWithPeb(&Ptrs, &Mods.Peb); });
            (void)auWords[0];
        });
        const std::string &s = Out.strOut;
        size_t offList = s.find("\nLoaded Modules:\n");
        ASSERT_NE(std::string::npos, offList) << s;
        std::string strList = s.substr(offList, s.find("\nPotential") - offList);
        EXPECT_EQ(t.cModuleLines, countOf(strList, "  5f0")) << strList.substr(0, 2000);
        EXPECT_NE(std::string::npos,
                  s.find("00000000..00001fff*  5f000000  <bad or missing: "
                         + ptrText((uintptr_t)Mods.awcName.data()) + " LB 0x3 max 0x3\n"))
            << s.substr(0, 4000);
        EXPECT_NE(std::string::npos,
                  s.find("ffffe000..fffffffe   5f000001  <bad or missing: "
                         + ptrText((uintptr_t)Mods.awcName.data()) + " LB 0x2000 max 0x2000\n"))
            << s.substr(0, 4000);
        EXPECT_NE(std::string::npos, s.find("70020000..70020fff   5f000002  nn\n"));
        EXPECT_EQ(t.fScan,
                  s.find("\nPotential code addresses on the stack:\n") != std::string::npos);
        if (!t.fScan)
            continue;
        EXPECT_NE(std::string::npos,
                  s.find("\nXcpt PC : 00001800 - 00001800 into module at 00000000\n"))
            << s.substr(s.find("\nPotential"));
        // Words within 4096 of either end are never taken for code addresses.
        EXPECT_NE(std::string::npos, s.find(": 00001000 - 00001000 into module at 00000000\n"));
        EXPECT_NE(std::string::npos, s.find(": ffffeff0 - 00000ff0 into module at ffffe000\n"));
        EXPECT_EQ(std::string::npos, s.find(": 00000fff - "));
        EXPECT_EQ(std::string::npos, s.find(": fffffff0 - "));
    }
}

EXCEPTION_POINTERS *s_pSeen;
int s_cPrevCalls;

LONG WINAPI prevFilterHandles(EXCEPTION_POINTERS *pXcptPtrs)
{
    s_pSeen = pXcptPtrs;
    s_cPrevCalls++;
    return EXCEPTION_EXECUTE_HANDLER;
}

LONG WINAPI prevFilterSearches(EXCEPTION_POINTERS *pXcptPtrs)
{
    s_pSeen = pXcptPtrs;
    s_cPrevCalls++;
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST(XcptFilter, WithoutALoggerWritesNothingAndChains)
{
    ASSERT_EQ(nullptr, RTLogReleasePeek());
    ASSERT_EQ(nullptr, RTLogDefaultPeek()); // nothing in this program creates one
    static const struct
    {
        LPTOP_LEVEL_EXCEPTION_FILTER pfnPrev;
        LONG lResult;
    } s_aTests[] = {
        {nullptr, EXCEPTION_CONTINUE_SEARCH},
        {prevFilterHandles, EXCEPTION_EXECUTE_HANDLER},
    };
    for (const auto &t : s_aTests) {
        EXCEPTION_RECORD Xcpt = {};
        EXCEPTION_POINTERS Ptrs = {&Xcpt, nullptr};
        s_pSeen = nullptr;
        LPTOP_LEVEL_EXCEPTION_FILTER pfnOld = g_pfnUnhandledXcptFilter;
        g_pfnUnhandledXcptFilter = t.pfnPrev;
        LONG lResult = 0;
        Captured Out = capture([&] { lResult = rtR3WinUnhandledXcptFilter(&Ptrs); });
        g_pfnUnhandledXcptFilter = pfnOld;
        EXPECT_EQ(t.lResult, lResult);
        EXPECT_EQ(t.pfnPrev ? &Ptrs : nullptr, s_pSeen);
        EXPECT_EQ("", Out.strOut);
        EXPECT_EQ("", Out.strErr);
    }
}

TEST(XcptFilter, AFaultInsideAReportGoesStraightToThePreviousFilter)
{
    // A fault inside the crash report, or inside an assertion report, enters the filter while
    // the report runs; a logger hook stands for it.
    static int s_cEntries;
    static EXCEPTION_POINTERS s_Ptrs;
    static EXCEPTION_RECORD s_Xcpt;
    s_Ptrs = {&s_Xcpt, nullptr};
    static const struct
    {
        const char *pszWhat;
        void (*pfnOuter)(void); // the report the fault happens in
        int cPrevCalls;         // the nested entry chains, and so does an outer filter
        size_t cReports;        // crash reports written
    } s_aTests[] = {
        {"inside the crash report", [] { rtR3WinUnhandledXcptFilter(&s_Ptrs); }, 2, 1},
        {"inside an assertion report", [] { RTAssertReport1("fRc", 1, "x.cpp", "f"); }, 1, 0},
    };
    ScopedReleaseLog Log("all", LOGOPT_SHOW_CUSTOM);
    ASSERT_NE(nullptr, Log.get());
    Log.get()->pfnPrefixHook = [](LOGINSTANCE *, char *, size_t, void *) -> size_t {
        if (s_cEntries++ == 0)
            rtR3WinUnhandledXcptFilter(&s_Ptrs);
        return 0;
    };
    LPTOP_LEVEL_EXCEPTION_FILTER pfnOld = g_pfnUnhandledXcptFilter;
    g_pfnUnhandledXcptFilter = prevFilterSearches;
    for (const auto &t : s_aTests) {
        s_cPrevCalls = 0;
        s_cEntries = 0;
        Captured Out;
        runOnSmallStack([&] { Out = capture(t.pfnOuter); });
        EXPECT_EQ(t.cPrevCalls, s_cPrevCalls) << t.pszWhat;
        EXPECT_EQ(t.cReports,
                  countOf(Out.strOut, "!!! rtR3WinUnhandledXcptFilter caught an exception"))
            << t.pszWhat;
    }
    g_pfnUnhandledXcptFilter = pfnOld;
}

/* --- Child processes: a failed release assertion ends the process -------------------------- */

/** Set in the environment of a child: the XcptChild tests then do their part instead of
 *  skipping. */
const wchar_t g_wszChildVar[] = L"ZEMA_XCPT_CHILD";

TEST(XcptChild, PanicQuery)
{
    if (!GetEnvironmentVariableW(g_wszChildVar, nullptr, 0))
        GTEST_SKIP() << "runs only as a child of XcptProcess";
    fprintf(stderr, "panic wanted: %d\n", RTAssertPanicWanted() ? 1 : 0);
}

TEST(XcptChild, FailedReleaseAssertion)
{
    if (!GetEnvironmentVariableW(g_wszChildVar, nullptr, 0))
        GTEST_SKIP() << "runs only as a child of XcptProcess";
    // The program's own start-up: the bootstrap has installed the filter (the global
    // environment below), and the assertion fails on the main thread.
    ASSERT_EQ(rtR3WinUnhandledXcptFilter, SetUnhandledExceptionFilter(rtR3WinUnhandledXcptFilter));
    RTAssertReleaseFailed("fRc", 4711, "tests/win/xcpt-win-test.cpp", "void __cdecl child(void)",
                          "child says %d, %Rrc\n", 42, ERR_BAD_HANDLE);
    ADD_FAILURE() << "went on after the breakpoint";
}

/** Lets an unhandled exception end the process: Wine starts the debugger named in AeDebug
 *  ("winedbg --auto"), which prints its own crash dump and, with a display, a crash dialog.
 *  An empty debugger command starts nothing, and the process ends with the exception code.
 *  The prefix is this run's own copy (tools/wine-run), so the change stays in it. */
void disableCrashDebugger()
{
    for (REGSAM fView : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        HKEY hKey;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug", 0, nullptr,
                            0, KEY_SET_VALUE | fView, nullptr, &hKey, nullptr)
            != ERROR_SUCCESS)
            continue;
        RegSetValueExW(hKey, L"Debugger", 0, REG_SZ, (const BYTE *)L"", sizeof(wchar_t));
        RegCloseKey(hKey);
    }
}

struct ChildRun
{
    DWORD uExitCode = 0;
    std::string strErr;
    std::vector<std::wstring> aLogFiles; ///< *.log files in the child's directory
    std::string strLog;                  ///< the content of the first
};

/** Runs the test XcptChild.<pwszTest> of this program as a child in a new directory pwszDir with
 *  TOLV_ASSERT set to pwszAssert (null: unset; the Win32 environment, unlike the C runtime's
 *  own, holds an empty value) and waits at most 60 seconds for it. */
ChildRun runChild(const wchar_t *pwszTest, const wchar_t *pwszDir, const wchar_t *pwszAssert)
{
    ChildRun Run;
    CreateDirectoryW(pwszDir, nullptr);
    std::wstring wstrDir(pwszDir);
    wchar_t wszExe[MAX_PATH];
    GetModuleFileNameW(nullptr, wszExe, MAX_PATH);
    SetEnvironmentVariableW(g_wszChildVar, L"1");
    SetEnvironmentVariableW(L"TOLV_ASSERT", pwszAssert);
    // The default logger as a program without any logger variable gets it.
    for (const wchar_t *pwszVar :
         {L"TOLV_LOG", L"TOLV_LOG_DEST", L"TOLV_LOG_FLAGS", L"TOLV_LOG_MAX_PER_GROUP"})
        SetEnvironmentVariableW(pwszVar, nullptr);
    TESTCHILDRESULT const Child = testRunChild(
        {.wstrCmdLine = std::wstring(L"\"") + wszExe + L"\" --gtest_filter=XcptChild." + pwszTest,
         .pwszCwd = pwszDir,
         .cMsTimeout = 60000});
    SetEnvironmentVariableW(g_wszChildVar, nullptr);
    SetEnvironmentVariableW(L"TOLV_ASSERT", nullptr);
    EXPECT_TRUE(Child.fStarted) << Child.uError;
    if (!Child.fStarted)
        return Run;
    EXPECT_FALSE(Child.fTimedOut) << "the child did not end within 60 s";
    Run.uExitCode = Child.uExitCode;
    Run.strErr = Child.strErr;
    // Standard error is a text-mode stream: line feeds arrive as CR LF.
    std::erase(Run.strErr, '\r');
    WIN32_FIND_DATAW Find;
    HANDLE hFind = FindFirstFileW((wstrDir + L"\\*.log").c_str(), &Find);
    if (hFind != INVALID_HANDLE_VALUE) {
        do
            Run.aLogFiles.push_back(Find.cFileName);
        while (FindNextFileW(hFind, &Find));
        FindClose(hFind);
    }
    if (!Run.aLogFiles.empty())
        Run.strLog = testReadFileW(wstrDir + L"\\" + Run.aLogFiles[0]);
    return Run;
}

TEST(XcptProcess, FailedReleaseAssertionEndsAtTheBreakpointAfterBothReports)
{
    disableCrashDebugger();
    static const struct
    {
        const wchar_t *pwszDir;
        const wchar_t *pwszAssert; // TOLV_ASSERT of the child; null: unset
    } s_aTests[] = {
        {L"child-plain", nullptr},
        {L"child-disabled", L"disabled"}, // the panic query's answer does not matter
    };
    const char *pszMsg1 = "\n!!Assertion Failed!!\nExpression: fRc\nLocation  : "
                          "tests/win/xcpt-win-test.cpp(4711) void __cdecl child(void)\n";
    const char *pszMsg2 = "child says 42, ERR_BAD_HANDLE\n";
    for (const auto &t : s_aTests) {
        SCOPED_TRACE(t.pwszAssert ? "TOLV_ASSERT=disabled" : "TOLV_ASSERT unset");
        ChildRun Run = runChild(L"FailedReleaseAssertion", t.pwszDir, t.pwszAssert);
        EXPECT_EQ((DWORD)EXCEPTION_BREAKPOINT, Run.uExitCode);
        EXPECT_NE(std::string::npos, Run.strErr.find(std::string(pszMsg1) + pszMsg2)) << Run.strErr;
        ASSERT_EQ(1u, Run.aLogFiles.size());
        const std::string &s = Run.strLog;
        // Header, both parts, then the crash report with each of its sections, in this order.
        static const char *const s_apszInOrder[] = {
            "Log created: ",
            "Commandline: ",
            "!!Assertion Failed!!\nExpression: fRc\n",
            pszMsg2,
            "\n!!! rtR3WinUnhandledXcptFilter caught an exception on thread ",
            "\nExceptionCode=0x80000003 ExceptionFlags=0x00000000 ExceptionAddress=",
            "\ncs:eip=",
            "\nStack ",
            "\nThread ID:   ",
            "\nThread name: ",
            "\nThread ZEMA: ",
            "\nLoaded Modules:\n",
            "\nPotential code addresses on the stack:\n",
            "\nXcpt PC : ",
            "\nPEB/CommandLine: ",
        };
        size_t offPrev = 0;
        for (const char *psz : s_apszInOrder) {
            size_t off = s.find(psz, offPrev);
            EXPECT_NE(std::string::npos, off) << "missing or out of order: " << psz << "\n" << s;
            if (off != std::string::npos)
                offPrev = off;
        }
    }
}

/** Writes cb bytes into a 16-byte local array: more than 16 overrun the frame's cookie. */
__attribute__((noinline)) void overrunOwnFrame(size_t cb)
{
    char ach[16];
    memset(ach, 'X', cb);
    __asm__ __volatile__("" : : "r"(ach) : "memory"); // the array's contents count
}

TEST(XcptChild, PrintStackGuard)
{
    if (!GetEnvironmentVariableW(g_wszChildVar, nullptr, 0))
        GTEST_SKIP() << "runs only as a child of XcptProcess";
    fprintf(stderr, "guard: %08x\n", (unsigned)__stack_chk_guard);
}

TEST(XcptChild, OverrunFrame)
{
    if (!GetEnvironmentVariableW(g_wszChildVar, nullptr, 0))
        GTEST_SKIP() << "runs only as a child of XcptProcess";
    disableCrashDebugger();
    volatile size_t cb = 64; // beyond what the compiler can see at the call
    overrunOwnFrame(cb);
    ADD_FAILURE() << "returned through an overrun frame";
}

TEST(XcptProcess, StackGuardIsSeededAnewInEveryProcess)
{
    constexpr uintptr_t kuUnseeded = 0xBB40E64Eu; // the value in the image
    EXPECT_NE(kuUnseeded, __stack_chk_guard);
    EXPECT_NE(0u, __stack_chk_guard);
    std::set<std::string> Seen;
    char szOwn[32];
    snprintf(szOwn, sizeof(szOwn), "guard: %08x\n", (unsigned)__stack_chk_guard);
    Seen.insert(szOwn);
    for (int i = 0; i < 2; i++) {
        ChildRun Run = runChild(L"PrintStackGuard", L"child-guard", nullptr);
        EXPECT_EQ(0u, Run.uExitCode) << Run.strErr;
        size_t off = Run.strErr.find("guard: ");
        ASSERT_NE(std::string::npos, off) << Run.strErr;
        std::string strGuard = Run.strErr.substr(off, strlen(szOwn));
        EXPECT_NE("guard: bb40e64e\n", strGuard);
        EXPECT_TRUE(Seen.insert(strGuard).second) << "the same guard twice: " << strGuard;
    }
}

TEST(StackGuardSources, EachGivesWordsThatDiffer)
{
    // The process's own seed came from the first source that answered; each is checked here,
    // the fallbacks included, which this machine's start-up may never reach.
    uintptr_t u1 = 0, u2 = 0;
    if (rtStackGuardFromProcessor(&u1)) {
        ASSERT_TRUE(rtStackGuardFromProcessor(&u2));
        EXPECT_NE(u1, u2);
        EXPECT_NE(0u, u1);
        EXPECT_NE(~(uintptr_t)0, u1);
    }
    ASSERT_TRUE(rtStackGuardFromSystem(&u1));
    ASSERT_TRUE(rtStackGuardFromSystem(&u2));
    EXPECT_NE(u1, u2);
    u1 = rtStackGuardFromState();
    Sleep(1); // the clocks move on
    EXPECT_NE(u1, rtStackGuardFromState());
}

TEST(XcptProcess, AnOverrunFrameEndsTheProcessAtItsReturn)
{
    disableCrashDebugger();
    ChildRun Run = runChild(L"OverrunFrame", L"child-overrun", nullptr);
    // The check's fast fail (Windows 8 and later; Wine reports the processor feature too) ends
    // the process with the overrun status before the frame's return address is used.
    EXPECT_EQ((DWORD)STATUS_STACK_BUFFER_OVERRUN, Run.uExitCode) << std::hex << Run.uExitCode;
    EXPECT_EQ(std::string::npos, Run.strErr.find("returned through")) << Run.strErr;
}

TEST(XcptProcess, PanicQueryFollowsTolvAssert)
{
    static const struct
    {
        const wchar_t *pwszAssert; // null: unset
        const char *pszAnswer;
    } s_aTests[] = {
        {nullptr, "panic wanted: 1\n"},       // unset
        {L"breakpoint", "panic wanted: 1\n"}, // the two words that ask for it
        {L"panic", "panic wanted: 1\n"},
        {L"Panic", "panic wanted: 0\n"}, // compared case-sensitively
        {L"", "panic wanted: 0\n"},      // set but empty is another value
    };
    for (const auto &t : s_aTests) {
        ChildRun Run = runChild(L"PanicQuery", L"child-panic", t.pwszAssert);
        EXPECT_EQ(0u, Run.uExitCode);
        EXPECT_NE(std::string::npos, Run.strErr.find(t.pszAnswer))
            << (t.pwszAssert ? std::wstring(L"TOLV_ASSERT=") + t.pwszAssert : L"unset").c_str()
            << "\n"
            << Run.strErr;
    }
}

} // namespace
