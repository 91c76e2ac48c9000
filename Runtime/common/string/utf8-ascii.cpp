// Runtime/common/string/utf8-ascii.cpp: the ASCII fast paths of the UTF-8 scanner and the UTF-16
// converter, 16 bytes at a time with SSE2 where the processor has it; portable.
//
// Text in this system is mostly ASCII (paths, option names, log lines), so runs of bytes below
// 0x80 are worth handling in blocks; every other byte still goes through the full rules.
#include "internal/utf8.h"

#include <atomic>

// The only architecture test of the module: SSE2 is baseline on x86-64, and the 32-bit build
// (which may run on processors without it) checks CPUID once before using it.
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define RTUTF8_HAVE_SSE2_CODE 1
#define RTUTF8_SSE2 __attribute__((target("sse2")))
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
    while (off < cbMax && pb[off] < 0x80) {
        pwc[off] = pb[off];
        off++;
    }
    return off;
}

#ifdef RTUTF8_HAVE_SSE2_CODE

bool haveSse2()
{
#ifdef __x86_64__
    return true;
#else
    static std::atomic<int> s_iHave{-1};
    int iHave = s_iHave.load(std::memory_order_relaxed);
    if (iHave < 0) {
        iHave = __builtin_cpu_supports("sse2") ? 1 : 0;
        s_iHave.store(iHave, std::memory_order_relaxed);
    }
    return iHave != 0;
#endif
}

/** Mask of the bytes in v that end an ASCII run: NUL or 0x80 and above. */
RTUTF8_SSE2 inline unsigned runEndMask(__m128i v)
{
    return (unsigned)_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

// The blocks are loaded aligned, so a load never crosses into a page the text does not touch;
// it may read bytes past the terminator or the length limit inside the block, which are masked
// off. The address sanitizer cannot know that and is told to stay out of this one function.
__attribute__((no_sanitize("address"))) RTUTF8_SSE2 size_t asciiRunSse2(const uint8_t *pb,
                                                                         size_t cbMax)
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
                const __m128i *pv = reinterpret_cast<const __m128i *>(pb + off);
                __m128i v0 = _mm_load_si128(pv), v1 = _mm_load_si128(pv + 1);
                __m128i v2 = _mm_load_si128(pv + 2), v3 = _mm_load_si128(pv + 3);
                __m128i vOr = _mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3));
                __m128i vMin = _mm_min_epu8(_mm_min_epu8(v0, v1), _mm_min_epu8(v2, v3));
                if (_mm_movemask_epi8(
                        _mm_or_si128(vOr, _mm_cmpeq_epi8(vMin, _mm_setzero_si128()))))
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

RTUTF8_SSE2 size_t widenAsciiSse2(const uint8_t *pb, size_t cbMax, RTUTF16 *pwc)
{
    size_t off = 0;
    const __m128i vZero = _mm_setzero_si128();
    while (cbMax - off >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pb + off));
        unsigned fHigh = (unsigned)_mm_movemask_epi8(v);
        if (fHigh) {
            size_t cAscii = (size_t)__builtin_ctz(fHigh);
            for (size_t i = 0; i < cAscii; i++)
                pwc[off + i] = pb[off + i];
            return off + cAscii;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pwc + off), _mm_unpacklo_epi8(v, vZero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pwc + off + 8), _mm_unpackhi_epi8(v, vZero));
        off += 16;
    }
    return off + widenAsciiScalar(pb + off, cbMax - off, pwc + off);
}

#endif // RTUTF8_HAVE_SSE2_CODE

} // namespace

size_t rtUtf8AsciiRun(const uint8_t *pb, size_t cbMax)
{
#ifdef RTUTF8_HAVE_SSE2_CODE
    // Short runs (mixed text) are cheaper without the block set-up.
    if (cbMax >= 16 && (unsigned)pb[1] - 1u < 0x7Fu && haveSse2())
        return asciiRunSse2(pb, cbMax);
#endif
    return asciiRunScalar(pb, cbMax);
}

size_t rtUtf8WidenAscii(const uint8_t *pb, size_t cb, RTUTF16 *pwc, size_t cwcRoom)
{
    size_t cbMax = cb < cwcRoom ? cb : cwcRoom;
#ifdef RTUTF8_HAVE_SSE2_CODE
    if (cbMax >= 16 && pb[1] < 0x80 && haveSse2())
        return widenAsciiSse2(pb, cbMax, pwc);
#endif
    return widenAsciiScalar(pb, cbMax, pwc);
}
