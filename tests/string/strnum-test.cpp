// tests/string/strnum-test.cpp: the number parsers and hex byte strings.
#include <zema/err.h>
#include <zema/string.h>

#include <gtest/gtest.h>

#include <string.h>
#include <string>

namespace {

/** A 128-bit unsigned value in four 32-bit limbs (the 32-bit build has no 128-bit integer), with
 *  just the arithmetic the overflow table needs. */
struct U128
{
    uint32_t au[4]; // least significant first

    static U128 of(uint64_t u) { return {{(uint32_t)u, (uint32_t)(u >> 32), 0, 0}}; }
    U128 mul(unsigned uFactor) const
    {
        U128 r = {};
        uint64_t uCarry = 0;
        for (int i = 0; i < 4; i++) {
            uint64_t u = (uint64_t)au[i] * uFactor + uCarry;
            r.au[i] = (uint32_t)u;
            uCarry = u >> 32;
        }
        return r;
    }
    U128 add(uint64_t uAdd) const
    {
        U128 r = *this;
        uint64_t uCarry = uAdd;
        for (int i = 0; i < 4 && uCarry; i++) {
            uint64_t u = (uint64_t)r.au[i] + (uint32_t)uCarry;
            r.au[i] = (uint32_t)u;
            uCarry = (uCarry >> 32) + (u >> 32);
        }
        return r;
    }
    U128 div(unsigned uDivisor, unsigned *puRem) const
    {
        U128 r = {};
        uint64_t uRem = 0;
        for (int i = 3; i >= 0; i--) {
            uint64_t u = (uRem << 32) | au[i];
            r.au[i] = (uint32_t)(u / uDivisor);
            uRem = u % uDivisor;
        }
        *puRem = (unsigned)uRem;
        return r;
    }
    bool isZero() const { return !(au[0] | au[1] | au[2] | au[3]); }
    bool above64() const { return (au[2] | au[3]) != 0; }
    uint64_t low64() const { return au[0] | ((uint64_t)au[1] << 32); }
};

/** The digits of u in uBase, as the parsers read them. */
std::string toBase(U128 u, unsigned uBase)
{
    std::string str;
    do {
        unsigned uDigit;
        u = u.div(uBase, &uDigit);
        str.insert(str.begin(), (char)(uDigit < 10 ? '0' + uDigit : 'a' + uDigit - 10));
    } while (!u.isZero());
    return str;
}

} // namespace

TEST(NumParsePrefix, ReadsSignsBasesAndReportsWhatFollows)
{
    static const struct
    {
        const char *psz;
        unsigned uBase;
        int rc;
        uint64_t u64;
        size_t offEnd;
    } s_aTests[] = {
        {"42", 10, SUCCESS, 42, 2},                       // plain
        {"0x1F", 0, SUCCESS, 31, 4},                      // automatic hex
        {"0X1f", 16, SUCCESS, 31, 4},                     // explicit hex skips the prefix
        {"0x", 16, INF_TRAILING_TEXT, 0, 1},              // prefix without digit: reads 0
        {"0xg", 0, INF_TRAILING_TEXT, 0, 1},              // same in automatic base
        {"010", 0, SUCCESS, 8, 3},                        // automatic octal
        {"010", 10, SUCCESS, 10, 3},                      // explicit decimal
        {"09", 0, SUCCESS, 9, 2},                         // 0 then non-octal: decimal
        {"0", 0, SUCCESS, 0, 1},                          // lone zero
        {"zz", 36, SUCCESS, 35 * 36 + 35, 2},             // letters up to base 36
        {"1012", 2, INF_TRAILING_TEXT, 5, 3},             // stops at the first bad digit
        {"12 \t", 10, INF_TRAILING_BLANKS, 12, 2},        // only spaces and tabs follow
        {"12 x", 10, INF_TRAILING_TEXT, 12, 2},           // other text follows blanks
        {"12\n", 10, INF_TRAILING_TEXT, 12, 2},           // a line feed is not a blank here
        {" 12", 10, ERR_NUMBER_MISSING, 0, 0},            // leading blanks are not skipped
        {"", 10, ERR_NUMBER_MISSING, 0, 0},               // empty
        {"-", 10, ERR_NUMBER_MISSING, 0, 0},              // sign only
        {"--7", 10, SUCCESS, 7, 3},                       // two minus signs cancel
        {"-+7", 10, SUCCESS, 7, 3},                       // '+' makes it positive again
        {"+-7", 10, INF_SIGN_DROPPED, UINT64_MAX - 6, 3}, // last '-' makes it negative
        {"-0", 10, INF_SIGN_DROPPED, 0, 2},               // a sign is a sign
        {"-1 ", 10, INF_SIGN_DROPPED, UINT64_MAX, 2},     // a warning hides the trailing blanks
    };
    for (const auto &t : s_aTests) {
        uint64_t u64 = 12345;
        char *pszEnd = nullptr;
        EXPECT_EQ(t.rc, RTNumParseU64(t.psz, &pszEnd, t.uBase, &u64))
            << "'" << t.psz << "' base " << t.uBase;
        EXPECT_EQ(t.u64, u64) << "'" << t.psz << "' base " << t.uBase;
        EXPECT_EQ(t.psz + t.offEnd, pszEnd) << "'" << t.psz << "' base " << t.uBase;
    }
}

TEST(NumParsePrefix, NarrowWidthsFlagOverflowBeforeTrailingText)
{
    uint8_t u8 = 0;
    char *pszEnd = nullptr;
    EXPECT_EQ(INF_TRAILING_TEXT, RTNumParseU8("255.1", &pszEnd, 10, &u8));
    EXPECT_EQ(255, u8);
    // An address part of 256 must not pass as 0 just because a '.' follows.
    EXPECT_EQ(INF_NUMBER_OVERFLOW, RTNumParseU8("256.1", &pszEnd, 10, &u8));
    EXPECT_EQ(0, u8);
    EXPECT_EQ('.', *pszEnd);

    uint32_t u32 = 0;
    EXPECT_EQ(SUCCESS, RTNumParseU32("4294967295", nullptr, 10, &u32));
    EXPECT_EQ(UINT32_MAX, u32);
    EXPECT_EQ(INF_NUMBER_OVERFLOW, RTNumParseU32("4294967296:", nullptr, 10, &u32));
    EXPECT_EQ(0u, u32);
    EXPECT_EQ(INF_NUMBER_OVERFLOW, RTNumParseU32("-1", nullptr, 10, &u32));

    int64_t i64 = 0;
    EXPECT_EQ(SUCCESS, RTNumParseS64("-9223372036854775808", nullptr, 10, &i64));
    EXPECT_EQ(INT64_MIN, i64);
    EXPECT_EQ(INF_NUMBER_OVERFLOW, RTNumParseS64("9223372036854775808", nullptr, 10, &i64));
    EXPECT_EQ(INF_NUMBER_OVERFLOW, RTNumParseS64("-9223372036854775809", nullptr, 10, &i64));
    EXPECT_EQ(INF_TRAILING_BLANKS, RTNumParseS64("-12\t", nullptr, 10, &i64));
    EXPECT_EQ(-12, i64);
}

TEST(NumParseAll, WholeStringRules)
{
    uint64_t u64 = 0;
    EXPECT_EQ(SUCCESS, RTNumParseU64All("0x1F", 0, &u64));
    EXPECT_EQ(31u, u64);
    EXPECT_EQ(SUCCESS, RTNumParseU64All("010", 0, &u64));
    EXPECT_EQ(8u, u64);
    EXPECT_EQ(SUCCESS, RTNumParseU64All("010", 10, &u64));
    EXPECT_EQ(10u, u64);
    EXPECT_EQ(ERR_TRAILING_TEXT, RTNumParseU64All("0x", 16, &u64));
    EXPECT_EQ(0u, u64);
    EXPECT_EQ(INF_SIGN_DROPPED, RTNumParseU64All("-1", 10, &u64));
    EXPECT_EQ(UINT64_MAX, u64);
    EXPECT_EQ(ERR_TRAILING_BLANKS, RTNumParseU64All("-1 ", 10, &u64)) << "warning, then blanks";
    EXPECT_EQ(ERR_TRAILING_TEXT, RTNumParseU64All("99999999999999999999x", 10, &u64));
    EXPECT_EQ(ERR_NUMBER_MISSING, RTNumParseU64All("x", 10, &u64));

    static const struct
    {
        const char *psz;
        int rc;
        uint8_t u8;
    } s_aU8[] = {
        {"255", SUCCESS, 255},            // top of the range
        {"256", INF_NUMBER_OVERFLOW, 0},  // above it: truncated
        {"-1", INF_NUMBER_OVERFLOW, 255}, // sign dropped, then outside the width
        {"", ERR_NUMBER_MISSING, 0},      // nothing
        {"5 ", ERR_TRAILING_BLANKS, 5},   // blanks after
        {"5x", ERR_TRAILING_TEXT, 5},     // text after
    };
    for (const auto &t : s_aU8) {
        uint8_t u8 = 77;
        EXPECT_EQ(t.rc, RTNumParseU8All(t.psz, 10, &u8)) << "'" << t.psz << "'";
        EXPECT_EQ(t.u8, u8) << "'" << t.psz << "'";
    }

    uint16_t u16 = 0;
    EXPECT_EQ(SUCCESS, RTNumParseU16All("0xffff", 0, &u16));
    EXPECT_EQ(INF_NUMBER_OVERFLOW, RTNumParseU16All("65536", 10, &u16));
    uint32_t u32 = 0;
    EXPECT_EQ(SUCCESS, RTNumParseU32All("037777777777", 0, &u32));
    EXPECT_EQ(UINT32_MAX, u32);
    EXPECT_EQ(INF_NUMBER_OVERFLOW, RTNumParseU32All("0x100000000", 0, &u32));

    static const struct
    {
        const char *psz;
        int rc64, rc32, rc16, rc8;
    } s_aSigned[] = {
        {"-128", SUCCESS, SUCCESS, SUCCESS, SUCCESS},                           // S8 minimum
        {"127", SUCCESS, SUCCESS, SUCCESS, SUCCESS},                            // S8 maximum
        {"128", SUCCESS, SUCCESS, SUCCESS, INF_NUMBER_OVERFLOW},                // above S8
        {"-129", SUCCESS, SUCCESS, SUCCESS, INF_NUMBER_OVERFLOW},               // below S8
        {"-32769", SUCCESS, SUCCESS, INF_NUMBER_OVERFLOW, INF_NUMBER_OVERFLOW}, // below S16
        {"2147483648", SUCCESS, INF_NUMBER_OVERFLOW, INF_NUMBER_OVERFLOW,
         INF_NUMBER_OVERFLOW}, // above S32
        {"-9223372036854775808", SUCCESS, INF_NUMBER_OVERFLOW, INF_NUMBER_OVERFLOW,
         INF_NUMBER_OVERFLOW}, // S64 minimum
        {"9223372036854775808", INF_NUMBER_OVERFLOW, INF_NUMBER_OVERFLOW, INF_NUMBER_OVERFLOW,
         INF_NUMBER_OVERFLOW}, // above S64
        {"1 ", ERR_TRAILING_BLANKS, ERR_TRAILING_BLANKS, ERR_TRAILING_BLANKS,
         ERR_TRAILING_BLANKS}, // blanks
    };
    for (const auto &t : s_aSigned) {
        int64_t i64;
        int32_t i32;
        int16_t i16;
        int8_t i8;
        EXPECT_EQ(t.rc64, RTNumParseS64All(t.psz, 10, &i64)) << "S64 '" << t.psz << "'";
        EXPECT_EQ(t.rc32, RTNumParseS32All(t.psz, 10, &i32)) << "S32 '" << t.psz << "'";
        EXPECT_EQ(t.rc16, RTNumParseS16All(t.psz, 10, &i16)) << "S16 '" << t.psz << "'";
        EXPECT_EQ(t.rc8, RTNumParseS8All(t.psz, 10, &i8)) << "S8 '" << t.psz << "'";
    }
    int64_t i64 = 0;
    EXPECT_EQ(SUCCESS, RTNumParseS64All("-9223372036854775808", 10, &i64));
    EXPECT_EQ(INT64_MIN, i64);
}

// Every value that needs a 65th bit is overflow in every base, including those just above the
// 64-bit range in bases that are not powers of two, which a shift test on the previous value
// misses (21000000000000000000 in base 10: the previous value is below 2^61 and the wrapped new
// value is above it).
TEST(NumParseOverflow, EveryCarryOutOfSixtyFourBitsIsReported)
{
    static const struct
    {
        const char *psz;
        unsigned uBase;
    } s_aMissedByShiftTest[] = {
        {"21000000000000000000", 10},   // between 9 * (2^64 / 9) and 2^61 * 10
        {"23000000000000000000", 10},   // ditto
        {"44wq5ldk0l8u0", 36},          // base 36
        {"63261030450205204023120", 7}, // base 7
    };
    for (const auto &t : s_aMissedByShiftTest) {
        uint64_t u64 = 0;
        EXPECT_EQ(INF_NUMBER_OVERFLOW, RTNumParseU64(t.psz, nullptr, t.uBase, &u64))
            << t.psz << " base " << t.uBase;
    }

    const U128 uTop = U128::of(UINT64_MAX);
    for (unsigned uBase = 2; uBase <= 36; uBase++) {
        unsigned uRem;
        const U128 auValues[] = {
            uTop,                                     // the largest value that fits
            uTop.add(1),                              // 2^64
            uTop.add(uBase),                          // a little above
            uTop.div(uBase, &uRem).add(1).mul(uBase), // first multiple of the base above
            uTop.mul(uBase - 1).div(2, &uRem).add(7), // well above, one more digit
            uTop.mul(uBase).add(uBase - 1),           // the largest with one more digit
        };
        for (const U128 &u : auValues) {
            std::string str = toBase(u, uBase);
            uint64_t u64 = 0;
            int rc = RTNumParseU64All(str.c_str(), uBase, &u64);
            EXPECT_EQ(u.above64() ? INF_NUMBER_OVERFLOW : SUCCESS, rc) << str << " base " << uBase;
            EXPECT_EQ(u.low64(), u64) << str << " base " << uBase << ": truncated value";
        }
    }
}

TEST(NumToS32, AutomaticBaseAndLowBits)
{
    static const struct
    {
        const char *psz;
        int32_t i32;
    } s_aTests[] = {
        {"0x10", 16},       // hex
        {"-5", -5},         // sign
        {"12abc", 12},      // trailing text still converts
        {"junk", 0},        // nothing to convert
        {"0x100000001", 1}, // low 32 bits of a larger value
        {"0xffffffff", -1}, // low 32 bits reinterpreted
    };
    for (const auto &t : s_aTests)
        EXPECT_EQ(t.i32, RTNumToS32(t.psz)) << "'" << t.psz << "'";
}

TEST(StrDecodeHexBytes, PairsDigitsIntoAnExactBuffer)
{
    static const struct
    {
        const char *psz;
        size_t cb;
        uint32_t fFlags;
        int rc;
        const char *pbExpected; // the bytes written
        size_t cbExpected;
    } s_aTests[] = {
        {"00ff7A", 3, 0, SUCCESS, "\x00\xff\x7a", 3},                    // exact
        {"00ff7A  ", 3, 0, INF_TRAILING_BLANKS, "\x00\xff\x7a", 3},      // blanks after
        {"00ff7A z", 3, 0, INF_TRAILING_TEXT, "\x00\xff\x7a", 3},        // text after
        {"00ff7", 3, 0, ERR_UNPAIRED_HEX_DIGIT, "\x00\xff", 2},          // odd digit count
        {"00ff7A11", 3, 0, ERR_BUFFER_TOO_SMALL, "\x00\xff\x7a", 3},     // more than the buffer
        {"00ff", 3, 0, ERR_BUFFER_NOT_FILLED, "\x00\xff", 2},            // fewer
        {"00:ff", 2, 0, ERR_BUFFER_NOT_FILLED, "\x00", 1},               // colons need the flag
        {"0:f:7a", 3, RTSTRHEX_F_SEP_COLON, SUCCESS, "\x00\x0f\x7a", 3}, // single digits in groups
        {"00ff", 2, RTSTRHEX_F_SEP_COLON, SUCCESS, "\x00\xff", 2},       // plain pairs still work
        {"00", 1, 2, ERR_BAD_FLAGS, "", 0},                              // unknown flag
    };
    for (const auto &t : s_aTests) {
        uint8_t abBuf[8];
        memset(abBuf, 0xEE, sizeof(abBuf));
        EXPECT_EQ(t.rc, RTStrDecodeHexBytes(t.psz, abBuf, t.cb, t.fFlags))
            << "'" << t.psz << "' into " << t.cb;
        EXPECT_EQ(0, memcmp(t.pbExpected, abBuf, t.cbExpected)) << "'" << t.psz << "'";
        EXPECT_EQ(0xEE, abBuf[t.cbExpected]) << "'" << t.psz << "'";
    }
}
