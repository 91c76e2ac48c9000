// The Windows back ends under Wine: RTPathAbsEx against GetFullPathNameW, the current-directory
// queries, the wide process environment and the monotonic clock's sources.
#include <zema/env.h>
#include <zema/path.h>
#include <zema/time.h>
#include "internal/time.h"
#include "internal/win.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdlib.h>
#include <string>

namespace {

std::wstring toWide(const char *psz)
{
    int cwc = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, psz, -1, nullptr, 0);
    std::wstring wstr(static_cast<size_t>(cwc), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, psz, -1, wstr.data(), cwc);
    wstr.resize(static_cast<size_t>(cwc - 1));
    return wstr;
}

std::string toUtf8(const wchar_t *pwsz)
{
    int cch = WideCharToMultiByte(CP_UTF8, 0, pwsz, -1, nullptr, 0, nullptr, nullptr);
    std::string str(static_cast<size_t>(cch), '\0');
    WideCharToMultiByte(CP_UTF8, 0, pwsz, -1, str.data(), cch, nullptr, nullptr);
    str.resize(static_cast<size_t>(cch - 1));
    return str;
}

std::string winFullPath(const char *pszPath)
{
    wchar_t wszBuf[4100];
    DWORD cwc = GetFullPathNameW(toWide(pszPath).c_str(), 4100, wszBuf, nullptr);
    return cwc == 0 || cwc >= 4100 ? std::string("(failed)") : toUtf8(wszBuf);
}

/** Runs in C:\windows, a directory every prefix has, and restores the old directory. */
class PathAbsWin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GetCurrentDirectoryW(4100, m_wszOldCwd);
        ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\windows"));
    }
    void TearDown() override { SetCurrentDirectoryW(m_wszOldCwd); }

    wchar_t m_wszOldCwd[4100];
};

TEST_F(PathAbsWin, AgreesWithGetFullPathNameW)
{
    static const struct
    {
        const char *pszPath;
        const char *pszOurs; // null: the same as GetFullPathNameW
        const char *pszWine; // what Wine's GetFullPathNameW gives where the two differ
    } s_aTests[] = {
        {"x", nullptr, nullptr},             // relative to the current directory
        {"..\\x", nullptr, nullptr},         // its parent
        {"..\\..\\..\\x", nullptr, nullptr}, // ".." stops at the root
        {".\\a\\.\\b", nullptr, nullptr},    // dots
        {"a\\\\\\b", nullptr, nullptr},      // separator runs
        {"a/b/", nullptr, nullptr},          // forward slashes, trailing separator
        {".", nullptr, nullptr},             // the current directory itself
        {"x\\..", nullptr, nullptr},         // ... reached through a name
        {"\\x", nullptr, nullptr},           // rooted on the current drive
        {"\\..\\x", nullptr, nullptr},       // ".." above the root
        // Wine maps a lone "/" to the Unix root on drive Z:; Windows and we take the current
        // drive's root.
        {"/", "C:\\", "Z:\\"},
        {"C:x", nullptr, nullptr}, // relative on the current drive
        // Wine answers the current drive's directory with a trailing separator, Windows (and
        // we) without.
        {"C:", "C:\\windows", "C:\\windows\\"},
        {"Z:x", nullptr, nullptr},                   // another drive's current directory
        {"C:\\a\\..\\b", nullptr, nullptr},          // absolute with ".."
        {"C:\\a\\.", nullptr, nullptr},              // a trailing "."
        {"C:\\a\\b\\", nullptr, nullptr},            // a trailing separator stays
        {"C:\\..\\..\\x", nullptr, nullptr},         // ".." above a drive root
        {"C:\\", nullptr, nullptr},                  // a drive root
        {"C:/a//b", nullptr, nullptr},               // mixed separators
        {"\\\\srv\\share\\x\\", nullptr, nullptr},   // UNC with trailing separator
        {"\\\\srv\\share\\..\\x", nullptr, nullptr}, // ".." never removes the share
        {"//srv/share/a/../b", nullptr, nullptr},    // UNC with forward slashes
        {"\\\\.\\C:\\a\\..\\b", nullptr, nullptr},   // device namespace
        // We upper-case the drive letter of an absolute path; Windows keeps the caller's case.
        {"c:\\a\\b", "C:\\a\\b", "c:\\a\\b"},
        // With ".." both keep it.
        {"c:\\a\\..\\b", nullptr, nullptr},
        // GetFullPathNameW strips trailing dots and blanks from the last name; we keep every
        // name as written (on purpose: this is text work, the file system decides).
        {"C:\\a\\b.", "C:\\a\\b.", "C:\\a\\b"},
        {"C:\\a\\b. \\c", nullptr, nullptr}, // ... but not from inner names
        // Wine reads an inner "..." as ".."; we read it as a name.
        {"C:\\a\\...\\b", "C:\\a\\...\\b", "C:\\a\\..\\b"},
        {"\\\\?\\C:\\a\\..\\x", nullptr, nullptr}, // Wine folds a long-path prefix too
        {"\\\\srv", nullptr, nullptr},             // a server without share stays as it is
    };
    for (const auto &t : s_aTests) {
        std::string const strWin = winFullPath(t.pszPath);
        char szBuf[4100];
        size_t cb = sizeof(szBuf);
        ASSERT_EQ(SUCCESS, RTPathAbsEx(nullptr, t.pszPath, PATHSTYLE_DOS, szBuf, &cb)) << t.pszPath;
        EXPECT_EQ(strlen(szBuf), cb);
        if (!t.pszOurs)
            EXPECT_EQ(strWin, szBuf) << "path: " << t.pszPath;
        else {
            EXPECT_STREQ(t.pszOurs, szBuf) << "path: " << t.pszPath;
            EXPECT_EQ(t.pszWine, strWin) << "path: " << t.pszPath;
        }
    }
}

TEST_F(PathAbsWin, CurrentDirectoryQueries)
{
    char szBuf[4100];
    ASSERT_EQ(SUCCESS, RTPathCurrentDir(szBuf, sizeof(szBuf)));
    EXPECT_STREQ("C:\\windows", szBuf);
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathCurrentDir(szBuf, strlen("C:\\windows")));
    EXPECT_EQ(SUCCESS, RTPathCurrentDir(szBuf, strlen("C:\\windows") + 1));

    ASSERT_EQ(SUCCESS, RTPathGetCurrentDrive(szBuf, sizeof(szBuf)));
    EXPECT_STREQ("C:", szBuf);
    // Too small for the directory: the drive comes from a scratch buffer.
    EXPECT_EQ(SUCCESS, RTPathGetCurrentDrive(szBuf, 3));
    EXPECT_STREQ("C:", szBuf);
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathGetCurrentDrive(szBuf, 2));
    EXPECT_STREQ("C", szBuf) << "cut to the buffer";

    // Wine gives the current drive's directory with a trailing separator (Windows without).
    ASSERT_EQ(SUCCESS, RTPathCurrentDirOnDrive('c', szBuf, sizeof(szBuf)));
    EXPECT_STREQ("C:\\windows\\", szBuf);
    ASSERT_EQ(SUCCESS, RTPathCurrentDirOnDrive('Z', szBuf, sizeof(szBuf)));
    EXPECT_EQ(winFullPath("Z:"), szBuf);
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTPathCurrentDirOnDrive('1', szBuf, sizeof(szBuf)));

    // A rooted path without base takes the current drive.
    size_t cb = sizeof(szBuf);
    ASSERT_EQ(SUCCESS, RTPathAbsEx(nullptr, "\\a\\..\\b", 0, szBuf, &cb));
    EXPECT_STREQ("C:\\b", szBuf);
    cb = 2;
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathAbsEx(nullptr, "\\a\\..\\b", 0, szBuf, &cb));
    EXPECT_EQ(5u, cb);
}

TEST(EnvReadValueWin, ConvertsTheWideValue)
{
    // Set through the wide environment with characters no ANSI code page holds together.
    ASSERT_EQ(0, _wputenv(L"ZEMA_ENV_W\u00c4=\u00e4\u20ac\U0001F600"));
    char szBuf[32];
    size_t cch = 0;
    ASSERT_EQ(SUCCESS,
              RTEnvReadValue(RTENV_PROCESS, "ZEMA_ENV_W\xc3\x84", szBuf, sizeof(szBuf), &cch));
    EXPECT_STREQ("\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", szBuf);
    EXPECT_EQ(9u, cch);
    memset(szBuf, 'X', sizeof(szBuf));
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL,
              RTEnvReadValue(RTENV_PROCESS, "ZEMA_ENV_W\xc3\x84", szBuf, 9, &cch));
    EXPECT_EQ(9u, cch);
    EXPECT_EQ('\0', szBuf[0]);
    EXPECT_EQ(ERR_MALFORMED_UTF8,
              RTEnvReadValue(RTENV_PROCESS, "ZEMA_\xc3", szBuf, sizeof(szBuf), &cch));

    // A lone surrogate cannot become UTF-8.
    ASSERT_EQ(0, _wputenv(L"ZEMA_ENV_BAD=a\xd800"));
    EXPECT_EQ(ERR_MALFORMED_UTF16,
              RTEnvReadValue(RTENV_PROCESS, "ZEMA_ENV_BAD", szBuf, sizeof(szBuf), &cch));
    _wputenv(L"ZEMA_ENV_BAD=");
    _wputenv(L"ZEMA_ENV_W\u00c4=");
    EXPECT_EQ(ERR_VARIABLE_UNSET,
              RTEnvReadValue(RTENV_PROCESS, "ZEMA_ENV_W\xc3\x84", szBuf, sizeof(szBuf), &cch));
}

TEST(TimeMonotonicWin, UsesThePreciseInterruptTime)
{
    // Windows 10 exports RtlGetInterruptTimePrecise; Wine 8's ntdll does not, so the clock
    // reads the shared user data page there.
    bool const fPrecise =
        GetProcAddress(GetModuleHandleW(L"ntdll"), "RtlGetInterruptTimePrecise") != nullptr;
    EXPECT_FALSE(fPrecise) << "Wine now has RtlGetInterruptTimePrecise: update this test";
    EXPECT_EQ(fPrecise ? RTTIMEWINSOURCE_INTERRUPT_TIME : RTTIMEWINSOURCE_SHARED_DATA,
              rtTimeWinMonotonicSource());
    // Every source counts from boot in its own resolution; they agree within the tick count's
    // coarse steps and Wine's updates of the shared page.
    uint64_t const u64Precise = rtTimeWinReadSource(RTTIMEWINSOURCE_INTERRUPT_TIME);
    uint64_t const u64Shared = rtTimeWinReadSource(RTTIMEWINSOURCE_SHARED_DATA);
    uint64_t const u64Tick = rtTimeWinReadSource(RTTIMEWINSOURCE_TICK_COUNT);
    uint64_t const cNsSlack = UINT64_C(1000000000);
    EXPECT_LT(u64Shared > u64Precise ? u64Shared - u64Precise : u64Precise - u64Shared, cNsSlack);
    EXPECT_LT(u64Tick > u64Precise ? u64Tick - u64Precise : u64Precise - u64Tick, cNsSlack);
    for (RTTIMEWINSOURCE enmSource : {RTTIMEWINSOURCE_INTERRUPT_TIME, RTTIMEWINSOURCE_SHARED_DATA,
                                      RTTIMEWINSOURCE_TICK_COUNT}) {
        uint64_t u64Prev = rtTimeWinReadSource(enmSource);
        for (int i = 0; i < 10000; i++) {
            uint64_t u64Now = rtTimeWinReadSource(enmSource);
            ASSERT_GE(u64Now, u64Prev) << "source " << enmSource;
            u64Prev = u64Now;
        }
    }
}

TEST(TimeWallNowWin, MatchesTheSystemTime)
{
    SYSTEMTIME St;
    RTTIMESPEC Now;
    RTTimeWallNow(&Now);
    GetSystemTime(&St);
    RTTIMEFIELDS Fields;
    RTTimeBreakDown(&Fields, &Now);
    EXPECT_EQ(St.wYear, Fields.year);
    EXPECT_EQ(St.wMonth, Fields.month);
    EXPECT_EQ((St.wDayOfWeek + 6) % 7, Fields.weekDay) << "Windows counts from Sunday";
}

} // namespace
