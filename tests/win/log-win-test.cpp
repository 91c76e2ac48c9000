// The logger's Windows back end under Wine: sharing conflicts retried with the delay table and
// given up, rotation past a held history file, delete sharing, the bound print entry's page and
// the debugger target.
#include "../log/log-test-util.h"
#include "internal/win.h"

#include <numeric>
#include <vector>

namespace {

/** Holds a file open without delete sharing, as a reader of the log in another program would. */
struct Holder
{
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Holder(const std::string &strPath, DWORD fShare = FILE_SHARE_READ | FILE_SHARE_WRITE)
    {
        h = CreateFileA(strPath.c_str(), GENERIC_READ, fShare, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
    }
    void close()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
    ~Holder() { close(); }
};

std::vector<uint32_t> g_vecDelays;
Holder *g_pReleaseAfterThird;

void countDelay(uint32_t cMillies)
{
    g_vecDelays.push_back(cMillies);
    if (g_pReleaseAfterThird && g_vecDelays.size() == 3)
        g_pReleaseAfterThird->close();
}

class LogWinTest : public ::testing::Test
{
protected:
    std::string m_strFile = testLogFileName();
    void SetUp() override
    {
        g_vecDelays.clear();
        g_pReleaseAfterThird = nullptr;
        rtLogTestSetSleep(countDelay);
    }
    void TearDown() override
    {
        rtLogTestSetSleep(nullptr);
        RTFileRemove(m_strFile.c_str());
        RTFileRemove((m_strFile + ".1").c_str());
        RTFileRemove((m_strFile + ".2").c_str());
    }
    int create(ScopedLog &Log, uint32_t cKeep = 0, uint32_t fTargets = 0)
    {
        return RTLogInstanceCreate(&Log.p, nullptr, 0, nullptr, 0, nullptr, 0, 0, nullptr, fTargets,
                                   nullptr, cKeep, 0, 0, nullptr, "%s", m_strFile.c_str());
    }
};

TEST_F(LogWinTest, HeldFileIsRetriedAboutTenSecondsThenGivenUp)
{
    testWriteFile(m_strFile.c_str(), "held");
    Holder Hold(m_strFile);
    ScopedLog Log;
    int rc = create(Log);
    // The file cannot be deleted while held, so creating it anew finds it still there.
    EXPECT_EQ(ERR_EXISTS_ALREADY, rc);
    EXPECT_EQ(nullptr, Log.p);
    ASSERT_EQ(21u, g_vecDelays.size());
    EXPECT_EQ(10000u, std::accumulate(g_vecDelays.begin(), g_vecDelays.end(), 0u));
    EXPECT_EQ(10u, g_vecDelays.front());
    EXPECT_EQ(1000u, g_vecDelays.back());
}

TEST_F(LogWinTest, EveryRetryDelayInOrderBeforeGivingUp)
{
    static const std::vector<uint32_t> s_acMsExpected = {
        10,  10,  10,  20,   50,   100,  200,  200,  200,  200, 500,
        500, 500, 500, 1000, 1000, 1000, 1000, 1000, 1000, 1000}; // 21 delays, 10 s in all
    static const struct
    {
        const char *pszWhat;
        uint64_t fOptions;
        DWORD fHolderShare;
        int rcExpected;
    } s_aTests[] = {
        // Overwriting: the held file cannot be deleted, so creating it anew finds it there.
        {"overwrite, held without delete sharing", 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
         ERR_EXISTS_ALREADY},
        // Appending: the holder refuses writers.
        {"append, held without write sharing", LOGOPT_APPEND, FILE_SHARE_READ,
         ERR_SHARING_CONFLICT},
    };
    for (const auto &t : s_aTests) {
        g_vecDelays.clear();
        testWriteFile(m_strFile.c_str(), "held");
        Holder Hold(m_strFile, t.fHolderShare);
        ScopedLog Log;
        EXPECT_EQ(t.rcExpected, RTLogInstanceCreate(&Log.p, nullptr, t.fOptions, nullptr, 0,
                                                    nullptr, 0, 0, nullptr, 0, nullptr, 0, 0, 0,
                                                    nullptr, "%s", m_strFile.c_str()))
            << t.pszWhat;
        EXPECT_EQ(s_acMsExpected, g_vecDelays) << t.pszWhat;
        EXPECT_EQ(10000u, std::accumulate(g_vecDelays.begin(), g_vecDelays.end(), 0u)) << t.pszWhat;
    }
}

TEST_F(LogWinTest, HeldFileReleasedDuringTheRetries)
{
    testWriteFile(m_strFile.c_str(), "held");
    Holder Hold(m_strFile);
    g_pReleaseAfterThird = &Hold;
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, create(Log));
    EXPECT_EQ(3u, g_vecDelays.size());
    RTLogWrite(Log, 0, LOGGROUP_NONE, "fresh\n");
    EXPECT_EQ("fresh\n", testReadFile(m_strFile.c_str()));
}

TEST_F(LogWinTest, HeldLiveFileDuringRotationIsContinued)
{
    // The live file held open by a reader cannot be renamed: after the retries the instance
    // continues the file rather than overwriting it.
    testWriteFile(m_strFile.c_str(), "old\n");
    {
        Holder Hold(m_strFile);
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, create(Log, 1));
        EXPECT_EQ(21u, g_vecDelays.size());
        RTLogWrite(Log, 0, LOGGROUP_NONE, "new\n");
    }
    EXPECT_EQ("old\nnew\n", testReadFile(m_strFile.c_str()));
    EXPECT_EQ("<missing>", testReadFile((m_strFile + ".1").c_str()));
}

TEST_F(LogWinTest, NoDenyLetsOthersDeleteTheOpenLog)
{
    for (bool fShareDelete : {false, true}) {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, create(Log, 0, fShareDelete ? LOGTGT_SHARE_DELETE : 0));
        BOOL fDeleted = DeleteFileA(m_strFile.c_str());
        EXPECT_EQ(fShareDelete, fDeleted != FALSE);
    }
}

TEST_F(LogWinTest, BoundPrintEntryIsExecuteReadOnly)
{
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log));
    MEMORY_BASIC_INFORMATION Info = {};
    ASSERT_NE(0u, VirtualQuery(reinterpret_cast<void *>(Log->pfnBoundPrint), &Info, sizeof(Info)));
    EXPECT_EQ(static_cast<DWORD>(PAGE_EXECUTE_READ), Info.Protect);
    // Not inside the instance's own heap block.
    auto *pb = reinterpret_cast<uint8_t *>(Log->pfnBoundPrint);
    auto *pbLog = reinterpret_cast<uint8_t *>(Log.p);
    EXPECT_TRUE(pb < pbLog || pb >= pbLog + sizeof(LOGINSTANCE));
    EXPECT_EQ(SUCCESS, Log->pfnBoundPrint("%s-%d-%lld", "s", -5, -6ll));
    EXPECT_EQ("s--5--6", testLogSlotText(Log));
}

TEST_F(LogWinTest, DebuggerTargetAndRingDrainToIt)
{
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, RTLogInstanceCreate(&Log.p, nullptr, 0, nullptr, 0, nullptr, 0, 0, nullptr,
                                           LOGTGT_DEBUGGER, nullptr, 0, 0, 0, nullptr, nullptr));
    EXPECT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "to the debugger\n"));
    ASSERT_EQ(SUCCESS, RTLogApplyTargets(Log, "ringbuf=4096"));
    std::string strBig(5000, 'r');
    EXPECT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "%s", strBig.c_str()));
    EXPECT_EQ(SUCCESS, RTLogInstanceFlush(Log));
}

} // namespace
