// tests/init/init-test.cpp: runtime initialisation's rules that hold on every platform: the
// caller's own vector is replaced by a converted copy, later calls must pass that copy, a call
// made while the first one runs waits for its outcome, and the record is filled. Each test runs
// in a process of its own on the host; under Wine the program's tests share one initialisation,
// which only the first of them makes.
#include <zema/init.h>
#include <zema/path.h>
#include "internal/init.h"
#include "internal/procinfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

/** How long the concurrent test waits for the second caller to arrive. A new thread under Wine
 *  on a loaded machine has been seen to take over 5 s to run its first line. */
constexpr auto kWaitLimit = std::chrono::seconds(20);

char g_szProg[] = "prog", g_szArg[] = "\xC3\xA9t\xC3\xA9"; // "été" in UTF-8
char *g_apszArgs[] = {g_szProg, g_szArg, nullptr};

std::atomic<int> g_rcSecond{INT32_MIN};
std::thread *g_pSecond = nullptr;
bool g_fSecondArrived = false;

/** Starts the second caller from inside the first initialisation, holds the first one until the
 *  second has registered its call, and then fails the first one. */
int StartSecondCallerThenFail()
{
    g_pSecond = new std::thread([] { g_rcSecond = RTR3InitProgram(0, nullptr, 0); });
    auto const tStart = std::chrono::steady_clock::now();
    while (!(g_fSecondArrived = g_rtProcInfo.cInitUsers.load() >= 2)
           && std::chrono::steady_clock::now() - tStart < kWaitLimit)
        std::this_thread::yield();
    return ERR_OUT_OF_MEMORY;
}

} // namespace

TEST(Init, CallDuringTheFirstOneSharesItsOutcome)
{
    if (g_rtProcInfo.cInitUsers.load() != 0)
        GTEST_SKIP() << "initialised by an earlier test of this process";
    // The second call arrives while the first runs; the first then fails, and so must the
    // second, which may not return before the first has ended.
    g_pfnRtR3InitBodyTestHook = StartSecondCallerThenFail;
    char **papszArgs = g_apszArgs;
    EXPECT_EQ(ERR_OUT_OF_MEMORY, RTR3InitProgram(2, &papszArgs, 0));
    g_pfnRtR3InitBodyTestHook = nullptr;
    EXPECT_EQ(g_apszArgs, papszArgs);
    ASSERT_NE(nullptr, g_pSecond);
    g_pSecond->join();
    delete g_pSecond;
    // Otherwise the second call came after the first had ended and was a first call itself.
    ASSERT_TRUE(g_fSecondArrived) << "the second caller did not arrive within "
                                  << kWaitLimit.count() << " s";
    EXPECT_EQ(ERR_OUT_OF_MEMORY, g_rcSecond.load());
    EXPECT_EQ(0, g_rtProcInfo.cInitUsers.load()) << "both gave their counts back";
    EXPECT_FALSE(g_rtProcInfo.fInitInProgress.load());
    // After a failure the next call is a first call again.
    EXPECT_EQ(SUCCESS, RTR3InitProgram(2, &papszArgs, 0));
    EXPECT_NE(g_apszArgs, papszArgs);
    EXPECT_EQ(1, g_rtProcInfo.cInitUsers.load());
}

TEST(Init, OwnVectorIsReplacedAndMustBePassedAgain)
{
    if (g_rtProcInfo.cInitUsers.load() != 0)
        GTEST_SKIP() << "initialised by an earlier test of this process";
    char **papszArgs = g_apszArgs;
    ASSERT_EQ(SUCCESS, RTR3InitProgram(2, &papszArgs, 0));
    ASSERT_NE(g_apszArgs, papszArgs) << "a converted copy";
    EXPECT_STREQ("prog", papszArgs[0]);
    EXPECT_STREQ(g_szArg, papszArgs[1]);
    EXPECT_EQ(nullptr, papszArgs[2]);
    EXPECT_EQ(2, g_rtProcInfo.cArgsConverted);
    EXPECT_EQ(g_apszArgs, g_rtProcInfo.papszArgsOrig);

    char **papszAgain = papszArgs;
    EXPECT_EQ(SUCCESS, RTR3InitProgram(2, &papszAgain, 0));
    EXPECT_EQ(papszArgs, papszAgain);
    char **papszOrig = g_apszArgs;
    EXPECT_EQ(ERR_WRONG_STATE, RTR3InitProgram(2, &papszOrig, 0));
    EXPECT_EQ(g_apszArgs, papszOrig) << "left alone on failure";
    EXPECT_EQ(ERR_WRONG_STATE, RTR3InitProgram(1, &papszAgain, RTR3INIT_FLAG_UTF8_ARGS));
    EXPECT_EQ(SUCCESS, RTR3InitProgram(0, nullptr, 0));
    EXPECT_EQ(5, g_rtProcInfo.cInitUsers.load());
}

TEST(Init, RecordsTheProcess)
{
    ASSERT_EQ(SUCCESS, RTR3InitProgram(0, nullptr, RTR3INIT_FLAG_NO_PROCESS_SETUP));
    EXPECT_NE(UINT32_MAX, g_rtProcInfo.idProcess);
    EXPECT_NE(0u, g_rtProcInfo.idProcess);
    EXPECT_NE(0u, g_rtProcInfo.u64StartNs);
    ASSERT_GT(g_rtProcInfo.cchExePath, 0u);
    EXPECT_EQ(strlen(g_rtProcInfo.achExePath), g_rtProcInfo.cchExePath);
    EXPECT_TRUE(RTPathStartsWithRoot(g_rtProcInfo.achExePath)) << g_rtProcInfo.achExePath;
    EXPECT_STREQ(RTPathLastComponent(g_rtProcInfo.achExePath),
                 &g_rtProcInfo.achExePath[g_rtProcInfo.offExeName]);
    EXPECT_LT(g_rtProcInfo.cchExeDir, g_rtProcInfo.offExeName);
}
