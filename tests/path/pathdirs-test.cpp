// The temporary and executable directories; runs in both builds.
#include <zema/path.h>
#include "internal/procinfo.h"

#include "../testenv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

/** Saves the four temporary-directory variables, clears them for the test and restores them. */
class PathTempDir : public ::testing::Test
{
protected:
    // Each saver is built before its variable is cleared, because it has to capture the value that
    // was there before the test.
    void SetUp() override
    {
        for (const char *pszVar : {"ZEMA_TMPDIR", "TMP", "TEMP", "USERPROFILE"}) {
            m_aSaved.emplace_back(std::make_unique<TestSavedEnv>(pszVar));
            testSetEnv(pszVar, nullptr);
        }
    }
    // Dropping the savers is what puts the values back, and gtest runs this after a failed
    // assertion too.
    void TearDown() override { m_aSaved.clear(); }

    std::vector<std::unique_ptr<TestSavedEnv>> m_aSaved;
};

TEST_F(PathTempDir, TakesTheFirstVariableThatIsSet)
{
    static const struct
    {
        // A null entry means the variable is unset for that row.
        const char *pszZema, *pszTmp, *pszTemp, *pszProfile, *pszResult;
    } s_aTests[] = {
        {"Z:\\zema", "C:\\tmp", "C:\\temp", "C:\\users\\u", "Z:\\zema"}, // first one wins
        {nullptr, "C:\\tmp", "C:\\temp", nullptr, "C:\\tmp"},            // then TMP
        {nullptr, nullptr, "C:\\temp", "C:\\users\\u", "C:\\temp"},      // then TEMP
        {nullptr, nullptr, nullptr, "C:\\users\\u", "C:\\users\\u"},     // then USERPROFILE
        {nullptr, nullptr, nullptr, nullptr, "/tmp"},                    // none: forward slash
        {"rel/dir//", nullptr, nullptr, nullptr, "rel/dir//"},           // used as found
    };
    for (const auto &t : s_aTests) {
        // All four are set in every row, so a value from the row before cannot decide the result.
        testSetEnv("ZEMA_TMPDIR", t.pszZema);
        testSetEnv("TMP", t.pszTmp);
        testSetEnv("TEMP", t.pszTemp);
        testSetEnv("USERPROFILE", t.pszProfile);
        char szBuf[RT_PATH_BUFFER_SIZE];
        EXPECT_EQ(SUCCESS, RTPathTempDir(szBuf, sizeof(szBuf))) << t.pszResult;
        EXPECT_STREQ(t.pszResult, szBuf);
    }
}

TEST_F(PathTempDir, FallbackNeedsFiveBytes)
{
    // Four characters plus the terminator make exactly five, the smallest buffer that holds the
    // fallback.
    char szBuf[5];
    EXPECT_EQ(SUCCESS, RTPathTempDir(szBuf, 5));
    EXPECT_STREQ("/tmp", szBuf);
    // The fill shows that the failing call leaves the buffer alone.
    memset(szBuf, 'X', sizeof(szBuf));
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathTempDir(szBuf, 4));
    EXPECT_EQ('X', szBuf[0]);
}

TEST_F(PathTempDir, ATooLongValueFailsWithoutFallingBack)
{
    // This value has 29 characters and cannot fit in 16 bytes, while the one in TEMP would. The
    // expected error shows that the first variable found settles the result, even when it cannot
    // be delivered. Unlike the failed fallback above, this failure leaves an empty string in the
    // buffer.
    testSetEnv("TMP", "C:\\a-long-temporary-directory");
    testSetEnv("TEMP", "C:\\t");
    char szBuf[16];
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathTempDir(szBuf, sizeof(szBuf)));
    EXPECT_STREQ("", szBuf);
    // Thirteen characters need 14 bytes, so 16 is enough, but the last call passes 13 and has no
    // room for the terminator.
    testSetEnv("TMP", "C:\\fits-in-16");
    EXPECT_EQ(SUCCESS, RTPathTempDir(szBuf, sizeof(szBuf)));
    EXPECT_STREQ("C:\\fits-in-16", szBuf);
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathTempDir(szBuf, strlen("C:\\fits-in-16")));
}

/** Restores an empty process record after each test. */
class PathProgramDir : public ::testing::Test
{
protected:
    // The process record is global, so a path left behind would make NeedsARecordedPath find one
    // where it expects none.
    void TearDown() override { rtProcInfoSetExePath(""); }
};

TEST_F(PathProgramDir, CopiesTheRecordedDirectory)
{
    static const struct
    {
        const char *pszExe, *pszDir;
    } s_aTests[] = {
        {"C:\\setup.exe", "C:\\"}, // a drive root keeps its separator
        {"C:\\Program Files\\x\\setup.exe", "C:\\Program Files\\x"}, // no trailing separator
        {"\\\\srv\\share\\setup.exe", "\\\\srv\\share"},             // UNC directory
    };
    for (const auto &t : s_aTests) {
        ASSERT_EQ(SUCCESS, rtProcInfoSetExePath(t.pszExe));
        size_t const cchDir = strlen(t.pszDir);
        char szBuf[64];
        memset(szBuf, 'X', sizeof(szBuf));
        EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathProgramDir(szBuf, cchDir)) << t.pszExe;
        EXPECT_EQ('X', szBuf[0]) << "nothing is written on failure";
        EXPECT_EQ(SUCCESS, RTPathProgramDir(szBuf, cchDir + 1)) << t.pszExe;
        EXPECT_STREQ(t.pszDir, szBuf);
    }
}

TEST_F(PathProgramDir, NeedsARecordedPath)
{
    char szBuf[8] = "XXXXXXX";
    EXPECT_EQ(ERR_WRONG_STATE, RTPathProgramDir(szBuf, sizeof(szBuf)));
    EXPECT_STREQ("XXXXXXX", szBuf);

    // Three characters are swapped for three, so the length stays exactly at the maximum, which is
    // still accepted. The name starts at offset 3, right after the drive root, and one character
    // more is refused.
    std::string strExe(RTR3PROCINFO_EXE_PATH_MAX, 'a');
    strExe.replace(0, 3, "C:\\");
    EXPECT_EQ(SUCCESS, rtProcInfoSetExePath(strExe.c_str()));
    EXPECT_EQ(strExe.size(), g_rtProcInfo.cchExePath);
    EXPECT_EQ(3u, g_rtProcInfo.offExeName);
    strExe += 'a';
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, rtProcInfoSetExePath(strExe.c_str()));
}

} // namespace
