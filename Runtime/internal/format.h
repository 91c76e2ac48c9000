// Runtime/internal/format.h: pieces shared by the format engine, the %R handlers and the status
// printers.
#pragma once

#include <zema/format.h>
#include <zema/status.h>

#include "internal/utf8.h"

#include <stdio.h>

/** Formats with the runtime's engine onto the C stream pFile, as fprintf
 *  would print the same text: the runtime's own reports print no C library printf, which would
 *  bring that library's whole formatter into every image. Returns the bytes formatted; write
 *  failures are the stream's own (ferror). */
size_t rtStrFilePrintfV(FILE *pFile, const char *pszFormat, va_list args);

/** rtStrFilePrintfV with a variable argument list. */
size_t rtStrFilePrintf(FILE *pFile, const char *pszFormat, ...);

/** Hex digits of a pointer as the bad-pointer markers print it: 8 on the product, 16 on a 64-bit
 *  host. */
#define RTFMT_PTR_DIGITS ((int)(sizeof(void *) * 2))

/** True when p lies within 4096 of either end of the address space and must not be read. */
inline bool rtFmtIsBadPtr(const void *p)
{
    return !RT_VALID_PTR(p);
}

/** Two decimal digits per entry: one division by 100 gives two digits. */
struct RTFMTDIGITPAIRS
{
    char ach[200];
    constexpr RTFMTDIGITPAIRS() : ach()
    {
        for (int i = 0; i < 100; i++) {
            ach[i * 2] = (char)('0' + i / 10);
            ach[i * 2 + 1] = (char)('0' + i % 10);
        }
    }
};
/** One table for the format engine and the logger's prefix: a log line reads it for both. */
inline constexpr RTFMTDIGITPAIRS g_RtFmtDigitPairs;

/** Decimal digits of u (1 for 0). */
inline unsigned rtFmtDecDigits(uint32_t u)
{
    static const uint32_t kauPow10[] = {1,      10,      100,      1000,      10000,
                                        100000, 1000000, 10000000, 100000000, 1000000000};
    // floor(log10(2^cBits)) by 1233/4096; one comparison corrects it. An odd value has the
    // digits of its even neighbour: no power of ten is odd above 1.
    u |= 1;
    unsigned const cBits = 32 - (unsigned)__builtin_clz(u);
    unsigned const iGuess = (cBits * 1233) >> 12;
    return iGuess + (u >= kauPow10[iGuess] ? 1 : 0);
}

/** Writes the decimal digits of u so that the last one lies just before pchEnd, two at a time
 *  from the pair table. */
inline void rtFmtDecWriteBack(char *pchEnd, uint32_t u)
{
    char *pch = pchEnd;
    while (u >= 100) {
        uint32_t const uPair = u % 100;
        u /= 100;
        pch -= 2;
        __builtin_memcpy(pch, &g_RtFmtDigitPairs.ach[uPair * 2], 2);
    }
    if (u >= 10) {
        pch -= 2;
        __builtin_memcpy(pch, &g_RtFmtDigitPairs.ach[u * 2], 2);
    } else
        *--pch = (char)('0' + u);
}

/** Copies cb bytes; a few loads and stores for the short pieces most output is made of, where a
 *  call to memcpy costs more than the copy. Source and destination never overlap. */
inline void rtFmtCopy(char *pchDst, const char *pchSrc, size_t cb)
{
    if (cb > 32) {
        __builtin_memcpy(pchDst, pchSrc, cb);
    } else if (cb > 16) {
        // The first and the last 16 bytes (they may share some), a word at a time.
        for (size_t off = 0; off < 16; off += 4) {
            uint32_t u;
            __builtin_memcpy(&u, pchSrc + off, 4);
            __builtin_memcpy(pchDst + off, &u, 4);
        }
        for (size_t off = cb - 16; off < cb; off += 4) {
            uint32_t u;
            __builtin_memcpy(&u, pchSrc + off, 4);
            __builtin_memcpy(pchDst + off, &u, 4);
        }
    } else if (cb >= 8) {
        uint64_t uHead, uTail;
        __builtin_memcpy(&uHead, pchSrc, 8);
        __builtin_memcpy(&uTail, pchSrc + cb - 8, 8);
        __builtin_memcpy(pchDst, &uHead, 8);
        __builtin_memcpy(pchDst + cb - 8, &uTail, 8);
    } else if (cb >= 4) {
        uint32_t uHead, uTail;
        __builtin_memcpy(&uHead, pchSrc, 4);
        __builtin_memcpy(&uTail, pchSrc + cb - 4, 4);
        __builtin_memcpy(pchDst, &uHead, 4);
        __builtin_memcpy(pchDst + cb - 4, &uTail, 4);
    } else if (cb) {
        char chFirst = pchSrc[0], chMid = pchSrc[cb >> 1], chLast = pchSrc[cb - 1];
        pchDst[0] = chFirst;
        pchDst[cb >> 1] = chMid;
        pchDst[cb - 1] = chLast;
    }
}

/** Emits cch copies of ch (padding). Returns the count the sink gave. */
size_t rtFmtEmitFill(PFNFMTOUTPUT pfnOutput, void *pvOutput, char ch, size_t cch);

/** Emits the marker of a bad pointer: "<NULL>" for null, "<%0*x<pszMarker>>" otherwise, padded
 *  to cchWidth with spaces (after it with FMT_LEFT). */
size_t rtFmtEmitBadPtr(PFNFMTOUTPUT pfnOutput, void *pvOutput, const void *pv,
                       const char *pszMarker, int cchWidth, uint32_t fFlags);

/** Length of psz, at most cchMax, scanned a word at a time (the CRT's scan is slow on some
 *  hosts). */
size_t rtFmtStrNLen(const char *psz, size_t cchMax);

/** State of a bounded buffer being printed into (RTStrBufPrintf). */
struct RTFMTBUF
{
    char *pch;     /**< where the next byte goes */
    size_t cbLeft; /**< room left, the terminator's byte included (at least 1) */
};

/** The sink of an RTFMTBUF: stores what fits, keeps the buffer terminated. */
size_t rtStrBufOutput(void *pvArg, const char *pachChars, size_t cbChars);

/** Formats into pBuf without a sink call per piece; the same output as RTFormatV with
 *  rtStrBufOutput. Returns the bytes stored; the buffer is terminated. pArgs is consumed. */
size_t rtFormatBufV(RTFMTBUF *pBuf, const char *pszFormat, va_list *pArgs);

/** A staging buffer between the format engine and a sink (rtFormatStagedV). */
struct RTFMTSTAGE
{
    char *pchBuf;         /**< the buffer */
    size_t cbBuf;         /**< its size (at least 1) */
    size_t cbUsed;        /**< bytes waiting in it; 0 to start */
    PFNFMTOUTPUT pfnSink; /**< where full buffers and the end call go */
    void *pvSink;         /**< the sink's argument */
};

/** The sink form of an RTFMTSTAGE, for the directives that print through a sink: collects,
 *  passing the buffer on to the stage's sink when the piece does not fit. A piece of cbBuf bytes
 *  or more goes to the sink directly. The end call (null, 0) of a nested format adds nothing. */
size_t rtFmtStageOutput(void *pvArg, const char *pachChars, size_t cbChars);

/** RTFormatV through a staging buffer: the same bytes reach pStage's sink in the same order,
 *  in pieces of up to cbBuf bytes (larger only for a single larger piece), so output shorter
 *  than the buffer arrives in one piece; then the end call (null, 0). pArgs is consumed.
 *  Returns the number of bytes formatted. */
size_t rtFormatStagedV(RTFMTSTAGE *pStage, PFNFMTEXTENSION pfnExtension, void *pvExtension,
                       const char *pszFormat, va_list *pArgs);

/** Finds rc's name in the status table: returns its length and sets *ppchName, or returns 0 when
 *  rc has no record. Names are plain ASCII, never packed. */
size_t rtStatusFindName(int rc, const char **ppchName);

/** rtStatusFindName for the hot path (%Rrc): the direct index inline, the rest out of line. */
inline size_t rtStatusFindNameFast(int rc, const char **ppchName)
{
    uint32_t iIndex = (uint32_t)rc - (uint32_t)g_iRTStatusIndexFirst;
    if (iIndex < g_cRTStatusIndex) {
        uint32_t iRec = g_aRTStatusIndex[iIndex];
        if (iRec < g_cRTStatusRecs) {
            uint32_t u32Lo = g_aRTStatusRecs[iRec].u32Lo;
            uint32_t offName = u32Lo & 0x1ffff, cbName = (u32Lo >> 17) & 0x3f;
            if (offName < g_RTStatusPool.cbPool && cbName <= g_RTStatusPool.cbPool - offName) {
                *ppchName = (const char *)g_RTStatusPool.pbPool + offName;
                return cbName;
            }
        }
        return 0;
    }
    return rtStatusFindName(rc, ppchName);
}

/** Handles the directive after "%R": *ppszFormat points at the character after the R. */
size_t rtFmtRuntimeType(PFNFMTOUTPUT pfnOutput, void *pvOutput, const char **ppszFormat,
                        va_list *pArgs, int cchWidth, int cchPrecision, uint32_t fFlags,
                        char chArgSize);

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

/** The bytes rtFormatLineSse2 may write behind the end of what it returns. */
#define RTFMT_LINE_SLACK 16

// Inlined into the logger's line in the product; under a sanitizer it must stay a function of
// its own, or its loads would be checked in the caller.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RTFMT_LINE_INLINE
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RTFMT_LINE_INLINE
#endif
#endif
#ifndef RTFMT_LINE_INLINE
#define RTFMT_LINE_INLINE __attribute__((always_inline))
#endif

/** Formats a one-line text: literal text with the bare directives %u, %s and %%, and a line feed
 *  at most as the format's last character. The fast path of the common log message; the
 *  general engine is its reference and prints the same bytes. Writes at most cbMax bytes of
 *  text at pchOut, and scratch up to RTFMT_LINE_SLACK bytes behind the end it returns.
 *  Returns that end, or null when the general engine must format instead, from the start: the
 *  format holds anything else (a flag, width, size or other conversion, a line feed before its
 *  end), a %s argument is not a pointer the engine prints as text or holds a line feed, or the
 *  text would pass cbMax bytes. *pfLineEnd says whether the text ends with the line feed.
 *  pArgs is consumed up to where it stopped. The format and the strings are read 16 bytes at a
 *  time, never across a page: possibly past their terminators, which the sanitizers must not
 *  see. */
RT_NO_SANITIZE_OVERREAD RTFMT_LINE_INLINE __attribute__((target("sse2"))) inline char *
rtFormatLineSse2(char *pchOut, size_t cbMax, const char *pszFormat, va_list *pArgs, bool *pfLineEnd)
{
    *pfLineEnd = false;
    if (rtFmtIsBadPtr(pszFormat))
        return nullptr;
    char *pch = pchOut;
    char *const pchLimit = pchOut + cbMax;
    const char *psz = pszFormat;
    __m128i const vNul = _mm_setzero_si128(), vPct = _mm_set1_epi8('%'), vLf = _mm_set1_epi8('\n');
    for (;;) {
        if (pch > pchLimit)
            return nullptr;
        // The literal run up to a '%', the end or a line feed, copied a block at a time: the
        // bytes stored past the run are overwritten by what follows it.
        for (;;) {
            if (((uintptr_t)psz & 4095) > 4096 - 16) { // the block would cross a page
                char const ch = *psz;
                if (!ch || ch == '%' || ch == '\n')
                    break;
                *pch++ = ch;
                psz++;
            } else {
                __m128i const v = _mm_loadu_si128((const __m128i *)psz);
                _mm_storeu_si128((__m128i *)pch, v);
                unsigned const fStop = (unsigned)_mm_movemask_epi8(
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, vNul), _mm_cmpeq_epi8(v, vPct)),
                                 _mm_cmpeq_epi8(v, vLf)));
                if (fStop) {
                    unsigned const cb = (unsigned)__builtin_ctz(fStop);
                    psz += cb;
                    pch += cb;
                    break;
                }
                psz += 16;
                pch += 16;
            }
            if (pch > pchLimit)
                return nullptr;
        }
        if (pch > pchLimit)
            return nullptr;
        if (*psz == '\0')
            return pch;
        if (*psz == '\n') {
            if (psz[1] != '\0' || pch == pchLimit)
                return nullptr;
            *pch++ = '\n';
            *pfLineEnd = true;
            return pch;
        }
        char const chConv = psz[1];
        psz += 2;
        if (chConv == 'u') {
            uint32_t const u = va_arg(*pArgs, unsigned);
            pch += rtFmtDecDigits(u);
            rtFmtDecWriteBack(pch, u);
        } else if (chConv == 's') {
            const char *pszArg = va_arg(*pArgs, const char *);
            if (rtFmtIsBadPtr(pszArg))
                return nullptr;
            for (;;) {
                if (((uintptr_t)pszArg & 4095) > 4096 - 16) {
                    char const ch = *pszArg;
                    if (!ch)
                        break;
                    if (ch == '\n')
                        return nullptr;
                    *pch++ = ch;
                    pszArg++;
                } else {
                    __m128i const v = _mm_loadu_si128((const __m128i *)pszArg);
                    _mm_storeu_si128((__m128i *)pch, v);
                    unsigned const fNul = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, vNul));
                    unsigned const fLf = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, vLf));
                    if (fNul | fLf) {
                        // A line feed before the terminator ends the fast path.
                        if (fLf && (!fNul || __builtin_ctz(fLf) < __builtin_ctz(fNul)))
                            return nullptr;
                        pch += __builtin_ctz(fNul);
                        break;
                    }
                    pszArg += 16;
                    pch += 16;
                }
                if (pch > pchLimit)
                    return nullptr;
            }
        } else if (chConv == '%') {
            *pch++ = '%';
        } else {
            return nullptr;
        }
    }
}
#endif
