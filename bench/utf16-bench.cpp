// bench/utf16-bench.cpp: UTF-8 -> UTF-16 conversion and UTF-8 validation against glibc iconv, a
// plain SSE2 widening loop and memchr, side by side in one run.
#include "utf16-text.h"

#include <zema/err.h>
#include <zema/utf8.h>

#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <iconv.h>

#include <map>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// Times UTF-8 to UTF-16 conversion and UTF-8 validation over two generated texts, then prints
// speed ratios against peer routines. The benchmark library calls the BM_ functions with 0 or 1,
// which text() maps to the ASCII or the mixed text; the converting ones write to the shared
// g_vecOut, so they rely on running one at a time. CollectingReporter saves the times under the
// benchmark names, and main looks up pairs of those names after the run, so renaming a benchmark
// or changing its Arg also means changing its row in s_aFigures.
const size_t g_cbText = 1024 * 1024;
const std::string g_strAscii = benchAsciiText(g_cbText);
const std::string g_strMixed = benchMixedText(g_cbText);
// One unit per input byte is enough: sequences of 1 to 3 bytes give one unit and 4 bytes give two.
// The mixed text can overshoot g_cbText by up to 3 bytes, since whole code points are appended,
// and the spare units cover that.
std::vector<RTUTF16> g_vecOut(g_cbText + 16);

const std::string &text(int64_t iText)
{
    return iText == 0 ? g_strAscii : g_strMixed;
}

void BM_ToUtf16(benchmark::State &state)
{
    const std::string &str = text(state.range(0));
    for (auto _ : state) {
        RTUTF16 *pwc = g_vecOut.data();
        size_t cwc = 0;
        int rc = RTStrToUtf16Ex(str.data(), str.size(), &pwc, g_vecOut.size(), &cwc, "bench");
        if (rc != SUCCESS)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(cwc);
        benchmark::ClobberMemory();
    }
}

void BM_Iconv(benchmark::State &state)
{
    const std::string &str = text(state.range(0));
    iconv_t hIconv = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state) {
        // iconv advances both pointers and lowers both counts, so all four are set up again for
        // each iteration; otherwise the second one would find no input left.
        char *pchIn = const_cast<char *>(str.data());
        size_t cbIn = str.size();
        char *pchOut = reinterpret_cast<char *>(g_vecOut.data());
        size_t cbOut = g_vecOut.size() * sizeof(RTUTF16);
        // A call without buffers puts the descriptor back in its initial state, so no iteration
        // depends on the one before.
        iconv(hIconv, nullptr, nullptr, nullptr, nullptr);
        if (iconv(hIconv, &pchIn, &cbIn, &pchOut, &cbOut) == (size_t)-1)
            state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(pchOut);
        benchmark::ClobberMemory();
    }
    iconv_close(hIconv);
}

/** The physical floor: zero-extend every byte, no validation at all. */
void BM_Widen(benchmark::State &state)
{
    const std::string &str = text(state.range(0));
    for (auto _ : state) {
        const uint8_t *pb = reinterpret_cast<const uint8_t *>(str.data());
        RTUTF16 *pwc = g_vecOut.data();
        size_t cb = str.size(), off = 0;
        const __m128i vZero = _mm_setzero_si128();
        for (; off + 16 <= cb; off += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pb + off));
            // Interleaving with zero turns byte 0x41 into the little-endian unit 0x0041. The low
            // eight bytes fill units 0 to 7 of the block, the high eight units 8 to 15.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(pwc + off), _mm_unpacklo_epi8(v, vZero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(pwc + off + 8),
                             _mm_unpackhi_epi8(v, vZero));
        }
        for (; off < cb; off++)
            pwc[off] = pb[off];
        benchmark::ClobberMemory();
    }
}

void BM_Validate(benchmark::State &state)
{
    const std::string &str = text(state.range(0));
    for (auto _ : state) {
        int rc = RTUtf8Validate(str.c_str(), RTSTR_MAX, 0);
        if (rc != SUCCESS)
            state.SkipWithError("validation failed");
        benchmark::DoNotOptimize(rc);
    }
}

void BM_Memchr(benchmark::State &state)
{
    const std::string &str = text(state.range(0));
    for (auto _ : state) {
        // The text holds no zero byte, so the search runs through all of it and stops at the
        // terminator, which the + 1 brings into range.
        const void *pv = memchr(str.c_str(), '\0', str.size() + 1);
        benchmark::DoNotOptimize(pv);
    }
}

BENCHMARK(BM_ToUtf16)->Arg(0)->Arg(1);
BENCHMARK(BM_Iconv)->Arg(0)->Arg(1);
// ASCII only: zero-extending the bytes of a multi-byte sequence would not give its UTF-16 form.
BENCHMARK(BM_Widen)->Arg(0);
BENCHMARK(BM_Validate)->Arg(0);
BENCHMARK(BM_Memchr)->Arg(0);

/** Keeps each run's time per iteration while printing the usual table. */
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> m_mapNsPerIter;

    void ReportRuns(const std::vector<Run> &vecRuns) override
    {
        for (const Run &run : vecRuns)
            if (!run.error_occurred)
                m_mapNsPerIter[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(vecRuns);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    static const struct
    {
        const char *pszId;
        const char *pszPeer;
        const char *pszOurs;
        const char *pszTarget;
    } s_aFigures[] = {
        {"utf16.ascii.iconv", "BM_Iconv/0", "BM_ToUtf16/0", "10"},
        {"utf16.mixed.iconv", "BM_Iconv/1", "BM_ToUtf16/1", "2"},
        {"utf16.ascii.widen", "BM_Widen/0", "BM_ToUtf16/0", "0.8"},
        {"utf8.validate.ascii.memchr", "BM_Memchr/0", "BM_Validate/0", "0.5"},
    };
    for (const auto &f : s_aFigures) {
        auto itPeer = reporter.m_mapNsPerIter.find(f.pszPeer);
        auto itOurs = reporter.m_mapNsPerIter.find(f.pszOurs);
        if (itPeer == reporter.m_mapNsPerIter.end() || itOurs == reporter.m_mapNsPerIter.end())
            continue; // filtered out or failed
        printf("BENCH %s speedup=%.2f target=%s\n", f.pszId, itPeer->second / itOurs->second,
               f.pszTarget);
    }
    return 0;
}
