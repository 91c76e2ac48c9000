// bench/log-bench.cpp: buffered file output of the logger against spdlog's basic file sink
// (multi-threaded sink, header-only), natively. Prints BENCH log.buffered.spdlog.native and the
// lines per second of both.
#include "log-bench-lines.h"

#include <zema/file.h>

#include <algorithm>
#include <chrono>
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

} // namespace

int main()
{
    static const char s_szOurs[] = "zema-log-bench-ours.log",
                      s_szPeer[] = "zema-log-bench-peer.log";
    double rOurs = best([] { logBenchOurs(s_szOurs, LOGOPT_BUFFERED, kcBenchLines); });
    double rPeer = best([] { logBenchSpdlog(s_szPeer); });
    RTFileRemove(s_szOurs);
    RTFileRemove(s_szPeer);
    printf("buffered  ours %10.0f lines/s  spdlog %10.0f lines/s\n", kcBenchLines / rOurs,
           kcBenchLines / rPeer);
    printf("BENCH log.buffered.spdlog.native speedup=%.2f target=1.0\n", rPeer / rOurs);
    return 0;
}
