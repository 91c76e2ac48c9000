// include/zema/string.h: the shared UTF-8 string operations: tagged duplication and freeing,
// bounded copy and append, comparisons, blank skipping, number parsing and hex byte strings.
//
// Number parsers return positive warnings together with the value (INF_NUMBER_OVERFLOW,
// INF_SIGN_DROPPED, INF_TRAILING_TEXT, INF_TRAILING_BLANKS). A caller that needs an exact
// conversion treats every status other than SUCCESS as failure.
#pragma once

#include <zema/cdefs.h>

/** RTStrDecodeHexBytes: also accept ':'-separated groups of one or two digits, one byte each. */
#define RTSTRHEX_F_SEP_COLON 0x1u

RT_C_DECLS_BEGIN

/* --- Memory ------------------------------------------------------------------------------------
 */

/** Allocates a string buffer of cb bytes (1 when cb is 0) with pszTag and stores a NUL in its
 *  first byte. Returns the buffer, or null when memory is exhausted. */
char *RTStrNewTagged(size_t cb, const char *pszTag);

/** Returns a copy of psz allocated with pszTag, or null when memory is exhausted. */
char *RTStrCloneTagged(const char *psz, const char *pszTag);

/** Copies psz into a new string allocated with pszTag. Returns SUCCESS, or
 *  ERR_NO_MEMORY_FOR_UTF8 with *ppszCopy null. */
int RTStrCloneExTagged(char **ppszCopy, const char *psz, const char *pszTag);

/** Returns a NUL-terminated copy of at most cchMax bytes of psz (less when a NUL comes first),
 *  allocated with pszTag, or null when memory is exhausted. */
char *RTStrCloneNTagged(const char *psz, size_t cchMax, const char *pszTag);

/** RTStrCloneNTagged returning SUCCESS, or ERR_NO_MEMORY_FOR_UTF8 with *ppszCopy null. */
int RTStrCloneNExTagged(char **ppszCopy, const char *psz, size_t cchMax, const char *pszTag);

/** Resizes the string buffer *ppsz to cb bytes and stores a NUL in its last byte; a null *ppsz
 *  is allocated fresh with a NUL first byte too; cb 0 frees the buffer and stores null.
 *  Returns SUCCESS, or ERR_NO_MEMORY_FOR_UTF8 with *ppsz untouched. */
int RTStrResizeTagged(char **ppsz, size_t cb, const char *pszTag);

/** Frees a string from any allocating string function; null is ignored. */
void RTStrRelease(char *psz);

/* --- Bounded copy and append -------------------------------------------------------------------
 */

/** Copies pszSrc with its NUL into pszDst (cbDst bytes). Returns SUCCESS; or, when it does not
 *  fit, copies cbDst - 1 bytes, terminates (nothing is written when cbDst is 0) and returns
 *  ERR_BUFFER_TOO_SMALL. */
int RTStrCopyBounded(char *pszDst, size_t cbDst, const char *pszSrc);

/** Appends pszSrc to the text in pszDst (cbDst bytes), with the truncation rule of
 *  RTStrCopyBounded applied to the space after the existing text. Returns SUCCESS,
 *  ERR_BUFFER_TOO_SMALL, or ERR_BAD_ARGUMENT (buffer untouched) when pszDst holds no NUL within
 *  cbDst bytes. */
int RTStrCatBounded(char *pszDst, size_t cbDst, const char *pszSrc);

/* --- Comparisons: negative, zero or positive; identical pointers are equal; null sorts first ----
 */

/** Compares byte by byte, bytes taken unsigned. */
int RTStrCompare(const char *psz1, const char *psz2);

/** RTStrCompare over at most cchMax bytes. */
int RTStrCompareN(const char *psz1, const char *psz2, size_t cchMax);

/** Compares code point by code point; code points that differ are folded to lower case and, if
 *  still different, to upper case with the Unicode simple case mappings, and the result is the
 *  difference of the folded values. From an invalid UTF-8 sequence in either string on, the rest
 *  is compared byte by byte. */
int RTStrCompareNoCase(const char *psz1, const char *psz2);

/** Whether the two strings are equal once every code point is upper-cased with the Unicode simple
 *  case mapping (the way Windows compares file names: a code point with a lower-case mapping but
 *  no upper-case one, such as the Kelvin sign, stays different from the letter it looks like).
 *  Invalid UTF-8 in either string compares byte by byte from there. */
bool RTStrEqualsUpperCased(const char *psz1, const char *psz2);

/** Compares the UTF-8 psz with the ASCII pszAscii: equal values match; a code point of psz at or
 *  above 0x80 sorts after; otherwise A-Z fold to a-z on both sides. Invalid UTF-8 in psz falls
 *  back to byte-wise comparison from there. */
int RTStrCompareAsciiNoCase(const char *psz, const char *pszAscii);

/** RTStrCompareAsciiNoCase over at most cchMax bytes of pszAscii (and the code points of psz
 *  that pair with them). */
int RTStrCompareAsciiNoCaseN(const char *psz, const char *pszAscii, size_t cchMax);

/* --- Other -------------------------------------------------------------------------------------
 */

/** Returns the first position of psz that is neither a space nor a character 0x09-0x0D. */
char *RTStrSkipBlanks(const char *psz);

/* --- Number parsing ----------------------------------------------------------------------------
 */
/* Prefix forms: signs (any run of '+' and '-'), then the digits of uBase (0: 0x... hex, 0... octal,
 * else decimal; 16 also skips a 0x prefix); no leading blanks are skipped. *ppszNext (optional)
 * gets the position after the last digit. Returns SUCCESS when the text ends after the number;
 * INF_NUMBER_OVERFLOW (value truncated to the width); INF_SIGN_DROPPED (unsigned parser, negative
 * number: the two's complement is delivered); INF_TRAILING_BLANKS (only spaces and tabs follow);
 * INF_TRAILING_TEXT (anything else follows); ERR_NUMBER_MISSING (no digits, *pValue 0). */

/** Prefix form, unsigned 64-bit. */
int RTNumParseU64(const char *pszValue, char **ppszNext, unsigned uBase, uint64_t *pu64);
/** Prefix form, signed 64-bit; a magnitude above the signed range is INF_NUMBER_OVERFLOW. */
int RTNumParseS64(const char *pszValue, char **ppszNext, unsigned uBase, int64_t *pi64);
/** Prefix form, unsigned 32-bit; INF_NUMBER_OVERFLOW above 0xFFFFFFFF. */
int RTNumParseU32(const char *pszValue, char **ppszNext, unsigned uBase, uint32_t *pu32);
/** Prefix form, unsigned 8-bit; INF_NUMBER_OVERFLOW above 255. */
int RTNumParseU8(const char *pszValue, char **ppszNext, unsigned uBase, uint8_t *pu8);

/* Whole-string forms: the prefix form, after which trailing text is a failure: ERR_TRAILING_BLANKS
 * when only spaces and tabs follow, ERR_TRAILING_TEXT otherwise (the value is still stored).
 * Returns SUCCESS, INF_NUMBER_OVERFLOW (value outside the width), INF_SIGN_DROPPED,
 * ERR_NUMBER_MISSING, ERR_TRAILING_BLANKS or ERR_TRAILING_TEXT. */

/** Whole string, unsigned 64-bit. */
int RTNumParseU64All(const char *pszValue, unsigned uBase, uint64_t *pu64);
/** Whole string, unsigned 32-bit. */
int RTNumParseU32All(const char *pszValue, unsigned uBase, uint32_t *pu32);
/** Whole string, unsigned 16-bit. */
int RTNumParseU16All(const char *pszValue, unsigned uBase, uint16_t *pu16);
/** Whole string, unsigned 8-bit. */
int RTNumParseU8All(const char *pszValue, unsigned uBase, uint8_t *pu8);
/** Whole string, signed 64-bit. */
int RTNumParseS64All(const char *pszValue, unsigned uBase, int64_t *pi64);
/** Whole string, signed 32-bit. */
int RTNumParseS32All(const char *pszValue, unsigned uBase, int32_t *pi32);
/** Whole string, signed 16-bit. */
int RTNumParseS16All(const char *pszValue, unsigned uBase, int16_t *pi16);
/** Whole string, signed 8-bit. */
int RTNumParseS8All(const char *pszValue, unsigned uBase, int8_t *pi8);

/** Reads a signed number in automatic base (prefix form). Returns the low 32 bits of the value,
 *  or 0 when parsing fails. */
int32_t RTNumToS32(const char *pszValue);

/** Decodes pairs of hex digits from pszHex into pv (exactly cb bytes).
 *  Returns SUCCESS when the text ends right after the last pair; INF_TRAILING_BLANKS when only
 *  spaces and tabs follow; INF_TRAILING_TEXT when other text follows; ERR_UNPAIRED_HEX_DIGIT
 *  (odd digit count); ERR_BUFFER_TOO_SMALL (more digits than cb bytes); ERR_BUFFER_NOT_FILLED
 *  (fewer); ERR_BAD_FLAGS (flags other than RTSTRHEX_F_SEP_COLON). On failure pv holds the bytes
 *  decoded so far. */
int RTStrDecodeHexBytes(const char *pszHex, void *pv, size_t cb, uint32_t fFlags);

RT_C_DECLS_END
