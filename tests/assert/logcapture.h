// tests/assert/logcapture.h: a release logger on standard output and the capture of both
// standard streams, for the tests of the reports that write to loggers and standard error.
#pragma once

#include <zema/log.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>

namespace zematest {

inline const char *const g_apszGroups[] = {"DEFAULT"};

/** A release logger on standard output for the lifetime of the object; the previous one comes
 *  back afterwards. */
class ScopedReleaseLog
{
public:
    explicit ScopedReleaseLog(const char *pszGroupSpec = "all", uint64_t fOptions = 0)
    {
        int rc = RTLogInstanceCreate(&m_pLog, nullptr, fOptions, pszGroupSpec, 1, g_apszGroups, 0,
                                     0, nullptr, LOGTGT_STDOUT, nullptr, 0, 0, 0, nullptr, nullptr);
        EXPECT_EQ(SUCCESS, rc);
        m_pPrev = RTLogReleaseSet(m_pLog);
    }
    ~ScopedReleaseLog()
    {
        RTLogReleaseSet(m_pPrev);
        RTLogInstanceDestroy(m_pLog);
    }
    LOGINSTANCE *get() const { return m_pLog; }

private:
    LOGINSTANCE *m_pLog = nullptr;
    LOGINSTANCE *m_pPrev = nullptr;
};

/** Standard output and standard error of one step. */
struct Captured
{
    std::string strOut, strErr;
};

template <typename Fn> inline Captured capture(Fn &&fn)
{
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    fn();
    fflush(stdout);
    Captured Result;
    Result.strErr = ::testing::internal::GetCapturedStderr();
    Result.strOut = ::testing::internal::GetCapturedStdout();
    return Result;
}

inline size_t countOf(const std::string &strHay, const std::string &strNeedle)
{
    size_t c = 0;
    for (size_t off = strHay.find(strNeedle); off != std::string::npos;
         off = strHay.find(strNeedle, off + 1))
        c++;
    return c;
}

} // namespace zematest
