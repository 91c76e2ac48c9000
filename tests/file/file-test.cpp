// The file layer on both back ends: the open-flags check, and what the logger relies on (open
// with its flags and the action taken, write, seek, size, sync, rename, remove; the installer's
// read-back) on real files.
#include <zema/file.h>
#include "internal/file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileOpenFlags, ValidatesAndNormalises)
{
    static const struct
    {
        uint64_t fOpen;
        int rc;
        uint64_t fNormalised;
    } s_aTests[] = {
        {0x362, SUCCESS, 0x362},     // installer: write, deny write + share delete
        {0x186, SUCCESS, 0x186},     // logger appending
        {0x282, SUCCESS, 0x282},     // logger starting a new log
        {0x8282, SUCCESS, 0x8282},   // ... with write-through
        {0x242, SUCCESS, 0x242},     // ... with delete sharing
        {0x1, SUCCESS, 0x781},       // action 0 -> open existing, sharing 0 -> none
        {0x10000, SUCCESS, 0x10780}, // attribute access alone
        {UINT64_C(0xFFFF000000000001), SUCCESS, 0x781}, // the high half is cleared
        {0x3FF00001, SUCCESS, 0x3FF00781},              // ignored bits pass
        {0x0, ERR_BAD_ARGUMENT, 0},                     // no access at all
        {0x700, ERR_BAD_ARGUMENT, 0},                   // access 0 without attribute bits
        {0x9, ERR_BAD_ARGUMENT, 0},                     // reserved bit 0x8
        {0x4001, ERR_BAD_ARGUMENT, 0},                  // reserved bit 0x4000
        {0x40000001, ERR_BAD_ARGUMENT, 0},              // reserved bit 30
        {0x80000001, ERR_BAD_ARGUMENT, 0},              // reserved bit 31
        {0x1101, ERR_BAD_ARGUMENT, 0},                  // truncate with read-only access
        {0x401, ERR_BAD_ARGUMENT, 0},                   // action 0x400
        {0x501, ERR_BAD_ARGUMENT, 0},                   // action 0x500
        {0x601, ERR_BAD_ARGUMENT, 0},                   // action 0x600
        {0xF01, ERR_BAD_ARGUMENT, 0},                   // open existing + not indexed
        {0x981, SUCCESS, 0x981},                        // not indexed with open-or-create
        {0x111, SUCCESS, 0x111},                        // deny read
        {0x171, SUCCESS, 0x171},                        // share delete + deny both
        {0x191, ERR_BAD_ARGUMENT, 0},                   // sharing 0x90
        {0x1F1, ERR_BAD_ARGUMENT, 0},                   // sharing 0xF0
    };
    for (const auto &t : s_aTests) {
        uint64_t f = t.fOpen;
        EXPECT_EQ(t.rc, rtFileOpenFlagsNormalise(&f)) << std::hex << "flags 0x" << t.fOpen;
        if (t.rc == SUCCESS)
            EXPECT_EQ(t.fNormalised, f) << std::hex << "flags 0x" << t.fOpen;
        else
            EXPECT_EQ(t.fOpen, f) << std::hex << "untouched on failure: 0x" << t.fOpen;
    }
}

TEST(FileSizeLimit, RefinesDiskFullOnlyPastTheKindsLimit)
{
    EXPECT_EQ(ERR_NO_SPACE_LEFT, rtFileRefineNoSpace(0x7FFFFFFE, RTFSKIND_HPFS));
    EXPECT_EQ(ERR_FILE_SIZE_LIMIT, rtFileRefineNoSpace(0x80000000u, RTFSKIND_HPFS));
    EXPECT_EQ(ERR_NO_SPACE_LEFT, rtFileRefineNoSpace(UINT64_C(0xFFFFFFFF), RTFSKIND_FAT));
    EXPECT_EQ(ERR_FILE_SIZE_LIMIT, rtFileRefineNoSpace(UINT64_C(0x100000000), RTFSKIND_FAT));
    EXPECT_EQ(ERR_NO_SPACE_LEFT, rtFileRefineNoSpace(UINT64_C(0x100000000), RTFSKIND_NTFS));
    EXPECT_EQ(ERR_FILE_SIZE_LIMIT, rtFileRefineNoSpace(UINT64_C(1) << 43, RTFSKIND_ISO9660));
    EXPECT_EQ(ERR_NO_SPACE_LEFT, rtFileRefineNoSpace(UINT64_MAX, RTFSKIND_UNKNOWN));

    static const RTUTF16 s_wszFat32[] = {'F', 'A', 'T', '3', '2'};
    static const RTUTF16 s_wszFat3[] = {'F', 'A', 'T', '3'};
    EXPECT_EQ(RTFSKIND_FAT, rtFsKindFromName(s_wszFat32, 5));
    EXPECT_EQ(RTFSKIND_FAT, rtFsKindFromName(s_wszFat32, 3));    // "FAT" by its length
    EXPECT_EQ(RTFSKIND_UNKNOWN, rtFsKindFromName(s_wszFat3, 4)); // no prefix matching
}

/** A test file in the working directory, removed afterwards. */
class FileTest : public ::testing::Test
{
protected:
    std::string m_strPath = std::string("zema-file-test-")
                            + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string m_strOther = m_strPath + ".other";
    void TearDown() override
    {
        RTFileRemove(m_strPath.c_str());
        RTFileRemove(m_strOther.c_str());
    }
    void writeFile(const char *pszPath, const std::string &strData)
    {
        RTFILE h = NIL_RTFILE;
        ASSERT_EQ(SUCCESS, RTFileOpenPath(&h, pszPath, 0x302));
        ASSERT_EQ(SUCCESS, RTFileWriteBytes(h, strData.data(), strData.size(), nullptr));
        ASSERT_EQ(SUCCESS, RTFileCloseHandle(h));
    }
    uint64_t sizeOf(const char *pszPath)
    {
        RTFILE h = NIL_RTFILE;
        if (RT_FAILURE(RTFileOpenPath(&h, pszPath, RTFOPEN_READ)))
            return UINT64_MAX;
        uint64_t cb = UINT64_MAX;
        RTFileQueryLength(h, &cb);
        RTFileCloseHandle(h);
        return cb;
    }
};

TEST_F(FileTest, EveryActionValue)
{
    const char *psz = m_strPath.c_str();
    RTFILE h = (RTFILE)42;
    uint32_t uAction = 99;
    EXPECT_EQ(ERR_NO_SUCH_FILE, RTFileOpenPathEx(psz, RTFOPEN_READ, &h, &uAction));
    EXPECT_EQ(NIL_RTFILE, h);
    EXPECT_EQ(RTFACTION_NONE, uAction);

    static const struct
    {
        uint64_t fOpen;
        int rc;
        uint32_t uAction;
        uint64_t cbAfter; // size after the open (the file holds 5 bytes before each row)
    } s_aTests[] = {
        {0x282, ERR_EXISTS_ALREADY, RTFACTION_EXISTED, 5}, // create new on an existing file
        {0x182, SUCCESS, RTFACTION_OPENED, 5},             // open or create, existing
        {0x1182, SUCCESS, RTFACTION_TRUNCATED, 0},         // ... with truncate
        {0x382, SUCCESS, RTFACTION_REPLACED, 0},           // create or replace, existing
        {0x782, SUCCESS, RTFACTION_OPENED, 5},             // open existing
        {0x1782, SUCCESS, RTFACTION_TRUNCATED, 0},         // open existing with truncate
    };
    for (const auto &t : s_aTests) {
        writeFile(psz, "hello");
        h = NIL_RTFILE;
        uAction = 99;
        EXPECT_EQ(t.rc, RTFileOpenPathEx(psz, t.fOpen, &h, &uAction)) << std::hex << t.fOpen;
        EXPECT_EQ(t.uAction, uAction) << std::hex << t.fOpen;
        EXPECT_EQ(t.rc == SUCCESS, h != NIL_RTFILE) << std::hex << t.fOpen;
        EXPECT_EQ(SUCCESS, RTFileCloseHandle(h));
        EXPECT_EQ(t.cbAfter, sizeOf(psz)) << std::hex << t.fOpen;
    }

    ASSERT_EQ(SUCCESS, RTFileRemove(psz));
    for (uint64_t fOpen : {0x182, 0x282, 0x382}) {
        uAction = 99;
        EXPECT_EQ(SUCCESS, RTFileOpenPathEx(psz, fOpen, &h, &uAction)) << std::hex << fOpen;
        EXPECT_EQ(RTFACTION_CREATED, uAction) << std::hex << fOpen;
        EXPECT_EQ(SUCCESS, RTFileCloseHandle(h));
        ASSERT_EQ(SUCCESS, RTFileRemove(psz));
    }
}

TEST_F(FileTest, BadArgumentsTouchNoFile)
{
    RTFILE h = (RTFILE)42;
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTFileOpenPathEx(nullptr, 0x302, &h, nullptr));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTFileOpenPathEx(m_strPath.c_str(), 0x302, nullptr, nullptr));
    uint32_t uAction = 99;
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTFileOpenPathEx(m_strPath.c_str(), 0x1301, &h, &uAction));
    EXPECT_EQ(NIL_RTFILE, h);
    EXPECT_EQ(RTFACTION_NONE, uAction);
    EXPECT_EQ(UINT64_MAX, sizeOf(m_strPath.c_str())); // nothing was created
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(NIL_RTFILE));
}

TEST_F(FileTest, WriteSeekSizeAppend)
{
    const char *psz = m_strPath.c_str();
    RTFILE h = NIL_RTFILE;
    ASSERT_EQ(SUCCESS, RTFileOpenPath(&h, psz, 0x303));
    size_t cbWritten = 77;
    EXPECT_EQ(SUCCESS, RTFileWriteBytes(h, "x", 0, &cbWritten));
    EXPECT_EQ(77u, cbWritten); // a write of nothing leaves the count alone
    EXPECT_EQ(SUCCESS, RTFileWriteBytes(h, "0123456789", 10, &cbWritten));
    EXPECT_EQ(10u, cbWritten);
    EXPECT_EQ(10u, RTFileCurrentOffset(h));
    uint64_t off = 0;
    EXPECT_EQ(SUCCESS, RTFileMovePointer(h, -4, RTFILE_SEEK_END, &off));
    EXPECT_EQ(6u, off);
    EXPECT_EQ(SUCCESS, RTFileWriteBytes(h, "ABCDEFGH", 8, nullptr));
    uint64_t cb = 0;
    EXPECT_EQ(SUCCESS, RTFileQueryLength(h, &cb));
    EXPECT_EQ(14u, cb);
    off = 1234;
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTFileMovePointer(h, 0, 3, &off));
    EXPECT_EQ(1234u, off);
    EXPECT_EQ(SUCCESS, RTFileMovePointer(h, UINT64_C(0x100000010), RTFILE_SEEK_BEGIN, &off));
    EXPECT_EQ(UINT64_C(0x100000010), off); // positions past 4 GiB keep their high half
    EXPECT_EQ(SUCCESS, RTFileSync(h));
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(h));

    // The logger's append mode: every write lands at the end whatever the position says.
    ASSERT_EQ(SUCCESS, RTFileOpenPath(&h, psz, 0x186));
    EXPECT_EQ(SUCCESS, RTFileMovePointer(h, 0, RTFILE_SEEK_BEGIN, nullptr));
    EXPECT_EQ(SUCCESS, RTFileWriteBytes(h, "++", 2, nullptr));
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(h));
    EXPECT_EQ(16u, sizeOf(psz));
}

TEST_F(FileTest, ReadsBackWhatIsThereAndZeroAtTheEnd)
{
    writeFile(m_strPath.c_str(), "0123456789");
    RTFILE h = NIL_RTFILE;
    ASSERT_EQ(SUCCESS, RTFileOpenPath(&h, m_strPath.c_str(), RTFOPEN_READ | RTFOPEN_DENY_WRITE));
    char ach[8];
    size_t cbRead = 77;
    EXPECT_EQ(SUCCESS, RTFileReadBytes(h, ach, 0, &cbRead));
    EXPECT_EQ(0u, cbRead);
    EXPECT_EQ(SUCCESS, RTFileReadBytes(h, ach, sizeof(ach), &cbRead));
    EXPECT_EQ("01234567", std::string(ach, cbRead));
    EXPECT_EQ(SUCCESS, RTFileReadBytes(h, ach, sizeof(ach), &cbRead));
    EXPECT_EQ("89", std::string(ach, cbRead)); // what is left, no more
    EXPECT_EQ(SUCCESS, RTFileReadBytes(h, ach, sizeof(ach), &cbRead));
    EXPECT_EQ(0u, cbRead);
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(h));
}

TEST_F(FileTest, ReadsAtAnOffsetWhateverThePositionSays)
{
    writeFile(m_strPath.c_str(), "0123456789");
    RTFILE h = NIL_RTFILE;
    ASSERT_EQ(SUCCESS, RTFileOpenPath(&h, m_strPath.c_str(), RTFOPEN_READ | RTFOPEN_DENY_WRITE));
    ASSERT_EQ(SUCCESS, RTFileMovePointer(h, 7, RTFILE_SEEK_BEGIN, nullptr));
    static const struct
    {
        uint64_t off;
        size_t cb;
        const char *pszWant;
    } s_aCases[] = {
        {0, 4, "0123"},      {6, 8, "6789"},          // what is left, no more
        {9, 1, "9"},         {10, 4, ""},             // at the end
        {11, 4, ""},         {0, 0, ""},              // past it; nothing asked
        {1ull << 40, 4, ""}, {UINT64_MAX - 1, 4, ""}, // not the file position
        {UINT64_MAX, 4, ""},
    };
    for (const auto &c : s_aCases) {
        char ach[8] = {};
        size_t cbRead = 77;
        EXPECT_EQ(SUCCESS, RTFileReadBytesAt(h, c.off, ach, c.cb, &cbRead)) << c.off;
        EXPECT_EQ(c.pszWant, std::string(ach, cbRead)) << c.off;
    }
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(h));
}

TEST_F(FileTest, SeeksToPositionsWhoseLowHalfIsAllOnes)
{
    // SetFilePointer answers such a position with the value that also means failure, and a
    // back end that drops the high half lands 4 GiB away.
    RTFILE h = NIL_RTFILE;
    ASSERT_EQ(SUCCESS, RTFileOpenPath(&h, m_strPath.c_str(), 0x303));
    static const struct
    {
        int64_t off;
        uint32_t uMethod;
        int rc;
        uint64_t offWant; // also where a failed move leaves the position
    } s_aSeeks[] = {
        {INT64_C(0xFFFFFFFF), RTFILE_SEEK_BEGIN, SUCCESS, UINT64_C(0xFFFFFFFF)},
        {0, RTFILE_SEEK_CURRENT, SUCCESS, UINT64_C(0xFFFFFFFF)},
        {INT64_C(0x100000000), RTFILE_SEEK_CURRENT, SUCCESS, UINT64_C(0x1FFFFFFFF)},
        {INT64_C(0x1FFFFFFFF), RTFILE_SEEK_BEGIN, SUCCESS, UINT64_C(0x1FFFFFFFF)},
        {-INT64_C(0x100000000), RTFILE_SEEK_CURRENT, SUCCESS, UINT64_C(0xFFFFFFFF)},
        {INT64_C(0xFFFFFFFF), RTFILE_SEEK_END, SUCCESS, UINT64_C(0xFFFFFFFF)}, // the file is empty
        {-1, RTFILE_SEEK_BEGIN, ERR_SEEK_BEFORE_START, UINT64_C(0xFFFFFFFF)},
        {-INT64_C(0x100000000), RTFILE_SEEK_CURRENT, ERR_SEEK_BEFORE_START, UINT64_C(0xFFFFFFFF)},
        {-1, RTFILE_SEEK_END, ERR_SEEK_BEFORE_START, UINT64_C(0xFFFFFFFF)},
    };
    for (const auto &t : s_aSeeks) {
        uint64_t off = 1234;
        EXPECT_EQ(t.rc, RTFileMovePointer(h, t.off, t.uMethod, &off)) << t.off << " " << t.uMethod;
        EXPECT_EQ(t.rc == SUCCESS ? t.offWant : 1234, off) << t.off << " " << t.uMethod;
        EXPECT_EQ(t.offWant, RTFileCurrentOffset(h)) << t.off << " " << t.uMethod;
    }
    // A byte written there lands there: the system saw the high half too.
    EXPECT_EQ(SUCCESS, RTFileWriteBytes(h, "x", 1, nullptr));
    uint64_t cb = 0;
    EXPECT_EQ(SUCCESS, RTFileQueryLength(h, &cb));
    EXPECT_EQ(UINT64_C(0x100000000), cb);
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(h));
}

TEST_F(FileTest, RenameAndRemove)
{
    const char *pszSrc = m_strPath.c_str(), *pszDst = m_strOther.c_str();
    EXPECT_EQ(ERR_NO_SUCH_FILE, RTFileRemove(pszSrc));
    EXPECT_EQ(ERR_NO_SUCH_FILE, RTFileMoveName(pszSrc, pszDst, 0));
    EXPECT_EQ(ERR_BAD_POINTER, RTFileMoveName(nullptr, pszDst, 0));
    EXPECT_EQ(ERR_BAD_POINTER, RTFileMoveName(pszSrc, (const char *)(uintptr_t)4095, 0));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTFileMoveName(pszSrc, pszDst, 2));

    writeFile(pszSrc, "source");
    writeFile(pszDst, "target!");
    EXPECT_EQ(ERR_EXISTS_ALREADY, RTFileMoveName(pszSrc, pszDst, 0));
    EXPECT_EQ(7u, sizeOf(pszDst));
    EXPECT_EQ(SUCCESS, RTFileMoveName(pszSrc, pszDst, RTFILEMOVE_REPLACE));
    EXPECT_EQ(6u, sizeOf(pszDst));
    EXPECT_EQ(UINT64_MAX, sizeOf(pszSrc));
    EXPECT_EQ(SUCCESS, RTFileMoveName(pszDst, pszSrc, 0));
    EXPECT_EQ(SUCCESS, RTFileRemove(pszSrc));
    EXPECT_EQ(ERR_NO_SUCH_FILE, RTFileRemove(pszSrc));
    EXPECT_EQ(ERR_UNEXPECTED_DIRECTORY, RTFileMoveName(".", pszDst, 0));
}

} // namespace
