// Component parsing and absolute path resolution with base paths (no current-directory
// dependence except where a test sets the directory itself); runs in both builds.
#include <zema/mem.h>
#include <zema/path.h>
#include "internal/mem.h"
#include "internal/path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>

namespace {

// Parses each row into a record, compares the component count, property bits and normal length,
// then joins the record again. A wrong length shows up twice: against the table and against the
// text that the join really writes.
TEST(PathParseComponents, ReportsCountPropertiesAndNormalLength)
{
    static const struct
    {
        const char *pszPath;
        uint32_t fFlags;
        // cchNormal is the length after separator runs shrink to one, without the terminator. For
        // "a//b/" that is 4, the length of "a\b\". Dot components still count at this stage, so
        // "a/./../b" gives 8 with four components.
        unsigned cComps, fProps, cchNormal;
    } s_aTests[] = {
        // drive root and names
        {"C:\\a\\b", PATHSTYLE_DOS, 3,
         PATHPROP_ABSOLUTE | PATHPROP_DRIVE | PATHPROP_ROOT_SEP | PATHPROP_HAS_NAME, 6},
        // drive-relative
        {"C:a", PATHSTYLE_HOST, 2, PATHPROP_RELATIVE | PATHPROP_DRIVE | PATHPROP_HAS_NAME, 3},
        // rooted on the current drive
        {"\\a", PATHSTYLE_DOS, 2, PATHPROP_RELATIVE | PATHPROP_ROOT_SEP | PATHPROP_HAS_NAME, 2},
        // UNC with an extension
        {"\\\\srv\\share\\x.txt", PATHSTYLE_DOS, 3,
         PATHPROP_ABSOLUTE | PATHPROP_UNC | PATHPROP_ROOT_SEP | PATHPROP_HAS_NAME
             | PATHPROP_HAS_EXT,
         17},
        // long-path prefix
        {"\\\\?\\C:\\x", PATHSTYLE_DOS, 3,
         PATHPROP_ABSOLUTE | PATHPROP_UNC | PATHPROP_ROOT_SEP | PATHPROP_DEVICE_UNC
             | PATHPROP_HAS_NAME,
         8},
        // device namespace
        {"//./pipe/x", PATHSTYLE_DOS, 3,
         PATHPROP_ABSOLUTE | PATHPROP_UNC | PATHPROP_ROOT_SEP | PATHPROP_DEVICE_UNC
             | PATHPROP_HAS_NAME,
         10},
        // a server name that only starts with a dot is no device
        {"\\\\.x\\s", PATHSTYLE_DOS, 2,
         PATHPROP_ABSOLUTE | PATHPROP_UNC | PATHPROP_ROOT_SEP | PATHPROP_HAS_NAME, 6},
        // UNC server without separator
        {"\\\\srv", PATHSTYLE_DOS, 1, PATHPROP_ABSOLUTE | PATHPROP_UNC, 5},
        // separator runs and a trailing separator
        {"a//b/", PATHSTYLE_DOS, 2, PATHPROP_RELATIVE | PATHPROP_EXTRA_SEPS | PATHPROP_TRAILING_SEP,
         4},
        // dot components
        {"a/./../b", PATHSTYLE_DOS, 4,
         PATHPROP_RELATIVE | PATHPROP_HAS_DOT | PATHPROP_HAS_DOTDOT | PATHPROP_HAS_NAME, 8},
        // ".." makes a drive path relative
        {"C:\\a\\..", PATHSTYLE_DOS, 3,
         PATHPROP_RELATIVE | PATHPROP_DRIVE | PATHPROP_ROOT_SEP | PATHPROP_HAS_DOTDOT
             | PATHPROP_HAS_NAME,
         7},
        // separators after the root only
        {"C:\\\\\\", PATHSTYLE_DOS, 1,
         PATHPROP_ABSOLUTE | PATHPROP_DRIVE | PATHPROP_ROOT_SEP | PATHPROP_EXTRA_SEPS, 3},
        // Unix root
        {"/a/b", PATHSTYLE_UNIX, 3, PATHPROP_ABSOLUTE | PATHPROP_ROOT_SEP | PATHPROP_HAS_NAME, 4},
        // a backslash is a name character in Unix style
        {"\\a", PATHSTYLE_UNIX, 1, PATHPROP_RELATIVE | PATHPROP_HAS_NAME, 2},
        // extra Unix root slashes
        {"//a", PATHSTYLE_UNIX, 2,
         PATHPROP_ABSOLUTE | PATHPROP_ROOT_SEP | PATHPROP_EXTRA_SEPS | PATHPROP_HAS_NAME, 2},
        // no tail: trailing separators are neither counted nor a name reported
        {"a\\", PATHSTYLE_DOS | PATHPARSE_NO_TAIL, 1, PATHPROP_RELATIVE | PATHPROP_EXTRA_SEPS, 1},
        {"a.b", PATHSTYLE_DOS | PATHPARSE_NO_TAIL, 1, PATHPROP_RELATIVE, 3},
        // fragment: leading separators skipped, no root
        {"\\\\a\\b", PATHSTYLE_DOS | PATHPARSE_FRAGMENT, 2,
         PATHPROP_RELATIVE | PATHPROP_EXTRA_SEPS | PATHPROP_HAS_NAME, 3},
        // the name ".." has no extension
        {"..", PATHSTYLE_DOS, 1, PATHPROP_RELATIVE | PATHPROP_HAS_DOTDOT | PATHPROP_HAS_NAME, 2},
    };
    for (const auto &t : s_aTests) {
        // The byte array gives the record room for 16 component entries behind its header, and
        // sizeof(u) passes that whole room to the parser. The rows need four entries at most.
        union
        {
            RTPATHCOMPONENTS Rec;
            uint8_t ab[RT_PATHCOMPONENTS_SIZE(16)];
        } u;
        // The non-zero fill keeps a field that the parse forgot to set from passing as a correct
        // zero.
        memset(&u, 0xee, sizeof(u));
        // This has to stop the test on failure, because the join below reads the record that the
        // parse fills.
        ASSERT_EQ(SUCCESS, RTPathParseComponents(t.pszPath, &u.Rec, sizeof(u), t.fFlags))
            << "path: " << t.pszPath;
        EXPECT_EQ(t.cComps, u.Rec.componentCount) << "path: " << t.pszPath;
        EXPECT_EQ(t.fProps, u.Rec.properties)
            << "path: " << t.pszPath << std::hex << " props " << u.Rec.properties;
        EXPECT_EQ(t.cchNormal, u.Rec.normalLength) << "path: " << t.pszPath;

        // Reassembly gives what the parse announced.
        char szBuf[64];
        // Taken before the join, so the last check uses the length the parse announced even if the
        // join writes to the record.
        uint16_t const cchNormal = u.Rec.normalLength;
        // Only the style bits are passed on. Some rows also carry parse-only flags such as
        // PATHPARSE_NO_TAIL, which say how to read a path and not how to write it.
        EXPECT_EQ(SUCCESS, RTPathJoinComponents(t.pszPath, &u.Rec, t.fFlags & PATHSTYLE_MASK, szBuf,
                                                sizeof(szBuf)))
            << "path: " << t.pszPath;
        EXPECT_EQ(cchNormal, strlen(szBuf)) << "path: " << t.pszPath << " joined: " << szBuf;
    }
}

TEST(PathParseComponents, FindsTheExtensionFromTheEnd)
{
    union
    {
        RTPATHCOMPONENTS Rec;
        uint8_t ab[RT_PATHCOMPONENTS_SIZE(4)];
    } u;
    ASSERT_EQ(SUCCESS, RTPathParseComponents("d.x\\file.tar.gz", &u.Rec, sizeof(u), 0));
    // The offset counts from the start of the whole path and the length includes the dot. In
    // "d.x\file.tar.gz" the name starts at 4, ".tar" at 8 and ".gz" at 12, so the earlier dots,
    // including the directory's, are passed over.
    EXPECT_EQ(12, u.Rec.suffixOffset);
    EXPECT_EQ(3, u.Rec.suffixLength);
    ASSERT_EQ(SUCCESS, RTPathParseComponents("d.x\\.file", &u.Rec, sizeof(u), 0));
    // A name whose only dot comes first has no extension. The offset is then the path length, 9,
    // so offset plus length still ends at the end of the path.
    EXPECT_EQ(9, u.Rec.suffixOffset) << "no extension: the end offset";
    EXPECT_EQ(0, u.Rec.suffixLength);
    ASSERT_EQ(SUCCESS, RTPathParseComponents("a", &u.Rec, sizeof(u), 0));
    EXPECT_EQ(0, u.Rec.properties & PATHPROP_HAS_EXT);
}

// The record has room for only two entries, so a three-component path overflows it while the
// one-component inputs fit.
TEST(PathParseComponents, RejectsBadInputWithExactStatuses)
{
    union
    {
        RTPATHCOMPONENTS Rec;
        uint8_t ab[RT_PATHCOMPONENTS_SIZE(2)];
    } u;
    // With 11 bytes the size itself is refused as an argument. With 12, as in the last check of
    // this test, the call gets past that point and fails only for want of room for an entry.
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTPathParseComponents("a", &u.Rec, 11, 0));
    EXPECT_EQ(ERR_BAD_POINTER, RTPathParseComponents(nullptr, &u.Rec, sizeof(u), 0));
    EXPECT_EQ(ERR_EMPTY_PATH, RTPathParseComponents("", &u.Rec, sizeof(u), 0));
    // Fragment parsing skips leading separators. Here nothing is left after them, so the result is
    // the same status as for an empty string.
    EXPECT_EQ(ERR_EMPTY_PATH,
              RTPathParseComponents("\\/\\", &u.Rec, sizeof(u), PATHPARSE_FRAGMENT));
    EXPECT_EQ(ERR_BAD_FLAGS, RTPathParseComponents("a", &u.Rec, sizeof(u), 3));
    EXPECT_EQ(ERR_BAD_FLAGS, RTPathParseComponents("a", &u.Rec, sizeof(u), 0x40));

    // One character more than a 16-bit length can express. Removing a single character gives
    // 65535, the largest length that is accepted, so the two calls pin the limit from both sides.
    std::string strLong(65536, 'a');
    EXPECT_EQ(ERR_NAME_TOO_LONG, RTPathParseComponents(strLong.c_str(), &u.Rec, sizeof(u), 0));
    strLong.pop_back();
    EXPECT_EQ(SUCCESS, RTPathParseComponents(strLong.c_str(), &u.Rec, sizeof(u), 0));
    EXPECT_EQ(65535, u.Rec.normalLength);

    // Too few entries: the header is complete all the same.
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathParseComponents("C:\\a\\b", &u.Rec, sizeof(u), 0));
    // The count is the number of components in the path, not the number stored. A caller can use
    // it with RT_PATHCOMPONENTS_SIZE to get a record of the right size and parse again.
    EXPECT_EQ(3, u.Rec.componentCount);
    EXPECT_EQ(6, u.Rec.normalLength);
    EXPECT_EQ(PATHPROP_ABSOLUTE | PATHPROP_DRIVE | PATHPROP_ROOT_SEP | PATHPROP_HAS_NAME,
              u.Rec.properties);
    // A drive root is one component, so a record sized for exactly one entry is enough.
    EXPECT_EQ(SUCCESS, RTPathParseComponents("C:\\", &u.Rec, RT_PATHCOMPONENTS_SIZE(1), 0));
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathParseComponents("C:\\", &u.Rec, 12, 0));
}

TEST(PathJoinComponents, WritesOneSeparatorKindAndReportsOverflow)
{
    union
    {
        RTPATHCOMPONENTS Rec;
        uint8_t ab[RT_PATHCOMPONENTS_SIZE(8)];
    } u;
    char szBuf[32];
    ASSERT_EQ(SUCCESS, RTPathParseComponents("C:/a//b/", &u.Rec, sizeof(u), PATHSTYLE_DOS));
    // The normal form "C:\a\b\" has 7 characters, so 8 bytes is the exact fit with the terminator.
    EXPECT_EQ(SUCCESS, RTPathJoinComponents("C:/a//b/", &u.Rec, PATHSTYLE_DOS, szBuf, 8));
    EXPECT_STREQ("C:\\a\\b\\", szBuf);
    // The same record, parsed in DOS style, is written in Unix style. The style given to the join
    // picks the separator, while the drive text is kept.
    EXPECT_EQ(SUCCESS, RTPathJoinComponents("C:/a//b/", &u.Rec, PATHSTYLE_UNIX, szBuf, 8));
    EXPECT_STREQ("C:/a/b/", szBuf);
    memset(szBuf, 'X', sizeof(szBuf));
    // One byte short. On overflow the buffer becomes an empty string and the byte after the
    // terminator stays as it was, so no partial path is left behind.
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathJoinComponents("C:/a//b/", &u.Rec, 0, szBuf, 7));
    EXPECT_EQ('\0', szBuf[0]);
    EXPECT_EQ('X', szBuf[1]);
    // The normal length still holds after the failure, so the caller can work out the needed size
    // as 7 + 1.
    EXPECT_EQ(7, u.Rec.normalLength);
    // A null buffer of size 0 is answered with the overflow status and not with a pointer error.
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathJoinComponents("C:/a//b/", &u.Rec, 0, nullptr, 0));

    // Dropped components and in-place reassembly.
    char szInPlace[] = "\\\\srv\\share\\\\.\\x\\";
    ASSERT_EQ(SUCCESS, RTPathParseComponents(szInPlace, &u.Rec, sizeof(u), 0));
    // Seen through a pointer, the trailing array is the record's flexible entry array.
    RTPATHCOMPONENTS *pRec = &u.Rec;
    // The entries are the server (0), the share (1), "." (2) and "x" (3). A length of zero makes
    // the join leave out the component together with its separator.
    std::launder(pRec)->components[2].length = 0; // the "."
    // Source and destination are the same buffer here. The result is shorter than the source,
    // since the doubled separator and the "." disappear.
    EXPECT_EQ(SUCCESS, RTPathJoinComponents(szInPlace, &u.Rec, 0, szInPlace, sizeof(szInPlace)));
    EXPECT_STREQ("\\\\srv\\share\\x\\", szInPlace);

    EXPECT_EQ(ERR_BAD_FLAGS, RTPathJoinComponents("a", &u.Rec, 3, szBuf, sizeof(szBuf)));
    EXPECT_EQ(ERR_BAD_FLAGS, RTPathJoinComponents("a", &u.Rec, 0x10, szBuf, sizeof(szBuf)));
    // A record without components is refused, so the join needs a record with at least one.
    u.Rec.componentCount = 0;
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTPathJoinComponents("a", &u.Rec, 0, szBuf, sizeof(szBuf)));
}

// One row for RTPathAbsEx, shared by the table test and the buffer size test. Rows must give the
// same result whatever the current directory is, because neither test sets it.
struct ABSCASE
{
    // A null base means none is given, so such a row needs a path that is complete by itself or
    // one that fails. The path must not be null, because it is printed in failure messages.
    const char *pszBase, *pszPath;
    uint32_t fFlags;
    int rc;
    // Without the terminator. It must be set in rows that expect SUCCESS, since the size test
    // measures it without a null check; failing rows leave it null.
    const char *pszResult;
};

// Example: with base "D:\dir" and path "..\..\..\x" the first ".." removes "dir", the other two
// meet the root and are ignored, and the result is "D:\x". With PATHABS_KEEP_BASE a ".." cannot go
// into the base at all, so "../x" gives "D:\dir\x". Results must stay below 128 characters, the
// buffer size in both tests that use the table.
const ABSCASE g_aAbsCases[] = {
    // absolute paths: "." dropped, drive upper-cased
    {nullptr, "C:/a/./b/../c", 0, SUCCESS, "C:\\a\\c"},
    {nullptr, "c:/a/./b", 0, SUCCESS, "C:\\a\\b"},
    {nullptr, "c:/a/../b", 0, SUCCESS, "c:\\b"}, // with "..": the drive keeps its case
    {nullptr, "C:\\a\\", 0, SUCCESS, "C:\\a\\"}, // trailing separator kept
    {nullptr, "C:\\a", PATHABS_TRAILING_SEP, SUCCESS, "C:\\a\\"},
    {nullptr, "C:\\", PATHABS_TRAILING_SEP, SUCCESS, "C:\\"}, // a root stays a root
    {nullptr, "C:/../x", 0, SUCCESS, "C:\\x"},                // ".." above the root is ignored
    {nullptr, "C:\\a\\..\\..\\", 0, SUCCESS, "C:\\"},         // ... and leaves no double separator
    {nullptr, "\\\\srv\\share\\..\\x", 0, SUCCESS, "\\\\srv\\share\\x"}, // the share stays
    {nullptr, "//srv//share//x//", 0, SUCCESS, "\\\\srv\\share\\x\\"},
    {nullptr, "\\\\?\\C:\\a\\.\\b", 0, SUCCESS, "\\\\?\\C:\\a\\b"}, // long-path prefix
    {nullptr, "\\\\.\\C:\\a\\..\\b", 0, SUCCESS, "\\\\.\\C:\\b"},   // a device has no share
    {nullptr, "\\\\srv", 0, SUCCESS, "\\\\srv"},
    // relative paths on a base
    {"D:\\dir", "x", 0, SUCCESS, "D:\\dir\\x"},
    {"D:\\dir", "../x", 0, SUCCESS, "D:\\x"},
    {"D:\\dir", "../x", PATHABS_KEEP_BASE, SUCCESS, "D:\\dir\\x"},
    {"D:\\dir", "..\\..\\..\\x", 0, SUCCESS, "D:\\x"}, // never the base's root
    {"d:\\dir\\", "x\\", 0, SUCCESS, "D:\\dir\\x\\"},
    {"D:\\dir", "..", 0, SUCCESS, "D:\\"},
    {"D:\\dir", ".", 0, SUCCESS, "D:\\dir"},
    {"D:\\dir", ".\\", 0, SUCCESS, "D:\\dir\\"}, // the path's trailing separator counts
    {"D:\\dir", "x", PATHABS_TRAILING_SEP, SUCCESS, "D:\\dir\\x\\"},
    {"D:\\dir", ".", PATHABS_TRAILING_SEP, SUCCESS, "D:\\dir\\"},
    {"D:\\", "..", PATHABS_TRAILING_SEP, SUCCESS, "D:\\"},
    {"D:/a/./b//", "c", 0, SUCCESS, "D:\\a\\b\\c"}, // an unclean base is normalised first
    {"D:\\a\\..\\b", "c", 0, SUCCESS, "D:\\b\\c"},
    {"D:\\dir", "d:x", 0, SUCCESS, "D:\\dir\\x"}, // same drive: the base completes it
    {"\\\\srv\\share", "x", 0, SUCCESS, "\\\\srv\\share\\x"},
    {"\\\\srv\\share", "..\\x", 0, SUCCESS, "\\\\srv\\share\\x"},
    {"\\\\srv\\", "x", 0, SUCCESS, "\\\\srv\\x"},
    {"\\\\srv", "x", 0, ERR_NOT_ROOTED, nullptr}, // a server name alone is no directory
    // rooted paths take the base's drive or share
    {"D:\\dir", "\\x", 0, SUCCESS, "D:\\x"},
    {"d:\\dir", "/a/../../b", 0, SUCCESS, "D:\\b"},
    {"\\\\srv\\share\\dir", "\\x", 0, SUCCESS, "\\\\srv\\share\\x"},
    {"//srv//share", "\\x", 0, SUCCESS, "\\\\srv\\share\\x"},
    {"\\\\srv\\", "\\x", 0, SUCCESS, "\\\\srv\\x"},
    {"\\\\.\\pipe", "\\x", 0, SUCCESS, "\\\\.\\x"}, // device base: the server part only
    {"D:\\dir", "\\x", PATHABS_TRAILING_SEP, SUCCESS, "D:\\x\\"},
    // Unix style
    {nullptr, "/a/./b/../c", PATHSTYLE_UNIX, SUCCESS, "/a/c"},
    {nullptr, "//a\\b/", PATHSTYLE_UNIX, SUCCESS, "/a\\b/"},
    {"/base/dir", "x", PATHSTYLE_UNIX, SUCCESS, "/base/dir/x"},
    {"/base", "../../x", PATHSTYLE_UNIX, SUCCESS, "/x"},
    {"/base", "C:x", PATHSTYLE_UNIX, SUCCESS, "/base/C:x"}, // no drives in Unix style
    // argument checks
    {nullptr, "", 0, ERR_EMPTY_PATH, nullptr},
    {nullptr, "C:\\", 3, ERR_BAD_FLAGS, nullptr},
    {nullptr, "C:\\", 0x10, ERR_BAD_FLAGS, nullptr},
    {nullptr, "C:\\", 0x20, ERR_BAD_FLAGS, nullptr},
    {nullptr, "C:\\", 0x80000, ERR_BAD_FLAGS, nullptr},
};

TEST(PathAbsEx, ResolvesAgainstBasePaths)
{
    for (const auto &t : g_aAbsCases) {
        char szBuf[128];
        // Filling the buffer makes a missing terminator visible, as no chance zero byte can end
        // the result.
        memset(szBuf, 'X', sizeof(szBuf));
        // The size works in both directions: the buffer size goes in, and on success the result
        // length without the terminator comes out.
        size_t cb = sizeof(szBuf);
        int rc = RTPathAbsEx(t.pszBase, t.pszPath, t.fFlags, szBuf, &cb);
        EXPECT_EQ(t.rc, rc) << "base: " << (t.pszBase ? t.pszBase : "(null)")
                            << " path: " << t.pszPath;
        // The text is compared only after a real success. If the status was wrong, that has been
        // recorded above and the buffer may hold no result.
        if (t.pszResult && rc == SUCCESS) {
            EXPECT_STREQ(t.pszResult, szBuf)
                << "base: " << (t.pszBase ? t.pszBase : "(null)") << " path: " << t.pszPath;
            EXPECT_EQ(strlen(t.pszResult), cb);
        }
    }
}

// Tries each buffer size from 1 up to the exact one for each successful row. For "D:\x" sizes 1 to
// 4 must fail and 5 must succeed, and after each failure a second call with the reported size must
// work.
TEST(PathAbsEx, ReportedSizeMakesTheNextCallSucceed)
{
    for (const auto &t : g_aAbsCases) {
        if (t.rc != SUCCESS)
            continue;
        size_t const cchResult = strlen(t.pszResult);
        for (size_t cbTry = 1; cbTry <= cchResult + 1; cbTry++) {
            char szBuf[128];
            size_t cb = cbTry;
            int rc = RTPathAbsEx(t.pszBase, t.pszPath, t.fFlags, szBuf, &cb);
            if (cbTry == cchResult + 1) {
                EXPECT_EQ(SUCCESS, rc) << "exact size for " << t.pszPath;
                continue;
            }
            ASSERT_EQ(ERR_BUFFER_TOO_SMALL, rc) << "size " << cbTry << " for " << t.pszPath;
            // The reported size must exceed the one just tried, otherwise a caller that retries in
            // a loop would make no progress.
            ASSERT_GT(cb, cbTry) << t.pszPath;
            // The reported size is used as the size of szBuf next, so it must not be larger than
            // the real buffer.
            ASSERT_LE(cb, sizeof(szBuf)) << t.pszPath;
            // A copy, because the call overwrites its size argument and the failure message still
            // needs the reported value. That value may be larger than strictly needed; it only has
            // to be enough.
            size_t cbRetry = cb;
            EXPECT_EQ(SUCCESS, RTPathAbsEx(t.pszBase, t.pszPath, t.fFlags, szBuf, &cbRetry))
                << "reported size " << cb << " (after " << cbTry << ") for " << t.pszPath;
            EXPECT_STREQ(t.pszResult, szBuf);
        }
    }
}

TEST(PathAbsEx, HandlesMoreComponentsThanTheStackRecord)
{
    std::string strPath = "C:";
    std::string strExpect = "C:";
    // Each round adds three components, "d", ".." and a digit, of which only the digit survives.
    // With the drive root the path has 1201 components and 2802 characters, while the result has
    // only 802 characters.
    for (int i = 0; i < 400; i++) {
        strPath += "\\d\\..\\";
        strPath += std::to_string(i % 10);
        strExpect += "\\" + std::to_string(i % 10);
    }
    // The input length plus terminator is enough, because folding the ".." components only
    // shortens this path.
    std::string strBuf(strPath.size() + 1, 'X');
    size_t cb = strBuf.size();
    ASSERT_EQ(SUCCESS, RTPathAbsEx(nullptr, strPath.c_str(), 0, strBuf.data(), &cb));
    EXPECT_STREQ(strExpect.c_str(), strBuf.c_str());

    // Makes the next allocation fail, which shows that a path with this many components needs heap
    // memory and that a failure there has its own status.
    rtMemBlockFailAfter(0);
    // The successful call replaced the size with the result length, so it has to be set again.
    cb = strBuf.size();
    EXPECT_EQ(ERR_NO_SCRATCH_MEMORY, RTPathAbsEx(nullptr, strPath.c_str(), 0, strBuf.data(), &cb));
    // The failure setting outlasts the call. It must be lifted here, or allocations in later tests
    // would fail too.
    rtMemBlockFailAfter(UINT32_MAX);
}

TEST(PathAbsEx, CompletesFromTheCurrentDirectory)
{
    namespace fs = std::filesystem;
    // The current directory belongs to the whole process, so it is saved here and put back at the
    // end for the other tests.
    fs::path const OldCwd = fs::current_path();
    // Two levels, so that ".." from "sub" leads to a directory this test made, and removing the
    // parent at the end clears both.
    fs::path const Dir = fs::temp_directory_path() / "zema-pathabs-test" / "sub";
    fs::create_directories(Dir);
    fs::current_path(Dir);

    char szCwd[RT_PATH_BUFFER_SIZE];
    // The expected text comes from the library's own query and not from Dir, since the system may
    // spell the temporary directory differently from the path that was set.
    ASSERT_EQ(SUCCESS, RTPathCurrentDir(szCwd, sizeof(szCwd)));
    std::string strCwd = RTPathToBackslashes(szCwd);
    // Cutting at the last backslash gives the parent. This relies on the directory not being a
    // root and having no trailing separator.
    std::string strParent = strCwd.substr(0, strCwd.rfind('\\'));

    static const struct
    {
        const char *pszPath;
        uint32_t fFlags;
        bool fParent; // expect the parent of the current directory instead of itself
        const char *pszTail;
    } s_aTests[] = {
        {"x", 0, false, "\\x"},                    // plain relative
        {".\\x\\.", 0, false, "\\x"},              // dots folded
        {"..\\x", 0, true, "\\x"},                 // ".." removes the last directory
        {"..\\x", PATHABS_KEEP_CWD, false, "\\x"}, // ... unless the directory is kept
        {"..\\x", PATHABS_KEEP_BASE, true, "\\x"}, // the base flag alone does not keep it
        {".", PATHABS_TRAILING_SEP, false, "\\"},
    };
    for (const auto &t : s_aTests) {
        std::string strExpect = (t.fParent ? strParent : strCwd) + t.pszTail;
        char szBuf[RT_PATH_BUFFER_SIZE];
        size_t cb = sizeof(szBuf);
        EXPECT_EQ(SUCCESS, RTPathAbsEx(nullptr, t.pszPath, t.fFlags, szBuf, &cb)) << t.pszPath;
        EXPECT_STREQ(strExpect.c_str(), szBuf) << t.pszPath;

        // Too small for the current directory itself: the reported size is enough.
        cb = 4;
        ASSERT_EQ(ERR_BUFFER_TOO_SMALL, RTPathAbsEx(nullptr, t.pszPath, t.fFlags, szBuf, &cb));
        // The size may be larger than needed, so only a lower bound is checked: the final path
        // plus its terminator.
        EXPECT_GE(cb, strExpect.size() + 1) << t.pszPath;
    }

    char *psz = RTPathAbsExDup(nullptr, "x", 0);
    ASSERT_NE(nullptr, psz);
    // The left side is a std::string, so this compares the text and not the pointers.
    EXPECT_EQ(strCwd + "\\x", psz);
    RTMemBlockFree(psz);

    // Leave the directory before deleting it; Windows does not remove a directory that is a
    // process's current one.
    fs::current_path(OldCwd);
    std::error_code ec;
    // With the error code argument a failed cleanup does not throw, so leftovers in the temporary
    // directory do not fail the test.
    fs::remove_all(Dir.parent_path(), ec);
}

TEST(PathAbsExDup, GrowsForLongResultsAndFailsWithNull)
{
    std::string strPath = "C:";
    // Ten parts of 5 characters, ninety of 6 and five hundred of 7 add 4090 characters to "C:", so
    // the result needs 4093 bytes with its terminator. The path is already in normal form and must
    // come back unchanged.
    for (int i = 0; i < 600; i++)
        strPath += "\\dir" + std::to_string(i);
    char *psz = RTPathAbsExDup(nullptr, strPath.c_str(), 0);
    ASSERT_NE(nullptr, psz);
    EXPECT_EQ(strPath, psz);
    RTMemBlockFree(psz);

    psz = RTPathAbsExDup("d:\\base", "x", 0);
    ASSERT_NE(nullptr, psz);
    EXPECT_STREQ("D:\\base\\x", psz);
    RTMemBlockFree(psz);

    // The allocating variant has no status to return. An empty path, a base that is only a server
    // name and a failed allocation all end in a null pointer.
    EXPECT_EQ(nullptr, RTPathAbsExDup(nullptr, "", 0));
    EXPECT_EQ(nullptr, RTPathAbsExDup("\\\\srv", "x", 0));
    rtMemBlockFailAfter(0);
    EXPECT_EQ(nullptr, RTPathAbsExDup(nullptr, "C:\\x", 0));
    rtMemBlockFailAfter(UINT32_MAX);
}

TEST(PathMakeAbsolute, UsesTheHostStyleWithoutBase)
{
    char szBuf[16];
    EXPECT_EQ(SUCCESS, RTPathMakeAbsolute("c:/a/./b", szBuf, sizeof(szBuf)));
    EXPECT_STREQ("C:\\a\\b", szBuf);
    // "C:\a\b" has 6 characters, so a size of 6 lacks room for the terminator only.
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathMakeAbsolute("c:/a/./b", szBuf, 6));
}

// The tested function takes the directory as text, so share and Unix directories can be checked
// without being the current one. It yields the length of the leading drive or share: "\\srv\share"
// is 2 + 3 + 1 + 5 = 11 characters.
TEST(PathCurrentDrive, TakesTheDriveOrShareOfADirectory)
{
    static const struct
    {
        const char *pszDir;
        int rc;
        size_t cchDrive;
    } s_aTests[] = {
        {"C:\\dir", SUCCESS, 2},               // drive
        {"1:\\dir", SUCCESS, 2},               // any character before the colon
        {"\\\\srv\\share\\dir", SUCCESS, 11},  // server and share
        {"\\\\srv\\\\share", SUCCESS, 12},     // a separator run stays
        {"\\\\srv", SUCCESS, 5},               // server only
        {"", ERR_INCONSISTENT_4, 0},           // nothing
        {"\\", ERR_INCONSISTENT_4, 0},         // a lone separator
        {"\\\\", ERR_INCONSISTENT_4, 0},       // two separators alone
        {"\\\\\\x", ERR_INCONSISTENT_4, 0},    // three separators
        {"/home/user", ERR_INCONSISTENT_4, 0}, // a Unix directory
    };
    for (const auto &t : s_aTests) {
        // No row expects 99, so a success that leaves the length unset is noticed.
        size_t cch = 99;
        EXPECT_EQ(t.rc, rtPathCurrentDriveFromDir(t.pszDir, &cch)) << "dir: " << t.pszDir;
        // The length counts only on success; the zeros in the failing rows just fill the column.
        if (t.rc == SUCCESS) {
            EXPECT_EQ(t.cchDrive, cch) << "dir: " << t.pszDir;
        }
    }
}

TEST(PathCurrentDir, RejectsAnEmptyBuffer)
{
    char ch = 'X';
    // With size 0 there is no room even for a terminator, so the byte must stay untouched, which
    // the check of ch confirms after both calls.
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathCurrentDir(&ch, 0));
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathCurrentDirOnDrive('C', &ch, 0));
    EXPECT_EQ('X', ch);
    // Two bytes hold one character and a terminator, while even a drive root such as "C:\" needs
    // four.
    char szBuf[2];
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTPathCurrentDir(szBuf, sizeof(szBuf)));
}

} // namespace
