// bench/log-bench.cpp: buffered file output of the logger against spdlog's basic file sink
// (multi-threaded sink, header-only), natively. Prints BENCH log.buffered.spdlog.native and the
// lines per second of both.
#define SPDLOG_HEADER_ONLY
#define SPDLOG_FMT_EXTERNAL
#define FMT_HEADER_ONLY
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "log-bench-lines.h"

#include <zema/file.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdio.h>

namespace {

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/** Fastest of several runs: noise on a shared machine only adds. */
template <typename F> double best(F f)
{
    double rBest = 1e30;
    for (int i = 0; i < 5; i++) {
        double r0 = seconds();
        f();
        rBest = std::min(rBest, seconds() - r0);
    }
    return rBest;
}

void peerSpdlog(const char *pszPath)
{
    auto pSink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(pszPath, true);
    spdlog::logger Logger("bench", pSink);
    Logger.set_pattern(LOG_BENCH_PATTERN_SPDLOG);
    for (unsigned i = 0; i < kcBenchLines; i++)
        Logger.info(LOG_BENCH_FORMAT_SPDLOG, i, kcBenchLines, LOG_BENCH_ARG);
    Logger.flush();
}

} // namespace

int main()
{
    static const char s_szOurs[] = "zema-log-bench-ours.log", s_szPeer[] = "zema-log-bench-peer.log";
    double rOurs = best([] { logBenchOurs(s_szOurs, LOGOPT_BUFFERED, kcBenchLines); });
    double rPeer = best([] { peerSpdlog(s_szPeer); });
    RTFileRemove(s_szOurs);
    RTFileRemove(s_szPeer);
    printf("buffered  ours %10.0f lines/s  spdlog %10.0f lines/s\n", kcBenchLines / rOurs,
           kcBenchLines / rPeer);
    printf("BENCH log.buffered.spdlog.native speedup=%.2f target=1.0\n", rPeer / rOurs);
    return 0;
}
