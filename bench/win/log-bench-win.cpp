// Timed driver run under Wine (tools/bench): the logger's file output against its peers on the
// same lines.
//   log.unbuffered.writefile  unbuffered output vs one WriteFile per preformatted line
//   log.buffered.spdlog       buffered output vs spdlog's basic file sink (multi-threaded sink,
//                             header-only)
#include "log-bench-lines.h"
#include "internal/win.h"
#include "win/bench-clock-win.h"

#include <zema/file.h>
#include <zema/format.h>

#include <algorithm>
#include <stdio.h>
#include <string>
#include <vector>

namespace {

template <typename F> double best(F f, int cRuns = 3)
{
    double rBest = 1e30;
    for (int i = 0; i < cRuns; i++) {
        double r0 = benchNow();
        f();
        rBest = std::min(rBest, benchNow() - r0);
    }
    return rBest;
}

/** Unbuffered output makes one write per line; fewer lines keep the run short. */
constexpr unsigned kcUnbufferedLines = 20000;
/** Interleaved runs of each contender. */
constexpr unsigned kcUnbufferedRounds = 21;

double median(std::vector<double> vec)
{
    std::sort(vec.begin(), vec.end());
    return vec[vec.size() / 2];
}

/** The peer of unbuffered output: the same lines, formatted beforehand, one WriteFile each. */
void peerWriteFile(const char *pszPath, const std::vector<std::string> &vecLines)
{
    HANDLE h = CreateFileA(pszPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    for (const auto &str : vecLines) {
        DWORD cb = 0;
        WriteFile(h, str.data(), (DWORD)str.size(), &cb, nullptr);
    }
    CloseHandle(h);
}

} // namespace

int main()
{
    static const char s_szOurs[] = "zema-log-bench-ours.log",
                      s_szPeer[] = "zema-log-bench-peer.log";

    // The preformatted lines are what our instance writes: its own file gives them.
    logBenchOurs(s_szOurs, 0, kcUnbufferedLines);
    std::vector<std::string> vecLines;
    if (FILE *pFile = fopen(s_szOurs, "rb")) {
        char szLine[256];
        while (fgets(szLine, sizeof(szLine), pFile))
            vecLines.emplace_back(szLine);
        fclose(pFile);
    }
    // Interleaved pairs, the median of each: the machine's noise hits both alike, and one
    // system call per line makes single runs swing by a tenth here, more than the fastest of a
    // few runs can settle.
    std::vector<double> vecOurs, vecPeer;
    for (unsigned i = 0; i < kcUnbufferedRounds; i++) {
        vecOurs.push_back(best([] { logBenchOurs(s_szOurs, 0, kcUnbufferedLines); }, 1));
        vecPeer.push_back(best([&] { peerWriteFile(s_szPeer, vecLines); }, 1));
    }
    double const rOurs = median(vecOurs), rPeer = median(vecPeer);
    printf("unbuffered  ours %10.0f lines/s  WriteFile %10.0f lines/s (%u lines, median of %u)\n",
           kcUnbufferedLines / rOurs, vecLines.size() / rPeer, (unsigned)vecLines.size(),
           kcUnbufferedRounds);
    printf("BENCH log.unbuffered.writefile speedup=%.2f target=0.9\n",
           (rPeer / vecLines.size()) / (rOurs / kcUnbufferedLines));

    double const rBufOurs = best([] { logBenchOurs(s_szOurs, LOGOPT_BUFFERED, kcBenchLines); });
    double const rBufPeer = best([] { logBenchSpdlog(s_szPeer); });
    printf("buffered    ours %10.0f lines/s  spdlog %10.0f lines/s\n", kcBenchLines / rBufOurs,
           kcBenchLines / rBufPeer);
    printf("BENCH log.buffered.spdlog speedup=%.2f target=1.0\n", rBufPeer / rBufOurs);
    RTFileRemove(s_szOurs);
    RTFileRemove(s_szPeer);
    return 0;
}
