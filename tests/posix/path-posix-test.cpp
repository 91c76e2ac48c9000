// The host answers of the current-directory queries, which have no drives to ask; host only.
#include <zema/path.h>

#include "../testenv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace {

TEST(PathCurrentDirOnDriveHost, EveryDriveIsAtItsRoot)
{
    char szBuf[8];
    EXPECT_EQ(SUCCESS, RTPathCurrentDirOnDrive('c', szBuf, 4));
    EXPECT_STREQ("C:\\", szBuf);
    EXPECT_EQ(SUCCESS, RTPathCurrentDirOnDrive('Z', szBuf, sizeof(szBuf)));
    EXPECT_STREQ("Z:\\", szBuf);
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathCurrentDirOnDrive('C', szBuf, 3));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTPathCurrentDirOnDrive('1', szBuf, sizeof(szBuf)));

    // So a drive-relative path on another drive than the base's lands at that drive's root.
    char szAbs[32];
    size_t cb = sizeof(szAbs);
    EXPECT_EQ(SUCCESS, RTPathAbsEx("D:\\dir", "c:x\\..\\y", 0, szAbs, &cb));
    EXPECT_STREQ("C:\\y", szAbs);
}

TEST(PathCurrentDirHost, IsTheUnixDirectoryWithoutADrive)
{
    char szBuf[4096], szCwd[4096];
    ASSERT_EQ(SUCCESS, RTPathCurrentDir(szBuf, sizeof(szBuf)));
    ASSERT_NE(nullptr, getcwd(szCwd, sizeof(szCwd)));
    EXPECT_STREQ(szCwd, szBuf);
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathCurrentDir(szBuf, strlen(szCwd)));

    // A Unix directory has no drive, so rooted paths without base cannot be completed.
    EXPECT_EQ(ERR_INCONSISTENT_4, RTPathGetCurrentDrive(szBuf, sizeof(szBuf)));
    size_t cb = sizeof(szBuf);
    EXPECT_EQ(ERR_INCONSISTENT_4, RTPathAbsEx(nullptr, "\\x", 0, szBuf, &cb));
    cb = sizeof(szBuf);
    EXPECT_EQ(SUCCESS, RTPathAbsEx(nullptr, "x", PATHSTYLE_UNIX, szBuf, &cb));
    EXPECT_EQ(std::string(szCwd) + "/x", szBuf);
}

TEST(PathTempDirHost, AnEmptyValueCounts)
{
    TestSavedEnv SavedZema("ZEMA_TMPDIR");
    testSetEnv("ZEMA_TMPDIR", "");
    char szBuf[8] = "XXXXXXX";
    EXPECT_EQ(SUCCESS, RTPathTempDir(szBuf, sizeof(szBuf)));
    EXPECT_STREQ("", szBuf);
}

} // namespace
