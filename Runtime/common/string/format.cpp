// The format engine: directive parsing, integers, characters and strings; portable.
#include <string.h>
#include <type_traits>

#include <zema/err.h>
#include <zema/status.h>
#include <zema/utf8.h>

#include "internal/format.h"
#include "internal/utf8.h"

#if defined(__SANITIZE_ADDRESS__)
#define RTFMT_WORD_SCAN 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RTFMT_WORD_SCAN 0
#endif
#endif
#ifndef RTFMT_WORD_SCAN
#define RTFMT_WORD_SCAN 1
#endif

// The block scans read whole aligned blocks around the terminator, never past its page; the
// sanitizers cannot know that (see RT_NO_SANITIZE_OVERREAD). They are built in every build so
// that tests can force them (rtTextForcePath) where the sanitizers watch everything else.
#if defined(__SSE2__) || defined(__i386__) || defined(__x86_64__)
#define RTFMT_HAVE_SSE2_SCAN 1
#include <emmintrin.h>
#endif

namespace {

const char kszSpaces[] = "                                                                ";
const char kszZeros[] = "0000000000000000000000000000000000000000000000000000000000000000";

inline int rtFmtClampWidth(uint64_t u)
{
    // Widths beyond this only ever produce padding; the clamp keeps the arithmetic in int.
    return u > 0x3fffffff ? 0x3fffffff : (int)u;
}

/** Output through the caller's sink: one call per piece, exactly as the sink contract says. */
struct FmtSinkOut
{
    PFNFMTOUTPUT pfnOutput;
    void *pvOutput;

    size_t put(const char *pach, size_t cch) { return pfnOutput(pvOutput, pach, cch); }
    size_t fill(char ch, size_t cch) { return rtFmtEmitFill(pfnOutput, pvOutput, ch, cch); }
    /** Where cch characters can be written in place (then commit(cch)), or null. */
    char *room(size_t) { return nullptr; }
    void commit(size_t) {}
    PFNFMTOUTPUT pfn() const { return pfnOutput; }
    void *pv() const { return pvOutput; }
};

/** Output straight into a bounded buffer. The rarer directives get the sink form of the same
 *  state (rtStrBufOutput), so both kinds of write can follow each other. The terminator is stored
 *  once at the end. */
struct FmtBufOut
{
    RTFMTBUF *pBuf;

    size_t put(const char *pach, size_t cch)
    {
        size_t cbRoom = pBuf->cbLeft - 1;
        if (cch > cbRoom)
            cch = cbRoom;
        rtFmtCopy(pBuf->pch, pach, cch);
        pBuf->pch += cch;
        pBuf->cbLeft -= cch;
        return cch;
    }
    size_t fill(char ch, size_t cch)
    {
        size_t cbRoom = pBuf->cbLeft - 1;
        if (cch > cbRoom)
            cch = cbRoom;
        memset(pBuf->pch, ch, cch);
        pBuf->pch += cch;
        pBuf->cbLeft -= cch;
        return cch;
    }
    char *room(size_t cch) { return cch < pBuf->cbLeft ? pBuf->pch : nullptr; }
    void commit(size_t cch)
    {
        pBuf->pch += cch;
        pBuf->cbLeft -= cch;
    }
    PFNFMTOUTPUT pfn() const { return rtStrBufOutput; }
    void *pv() const { return pBuf; }
};

/** Output collected in a staging buffer that goes to the caller's sink when full and at the end:
 *  the sink sees few large pieces instead of one per literal run and number. */
struct FmtStageOut
{
    RTFMTSTAGE *pStage;

    size_t put(const char *pach, size_t cch)
    {
        size_t const cbUsed = pStage->cbUsed;
        if (cch <= pStage->cbBuf - cbUsed) [[likely]] {
            rtFmtCopy(pStage->pchBuf + cbUsed, pach, cch);
            pStage->cbUsed = cbUsed + cch;
            return cch;
        }
        return rtFmtStageOutput(pStage, pach, cch);
    }
    size_t fill(char ch, size_t cch) { return rtFmtEmitFill(rtFmtStageOutput, pStage, ch, cch); }
    char *room(size_t cch)
    {
        return cch <= pStage->cbBuf - pStage->cbUsed ? pStage->pchBuf + pStage->cbUsed : nullptr;
    }
    void commit(size_t cch) { pStage->cbUsed += cch; }
    PFNFMTOUTPUT pfn() const { return rtFmtStageOutput; }
    void *pv() const { return pStage; }
};

/** Pads around a piece of cchText characters (code points for %ls) emitted by emit(). */
template <typename Out, typename Emit>
size_t rtFmtPadded(Out &out, size_t cchText, int cchWidth, uint32_t fFlags, Emit emit)
{
    size_t cch = 0;
    size_t cchPad = cchWidth > 0 && (size_t)cchWidth > cchText ? (size_t)cchWidth - cchText : 0;
    if (cchPad && !(fFlags & FMT_LEFT))
        cch += out.fill(' ', cchPad);
    cch += emit();
    if (cchPad && (fFlags & FMT_LEFT))
        cch += out.fill(' ', cchPad);
    return cch;
}

template <typename Emit>
size_t rtFmtPadded(PFNFMTOUTPUT pfnOutput, void *pvOutput, size_t cchText, int cchWidth,
                   uint32_t fFlags, Emit emit)
{
    FmtSinkOut out{pfnOutput, pvOutput};
    return rtFmtPadded(out, cchText, cchWidth, fFlags, emit);
}

/** Widths up to this take the short integer path; the buffer holds twice that plus the digits. */
const int RTFMT_FAST_WIDTH = 32;
const size_t RTFMT_FAST_BUF = 2 * 48;

/** Writes the text of the integer directives most formats hold (%d, %i, %u, %x, %X of 32 bits,
 *  with at most a width up to RTFMT_FAST_WIDTH and the '0' or '-' flag), cDigits digits of uMag
 *  and cchPad padding, the same text as RTFormatNumber gives them, without its general
 *  machinery. */
inline void rtFmtInt32Write(char *pch, uint32_t uMag, unsigned cDigits, bool fNegative, bool fHex,
                            bool fUpper, size_t cchPad, uint32_t fFlags)
{
    if (cchPad && !(fFlags & (FMT_LEFT | FMT_ZEROPAD))) {
        memset(pch, ' ', cchPad);
        pch += cchPad;
    }
    if (fNegative)
        *pch++ = '-';
    if (cchPad && (fFlags & (FMT_LEFT | FMT_ZEROPAD)) == FMT_ZEROPAD) {
        memset(pch, '0', cchPad);
        pch += cchPad;
    }
    char *const pchEnd = pch + cDigits;
    pch = pchEnd;
    if (fHex) {
        const char *pachDigits = fUpper ? "0123456789ABCDEF" : "0123456789abcdef";
        do {
            *--pch = pachDigits[uMag & 15];
            uMag >>= 4;
        } while (uMag);
    } else
        rtFmtDecWriteBack(pchEnd, uMag);
    if (cchPad && (fFlags & FMT_LEFT))
        memset(pchEnd, ' ', cchPad);
}

/** Outputs such an integer (see rtFmtInt32Write); returns the count the output took. The text
 *  is built where the output keeps it when there is room, so most numbers are written once
 *  instead of built aside and copied; the buffer aside serves only a full output. */
template <typename Out>
__attribute__((always_inline)) inline size_t rtFmtPutInt32(Out &out, uint32_t uMag, bool fNegative,
                                                           bool fHex, bool fUpper, int cchWidth,
                                                           uint32_t fFlags)
{
    unsigned const cDigits =
        fHex ? (35 - (unsigned)__builtin_clz(uMag | 1)) / 4 : rtFmtDecDigits(uMag);
    size_t const cchText = cDigits + (fNegative ? 1 : 0);
    size_t const cchPad = cchWidth > (int)cchText ? (size_t)cchWidth - cchText : 0;
    size_t const cchNum = cchText + cchPad;
    if (char *pchDst = out.room(cchNum)) {
        rtFmtInt32Write(pchDst, uMag, cDigits, fNegative, fHex, fUpper, cchPad, fFlags);
        out.commit(cchNum);
        return cchNum;
    }
    char achNum[RTFMT_FAST_BUF];
    rtFmtInt32Write(achNum, uMag, cDigits, fNegative, fHex, fUpper, cchPad, fFlags);
    return out.put(achNum, cchNum);
}

/** Batches small pieces (one code point each) into runs for the sink. */
struct FmtBatch
{
    PFNFMTOUTPUT pfnOutput;
    void *pvOutput;
    size_t cch = 0;
    size_t off = 0;
    char ach[128];

    void flush()
    {
        if (off) {
            cch += pfnOutput(pvOutput, ach, off);
            off = 0;
        }
    }
    void putCp(RTUNICP uCp)
    {
        if (off > sizeof(ach) - 8)
            flush();
        off = (size_t)(RTUtf8EncodeCp(&ach[off], uCp) - ach);
    }
};

size_t rtFmtUtf16(PFNFMTOUTPUT pfnOutput, void *pvOutput, const RTUTF16 *pwsz, int cchWidth,
                  int cchPrecision, uint32_t fFlags)
{
    // Count first (padding goes before the text), then emit the same code points again.
    size_t cMax = cchPrecision >= 0 ? (size_t)cchPrecision : ~(size_t)0;
    size_t cCps = 0;
    for (const RTUTF16 *pwc = pwsz; cCps < cMax; cCps++) {
        RTUTF16 wc = *pwc;
        if (wc < 0xd800 || (wc >= 0xe000 && wc <= 0xfffd)) {
            if (!wc)
                break;
            pwc++;
            continue;
        }
        RTUNICP uCp;
        if (RT_FAILURE(RTUtf16DecodeCp(&pwc, &uCp)) || !uCp)
            break;
    }
    return rtFmtPadded(pfnOutput, pvOutput, cCps, cchWidth, fFlags, [&]() -> size_t {
        FmtBatch batch{pfnOutput, pvOutput};
        const RTUTF16 *pwc = pwsz;
        for (size_t i = 0; i < cCps; i++) {
            RTUTF16 wc = *pwc;
            RTUNICP uCp = wc;
            if (wc < 0xd800 || (wc >= 0xe000 && wc <= 0xfffd))
                pwc++;
            else
                RTUtf16DecodeCp(&pwc, &uCp);
            batch.putCp(uCp);
        }
        batch.flush();
        return batch.cch;
    });
}

size_t rtFmtUtf32(PFNFMTOUTPUT pfnOutput, void *pvOutput, const RTUNICP *puc, int cchWidth,
                  int cchPrecision, uint32_t fFlags)
{
    size_t cMax = cchPrecision >= 0 ? (size_t)cchPrecision : ~(size_t)0;
    size_t cCps = 0;
    while (cCps < cMax && puc[cCps])
        cCps++;
    return rtFmtPadded(pfnOutput, pvOutput, cCps, cchWidth, fFlags, [&]() -> size_t {
        FmtBatch batch{pfnOutput, pvOutput};
        for (size_t i = 0; i < cCps; i++)
            batch.putCp(puc[i]);
        batch.flush();
        return batch.cch;
    });
}

#ifdef RTFMT_HAVE_SSE2_SCAN
/** rtFmtScanLiteral for text that is no directive at its start, 16 bytes at a time from an
 *  aligned start (an aligned block never crosses a page). */
[[maybe_unused]] RT_NO_SANITIZE_OVERREAD __attribute__((target("sse2"))) inline const char *
rtFmtScanLiteralSse2(const char *psz)
{
    const char *pch = (const char *)((uintptr_t)psz & ~(uintptr_t)15);
    const __m128i zero = _mm_setzero_si128(), pct = _mm_set1_epi8('%');
    __m128i v = _mm_load_si128((const __m128i *)pch);
    unsigned fMask =
        (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, pct)))
        >> (psz - pch);
    if (fMask)
        return psz + __builtin_ctz(fMask);
    for (;;) {
        pch += 16;
        v = _mm_load_si128((const __m128i *)pch);
        fMask = (unsigned)_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, pct)));
        if (fMask)
            return pch + __builtin_ctz(fMask);
    }
}
#endif

/** rtFmtScanLiteral a machine word at a time: aligned words never cross a page; a word holding
 *  a NUL or '%' is finished byte-wise. */
[[maybe_unused]] RT_NO_SANITIZE_OVERREAD inline const char *rtFmtScanLiteralWords(const char *psz)
{
    const char *pch = psz;
    while ((uintptr_t)pch & (sizeof(size_t) - 1)) {
        if (!*pch || *pch == '%')
            return pch;
        pch++;
    }
    const size_t uOnes = ~(size_t)0 / 0xff, uHighs = uOnes << 7, uPct = uOnes * '%';
    for (;; pch += sizeof(size_t)) {
        size_t u;
        __builtin_memcpy(&u, pch, sizeof(u));
        size_t uX = u ^ uPct;
        if (((u - uOnes) & ~u & uHighs) | ((uX - uOnes) & ~uX & uHighs))
            break;
    }
    while (*pch && *pch != '%')
        pch++;
    return pch;
}

inline const char *rtFmtScanLiteralBytes(const char *psz)
{
    while (*psz && *psz != '%')
        psz++;
    return psz;
}

/** Returns the first '%' or NUL at or after psz. Literal text is most of what a format holds, so
 *  it is scanned a block at a time where the sanitizer does not watch byte by byte. */
inline const char *rtFmtScanLiteral(const char *psz)
{
    // A directive right at the start, or right after another, and the end after the last one.
    if (*psz == '%' || !*psz)
        return psz;
    if (RTTEXTPATH const enmPath = rtTextForcedPath(); enmPath != RTTEXTPATH_AUTO) [[unlikely]] {
#ifdef RTFMT_HAVE_SSE2_SCAN
        if (enmPath >= RTTEXTPATH_SSE2)
            return rtFmtScanLiteralSse2(psz);
#endif
        return enmPath >= RTTEXTPATH_WORD ? rtFmtScanLiteralWords(psz) : rtFmtScanLiteralBytes(psz);
    }
#if RTFMT_WORD_SCAN && defined(__SSE2__)
    return rtFmtScanLiteralSse2(psz);
#elif RTFMT_WORD_SCAN && defined(RTFMT_HAVE_SSE2_SCAN)
    return rtTextHaveSse2() ? rtFmtScanLiteralSse2(psz) : rtFmtScanLiteralWords(psz);
#elif RTFMT_WORD_SCAN
    return rtFmtScanLiteralWords(psz);
#else
    return rtFmtScanLiteralBytes(psz);
#endif
}

/** Reads an integer argument by size prefix; returns the value widened to 64 bits and adds the
 *  width flags. */
uint64_t rtFmtIntArg(va_list *pArgs, char chArgSize, bool fSigned, uint32_t *pfFlags)
{
    switch (chArgSize) {
    case 'L':
    case 'j':
        *pfFlags |= FMT_64BIT;
        return (uint64_t)va_arg(*pArgs, long long);
    case 'l':
        if (sizeof(long) == 8) {
            *pfFlags |= FMT_64BIT;
            return (uint64_t)va_arg(*pArgs, long);
        }
        break;
    case 'h':
        // Read as int and sign-extended, never narrowed: %hu of -1 is 2^64 - 1.
        *pfFlags |= FMT_16BIT;
        return (uint64_t)(int64_t)va_arg(*pArgs, int);
    case 'H':
        *pfFlags |= FMT_8BIT;
        return (uint64_t)(int64_t)va_arg(*pArgs, int);
    case 'z':
        if (sizeof(size_t) == 8) {
            *pfFlags |= FMT_64BIT;
            return (uint64_t)va_arg(*pArgs, size_t);
        }
        // Zero-extended even for %zd: the 32-bit path of the number formatter takes the sign
        // from bit 31.
        *pfFlags |= FMT_32BIT;
        return (uint32_t)va_arg(*pArgs, size_t);
    case 't':
        if (sizeof(ptrdiff_t) == 8) {
            *pfFlags |= FMT_64BIT;
            return (uint64_t)va_arg(*pArgs, ptrdiff_t);
        }
        *pfFlags |= FMT_32BIT;
        return (uint64_t)(int64_t)(int32_t)va_arg(*pArgs, ptrdiff_t);
    default:
        break;
    }
    *pfFlags |= FMT_32BIT;
    if (fSigned)
        return (uint64_t)(int64_t)va_arg(*pArgs, int);
    return (uint32_t)va_arg(*pArgs, unsigned);
}

/** Whether ch can start the flags, width, precision or size prefix of a directive
 *  (" #'+-0123456789*.hlLqjztI"): one bit per character from 0x20 to 0x7F in three words the
 *  code holds, so the test reads no table. */
inline bool rtFmtIsSpecChar(char ch)
{
    constexpr auto mask = [](const char *pszChars, unsigned uFirst) {
        uint32_t f = 0;
        for (const char *pch = pszChars; *pch; pch++)
            if ((unsigned)*pch - uFirst < 32)
                f |= 1u << ((unsigned)*pch - uFirst);
        return f;
    };
    constexpr const char *pszSpec = " #'+-0123456789*.hlLqjztI";
    constexpr uint32_t f20 = mask(pszSpec, 0x20), f40 = mask(pszSpec, 0x40),
                       f60 = mask(pszSpec, 0x60);
    unsigned const u = (unsigned)(uint8_t)ch - 0x20;
    if (u >= 0x60)
        return false;
    uint32_t const f = u < 0x20 ? f20 : u < 0x40 ? f40 : f60;
    return (f >> (u & 31)) & 1;
}

/** True when an integer directive can take rtFmtInt32: 32 bits, no precision, no flag but a
 *  width, '0' and '-'. */
inline bool rtFmtIsShortInt(uint32_t fFlags, int cchWidth, char chArgSize)
{
    return !(fFlags & ~(FMT_WIDTH | FMT_ZEROPAD | FMT_LEFT)) && cchWidth <= RTFMT_FAST_WIDTH
           && (chArgSize == 0 || (chArgSize == 'l' && sizeof(long) == 4));
}

template <typename Out>
size_t rtFormatCore(Out &out, PFNFMTEXTENSION pfnExtension, void *pvExtension,
                    const char *pszFormat, va_list *pArgs)
{
    const PFNFMTOUTPUT pfnOutput = out.pfn();
    void *const pvOutput = out.pv();
    size_t cch = 0;
    if (rtFmtIsBadPtr(pszFormat))
        return 0;
    const char *psz = pszFormat;
    for (;;) {
        // Literal run up to the next '%' or the end.
        const char *pszStart = psz;
        psz = rtFmtScanLiteral(psz);
        if (psz != pszStart)
            cch += out.put(pszStart, (size_t)(psz - pszStart));
        if (!*psz)
            break;
        psz++; // '%'
        if (*psz == '%') {
            cch += out.put(psz, 1);
            psz++;
            continue;
        }

        // Most directives are a bare conversion: one look at the table skips the flag, width and
        // precision parse.
        uint32_t fFlags = 0;
        int cchWidth = -1;
        int cchPrecision = -1;
        char chArgSize = 0;
        if (rtFmtIsSpecChar(*psz)) {
            // Flags.
            for (;; psz++) {
                char ch = *psz;
                if (ch == ' ')
                    fFlags |= FMT_BLANK;
                else if (ch == '#')
                    fFlags |= FMT_ALT;
                else if (ch == '\'')
                    fFlags |= FMT_GROUP;
                else if (ch == '+')
                    fFlags |= FMT_PLUS;
                else if (ch == '-')
                    fFlags |= FMT_LEFT;
                else if (ch == '0')
                    fFlags |= FMT_ZEROPAD;
                else
                    break;
            }

            // Width.
            if (*psz >= '0' && *psz <= '9') {
                uint64_t u = 0;
                while (*psz >= '0' && *psz <= '9') {
                    if (u <= 0x3fffffff)
                        u = u * 10 + (unsigned)(*psz - '0');
                    psz++;
                }
                cchWidth = rtFmtClampWidth(u);
                fFlags |= FMT_WIDTH;
            } else if (*psz == '*') {
                psz++;
                int i = va_arg(*pArgs, int);
                if (i < 0) {
                    fFlags |= FMT_LEFT;
                    cchWidth = rtFmtClampWidth(0 - (uint64_t)(int64_t)i);
                } else
                    cchWidth = rtFmtClampWidth((uint64_t)i);
                fFlags |= FMT_WIDTH;
            }

            // Precision.
            if (*psz == '.') {
                psz++;
                cchPrecision = 0;
                if (*psz >= '0' && *psz <= '9') {
                    uint64_t u = 0;
                    while (*psz >= '0' && *psz <= '9') {
                        if (u <= 0x3fffffff)
                            u = u * 10 + (unsigned)(*psz - '0');
                        psz++;
                    }
                    cchPrecision = rtFmtClampWidth(u);
                } else if (*psz == '*') {
                    psz++;
                    int i = va_arg(*pArgs, int);
                    cchPrecision = i < 0 ? 0 : i;
                }
                fFlags |= FMT_PRECISION;
            }

            // Size prefix.
            switch (*psz) {
            case 'h':
                psz++;
                chArgSize = 'h';
                if (*psz == 'h') {
                    psz++;
                    chArgSize = 'H';
                }
                break;
            case 'l':
                psz++;
                chArgSize = 'l';
                if (*psz == 'l') {
                    psz++;
                    chArgSize = 'L';
                }
                break;
            case 'L':
            case 'q':
                psz++;
                chArgSize = 'L';
                break;
            case 'j':
            case 'z':
            case 't':
                chArgSize = *psz++;
                break;
            case 'I':
                psz++;
                if (psz[0] == '6' && psz[1] == '4') {
                    psz += 2;
                    chArgSize = 'L';
                } else if (psz[0] == '3' && psz[1] == '2')
                    psz += 2;
                else
                    chArgSize = 'j';
                break;
            default:
                break;
            }
        }

        char chConv = *psz;
        if (!chConv)
            break; // the format ends inside a directive: nothing more is output
        psz++;
        unsigned uBase = 10;
        switch (chConv) {
        case 'c': {
            char ch = (char)va_arg(*pArgs, int);
            cch += rtFmtPadded(out, 1, cchWidth, fFlags, [&]() { return out.put(&ch, 1); });
            continue;
        }

        case 's':
        case 'S': {
            if (chArgSize == 'l') {
                const RTUTF16 *pwsz = va_arg(*pArgs, const RTUTF16 *);
                if (rtFmtIsBadPtr(pwsz))
                    cch += rtFmtEmitBadPtr(pfnOutput, pvOutput, pwsz, "!BadStrW", cchWidth, fFlags);
                else
                    cch += rtFmtUtf16(pfnOutput, pvOutput, pwsz, cchWidth, cchPrecision, fFlags);
            } else if (chArgSize == 'L') {
                const RTUNICP *puc = va_arg(*pArgs, const RTUNICP *);
                if (rtFmtIsBadPtr(puc))
                    cch += rtFmtEmitBadPtr(pfnOutput, pvOutput, puc, "!BadStrU", cchWidth, fFlags);
                else
                    cch += rtFmtUtf32(pfnOutput, pvOutput, puc, cchWidth, cchPrecision, fFlags);
            } else {
                const char *pszArg = va_arg(*pArgs, const char *);
                if (rtFmtIsBadPtr(pszArg)) {
                    cch +=
                        rtFmtEmitBadPtr(pfnOutput, pvOutput, pszArg, "!BadStr", cchWidth, fFlags);
                    continue;
                }
                size_t cchArg =
                    rtFmtStrNLen(pszArg, cchPrecision >= 0 ? (size_t)cchPrecision : ~(size_t)0);
                if (cchWidth <= 0 || (size_t)cchWidth <= cchArg)
                    cch += out.put(pszArg, cchArg);
                else
                    cch += rtFmtPadded(out, cchArg, cchWidth, fFlags,
                                       [&]() { return out.put(pszArg, cchArg); });
            }
            continue;
        }

        case 'd':
        case 'i': {
            if (rtFmtIsShortInt(fFlags, cchWidth, chArgSize)) {
                int i = va_arg(*pArgs, int);
                cch += rtFmtPutInt32(out, i < 0 ? 0u - (uint32_t)i : (uint32_t)i, i < 0, false,
                                     false, cchWidth, fFlags);
                continue;
            }
            char szNum[RTFORMAT_NUMBER_BUFFER];
            // Copies whose address is taken, so the loop's own stay in registers.
            uint32_t fNumFlags = fFlags | FMT_SIGNED;
            uint64_t u = rtFmtIntArg(pArgs, chArgSize, true, &fNumFlags);
            int cchNum = RTFormatNumber(szNum, u, 10, cchWidth, cchPrecision, fNumFlags);
            cch += out.put(szNum, (size_t)cchNum);
            continue;
        }

        case 'X':
            fFlags |= FMT_UPPER;
            [[fallthrough]];
        case 'x':
            uBase = 16;
            goto unsigned_number;
        case 'o':
            uBase = 8;
            [[fallthrough]];
        case 'u':
        unsigned_number : {
            if (uBase != 8 && rtFmtIsShortInt(fFlags & ~FMT_UPPER, cchWidth, chArgSize)) {
                cch += rtFmtPutInt32(out, va_arg(*pArgs, unsigned), false, uBase == 16,
                                     chConv == 'X', cchWidth, fFlags);
                continue;
            }
            char szNum[RTFORMAT_NUMBER_BUFFER];
            uint32_t fNumFlags = fFlags;
            uint64_t u = rtFmtIntArg(pArgs, chArgSize, chArgSize == 't', &fNumFlags);
            int cchNum = RTFormatNumber(szNum, u, uBase, cchWidth, cchPrecision, fNumFlags);
            cch += out.put(szNum, (size_t)cchNum);
            continue;
        }

        case 'p': {
            char szNum[RTFORMAT_NUMBER_BUFFER];
            uintptr_t u = (uintptr_t)va_arg(*pArgs, void *);
            if (cchWidth < 0)
                cchWidth = RTFMT_PTR_DIGITS;
            fFlags |= FMT_ZEROPAD | (sizeof(void *) == 8 ? FMT_64BIT : FMT_32BIT);
            int cchNum = RTFormatNumber(szNum, u, 16, cchWidth, cchPrecision, fFlags);
            cch += out.put(szNum, (size_t)cchNum);
            continue;
        }

        case 'M': {
            // The rest of this format is abandoned; the argument carries on with the same list.
            const char *pszNew = va_arg(*pArgs, const char *);
            if (rtFmtIsBadPtr(pszNew))
                return cch;
            psz = pszNew;
            continue;
        }

        case 'N': {
            const char *pszNested = va_arg(*pArgs, const char *);
            va_list *pNested = va_arg(*pArgs, va_list *);
            if (!rtFmtIsBadPtr(pszNested) && !rtFmtIsBadPtr(pNested)) {
                va_list argsCopy;
                va_copy(argsCopy, *pNested);
                if constexpr (std::is_same_v<Out, FmtSinkOut>)
                    cch += RTFormatV(pfnOutput, pvOutput, pfnExtension, pvExtension, pszNested,
                                     argsCopy);
                else
                    cch += rtFormatCore(out, pfnExtension, pvExtension, pszNested, &argsCopy);
                va_end(argsCopy);
            }
            continue;
        }

        case 'R':
            if (psz[0] == 'r' && psz[1] == 'c') {
                // The most frequent %R: the name goes out in one piece straight from the pool.
                psz += 2;
                int rc = va_arg(*pArgs, int);
                const char *pchName;
                size_t cchName = rtStatusFindNameFast(rc, &pchName);
                if (cchName)
                    cch += out.put(pchName, cchName);
                else {
                    char achWork[RTSTATUS_WORK_BUFFER];
                    cch += RTStatusPrintName(rc, pfnOutput, pvOutput, achWork);
                }
                continue;
            }
            {
                const char *pszType = psz;
                cch += rtFmtRuntimeType(pfnOutput, pvOutput, &pszType, pArgs, cchWidth,
                                        cchPrecision, fFlags, chArgSize);
                psz = pszType;
            }
            continue;

        default:
            if (pfnExtension) {
                const char *pszExt = psz - 1;
                cch += pfnExtension(pvExtension, pfnOutput, pvOutput, &pszExt, pArgs, cchWidth,
                                    cchPrecision, fFlags, chArgSize);
                // An extension that consumed nothing would loop on the same character.
                psz = pszExt > psz - 1 ? pszExt : psz;
            }
            continue;
        }
    }
    return cch;
}

} // namespace

size_t rtFmtEmitFill(PFNFMTOUTPUT pfnOutput, void *pvOutput, char ch, size_t cch)
{
    const char *pach = ch == '0' ? kszZeros : kszSpaces;
    size_t cchRet = 0;
    if (ch != ' ' && ch != '0') {
        char ach[64];
        memset(ach, ch, sizeof(ach));
        while (cch) {
            size_t cchNow = cch < sizeof(ach) ? cch : sizeof(ach);
            cchRet += pfnOutput(pvOutput, ach, cchNow);
            cch -= cchNow;
        }
        return cchRet;
    }
    while (cch) {
        size_t cchNow = cch < sizeof(kszSpaces) - 1 ? cch : sizeof(kszSpaces) - 1;
        cchRet += pfnOutput(pvOutput, pach, cchNow);
        cch -= cchNow;
    }
    return cchRet;
}

size_t rtFmtEmitBadPtr(PFNFMTOUTPUT pfnOutput, void *pvOutput, const void *pv,
                       const char *pszMarker, int cchWidth, uint32_t fFlags)
{
    char szBuf[RTFORMAT_NUMBER_BUFFER + 24];
    size_t cchText;
    if (!pv) {
        memcpy(szBuf, "<NULL>", 7);
        cchText = 6;
    } else {
        szBuf[0] = '<';
        cchText = 1
                  + (size_t)RTFormatNumber(&szBuf[1], (uintptr_t)pv, 16, RTFMT_PTR_DIGITS, -1,
                                           FMT_ZEROPAD | FMT_64BIT);
        size_t cchMarker = strlen(pszMarker);
        memcpy(&szBuf[cchText], pszMarker, cchMarker);
        cchText += cchMarker;
        szBuf[cchText++] = '>';
    }
    return rtFmtPadded(pfnOutput, pvOutput, cchText, cchWidth, fFlags,
                       [&]() { return pfnOutput(pvOutput, szBuf, cchText); });
}

#ifdef RTFMT_HAVE_SSE2_SCAN
[[maybe_unused]] RT_NO_SANITIZE_OVERREAD __attribute__((target("sse2"))) static size_t
rtFmtStrNLenSse2(const char *psz, size_t cchMax)
{
    // Sixteen bytes at a time from an aligned start; an aligned block never crosses a page, so
    // one that holds a byte of the text stays in the text's page. With nothing to read the
    // start may be the end of a mapping: no block is read at all.
    if (cchMax == 0)
        return 0;
    const char *pchEnd =
        cchMax >= (uintptr_t)0 - (uintptr_t)psz ? (const char *)~(uintptr_t)0 : psz + cchMax;
    const char *pch = (const char *)((uintptr_t)psz & ~(uintptr_t)15);
    const __m128i zero = _mm_setzero_si128();
    unsigned fMask =
        (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128((const __m128i *)pch), zero))
        >> (psz - pch);
    if (fMask) {
        size_t cch = (size_t)__builtin_ctz(fMask);
        return cch < cchMax ? cch : cchMax;
    }
    for (pch += 16; pch < pchEnd; pch += 16) {
        fMask =
            (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128((const __m128i *)pch), zero));
        if (fMask) {
            const char *pchNul = pch + __builtin_ctz(fMask);
            return (size_t)((pchNul < pchEnd ? pchNul : pchEnd) - psz);
        }
    }
    return (size_t)(pchEnd - psz);
}
#endif

[[maybe_unused]] RT_NO_SANITIZE_OVERREAD static size_t rtFmtStrNLenWords(const char *psz,
                                                                         size_t cchMax)
{
    // Aligned words never cross a page, so reading the whole word that holds the terminator (or
    // the last byte within cchMax) cannot fault; the sanitizer build scans bytes instead.
    const char *pch = psz;
    const char *pchEnd =
        cchMax >= (uintptr_t)0 - (uintptr_t)psz ? (const char *)~(uintptr_t)0 : psz + cchMax;
    while (((uintptr_t)pch & (sizeof(size_t) - 1)) && pch < pchEnd) {
        if (!*pch)
            return (size_t)(pch - psz);
        pch++;
    }
    const size_t uOnes = ~(size_t)0 / 0xff;
    const size_t uHighs = uOnes << 7;
    while (pch < pchEnd) {
        size_t u;
        __builtin_memcpy(&u, pch, sizeof(u));
        if ((u - uOnes) & ~u & uHighs)
            break;
        pch += sizeof(size_t);
    }
    while (pch < pchEnd && *pch)
        pch++;
    return (size_t)((pch < pchEnd ? pch : pchEnd) - psz);
}

/** The scan a test forced with rtTextForcePath. */
size_t rtFmtStrNLenForced(RTTEXTPATH enmPath, const char *psz, size_t cchMax)
{
#ifdef RTFMT_HAVE_SSE2_SCAN
    if (enmPath >= RTTEXTPATH_SSE2)
        return rtFmtStrNLenSse2(psz, cchMax);
#endif
    if (enmPath >= RTTEXTPATH_WORD)
        return rtFmtStrNLenWords(psz, cchMax);
    size_t cch = 0;
    while (cch < cchMax && psz[cch])
        cch++;
    return cch;
}

size_t rtFmtStrNLen(const char *psz, size_t cchMax)
{
    if (RTTEXTPATH const enmPath = rtTextForcedPath(); enmPath != RTTEXTPATH_AUTO)
        return rtFmtStrNLenForced(enmPath, psz, cchMax);
#if defined(__GLIBC__)
    // glibc's scans are vectorised and fast; the sanitizer watches them too. (msvcrt's is
    // neither, so the product uses the block scans below.) strlen is the quicker of the two.
    return cchMax == ~(size_t)0 ? strlen(psz) : strnlen(psz, cchMax);
#elif RTFMT_WORD_SCAN && defined(__SSE2__)
    return rtFmtStrNLenSse2(psz, cchMax);
#elif RTFMT_WORD_SCAN && defined(__i386__)
    // The product's CPUs all have SSE2 in practice, but the build may not assume it: ask once.
    if (rtTextHaveSse2())
        return rtFmtStrNLenSse2(psz, cchMax);
    return rtFmtStrNLenWords(psz, cchMax);
#elif RTFMT_WORD_SCAN
    return rtFmtStrNLenWords(psz, cchMax);
#else
    const void *pvNul = memchr(psz, 0, cchMax);
    return pvNul ? (size_t)((const char *)pvNul - psz) : cchMax;
#endif
}

int RTFormatNumber(char *pszBuf, uint64_t u64Value, unsigned uiBase, int cchWidth, int cchPrecision,
                   uint32_t fFlags)
{
    if (uiBase != 8 && uiBase != 10 && uiBase != 16) {
        pszBuf[0] = '\0';
        return 0;
    }
    const char *pachDigits = fFlags & FMT_UPPER ? "0123456789ABCDEF" : "0123456789abcdef";
    if (fFlags & FMT_LEFT)
        fFlags &= ~FMT_ZEROPAD;
    if ((fFlags & FMT_GROUP) && (uiBase != 10 || (fFlags & FMT_ZEROPAD)))
        fFlags &= ~FMT_GROUP;

    // Width and sign of the value.
    bool fNegative = false;
    uint64_t uMag;
    if ((fFlags & FMT_64BIT) || (u64Value >> 32)) {
        uMag = u64Value;
        if ((fFlags & FMT_SIGNED) && (int64_t)u64Value < 0) {
            fNegative = true;
            uMag = 0 - u64Value;
        }
    } else {
        uint32_t u32 = (uint32_t)u64Value;
        uMag = u32;
        if ((fFlags & FMT_SIGNED) && (int32_t)u32 < 0) {
            fNegative = true;
            uMag = 0u - u32;
            uMag &= 0xffffffffu;
        }
    }

    // Digits into a scratch area from the right: shifts for 8 and 16, and division by the
    // constant 10 on 32-bit pieces (a variable 64-bit division costs more than the rest).
    char achDigits[24];
    char *pchDigits = &achDigits[sizeof(achDigits)];
    if (uiBase == 16) {
        do {
            *--pchDigits = pachDigits[uMag & 15];
            uMag >>= 4;
        } while (uMag);
    } else if (uiBase == 8) {
        do {
            *--pchDigits = (char)('0' + (uMag & 7));
            uMag >>= 3;
        } while (uMag);
    } else {
        while (uMag > 0xffffffffu) {
            uint32_t uLow = (uint32_t)(uMag % 1000000000u);
            uMag /= 1000000000u;
            for (int i = 0; i < 9; i++, uLow /= 10)
                *--pchDigits = (char)('0' + uLow % 10);
        }
        uint32_t u32 = (uint32_t)uMag;
        do {
            *--pchDigits = (char)('0' + u32 % 10);
            u32 /= 10;
        } while (u32);
    }
    int cDigits = (int)(&achDigits[sizeof(achDigits)] - pchDigits);
    int cchDigits = cDigits;
    if (fFlags & FMT_GROUP) {
        if (cDigits > 3)
            cchDigits += (cDigits - 1) / 3;
        else
            fFlags &= ~FMT_GROUP;
    }

    // Prefix.
    int off = 0;
    if (fFlags & FMT_SIGNED) {
        if (fNegative)
            pszBuf[off++] = '-';
        else if (fFlags & FMT_PLUS)
            pszBuf[off++] = '+';
        else if (fFlags & FMT_BLANK)
            pszBuf[off++] = ' ';
    }
    if ((fFlags & FMT_ALT) && !(uiBase & 7)) {
        pszBuf[off++] = '0';
        if (uiBase == 16)
            pszBuf[off++] = fFlags & FMT_UPPER ? 'X' : 'x';
    }
    int cchPrefix = off;

    int cchPad = cchWidth - (cchPrefix + cchDigits);
    int cchRoom = 63 - cchPrefix - cchDigits;
    int cchPrecLeft = cchPrecision;
    if (fFlags & FMT_ZEROPAD) {
        while (cchPad > 0 && cchRoom > 0) {
            pszBuf[off++] = '0';
            cchPad--;
            cchRoom--;
            cchPrecLeft--;
        }
    } else if (!(fFlags & FMT_LEFT) && cchPad > 0) {
        if (cchPad > cchRoom - 1)
            cchPad = cchRoom - 1;
        if (cchPad > 0) {
            memmove(&pszBuf[cchPad], pszBuf, (size_t)cchPrefix);
            memset(pszBuf, ' ', (size_t)cchPad);
            off += cchPad;
            cchRoom -= cchPad;
        }
    }

    // Precision zeros are not counted against the width.
    while (cchPrecLeft > cDigits && cchRoom > 0) {
        pszBuf[off++] = '0';
        cchPrecLeft--;
        cchRoom--;
    }

    if (fFlags & FMT_GROUP) {
        // A space before every third digit counted from the right.
        int cLead = cDigits % 3 ? cDigits % 3 : 3;
        for (int i = 0; i < cDigits; i++) {
            if (i && (i - cLead) % 3 == 0)
                pszBuf[off++] = ' ';
            pszBuf[off++] = pchDigits[i];
        }
    } else {
        memcpy(&pszBuf[off], pchDigits, (size_t)cDigits);
        off += cDigits;
    }

    if ((fFlags & FMT_LEFT) && cchPad > 0) {
        if (cchPad > 63 - off)
            cchPad = 63 - off;
        if (cchPad > 0) {
            memset(&pszBuf[off], ' ', (size_t)cchPad);
            off += cchPad;
        }
    }
    pszBuf[off] = '\0';
    return off;
}

static int rtFormatToBuf(char *pszBuf, size_t cbBuf, uint64_t u64Value, unsigned uiBase,
                         int cchWidth, int cchPrecision, uint32_t fFlags)
{
    if (cbBuf > 63)
        return RTFormatNumber(pszBuf, u64Value, uiBase, cchWidth, cchPrecision, fFlags);
    char szTmp[RTFORMAT_NUMBER_BUFFER];
    int cch = RTFormatNumber(szTmp, u64Value, uiBase, cchWidth, cchPrecision, fFlags);
    if ((size_t)cch < cbBuf) {
        memcpy(pszBuf, szTmp, (size_t)cch + 1);
        return cch;
    }
    if (cbBuf) {
        memcpy(pszBuf, szTmp, cbBuf - 1);
        pszBuf[cbBuf - 1] = '\0';
    }
    return ERR_BUFFER_TOO_SMALL;
}

int RTFormatU32(char *pszBuf, size_t cbBuf, uint32_t u32Value, unsigned uiBase, int cchWidth,
                int cchPrecision, uint32_t fFlags)
{
    return rtFormatToBuf(pszBuf, cbBuf, u32Value, uiBase, cchWidth, cchPrecision,
                         (fFlags & 0x7ffu) | FMT_32BIT);
}

int RTFormatU64(char *pszBuf, size_t cbBuf, uint64_t u64Value, unsigned uiBase, int cchWidth,
                int cchPrecision, uint32_t fFlags)
{
    return rtFormatToBuf(pszBuf, cbBuf, u64Value, uiBase, cchWidth, cchPrecision,
                         (fFlags & 0x7ffu) | FMT_64BIT);
}

size_t RTFormatV(PFNFMTOUTPUT pfnOutput, void *pvOutput, PFNFMTEXTENSION pfnExtension,
                 void *pvExtension, const char *pszFormat, va_list args)
{
    va_list argsCopy;
    va_copy(argsCopy, args);
    FmtSinkOut out{pfnOutput, pvOutput};
    size_t cch = rtFormatCore(out, pfnExtension, pvExtension, pszFormat, &argsCopy);
    va_end(argsCopy);
    pfnOutput(pvOutput, nullptr, 0);
    return cch;
}

size_t rtFormatBufV(RTFMTBUF *pBuf, const char *pszFormat, va_list *pArgs)
{
    FmtBufOut out{pBuf};
    size_t cch = rtFormatCore(out, nullptr, nullptr, pszFormat, pArgs);
    *pBuf->pch = '\0';
    return cch;
}

size_t rtFmtStageOutput(void *pvArg, const char *pachChars, size_t cbChars)
{
    auto *pStage = static_cast<RTFMTSTAGE *>(pvArg);
    if (cbChars <= pStage->cbBuf - pStage->cbUsed) {
        // A nested format's end call (null, 0) lands here too and adds nothing.
        rtFmtCopy(pStage->pchBuf + pStage->cbUsed, pachChars, cbChars);
        pStage->cbUsed += cbChars;
        return cbChars;
    }
    if (pStage->cbUsed)
        pStage->pfnSink(pStage->pvSink, pStage->pchBuf, pStage->cbUsed);
    pStage->cbUsed = 0;
    if (cbChars >= pStage->cbBuf) { // would fill the buffer at once: straight through
        pStage->pfnSink(pStage->pvSink, pachChars, cbChars);
        return cbChars;
    }
    rtFmtCopy(pStage->pchBuf, pachChars, cbChars);
    pStage->cbUsed = cbChars;
    return cbChars;
}

size_t rtFormatStagedV(RTFMTSTAGE *pStage, PFNFMTEXTENSION pfnExtension, void *pvExtension,
                       const char *pszFormat, va_list *pArgs)
{
    FmtStageOut out{pStage};
    size_t cch = rtFormatCore(out, pfnExtension, pvExtension, pszFormat, pArgs);
    if (pStage->cbUsed)
        pStage->pfnSink(pStage->pvSink, pStage->pchBuf, pStage->cbUsed);
    pStage->cbUsed = 0;
    pStage->pfnSink(pStage->pvSink, nullptr, 0);
    return cch;
}

size_t RTFormat(PFNFMTOUTPUT pfnOutput, void *pvOutput, PFNFMTEXTENSION pfnExtension,
                void *pvExtension, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    size_t cch = RTFormatV(pfnOutput, pvOutput, pfnExtension, pvExtension, pszFormat, args);
    va_end(args);
    return cch;
}
