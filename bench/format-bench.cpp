// bench/format-bench.cpp: RTStrBufPrintf against glibc snprintf and fmt::format_to_n on the same
// five cases, side by side in one run. Prints BENCH format.<case>.snprintf and .fmt.
#include <map>
#include <stdio.h>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zema/err.h>
#include <zema/format.h>

namespace {

// All benchmarks write into this one buffer; the peers and ours thus share the same cache state
// and limit.
char g_szBuf[2048];

/** Hides a value from the optimiser, so no peer's call is folded at compile time (snprintf of
 *  "%s" with a known string otherwise becomes a memcpy). */
template <typename T> T Opaque(T v)
{
    // The barrier works on the by-value copy, so a literal or constant can be passed in.
    benchmark::DoNotOptimize(v);
    return v;
}
// With its terminator it takes 1001 bytes, so no contender truncates it.
const std::string g_strLong(1000, 'x');
// The status case prints the name the runtime looks up; the peers get the same name as text.
// Both arguments are hidden from the optimiser alike.
const char *const g_pszStatusName = "ERR_NO_SUCH_FILE";

void BM_uint_str_ours(benchmark::State &state)
{
    // The library picks the iteration count and times only this loop; anything placed before it is
    // left out of the figure.
    for (auto _ : state) {
        size_t cch = RTStrBufPrintf(g_szBuf, sizeof(g_szBuf),
                                    Opaque<const char *>("Error extracting package #%u: %s (%d)"),
                                    3u, Opaque<const char *>("file not found"), -102);
        benchmark::DoNotOptimize(cch);
        // Makes the compiler treat the buffer as read by someone else, so the formatted text must
        // really be stored on each pass.
        benchmark::ClobberMemory();
    }
}
void BM_uint_str_snprintf(benchmark::State &state)
{
    for (auto _ : state) {
        int cch = snprintf(g_szBuf, sizeof(g_szBuf),
                           Opaque<const char *>("Error extracting package #%u: %s (%d)"), 3u,
                           Opaque<const char *>("file not found"), -102);
        benchmark::DoNotOptimize(cch);
        benchmark::ClobberMemory();
    }
}
void BM_uint_str_fmt(benchmark::State &state)
{
    for (auto _ : state) {
        // format_to_n adds no terminator, unlike the other two. The limit is therefore one below
        // the buffer size, and the zero is stored at r.out, at the latest at index 2047.
        auto r =
            fmt::format_to_n(g_szBuf, sizeof(g_szBuf) - 1, "Error extracting package #{}: {} ({})",
                             3u, Opaque<const char *>("file not found"), -102);
        *r.out = '\0';
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
}

void BM_hex8_ours(benchmark::State &state)
{
    for (auto _ : state) {
        // Zero padding to eight digits: 0xbeef becomes "0000beef".
        benchmark::DoNotOptimize(
            RTStrBufPrintf(g_szBuf, sizeof(g_szBuf), Opaque<const char *>("%08x"), 0xbeefu));
        benchmark::ClobberMemory();
    }
}
void BM_hex8_snprintf(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            snprintf(g_szBuf, sizeof(g_szBuf), Opaque<const char *>("%08x"), 0xbeefu));
        benchmark::ClobberMemory();
    }
}
void BM_hex8_fmt(benchmark::State &state)
{
    for (auto _ : state) {
        auto r = fmt::format_to_n(g_szBuf, sizeof(g_szBuf) - 1, "{:08x}", 0xbeefu);
        *r.out = '\0';
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
}

void BM_padded_ours(benchmark::State &state)
{
    for (auto _ : state) {
        // Left-aligned text, then a right-aligned number: "name" and 16 spaces, the bar, then
        // three spaces and 42, 26 characters in all.
        benchmark::DoNotOptimize(RTStrBufPrintf(g_szBuf, sizeof(g_szBuf),
                                                Opaque<const char *>("%-20s|%5d"), "name", 42));
        benchmark::ClobberMemory();
    }
}
void BM_padded_snprintf(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            snprintf(g_szBuf, sizeof(g_szBuf), Opaque<const char *>("%-20s|%5d"), "name", 42));
        benchmark::ClobberMemory();
    }
}
void BM_padded_fmt(benchmark::State &state)
{
    for (auto _ : state) {
        // The same 26 characters as the printf form; fmt right-aligns numbers by default, so only
        // the text carries an alignment sign.
        auto r = fmt::format_to_n(g_szBuf, sizeof(g_szBuf) - 1, "{:<20}|{:5}", "name", 42);
        *r.out = '\0';
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
}

void BM_long_str_ours(benchmark::State &state)
{
    // Fetched once, outside the timed loop. Only a pointer is passed on, so each formatter has to
    // find the end of the 1000 characters itself.
    const char *psz = g_strLong.c_str();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            RTStrBufPrintf(g_szBuf, sizeof(g_szBuf), Opaque<const char *>("%s"), psz));
        benchmark::ClobberMemory();
    }
}
void BM_long_str_snprintf(benchmark::State &state)
{
    const char *psz = g_strLong.c_str();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            snprintf(g_szBuf, sizeof(g_szBuf), Opaque<const char *>("%s"), psz));
        benchmark::ClobberMemory();
    }
}
void BM_long_str_fmt(benchmark::State &state)
{
    const char *psz = g_strLong.c_str();
    for (auto _ : state) {
        auto r = fmt::format_to_n(g_szBuf, sizeof(g_szBuf) - 1, "{}", psz);
        *r.out = '\0';
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
}

void BM_status_ours(benchmark::State &state)
{
    for (auto _ : state) {
        // Turning the number into its name is part of this time, while the two peers only copy
        // finished text.
        benchmark::DoNotOptimize(RTStrBufPrintf(
            g_szBuf, sizeof(g_szBuf), Opaque<const char *>("%Rrc"), Opaque(ERR_NO_SUCH_FILE)));
        benchmark::ClobberMemory();
    }
}
void BM_status_snprintf(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(snprintf(g_szBuf, sizeof(g_szBuf), Opaque<const char *>("%s"),
                                          Opaque(g_pszStatusName)));
        benchmark::ClobberMemory();
    }
}
void BM_status_fmt(benchmark::State &state)
{
    for (auto _ : state) {
        auto r = fmt::format_to_n(g_szBuf, sizeof(g_szBuf) - 1, "{}", Opaque(g_pszStatusName));
        *r.out = '\0';
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
}

// Repeated, and the fastest repetition counts: the machines are shared and the noise only ever
// adds time.
#define CASE(name)                                                                                 \
    BENCHMARK(BM_##name##_ours)->Repetitions(7);                                                   \
    BENCHMARK(BM_##name##_snprintf)->Repetitions(7);                                               \
    BENCHMARK(BM_##name##_fmt)->Repetitions(7)
// Registers the _ours, _snprintf and _fmt functions of the case before main runs. A new case needs
// all three functions and its name in main's list, or it gets no BENCH lines.
CASE(uint_str);
CASE(hex8);
CASE(padded);
CASE(long_str);
CASE(status);

/** Keeps every run's time per iteration for the BENCH lines. */
class Collector : public benchmark::ConsoleReporter
{
public:
    // Keyed by the function name without suffixes, such as BM_hex8_ours; main builds the same
    // keys. The value is the fastest run so far.
    std::map<std::string, double> mapNs;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Repetitions also yield aggregates such as mean and standard deviation. A deviation
            // is usually far smaller than a real time and would win the minimum.
            if (run.run_type != Run::RT_Iteration)
                continue;
            std::string strName = run.benchmark_name();
            // Repeated benchmarks carry a suffix: "BM_hex8_ours/repeats:7" is cut to
            // "BM_hex8_ours". A name without a slash stays whole, since find then returns npos.
            strName = strName.substr(0, strName.find('/'));
            // Time per iteration in the benchmark's unit, nanoseconds by default.
            double rNs = run.GetAdjustedRealTime();
            auto it = mapNs.find(strName);
            // Runs of 52, 50 and 55 ns leave 50 in the map.
            if (it == mapNs.end() || rNs < it->second)
                mapNs[strName] = rNs;
        }
        // The base class prints the usual table; without this call the console would show only the
        // BENCH lines.
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Takes the library's own flags, such as a filter, out of argv before anything runs.
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    for (const char *pszCase : {"uint_str", "hex8", "padded", "long_str", "status"}) {
        std::string strBase = std::string("BM_") + pszCase;
        double rOurs = collector.mapNs[strBase + "_ours"];
        // A case left out by a filter has no entry, and operator[] then inserts 0. Skipping it
        // also avoids a division by zero.
        if (rOurs <= 0)
            continue;
        printf("BENCH format.%s.snprintf speedup=%.2f target=1.2\n", pszCase,
               collector.mapNs[strBase + "_snprintf"] / rOurs);
        // Peer time over ours, so below 1 means fmt is faster: 40 ns against our 50 ns prints
        // 0.80.
        printf("BENCH format.%s.fmt speedup=%.2f target=0.8\n", pszCase,
               collector.mapNs[strBase + "_fmt"] / rOurs);
    }
    benchmark::Shutdown();
    return 0;
}
