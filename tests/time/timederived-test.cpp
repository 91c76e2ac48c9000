// The wall clock carried forward on a counter, driven by a fake counter and a fake wall clock;
// and the time stamps' clock against the wall clock. Runs in both builds.
#include "internal/time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

/** The fake counter runs at two ticks a nanosecond; the fake wall clock follows it, plus a step
 *  the test sets (the clock was set), and the counter may move while the wall clock is read
 *  (the thread was held up). */
uint64_t g_uTicks;
int64_t g_i64WallStep;
uint64_t g_cTicksDuringWall;
unsigned g_cWallReads;

constexpr int64_t kcNsStart = INT64_C(1766000000000000000);

int64_t fakeWallNow()
{
    return kcNsStart + static_cast<int64_t>(g_uTicks / 2) + g_i64WallStep;
}

uint64_t fakeCounter()
{
    return g_uTicks;
}

int64_t fakeWall()
{
    g_cWallReads++;
    int64_t i64Now = fakeWallNow();
    g_uTicks += g_cTicksDuringWall;
    return i64Now;
}

TEST(TimeDerived, ReadsTheWallClockOnlyToMeasureAndRebase)
{
    constexpr int64_t kcMs = 1000000;
    static const struct
    {
        int64_t cNsAdvance;   // time passing before the call
        int64_t i64Step;      // the wall clock is set by this much before the call
        uint64_t cTicksBlur;  // the counter moves this much while the wall clock is read
        bool fReadsWall;      // the call reads the wall clock
        int64_t i64Behind;    // what the result lags behind the wall clock
        const char *pszProbe; // what the row probes
    } s_aSteps[] = {
        {0, 0, 0, true, 0, "the first call reads: nothing to derive from"},
        {3 * kcMs, 0, 0, true, 0, "under the shortest span: still reading"},
        {1 * kcMs, 0, 3 * kcMs, true, 0, "a blurred pair does not measure the rate"},
        {1 * kcMs, 0, 0, true, 0, "the span is long enough: the rate is known"},
        {10 * kcMs, 0, 0, false, 0, "derived within four times the span"},
        {20 * kcMs, 0, 0, true, 0, "beyond it the wall clock is read again"},
        {60 * kcMs, 0, 0, false, 0, "the next interval is four times the new span"},
        {0, 500 * kcMs, 0, false, 500 * kcMs, "a set clock shows at the next base"},
        {70 * kcMs, 0, 0, true, 0, "the next base sees the jump"},
        {1 * kcMs, 0, 0, true, 0, "and the rate is measured anew"},
        {4 * kcMs, 0, 0, true, 0, ""},
        {1 * kcMs, 0, 0, false, 0, ""},
        {3000 * kcMs, 0, 0, true, 0, "a long silence moves the base, the rate stays"},
        {900 * kcMs, 0, 0, false, 0, "so the next second is derived"},
    };
    RTTIMEDERIVEDCLOCK Clock = {fakeCounter, fakeWall, {}, {}, {}, {}, {}, {}};
    g_uTicks = 1000;
    g_i64WallStep = 0;
    for (const auto &t : s_aSteps) {
        g_uTicks += static_cast<uint64_t>(t.cNsAdvance) * 2;
        g_i64WallStep += t.i64Step;
        g_cTicksDuringWall = t.cTicksBlur;
        unsigned const cReadsBefore = g_cWallReads;
        int64_t const i64Expected = fakeWallNow() - t.i64Behind;
        EXPECT_EQ(i64Expected, rtTimeDerivedNow(&Clock)) << t.pszProbe;
        EXPECT_EQ(t.fReadsWall, g_cWallReads != cReadsBefore) << t.pszProbe;
    }
}

TEST(TimeDerived, CounterOrClockGoingBackStartsOver)
{
    for (bool fCounterBack : {true, false}) {
        RTTIMEDERIVEDCLOCK Clock = {fakeCounter, fakeWall, {}, {}, {}, {}, {}, {}};
        g_uTicks = UINT64_C(1) << 40;
        g_i64WallStep = 0;
        g_cTicksDuringWall = 0;
        rtTimeDerivedNow(&Clock);
        g_uTicks += 20000000;
        rtTimeDerivedNow(&Clock); // the rate is known after 10 ms
        if (fCounterBack) {
            g_uTicks -= 40000000; // another processor's counter, behind this one
        } else {
            g_uTicks += 200000000; // past the interval, with the clock set back past the base
            g_i64WallStep -= 300000000;
        }
        g_uTicks += 2000;
        unsigned cReads = g_cWallReads;
        EXPECT_EQ(fakeWallNow(), rtTimeDerivedNow(&Clock)) << fCounterBack;
        EXPECT_EQ(cReads + 1, g_cWallReads);
        g_uTicks += 2000; // measuring again: this call reads too
        EXPECT_EQ(fakeWallNow(), rtTimeDerivedNow(&Clock)) << fCounterBack;
        EXPECT_EQ(cReads + 2, g_cWallReads);
    }
}

/** For the threads: a counter all of them move, a wall clock that follows it exactly. */
std::atomic<uint64_t> g_uSharedTicks{0};

uint64_t sharedCounter()
{
    return g_uSharedTicks.fetch_add(4096, std::memory_order_relaxed);
}

int64_t sharedWall()
{
    return kcNsStart + static_cast<int64_t>(g_uSharedTicks.load(std::memory_order_relaxed) / 2);
}

TEST(TimeDerived, ThreadsShareOneClock)
{
    static RTTIMEDERIVEDCLOCK s_Clock = {sharedCounter, sharedWall, {}, {}, {}, {}, {}, {}};
    constexpr unsigned kcThreads = 4, kcCalls = 20000;
    std::vector<std::thread> vecThreads;
    // The other threads' counter readings blur each base a little; a millisecond of the fake
    // clock is far more than that adds up to.
    constexpr int64_t kcNsSlack = 1000000;
    std::atomic<unsigned> cOutside{0};
    for (unsigned i = 0; i < kcThreads; i++)
        vecThreads.emplace_back([&] {
            for (unsigned j = 0; j < kcCalls; j++) {
                int64_t const i64Before = sharedWall();
                int64_t const i64Now = rtTimeDerivedNow(&s_Clock);
                int64_t const i64After = sharedWall();
                if (i64Now < i64Before - kcNsSlack || i64Now > i64After + kcNsSlack)
                    cOutside++;
            }
        });
    for (auto &Thread : vecThreads)
        Thread.join();
    EXPECT_EQ(0u, cOutside.load());
    EXPECT_NE(0u, s_Clock.cTicksValid.load(std::memory_order_relaxed))
        << "the rate was never measured";
}

TEST(TimeDerived, StampsFollowTheWallClock)
{
    // The stamps must lie between wall readings around them; the slack covers the coarse
    // system time of Windows itself (RTTimeWallNow there), not the derivation's error.
    constexpr int64_t kcNsSlack = INT64_C(20000000);
    RTTIMESPEC Before, Stamp, After;
    RTTimeWallNow(&Before);
    int64_t const i64End = Before.i64Ns + INT64_C(50000000); // past the rate's measurement
    unsigned cOutside = 0;
    do {
        RTTimeWallNow(&Before);
        rtTimeWallStamp(&Stamp);
        RTTimeWallNow(&After);
        if (Stamp.i64Ns < Before.i64Ns - kcNsSlack || Stamp.i64Ns > After.i64Ns + kcNsSlack)
            cOutside++;
    } while (After.i64Ns < i64End && After.i64Ns >= Before.i64Ns);
    EXPECT_EQ(0u, cOutside);
}

} // namespace
