// The default logger: its file name and header, the TOLV_LOG variables, a current directory
// that takes no file, and two threads racing to create it.
#include "log-test-util.h"
#include "../testenv.h"
#include "internal/procinfo.h"

#include <zema/string.h>

#include <string.h>
#include <thread>

namespace {

/** Each test starts without a default instance and with the TOLV_LOG variables of its own. */
class LogDefaultTest : public ::testing::Test
{
protected:
    TestSavedEnv m_Dest{"TOLV_LOG_DEST"}, m_Flags{"TOLV_LOG_FLAGS"}, m_Groups{"TOLV_LOG"},
        m_Max{"TOLV_LOG_MAX_PER_GROUP"};
    std::string m_strFile = testLogFileName();
    // Detaches and destroys any default instance left over before clearing the variables, so that
    // the next RTLogDefault call creates a new one from the test's own settings. The fixed
    // executable path makes the file name and the header predictable.
    void SetUp() override
    {
        RTLogInstanceDestroy(rtLogTestResetDefault());
        testSetEnv("TOLV_LOG_DEST", nullptr);
        testSetEnv("TOLV_LOG_FLAGS", nullptr);
        testSetEnv("TOLV_LOG", nullptr);
        testSetEnv("TOLV_LOG_MAX_PER_GROUP", nullptr);
        rtProcInfoSetExePath("/opt/tolv/Setup.exe");
    }
    // The instance goes first because it may still hold the file open, and Windows does not
    // normally let an open file be removed. The ".1" name covers both the rotated file and the
    // release log of the exit-flush test.
    void TearDown() override
    {
        RTLogInstanceDestroy(rtLogTestResetDefault());
        RTFileRemove(m_strFile.c_str());
        RTFileRemove((m_strFile + ".1").c_str());
        rtProcInfoSetExePath("");
    }
};

TEST_F(LogDefaultTest, FileNamedAfterTimeProgramAndProcessWithHeaderFirst)
{
    LOGINSTANCE *pLog = RTLogDefault();
    ASSERT_NE(nullptr, pLog);
    EXPECT_EQ(pLog, RTLogDefault());
    EXPECT_EQ(pLog, RTLogDefaultPeek());
    // Copied, since the instance that owns the path is destroyed before the file is removed.
    std::string strPath = pLog->szLogPath;
    // "./YYYY-MM-DD-hh-mm-ss.ccc-Setup.exe-<pid>.log"
    std::string strTail = "-Setup.exe-" + std::to_string(rtLogNativeProcessId()) + ".log";
    // 2 for "./" and 23 for the time stamp. An ASSERT, because the indexing below relies on this
    // length.
    ASSERT_EQ(2 + 23 + strTail.size(), strPath.size()) << strPath;
    EXPECT_EQ("./", strPath.substr(0, 2));
    // A '9' accepts any digit, a '0' nothing but zero, and other characters stand for themselves.
    // The first digit after the dot must therefore be zero: ".047" passes and ".470" does not.
    static const char s_szShape[] = "9999-99-99-99-99-99.099";
    for (size_t i = 0; i < sizeof(s_szShape) - 1; i++) {
        char ch = strPath[2 + i];
        if (s_szShape[i] == '9' || s_szShape[i] == '0')
            EXPECT_TRUE(ch >= '0' && ch <= (s_szShape[i] == '0' ? '0' : '9')) << strPath;
        else
            EXPECT_EQ(s_szShape[i], ch) << strPath;
    }
    EXPECT_EQ(strTail, strPath.substr(25));
    EXPECT_EQ(LOGTGT_FILE, pLog->fTargets);
    EXPECT_EQ(396u, pLog->cGroupMasks);
    EXPECT_STREQ("DEFAULT", pLog->papszGroupNames[32]);

    RTLogPrint("after the header\n");
    // A null instance means the default one here.
    RTLogInstanceFlush(nullptr);
    std::string strText = testReadFile(strPath.c_str());
    RTLogInstanceDestroy(rtLogTestResetDefault());
    // This file has the generated name and not m_strFile, so TearDown would leave it behind.
    RTFileRemove(strPath.c_str());
    EXPECT_EQ(0u, strText.find("Log created: ")) << strText;
    size_t offPid = strText.find("\nProcess ID:  ");
    size_t offParent = strText.find("\nParent PID:  ");
    size_t offExe = strText.find("\nExecutable:  /opt/tolv/Setup.exe\nCommandline: ");
    // npos is the largest size_t value, so a strictly rising chain whose last offset isn't npos
    // proves that all three strings were found, and in this order.
    EXPECT_TRUE(offPid < offParent && offParent < offExe && offExe != std::string::npos) << strText;
    char szPid[64];
    snprintf(szPid, sizeof(szPid), "Process ID:  %u (%#x)\n", rtLogNativeProcessId(),
             rtLogNativeProcessId());
    EXPECT_NE(std::string::npos, strText.find(szPid)) << strText;
    // The message is 17 characters long, so it must be the very end of the file, with the header
    // in front of it.
    EXPECT_EQ(strText.size() - 17, strText.find("after the header\n"));
}

TEST_F(LogDefaultTest, EnvironmentRedirectsAndDisables)
{
    testSetEnv("TOLV_LOG_DEST", ("file=" + m_strFile).c_str());
    testSetEnv("TOLV_LOG_FLAGS", "disabled");
    LOGINSTANCE *pLog = RTLogDefault();
    ASSERT_NE(nullptr, pLog);
    EXPECT_EQ(m_strFile, pLog->szLogPath);
    RTLogPrint("nothing\n");
    RTLogInstanceFlush(pLog);
    // The empty string means the file exists with no content; a missing one reads as "<missing>".
    // Disabling thus suppresses the text but not the opening of the file.
    EXPECT_EQ("", testReadFile(m_strFile.c_str())); // not even the header

    // Variables are read when the default instance is created, so it has to be dropped for the new
    // settings to count.
    RTLogInstanceDestroy(rtLogTestResetDefault());
    testSetEnv("TOLV_LOG_FLAGS", nullptr);
    testSetEnv("TOLV_LOG_DEST", "nofile stderr");
    pLog = RTLogDefault();
    ASSERT_NE(nullptr, pLog);
    EXPECT_EQ(LOGTGT_STDERR, pLog->fTargets);
    EXPECT_EQ(NIL_RTFILE, pLog->hLogFile);
    std::string strNamed = pLog->szLogPath; // the name was formatted, the file never made
    EXPECT_EQ("<missing>", testReadFile(strNamed.c_str()));
}

TEST_F(LogDefaultTest, HistoryStartsInOverwriteMode)
{
    // Has to exist before the logger is created: with a history, opening moves it to ".1" and
    // starts an empty file with a new header.
    testWriteFile(m_strFile.c_str(), "previous run\n");
    testSetEnv("TOLV_LOG_DEST", ("file=" + m_strFile + " history=3").c_str());
    testSetEnv("TOLV_LOG", "RT_LOG.f");
    testSetEnv("TOLV_LOG_MAX_PER_GROUP", "0x20");
    LOGINSTANCE *pLog = RTLogDefault();
    ASSERT_NE(nullptr, pLog);
    EXPECT_EQ("previous run\n", testReadFile((m_strFile + ".1").c_str()));
    EXPECT_EQ(0u, testReadFile(m_strFile.c_str()).find("Log created: "));
    // "RT_LOG.f" was given by name and must reach index 12 of the built-in group table.
    EXPECT_EQ(LOGLVL_FLOW, pLog->afGroupMask[12]);
    EXPECT_EQ(0x20u, pLog->cMaxPerGroup);
}

TEST_F(LogDefaultTest, DirectoryWithoutRoomGivesNoLoggerOnce)
{
    // A current directory that no longer exists takes no file (a read-only one would not stop
    // an administrator); the creation fails at once and is not retried.
    char szCwd[4096];
    ASSERT_NE(nullptr, testGetCwd(szCwd, sizeof(szCwd)));
    std::string strDir = testLogFileName(".dir");
    ASSERT_EQ(0, testMkDir(strDir.c_str()));
    ASSERT_EQ(0, testChDir(strDir.c_str()));
#ifdef _WIN32
    // Windows keeps a current directory from being removed: point the file into a missing one.
    testSetEnv("TOLV_LOG_DEST", "dir=missing-directory");
#else
    // The process is inside the directory, so its relative name has to be reached through the
    // parent.
    ASSERT_EQ(0, testRmDir(("../" + strDir).c_str()));
#endif
    LOGINSTANCE *pFirst = RTLogDefault();
    LOGINSTANCE *pSecond = RTLogDefault();
    // Back to the old directory before anything else, so that the relative removal below works and
    // later tests don't inherit a vanished one.
    ASSERT_EQ(0, testChDir(szCwd));
    // Needed on Windows, where the directory still exists. Elsewhere it is already gone, so the
    // result is not checked.
    testRmDir(strDir.c_str());
    EXPECT_EQ(nullptr, pFirst);
    EXPECT_EQ(nullptr, pSecond);
    // With no default instance to fall back on, a null argument gives an informational status
    // instead of a crash.
    EXPECT_EQ(INF_NO_LOGGER, RTLogWrite(nullptr, 0, LOGGROUP_NONE, "x"));
    EXPECT_EQ(INF_NO_LOGGER, RTLogInstanceFlush(nullptr));
    EXPECT_EQ(INF_NO_LOGGER, RTLogApplyFlagWords(nullptr, "buffered"));
    EXPECT_EQ(INF_NO_LOGGER, RTLogApplyTargets(nullptr, "stderr"));
    EXPECT_EQ(INF_NO_LOGGER, RTLogApplyGroupSpec(nullptr, "all"));
}

TEST_F(LogDefaultTest, TwoThreadsRacingCreateOneInstance)
{
    testSetEnv("TOLV_LOG_DEST", ("file=" + m_strFile).c_str());
    for (unsigned iRound = 0; iRound < 20; iRound++) {
        // Drops the previous round's instance, so the creation is raced for again in all 20
        // rounds.
        RTLogInstanceDestroy(rtLogTestResetDefault());
        std::atomic<int> cReady{0};
        LOGINSTANCE *apSeen[2] = {};
        std::thread aThreads[2];
        for (unsigned i = 0; i < 2; i++)
            aThreads[i] = std::thread([&, i] {
                cReady++;
                // Spins until both threads have arrived, which brings their RTLogDefault calls as
                // close together as possible. Without it the first thread might finish creating
                // before the second one starts.
                while (cReady.load() < 2) {
                }
                apSeen[i] = RTLogDefault();
            });
        for (auto &Thread : aThreads)
            Thread.join();
        LOGINSTANCE *pLog = RTLogDefaultPeek();
        ASSERT_NE(nullptr, pLog);
        for (LOGINSTANCE *p : apSeen)
            EXPECT_TRUE(p == nullptr || p == pLog); // the loser may get none, never another
        // Once the race is over the instance is available to any caller, whatever the losing
        // thread got.
        EXPECT_EQ(pLog, RTLogDefault());
    }
    // One header in the file: the one instance wrote it.
    std::string strText = testReadFile(m_strFile.c_str());
    EXPECT_EQ(0u, strText.find("Log created: "));
    // Searches from offset 1 to pass over the header at 0. Since each round opens the same file,
    // this also shows that a new instance starts it afresh instead of appending.
    EXPECT_EQ(std::string::npos, strText.find("Log created: ", 1));
}

TEST_F(LogDefaultTest, ExitFlushWritesBufferedTextOfBothInstances)
{
    testSetEnv("TOLV_LOG_DEST", ("file=" + m_strFile).c_str());
    testSetEnv("TOLV_LOG_FLAGS", "buffered");
    LOGINSTANCE *pLog = RTLogDefault();
    ASSERT_NE(nullptr, pLog);
    std::string strRelease = m_strFile + ".1";
    ScopedLog Release;
    // No target bits are passed: the file name, given as a format with arguments, is enough to
    // make the instance write to a file.
    ASSERT_EQ(SUCCESS,
              RTLogInstanceCreate(&Release.p, nullptr, LOGOPT_BUFFERED, nullptr, 0, nullptr, 0, 0,
                                  nullptr, 0, nullptr, 0, 0, 0, nullptr, "%s", strRelease.c_str()));
    RTLogReleaseSet(Release);
    RTLogPrint("default line\n");
    RTLogReleasePrint("release line\n");
    // Still empty: the header is held back in the buffer along with the line.
    EXPECT_EQ("", testReadFile(m_strFile.c_str()));
    rtLogFlushAtExit();
    // Unregisters the instance before Release goes out of scope, so the global pointer can't
    // outlive it.
    RTLogReleaseSet(nullptr);
    std::string strText = testReadFile(m_strFile.c_str());
    EXPECT_EQ(0u, strText.find("Log created: "));
    EXPECT_EQ(strText.size() - 13, strText.find("default line\n"));
    EXPECT_EQ("release line\n", testReadFile(strRelease.c_str()));
}

TEST(LogParentId, OfThisProcess)
{
    uint32_t idParent = 0;
    EXPECT_EQ(SUCCESS, RTProcParentId(rtLogNativeProcessId(), &idParent));
#ifndef _WIN32
    EXPECT_NE(0u, idParent);
#endif // Wine reports parent 0 for a process started from Linux, which the tests all are.
    EXPECT_EQ(ERR_BAD_POINTER, RTProcParentId(rtLogNativeProcessId(), nullptr));
    // A recognisable value, to show that a failed lookup leaves the output untouched.
    idParent = 42;
    EXPECT_TRUE(RT_FAILURE(RTProcParentId(0x7FFFFFF0u, &idParent)));
    EXPECT_EQ(42u, idParent);
}

} // namespace
