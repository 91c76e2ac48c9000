// Runtime/common/string/strnum.cpp: number parsing (prefix and whole-string forms) and hex byte
// strings; portable.
#include <zema/err.h>
#include <zema/string.h>

namespace {

/** Digit value of ch in bases up to 36; 255 for anything else. */
inline unsigned digitValue(char ch)
{
    // Going through unsigned char keeps bytes from 0x80 up from becoming negative. In the tests
    // below, a value under the range wraps to a huge number and fails the single comparison.
    unsigned u = (unsigned char)ch;
    if (u - '0' < 10u)
        return u - '0';
    if (u - 'a' < 26u)
        return u - 'a' + 10;
    if (u - 'A' < 26u)
        return u - 'A' + 10;
    return 255;
}

inline bool isHexDigit(char ch)
{
    // The terminator has digit value 255 and fails here, so a chain of tests on psz[0], psz[1] and
    // psz[2] stops before reading past the end.
    return digitValue(ch) < 16;
}

inline bool isOctalDigit(char ch)
{
    return ch >= '0' && ch <= '7';
}

/** True when only spaces and tabs follow psz (which is not at the terminator). */
bool onlyBlanksFollow(const char *psz)
{
    while (*psz == ' ' || *psz == '\t')
        psz++;
    return *psz == '\0';
}

/** The common prefix-form reader: the magnitude in 64 bits, the sign, and a status that is
 *  SUCCESS, INF_NUMBER_OVERFLOW or ERR_NUMBER_MISSING; *ppszEnd is after the last digit. */
int readMagnitude(const char *pszValue, unsigned uBase, uint64_t *pu64, bool *pfNegative,
                  const char **ppszEnd)
{
    const char *psz = pszValue;
    bool fNegative = false;
    // A run of signs is accepted: each '-' flips the sign and each '+' resets it to positive.
    // "--5" is 5, "+-5" is -5 and "-+5" is 5. Blanks are not skipped, so " 5" counts as having no
    // number.
    for (;; psz++) {
        if (*psz == '-')
            fNegative = !fNegative;
        else if (*psz == '+')
            fNegative = false;
        else
            break;
    }
    *pfNegative = fNegative;

    // A prefix counts only if a digit of its base follows. "0x1f" is 31 and "017" is 15, while
    // "0xg" reads as 0 and stops at the 'x', and "08" is decimal 8.
    if (uBase == 0) {
        if (psz[0] == '0' && (psz[1] == 'x' || psz[1] == 'X') && isHexDigit(psz[2])) {
            uBase = 16;
            psz += 2;
        } else if (psz[0] == '0' && isOctalDigit(psz[1])) {
            uBase = 8;
            psz++;
        } else
            uBase = 10;
    } else if (uBase == 16 && psz[0] == '0' && (psz[1] == 'x' || psz[1] == 'X')
               && isHexDigit(psz[2]))
        psz += 2;

    // Every carry out of the 64-bit accumulator is overflow, in every base; the value keeps
    // accumulating modulo 2^64 so the truncated result is still delivered.
    int rc = SUCCESS;
    uint64_t u64 = 0;
    const char *pszDigits = psz;
    for (unsigned uDigit; (uDigit = digitValue(*psz)) < uBase; psz++) {
        uint64_t u64Next;
        // Either step can carry, so both are recorded. For decimal 18446744073709551616, the last
        // multiplication gives 18446744073709551610 without a carry, and adding 6 then wraps to 0.
        bool fCarry = __builtin_mul_overflow(u64, (uint64_t)uBase, &u64Next);
        fCarry |= __builtin_add_overflow(u64Next, (uint64_t)uDigit, &u64Next);
        if (fCarry)
            rc = INF_NUMBER_OVERFLOW;
        u64 = u64Next;
    }
    *pu64 = u64;
    // Without a digit the end goes back to the very start, before any signs: for "-x" it points at
    // the '-'.
    if (psz == pszDigits) {
        *ppszEnd = pszValue;
        return ERR_NUMBER_MISSING;
    }
    *ppszEnd = psz;
    return rc;
}

/** Step 5 of the prefix forms: what follows a number read with status rc. */
int prefixTrailing(int rc, const char *pszEnd)
{
    // Only a plain SUCCESS is replaced; an overflow or dropped-sign status outranks whatever
    // follows the number.
    if (rc == SUCCESS && *pszEnd != '\0')
        return onlyBlanksFollow(pszEnd) ? INF_TRAILING_BLANKS : INF_TRAILING_TEXT;
    return rc;
}

// Turns the magnitude into an unsigned result and writes *pu64 on every path, 0 on failure. A
// caller may therefore pass an uninitialised variable.
int parseU64(const char *pszValue, const char **ppszEnd, unsigned uBase, uint64_t *pu64)
{
    bool fNegative;
    int rc = readMagnitude(pszValue, uBase, pu64, &fNegative, ppszEnd);
    if (RT_FAILURE(rc)) {
        *pu64 = 0;
        return rc;
    }
    // A negative number is delivered modulo 2^64: "-5" gives 18446744073709551611 with
    // INF_SIGN_DROPPED, unless overflow was already reported.
    if (fNegative) {
        *pu64 = 0 - *pu64;
        if (rc == SUCCESS)
            rc = INF_SIGN_DROPPED;
    }
    return rc;
}

int parseS64(const char *pszValue, const char **ppszEnd, unsigned uBase, int64_t *pi64)
{
    bool fNegative;
    uint64_t u64;
    int rc = readMagnitude(pszValue, uBase, &u64, &fNegative, ppszEnd);
    if (RT_FAILURE(rc)) {
        *pi64 = 0;
        return rc;
    }
    // A magnitude with the top bit set does not fit, except 2^63 with a minus sign, which is
    // INT64_MIN. The negation is done unsigned, where wrapping is defined.
    if ((u64 >> 63) && !(fNegative && u64 == UINT64_C(0x8000000000000000)))
        rc = INF_NUMBER_OVERFLOW;
    *pi64 = (int64_t)(fNegative ? 0 - u64 : u64);
    return rc;
}

/** The whole-string rule applied to the prefix form's status (before its step 5). */
int wholeStringStatus(int rc, const char *pszEnd)
{
    // An informational status passes through only when the number ends the string. Any leftover
    // text turns it into an error, so "12 " gives ERR_TRAILING_BLANKS.
    if (RT_FAILURE(rc) || *pszEnd == '\0')
        return rc;
    return onlyBlanksFollow(pszEnd) ? ERR_TRAILING_BLANKS : ERR_TRAILING_TEXT;
}

int parseU64All(const char *pszValue, unsigned uBase, uint64_t uMax, uint64_t *pu64)
{
    const char *pszEnd;
    int rc = parseU64(pszValue, &pszEnd, uBase, pu64);
    rc = wholeStringStatus(rc, pszEnd);
    // The range check changes only the status. The full value stays in *pu64 and the narrower
    // callers cut it: "300" read as 8 bits reports overflow and stores 44.
    if (RT_SUCCESS(rc) && *pu64 > uMax)
        rc = INF_NUMBER_OVERFLOW;
    return rc;
}

int parseS64All(const char *pszValue, unsigned uBase, int64_t iMin, int64_t iMax, int64_t *pi64)
{
    const char *pszEnd;
    int rc = parseS64(pszValue, &pszEnd, uBase, pi64);
    rc = wholeStringStatus(rc, pszEnd);
    // The signed counterpart, checked at both ends: "-32769" read as 16 bits reports overflow and
    // stores 32767.
    if (RT_SUCCESS(rc) && (*pi64 < iMin || *pi64 > iMax))
        rc = INF_NUMBER_OVERFLOW;
    return rc;
}

} // namespace

// Once the pointers pass the check, *ppszNext is set even on failure, where it equals pszValue. A
// null ppszNext is allowed when the end is not wanted.
int RTNumParseU64(const char *pszValue, char **ppszNext, unsigned uBase, uint64_t *pu64)
{
    if (!RT_VALID_PTR(pszValue) || !RT_VALID_PTR(pu64))
        return ERR_BAD_POINTER;
    const char *pszEnd;
    int rc = parseU64(pszValue, &pszEnd, uBase, pu64);
    rc = prefixTrailing(rc, pszEnd);
    if (ppszNext)
        *ppszNext = const_cast<char *>(pszEnd);
    return rc;
}

int RTNumParseS64(const char *pszValue, char **ppszNext, unsigned uBase, int64_t *pi64)
{
    if (!RT_VALID_PTR(pszValue) || !RT_VALID_PTR(pi64))
        return ERR_BAD_POINTER;
    const char *pszEnd;
    int rc = parseS64(pszValue, &pszEnd, uBase, pi64);
    rc = prefixTrailing(rc, pszEnd);
    if (ppszNext)
        *ppszNext = const_cast<char *>(pszEnd);
    return rc;
}

int RTNumParseU32(const char *pszValue, char **ppszNext, unsigned uBase, uint32_t *pu32)
{
    if (!RT_VALID_PTR(pu32))
        return ERR_BAD_POINTER;
    // RTNumParseU64 leaves its output alone when pszValue is bad, so this initial 0 is what the
    // caller then receives.
    uint64_t u64 = 0;
    int rc = RTNumParseU64(pszValue, ppszNext, uBase, &u64);
    // A value beyond the width outranks the trailing-text warnings: a caller that stops at the
    // next separator must not take a truncated number for a good one.
    if (RT_SUCCESS(rc) && u64 > UINT32_MAX)
        rc = INF_NUMBER_OVERFLOW;
    *pu32 = (uint32_t)u64;
    return rc;
}

int RTNumParseU8(const char *pszValue, char **ppszNext, unsigned uBase, uint8_t *pu8)
{
    if (!RT_VALID_PTR(pu8))
        return ERR_BAD_POINTER;
    uint64_t u64 = 0;
    int rc = RTNumParseU64(pszValue, ppszNext, uBase, &u64);
    // As in the 32-bit form, overflow replaces a trailing-text status: "256," gives
    // INF_NUMBER_OVERFLOW and stores 0.
    if (RT_SUCCESS(rc) && u64 > UINT8_MAX)
        rc = INF_NUMBER_OVERFLOW;
    *pu8 = (uint8_t)u64;
    return rc;
}

int RTNumParseU64All(const char *pszValue, unsigned uBase, uint64_t *pu64)
{
    if (!RT_VALID_PTR(pszValue) || !RT_VALID_PTR(pu64))
        return ERR_BAD_POINTER;
    return parseU64All(pszValue, uBase, UINT64_MAX, pu64);
}

int RTNumParseU32All(const char *pszValue, unsigned uBase, uint32_t *pu32)
{
    if (!RT_VALID_PTR(pszValue) || !RT_VALID_PTR(pu32))
        return ERR_BAD_POINTER;
    // Needs no initial value, because parseU64 sets it even when no digit is found. The other
    // whole-string forms rely on the same.
    uint64_t u64;
    int rc = parseU64All(pszValue, uBase, UINT32_MAX, &u64);
    *pu32 = (uint32_t)u64;
    return rc;
}

int RTNumParseU16All(const char *pszValue, unsigned uBase, uint16_t *pu16)
{
    if (!RT_VALID_PTR(pszValue) || !RT_VALID_PTR(pu16))
        return ERR_BAD_POINTER;
    uint64_t u64;
    int rc = parseU64All(pszValue, uBase, UINT16_MAX, &u64);
    *pu16 = (uint16_t)u64;
    return rc;
}

int RTNumParseU8All(const char *pszValue, unsigned uBase, uint8_t *pu8)
{
    if (!RT_VALID_PTR(pszValue) || !RT_VALID_PTR(pu8))
        return ERR_BAD_POINTER;
    uint64_t u64;
    int rc = parseU64All(pszValue, uBase, UINT8_MAX, &u64);
    *pu8 = (uint8_t)u64;
    return rc;
}

int RTNumParseS64All(const char *pszValue, unsigned uBase, int64_t *pi64)
{
    if (!RT_VALID_PTR(pszValue) || !RT_VALID_PTR(pi64))
        return ERR_BAD_POINTER;
    // These limits cannot be exceeded by an int64_t; overflow is detected in parseS64 instead.
    return parseS64All(pszValue, uBase, INT64_MIN, INT64_MAX, pi64);
}

int RTNumParseS32All(const char *pszValue, unsigned uBase, int32_t *pi32)
{
    if (!RT_VALID_PTR(pszValue) || !RT_VALID_PTR(pi32))
        return ERR_BAD_POINTER;
    int64_t i64;
    int rc = parseS64All(pszValue, uBase, INT32_MIN, INT32_MAX, &i64);
    *pi32 = (int32_t)i64;
    return rc;
}

int RTNumParseS16All(const char *pszValue, unsigned uBase, int16_t *pi16)
{
    if (!RT_VALID_PTR(pszValue) || !RT_VALID_PTR(pi16))
        return ERR_BAD_POINTER;
    int64_t i64;
    int rc = parseS64All(pszValue, uBase, INT16_MIN, INT16_MAX, &i64);
    *pi16 = (int16_t)i64;
    return rc;
}

int RTNumParseS8All(const char *pszValue, unsigned uBase, int8_t *pi8)
{
    if (!RT_VALID_PTR(pszValue) || !RT_VALID_PTR(pi8))
        return ERR_BAD_POINTER;
    int64_t i64;
    int rc = parseS64All(pszValue, uBase, INT8_MIN, INT8_MAX, &i64);
    *pi8 = (int8_t)i64;
    return rc;
}

// Lenient form: the base comes from the prefix, trailing text is ignored and any failure gives 0.
// Larger values keep their low 32 bits, so "0xffffffff" gives -1.
int32_t RTNumToS32(const char *pszValue)
{
    int64_t i64;
    int rc = RTNumParseS64(pszValue, nullptr, 0, &i64);
    return RT_FAILURE(rc) ? 0 : (int32_t)(uint32_t)(uint64_t)i64;
}

// Decodes exactly cb bytes from the front of pszHex. Bytes stored before an error remain in pv.
int RTStrDecodeHexBytes(const char *pszHex, void *pv, size_t cb, uint32_t fFlags)
{
    if (fFlags & ~RTSTRHEX_F_SEP_COLON)
        return ERR_BAD_FLAGS;
    if (!RT_VALID_PTR(pszHex) || (cb && !RT_VALID_PTR(pv)))
        return ERR_BAD_POINTER;
    bool fColons = (fFlags & RTSTRHEX_F_SEP_COLON) != 0;
    uint8_t *pb = static_cast<uint8_t *>(pv);
    size_t off = 0;
    bool fSawColon = false;
    const char *psz = pszHex;
    while (isHexDigit(*psz)) {
        unsigned uByte;
        // A pair is tried first, so "0aff" is 0A FF. With colons allowed, "a:b" is 0A 0B: the
        // first digit qualifies by the colon after it, the last by fSawColon.
        if (isHexDigit(psz[1])) {
            uByte = (digitValue(psz[0]) << 4) | digitValue(psz[1]);
            psz += 2;
        } else if (fColons && (psz[1] == ':' || fSawColon)) {
            // One digit alone is a byte when it is a group of its own.
            uByte = digitValue(psz[0]);
            psz++;
        } else
            return ERR_UNPAIRED_HEX_DIGIT;
        // Tested only once a further byte has been read, so input that fills the buffer exactly
        // passes.
        if (off >= cb)
            return ERR_BUFFER_TOO_SMALL;
        pb[off++] = (uint8_t)uByte;
        // The colon is consumed only if another digit follows; in "12:" it stays behind and counts
        // as trailing text.
        if (fColons && psz[0] == ':' && isHexDigit(psz[1])) {
            fSawColon = true;
            psz++;
        }
    }
    // Too few bytes outranks anything that follows the digits. An empty string with cb 0 gets past
    // this and succeeds.
    if (off < cb)
        return ERR_BUFFER_NOT_FILLED;
    if (*psz == '\0')
        return SUCCESS;
    return onlyBlanksFollow(psz) ? INF_TRAILING_BLANKS : INF_TRAILING_TEXT;
}
