// tests/fuzz/strnum-fuzz.cpp: the number parsers on arbitrary text never read past the terminator
// and agree with a plain 128-bit reference, overflow included.
#include "fuzz.h"

#include <zema/err.h>
#include <zema/string.h>

#include <algorithm>
#include <memory>
#include <string.h>

namespace {

// Letters count up to 35, enough for base 36. The terminator and other characters give 99, above
// any base used here, so one "< uBase" test ends the digit loop at the end of the text as well.
unsigned digit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return (unsigned)(ch - '0');
    if (ch >= 'a' && ch <= 'z')
        return (unsigned)(ch - 'a' + 10);
    if (ch >= 'A' && ch <= 'Z')
        return (unsigned)(ch - 'A' + 10);
    return 99;
}

struct REFERENCE
{
    int rc; // SUCCESS, INF_NUMBER_OVERFLOW or ERR_NUMBER_MISSING
    bool fNegative;
    unsigned __int128 uMagnitude; // saturated just above 2^64
    uint64_t u64Wrapped;          // magnitude modulo 2^64
    // Offset of the first unconsumed character; 0 when no digit was found, even if signs or a
    // prefix were skipped.
    size_t offEnd;
};

REFERENCE reference(const char *psz, unsigned uBase)
{
    REFERENCE r = {};
    size_t i = 0;
    // Each '-' flips the sign and each '+' resets it to positive: "--5" and "-+5" are positive,
    // "+-5" is negative.
    for (; psz[i] == '+' || psz[i] == '-'; i++)
        r.fNegative = psz[i] == '-' ? !r.fNegative : false;
    if (uBase == 0) {
        // The prefix counts only with a hex digit behind it. "0xg" is therefore decimal 0 ending
        // at the 'x', and "08" is decimal 8 because 8 is no octal digit.
        if (psz[i] == '0' && (psz[i + 1] == 'x' || psz[i + 1] == 'X') && digit(psz[i + 2]) < 16)
            uBase = 16, i += 2;
        else if (psz[i] == '0' && psz[i + 1] >= '0' && psz[i + 1] <= '7')
            uBase = 8, i += 1;
        else
            uBase = 10;
    } else if (uBase == 16 && psz[i] == '0' && (psz[i + 1] == 'x' || psz[i + 1] == 'X')
               && digit(psz[i + 2]) < 16)
        i += 2;
    size_t iDigits = i;
    const unsigned __int128 uCap = (unsigned __int128)UINT64_MAX + 1;
    for (; digit(psz[i]) < uBase; i++) {
        // Capping at 2^64 after each digit keeps the next product far inside 128 bits, and a
        // capped value stays capped however many digits follow.
        r.uMagnitude = std::min(r.uMagnitude * uBase + digit(psz[i]), uCap);
        r.u64Wrapped = r.u64Wrapped * uBase + digit(psz[i]);
    }
    if (i == iDigits) {
        r.rc = ERR_NUMBER_MISSING;
        r.offEnd = 0;
        return r;
    }
    r.rc = r.uMagnitude >= uCap ? INF_NUMBER_OVERFLOW : SUCCESS;
    r.offEnd = i;
    return r;
}

// Only a plain success gives way to a trailing status; an overflow or dropped sign outranks it.
// "12 " gives INF_TRAILING_BLANKS, "12 x" gives INF_TRAILING_TEXT.
int trailing(int rc, const char *pszEnd)
{
    if (rc != SUCCESS || !*pszEnd)
        return rc;
    while (*pszEnd == ' ' || *pszEnd == '\t')
        pszEnd++;
    return *pszEnd ? INF_TRAILING_TEXT : INF_TRAILING_BLANKS;
}

} // namespace

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    if (cbData < 1)
        return 0;
    unsigned uBase = pbData[0] % 37;
    size_t cch = std::min<size_t>(cbData - 1, 256);
    // Exactly sized with its terminator, so any read past it is caught.
    std::unique_ptr<char[]> pszText(new char[cch + 1]);
    memcpy(pszText.get(), pbData + 1, cch);
    pszText[cch] = '\0';
    const char *psz = pszText.get();
    // The input may hold a NUL, so the length is taken again to bound the end pointer by the C
    // string.
    cch = strlen(psz);

    REFERENCE r = reference(psz, uBase);

    // Starts nonzero, so the zero expected for a missing number must have been stored by the
    // parser.
    uint64_t u64 = 1;
    char *pszEnd = nullptr;
    int rc = RTNumParseU64(psz, &pszEnd, uBase, &u64);
    CHECK(pszEnd >= psz && pszEnd <= psz + cch);
    CHECK(pszEnd == psz + r.offEnd);
    if (r.rc == ERR_NUMBER_MISSING)
        CHECK(rc == ERR_NUMBER_MISSING && u64 == 0);
    else {
        int rcWant = r.rc;
        if (r.fNegative && rcWant == SUCCESS)
            rcWant = INF_SIGN_DROPPED;
        CHECK(rc == trailing(rcWant, pszEnd));
        // A negative number is stored in two's complement: "-5" gives 2^64 - 5 with
        // INF_SIGN_DROPPED.
        CHECK(u64 == (r.fNegative ? 0 - r.u64Wrapped : r.u64Wrapped));
    }

    int64_t i64 = 1;
    rc = RTNumParseS64(psz, &pszEnd, uBase, &i64);
    CHECK(pszEnd == psz + r.offEnd);
    if (r.rc != ERR_NUMBER_MISSING) {
        const unsigned __int128 uLimit = (unsigned __int128)1 << 63;
        // The negative range reaches one further: -2^63 fits, +2^63 does not.
        bool fFits = r.fNegative ? r.uMagnitude <= uLimit : r.uMagnitude < uLimit;
        CHECK(rc == trailing(fFits ? SUCCESS : INF_NUMBER_OVERFLOW, pszEnd));
        if (fFits)
            CHECK(i64
                  == (r.fNegative ? (int64_t)(0 - (uint64_t)r.uMagnitude) : (int64_t)r.uMagnitude));
    }

    uint32_t u32 = 1;
    rc = RTNumParseU32All(psz, uBase, &u32);
    if (r.rc == ERR_NUMBER_MISSING)
        CHECK(rc == ERR_NUMBER_MISSING);
    else if (psz[r.offEnd] != '\0')
        CHECK(rc == ERR_TRAILING_TEXT || rc == ERR_TRAILING_BLANKS);
    else {
        // The 64-bit result (two's complement for a negative number) must fit 32 bits.
        uint64_t u64Result = r.fNegative ? 0 - r.u64Wrapped : r.u64Wrapped;
        // "-1" becomes 2^64 - 1 and overflows, while "-0" fits and reports only the dropped sign.
        // The low 32 bits are expected in either case.
        int rcWant = r.rc == INF_NUMBER_OVERFLOW || u64Result > UINT32_MAX ? INF_NUMBER_OVERFLOW
                     : r.fNegative                                         ? INF_SIGN_DROPPED
                                                                           : SUCCESS;
        CHECK(rc == rcWant && u32 == (uint32_t)u64Result);
    }

    int8_t i8 = 1;
    rc = RTNumParseS8All(psz, uBase, &i8);
    if (r.rc != ERR_NUMBER_MISSING && psz[r.offEnd] == '\0') {
        bool fFits = r.fNegative ? r.uMagnitude <= 128 : r.uMagnitude <= 127;
        CHECK(fFits ? rc == SUCCESS
                          && i8 == (int8_t)(r.fNegative ? -(int)r.uMagnitude : (int)r.uMagnitude)
                    : rc == INF_NUMBER_OVERFLOW);
    }

    uint8_t ab[16];
    // Half the text length, at most 16 bytes; "abc" asks for one byte and leaves a digit over.
    size_t cbHex = cch / 2 < sizeof(ab) ? cch / 2 : sizeof(ab);
    rc = RTStrDecodeHexBytes(psz, ab, cbHex, uBase & 1);
    CHECK(rc == SUCCESS || rc == INF_TRAILING_TEXT || rc == INF_TRAILING_BLANKS
          || rc == ERR_UNPAIRED_HEX_DIGIT || rc == ERR_BUFFER_TOO_SMALL
          || rc == ERR_BUFFER_NOT_FILLED);
    (void)RTNumToS32(psz);
    return 0;
}
