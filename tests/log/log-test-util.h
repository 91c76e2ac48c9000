// tests/log/log-test-util.h: instances the logger tests share: one that collects its text in
// its slot (nothing is written anywhere), and files named after the running test.
#pragma once

#include <zema/file.h>
#include <zema/log.h>
#include "internal/log.h"
#include "internal/procinfo.h"
#include "../testfile.h"

#include <zema/time.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>

// Directories and the current directory, for the tests that need them.
#ifdef _WIN32
#include <direct.h>
#define testChDir(psz) _chdir(psz)
#define testMkDir(psz) _mkdir(psz)
#define testRmDir(psz) _rmdir(psz)
#define testGetCwd(psz, cb) _getcwd(psz, cb)
#else
#include <sys/stat.h>
#include <unistd.h>
#define testChDir(psz) chdir(psz)
#define testMkDir(psz) mkdir(psz, 0755)
#define testRmDir(psz) rmdir(psz)
#define testGetCwd(psz, cb) getcwd(psz, cb)
#endif

/** Group names of the test instances. */
static const char *const g_apszTestGroups[] = {"DEFAULT", "DEV_FOO", "dev", "BARFOO",
                                               "DABX",    "DAXBX",   "grp", nullptr};
static const uint32_t g_cTestGroups = 8;

/** Records the start time as runtime initialisation does, so the since-start prefix fields
 *  count from the test program's start and not from the machine's. */
inline void testLogRecordStart()
{
    if (!g_rtProcInfo.u64StartNs)
        g_rtProcInfo.u64StartNs = RTTimeMonotonicNs();
}

/** Owns an instance; destroys it at the end of the test. */
struct ScopedLog
{
    LOGINSTANCE *p = nullptr;
    ScopedLog() = default;
    ScopedLog(const ScopedLog &) = delete;
    ScopedLog &operator=(const ScopedLog &) = delete;
    ~ScopedLog() { RTLogInstanceDestroy(p); }
    LOGINSTANCE *operator->() const { return p; }
    operator LOGINSTANCE *() const { return p; }
};

/** A buffered instance whose only target is the user target (which receives nothing), so its
 *  text stays in the slot for the test to read; fOptions adds to LOGOPT_BUFFERED. */
inline int testLogCreateCollector(ScopedLog &Log, uint64_t fOptions = 0,
                                  const char *pszGroupSpec = nullptr,
                                  uint32_t cGroups = g_cTestGroups)
{
    return RTLogInstanceCreate(&Log.p, nullptr, LOGOPT_BUFFERED | fOptions, pszGroupSpec, cGroups,
                               cGroups ? g_apszTestGroups : nullptr, 0, 0, nullptr, LOGTGT_USER,
                               nullptr, 0, 0, 0, nullptr, nullptr);
}

/** The text the current slot holds. */
inline std::string testLogSlotText(const LOGINSTANCE *pLog)
{
    return std::string(pLog->pCurSlot->pchText, pLog->pCurSlot->cbUsed);
}

/** Empties the current slot without writing it anywhere. */
inline void testLogSlotClear(LOGINSTANCE *pLog)
{
    pLog->pCurSlot->cbUsed = 0;
    pLog->pCurSlot->pchText[0] = '\0';
}

/** The name of a file for the running test (tests run in parallel in one directory). */
inline std::string testLogFileName(const char *pszSuffix = ".log")
{
    return std::string("zema-log-")
           + ::testing::UnitTest::GetInstance()->current_test_info()->name() + pszSuffix;
}

/** Writes strData to pszPath, replacing it. */
inline void testWriteFile(const char *pszPath, const std::string &strData)
{
    RTFILE h = NIL_RTFILE;
    ASSERT_EQ(SUCCESS, RTFileOpenPath(&h, pszPath, RTFOPEN_WRITE | RTFOPEN_CREATE_OR_REPLACE));
    if (!strData.empty()) {
        ASSERT_EQ(SUCCESS, RTFileWriteBytes(h, strData.data(), strData.size(), nullptr));
    }
    ASSERT_EQ(SUCCESS, RTFileCloseHandle(h));
}
