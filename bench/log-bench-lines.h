// bench/log-bench-lines.h: the one workload of the logger benchmarks: lines with a time and a
// thread prefix and a short formatted message, the same for every contender.
#pragma once

#include <zema/log.h>

/** Lines per timed run. */
constexpr unsigned kcBenchLines = 200000;
/** The message, in the runtime's format and in spdlog's. */
#define LOG_BENCH_FORMAT "Extracting package %u of %u: %s\n"
#define LOG_BENCH_FORMAT_SPDLOG "Extracting package {} of {}: {}"
#define LOG_BENCH_ARG "data1.cab"
/** spdlog's prefix closest to ours: time of day with microseconds, then the thread id. */
#define LOG_BENCH_PATTERN_SPDLOG "%H:%M:%S.%f %t %v"
/** Ours: the option words of the same prefix. */
constexpr uint64_t kfBenchPrefix = LOGOPT_SHOW_TIME | LOGOPT_SHOW_TID;

/** Writes cLines lines through a new file instance at pszPath and destroys it; returns false when
 *  the instance could not be made. */
inline bool logBenchOurs(const char *pszPath, uint64_t fOptions, unsigned cLines)
{
    LOGINSTANCE *pLog = nullptr;
    if (RT_FAILURE(RTLogInstanceCreate(&pLog, nullptr, fOptions | kfBenchPrefix, nullptr, 0,
                                       nullptr, 0, 0, nullptr, 0, nullptr, 0, 0, 0, nullptr, "%s",
                                       pszPath)))
        return false;
    for (unsigned i = 0; i < cLines; i++)
        RTLogWrite(pLog, 0, LOGGROUP_NONE, LOG_BENCH_FORMAT, i, cLines, LOG_BENCH_ARG);
    RTLogInstanceFlush(pLog);
    RTLogInstanceDestroy(pLog);
    return true;
}
