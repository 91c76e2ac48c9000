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
// On x86-64 the scanner also has an AVX2 loop, behind a CPUID check (the 32-bit build keeps to
// SSE2, whose registers every supported system saves).
#ifdef __x86_64__
#include <immintrin.h>
#define RTUTF8_HAVE_AVX2_CODE 1
#endif

#define RTUTF8_NO_ASAN __attribute__((no_sanitize("address")))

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
RTUTF8_NO_ASAN RTUTF8_SSE2 size_t asciiRunSse2(const uint8_t *pb, size_t cbMax)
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
                if (_mm_movemask_epi8(_mm_or_si128(vOr, _mm_cmpeq_epi8(vMin, _mm_setzero_si128()))))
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
RTUTF8_NO_ASAN RTUTF8_SSE2 inline __m128i loadBlockInPage(const uint8_t *pb)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(pb));
}

RTUTF8_SSE2 size_t widenAsciiRunSse2(const uint8_t *pb, size_t cbMax, RTUTF16 *pwc)
{
    size_t off = 0;
    const __m128i vZero = _mm_setzero_si128();
    for (;;) {
        if (cbMax - off >= 16 && rtUtf8BlockInPage(pb + off)) {
            __m128i v = loadBlockInPage(pb + off);
            unsigned fEnd = runEndMask(v);
            if (fEnd)
                return off + widenAsciiScalar(pb + off, (size_t)__builtin_ctz(fEnd), pwc + off);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(pwc + off), _mm_unpacklo_epi8(v, vZero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(pwc + off + 8),
                             _mm_unpackhi_epi8(v, vZero));
            off += 16;
        } else if (off < cbMax && (unsigned)pb[off] - 1u < 0x7Fu) {
            pwc[off] = pb[off]; // the step over a page boundary, and the tail
            off++;
        } else
            return off;
    }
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

/** asciiRunSse2 with 32-byte blocks, four per round once 128-aligned (one page still). */
RTUTF8_NO_ASAN __attribute__((target("avx2"))) size_t asciiRunAvx2(const uint8_t *pb, size_t cbMax)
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
                const __m256i *pv = reinterpret_cast<const __m256i *>(pb + off);
                __m256i v0 = _mm256_load_si256(pv), v1 = _mm256_load_si256(pv + 1);
                __m256i v2 = _mm256_load_si256(pv + 2), v3 = _mm256_load_si256(pv + 3);
                __m256i vOr = _mm256_or_si256(_mm256_or_si256(v0, v1), _mm256_or_si256(v2, v3));
                __m256i vMin = _mm256_min_epu8(_mm256_min_epu8(v0, v1), _mm256_min_epu8(v2, v3));
                if (_mm256_movemask_epi8(_mm256_or_si256(vOr, _mm256_cmpeq_epi8(vMin, vZero))))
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

#endif // RTUTF8_HAVE_AVX2_CODE

} // namespace

size_t rtUtf8AsciiRun(const uint8_t *pb, size_t cbMax)
{
#ifdef RTUTF8_HAVE_AVX2_CODE
    if (cbMax >= 64 && (unsigned)pb[1] - 1u < 0x7Fu && haveAvx2())
        return asciiRunAvx2(pb, cbMax);
#endif
#ifdef RTUTF8_HAVE_SSE2_CODE
    // Short runs (mixed text) are cheaper without the block set-up.
    if (cbMax >= 16 && (unsigned)pb[1] - 1u < 0x7Fu && haveSse2())
        return asciiRunSse2(pb, cbMax);
#endif
    return asciiRunScalar(pb, cbMax);
}

size_t rtUtf8WidenAsciiRun(const uint8_t *pb, size_t cbMax, RTUTF16 *pwc, size_t cwcRoom)
{
    if (cwcRoom < cbMax)
        cbMax = cwcRoom;
#ifdef RTUTF8_HAVE_SSE2_CODE
    if (haveSse2())
        return widenAsciiRunSse2(pb, cbMax, pwc);
#endif
    return widenAsciiScalar(pb, cbMax, pwc);
}
