// include/zema/utf8.h: UTF-8 validation and measuring, code point decoding and encoding, and the
// conversions UTF-8 <-> UTF-16, UTF-8 -> UTF-32 and UTF-8 <-> the current ANSI code page.
//
// All text inside the runtime is NUL-terminated UTF-8. UTF-16 (host order, terminated by a zero
// unit, lengths counted in units) exists only at Windows interfaces. A length argument of
// RTSTR_MAX (all bits set) means "up to the terminator"; a NUL inside a shorter length also ends
// the text. Every converter validates its whole input before it writes anything useful.
#pragma once

#include <zema/cdefs.h>

/** One Unicode code point (or, from the lenient decoders, any value up to 31 bits). */
typedef uint32_t RTUNICP;

/** The code point stored wherever a decoder rejects its input. */
#define RTUNICP_INVALID ((RTUNICP)0xFFFFFFFE)

/** One UTF-16 code unit. On Windows this is wchar_t, so buffers go to the W functions as they
 *  are; elsewhere it is an unsigned 16-bit integer. */
#ifdef _WIN32
typedef wchar_t RTUTF16;
#else
typedef uint16_t RTUTF16;
#endif

/** Length meaning "up to the terminator". */
#define RTSTR_MAX (~(size_t)0)

/** RTUtf8Validate: the terminator must lie within the length (it counts as part of it). */
#define RTUTF8_VALIDATE_F_TERMINATOR 0x1u
/** RTUtf8Validate: the text must fill the length exactly. */
#define RTUTF8_VALIDATE_F_EXACT_LENGTH 0x2u

RT_C_DECLS_BEGIN

/* --- Validation and measuring ------------------------------------------------------------------
 */

/** Walks at most cchMax bytes of psz (or up to its NUL), validating every sequence.
 *  Returns SUCCESS with the number of code points in *pcCps and the bytes walked in *pcbConsumed
 *  (both optional); or the first validation failure (ERR_MALFORMED_UTF8, ERR_SURROGATE_CODE_POINT,
 *  ERR_NONCHARACTER_CODE_POINT, ERR_CODE_POINT_TOO_LARGE), in which case *pcCps holds the code
 *  points before the bad sequence and *pcbConsumed the offset of that sequence. */
int RTUtf8CountCodePoints(const char *psz, size_t cchMax, size_t *pcCps, size_t *pcbConsumed);

/** Counts the code points of the NUL-terminated psz. Returns the count, or 0 when the text is not
 *  valid UTF-8 (so an empty text and an invalid one give the same result). */
size_t RTUtf8CountCodePointsSimple(const char *psz);

/** Validates at most cchMax bytes of psz (or up to its NUL).
 *  fFlags: RTUTF8_VALIDATE_F_TERMINATOR alone requires the NUL within cchMax; with
 *  RTUTF8_VALIDATE_F_EXACT_LENGTH the text must be exactly cchMax bytes long (cchMax - 1 plus the
 *  NUL when RTUTF8_VALIDATE_F_TERMINATOR is set too).
 *  Returns SUCCESS; ERR_BAD_ARGUMENT for flags above 3; a validation failure as listed for
 *  RTUtf8CountCodePoints; ERR_BUFFER_NOT_FILLED when the text is shorter than an exact length;
 *  ERR_BUFFER_TOO_SMALL when it is longer (no NUL where one is required). */
int RTUtf8Validate(const char *psz, size_t cchMax, uint32_t fFlags);

/** Validates at most cchMax bytes of psz and counts the UTF-16 units they need, terminator not
 *  counted. Returns SUCCESS or a validation failure; on failure *pcwc is set to RTSTR_MAX. */
int RTUtf8MeasureUtf16(const char *psz, size_t cchMax, size_t *pcwc);

/* --- Single code points ------------------------------------------------------------------------
 */

/** Decodes the code point at *ppsz into *pCp and advances *ppsz past it (a NUL decodes as 0 and
 *  is consumed like any other byte). Four-byte forms above U+10FFFF and non-overlong five- and
 *  six-byte forms are accepted and returned as decoded.
 *  Returns SUCCESS, ERR_MALFORMED_UTF8, ERR_SURROGATE_CODE_POINT or ERR_NONCHARACTER_CODE_POINT;
 *  on failure *pCp is RTUNICP_INVALID and *ppsz has advanced by one byte. */
int RTUtf8DecodeCp(const char **ppsz, RTUNICP *pCp);

/** RTUtf8DecodeCp within a budget of *pcch bytes, which is decremented by the bytes consumed.
 *  A sequence longer than the budget is ERR_MALFORMED_UTF8. Returns ERR_STRING_EXHAUSTED (with
 *  *pCp RTUNICP_INVALID and nothing consumed) when *pcch is 0. */
int RTUtf8DecodeCpN(const char **ppsz, size_t *pcch, RTUNICP *pCp);

/** Returns the start of the code point that ends right before psz, never going before pszStart
 *  (psz itself when psz == pszStart). A stray continuation byte steps back one byte. */
const char *RTUtf8PrevCp(const char *pszStart, const char *psz);

/** Writes the UTF-8 form of uCp at psz (one to six bytes; a value with bit 31 set becomes the
 *  single byte 0x7F) and returns the position right after it. No terminator is written. */
char *RTUtf8EncodeCp(char *psz, RTUNICP uCp);

/** Decodes one code point from the host-order UTF-16 text at *ppwsz and advances past it (one
 *  unit, or two for a surrogate pair). Returns SUCCESS, ERR_MALFORMED_UTF16 (unpaired or misplaced
 *  surrogate) or ERR_NONCHARACTER_CODE_POINT (U+FFFE, U+FFFF); on failure *pCp is RTUNICP_INVALID
 *  and one unit is consumed. */
int RTUtf16DecodeCp(const RTUTF16 **ppwsz, RTUNICP *pCp);

/** RTUtf16DecodeCp for big-endian UTF-16 (each unit's bytes are swapped first). */
int RTUtf16BigDecodeCp(const RTUTF16 **ppwsz, RTUNICP *pCp);

/* --- Conversions -------------------------------------------------------------------------------
 */

/** Converts at most cchString bytes of pszString (or up to its NUL) to UTF-16.
 *  Caller buffer: when cwcBuffer is non-zero and *ppwsz non-null, the result goes into *ppwsz,
 *  which must hold it plus the terminator. Otherwise a buffer of the needed size plus one unit (or
 *  cwcBuffer units if that is larger) is allocated with pszTag and returned in *ppwsz; free it
 *  with RTUtf16Free. *pcwc (optional) receives the length without the terminator.
 *  Returns SUCCESS; a validation failure (a caller buffer then holds an empty string, no partial
 *  result); ERR_BUFFER_TOO_SMALL (caller buffer: the whole forms that fit, terminated, with their
 *  length in *pcwc); ERR_NO_MEMORY_FOR_UTF16. Nothing is allocated on failure: *ppwsz is then
 *  null unless it is the caller's buffer. */
int RTStrToUtf16Ex(const char *pszString, size_t cchString, RTUTF16 **ppwsz, size_t cwcBuffer,
                   size_t *pcwc, const char *pszTag);

/** Converts the NUL-terminated pszString into a new UTF-16 string of exactly its length plus one
 *  unit, allocated with pszTag (free with RTUtf16Free). Returns SUCCESS, a validation failure or
 *  ERR_NO_MEMORY_FOR_UTF16; *ppwsz is null on failure. */
int RTStrToUtf16(const char *pszString, RTUTF16 **ppwsz, const char *pszTag);

/** Converts at most cchString bytes of pszString to an array of code points terminated by a 0
 *  code point. Buffer rules as RTStrToUtf16Ex, counted in code points; *pcCps (optional) gets the
 *  count without the terminator. Returns SUCCESS, a validation failure, ERR_BUFFER_TOO_SMALL or
 *  ERR_NO_MEMORY_FOR_CODE_POINTS; an allocated array is freed on failure and *ppaCps left null. */
int RTUtf8ToUtf32Ex(const char *pszString, size_t cchString, RTUNICP **ppaCps, size_t cCps,
                    size_t *pcCps, const char *pszTag);

/** Validates at most cwcMax units of pwsz (or up to its zero unit) and counts the UTF-8 bytes they
 *  need, terminator not counted. Returns SUCCESS, ERR_MALFORMED_UTF16 or
 *  ERR_NONCHARACTER_CODE_POINT; on failure *pcch is set to RTSTR_MAX. */
int RTUtf16MeasureUtf8(const RTUTF16 *pwsz, size_t cwcMax, size_t *pcch);

/** Converts at most cwcString units of pwszString (or up to its zero unit) to UTF-8.
 *  Buffer rules as RTStrToUtf16Ex, in bytes: a caller buffer (cchBuffer non-zero, *ppsz non-null)
 *  must hold the result plus the NUL; otherwise a buffer is allocated with pszTag (free with
 *  RTStrRelease). *pcch (optional) receives the length without the NUL.
 *  Returns SUCCESS, ERR_MALFORMED_UTF16, ERR_NONCHARACTER_CODE_POINT, ERR_BUFFER_TOO_SMALL or
 *  ERR_NO_MEMORY_FOR_UTF8. On failure a caller buffer holds the whole forms converted so far,
 *  NUL-terminated, and *pcch their length; an allocated buffer is freed and *ppsz left null. */
int RTUtf16ConvToUtf8Ex(const RTUTF16 *pwszString, size_t cwcString, char **ppsz, size_t cchBuffer,
                        size_t *pcch, const char *pszTag);

/** Converts the zero-terminated pwszString into a new UTF-8 string allocated with pszTag (free
 *  with RTStrRelease). Returns SUCCESS, ERR_MALFORMED_UTF16, ERR_NONCHARACTER_CODE_POINT or
 *  ERR_NO_MEMORY_FOR_UTF8; *ppsz is null on failure. */
int RTUtf16ConvToUtf8(const RTUTF16 *pwszString, char **ppsz, const char *pszTag);

/** Converts pszFrom, text in the current ANSI code page, into a new UTF-8 string allocated with
 *  pszTag (free with RTStrRelease). Under code page 65001 (UTF-8; always on non-Windows hosts) the
 *  text is validated and copied. Returns SUCCESS, a validation failure, ERR_NO_MEMORY_FOR_UTF8,
 *  ERR_NO_SCRATCH_MEMORY or a converted Windows error; *ppszString is null on failure. */
int RTStrFromCurrentCP(char **ppszString, const char *pszFrom, const char *pszTag);

/** Converts the UTF-8 pszFrom into a new string in the current ANSI code page, allocated with
 *  pszTag (free with RTStrRelease). Characters the code page lacks become the system's default
 *  character. Under code page 65001 the text is validated and copied. Returns SUCCESS, a
 *  validation failure, ERR_NO_MEMORY_FOR_UTF8, ERR_NO_MEMORY_FOR_UTF16, ERR_NO_SCRATCH_MEMORY or a
 *  converted Windows error; *ppszString is null on failure. */
int RTStrToCurrentCP(char **ppszString, const char *pszFrom, const char *pszTag);

/* --- UTF-16 strings ----------------------------------------------------------------------------
 */

/** Returns the number of units before the zero unit; 0 for a null pointer. */
size_t RTUtf16Len(const RTUTF16 *pwsz);

/** Returns a copy of pwsz allocated with pszTag, or null when memory is exhausted. */
RTUTF16 *RTUtf16DupTagged(const RTUTF16 *pwsz, const char *pszTag);

/** Allocates a UTF-16 buffer of cb bytes (at least 2, rounded up to an even size) with pszTag and
 *  zeroes its first unit. Returns the buffer, or null when memory is exhausted. */
RTUTF16 *RTUtf16AllocTagged(size_t cb, const char *pszTag);

/** Resizes the UTF-16 buffer *ppwsz (null allocates) to cbNew bytes rounded up to an even size
 *  and zeroes the last unit of the new block. cbNew 0 frees the buffer and stores null.
 *  Returns SUCCESS; ERR_NO_MEMORY_FOR_UTF8 when resizing an existing buffer fails, and
 *  ERR_NO_MEMORY_FOR_UTF16 when a fresh allocation fails; *ppwsz is untouched on failure. */
int RTUtf16ReallocTagged(RTUTF16 **ppwsz, size_t cbNew, const char *pszTag);

/** Frees a UTF-16 string from any function of this header; null is ignored. */
void RTUtf16Free(RTUTF16 *pwsz);

RT_C_DECLS_END
