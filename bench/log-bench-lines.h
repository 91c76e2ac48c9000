// bench/log-bench-lines.h: the one workload of the logger benchmarks: lines with a time and a
// thread prefix and a short formatted message, the same for every contender.
#pragma once

// The peer in header-only mode, with Debian's fmt headers, in both builds.
#define SPDLOG_HEADER_ONLY
#define SPDLOG_FMT_EXTERNAL
#define FMT_HEADER_ONLY
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <zema/log.h>

#include <memory>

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

/** The same lines through spdlog's basic file sink (multi-threaded sink) at pszPath. */
inline void logBenchSpdlog(const char *pszPath)
{
    auto pSink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(pszPath, true);
    spdlog::logger Logger("bench", pSink);
    Logger.set_pattern(LOG_BENCH_PATTERN_SPDLOG);
    for (unsigned i = 0; i < kcBenchLines; i++)
        Logger.info(LOG_BENCH_FORMAT_SPDLOG, i, kcBenchLines, LOG_BENCH_ARG);
    Logger.flush();
}
