// tests/string/string-test.cpp: tagged string memory, bounded copy and append, comparisons and
// blank skipping.
#include <zema/err.h>
#include <zema/string.h>
#include <zema/utf8.h>

#include "internal/mem.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

const char g_szTag[] = "tests/string/string-test";

struct AllocFailure
{
    explicit AllocFailure(uint32_t cAllowed) { rtMemBlockFailAfter(cAllowed); }
    ~AllocFailure() { rtMemBlockFailAfter(UINT32_MAX); }
};

int sign(int i)
{
    return (i > 0) - (i < 0);
}

} // namespace

TEST(StrMemory, NewCloneAndResize)
{
    char *psz = RTStrNewTagged(0, g_szTag);
    ASSERT_NE(nullptr, psz);
    EXPECT_STREQ("", psz);
    RTStrRelease(psz);

    psz = RTStrCloneNTagged("abcdef", 3, g_szTag);
    EXPECT_STREQ("abc", psz);
    RTStrRelease(psz);
    psz = RTStrCloneNTagged("ab\0cd", 5, g_szTag);
    EXPECT_STREQ("ab", psz) << "stops at the NUL";
    RTStrRelease(psz);

    char *pszCopy = reinterpret_cast<char *>(&pszCopy);
    {
        AllocFailure failure(0);
        EXPECT_EQ(nullptr, RTStrCloneTagged("x", g_szTag));
        EXPECT_EQ(ERR_NO_MEMORY_FOR_UTF8, RTStrCloneExTagged(&pszCopy, "x", g_szTag));
        EXPECT_EQ(nullptr, pszCopy);
    }
    ASSERT_EQ(SUCCESS, RTStrCloneNExTagged(&pszCopy, "hello", 4, g_szTag));
    EXPECT_STREQ("hell", pszCopy);

    ASSERT_EQ(SUCCESS, RTStrResizeTagged(&pszCopy, 3, g_szTag));
    EXPECT_STREQ("he", pszCopy) << "last byte of the block is the NUL";
    {
        AllocFailure failure(0);
        char *pszOld = pszCopy;
        EXPECT_EQ(ERR_NO_MEMORY_FOR_UTF8, RTStrResizeTagged(&pszCopy, 100, g_szTag));
        EXPECT_EQ(pszOld, pszCopy);
        EXPECT_STREQ("he", pszCopy);
    }
    ASSERT_EQ(SUCCESS, RTStrResizeTagged(&pszCopy, 0, g_szTag));
    EXPECT_EQ(nullptr, pszCopy);
    ASSERT_EQ(SUCCESS, RTStrResizeTagged(&pszCopy, 8, g_szTag));
    EXPECT_STREQ("", pszCopy) << "a fresh block starts empty";
    EXPECT_EQ('\0', pszCopy[7]);
    RTStrRelease(pszCopy);
    RTStrRelease(nullptr);
}

TEST(StrCopyBounded, TruncatesAndTerminates)
{
    static const struct
    {
        const char *pszSrc;
        size_t cbDst;
        int rc;
        const char *pszExpected; // nullptr: buffer untouched
    } s_aTests[] = {
        {"abc", 4, SUCCESS, "abc"},                // fits with its NUL
        {"abc", 3, ERR_BUFFER_TOO_SMALL, "ab"},    // one byte short
        {"abc", 1, ERR_BUFFER_TOO_SMALL, ""},      // room for the NUL only
        {"abc", 0, ERR_BUFFER_TOO_SMALL, nullptr}, // no room at all: nothing written
        {"", 1, SUCCESS, ""},                      // empty source
    };
    for (const auto &t : s_aTests) {
        char szBuf[8];
        memset(szBuf, 'X', sizeof(szBuf));
        EXPECT_EQ(t.rc, RTStrCopyBounded(szBuf, t.cbDst, t.pszSrc))
            << t.pszSrc << " into " << t.cbDst;
        if (t.pszExpected) {
            EXPECT_STREQ(t.pszExpected, szBuf) << t.pszSrc << " into " << t.cbDst;
        }
        EXPECT_EQ('X', szBuf[t.cbDst]) << t.pszSrc << " into " << t.cbDst << ": wrote past it";
    }
}

TEST(StrCatBounded, AppendsIntoTheRemainingSpace)
{
    char szBuf[8];
    strcpy(szBuf, "ab");
    EXPECT_EQ(SUCCESS, RTStrCatBounded(szBuf, sizeof(szBuf), "cde"));
    EXPECT_STREQ("abcde", szBuf);
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTStrCatBounded(szBuf, sizeof(szBuf), "fghij"));
    EXPECT_STREQ("abcdefg", szBuf);
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTStrCatBounded(szBuf, sizeof(szBuf), "z"));
    EXPECT_STREQ("abcdefg", szBuf) << "full buffer stays as it was";

    memset(szBuf, 'X', sizeof(szBuf));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTStrCatBounded(szBuf, sizeof(szBuf), "a"));
    EXPECT_EQ(0, memcmp(szBuf, "XXXXXXXX", 8)) << "no NUL in the buffer: untouched";
}

TEST(StrCompare, OrdersBytesUnsignedAndNullFirst)
{
    static const char s_sz[] = "same";
    static const struct
    {
        const char *psz1;
        const char *psz2;
        int iSign;
    } s_aTests[] = {
        {"abc", "abc", 0},     // equal
        {"abc", "abd", -1},    // last byte decides
        {"ab", "abc", -1},     // prefix sorts first
        {"\x80", "a", 1},      // bytes are unsigned
        {nullptr, "", -1},     // null before any string
        {"", nullptr, 1},      // any string after null
        {nullptr, nullptr, 0}, // both null
        {s_sz, s_sz, 0},       // identical pointers
    };
    for (const auto &t : s_aTests)
        EXPECT_EQ(t.iSign, sign(RTStrCompare(t.psz1, t.psz2)))
            << (t.psz1 ? t.psz1 : "(null)") << " vs " << (t.psz2 ? t.psz2 : "(null)");
    EXPECT_EQ(0, RTStrCompareN("abcX", "abcY", 3));
    EXPECT_GT(0, RTStrCompareN("abcX", "abcY", 4));
    EXPECT_GT(0, RTStrCompareN(nullptr, "a", 1));
}

TEST(StrCompareNoCase, FoldsWithTheUnicodeCaseTables)
{
    static const struct
    {
        const char *psz1;
        const char *psz2;
        int iSign;
    } s_aTests[] = {
        {"Hello", "hELLO", 0},                                       // ASCII
        {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC", 0}, // ÄÖÜ vs äöü
        {"\xCE\xA3", "\xCF\x82", 0},                 // Σ vs final ς: equal only in upper case
        {"\xC7\x85", "\xC7\x86", 0},                 // title-case ǅ vs ǆ
        {"\xE2\x84\xAA", "k", 0},                    // Kelvin sign folds to k
        {"\xD0\x96", "\xD0\xB6", 0},                 // Cyrillic Ж vs ж
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", 0}, // Deseret, outside the BMP
        {"a", "B", -1},                              // folded values decide
        {"abc", "ab", 1},                            // longer sorts after
        {"\xC3\xA9", "f", 1},                        // é after f
        {"A\xFF", "a\xFF", 0},                       // invalid tail compared byte-wise
        {"\xFF"
         "A",
         "\xFF"
         "a",
         -1},               // byte-wise from the bad code point on
        {nullptr, "a", -1}, // null first
    };
    for (const auto &t : s_aTests) {
        EXPECT_EQ(t.iSign, sign(RTStrCompareNoCase(t.psz1, t.psz2)))
            << (t.psz1 ? t.psz1 : "(null)") << " vs " << t.psz2;
        EXPECT_EQ(-t.iSign, sign(RTStrCompareNoCase(t.psz2, t.psz1)))
            << t.psz2 << " vs " << (t.psz1 ? t.psz1 : "(null)");
    }
}

TEST(StrCompareAsciiNoCase, FoldsOnlyAsciiLetters)
{
    static const struct
    {
        const char *psz;
        const char *pszAscii;
        size_t cchMax;
        int iSign;
    } s_aTests[] = {
        {"ENABLE", "enable", RTSTR_MAX, 0},  // letters fold
        {"enable", "ENABLE", RTSTR_MAX, 0},  // both ways
        {"a", "B", RTSTR_MAX, -1},           // compared folded
        {"[", "a", RTSTR_MAX, -1},           // '[' (0x5B) is not folded: below 'a'
        {"\xC3\xA9", "z", RTSTR_MAX, 1},     // non-ASCII sorts after
        {"", "a", RTSTR_MAX, -1},            // shorter first
        {"enabled", "ENABLE", RTSTR_MAX, 1}, // longer after
        {"enabled", "ENABLE", 6, 0},         // but not within the length
        {"\xFF"
         "a",
         "\xFF"
         "A",
         RTSTR_MAX, 1}, // invalid UTF-8: byte-wise from there
    };
    for (const auto &t : s_aTests) {
        int i = t.cchMax == RTSTR_MAX ? RTStrCompareAsciiNoCase(t.psz, t.pszAscii)
                                      : RTStrCompareAsciiNoCaseN(t.psz, t.pszAscii, t.cchMax);
        EXPECT_EQ(t.iSign, sign(i)) << t.psz << " vs " << t.pszAscii << " max " << t.cchMax;
    }
}

TEST(StrSkipBlanks, SkipsSpaceAndTabToCarriageReturn)
{
    static const char s_sz[] = " \t\n\v\f\rx y";
    EXPECT_EQ(s_sz + 6, RTStrSkipBlanks(s_sz));
    EXPECT_EQ(s_sz + 6, RTStrSkipBlanks(s_sz + 6));
    static const char s_szOther[] = "\x08\x0E";
    EXPECT_EQ(s_szOther, RTStrSkipBlanks(s_szOther)) << "0x08 is no blank";
    EXPECT_EQ(s_szOther + 1, RTStrSkipBlanks(s_szOther + 1)) << "nor is 0x0E";
}
