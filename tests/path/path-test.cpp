// The path text rules: appending, joining, components, extensions, roots; runs in both builds.
#include <zema/mem.h>
#include <zema/path.h>
#include "internal/path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(PathAddTail, AppendsWithOneSeparatorAndKeepsTheRoot)
{
    static const struct
    {
        const char *pszPath, *pszAppend;
        size_t cchMax;
        const char *pszResult;
    } s_aTests[] = {
        {"a", "b", SIZE_MAX, "a\\b"},         // separator inserted
        {"a\\", "b", SIZE_MAX, "a\\b"},       // trailing separator reused
        {"a\\\\\\", "b", SIZE_MAX, "a\\b"},   // a run of them shrinks to one
        {"a", "\\\\b", SIZE_MAX, "a\\b"},     // the component's run shrinks to one
        {"a/", "//b", SIZE_MAX, "a/b"},       // the path's separator is kept as written
        {"a", "/b", SIZE_MAX, "a/b"},         // ... and so is the component's
        {"C:", "b", SIZE_MAX, "C:b"},         // a bare drive takes no separator
        {"", "b", SIZE_MAX, "b"},             // empty path: plain copy
        {"", "\\\\b", SIZE_MAX, "\\\\b"},     // ... without separator processing
        {"C:\\", "x", SIZE_MAX, "C:\\x"},     // drive root
        {"C:\\\\\\", "x", SIZE_MAX, "C:\\x"}, // shrinking stops at the drive root
        {"\\\\", "x", SIZE_MAX, "\\x"},       // two separators shrink to one
        {"\\", "\\x", SIZE_MAX, "\\x"},       // lone root separator
        {"\\\\srv\\share\\\\\\", "x", SIZE_MAX, "\\\\srv\\share\\x"}, // UNC root kept
        {"\\\\srv\\\\\\", "x", SIZE_MAX, "\\\\srv\\\\\\x"}, // no share: the whole path is root
        {"a", "", SIZE_MAX, "a"},                           // empty component: no change
        {"a", nullptr, SIZE_MAX, "a"},                      // null component: no change
        {"a", "bcd", 1, "a\\b"},                            // length limit on the component
        {"a", "bcd", 0, "a"},                               // a limit of 0 appends nothing
        {"a\\", "\\", SIZE_MAX, "a\\"},                     // only separators: the path stays
    };
    for (const auto &t : s_aTests) {
        char szBuf[64];
        strcpy(szBuf, t.pszPath);
        EXPECT_EQ(SUCCESS, RTPathAddTailN(szBuf, sizeof(szBuf), t.pszAppend, t.cchMax))
            << t.pszPath << " + " << (t.pszAppend ? t.pszAppend : "(null)");
        EXPECT_STREQ(t.pszResult, szBuf)
            << t.pszPath << " + " << (t.pszAppend ? t.pszAppend : "(null)");
    }
}

TEST(PathAddTail, FitsExactlyAndLeavesThePathOnOverflow)
{
    static const struct
    {
        const char *pszPath, *pszAppend, *pszResult;
    } s_aTests[] = {
        {"a", "b", "a\\b"},       // separator-inserting step
        {"a\\\\", "bc", "a\\bc"}, // copy step after trimming the trailing run
        {"", "abc", "abc"},       // empty path
        {"C:", "b", "C:b"},       // bare drive
    };
    for (const auto &t : s_aTests) {
        size_t const cbExact = strlen(t.pszResult) + 1;
        char szBuf[16];
        strcpy(szBuf, t.pszPath);
        EXPECT_EQ(SUCCESS, RTPathAddTail(szBuf, cbExact, t.pszAppend)) << t.pszPath;
        EXPECT_STREQ(t.pszResult, szBuf);

        memset(szBuf, 'X', sizeof(szBuf));
        strcpy(szBuf, t.pszPath);
        EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathAddTail(szBuf, cbExact - 1, t.pszAppend))
            << t.pszPath;
        EXPECT_STREQ(t.pszPath, szBuf) << "the stored path changed on overflow";
        EXPECT_EQ('X', szBuf[strlen(t.pszPath) + 1]);
    }
}

TEST(PathAddTail, RejectsAnUnterminatedBufferButNotANullComponentInAFullOne)
{
    char szBuf[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTPathAddTail(szBuf, sizeof(szBuf), "x"));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTPathAddTail(szBuf, 0, "x"));
    szBuf[3] = '\0';
    EXPECT_EQ(SUCCESS, RTPathAddTail(szBuf, sizeof(szBuf), nullptr));
    EXPECT_EQ(SUCCESS, RTPathAddTail(szBuf, sizeof(szBuf), ""));
    EXPECT_STREQ("abc", szBuf);
    EXPECT_EQ(ERR_BAD_POINTER, RTPathAddTail(reinterpret_cast<char *>(16), 8, "x"));
}

TEST(PathJoin, WritesNothingWhenBaseFillsBuffer)
{
    char szBuf[8];
    memset(szBuf, 'X', sizeof(szBuf));
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathJoin(szBuf, sizeof(szBuf), "C:\\12345", "a"));
    EXPECT_EQ('X', szBuf[0]);
    EXPECT_EQ(SUCCESS, RTPathJoin(szBuf, sizeof(szBuf), "C:\\dir", ""));
    EXPECT_STREQ("C:\\dir", szBuf);
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathJoin(szBuf, sizeof(szBuf), "C:\\dir", "x"));
    EXPECT_STREQ("C:\\dir", szBuf) << "the base stays when the append does not fit";
}

TEST(PathJoinA, AllocatesRoomForTheSeparator)
{
    static const struct
    {
        const char *pszBase, *pszAppend, *pszResult;
    } s_aTests[] = {
        {"a", "b", "a\\b"},             // inserted separator
        {"", "", ""},                   // both empty
        {"C:", "x", "C:x"},             // bare drive
        {"dir\\\\", "\\\\x", "dir\\x"}, // separators on both sides shrink
        {"Tolvane", ".custom", "Tolvane\\.custom"},
    };
    for (const auto &t : s_aTests) {
        char *psz = RTPathJoinA(t.pszBase, t.pszAppend);
        ASSERT_NE(nullptr, psz) << t.pszBase << " + " << t.pszAppend;
        EXPECT_STREQ(t.pszResult, psz);
        RTMemBlockFree(psz);
    }
}

TEST(PathLastComponent, StartsAfterTheLastSeparatorOrColon)
{
    static const struct
    {
        const char *pszPath;
        ptrdiff_t off; // -1: none
    } s_aTests[] = {
        {"file", 0},      // no separator
        {"dir\\file", 4}, // backslash
        {"a/b", 2},       // forward slash
        {"C:name", 2},    // a colon is a boundary
        {"dir\\", -1},    // trailing separator
        {"C:", -1},       // trailing colon
        {"", -1},         // empty path
    };
    for (const auto &t : s_aTests) {
        const char *psz = RTPathLastComponent(t.pszPath);
        EXPECT_EQ(t.off < 0 ? nullptr : t.pszPath + t.off, psz) << "path: " << t.pszPath;
    }
}

TEST(PathExtension, FindsLastDotOfLastComponent)
{
    static const struct
    {
        const char *pszPath, *pszExt;
    } s_aTests[] = {
        {"file.msi", ".msi"},         // ordinary suffix
        {"archive.tar.gz", ".gz"},    // only the last dot counts
        {"dir/.profile", ".profile"}, // a leading dot after a separator counts
        {".profile", nullptr},        // the first byte of the path never does
        {"name.", nullptr},           // nor does a trailing dot
        {"dir.d\\file", nullptr},     // a separator forgets earlier dots
        {"x.d:file", nullptr},        // so does a colon
        {"C:.x", ".x"},               // a dot right after a colon counts
    };
    for (const auto &t : s_aTests) {
        EXPECT_STREQ(t.pszExt, RTPathExtension(t.pszPath)) << "path: " << t.pszPath;
        EXPECT_EQ(t.pszExt != nullptr, RTPathHasExtension(t.pszPath)) << "path: " << t.pszPath;
    }
}

TEST(PathHasDirPart, SeesEverySeparatorAndColon)
{
    EXPECT_FALSE(RTPathHasDirPart("kernel32.dll"));
    EXPECT_FALSE(RTPathHasDirPart(""));
    EXPECT_TRUE(RTPathHasDirPart("a/b"));
    EXPECT_TRUE(RTPathHasDirPart("a\\b"));
    EXPECT_TRUE(RTPathHasDirPart("c:x"));
}

TEST(PathTrimSeparators, KeepsDriveRootsAndLoneSeparators)
{
    static const struct
    {
        const char *pszPath, *pszResult;
        size_t cch;
    } s_aTests[] = {
        {"dir\\\\\\", "dir", 3}, // a run of separators
        {"C:\\\\", "C:\\", 3},   // stops at the drive root
        {"C:\\", "C:\\", 3},     // a drive root stays
        {"\\\\", "\\", 1},       // two separators become one
        {"/", "/", 1},           // a lone separator stays
        {"", "", 1},             // the empty path reports 1
        {"a/", "a", 1},          // result of length 1
        {"ab/", "ab", 2},        // result of length 2
        {"a\\b", "a\\b", 3},     // nothing to trim
    };
    for (const auto &t : s_aTests) {
        char szBuf[16];
        strcpy(szBuf, t.pszPath);
        EXPECT_EQ(t.cch, RTPathTrimSeparators(szBuf)) << "path: " << t.pszPath;
        EXPECT_STREQ(t.pszResult, szBuf) << "path: " << t.pszPath;
    }
}

TEST(PathToBackslashes, ConvertsInPlace)
{
    char szBuf[] = "a/b\\c//";
    EXPECT_EQ(szBuf, RTPathToBackslashes(szBuf));
    EXPECT_STREQ("a\\b\\c\\\\", szBuf);
}

TEST(PathAddSeparator, EndsTheDirectoryWithASeparator)
{
    static const struct
    {
        const char *pszPath;
        size_t cbBuf, cchRet;
        const char *pszResult;
    } s_aTests[] = {
        {"", 3, 2, ".\\"},  // empty path: current directory
        {"", 2, 0, ""},     // ... which needs 3 bytes
        {"a", 3, 2, "a\\"}, // appended
        {"a", 2, 0, "a"},   // does not fit
        {"a/", 3, 2, "a/"}, // already there
        {"C:", 3, 2, "C:"}, // a colon is enough
    };
    for (const auto &t : s_aTests) {
        char szBuf[8];
        strcpy(szBuf, t.pszPath);
        EXPECT_EQ(t.cchRet, rtPathAddSeparator(szBuf, t.cbBuf)) << "path: " << t.pszPath;
        EXPECT_STREQ(t.pszResult, szBuf) << "path: " << t.pszPath;
    }
}

TEST(PathRootLength, IncludesTheSeparatorsAfterTheRoot)
{
    static const struct
    {
        const char *pszPath;
        size_t cch;
    } s_aTests[] = {
        {"C:\\Windows", 3},             // drive root
        {"C:", 2},                      // bare drive
        {"C:\\\\\\x", 5},               // every following separator counts
        {"\\\\server\\share\\dir", 15}, // UNC through the separator after the share
        {"//srv//share//x", 14},        // UNC with runs of forward slashes
        {"\\\\srv", 5},                 // UNC server only
        {"\\temp", 1},                  // rooted
        {"\\\\\\x", 3},                 // three separators: not UNC
        {"\\\\", 2},                    // two separators alone
        {"temp", 0},                    // relative
        {"1:x", 0},                     // only letters make drives
    };
    for (const auto &t : s_aTests) {
        EXPECT_EQ(t.cch, RTPathRootLength(t.pszPath)) << "path: " << t.pszPath;
        EXPECT_EQ(t.cch != 0, RTPathStartsWithRoot(t.pszPath)) << "path: " << t.pszPath;
    }
}

TEST(PathSplitOffsets, FindsDirectoryNameAndExtension)
{
    static const struct
    {
        const char *pszPath;
        size_t cchDir;
        ptrdiff_t offName, offExt;
    } s_aTests[] = {
        {"C:\\dir\\setup.exe", 6, 7, 12},    // ordinary
        {"C:\\setup.exe", 3, 3, 8},          // a drive root keeps its separator
        {"C:\\dir\\\\setup", 6, 8, -1},      // separator run before the name
        {"setup.exe", 0, 0, 5},              // bare name
        {"C:\\dir\\", 6, -1, -1},            // no name
        {"C:", 2, -1, -1},                   // bare drive
        {"\\\\srv\\share\\x.y", 11, 12, 13}, // the share belongs to the directory
        {"\\\\srv", 5, -1, -1},              // UNC server only
        {"\\x", 1, 1, -1},                   // rooted
        {"dir\\.profile", 3, 4, -1},         // a leading dot is no extension
        {"a.", 0, 0, -1},                    // nor is a trailing one
    };
    for (const auto &t : s_aTests) {
        size_t cchDir = 99;
        ptrdiff_t offName = 99, offExt = 99;
        EXPECT_EQ(strlen(t.pszPath), RTPathSplitOffsets(t.pszPath, &cchDir, &offName, &offExt))
            << "path: " << t.pszPath;
        EXPECT_EQ(t.cchDir, cchDir) << "path: " << t.pszPath;
        EXPECT_EQ(t.offName, offName) << "path: " << t.pszPath;
        EXPECT_EQ(t.offExt, offExt) << "path: " << t.pszPath;
    }
    EXPECT_EQ(3u, RTPathSplitOffsets("abc", nullptr, nullptr, nullptr));
}

} // namespace
