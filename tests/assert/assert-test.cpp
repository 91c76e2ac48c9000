// The assertion reports: both parts on standard error and in the loggers, the kept texts and the
// append limit, the error state around a report, a report raised inside the logger, the panic
// query, the "AssertLogRel" lines and the breakpoint; runs in both builds.
#include "internal/assert.h"
#include "../testenv.h"
#include "logcapture.h"

#include <zema/format.h>
#include <zema/log.h>

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <string>
#ifdef _WIN32
#include "internal/init-win.h"
#include <zema/init.h>
#endif

namespace {

using zematest::capture;
using zematest::Captured;
using zematest::countOf;
using zematest::ScopedReleaseLog;

// The default logger is created by the first report of the process. Here it writes to standard
// output instead of a file in the build tree, so a test sees what reaches it.
const bool g_fDefaultLogConfigured = (testSetEnv("TOLV_LOG_DEST", "nofile stdout"), true);

TEST(AssertReport1, WritesTheFirstPartOnceToTheReleaseLoggerAndToStandardError)
{
    ScopedReleaseLog Log;
    RTLogDefault(); // exists too, but the first part goes to the release logger only
    Captured Out =
        capture([] { RTAssertReport1("fRc", 42, "Runtime/x.cpp", "void __cdecl f(void)"); });
    const char *pszText =
        "\n!!Assertion Failed!!\nExpression: fRc\nLocation  : Runtime/x.cpp(42) void __cdecl "
        "f(void)\n";
    EXPECT_EQ(pszText, Out.strErr);
    EXPECT_EQ(1u, countOf(Out.strOut, pszText)) << Out.strOut;
    EXPECT_STREQ(pszText, g_szRtAssertMsg1);
    EXPECT_EQ(42u, g_uRtAssertLine);
}

TEST(AssertReport1, ReplacesUnreadableTextsOnStandardErrorOnly)
{
    static const struct
    {
        const char *pszExpr, *pszFile, *pszFunction;
        const char *pszErr; // the standard-error copy
        const char *pszLog; // the logger copy, as the format engine prints the same pointers
    } s_aTests[] = {
        // null texts: "<none>" on standard error, the engine's null marker in the log
        {nullptr, nullptr, nullptr, "Expression: <none>\nLocation  : <none>(7) \n",
         "Expression: <NULL>\nLocation  : <NULL>(7) <NULL>\n"},
        // a pointer into the first page is as unreadable as null
        {(const char *)16, "f.cpp", "fn", "Expression: <none>\nLocation  : f.cpp(7) fn\n", nullptr},
        // and so is one into the last page
        {"x", (const char *)(uintptr_t)-16, (const char *)(uintptr_t)-4096,
         "Expression: x\nLocation  : <none>(7) \n", nullptr},
    };
    ScopedReleaseLog Log;
    for (const auto &t : s_aTests) {
        Captured Out = capture([&] { RTAssertReport1(t.pszExpr, 7, t.pszFile, t.pszFunction); });
        EXPECT_EQ(std::string("\n!!Assertion Failed!!\n") + t.pszErr, Out.strErr)
            << "file: " << (uintptr_t)t.pszFile;
        if (t.pszLog) {
            EXPECT_NE(std::string::npos, Out.strOut.find(t.pszLog)) << Out.strOut;
        }
    }
}

TEST(AssertReport2, GoesToBothLoggersAndStandardError)
{
    ScopedReleaseLog Log;
    Captured Out =
        capture([] { RTAssertReport2("%s -> %Rrc\n", "RTSemEventSignal", ERR_BAD_HANDLE); });
    EXPECT_EQ("RTSemEventSignal -> ERR_BAD_HANDLE\n", Out.strErr);
    EXPECT_EQ(2u, countOf(Out.strOut, "RTSemEventSignal -> ERR_BAD_HANDLE\n")) << Out.strOut;
    EXPECT_STREQ("RTSemEventSignal -> ERR_BAD_HANDLE\n", g_szRtAssertMsg2);
    EXPECT_EQ(strlen(g_szRtAssertMsg2), g_cchRtAssertMsg2.load());
}

TEST(AssertReport2, AppendsOnlyBelowTheLimitAndNeverPastTheBuffer)
{
    static const struct
    {
        size_t cchBefore;   // stored text before the append
        const char *pszAdd; // appended text
        size_t cchAfter;    // stored length after it
    } s_aTests[] = {
        {0, "abc", 3},                                // an empty buffer takes it all
        {4000, "0123456789", 4010},                   // far from the end
        {4091, "0123456789", RTASSERT_MSG2_SIZE - 1}, // cut at the buffer's end
        {RTASSERT_MSG2_APPEND_LIMIT, "xyz", RTASSERT_MSG2_APPEND_LIMIT}, // at the limit: kept
        {RTASSERT_MSG2_SIZE - 1, "xyz", RTASSERT_MSG2_SIZE - 1},         // a full buffer
    };
    for (const auto &t : s_aTests) {
        std::string strBefore(t.cchBefore, 'a');
        capture([&] { RTAssertReport2("%s", strBefore.c_str()); });
        ASSERT_EQ(t.cchBefore, g_cchRtAssertMsg2.load());
        Captured Out = capture([&] { RTAssertReport2Add("%s", t.pszAdd); });
        // The loggers and standard error see the whole text even when the buffer keeps less.
        EXPECT_EQ(t.pszAdd, Out.strErr) << "before: " << t.cchBefore;
        EXPECT_EQ(t.cchAfter, g_cchRtAssertMsg2.load()) << "before: " << t.cchBefore;
        std::string strExpect = (strBefore + t.pszAdd).substr(0, t.cchAfter);
        EXPECT_EQ(strExpect, std::string(g_szRtAssertMsg2)) << "before: " << t.cchBefore;
    }
}

TEST(AssertReport, QuietKeepsTheTextsAndWritesNothing)
{
    ScopedReleaseLog Log;
    g_fAssertQuiet = true;
    Captured Out = capture([] {
        RTAssertReport1("q", 3, "q.cpp", "qf");
        RTAssertReport2("quiet %d\n", 1);
    });
    g_fAssertQuiet = false;
    EXPECT_EQ("", Out.strErr);
    EXPECT_EQ("", Out.strOut);
    EXPECT_NE(nullptr, strstr(g_szRtAssertMsg1, "Expression: q\n"));
    EXPECT_STREQ("quiet 1\n", g_szRtAssertMsg2);
}

TEST(AssertReport2, NullFormatWritesNothing)
{
    Captured Out = capture([] { RTAssertReport2(nullptr); });
    EXPECT_EQ("", Out.strErr);
    EXPECT_EQ(0u, g_cchRtAssertMsg2.load());
}

// A logger hook that clobbers the thread's errors, as a failing write would.
size_t clobberErrors(LOGINSTANCE *, char *, size_t, void *)
{
    errno = 0;
#ifdef _WIN32
    g_WinSock.pfnWSASetLastError(0);
    SetLastError(0);
#endif
    return 0;
}

TEST(AssertErrState, ErrorsAreTheSameAfterEveryReport)
{
    static const struct
    {
        const char *pszName;
        void (*pfnReport)(void);
    } s_aTests[] = {
        {"RTAssertReport1", [] { RTAssertReport1("e", 1, "f", "fn"); }},
        {"RTAssertReport2", [] { RTAssertReport2("%d\n", 1); }},
        {"RTAssertReport2Add", [] { RTAssertReport2Add("%d\n", 2); }},
        {"RTAssertPanicWanted", [] { RTAssertPanicWanted(); }},
        {"RTAssertLogRel", [] { RTAssertLogRel("e", 1, "f", "fn", "%d\n", 3); }},
    };
#ifdef _WIN32
    ASSERT_EQ(SUCCESS, RTR3InitProgram(0, nullptr, 0)); // the bootstrap loads the sockets table
    ASSERT_NE(nullptr, g_WinSock.pfnWSASetLastError);
#endif
    ScopedReleaseLog Log("all", LOGOPT_SHOW_CUSTOM);
    ASSERT_NE(nullptr, Log.get());
    Log.get()->pfnPrefixHook = clobberErrors;
    for (const auto &t : s_aTests) {
        capture([&] {
            errno = EDOM;
#ifdef _WIN32
            // The sockets error lives in the same slot as the last error (on Windows and Wine
            // alike), so the sockets value set here is what both must read afterwards.
            SetLastError(0xDEAD);
            g_WinSock.pfnWSASetLastError(10054);
#endif
            t.pfnReport();
            EXPECT_EQ(EDOM, errno) << t.pszName;
#ifdef _WIN32
            EXPECT_EQ(10054, g_WinSock.pfnWSAGetLastError()) << t.pszName;
            EXPECT_EQ(10054u, GetLastError()) << t.pszName;
#endif
        });
    }
}

// A report raised inside the logger's own output path. The instance has no lock, so nothing but
// the report-in-progress mark stops the nested report from entering the logger again.
int g_cHookDepth, g_cHookMaxDepth;
size_t assertInsideLogger(LOGINSTANCE *, char *, size_t, void *)
{
    if (++g_cHookDepth > g_cHookMaxDepth)
        g_cHookMaxDepth = g_cHookDepth;
    if (g_cHookDepth < 2) { // without the mark the nested report would enter the hook again
        RTAssertReport1("nested", 2, "log.cpp", "inner");
        RTAssertReport2("inner %d\n", g_cHookDepth);
    }
    g_cHookDepth--;
    return 0;
}

TEST(AssertReport, NestedReportInsideTheLoggerGoesToStandardErrorOnly)
{
    ScopedReleaseLog Log("all", LOGOPT_SHOW_CUSTOM | LOGOPT_NO_LOCK);
    ASSERT_NE(nullptr, Log.get());
    Log.get()->pfnPrefixHook = assertInsideLogger;
    g_cHookDepth = g_cHookMaxDepth = 0;
    Captured Out = capture([] { RTAssertReport1("outer", 1, "x.cpp", "outer"); });
    EXPECT_EQ(1, g_cHookMaxDepth);
    EXPECT_NE(std::string::npos, Out.strErr.find("Expression: nested\n")) << Out.strErr;
    EXPECT_NE(std::string::npos, Out.strErr.find("inner 1\n")) << Out.strErr;
    EXPECT_NE(std::string::npos, Out.strErr.find("Expression: outer\n")) << Out.strErr;
    EXPECT_EQ(std::string::npos, Out.strOut.find("nested")) << Out.strOut;
    EXPECT_NE(std::string::npos, Out.strOut.find("Expression: outer\n")) << Out.strOut;
    EXPECT_FALSE(rtAssertInReport());
}

TEST(AssertPanicWanted, FollowsTolvAssertExactly)
{
    static const struct
    {
        const char *pszValue; // null: unset
        bool fPanic;
    } s_aTests[] = {
        {nullptr, true},                        // unset
        {"breakpoint", true},                   // the two words that ask for it
        {"panic", true},      {"Panic", false}, // compared case-sensitively
        {"disabled", false},                    // any other value
        {"", false},                            // set but empty is another value
        {"panic ", false},                      // exact comparison
    };
    TestSavedEnv Saved("TOLV_ASSERT");
    for (const auto &t : s_aTests) {
        testSetEnv("TOLV_ASSERT", t.pszValue);
#ifdef _WIN32
        // The Microsoft runtime removes a variable set to "" through its own calls; the empty
        // value reaches a child process through the Win32 environment (tests/win, XcptProcess).
        if (t.pszValue && !*t.pszValue)
            continue;
#endif
        EXPECT_EQ(t.fPanic, RTAssertPanicWanted()) << (t.pszValue ? t.pszValue : "(unset)");
        g_fAssertMayPanic = false;
        EXPECT_FALSE(RTAssertPanicWanted()) << (t.pszValue ? t.pszValue : "(unset)");
        g_fAssertMayPanic = true;
    }
}

TEST(AssertLogRel, WritesTwoLinesToAnEnabledReleaseLoggerOnly)
{
    static const struct
    {
        const char *pszGroupSpec; // of the release logger; null: there is none
        bool fWritten;
    } s_aTests[] = {
        {"all", true},     // group 0 enabled at level 1
        {"all.eo", false}, // enabled, but not at level 1
        {"", false},       // group 0 not enabled
        {nullptr, false},  // no release logger at all
    };
    for (const auto &t : s_aTests) {
        Captured Out;
        auto logRel = [] {
            RTAssertLogRel("rc == 0", 77, "Runtime/r3/init", "int __cdecl rtR3InitBody(void)",
                           "rc=%Rrc\n", ERR_OUT_OF_MEMORY);
        };
        if (t.pszGroupSpec) {
            ScopedReleaseLog Log(t.pszGroupSpec);
            Out = capture(logRel);
        } else
            Out = capture(logRel);
        EXPECT_EQ("", Out.strErr) << t.pszGroupSpec;
        const char *pszLines = "AssertLogRel Runtime/r3/init(77) int __cdecl rtR3InitBody(void): "
                               "rc == 0\nrc=ERR_OUT_OF_MEMORY\n";
        EXPECT_EQ(t.fWritten ? pszLines : "", Out.strOut) << t.pszGroupSpec;
    }
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32) // Windows: the crash tests under tests/win
TEST(AssertDeathTest, ReleaseAssertionReportsAndStopsAtABreakpoint)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const char *const s_apszPanic[] = {nullptr, "disabled"}; // the answer is not used
    for (const char *pszPanic : s_apszPanic) {
        testSetEnv("TOLV_ASSERT", pszPanic);
        EXPECT_EXIT(
            {
                RTAssertReleaseFailed("fRc", 42, "Runtime/x.cpp", "void f(void)", "why %d\n", 1);
                fprintf(stderr, "went on\n");
                exit(0);
            },
            ::testing::KilledBySignal(SIGTRAP),
            "\n!!Assertion Failed!!\nExpression: fRc\nLocation  : Runtime/x.cpp\\(42\\) void "
            "f\\(void\\)\nwhy 1\n$");
        testSetEnv("TOLV_ASSERT", nullptr);
    }
}
#endif

} // namespace
