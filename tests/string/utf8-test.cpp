// tests/string/utf8-test.cpp: UTF-8 validation and measuring, code point decoding and encoding,
// and the UTF-8 <-> UTF-16 / UTF-32 conversions.
#include <zema/err.h>
#include <zema/string.h>
#include <zema/utf8.h>

#include "internal/format.h"
#include "internal/mem.h"
#include "textpath-testutil.h"

#include <zema/format.h>

#include <gtest/gtest.h>

#include <string.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {

::testing::Environment *const g_pTextPathEnv =
    ::testing::AddGlobalTestEnvironment(new zematest::TextPathEnvironment);

std::string hex(const char *pch, size_t cb)
{
    std::string str;
    char sz[4];
    for (size_t i = 0; i < cb; i++) {
        snprintf(sz, sizeof(sz), "%02X ", (unsigned char)pch[i]);
        str += sz;
    }
    return str;
}

std::string hex(const char *psz)
{
    return hex(psz, strlen(psz));
}

std::string hex16(const RTUTF16 *pwc, size_t cwc)
{
    std::string str;
    char sz[8];
    for (size_t i = 0; i < cwc; i++) {
        snprintf(sz, sizeof(sz), "%04X ", (unsigned)pwc[i]);
        str += sz;
    }
    return str;
}

/** Restores the allocator after an out-of-memory test, whatever the test's outcome. */
struct AllocFailure
{
    explicit AllocFailure(uint32_t cAllowed) { rtMemBlockFailAfter(cAllowed); }
    ~AllocFailure() { rtMemBlockFailAfter(UINT32_MAX); }
};

const char g_szTag[] = "tests/string/utf8-test";

} // namespace

TEST(Utf8Validation, ClassifiesEverySequenceForm)
{
    static const struct
    {
        const char *psz;
        size_t cchMax;
        int rc;
        size_t cCps;    // code points before the end or the bad sequence
        size_t cbValid; // bytes before the end or the bad sequence
        size_t cwc;     // UTF-16 units on success
    } s_aTests[] = {
        {"", RTSTR_MAX, SUCCESS, 0, 0, 0},                        // empty text
        {"abc", RTSTR_MAX, SUCCESS, 3, 3, 3},                     // plain ASCII
        {"ab\0cd", 5, SUCCESS, 2, 2, 2},                          // NUL inside the length ends it
        {"abcd", 2, SUCCESS, 2, 2, 2},                            // the length ends it
        {"\xC2\x80", RTSTR_MAX, SUCCESS, 1, 2, 1},                // smallest two-byte form
        {"\xC0\x80", RTSTR_MAX, ERR_MALFORMED_UTF8, 0, 0, 0},     // overlong NUL
        {"\xC1\xBF", RTSTR_MAX, ERR_MALFORMED_UTF8, 0, 0, 0},     // overlong 0x7F
        {"\xE0\x9F\xBF", RTSTR_MAX, ERR_MALFORMED_UTF8, 0, 0, 0}, // overlong 0x7FF
        {"\xED\x9F\xBF", RTSTR_MAX, SUCCESS, 1, 3, 1}, // U+D7FF, just below the surrogates
        {"x\xED\xA0\x80", RTSTR_MAX, ERR_SURROGATE_CODE_POINT, 1, 1, 0},   // U+D800
        {"\xED\xBF\xBF", RTSTR_MAX, ERR_SURROGATE_CODE_POINT, 0, 0, 0},    // U+DFFF
        {"\xEF\xBF\xBD", RTSTR_MAX, SUCCESS, 1, 3, 1},                     // U+FFFD
        {"\xEF\xBF\xBE", RTSTR_MAX, ERR_NONCHARACTER_CODE_POINT, 0, 0, 0}, // U+FFFE
        {"\xEF\xBF\xBF", RTSTR_MAX, ERR_NONCHARACTER_CODE_POINT, 0, 0, 0}, // U+FFFF
        {"\xF0\x8F\xBF\xBF", RTSTR_MAX, ERR_MALFORMED_UTF8, 0, 0, 0},      // overlong 0xFFFF
        {"\xF0\x9F\x98\x80", RTSTR_MAX, SUCCESS, 1, 4, 2}, // U+1F600: one code point, a pair
        {"\xF4\x8F\xBF\xBF", RTSTR_MAX, SUCCESS, 1, 4, 2}, // U+10FFFF, the last one
        {"\xF4\x90\x80\x80", RTSTR_MAX, ERR_CODE_POINT_TOO_LARGE, 0, 0, 0}, // 0x110000
        {"\xF8\x88\x80\x80\x80", RTSTR_MAX, ERR_CODE_POINT_TOO_LARGE, 0, 0,
         0},                                                              // five bytes, 0x200000
        {"\xF8\x87\xBF\xBF\xBF", RTSTR_MAX, ERR_MALFORMED_UTF8, 0, 0, 0}, // five bytes, overlong
        {"\xFC\x84\x80\x80\x80\x80", RTSTR_MAX, ERR_CODE_POINT_TOO_LARGE, 0, 0,
         0}, // six bytes, 0x4000000
        {"\xFC\x83\xBF\xBF\xBF\xBF", RTSTR_MAX, ERR_MALFORMED_UTF8, 0, 0, 0}, // six bytes, overlong
        {"ab\x80", RTSTR_MAX, ERR_MALFORMED_UTF8, 2, 2, 0},   // stray continuation byte
        {"\xFE", RTSTR_MAX, ERR_MALFORMED_UTF8, 0, 0, 0},     // never a lead byte
        {"\xFF", RTSTR_MAX, ERR_MALFORMED_UTF8, 0, 0, 0},     // never a lead byte
        {"\xC3", RTSTR_MAX, ERR_MALFORMED_UTF8, 0, 0, 0},     // cut off by the terminator
        {"\xE2\x82", RTSTR_MAX, ERR_MALFORMED_UTF8, 0, 0, 0}, // cut off by the terminator
        {"\xC3"
         "a",
         RTSTR_MAX, ERR_MALFORMED_UTF8, 0, 0, 0},      // continuation missing
        {"a\xC3\xA9", 2, ERR_MALFORMED_UTF8, 1, 1, 0}, // cut off by the length
        {"a\xC3\xA9", 3, SUCCESS, 2, 3, 2},            // exactly inside the length
    };
    for (const auto &t : s_aTests) {
        size_t cCps = 99, cb = 99, cwc = 99;
        EXPECT_EQ(t.rc, RTUtf8CountCodePoints(t.psz, t.cchMax, &cCps, &cb)) << hex(t.psz);
        EXPECT_EQ(t.cCps, cCps) << hex(t.psz);
        EXPECT_EQ(t.cbValid, cb) << hex(t.psz);
        EXPECT_EQ(t.rc, RTUtf8MeasureUtf16(t.psz, t.cchMax, &cwc)) << hex(t.psz);
        EXPECT_EQ(t.rc == SUCCESS ? t.cwc : RTSTR_MAX, cwc) << hex(t.psz);
        if (t.cchMax == RTSTR_MAX) {
            EXPECT_EQ(t.rc == SUCCESS ? t.cCps : 0, RTUtf8CountCodePointsSimple(t.psz))
                << hex(t.psz);
        }
    }
}

// The ASCII fast path works in aligned blocks; every offset of the byte that ends the run, at
// every alignment of the text, must give the same answer as a byte-by-byte walk.
TEST(Utf8Validation, FindsRunEndAtEveryOffsetAndAlignment)
{
    alignas(64) char abBuf[64 + 200 + 64];
    for (size_t offAlign = 0; offAlign < 17; offAlign++) {
        char *psz = abBuf + offAlign;
        for (size_t i = 0; i < 200; i++) {
            memset(abBuf, 'a', sizeof(abBuf));
            abBuf[sizeof(abBuf) - 1] = '\0';
            psz[i] = '\x80';
            size_t cCps = 0, cb = 0;
            EXPECT_EQ(ERR_MALFORMED_UTF8, RTUtf8CountCodePoints(psz, RTSTR_MAX, &cCps, &cb))
                << "align " << offAlign << " offset " << i;
            EXPECT_EQ(i, cb) << "align " << offAlign << " offset " << i;

            psz[i] = '\0';
            EXPECT_EQ(SUCCESS, RTUtf8CountCodePoints(psz, RTSTR_MAX, &cCps, &cb));
            EXPECT_EQ(i, cb) << "align " << offAlign << " NUL at " << i;

            psz[i] = 'a';
            EXPECT_EQ(SUCCESS, RTUtf8CountCodePoints(psz, i, &cCps, &cb));
            EXPECT_EQ(i, cb) << "align " << offAlign << " length " << i;
            EXPECT_EQ(i, cCps) << "align " << offAlign << " length " << i;
        }
    }
}

namespace {

/** Mixed text for the block tests: every form length, and the values at the edges of the ranges
 *  a lead byte allows, so each lands at many offsets of a 16-byte block. */
struct MixedText
{
    std::string strUtf8;
    std::vector<RTUTF16> vecUtf16;
    std::vector<size_t> vecFormEnds; // byte offset after each form
    std::vector<size_t> vecUnitEnds; // units after each form

    void add(RTUNICP uCp)
    {
        char sz[8];
        strUtf8.append(sz, RTUtf8EncodeCp(sz, uCp));
        if (uCp > 0xFFFF) {
            vecUtf16.push_back((RTUTF16)(0xD800 + ((uCp - 0x10000) >> 10)));
            vecUtf16.push_back((RTUTF16)(0xDC00 + ((uCp - 0x10000) & 0x3FF)));
        } else
            vecUtf16.push_back((RTUTF16)uCp);
        vecFormEnds.push_back(strUtf8.size());
        vecUnitEnds.push_back(vecUtf16.size());
    }
    void addAscii(size_t cch)
    {
        for (size_t i = 0; i < cch; i++)
            add('a' + i % 26);
    }
    void addMixed(unsigned cRounds)
    {
        static const RTUNICP s_auCps[] = {'a',   0xE9,   0x4E2D, 0x1F600,  'b',  0x7FF,
                                          0x800, 0xD7FF, 0xE000, 0xFFFD,   0x80, 0x10000,
                                          'c',   0xFF,   0x9FA5, 0x10FFFF, 0xA0, 'd'};
        for (unsigned i = 0; i < cRounds; i++)
            for (RTUNICP uCp : s_auCps)
                add(uCp);
    }
};

/** Copies cch bytes at pch and a NUL so that they start offPage (below 4096) bytes into a 4 KiB
 *  page of vecBuf, with room on both sides, and returns the copy. */
char *placeInPage(std::vector<char> &vecBuf, const char *pch, size_t cch, size_t offPage)
{
    vecBuf.assign(3 * 4096 + cch + 64, '\x55');
    uintptr_t uBase = ((uintptr_t)vecBuf.data() + 4095) & ~(uintptr_t)4095;
    char *psz = reinterpret_cast<char *>(uBase) + 4096 + offPage;
    memcpy(psz, pch, cch);
    psz[cch] = '\0';
    return psz;
}

} // namespace

// The block fast path reads 32-byte windows around 16-byte steps; a form of every kind, good or
// bad, after every count of ASCII bytes and in front of and across a page boundary must give the
// same answer as the rules applied byte by byte.
TEST(Utf8Blocks, JudgesEveryFormAtEveryOffsetOfABlock)
{
    static const struct
    {
        const char *pszSeq;
        int rc;
        size_t offBad; // where in the sequence the fault lies
        RTUNICP uCp;   // on success (RTUNICP_INVALID: the NUL ends the text)
    } s_aTests[] = {
        {"\xC2\x80", SUCCESS, 0, 0x80},                               // smallest two-byte form
        {"\xDF\xBF", SUCCESS, 0, 0x7FF},                              // largest two-byte form
        {"\xE0\xA0\x80", SUCCESS, 0, 0x800},                          // smallest three-byte form
        {"\xED\x9F\xBF", SUCCESS, 0, 0xD7FF},                         // below the surrogates
        {"\xEE\x80\x80", SUCCESS, 0, 0xE000},                         // above the surrogates
        {"\xEF\xBF\xBD", SUCCESS, 0, 0xFFFD},                         // below the noncharacters
        {"\xF0\x90\x80\x80", SUCCESS, 0, 0x10000},                    // smallest four-byte form
        {"\xF4\x8F\xBF\xBF", SUCCESS, 0, 0x10FFFF},                   // the last code point
        {"", SUCCESS, 0, RTUNICP_INVALID},                            // the NUL ends the text
        {"\xC0\x80", ERR_MALFORMED_UTF8, 0, 0},                       // overlong NUL
        {"\xC1\xBF", ERR_MALFORMED_UTF8, 0, 0},                       // overlong 0x7F
        {"\xE0\x9F\xBF", ERR_MALFORMED_UTF8, 0, 0},                   // overlong 0x7FF
        {"\xED\xA0\x80", ERR_SURROGATE_CODE_POINT, 0, 0},             // U+D800
        {"\xED\xBF\xBF", ERR_SURROGATE_CODE_POINT, 0, 0},             // U+DFFF
        {"\xEF\xBF\xBE", ERR_NONCHARACTER_CODE_POINT, 0, 0},          // U+FFFE
        {"\xEF\xBF\xBF", ERR_NONCHARACTER_CODE_POINT, 0, 0},          // U+FFFF
        {"\xF0\x8F\xBF\xBF", ERR_MALFORMED_UTF8, 0, 0},               // overlong 0xFFFF
        {"\xF4\x90\x80\x80", ERR_CODE_POINT_TOO_LARGE, 0, 0},         // 0x110000
        {"\xF5\x80\x80\x80", ERR_CODE_POINT_TOO_LARGE, 0, 0},         // lead byte above F4
        {"\xF8\x88\x80\x80\x80", ERR_CODE_POINT_TOO_LARGE, 0, 0},     // five bytes
        {"\xF8\x87\xBF\xBF\xBF", ERR_MALFORMED_UTF8, 0, 0},           // five bytes, overlong
        {"\xFC\x84\x80\x80\x80\x80", ERR_CODE_POINT_TOO_LARGE, 0, 0}, // six bytes
        {"\x80", ERR_MALFORMED_UTF8, 0, 0},                           // stray continuation byte
        {"\xBF", ERR_MALFORMED_UTF8, 0, 0},                           // stray continuation byte
        {"\xFE", ERR_MALFORMED_UTF8, 0, 0},                           // never a lead byte
        {"\xFF", ERR_MALFORMED_UTF8, 0, 0},                           // never a lead byte
        {"\xC3", ERR_MALFORMED_UTF8, 0, 0},                           // continuation missing
        {"\xE4\xB8", ERR_MALFORMED_UTF8, 0, 0},                       // one continuation missing
        {"\xF0\x9F\x98", ERR_MALFORMED_UTF8, 0, 0},                   // one continuation missing
        {"\xC3\xA9\xA9", ERR_MALFORMED_UTF8, 2, 0},                   // one continuation too many
        {"\xE4\xB8\xAD\x80", ERR_MALFORMED_UTF8, 3, 0},               // one continuation too many
    };
    std::vector<char> vecBuf;
    static const size_t s_aoffPages[] = {64, 1, 2, 4096 - 40, 4096 - 20};
    for (const auto &t : s_aTests) {
        for (size_t cchAscii = 0; cchAscii < 48; cchAscii++) {
            // ASCII, a few mixed forms, a block of plain ASCII inside mixed text, mixed forms
            // again (so the step before is not plain ASCII), the form under test, and mixed text
            // after it that starts with a lead byte.
            MixedText head;
            head.addAscii(cchAscii);
            head.add(0x4E2D), head.add('x'), head.add(0xE9), head.add(0x1F600);
            head.addAscii(17);
            head.add(0xE9), head.add(0x4E2D);
            MixedText tail;
            tail.add('z');
            tail.addMixed(3);
            std::string strSeq = t.uCp == RTUNICP_INVALID ? std::string(1, '\0') : t.pszSeq;
            std::string strText = head.strUtf8 + strSeq + tail.strUtf8;
            size_t offSeq = head.strUtf8.size();
            std::vector<RTUTF16> vecExpected = head.vecUtf16;
            size_t cbValid = offSeq + t.offBad;
            if (t.rc == SUCCESS && t.uCp != RTUNICP_INVALID) {
                MixedText form;
                form.add(t.uCp);
                vecExpected.insert(vecExpected.end(), form.vecUtf16.begin(), form.vecUtf16.end());
                vecExpected.insert(vecExpected.end(), tail.vecUtf16.begin(), tail.vecUtf16.end());
                cbValid = strText.size();
            }
            for (size_t offPage : s_aoffPages) {
                const char *psz = placeInPage(vecBuf, strText.data(), strText.size(), offPage);
                std::string strWhat = "ASCII " + std::to_string(cchAscii) + ", page offset "
                                      + std::to_string(offPage) + ": " + hex(t.pszSeq);

                size_t cCps = 0, cb = 0;
                EXPECT_EQ(t.rc, RTUtf8CountCodePoints(psz, RTSTR_MAX, &cCps, &cb)) << strWhat;
                EXPECT_EQ(cbValid, cb) << strWhat;
                size_t cwcMeasured = 0;
                EXPECT_EQ(t.rc, RTUtf8MeasureUtf16(psz, RTSTR_MAX, &cwcMeasured)) << strWhat;
                if (t.rc == SUCCESS) {
                    EXPECT_EQ(vecExpected.size(), cwcMeasured) << strWhat;
                }

                // A caller buffer of exactly the size needed, and a guard unit after it.
                std::vector<RTUTF16> vecOut(vecExpected.size() + 2, 0x5858);
                RTUTF16 *pwc = vecOut.data();
                size_t cwc = 99;
                EXPECT_EQ(t.rc, RTStrToUtf16Ex(psz, RTSTR_MAX, &pwc, vecExpected.size() + 1, &cwc,
                                               g_szTag))
                    << strWhat;
                EXPECT_EQ(0x5858, vecOut[vecExpected.size() + 1]) << strWhat << ": wrote past it";
                if (t.rc == SUCCESS) {
                    EXPECT_EQ(vecExpected.size(), cwc) << strWhat;
                    EXPECT_TRUE(std::equal(vecExpected.begin(), vecExpected.end(), vecOut.begin()))
                        << strWhat << ": " << hex16(vecOut.data(), vecExpected.size());
                    EXPECT_EQ(0, vecOut[vecExpected.size()]) << strWhat;
                } else
                    EXPECT_EQ(0, vecOut[0]) << strWhat;
            }
        }
    }
}

// A length limit may cut a form anywhere in a block: the cut form is malformed, the forms before
// it convert, and no byte after the limit is used.
TEST(Utf8Blocks, CutsAtTheLengthAnywhereInABlock)
{
    MixedText text;
    text.addMixed(4);
    text.addAscii(20); // the limit may fall in an all-ASCII block too
    text.addMixed(1);
    for (size_t cchMax = 0; cchMax <= text.strUtf8.size(); cchMax++) {
        size_t iForm = 0;
        while (iForm < text.vecFormEnds.size() && text.vecFormEnds[iForm] <= cchMax)
            iForm++;
        size_t cbWhole = iForm ? text.vecFormEnds[iForm - 1] : 0;
        size_t cwcWhole = iForm ? text.vecUnitEnds[iForm - 1] : 0;
        int rcExpected = cbWhole == cchMax ? SUCCESS : ERR_MALFORMED_UTF8;
        // The byte after the limit would complete the form: it must not be looked at.
        std::string strText = text.strUtf8;
        size_t cCps = 0, cb = 0;
        EXPECT_EQ(rcExpected, RTUtf8CountCodePoints(strText.c_str(), cchMax, &cCps, &cb))
            << "limit " << cchMax;
        EXPECT_EQ(cbWhole, cb) << "limit " << cchMax;
        EXPECT_EQ(iForm, cCps) << "limit " << cchMax;

        std::vector<RTUTF16> vecOut(text.vecUtf16.size() + 2, 0x5858);
        RTUTF16 *pwc = vecOut.data();
        size_t cwc = 99;
        EXPECT_EQ(rcExpected,
                  RTStrToUtf16Ex(strText.c_str(), cchMax, &pwc, vecOut.size(), &cwc, g_szTag))
            << "limit " << cchMax;
        if (rcExpected == SUCCESS) {
            EXPECT_EQ(cwcWhole, cwc) << "limit " << cchMax;
            EXPECT_TRUE(std::equal(vecOut.begin(), vecOut.begin() + (ptrdiff_t)cwcWhole,
                                   text.vecUtf16.begin()))
                << "limit " << cchMax;
            EXPECT_EQ(0, vecOut[cwcWhole]) << "limit " << cchMax;
        } else
            EXPECT_EQ(0, vecOut[0]) << "limit " << cchMax;
    }
}

// A caller buffer may run out at any unit of mixed text: the forms that fit are kept whole, the
// rest is still validated.
TEST(Utf8Blocks, FillsACallerBufferToTheLastWholeForm)
{
    MixedText text;
    text.addMixed(4);
    for (size_t cwcBuffer = 1; cwcBuffer <= text.vecUtf16.size() + 1; cwcBuffer++) {
        size_t iForm = 0;
        while (iForm < text.vecUnitEnds.size() && text.vecUnitEnds[iForm] < cwcBuffer)
            iForm++;
        size_t cwcWhole = iForm ? text.vecUnitEnds[iForm - 1] : 0;
        std::vector<RTUTF16> vecOut(cwcBuffer + 1, 0x5858);
        RTUTF16 *pwc = vecOut.data();
        size_t cwc = 99;
        EXPECT_EQ(cwcBuffer > text.vecUtf16.size() ? SUCCESS : ERR_BUFFER_TOO_SMALL,
                  RTStrToUtf16Ex(text.strUtf8.c_str(), RTSTR_MAX, &pwc, cwcBuffer, &cwc, g_szTag))
            << "buffer " << cwcBuffer;
        EXPECT_EQ(cwcWhole, cwc) << "buffer " << cwcBuffer;
        EXPECT_TRUE(
            std::equal(vecOut.begin(), vecOut.begin() + (ptrdiff_t)cwcWhole, text.vecUtf16.begin()))
            << "buffer " << cwcBuffer;
        EXPECT_EQ(0, vecOut[cwcWhole]) << "buffer " << cwcBuffer;
        EXPECT_EQ(0x5858, vecOut[cwcBuffer]) << "buffer " << cwcBuffer << ": wrote past it";
    }
    // A fault after the cut still counts.
    std::string strBad = text.strUtf8 + "\xED\xA0\x80";
    RTUTF16 awc[8];
    RTUTF16 *pwc = awc;
    EXPECT_EQ(ERR_SURROGATE_CODE_POINT,
              RTStrToUtf16Ex(strBad.c_str(), RTSTR_MAX, &pwc, RT_ELEMENTS(awc), nullptr, g_szTag));
    EXPECT_EQ(0, awc[0]);
}

TEST(Utf8Validation, HonoursLengthFlags)
{
    const uint32_t fTerm = RTUTF8_VALIDATE_F_TERMINATOR, fExact = RTUTF8_VALIDATE_F_EXACT_LENGTH;
    static const struct
    {
        const char *psz;
        size_t cchMax;
        uint32_t fFlags;
        int rc;
    } s_aTests[] = {
        {"abc", 3, 4, ERR_BAD_ARGUMENT},                   // unknown flag
        {"abc", 3, 0, SUCCESS},                            // no terminator needed
        {"abc", 3, fTerm, ERR_BUFFER_TOO_SMALL},           // terminator beyond the length
        {"abc", 4, fTerm, SUCCESS},                        // terminator is the last byte
        {"abc", 3, fExact, SUCCESS},                       // fills the length exactly
        {"abc", 4, fExact, ERR_BUFFER_NOT_FILLED},         // one byte short
        {"abc", 4, fExact | fTerm, SUCCESS},               // text and terminator fill it
        {"abc", 5, fExact | fTerm, ERR_BUFFER_NOT_FILLED}, // one byte short
        {"abc", 3, fExact | fTerm, ERR_BUFFER_TOO_SMALL},  // terminator does not fit
        {"\xC0\x80", 2, fExact, ERR_MALFORMED_UTF8},       // encoding is checked first
        {"", 0, fTerm, ERR_BUFFER_TOO_SMALL},              // no room for anything
    };
    for (const auto &t : s_aTests)
        EXPECT_EQ(t.rc, RTUtf8Validate(t.psz, t.cchMax, t.fFlags))
            << hex(t.psz) << " max " << t.cchMax << " flags " << t.fFlags;
}

TEST(Utf8Decode, DecodesLenientlyAndAdvances)
{
    static const struct
    {
        const char *psz;
        int rc;
        RTUNICP uCp;
        size_t cbAdvance;
    } s_aTests[] = {
        {"A", SUCCESS, 0x41, 1},                              // ASCII
        {"", SUCCESS, 0, 1},                                  // the terminator is consumed too
        {"\xC3\xA9", SUCCESS, 0xE9, 2},                       // two bytes
        {"\xE2\x82\xAC", SUCCESS, 0x20AC, 3},                 // three bytes
        {"\xF0\x9F\x98\x80", SUCCESS, 0x1F600, 4},            // four bytes
        {"\xF4\x90\x80\x80", SUCCESS, 0x110000, 4},           // beyond U+10FFFF is accepted here
        {"\xF7\xBF\xBF\xBF", SUCCESS, 0x1FFFFF, 4},           // largest four-byte value
        {"\xF8\x88\x80\x80\x80", SUCCESS, 0x200000, 5},       // five bytes
        {"\xFD\xBF\xBF\xBF\xBF\xBF", SUCCESS, 0x7FFFFFFF, 6}, // six bytes
        {"\xC0\x80", ERR_MALFORMED_UTF8, RTUNICP_INVALID, 1}, // overlong
        {"\xF8\x87\xBF\xBF\xBF", ERR_MALFORMED_UTF8, RTUNICP_INVALID, 1},  // overlong five bytes
        {"\xED\xA0\x80", ERR_SURROGATE_CODE_POINT, RTUNICP_INVALID, 1},    // surrogate
        {"\xEF\xBF\xBF", ERR_NONCHARACTER_CODE_POINT, RTUNICP_INVALID, 1}, // noncharacter
        {"\xC3", ERR_MALFORMED_UTF8, RTUNICP_INVALID, 1}, // cut off by the terminator
        {"\x80", ERR_MALFORMED_UTF8, RTUNICP_INVALID, 1}, // continuation byte
    };
    for (const auto &t : s_aTests) {
        const char *psz = t.psz;
        RTUNICP uCp = 12345;
        EXPECT_EQ(t.rc, RTUtf8DecodeCp(&psz, &uCp)) << hex(t.psz);
        EXPECT_EQ(t.uCp, uCp) << hex(t.psz);
        EXPECT_EQ(t.cbAdvance, (size_t)(psz - t.psz)) << hex(t.psz);
    }
}

TEST(Utf8Decode, KeepsToTheByteBudget)
{
    const char *const pszStart = "\xC3\xA9z";
    const char *psz = pszStart;
    size_t cch = 1;
    RTUNICP uCp = 0;
    EXPECT_EQ(ERR_MALFORMED_UTF8, RTUtf8DecodeCpN(&psz, &cch, &uCp)); // the form needs 2
    EXPECT_EQ(RTUNICP_INVALID, uCp);
    EXPECT_EQ(0u, cch);
    EXPECT_EQ(1, psz - pszStart);

    psz = pszStart;
    cch = 3;
    EXPECT_EQ(SUCCESS, RTUtf8DecodeCpN(&psz, &cch, &uCp));
    EXPECT_EQ(0xE9u, uCp);
    EXPECT_EQ(1u, cch);
    EXPECT_EQ(SUCCESS, RTUtf8DecodeCpN(&psz, &cch, &uCp));
    EXPECT_EQ((RTUNICP)'z', uCp);
    EXPECT_EQ(0u, cch);
    EXPECT_EQ(ERR_STRING_EXHAUSTED, RTUtf8DecodeCpN(&psz, &cch, &uCp));
    EXPECT_EQ(RTUNICP_INVALID, uCp);
    EXPECT_EQ(3, psz - pszStart);
}

TEST(Utf8Decode, StepsBackOneCodePoint)
{
    static const char s_sz[] = "a\xC3\xA9\xF0\x9F\x98\x80\x80z";
    static const struct
    {
        size_t off;     // position to step back from
        size_t offPrev; // expected start of the previous code point
    } s_aTests[] = {
        {0, 0}, // at the start: stays
        {1, 0}, // after ASCII
        {3, 1}, // after a two-byte form
        {7, 3}, // after a four-byte form
        {8, 7}, // after a stray continuation byte: one byte
        {9, 8}, // after ASCII again
        {5, 4}, // inside a form: the lead byte does not end here, one byte
    };
    for (const auto &t : s_aTests)
        EXPECT_EQ(s_sz + t.offPrev, RTUtf8PrevCp(s_sz, s_sz + t.off)) << "from " << t.off;
    EXPECT_EQ(s_sz + 2, RTUtf8PrevCp(s_sz + 2, s_sz + 3)) << "never before the start";
}

TEST(Utf8Encode, WritesEveryFormLength)
{
    static const struct
    {
        RTUNICP uCp;
        const char *pszExpected;
    } s_aTests[] = {
        {0x24, "\x24"},                           // one byte
        {0x7FF, "\xDF\xBF"},                      // largest two-byte value
        {0x20AC, "\xE2\x82\xAC"},                 // three bytes
        {0x1F600, "\xF0\x9F\x98\x80"},            // four bytes
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},           // largest four-byte value
        {0x200000, "\xF8\x88\x80\x80\x80"},       // five bytes
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},  // six bytes
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"}, // largest six-byte value
        {0x80000000, "\x7F"},                     // bit 31: no form
    };
    for (const auto &t : s_aTests) {
        char szBuf[8];
        memset(szBuf, 'X', sizeof(szBuf));
        char *pszEnd = RTUtf8EncodeCp(szBuf, t.uCp);
        size_t cb = strlen(t.pszExpected);
        EXPECT_EQ(cb, (size_t)(pszEnd - szBuf)) << std::hex << t.uCp;
        EXPECT_EQ(hex(t.pszExpected), hex(szBuf, (size_t)(pszEnd - szBuf))) << std::hex << t.uCp;
        EXPECT_EQ('X', szBuf[cb]) << "no terminator is written";
    }
}

TEST(Utf16Decode, DecodesPairsAndRejectsStrays)
{
    static const struct
    {
        RTUTF16 awc[3];
        int rc;
        RTUNICP uCp;
        size_t cwcAdvance;
    } s_aTests[] = {
        {{0x41, 0}, SUCCESS, 0x41, 1},                                  // ASCII
        {{0xD7FF, 0}, SUCCESS, 0xD7FF, 1},                              // below the surrogates
        {{0xE000, 0}, SUCCESS, 0xE000, 1},                              // above them
        {{0xFFFD, 0}, SUCCESS, 0xFFFD, 1},                              // last plain unit
        {{0xD83D, 0xDE00, 0}, SUCCESS, 0x1F600, 2},                     // pair
        {{0xDBFF, 0xDFFF, 0}, SUCCESS, 0x10FFFF, 2},                    // last pair
        {{0xD800, 0}, ERR_MALFORMED_UTF16, RTUNICP_INVALID, 1},         // lone high surrogate
        {{0xD800, 0x41, 0}, ERR_MALFORMED_UTF16, RTUNICP_INVALID, 1},   // high without low
        {{0xDC00, 0xD800, 0}, ERR_MALFORMED_UTF16, RTUNICP_INVALID, 1}, // low first
        {{0xFFFE, 0}, ERR_NONCHARACTER_CODE_POINT, RTUNICP_INVALID, 1}, // noncharacter
        {{0xFFFF, 0}, ERR_NONCHARACTER_CODE_POINT, RTUNICP_INVALID, 1}, // noncharacter
    };
    for (const auto &t : s_aTests) {
        const RTUTF16 *pwc = t.awc;
        RTUNICP uCp = 12345;
        EXPECT_EQ(t.rc, RTUtf16DecodeCp(&pwc, &uCp)) << hex16(t.awc, 3);
        EXPECT_EQ(t.uCp, uCp) << hex16(t.awc, 3);
        EXPECT_EQ(t.cwcAdvance, (size_t)(pwc - t.awc)) << hex16(t.awc, 3);

        RTUTF16 awcBig[3];
        for (size_t i = 0; i < 3; i++)
            awcBig[i] = (RTUTF16)(((t.awc[i] & 0xFF) << 8) | (t.awc[i] >> 8));
        pwc = awcBig;
        uCp = 12345;
        EXPECT_EQ(t.rc, RTUtf16BigDecodeCp(&pwc, &uCp)) << "big-endian " << hex16(t.awc, 3);
        EXPECT_EQ(t.uCp, uCp) << "big-endian " << hex16(t.awc, 3);
        EXPECT_EQ(t.cwcAdvance, (size_t)(pwc - awcBig)) << "big-endian " << hex16(t.awc, 3);
    }
}

TEST(Utf8ToUtf16, CallerBufferMustHoldTextAndTerminator)
{
    // "a", U+1F600, "b": four units and the terminator.
    const char *psz = "a\xF0\x9F\x98\x80"
                      "b";
    static const struct
    {
        size_t cwcBuffer;
        int rc;
        size_t cwcWritten;
    } s_aTests[] = {
        {5, SUCCESS, 4},              // exactly length + 1
        {9, SUCCESS, 4},              // roomier
        {4, ERR_BUFFER_TOO_SMALL, 3}, // no room for the terminator: "a" + pair
        {3, ERR_BUFFER_TOO_SMALL, 1}, // the pair is never split
        {2, ERR_BUFFER_TOO_SMALL, 1}, // "a" only
        {1, ERR_BUFFER_TOO_SMALL, 0}, // the terminator only
    };
    static const RTUTF16 s_awcExpected[] = {'a', 0xD83D, 0xDE00, 'b'};
    for (const auto &t : s_aTests) {
        RTUTF16 awcBuf[10];
        for (auto &wc : awcBuf)
            wc = 0x5858;
        RTUTF16 *pwc = awcBuf;
        size_t cwc = 99;
        EXPECT_EQ(t.rc, RTStrToUtf16Ex(psz, RTSTR_MAX, &pwc, t.cwcBuffer, &cwc, g_szTag))
            << "buffer " << t.cwcBuffer;
        EXPECT_EQ(awcBuf, pwc);
        EXPECT_EQ(t.cwcWritten, cwc) << "buffer " << t.cwcBuffer;
        EXPECT_EQ(0, memcmp(s_awcExpected, awcBuf, t.cwcWritten * sizeof(RTUTF16)))
            << "buffer " << t.cwcBuffer << ": " << hex16(awcBuf, 5);
        EXPECT_EQ(0, awcBuf[t.cwcWritten]) << "buffer " << t.cwcBuffer;
        EXPECT_EQ(0x5858, awcBuf[t.cwcBuffer]) << "buffer " << t.cwcBuffer << ": wrote past it";
    }
}

// The ASCII widening takes the first block unaligned and then aligned blocks and rounds of
// four, with an overlapping last block: a run that ends in any of the ways a run can end, at any
// length and any alignment of text and buffer, gives exactly what the rules give unit by unit,
// and nothing past its end is written. (ctest runs this once per fast path.)
TEST(Utf8ToUtf16, WidensAsciiRunsToEveryEndAtEveryAlignment)
{
    enum END
    {
        kEndNul,    // terminated text
        kEndForm,   // a two-byte form follows, then three ASCII bytes up to the limit
        kEndLimit,  // the length limit, more ASCII after it
        kEndRoom,   // the caller's buffer, more ASCII after it
        kEndBadByte // a stray continuation byte
    };
    alignas(64) char abText[64 + 320 + 64];
    constexpr size_t kcwcGuard = 4;
    std::vector<RTUTF16> vecOut(2 + 320 + 64 + kcwcGuard);
    for (size_t offAlign = 0; offAlign < 64; offAlign++)
        for (size_t cchRun = 0; cchRun <= 300; cchRun++)
            for (END enmEnd : {kEndNul, kEndForm, kEndLimit, kEndRoom, kEndBadByte})
                for (size_t offOut : {0, 1}) {
                    char *psz = abText + offAlign;
                    memset(abText, 'q', sizeof(abText));
                    abText[sizeof(abText) - 1] = '\0';
                    for (size_t i = 0; i < cchRun; i++)
                        psz[i] = (char)(' ' + (i * 7 + offAlign) % 95);
                    size_t cchLimit = RTSTR_MAX;
                    std::vector<RTUTF16> vecWanted(psz, psz + cchRun);
                    int rcWanted = SUCCESS;
                    switch (enmEnd) {
                    case kEndNul:
                        psz[cchRun] = '\0';
                        break;
                    case kEndForm:
                        memcpy(psz + cchRun, "\xC3\xA9", 2);
                        cchLimit = cchRun + 2 + 3;
                        vecWanted.insert(vecWanted.end(), {0xE9, 'q', 'q', 'q'});
                        break;
                    case kEndLimit:
                        cchLimit = cchRun;
                        break;
                    case kEndRoom:
                        rcWanted = ERR_BUFFER_TOO_SMALL;
                        break;
                    case kEndBadByte:
                        psz[cchRun] = '\x80';
                        rcWanted = ERR_MALFORMED_UTF8;
                        vecWanted.clear();
                        break;
                    }
                    // Room to spare, so that the text decides where the run ends, but for
                    // the run that the room ends; the units around the buffer must stay.
                    size_t const cwcBuffer =
                        enmEnd == kEndRoom ? cchRun + 1 : vecOut.size() - offOut - kcwcGuard;
                    std::fill(vecOut.begin(), vecOut.end(), 0x5858);
                    RTUTF16 *pwc = vecOut.data() + offOut;
                    size_t cwc = 99;
                    ASSERT_EQ(rcWanted,
                              RTStrToUtf16Ex(psz, cchLimit, &pwc, cwcBuffer, &cwc, g_szTag))
                        << "align " << offAlign << " run " << cchRun << " end " << enmEnd;
                    size_t const cwcWanted = vecWanted.size();
                    ASSERT_EQ(rcWanted == ERR_MALFORMED_UTF8 ? 0 : cwcWanted, cwc)
                        << "align " << offAlign << " run " << cchRun << " end " << enmEnd;
                    ASSERT_TRUE(std::equal(vecWanted.begin(), vecWanted.end(), pwc))
                        << "align " << offAlign << " run " << cchRun << " end " << enmEnd << ": "
                        << hex16(pwc, cwcWanted);
                    ASSERT_EQ(0, pwc[cwcWanted]);
                    for (size_t i = 0; i < vecOut.size(); i++)
                        if (i < offOut || i >= offOut + cwcBuffer) {
                            ASSERT_EQ(0x5858, vecOut[i])
                                << "align " << offAlign << " run " << cchRun << " end " << enmEnd
                                << ": unit " << i - offOut << " written";
                        }
                }
}

TEST(Utf8ToUtf16, InvalidInputLeavesAnEmptyString)
{
    RTUTF16 awcBuf[8];
    for (auto &wc : awcBuf)
        wc = 0x5858;
    RTUTF16 *pwc = awcBuf;
    size_t cwc = 99;
    EXPECT_EQ(ERR_SURROGATE_CODE_POINT,
              RTStrToUtf16Ex("abc\xED\xA0\x80", RTSTR_MAX, &pwc, 8, &cwc, g_szTag));
    EXPECT_EQ(0, awcBuf[0]);
    EXPECT_EQ(0u, cwc);
    EXPECT_EQ(0x5858, awcBuf[7]);

    // A full buffer is no excuse: text after the cut is still validated.
    EXPECT_EQ(ERR_MALFORMED_UTF8,
              RTStrToUtf16Ex("abcdef\xC0\x80", RTSTR_MAX, &pwc, 3, &cwc, g_szTag));
    EXPECT_EQ(0, awcBuf[0]);

    pwc = nullptr;
    EXPECT_EQ(ERR_MALFORMED_UTF8, RTStrToUtf16Ex("\xC0\x80", RTSTR_MAX, &pwc, 0, nullptr, g_szTag));
    EXPECT_EQ(nullptr, pwc);
    pwc = awcBuf;
    EXPECT_EQ(ERR_MALFORMED_UTF8, RTStrToUtf16("\xFF", &pwc, g_szTag));
    EXPECT_EQ(nullptr, pwc);
}

TEST(Utf8ToUtf16, AllocatesAndStopsAtTheLength)
{
    RTUTF16 *pwc = nullptr;
    size_t cwc = 0;
    ASSERT_EQ(SUCCESS, RTStrToUtf16Ex("\xC3\xA9t\xC3\xA9", 3, &pwc, 0, &cwc, g_szTag));
    ASSERT_NE(nullptr, pwc);
    EXPECT_EQ(2u, cwc);
    EXPECT_EQ(0xE9, pwc[0]);
    EXPECT_EQ('t', pwc[1]);
    EXPECT_EQ(0, pwc[2]);
    RTUtf16Free(pwc);

    // A larger requested size is honoured for the allocation (the whole block may be written).
    pwc = nullptr;
    ASSERT_EQ(SUCCESS, RTStrToUtf16Ex("ab", RTSTR_MAX, &pwc, 64, &cwc, g_szTag));
    pwc[63] = 0x1234;
    RTUtf16Free(pwc);

    ASSERT_EQ(SUCCESS, RTStrToUtf16("\xF0\x9F\x98\x80", &pwc, g_szTag));
    EXPECT_EQ(2u, RTUtf16Len(pwc));
    EXPECT_EQ(0xD83D, pwc[0]);
    EXPECT_EQ(0xDE00, pwc[1]);
    RTUtf16Free(pwc);
}

TEST(Utf8ToUtf16, ReportsAllocationFailure)
{
    RTUTF16 *pwc = reinterpret_cast<RTUTF16 *>(&pwc); // must be overwritten
    {
        AllocFailure failure(0);
        EXPECT_EQ(ERR_NO_MEMORY_FOR_UTF16, RTStrToUtf16("abc", &pwc, g_szTag));
    }
    EXPECT_EQ(nullptr, pwc);
    RTUNICP *paCps = nullptr;
    {
        AllocFailure failure(0);
        EXPECT_EQ(ERR_NO_MEMORY_FOR_CODE_POINTS,
                  RTUtf8ToUtf32Ex("abc", RTSTR_MAX, &paCps, 0, nullptr, g_szTag));
    }
    EXPECT_EQ(nullptr, paCps);
    static const RTUTF16 s_awc[] = {'a', 0};
    char *psz = nullptr;
    {
        AllocFailure failure(0);
        EXPECT_EQ(ERR_NO_MEMORY_FOR_UTF8, RTUtf16ConvToUtf8(s_awc, &psz, g_szTag));
    }
    EXPECT_EQ(nullptr, psz);
}

TEST(Utf8ToUtf32, ConvertsWithTheSameBufferRules)
{
    RTUNICP aCps[4] = {7, 7, 7, 7};
    RTUNICP *paCps = aCps;
    size_t cCps = 0;
    EXPECT_EQ(SUCCESS, RTUtf8ToUtf32Ex("a\xF0\x9F\x98\x80", RTSTR_MAX, &paCps, 3, &cCps, g_szTag));
    EXPECT_EQ(2u, cCps);
    EXPECT_EQ(0x61u, aCps[0]);
    EXPECT_EQ(0x1F600u, aCps[1]);
    EXPECT_EQ(0u, aCps[2]);
    EXPECT_EQ(7u, aCps[3]);

    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTUtf8ToUtf32Ex("abc", RTSTR_MAX, &paCps, 3, &cCps, g_szTag));
    EXPECT_EQ(2u, cCps);
    EXPECT_EQ(0u, aCps[2]);

    paCps = nullptr;
    ASSERT_EQ(SUCCESS, RTUtf8ToUtf32Ex("\xE2\x82\xAC", RTSTR_MAX, &paCps, 0, &cCps, g_szTag));
    EXPECT_EQ(1u, cCps);
    EXPECT_EQ(0x20ACu, paCps[0]);
    EXPECT_EQ(0u, paCps[1]);
    RTMemBlockFree(paCps);
}

TEST(Utf16ToUtf8, MeasuresAndValidates)
{
    static const struct
    {
        RTUTF16 awc[4];
        size_t cwcMax;
        int rc;
        size_t cch;
    } s_aTests[] = {
        {{0x41, 0x7F, 0}, RTSTR_MAX, SUCCESS, 2},                       // one byte each
        {{0x80, 0x7FF, 0}, RTSTR_MAX, SUCCESS, 4},                      // two bytes each
        {{0x800, 0xFFFD, 0}, RTSTR_MAX, SUCCESS, 6},                    // three bytes each
        {{0xD83D, 0xDE00, 0}, RTSTR_MAX, SUCCESS, 4},                   // pair: four bytes
        {{0x41, 0x42, 0x43, 0}, 2, SUCCESS, 2},                         // the length ends it
        {{0xD83D, 0xDE00, 0}, 1, ERR_MALFORMED_UTF16, 0},               // pair cut by the length
        {{0xD800, 0}, RTSTR_MAX, ERR_MALFORMED_UTF16, 0},               // lone high surrogate
        {{0xDC00, 0xD800, 0}, RTSTR_MAX, ERR_MALFORMED_UTF16, 0},       // low first
        {{0x41, 0xFFFF, 0}, RTSTR_MAX, ERR_NONCHARACTER_CODE_POINT, 0}, // noncharacter
    };
    for (const auto &t : s_aTests) {
        size_t cch = 99;
        EXPECT_EQ(t.rc, RTUtf16MeasureUtf8(t.awc, t.cwcMax, &cch)) << hex16(t.awc, 4);
        EXPECT_EQ(t.rc == SUCCESS ? t.cch : RTSTR_MAX, cch) << hex16(t.awc, 4);
    }
}

TEST(Utf16ToUtf8, CallerBufferKeepsWholeFormsAndTerminates)
{
    // "a", U+00E9, U+1F600: 1 + 2 + 4 bytes and the NUL.
    static const RTUTF16 s_awc[] = {'a', 0xE9, 0xD83D, 0xDE00, 0};
    static const char s_szUtf8[] = "a\xC3\xA9\xF0\x9F\x98\x80";
    static const struct
    {
        size_t cchBuffer;
        int rc;
        size_t cchWritten;
    } s_aTests[] = {
        {8, SUCCESS, 7},              // exactly length + 1
        {7, ERR_BUFFER_TOO_SMALL, 3}, // the four-byte form does not fit with the NUL
        {4, ERR_BUFFER_TOO_SMALL, 3}, // nor here
        {3, ERR_BUFFER_TOO_SMALL, 1}, // the two-byte form is not split
        {1, ERR_BUFFER_TOO_SMALL, 0}, // the NUL only
    };
    for (const auto &t : s_aTests) {
        char szBuf[12];
        memset(szBuf, 'X', sizeof(szBuf));
        char *psz = szBuf;
        size_t cch = 99;
        EXPECT_EQ(t.rc, RTUtf16ConvToUtf8Ex(s_awc, RTSTR_MAX, &psz, t.cchBuffer, &cch, g_szTag))
            << "buffer " << t.cchBuffer;
        EXPECT_EQ(t.cchWritten, cch) << "buffer " << t.cchBuffer;
        EXPECT_EQ(hex(s_szUtf8, t.cchWritten), hex(szBuf, t.cchWritten));
        EXPECT_EQ('\0', szBuf[t.cchWritten]) << "buffer " << t.cchBuffer;
        EXPECT_EQ('X', szBuf[t.cchBuffer]) << "buffer " << t.cchBuffer << ": wrote past it";
    }
}

TEST(Utf16ToUtf8, FailureKeepsTheValidStartInACallerBuffer)
{
    static const RTUTF16 s_awc[] = {'a', 'b', 0xD800, 'c', 0};
    char szBuf[8];
    memset(szBuf, 'X', sizeof(szBuf));
    char *psz = szBuf;
    size_t cch = 99;
    EXPECT_EQ(ERR_MALFORMED_UTF16, RTUtf16ConvToUtf8Ex(s_awc, RTSTR_MAX, &psz, 8, &cch, g_szTag));
    EXPECT_STREQ("ab", szBuf);
    EXPECT_EQ(2u, cch);

    static const RTUTF16 s_awcLowFirst[] = {0xDC00, 0xD800, 0};
    psz = nullptr;
    EXPECT_EQ(ERR_MALFORMED_UTF16, RTUtf16ConvToUtf8(s_awcLowFirst, &psz, g_szTag));
    EXPECT_EQ(nullptr, psz);
}

// Every scalar value survives UTF-8 -> UTF-16 -> UTF-8 unchanged.
TEST(Utf8RoundTrip, EveryCodePointSurvives)
{
    std::vector<char> vecUtf8;
    vecUtf8.reserve(0x110000 * 4 + 1);
    size_t cCps = 0, cwcExpected = 0;
    for (RTUNICP uCp = 1; uCp <= 0x10FFFF; uCp++) {
        if ((uCp >= 0xD800 && uCp <= 0xDFFF) || uCp == 0xFFFE || uCp == 0xFFFF)
            continue;
        char sz[8];
        char *pszEnd = RTUtf8EncodeCp(sz, uCp);
        vecUtf8.insert(vecUtf8.end(), sz, pszEnd);
        cCps++;
        cwcExpected += uCp > 0xFFFF ? 2 : 1;
    }
    vecUtf8.push_back('\0');

    size_t cCpsCounted = 0;
    ASSERT_EQ(SUCCESS, RTUtf8CountCodePoints(vecUtf8.data(), RTSTR_MAX, &cCpsCounted, nullptr));
    EXPECT_EQ(cCps, cCpsCounted);

    RTUTF16 *pwc = nullptr;
    size_t cwc = 0;
    ASSERT_EQ(SUCCESS, RTStrToUtf16Ex(vecUtf8.data(), RTSTR_MAX, &pwc, 0, &cwc, g_szTag));
    EXPECT_EQ(cwcExpected, cwc);
    char *psz = nullptr;
    size_t cch = 0;
    ASSERT_EQ(SUCCESS, RTUtf16ConvToUtf8Ex(pwc, RTSTR_MAX, &psz, 0, &cch, g_szTag));
    EXPECT_EQ(vecUtf8.size() - 1, cch);
    EXPECT_EQ(0, memcmp(vecUtf8.data(), psz, vecUtf8.size()));
    RTStrRelease(psz);
    RTUtf16Free(pwc);
}

TEST(Utf16Strings, AllocateAndResizeInEvenSizes)
{
    EXPECT_EQ(0u, RTUtf16Len(nullptr));

    RTUTF16 *pwc = RTUtf16AllocTagged(0, g_szTag); // at least one unit
    ASSERT_NE(nullptr, pwc);
    EXPECT_EQ(0, pwc[0]);
    RTUtf16Free(pwc);

    pwc = RTUtf16AllocTagged(5, g_szTag); // rounded up to 6 bytes: three units
    ASSERT_NE(nullptr, pwc);
    EXPECT_EQ(0, pwc[0]);
    pwc[2] = 'x';
    ASSERT_EQ(SUCCESS, RTUtf16ReallocTagged(&pwc, 9, g_szTag)); // 10 bytes: five units
    EXPECT_EQ('x', pwc[2]);
    EXPECT_EQ(0, pwc[4]) << "last unit of the new block";
    {
        AllocFailure failure(0);
        RTUTF16 *pwcOld = pwc;
        EXPECT_EQ(ERR_NO_MEMORY_FOR_UTF8, RTUtf16ReallocTagged(&pwc, 100, g_szTag));
        EXPECT_EQ(pwcOld, pwc);
        RTUTF16 *pwcNone = nullptr;
        EXPECT_EQ(ERR_NO_MEMORY_FOR_UTF16, RTUtf16ReallocTagged(&pwcNone, 100, g_szTag));
        EXPECT_EQ(nullptr, pwcNone);
    }
    ASSERT_EQ(SUCCESS, RTUtf16ReallocTagged(&pwc, 0, g_szTag));
    EXPECT_EQ(nullptr, pwc);

    static const RTUTF16 s_awc[] = {'h', 0xE9, 0};
    pwc = RTUtf16DupTagged(s_awc, g_szTag);
    ASSERT_NE(nullptr, pwc);
    EXPECT_EQ(2u, RTUtf16Len(pwc));
    EXPECT_EQ(0, memcmp(s_awc, pwc, sizeof(s_awc)));
    RTUtf16Free(pwc);
}

namespace {

std::vector<std::string> g_aTagsSeen;

void recordTag(const char *pszTag)
{
    g_aTagsSeen.push_back(pszTag ? pszTag : "(null)");
}

} // namespace

TEST(Utf8Conversions, HandTheCallersTagToTheAllocator)
{
    FNRTMEMBLOCKTAGOBSERVER *pfnPrev = rtMemBlockSetTagObserver(recordTag);
    g_aTagsSeen.clear();

    RTUTF16 *pwsz = nullptr;
    EXPECT_EQ(SUCCESS, RTStrToUtf16("a\xC3\xA9", &pwsz, "tag:to16"));
    RTUTF16 *pwszEx = nullptr;
    EXPECT_EQ(SUCCESS, RTStrToUtf16Ex("abc", RTSTR_MAX, &pwszEx, 0, nullptr, "tag:to16ex"));
    char *psz = nullptr;
    EXPECT_EQ(SUCCESS, RTUtf16ConvToUtf8(pwsz, &psz, "tag:to8"));
    RTUNICP *paCps = nullptr;
    EXPECT_EQ(SUCCESS, RTUtf8ToUtf32Ex("xy", RTSTR_MAX, &paCps, 0, nullptr, "tag:to32"));
    RTUTF16 *pwszDup = RTUtf16DupTagged(pwsz, "tag:dup16");
    char *pszCp = nullptr;
    EXPECT_EQ(SUCCESS, RTStrFromCurrentCP(&pszCp, "plain", "tag:fromcp"));

    rtMemBlockSetTagObserver(pfnPrev);
    // A conversion may take scratch memory under its own tag, but the block it returns must be
    // booked to its caller.
    for (const char *pszTag :
         {"tag:to16", "tag:to16ex", "tag:to8", "tag:to32", "tag:dup16", "tag:fromcp"})
        EXPECT_NE(g_aTagsSeen.end(), std::find(g_aTagsSeen.begin(), g_aTagsSeen.end(), pszTag))
            << pszTag;

    RTUtf16Free(pwsz);
    RTUtf16Free(pwszEx);
    RTUtf16Free(pwszDup);
    RTStrRelease(psz);
    RTStrRelease(pszCp);
    RTMemBlockFree(paCps);
}

namespace {

/** What every text scan makes of one placed text, for comparing the paths. */
struct ScanResults
{
    int rcValidate = 0, rcMeasure = 0, rcConvert = 0;
    size_t cwcMeasured = 0, cchNLen = 0;
    std::vector<RTUTF16> aConverted;
    std::string strPrinted, strAsFormat;
    bool operator==(const ScanResults &) const = default;
};

ScanResults scanAll(const char *psz, size_t cch, bool fTerminated)
{
    ScanResults R;
    size_t const cchLimit = fTerminated ? RTSTR_MAX : cch;
    R.rcValidate = RTUtf8Validate(psz, cchLimit, 0);
    R.rcMeasure = RTUtf8MeasureUtf16(psz, cchLimit, &R.cwcMeasured);
    RTUTF16 *pwc = nullptr;
    size_t cwc = 0;
    R.rcConvert = RTStrToUtf16Ex(psz, cchLimit, &pwc, 0, &cwc, "tests/string/utf8-test");
    if (pwc)
        R.aConverted.assign(pwc, pwc + cwc);
    RTUtf16Free(pwc);
    R.cchNLen = rtFmtStrNLen(psz, cchLimit);
    char szBuf[8192];
    RTStrPrintf(szBuf, sizeof(szBuf), "%.*s|", (int)cch, psz);
    R.strPrinted = szBuf;
    if (fTerminated) {
        RTStrPrintf(szBuf, sizeof(szBuf), psz); // literal text only: none of it holds a '%'
        R.strAsFormat = szBuf;
    }
    return R;
}

TEST(TextFastPaths, StopAtAGuardPageAndAgreeWithTheScalarPath)
{
    zematest::GuardedPage Page;
    ASSERT_TRUE(Page.ok());
    // Each kind of text at every length around the block sizes, ending right at the guard page,
    // with and without a terminator as its last byte.
    static const char *const s_apszUnits[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                              "\xFF"};
    std::vector<std::string> aTexts;
    for (const char *pszUnit : s_apszUnits)
        for (size_t cch : {0,  1,  2,  3,  7,  8,   9,   15,  16,  17,  31,  32,  33,
                           47, 63, 64, 65, 95, 127, 128, 129, 255, 256, 257, 1000}) {
            std::string str;
            while (str.size() + strlen(pszUnit) <= cch)
                str += pszUnit;
            str.append(cch - str.size(), 'z');
            aTexts.push_back(std::string(cch / 2, 'x') + str.substr(0, cch - cch / 2));
            aTexts.push_back(str);
        }
    auto const aPaths = zematest::availableTextPaths();
    for (const std::string &strText : aTexts)
        for (bool fTerminated : {false, true}) {
            std::string strBytes = strText + (fTerminated ? std::string(1, '\0') : "");
            const char *psz = Page.place(strBytes.data(), strBytes.size());
            ScanResults Reference;
            for (const auto &Path : aPaths) {
                zematest::ScopedTextPath Forced(Path.enmPath);
                ScanResults R = scanAll(psz, strText.size(), fTerminated);
                if (Path.enmPath == RTTEXTPATH_SCALAR)
                    Reference = R;
                else
                    EXPECT_TRUE(R == Reference)
                        << Path.pszName << " differs for " << hex(strText.data(), strText.size())
                        << (fTerminated ? " (terminated)" : "");
            }
        }
}

} // namespace
