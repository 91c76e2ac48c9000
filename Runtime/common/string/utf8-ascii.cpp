// Runtime/common/string/utf8-ascii.cpp: the block fast paths of the UTF-8 scanner and the UTF-16
// converter, 16 bytes at a time with SSE2 where the processor has it; portable.
//
// Text in this system is mostly ASCII (paths, option names, log lines), so runs of bytes below
// 0x80 are worth handling in blocks. Text in other scripts mixes form lengths at random; its
// blocks are split into forms by the positions of their lead bytes, found 16 at a time, so no
// load waits for the length of the form before it. Every byte still meets the full rules.
#include "internal/utf8.h"

#include <atomic>
#include <stdint.h>

// The only architecture test of the module: SSE2 is baseline on x86-64, and the 32-bit build
// (which may run on processors without it) checks CPUID once before using it.
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define RTUTF8_HAVE_SSE2_CODE 1
#define RTUTF8_SSE2 __attribute__((target("sse2")))
#endif
// On x86-64 the scanner and the ASCII widening also have AVX2 loops, behind a CPUID check (the
// 32-bit build keeps to SSE2, whose registers every supported system saves).
#ifdef __x86_64__
#include <immintrin.h>
#define RTUTF8_HAVE_AVX2_CODE 1
#endif

namespace {

size_t asciiRunScalar(const uint8_t *pb, size_t cbMax)
{
    size_t off = 0;
    while (off < cbMax && (unsigned)pb[off] - 1u < 0x7Fu)
        off++;
    return off;
}

size_t widenAsciiScalar(const uint8_t *pb, size_t cbMax, RTUTF16 *pwc)
{
    size_t off = 0;
    while (off < cbMax && (unsigned)pb[off] - 1u < 0x7Fu) {
        pwc[off] = pb[off];
        off++;
    }
    return off;
}

#ifdef RTUTF8_HAVE_SSE2_CODE

/** Mask of the bytes in v that end an ASCII run: NUL or 0x80 and above. */
RTUTF8_SSE2 inline unsigned runEndMask(__m128i v)
{
    return (unsigned)_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

/** Loads the four aligned blocks of a 64-aligned round at pb into av; true when a byte in them
 *  ends an ASCII run. */
RT_NO_SANITIZE_OVERREAD RTUTF8_SSE2 inline bool loadRoundSse2(const uint8_t *pb, __m128i av[4])
{
    const __m128i *pv = reinterpret_cast<const __m128i *>(pb);
    for (unsigned i = 0; i < 4; i++)
        av[i] = _mm_load_si128(pv + i);
    __m128i vOr = _mm_or_si128(_mm_or_si128(av[0], av[1]), _mm_or_si128(av[2], av[3]));
    __m128i vMin = _mm_min_epu8(_mm_min_epu8(av[0], av[1]), _mm_min_epu8(av[2], av[3]));
    return _mm_movemask_epi8(_mm_or_si128(vOr, _mm_cmpeq_epi8(vMin, _mm_setzero_si128()))) != 0;
}

// The blocks are loaded aligned, so a load never crosses into a page the text does not touch;
// it may read bytes past the terminator or the length limit inside the block, which are masked
// off. The address sanitizer cannot know that and is told to stay out of this one function.
RT_NO_SANITIZE_OVERREAD RTUTF8_SSE2 size_t asciiRunSse2(const uint8_t *pb, size_t cbMax)
{
    size_t off = 0;
    while (((uintptr_t)(pb + off) & 15) != 0) {
        if (off >= cbMax || (unsigned)pb[off] - 1u >= 0x7Fu)
            return off < cbMax ? off : cbMax;
        off++;
    }
    for (;;) {
        if (off >= cbMax)
            return cbMax;
        // Four blocks per round once 64-aligned: all four lie in the same page.
        if (((uintptr_t)(pb + off) & 63) == 0) {
            while (cbMax - off >= 64) {
                __m128i av[4];
                if (loadRoundSse2(pb + off, av))
                    break;
                off += 64;
            }
        }
        if (off >= cbMax)
            return cbMax;
        unsigned fMask = runEndMask(_mm_load_si128(reinterpret_cast<const __m128i *>(pb + off)));
        if (fMask) {
            size_t offEnd = off + (size_t)__builtin_ctz(fMask);
            return offEnd < cbMax ? offEnd : cbMax;
        }
        off += 16;
    }
}

/** Unaligned 16-byte load for rtUtf8BlockInPage positions (see asciiRunSse2 on the sanitizer). */
RT_NO_SANITIZE_OVERREAD RTUTF8_SSE2 inline __m128i loadBlockInPage(const uint8_t *pb)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(pb));
}

/** Widens the 16 bytes of v (all ASCII) into the units at pwc. */
RTUTF8_SSE2 inline void storeWidenedSse2(RTUTF16 *pwc, __m128i v)
{
    const __m128i vZero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pwc), _mm_unpacklo_epi8(v, vZero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pwc + 8), _mm_unpackhi_epi8(v, vZero));
}

/** Widens one 16-byte block at pb + *poff, or the ASCII bytes in front of its run's end; false
 *  when the run ended in it (*poff then lies at the end). */
RT_NO_SANITIZE_OVERREAD RTUTF8_SSE2 inline bool widenBlockSse2(const uint8_t *pb, size_t *poff,
                                                               RTUTF16 *pwc, __m128i v)
{
    unsigned const fEnd = runEndMask(v);
    if (fEnd) {
        *poff += widenAsciiScalar(pb + *poff, (size_t)__builtin_ctz(fEnd), pwc + *poff);
        return false;
    }
    storeWidenedSse2(pwc + *poff, v);
    *poff += 16;
    return true;
}

// Loads as in asciiRunSse2: aligned blocks, four per round only once 64-aligned (so one page),
// and unaligned ones only where rtUtf8BlockInPage or the bytes before them say the whole block
// is readable. The first block is taken unaligned and the next one starts at the alignment, so
// a few units are written twice, with the same value; a long run costs one test per 64 bytes.
RT_NO_SANITIZE_OVERREAD RTUTF8_SSE2 size_t widenAsciiRunSse2(const uint8_t *pb, size_t cbMax,
                                                             RTUTF16 *pwc)
{
    size_t off = 0;
    if (cbMax >= 16 && rtUtf8BlockInPage(pb)) {
        if (!widenBlockSse2(pb, &off, pwc, loadBlockInPage(pb)))
            return off;
        off = 16 - ((uintptr_t)pb & 15);
    } else
        while (((uintptr_t)(pb + off) & 15) != 0) {
            if (off >= cbMax || (unsigned)pb[off] - 1u >= 0x7Fu)
                return off;
            pwc[off] = pb[off];
            off++;
        }
    for (;;) {
        if (((uintptr_t)(pb + off) & 63) == 0)
            while (cbMax - off >= 64) {
                __m128i av[4];
                if (loadRoundSse2(pb + off, av))
                    break;
                for (unsigned i = 0; i < 4; i++)
                    storeWidenedSse2(pwc + off + 16 * i, av[i]);
                off += 64;
            }
        if (cbMax - off < 16)
            break;
        if (!widenBlockSse2(pb, &off, pwc,
                            _mm_load_si128(reinterpret_cast<const __m128i *>(pb + off))))
            return off;
    }
    // The tail, shorter than a block: the last 16 bytes of the limit end in the aligned block
    // at off and start in bytes already taken, so they are readable.
    if (off == cbMax || cbMax < 16)
        return off + widenAsciiScalar(pb + off, cbMax - off, pwc + off);
    size_t offLast = cbMax - 16;
    if (!widenBlockSse2(pb, &offLast, pwc, loadBlockInPage(pb + offLast)))
        return offLast;
    return cbMax;
}

/** What a lead byte allows in the block converter: the bits of the big-endian 4-byte window
 *  ending with its form that carry the form's payload (the marker bits of the lead and of the
 *  continuation bytes cleared), and the values (code point | form length << 24) it may give, as a
 *  start and a width. Bytes that never start a valid form (NUL, continuation bytes, C0, C1,
 *  F5-FF) get a range that every value misses. */
struct LEADINFO
{
    uint32_t fWindowMask;
    uint32_t uLo;
    uint32_t cRange;
    uint32_t uUnused = 0; // a power-of-two stride
};

struct LEADINFOTABLE
{
    LEADINFO a[256];
    constexpr LEADINFOTABLE() : a()
    {
        for (unsigned b = 0; b < 256; b++) {
            uint32_t cb = 0, uLo = 0, uHi = 0, fMask = 0;
            if (b >= 0x01 && b < 0x80) {
                cb = 1, fMask = 0x7F, uLo = uHi = b;
            } else if (b >= 0xC2 && b < 0xE0) {
                cb = 2, fMask = 0x1F3F, uLo = (b & 0x1F) << 6, uHi = uLo + 0x3F;
            } else if (b >= 0xE0 && b < 0xF0) {
                cb = 3, fMask = 0x0F3F3F, uLo = (b & 0x0F) << 12, uHi = uLo + 0xFFF;
                if (b == 0xE0)
                    uLo = 0x800; // overlong below
                else if (b == 0xED)
                    uHi = 0xD7FF; // surrogates above
                else if (b == 0xEF)
                    uHi = 0xFFFD; // the two noncharacters above
            } else if (b >= 0xF0 && b < 0xF5) {
                cb = 4, fMask = 0x073F3F3F, uLo = (b & 0x07) << 18, uHi = uLo + 0x3FFFF;
                if (b == 0xF0)
                    uLo = 0x10000; // overlong below
                else if (b == 0xF4)
                    uHi = 0x10FFFF; // too large above
            }
            a[b].fWindowMask = fMask;
            // A misfit's 0 length never matches: every form is at least one byte long.
            a[b].uLo = uLo | cb << 24;
            a[b].cRange = uHi - uLo;
            a[b].uUnused = 0;
        }
    }
};
constexpr LEADINFOTABLE g_LeadInfo;

RT_NO_SANITIZE_OVERREAD inline uint32_t loadU32(const uint8_t *pb)
{
    typedef uint32_t __attribute__((may_alias, aligned(1))) UNALIGNEDU32;
    return *reinterpret_cast<const UNALIGNEDU32 *>(pb);
}

/** Stores the UTF-16 form of uCp at pwc[*piOut] as one 32-bit word (both units of a surrogate
 *  pair from uPair, or the unit and a scratch one) and advances *piOut by the units used.
 *  Without a branch: pairs come at random in mixed text, and the compiler would rather branch. */
inline void storeUnits(RTUTF16 *pwc, size_t *piOut, uint32_t uCp, uint32_t uPair)
{
    typedef uint32_t __attribute__((may_alias, aligned(2))) UNALIGNEDU32;
    size_t iOut = *piOut, iNext = iOut;
    uint32_t uOut = uCp;
    // Below 0x10000 the compare borrows: one unit, else the pair and two.
    __asm__("cmpl $0x10000, %[uCp]\n\t"
            "cmovae %[uPair], %[uOut]\n\t"
            "sbb $-2, %[iNext]"
            : [uOut] "+r"(uOut), [iNext] "+r"(iNext)
            : [uCp] "r"(uCp), [uPair] "rm"(uPair)
            : "cc");
    *reinterpret_cast<UNALIGNEDU32 *>(pwc + iOut) = uOut;
    *piOut = iNext;
}

/** The forms taken per step: each is at most 4 bytes long, so the lead after the last one lies
 *  within 24 bytes, below the stand-in leads (bits 25-31) that only a bad step can reach. */
const unsigned kcFormsPerStep = 6;

/** The block converter (a_fStore) and scanner. Each step looks at a 32-byte window and takes
 *  its first six forms. Every byte that is not a continuation byte is taken as a lead, so the
 *  bytes between two leads are continuation bytes by construction; a form is valid when the
 *  distance to the next lead is the length its lead byte announces and its value lies in its
 *  lead byte's range. The form is decoded from the 4 bytes that end at the next lead (loaded
 *  big-endian, so the form's bytes are the low ones): no load waits for the length of an
 *  earlier form, and a fixed count of forms per step leaves no branch to mispredict. A bad form
 *  makes the whole step count for nothing: the caller walks it byte by byte and finds the fault.
 *
 *  Loads may touch bytes past the NUL, within the page; also up to 4 bytes before the step,
 *  which lie in the text or in the step's page. The address sanitizer cannot know that. */
template <bool a_fStore>
RT_NO_SANITIZE_OVERREAD RTUTF8_SSE2 size_t blocksSse2(const uint8_t *pbText, size_t cchMax,
                                                      size_t *poff, RTUTF16 *pwc, size_t cwcRoom,
                                                      size_t *piOut, size_t *pcCps)
{
    size_t off = *poff, iOut = *piOut, cCps = *pcCps;
    size_t offRetry = SIZE_MAX;
    const __m128i vZero = _mm_setzero_si128();
    const __m128i vMarkMask = _mm_set1_epi8((char)0xC0), vContBits = _mm_set1_epi8((char)0x80);
    while (cchMax - off >= 32 && (!a_fStore || cwcRoom - iOut >= 20)) {
        const uint8_t *pb = pbText + off;
        uintptr_t offPage = (uintptr_t)pb & 4095;
        if (offPage > 4096 - 32 || (offPage < 4 && off < 4)) {
            offRetry = off + (offPage < 4 ? 4 : 4096 - offPage);
            break;
        }
        __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pb));
        unsigned fEnd0 = (unsigned)_mm_movemask_epi8(_mm_or_si128(v0, _mm_cmpeq_epi8(v0, vZero)));
        if (!fEnd0) {
            if (a_fStore) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(pwc + iOut),
                                 _mm_unpacklo_epi8(v0, vZero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(pwc + iOut + 8),
                                 _mm_unpackhi_epi8(v0, vZero));
            }
            off += 16;
            iOut += 16;
            cCps += 16;
            continue;
        }
        __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pb + 16));
        uint32_t fCont =
            (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v0, vMarkMask), vContBits))
            | (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v1, vMarkMask), vContBits))
                  << 16;
        // Byte 0 is a lead whatever it holds (its entry rejects a continuation byte).
        uint32_t fLeads = (~fCont | UINT32_C(0xFE000000)) & ~UINT32_C(1);
        unsigned cBad = 0;
        const uint8_t *pbLead = pb;
        size_t iOutStep = iOut;
#pragma GCC unroll 6
        for (unsigned i = 0; i < kcFormsPerStep; i++) {
            const uint8_t *pbNext = pb + (unsigned)__builtin_ctz(fLeads);
            fLeads &= fLeads - 1;
            const LEADINFO &e = g_LeadInfo.a[*pbLead];
            uint32_t y = __builtin_bswap32(loadU32(pbNext - 4)) & e.fWindowMask;
            // Close the two-bit gaps: pairs of bytes first, then the two pairs.
            uint32_t t = y - 3 * ((y & 0xFF00FF00) >> 2);
            uint32_t uCp = (t & 0xFFF) | ((t >> 4) & 0xFFF000);
            cBad += (uCp | (uint32_t)(pbNext - pbLead) << 24) - e.uLo > e.cRange;
            if (a_fStore)
                storeUnits(pwc, &iOutStep, uCp,
                           (((uCp & 0x3FF) << 16) | (uCp >> 10)) + UINT32_C(0xDC00D7C0));
            else
                iOutStep += 1 + (uCp > 0xFFFF);
            pbLead = pbNext;
        }
        if (cBad)
            break;
        off += (size_t)(pbLead - pb);
        cCps += kcFormsPerStep;
        iOut = iOutStep;
    }
    *poff = off;
    *piOut = iOut;
    *pcCps = cCps;
    return offRetry;
}

#endif // RTUTF8_HAVE_SSE2_CODE

#ifdef RTUTF8_HAVE_AVX2_CODE

bool haveAvx2()
{
    static std::atomic<int> s_iHave{-1};
    int iHave = s_iHave.load(std::memory_order_relaxed);
    if (iHave < 0) {
        iHave = __builtin_cpu_supports("avx2") ? 1 : 0;
        s_iHave.store(iHave, std::memory_order_relaxed);
    }
    return iHave != 0;
}

/** Whether a byte in the 128-aligned round of four 32-byte blocks at pb ends an ASCII run. */
RT_NO_SANITIZE_OVERREAD __attribute__((target("avx2"))) inline bool
roundHasRunEndAvx2(const uint8_t *pb)
{
    const __m256i *pv = reinterpret_cast<const __m256i *>(pb);
    __m256i v0 = _mm256_load_si256(pv), v1 = _mm256_load_si256(pv + 1);
    __m256i v2 = _mm256_load_si256(pv + 2), v3 = _mm256_load_si256(pv + 3);
    __m256i vOr = _mm256_or_si256(_mm256_or_si256(v0, v1), _mm256_or_si256(v2, v3));
    __m256i vMin = _mm256_min_epu8(_mm256_min_epu8(v0, v1), _mm256_min_epu8(v2, v3));
    return _mm256_movemask_epi8(
               _mm256_or_si256(vOr, _mm256_cmpeq_epi8(vMin, _mm256_setzero_si256())))
           != 0;
}

/** asciiRunSse2 with 32-byte blocks, four per round once 128-aligned (one page still). */
RT_NO_SANITIZE_OVERREAD __attribute__((target("avx2"))) size_t asciiRunAvx2(const uint8_t *pb,
                                                                            size_t cbMax)
{
    size_t off = 0;
    while (((uintptr_t)(pb + off) & 31) != 0) {
        if (off >= cbMax || (unsigned)pb[off] - 1u >= 0x7Fu)
            return off < cbMax ? off : cbMax;
        off++;
    }
    const __m256i vZero = _mm256_setzero_si256();
    for (;;) {
        if (off >= cbMax)
            return cbMax;
        if (((uintptr_t)(pb + off) & 127) == 0) {
            while (cbMax - off >= 128) {
                if (roundHasRunEndAvx2(pb + off))
                    break;
                off += 128;
            }
            if (off >= cbMax)
                return cbMax;
        }
        __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i *>(pb + off));
        unsigned fMask =
            (unsigned)_mm256_movemask_epi8(_mm256_or_si256(v, _mm256_cmpeq_epi8(v, vZero)));
        if (fMask) {
            size_t offEnd = off + (size_t)__builtin_ctz(fMask);
            return offEnd < cbMax ? offEnd : cbMax;
        }
        off += 32;
    }
}

/** Widens one 32-byte block at pb + *poff as widenBlockSse2 does. */
RT_NO_SANITIZE_OVERREAD __attribute__((target("avx2"))) inline bool
widenBlockAvx2(const uint8_t *pb, size_t *poff, RTUTF16 *pwc, __m256i v)
{
    unsigned const fEnd = (unsigned)_mm256_movemask_epi8(
        _mm256_or_si256(v, _mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
    if (fEnd) {
        *poff += widenAsciiScalar(pb + *poff, (size_t)__builtin_ctz(fEnd), pwc + *poff);
        return false;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(pwc + *poff),
                        _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(pwc + *poff + 16),
                        _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
    *poff += 32;
    return true;
}

/** widenAsciiRunSse2 with 32-byte blocks, four per round once 128-aligned; the caller makes
 *  sure the first 32 bytes lie in one page and within cbMax. */
RT_NO_SANITIZE_OVERREAD __attribute__((target("avx2"))) size_t
widenAsciiRunAvx2(const uint8_t *pb, size_t cbMax, RTUTF16 *pwc)
{
    size_t off = 0;
    if (!widenBlockAvx2(pb, &off, pwc, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pb))))
        return off;
    off = 32 - ((uintptr_t)pb & 31);
    for (;;) {
        if (((uintptr_t)(pb + off) & 127) == 0)
            while (cbMax - off >= 128) {
                if (roundHasRunEndAvx2(pb + off))
                    break;
                // Widened from memory: the load folds into the widening instruction.
                const __m128i *pvHalf = reinterpret_cast<const __m128i *>(pb + off);
                __m256i *pvOut = reinterpret_cast<__m256i *>(pwc + off);
                for (unsigned i = 0; i < 8; i++)
                    _mm256_storeu_si256(pvOut + i,
                                        _mm256_cvtepu8_epi16(_mm_load_si128(pvHalf + i)));
                off += 128;
            }
        if (cbMax - off < 32)
            break;
        if (!widenBlockAvx2(pb, &off, pwc,
                            _mm256_load_si256(reinterpret_cast<const __m256i *>(pb + off))))
            return off;
    }
    if (off == cbMax)
        return off;
    // As in widenAsciiRunSse2: the last 32 bytes of the limit are readable (off >= 32 here).
    size_t offLast = cbMax - 32;
    if (!widenBlockAvx2(pb, &offLast, pwc,
                        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pb + offLast))))
        return offLast;
    return cbMax;
}

#endif // RTUTF8_HAVE_AVX2_CODE

} // namespace

std::atomic<int> g_enmRtTextPathCap{RTTEXTPATH_AUTO};

#ifdef RTUTF8_HAVE_SSE2_CODE
std::atomic<int> g_iRtTextHaveSse2{-1};

bool rtTextProbeSse2()
{
    __builtin_cpu_init(); // the answer may be wanted before the library's constructor ran
    bool const fHave = __builtin_cpu_supports("sse2");
    g_iRtTextHaveSse2.store(fHave ? 1 : 0, std::memory_order_relaxed);
    return fHave;
}
#endif

bool rtTextPathAvailable(RTTEXTPATH enmPath)
{
    switch (enmPath) {
    case RTTEXTPATH_AUTO:
    case RTTEXTPATH_SCALAR:
    case RTTEXTPATH_WORD:
        return true;
#ifdef RTUTF8_HAVE_SSE2_CODE
    case RTTEXTPATH_SSE2:
        return rtTextHaveSse2();
#endif
#ifdef RTUTF8_HAVE_AVX2_CODE
    case RTTEXTPATH_AVX2:
        return haveAvx2();
#endif
    default:
        return false;
    }
}

bool rtTextForcePath(RTTEXTPATH enmPath)
{
    if (!rtTextPathAvailable(enmPath))
        return false;
    g_enmRtTextPathCap.store(enmPath, std::memory_order_relaxed);
    return true;
}

size_t rtUtf8AsciiRun(const uint8_t *pb, size_t cbMax)
{
#ifdef RTUTF8_HAVE_AVX2_CODE
    if (cbMax >= 64 && (unsigned)pb[1] - 1u < 0x7Fu && rtTextPathAllowed(RTTEXTPATH_AVX2)
        && haveAvx2())
        return asciiRunAvx2(pb, cbMax);
#endif
#ifdef RTUTF8_HAVE_SSE2_CODE
    // Short runs (mixed text) are cheaper without the block set-up.
    if (cbMax >= 16 && (unsigned)pb[1] - 1u < 0x7Fu && rtTextPathAllowed(RTTEXTPATH_SSE2)
        && rtTextHaveSse2())
        return asciiRunSse2(pb, cbMax);
#endif
    return asciiRunScalar(pb, cbMax);
}

size_t rtUtf8WidenAsciiRun(const uint8_t *pb, size_t cbMax, RTUTF16 *pwc, size_t cwcRoom)
{
    if (cwcRoom < cbMax)
        cbMax = cwcRoom;
#ifdef RTUTF8_HAVE_AVX2_CODE
    if (cbMax >= 32 && ((uintptr_t)pb & 4095) <= 4096 - 32 && rtTextPathAllowed(RTTEXTPATH_AVX2)
        && haveAvx2())
        return widenAsciiRunAvx2(pb, cbMax, pwc);
#endif
#ifdef RTUTF8_HAVE_SSE2_CODE
    if (rtTextPathAllowed(RTTEXTPATH_SSE2) && rtTextHaveSse2())
        return widenAsciiRunSse2(pb, cbMax, pwc);
#endif
    return widenAsciiScalar(pb, cbMax, pwc);
}

size_t rtUtf8ToUtf16Blocks(const uint8_t *pbText, size_t cchMax, size_t *poff, RTUTF16 *pwc,
                           size_t cwcRoom, size_t *piOut)
{
#ifdef RTUTF8_HAVE_SSE2_CODE
    if (rtTextPathAllowed(RTTEXTPATH_SSE2) && rtTextHaveSse2()) {
        size_t cCps = 0;
        return blocksSse2<true>(pbText, cchMax, poff, pwc, cwcRoom, piOut, &cCps);
    }
#endif
    (void)pbText, (void)cchMax, (void)poff, (void)pwc, (void)cwcRoom, (void)piOut;
    return SIZE_MAX; // the caller's byte-wise path does it all
}

size_t rtUtf8ScanBlocks(const uint8_t *pbText, size_t cchMax, size_t *poff, size_t *pcCps,
                        size_t *pcwc)
{
#ifdef RTUTF8_HAVE_SSE2_CODE
    if (rtTextPathAllowed(RTTEXTPATH_SSE2) && rtTextHaveSse2())
        return blocksSse2<false>(pbText, cchMax, poff, nullptr, 0, pcwc, pcCps);
#endif
    (void)pbText, (void)cchMax, (void)poff, (void)pcCps, (void)pcwc;
    return SIZE_MAX;
}
