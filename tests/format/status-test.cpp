// tests/format/status-test.cpp: status lookup and the packed status texts.
#include <string>

#include <zema/err.h>
#include <zema/status.h>

#include "format-test-util.h"

namespace {
// The output callback for the printers below: pv is the std::string that collects the text. A call
// with a null pach appends nothing, and each call reports cch as written, so a printer's returned
// total can be compared with the size of the string.
size_t AppendOutput(void *pv, const char *pach, size_t cch)
{
    if (pach)
        ((std::string *)pv)->append(pach, cch);
    return cch;
}

struct StatusCheck
{
    int rc;
    const char *pszName;
    const char *pszMessage;
};

// Every constant of the status list, generated from it.
#define RT_STATUS_CHECK(value, name, message) {value, name, message},
const StatusCheck g_aChecks[] = {
#include "status-check.h"
};
#undef RT_STATUS_CHECK
} // namespace

TEST(Status, EveryConstantHasItsNameAndMessage)
{
    // Both counts are needed: the loop below walks only g_aChecks, so it would not notice an extra
    // record in the lookup table.
    EXPECT_EQ((uint32_t)RT_STATUS_COUNT, g_cRTStatusRecs);
    EXPECT_EQ((size_t)RT_STATUS_COUNT, RT_ELEMENTS(g_aChecks));
    for (const StatusCheck &t : g_aChecks) {
        // An assertion rather than an expectation, so the test stops at the first constant that
        // has no record.
        ASSERT_GE(RTStatusFind(t.rc), 0) << t.pszName;
        EXPECT_NE('\0', t.pszMessage[0]) << t.pszName;
        EXPECT_EQ(t.pszName, Fmt("%Rrc", t.rc));
        EXPECT_EQ(t.pszMessage, Fmt("%Rrs", t.rc)) << t.pszName;
        EXPECT_EQ(std::string(t.pszName) + " (" + std::to_string(t.rc) + ") - " + t.pszMessage,
                  Fmt("%Rra", t.rc));
    }
}

TEST(Status, LookupFindsTheEndsAndNotTheGaps)
{
    // Records are sorted ascending, so the ends are the smallest and the largest value.
    ASSERT_GT(g_cRTStatusRecs, 2u);
    // Strictly ascending also rules out two records with the same value.
    for (uint32_t i = 1; i < g_cRTStatusRecs; i++)
        ASSERT_LT(RTStatusGetValue((int)i - 1), RTStatusGetValue((int)i)) << "record " << i;
    EXPECT_EQ(0, RTStatusFind(ERR_BAD_CRYPTO_ALGORITHM));
    EXPECT_EQ((int)g_cRTStatusRecs - 1, RTStatusFind(INF_NO_LOGGER));
    char szName[64];
    // The returned length is 13 and leaves out the terminator, which the string comparison on the
    // next line depends on.
    EXPECT_EQ(strlen("INF_NO_LOGGER"), RTStatusGetName((int)g_cRTStatusRecs - 1, szName, 64));
    EXPECT_STREQ("INF_NO_LOGGER", szName);
    // Values around and beyond the records, including the 16-bit and 32-bit limits. The last one
    // has the same low 16 bits as ERR_NO_SUCH_FILE, so a lookup that narrowed its argument to 16
    // bits would wrongly find it.
    static const int s_aGaps[] = {ERR_BAD_CRYPTO_ALGORITHM - 1,
                                  -23501,
                                  -1,
                                  1,
                                  -99,
                                  22303,
                                  32767,
                                  -32768,
                                  INT32_MIN,
                                  INT32_MAX,
                                  0x10000 + ERR_NO_SUCH_FILE};
    for (int rc : s_aGaps)
        EXPECT_EQ(-1, RTStatusFind(rc)) << rc;
    EXPECT_EQ(-1, RTWinStatusFind(1));
    EXPECT_EQ(0, RTWinStatusFind(0));
}

TEST(Status, PrintersReportWhatTheyEmit)
{
    char achWork[RTSTATUS_WORK_BUFFER];
    std::string str;
    // A value without a record is printed as its decimal number, here six characters including the
    // sign.
    EXPECT_EQ(6u, RTStatusPrintName(-12345, AppendOutput, &str, achWork));
    EXPECT_EQ("-12345", str);
    str.clear();
    // INT32_MIN has no positive counterpart in an int, so this covers a sign handling that negates
    // the value.
    size_t cch = RTStatusPrintUnknown(INT32_MIN, AppendOutput, &str, achWork);
    EXPECT_EQ("Unknown Status -2147483648 (0x80000000)", str);
    EXPECT_EQ(str.size(), cch);
    str.clear();
    cch = RTStatusPrintAll(ERR_TIMED_OUT, AppendOutput, &str, achWork);
    EXPECT_EQ(str.size(), cch);
    // 13 characters of name, a space, "(-40)" and " - " make 22. The message itself is left out of
    // the comparison.
    EXPECT_EQ("ERR_TIMED_OUT (-40) - ", str.substr(0, 22));
}

TEST(Status, UnpackingReadsWordsAndEscapes)
{
    // Pool: the word "hello " at 0, then packed strings.
    static const uint8_t s_abPool[] = {
        'h',  'e',  'l',  'l',  'o',  ' ',                                      // 0: word 0
        0x80, 'a',  0xff, 'b',  0xff, 0xc3, 0xa9, 0xff, 0xf0, 0x9f, 0x98, 0x80, // 6: 12 bytes
        0xff, 0xe2, 0x82, 0xac, 'z',                                            // 18: 5 bytes
        0xff, 0x80, 'q',  0xff,                                                 // 23: bad escapes
        'x',  0x81, 'y', // 27: word 1 is broken
        0xff, 0xc3,      // 30: cut-off sequence
    };
    // Each word packs its offset into the low 22 bits and its length above them. Pool byte 0x80
    // selects word 0 and 0xfe would select word 126, which leaves 0xff as the escape. Word 1
    // starts at 1000, far outside the 32-byte pool.
    static const uint32_t s_auWords[127] = {0u | 6u << 22, 1000u | 4u << 22};
    const RTSTATUSPOOL pool = {s_abPool, sizeof(s_abPool), 1, s_auWords};
    const RTSTATUSPOOL poolPlain = {s_abPool, sizeof(s_abPool), 0, s_auWords};
    // off and cb count packed bytes, while pszWant is the unpacked text. In the first case 0x80
    // becomes "hello ", 'a' stands for itself, and each 0xff introduces one whole character,
    // however many bytes it has. For 0xffffffff with length 2, a 32-bit sum would wrap to 1 and
    // look in range.
    struct
    {
        const RTSTATUSPOOL *pPool;
        uint32_t off, cb;
        const char *pszWant;
    } aCases[] = {
        {&pool, 6, 12, "hello ab\xc3\xa9\xf0\x9f\x98\x80"}, // word, literal escape, UTF-8
        {&pool, 18, 5, "\xe2\x82\xacz"},                    // three-byte sequence
        {&pool, 23, 4, "?q?"},                              // undecodable and trailing 0xff
        {&pool, 27, 3, "x"},                                // a word outside the pool stops
        {&pool, 30, 2, "?"},                                // a sequence cut by the length
        {&pool, 0, 5, "hello"},
        {&pool, sizeof(s_abPool), 0, ""}, // offset past the pool
        {&pool, 30, 3, ""},               // range past the pool
        {&pool, 0xffffffffu, 2, ""},
        {&poolPlain, 0, 6, "hello "}, // an unpacked pool is copied
    };
    for (auto &t : aCases) {
        std::string str;
        size_t cch = RTStatusTextEmit(t.pPool, t.off, t.cb, AppendOutput, &str);
        EXPECT_EQ(t.pszWant, str) << "offset " << t.off << " length " << t.cb;
        EXPECT_EQ(str.size(), cch) << "offset " << t.off;
    }
}
