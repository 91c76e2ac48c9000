// Event semaphores, critical sections, spin mutexes and the read-write semaphore, with real
// threads where the behaviour is about contention; runs in both builds.
#include <zema/lock.h>
#include "internal/critsect.h"
#include "internal/mem.h"
#include "internal/sem.h"
#include "internal/semrw.h"
#include "../testenv.h"
#include "../thread/thread-testutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using zematest::AdoptedThread;
using zematest::BoundedThread;
using zematest::waitFor;
using zematest::waitUntilBlocked;

::testing::Environment *const g_pRegistryEnv =
    ::testing::AddGlobalTestEnvironment(new zematest::RegistryEnvironment);

/** An event semaphore for one test. */
class EventSem : public ::testing::Test
{
protected:
    // An ASSERT that fails here makes GoogleTest skip the test body, so the tests below can use
    // m_hEvent without checking it.
    void SetUp() override
    {
        ASSERT_EQ(SUCCESS, RTSemEventMake(&m_hEvent, 0, NIL_RTLOCKVALCLASS, "test"));
    }
    // Runs after a failed SetUp too. The handle is then still NIL, which RTSemEventFree accepts
    // with SUCCESS.
    void TearDown() override { EXPECT_EQ(SUCCESS, RTSemEventFree(m_hEvent)); }
    RTSEMEVENT m_hEvent = NIL_RTSEMEVENT;
};

// The first zero wait finds a new event unsignalled. Two signals then leave one pass, not two: the
// first wait after them takes it, and the second times out.
TEST_F(EventSem, ZeroWaitTimesOutAndOneSignalPassesExactlyOneWait)
{
    EXPECT_EQ(ERR_TIMED_OUT, RTSemEventWaitMs(m_hEvent, 0));
    EXPECT_EQ(SUCCESS, RTSemEventSignal(m_hEvent));
    EXPECT_EQ(SUCCESS, RTSemEventSignal(m_hEvent)); // signals do not add up
    EXPECT_EQ(SUCCESS, RTSemEventWaitMs(m_hEvent, 0));
    EXPECT_EQ(ERR_TIMED_OUT, RTSemEventWaitMs(m_hEvent, 0));
}

// The signal is given before either thread exists, so it has to be kept in the event. Whichever
// waiter comes first consumes it, and the other has nothing to wake it.
TEST_F(EventSem, SignalBeforeTheWaitsReleasesOneOfTwoWaiters)
{
    ASSERT_EQ(SUCCESS, RTSemEventSignal(m_hEvent));
    std::atomic<int> cPassed{0}, cTimedOut{0};
    auto waiter = [&] {
        // The wait has to be finite: one of the two threads gets no signal and can end only by its
        // timeout. The result is counted instead of tied to a thread, because either may win.
        int rc = RTSemEventWaitMs(m_hEvent, 300);
        EXPECT_TRUE(rc == SUCCESS || rc == ERR_TIMED_OUT) << rc;
        (rc == SUCCESS ? cPassed : cTimedOut)++;
    };
    BoundedThread t1(waiter), t2(waiter);
    t1.join();
    t2.join();
    EXPECT_EQ(1, cPassed.load());
    EXPECT_EQ(1, cTimedOut.load());
}

TEST_F(EventSem, BlockedWaiterShowsInItsRecordAndWakesOnSignal)
{
    std::atomic<RTTHREADINT *> pWaiter{nullptr};
    int rcWait = -1;
    uint32_t uStateAfter = 0;
    BoundedThread t([&] {
        AdoptedThread Self("evwaiter");
        pWaiter.store(Self.record(), std::memory_order_release);
        rcWait = RTSemEventWaitMs(m_hEvent, RT_INDEFINITE_WAIT);
        uStateAfter = Self.record()->uState;
    });
    ASSERT_TRUE(waitUntilBlocked(&pWaiter, TSTATE_WAIT_EVENT));
    EXPECT_EQ(SUCCESS, RTSemEventSignal(m_hEvent));
    t.join();
    EXPECT_EQ(SUCCESS, rcWait);
    EXPECT_EQ(TSTATE_RUNNING, uStateAfter);
}

// Runs one table of flag words through both event kinds, then feeds each kind bad handles, bad
// creation flags and a failing allocation. The two kinds report the same mistake with different
// codes, so the expectations can't be copied from one to the other.
TEST(EventSemWait, RejectsBadHandlesAndFlags)
{
    RTSEMEVENT hEvent;
    RTSEMEVENTMULTI hMulti;
    ASSERT_EQ(SUCCESS,
              RTSemEventMake(&hEvent, SEMEVENT_FLAGS_NO_VALIDATION | SEMEVENT_FLAGS_EARLY_INIT,
                             NIL_RTLOCKVALCLASS, nullptr));
    ASSERT_EQ(SUCCESS, RTSemEventMultiMake(&hMulti, 0, NIL_RTLOCKVALCLASS, nullptr));
    // Both events are signalled before the table runs, so a row with valid flags returns at once,
    // even one that waits for ever.
    ASSERT_EQ(SUCCESS, RTSemEventSignal(hEvent));
    ASSERT_EQ(SUCCESS, RTSemEventMultiSet(hMulti));
    // A valid word holds one alert mode, and either the forever bit alone or one time base with
    // one unit. For example 0x49 is 0x40 (resume) + 0x08 (milliseconds) + 0x01 (relative), and
    // 0x4B adds 0x02 (absolute) to that, which makes two time bases and is refused.
    static const struct
    {
        uint32_t fFlags;
        bool fValid;
    } s_aTests[] = {
        {0x18, false}, // forever with milliseconds
        {0x58, false}, // the same with an alert mode: forever takes no unit
        {0x10, false}, // forever without an alert mode
        {0x70, false}, // forever with both alert modes
        {0x50, true},  // forever, resume on alert (RTSemEventWaitMs for ever)
        {0x30, true},  // forever, interruptible
        {0x49, true},  // relative milliseconds, resume on alert (RTSemEventWaitMs)
        {0x25, true},  // relative nanoseconds, interruptible
        {0x4A, true},  // absolute milliseconds
        {0x4B, false}, // relative and absolute
        {0x4D, false}, // nanoseconds and milliseconds
        {0x41, false}, // no unit
        {0x09, false}, // no alert mode
        {0xC9, false}, // an unknown bit
    };
    for (const auto &t : s_aTests) {
        // A far absolute deadline must not block: both objects are signalled.
        int rcEvent = RTSemEventWaitFlags(hEvent, t.fFlags, UINT64_MAX);
        // The single-release event answers bad flags with ERR_BAD_FLAGS, while the multi-release
        // event below answers the same word with ERR_BAD_ARGUMENT.
        EXPECT_EQ(t.fValid ? SUCCESS : ERR_BAD_FLAGS, rcEvent) << "flags " << std::hex << t.fFlags;
        if (rcEvent == SUCCESS) {
            // A successful wait has used up the signal. Without a new one the next valid row, such
            // as 0x30 after 0x50, would block for ever. The multi-release event stays set and
            // needs no such step.
            EXPECT_EQ(SUCCESS, RTSemEventSignal(hEvent));
        }
        EXPECT_EQ(t.fValid ? SUCCESS : ERR_BAD_ARGUMENT,
                  RTSemEventMultiWaitFlags(hMulti, t.fFlags, UINT64_MAX))
            << "flags " << std::hex << t.fFlags;
    }
    // A non-null value that no make call returned. Waiting tells it from NIL: NIL gives
    // ERR_BAD_ARGUMENT and this one gives ERR_BAD_HANDLE, whereas signalling NIL gives
    // ERR_BAD_HANDLE.
    auto hBad = reinterpret_cast<RTSEMEVENT>(uintptr_t(0x10));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTSemEventWaitMs(NIL_RTSEMEVENT, 0));
    EXPECT_EQ(ERR_BAD_HANDLE, RTSemEventWaitMs(hBad, 0));
    EXPECT_EQ(ERR_BAD_HANDLE, RTSemEventSignal(NIL_RTSEMEVENT));
    EXPECT_EQ(ERR_BAD_HANDLE, RTSemEventFree(hBad));
    // Freeing NIL counts as success, unlike freeing a bad handle, so clean-up code can free a
    // handle that was never made.
    EXPECT_EQ(SUCCESS, RTSemEventFree(NIL_RTSEMEVENT));
    auto hBadMulti = reinterpret_cast<RTSEMEVENTMULTI>(uintptr_t(0x10));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTSemEventMultiWaitMs(NIL_RTSEMEVENTMULTI, 0));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTSemEventMultiSet(hBadMulti));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTSemEventMultiClear(hBadMulti));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTSemEventMultiFree(hBadMulti));
    EXPECT_EQ(SUCCESS, RTSemEventMultiFree(NIL_RTSEMEVENTMULTI));

    // Starts with a recognisable value so that the check further down can prove that neither
    // failing make call wrote to its output.
    RTSEMEVENT hUntouched = hBad;
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTSemEventMake(&hUntouched, 0x2, NIL_RTLOCKVALCLASS, nullptr));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTSemEventMultiMake(&hMulti, 0x4, NIL_RTLOCKVALCLASS, nullptr));
    EXPECT_EQ(ERR_BAD_POINTER, RTSemEventMake(nullptr, 0, NIL_RTLOCKVALCLASS, nullptr));
    // The argument is the number of allocations that still succeed, so 0 makes the very next one
    // fail.
    rtMemBlockFailAfter(0);
    EXPECT_EQ(ERR_OUT_OF_MEMORY, RTSemEventMake(&hUntouched, 0, NIL_RTLOCKVALCLASS, nullptr));
    // Switches the failures off again before anything else allocates; the setting would otherwise
    // carry over into later calls and tests.
    rtMemBlockFailAfter(UINT32_MAX);
    EXPECT_EQ(hBad, hUntouched);
    EXPECT_EQ(SUCCESS, RTSemEventFree(hEvent));
    EXPECT_EQ(SUCCESS, RTSemEventMultiFree(hMulti));
}

TEST_F(EventSem, DeadlinesAndRelativeTimeoutsExpire)
{
    // A deadline already passed polls; a near one expires no earlier than it says.
    EXPECT_EQ(ERR_TIMED_OUT,
              RTSemEventWaitFlags(m_hEvent, WAIT_ABSOLUTE | WAIT_NANOSECS | WAIT_INTERRUPTIBLE,
                                  rtSemMonotonicNs() - 1));
    // Deadlines are compared with this same monotonic clock, so the start time has to come from it
    // as well.
    uint64_t nsStart = rtSemMonotonicNs();
    // The division drops the part below a millisecond, so the deadline is 29 to 30 ms away. A
    // start of 1000999999 ns becomes 1000 ms, plus 30 gives 1030 ms, which is 29000001 ns later.
    EXPECT_EQ(ERR_TIMED_OUT,
              RTSemEventWaitFlags(m_hEvent, WAIT_ABSOLUTE | WAIT_MILLISECS | WAIT_RESUME_ON_ALERT,
                                  nsStart / 1000000 + 30));
    // The bound of 25 ms lies below the nominal 30 to leave room for rounding. There is no upper
    // bound, because a loaded machine may wake the thread late.
    EXPECT_GE(rtSemMonotonicNs() - nsStart, UINT64_C(25000000));
    nsStart = rtSemMonotonicNs();
    EXPECT_EQ(ERR_TIMED_OUT, RTSemEventWaitMs(m_hEvent, 30));
    EXPECT_GE(rtSemMonotonicNs() - nsStart, UINT64_C(25000000));
}

/** Frees an event kind while two adopted threads wait on it; both must learn of it. */
template <typename THandle, typename FnWait, typename FnFree>
void checkFreeWakesEveryWaiter(THandle hSem, uint32_t uWaitState, FnWait fnWait, FnFree fnFree)
{
    std::atomic<RTTHREADINT *> apWaiters[2] = {nullptr, nullptr};
    int arcWaits[2] = {-1, -1};
    std::vector<BoundedThread> aThreads;
    for (int i = 0; i < 2; i++)
        aThreads.emplace_back([&, i] {
            AdoptedThread Self("waiter");
            apWaiters[i].store(Self.record(), std::memory_order_release);
            arcWaits[i] = fnWait(hSem);
        });
    for (auto &pWaiter : apWaiters)
        ASSERT_TRUE(waitUntilBlocked(&pWaiter, uWaitState));
    EXPECT_EQ(SUCCESS, fnFree(hSem));
    for (auto &t : aThreads)
        t.join();
    EXPECT_EQ(ERR_OBJECT_DESTROYED, arcWaits[0]);
    EXPECT_EQ(ERR_OBJECT_DESTROYED, arcWaits[1]);
}

TEST(EventSemFree, WakesEveryWaiterWithObjectDestroyed)
{
    RTSEMEVENT hEvent;
    // The same helper serves both event kinds; only the handle type, the expected wait state and
    // the two calls differ. The helper frees the handle, so this test must not free it again.
    ASSERT_EQ(SUCCESS, RTSemEventMake(&hEvent, 0, NIL_RTLOCKVALCLASS, nullptr));
    checkFreeWakesEveryWaiter(
        hEvent, TSTATE_WAIT_EVENT,
        [](RTSEMEVENT h) { return RTSemEventWaitMs(h, RT_INDEFINITE_WAIT); }, RTSemEventFree);
    RTSEMEVENTMULTI hMulti;
    ASSERT_EQ(SUCCESS, RTSemEventMultiMake(&hMulti, 0, NIL_RTLOCKVALCLASS, nullptr));
    checkFreeWakesEveryWaiter(
        hMulti, TSTATE_WAIT_EVENTMULTI,
        [](RTSEMEVENTMULTI h) { return RTSemEventMultiWaitMs(h, RT_INDEFINITE_WAIT); },
        RTSemEventMultiFree);
}

TEST(EventMultiSem, SetReleasesEveryWaiterUntilCleared)
{
    RTSEMEVENTMULTI hMulti;
    ASSERT_EQ(SUCCESS, RTSemEventMultiMake(&hMulti, SEMEVENTMULTI_FLAGS_NO_VALIDATION,
                                           NIL_RTLOCKVALCLASS, nullptr));
    EXPECT_EQ(ERR_TIMED_OUT, RTSemEventMultiWaitMs(hMulti, 0));
    std::atomic<RTTHREADINT *> apWaiters[3] = {nullptr, nullptr, nullptr};
    std::atomic<int> cPassed{0};
    std::vector<BoundedThread> aThreads;
    for (int i = 0; i < 3; i++)
        aThreads.emplace_back([&, i] {
            AdoptedThread Self("multi");
            apWaiters[i].store(Self.record(), std::memory_order_release);
            if (RTSemEventMultiWaitMs(hMulti, RT_INDEFINITE_WAIT) == SUCCESS)
                cPassed++;
        });
    for (auto &pWaiter : apWaiters)
        ASSERT_TRUE(waitUntilBlocked(&pWaiter, TSTATE_WAIT_EVENTMULTI));
    EXPECT_EQ(SUCCESS, RTSemEventMultiSet(hMulti));
    for (auto &t : aThreads)
        t.join();
    EXPECT_EQ(3, cPassed.load());
    EXPECT_EQ(SUCCESS, RTSemEventMultiWaitMs(hMulti, 0)); // stays set
    EXPECT_EQ(SUCCESS, RTSemEventMultiWaitMs(hMulti, 0));
    EXPECT_EQ(SUCCESS, RTSemEventMultiClear(hMulti));
    EXPECT_EQ(ERR_TIMED_OUT, RTSemEventMultiWaitMs(hMulti, 0));
    EXPECT_EQ(SUCCESS, RTSemEventMultiFree(hMulti));
}

TEST(EventMultiSem, ClearRightAfterASetStillReleasesEverySleeper)
{
    RTSEMEVENTMULTI hMulti;
    ASSERT_EQ(SUCCESS, RTSemEventMultiMake(&hMulti, 0, NIL_RTLOCKVALCLASS, nullptr));
    std::atomic<RTTHREADINT *> apWaiters[3] = {nullptr, nullptr, nullptr};
    std::atomic<int> cPassed{0};
    std::vector<BoundedThread> aThreads;
    for (int i = 0; i < 3; i++)
        aThreads.emplace_back([&, i] {
            AdoptedThread Self("multi");
            apWaiters[i].store(Self.record(), std::memory_order_release);
            if (RTSemEventMultiWaitMs(hMulti, 5000) == SUCCESS)
                cPassed++;
        });
    for (auto &pWaiter : apWaiters)
        ASSERT_TRUE(waitUntilBlocked(&pWaiter, TSTATE_WAIT_EVENTMULTI));
    EXPECT_EQ(SUCCESS, RTSemEventMultiSet(hMulti));
    EXPECT_EQ(SUCCESS, RTSemEventMultiClear(hMulti)); // before the sleepers have run
    for (auto &t : aThreads)
        t.join();
    EXPECT_EQ(3, cPassed.load());
    EXPECT_EQ(ERR_TIMED_OUT, RTSemEventMultiWaitMs(hMulti, 0));
    EXPECT_EQ(SUCCESS, RTSemEventMultiFree(hMulti));
}

/* --- Critical section --- */

/** A set-up nesting critical section for one test. */
class CritSect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(SUCCESS, RTCritSectSetUp(&m_CritSect, 0, NIL_RTLOCKVALCLASS, 0, "test"));
    }
    void TearDown() override
    {
        // Some tests tear the section down themselves, which changes uMagic to the dead value.
        // Checking it keeps the fixture from tearing the same section down twice.
        if (m_CritSect.uMagic == RTCRITSECT_MAGIC) {
            EXPECT_EQ(SUCCESS, RTCritSectTearDown(&m_CritSect));
        }
    }
    RTCRITSECT m_CritSect;
};

TEST_F(CritSect, ThirdLeaveOfANestedEntryHandsItToTheWaiter)
{
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(SUCCESS, RTCritSectAcquire(&m_CritSect));
    EXPECT_EQ(2, m_CritSect.cContenders);
    EXPECT_EQ(3u, m_CritSect.cDepth);

    std::atomic<RTTHREADINT *> pWaiter{nullptr};
    std::atomic<bool> fEntered{false};
    int rcWaiter = -1;
    RTNATIVETHREAD idWaiter = NIL_RTNATIVETHREAD, idOwnerSeen = 0;
    BoundedThread t([&] {
        AdoptedThread Self("csWaiter");
        idWaiter = RTThreadNativeSelf();
        pWaiter.store(Self.record(), std::memory_order_release);
        rcWaiter = RTCritSectAcquire(&m_CritSect);
        fEntered = true;
        idOwnerSeen = m_CritSect.idOwner;
        RTCritSectLeave(&m_CritSect);
    });
    ASSERT_TRUE(waitUntilBlocked(&pWaiter, TSTATE_WAIT_CRITSECT));
    EXPECT_EQ(3, std::atomic_ref(m_CritSect.cContenders).load(std::memory_order_seq_cst));
    EXPECT_EQ(SUCCESS, RTCritSectLeave(&m_CritSect));
    EXPECT_EQ(SUCCESS, RTCritSectLeave(&m_CritSect));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fEntered.load()) << "entered while the owner still held one level";
    EXPECT_EQ(RTThreadNativeSelf(), m_CritSect.idOwner);
    EXPECT_EQ(SUCCESS, RTCritSectLeave(&m_CritSect));
    t.join();
    EXPECT_EQ(SUCCESS, rcWaiter);
    EXPECT_EQ(idWaiter, idOwnerSeen);
    EXPECT_EQ(-1, m_CritSect.cContenders);
    EXPECT_EQ(NIL_RTNATIVETHREAD, m_CritSect.idOwner);
}

// A try by the owner nests like a normal acquire. One by another thread is refused while the
// section is held and works once both levels have been left.
TEST_F(CritSect, TryAcquireFailsOnlyForOtherOwners)
{
    ASSERT_EQ(SUCCESS, RTCritSectTryAcquire(&m_CritSect));
    EXPECT_EQ(SUCCESS, RTCritSectTryAcquire(&m_CritSect)); // nesting
    EXPECT_EQ(1, m_CritSect.cContenders);
    int rcOther = -1;
    // The temporary thread is joined in the same statement, so rcOther is settled before the next
    // line reads it.
    BoundedThread([&] { rcOther = RTCritSectTryAcquire(&m_CritSect); }).join();
    EXPECT_EQ(ERR_LOCK_BUSY, rcOther);
    // The refused try must leave no trace in the count. A leftover 2 would make the owner's last
    // leave believe that somebody is waiting.
    EXPECT_EQ(1, m_CritSect.cContenders);
    EXPECT_EQ(SUCCESS, RTCritSectLeave(&m_CritSect));
    EXPECT_EQ(SUCCESS, RTCritSectLeave(&m_CritSect));
    BoundedThread([&] {
        rcOther = RTCritSectTryAcquire(&m_CritSect);
        RTCritSectLeave(&m_CritSect);
    }).join();
    EXPECT_EQ(SUCCESS, rcOther);
    EXPECT_EQ(-1, m_CritSect.cContenders);
}

TEST_F(CritSect, TearDownWakesTheWaiterWithObjectDestroyed)
{
    ASSERT_EQ(SUCCESS, RTCritSectAcquire(&m_CritSect));
    std::atomic<RTTHREADINT *> pWaiter{nullptr};
    int rcWaiter = -1;
    BoundedThread t([&] {
        AdoptedThread Self("csWaiter");
        pWaiter.store(Self.record(), std::memory_order_release);
        rcWaiter = RTCritSectAcquire(&m_CritSect);
    });
    ASSERT_TRUE(waitUntilBlocked(&pWaiter, TSTATE_WAIT_CRITSECT));
    EXPECT_EQ(SUCCESS, RTCritSectTearDown(&m_CritSect));
    t.join();
    EXPECT_EQ(ERR_OBJECT_DESTROYED, rcWaiter);
    EXPECT_EQ(RTCRITSECT_MAGIC_DEAD, m_CritSect.uMagic);
    EXPECT_EQ(-1, m_CritSect.cContenders);
    EXPECT_EQ(nullptr, m_CritSect.hWakeEvent);
    EXPECT_EQ(ERR_OBJECT_DESTROYED, RTCritSectAcquire(&m_CritSect));
}

TEST_F(CritSect, EveryWaiterAsleepIsWokenInTurn)
{
    // A leave wakes one sleeper; each woken owner must pass the turn on, or the others sleep on
    // with the section free.
    constexpr int kWaiters = 4;
    ASSERT_EQ(SUCCESS, RTCritSectAcquire(&m_CritSect));
    std::atomic<RTTHREADINT *> apWaiters[kWaiters] = {nullptr, nullptr, nullptr, nullptr};
    std::atomic<int> cEntered{0};
    std::vector<BoundedThread> aThreads;
    for (int i = 0; i < kWaiters; i++)
        aThreads.emplace_back([&, i] {
            AdoptedThread Self("csWaiter");
            apWaiters[i].store(Self.record(), std::memory_order_release);
            if (RTCritSectAcquire(&m_CritSect) == SUCCESS) {
                cEntered++;
                RTCritSectLeave(&m_CritSect);
            }
        });
    for (auto &pWaiter : apWaiters)
        ASSERT_TRUE(waitUntilBlocked(&pWaiter, TSTATE_WAIT_CRITSECT));
    EXPECT_EQ(kWaiters, std::atomic_ref(m_CritSect.cContenders).load(std::memory_order_seq_cst));
    EXPECT_EQ(SUCCESS, RTCritSectLeave(&m_CritSect));
    for (auto &t : aThreads)
        t.join();
    EXPECT_EQ(kWaiters, cEntered.load());
    EXPECT_EQ(-1, m_CritSect.cContenders);
    EXPECT_EQ(NIL_RTNATIVETHREAD, m_CritSect.idOwner);
}

TEST(CritSectHandOff, AFreeSectionWithTheLastEntryKeptBehavesAsAFreeOne)
{
    // A leave that finds waiters counted keeps its entry for the next owner; whoever comes next,
    // the count must end at -1 and nothing may wait for an owner that is gone.
    static const struct
    {
        const char *pszCase;
        int (*pfnTake)(RTCRITSECT *);
    } s_aTests[] = {
        {"acquire", RTCritSectAcquire},
        {"try-acquire", RTCritSectTryAcquire},
        {"tear-down", nullptr},
    };
    for (const auto &t : s_aTests) {
        RTCRITSECT CritSect;
        ASSERT_EQ(SUCCESS, RTCritSectSetUp(&CritSect, 0, NIL_RTLOCKVALCLASS, 0, nullptr));
        CritSect.cContenders = 0; // the entry kept, its waiter gone meanwhile
        CritSect.idOwner = kRtCritSectHandOff;
        CritSect.fWakeNeeded = kRtCritSectHandedOff;
        int rcTake = -1, rcLeave = -1, rcTearDown = -1;
        BoundedThread([&] {
            if (t.pfnTake) {
                rcTake = t.pfnTake(&CritSect);
                rcLeave = RTCritSectLeave(&CritSect);
            }
            rcTearDown = RTCritSectTearDown(&CritSect);
        }).join();
        if (t.pfnTake) {
            EXPECT_EQ(SUCCESS, rcTake) << t.pszCase;
            EXPECT_EQ(SUCCESS, rcLeave) << t.pszCase;
        }
        EXPECT_EQ(SUCCESS, rcTearDown) << t.pszCase;
        EXPECT_EQ(-1, CritSect.cContenders) << t.pszCase;
        EXPECT_EQ(NIL_RTNATIVETHREAD, CritSect.idOwner) << t.pszCase;
    }
}

TEST(CritSectTearDown, AnAcquireRacingWithItNeverGetsTheDeadSection)
{
    // The other thread arrives at a held section and, depending on the delay, still watches it
    // or already waits when it goes; either way it must not take what the tear-down left free.
    for (int iDelayUs = 0; iDelayUs < 60; iDelayUs += 3) {
        RTCRITSECT CritSect;
        ASSERT_EQ(SUCCESS, RTCritSectSetUp(&CritSect, 0, NIL_RTLOCKVALCLASS, 0, nullptr));
        ASSERT_EQ(SUCCESS, RTCritSectAcquire(&CritSect));
        // Set by the new thread when it starts to run, so that the delay below is measured from
        // there and not from the thread's creation, which can take far longer than 57 us.
        std::atomic<bool> fStarted{false};
        int rcOther = -1;
        BoundedThread t([&] {
            fStarted = true;
            rcOther = RTCritSectAcquire(&CritSect);
        });
        ASSERT_TRUE(waitFor([&] { return fStarted.load(); }));
        // The delays run from 0 to 57 us in steps of 3, which gives 20 rounds and moves the
        // tear-down across the other thread's path into the wait.
        std::this_thread::sleep_for(std::chrono::microseconds(iDelayUs));
        EXPECT_EQ(SUCCESS, RTCritSectTearDown(&CritSect));
        // The section lives on this stack frame and the other thread uses it by reference, so the
        // join has to come before the round ends.
        t.join();
        EXPECT_EQ(ERR_OBJECT_DESTROYED, rcOther) << "delay " << iDelayUs << " us";
    }
}

/** Holds a contender between counting itself and its wait on the wake-up event (where it has
 *  no reference on the event yet) until the tear-down shows that it waits for contenders, or
 *  has returned. A tear-down that frees the event without waiting lets the contender wait on
 *  freed memory. */
struct TearDownRace
{
    // The state is static because the hook is a plain function pointer and can't carry a context.
    // It is atomic because the contender and the thread that tears down both touch it.
    static inline std::atomic<bool> s_fInWindow{false};
    static inline std::atomic<bool> s_fTearDownWaits{false};
    static inline std::atomic<bool> s_fTornDown{false};
    static inline std::atomic<bool> s_fReleasedByReturn{false};

    static void hook(RTCRITSECT *, RTCRITSECTRACEPOINT enmPoint)
    {
        if (enmPoint == RTCRITSECT_RACE_TEARDOWN_WAITS) {
            s_fTearDownWaits = true;
            return;
        }
        if (enmPoint != RTCRITSECT_RACE_CONTENDER_COUNTED)
            return;
        s_fInWindow = true;
        waitFor([] { return s_fTearDownWaits || s_fTornDown; });
        s_fReleasedByReturn = s_fTornDown && !s_fTearDownWaits;
    }
};

/** Rounds of the race: a short run by default, thousands by hand (ZEMA_RACE_ROUNDS). */
int raceRounds()
{
    const char *psz = getenv("ZEMA_RACE_ROUNDS");
    // An unset variable, text that is no number, zero and negative values all give the default of
    // 50.
    return psz && atoi(psz) > 0 ? atoi(psz) : 50;
}

TEST(CritSectTearDown, WaitsForTheContenderOnItsWayIntoTheWait)
{
    // The hook must be in place before the first contender starts, and it is taken out again after
    // the loop so that later tests run without it.
    g_pfnRtCritSectRaceHook = TearDownRace::hook;
    int const cRounds = raceRounds();
    // Stops at the first round that fails, so that a run of thousands does not repeat the same
    // message.
    for (int iRound = 0; iRound < cRounds && !HasFailure(); iRound++) {
        // All four flags are cleared before the new contender starts. A value left from the last
        // round would release it from the window at once.
        TearDownRace::s_fInWindow = TearDownRace::s_fTearDownWaits = false;
        TearDownRace::s_fTornDown = TearDownRace::s_fReleasedByReturn = false;
        RTCRITSECT CritSect;
        ASSERT_EQ(SUCCESS, RTCritSectSetUp(&CritSect, 0, NIL_RTLOCKVALCLASS, 0, nullptr));
        ASSERT_EQ(SUCCESS, RTCritSectAcquire(&CritSect));
        int rcOther = -1;
        BoundedThread t([&] { rcOther = RTCritSectAcquire(&CritSect); });
        // The section is held, so the contender can't get it and has to pass through the window.
        // Only then is the tear-down started, which makes the order the same in every round
        // instead of leaving it to timing.
        EXPECT_TRUE(waitFor([] { return TearDownRace::s_fInWindow.load(); }))
            << "the contender never reached the window";
        EXPECT_EQ(SUCCESS, RTCritSectTearDown(&CritSect));
        // Frees the contender when the tear-down returned without waiting. The join would
        // otherwise have to sit through the hook's whole wait.
        TearDownRace::s_fTornDown = true;
        t.join();
        EXPECT_EQ(ERR_OBJECT_DESTROYED, rcOther) << "round " << iRound;
        EXPECT_FALSE(TearDownRace::s_fReleasedByReturn)
            << "round " << iRound << ": the tear-down returned with a contender still counted";
        EXPECT_EQ(-1, CritSect.cContenders);
        EXPECT_EQ(nullptr, CritSect.hWakeEvent);
    }
    g_pfnRtCritSectRaceHook = nullptr;
}

/** Holds a leave between its hand-off and its signal of the wake-up event until the tear-down
 *  shows that it still waits for that leave with the sleeper gone, or has returned. A tear-down
 * that finishes first has freed the event the leave is about to signal; the hook then gives the
 * section a live event, so that the test reports the fault instead of stopping at the leave's
 * assertion. */
struct LeaveRace
{
    static inline std::atomic<bool> s_fInWindow{false};
    static inline std::atomic<bool> s_fSleeperGone{false};
    static inline std::atomic<bool> s_fTearDownWaits{false};
    static inline std::atomic<bool> s_fTornDown{false};
    static inline std::atomic<bool> s_fReleasedByReturn{false};
    static inline RTSEMEVENT s_hSpare = NIL_RTSEMEVENT;

    static void hook(RTCRITSECT *pCritSect, RTCRITSECTRACEPOINT enmPoint)
    {
        if (enmPoint == RTCRITSECT_RACE_TEARDOWN_WAITS) {
            if (s_fSleeperGone
                && std::atomic_ref(pCritSect->fWakeNeeded).load(std::memory_order_seq_cst)
                       >= kRtCritSectLeaveUnit)
                s_fTearDownWaits = true;
            return;
        }
        if (enmPoint != RTCRITSECT_RACE_LEAVE_SIGNALS)
            return;
        s_fInWindow = true;
        waitFor([] { return s_fTearDownWaits || s_fTornDown; });
        s_fReleasedByReturn = s_fTornDown && !s_fTearDownWaits;
        if (s_fReleasedByReturn)
            std::atomic_ref(pCritSect->hWakeEvent).store(s_hSpare, std::memory_order_release);
    }
};

TEST(CritSectTearDown, WaitsForTheLeaveThatSignalsTheWakeUp)
{
    // The owner leaves with a sleeper that asked for a wake-up, and the section is torn down
    // between the leave's hand-off and its signal: by the thread that takes the hand-off (and
    // then owns the section), or without taking it, under the leaving owner.
    static const struct
    {
        const char *pszCase;
        bool fTakeFirst;
    } s_aTests[] = {
        {"torn down by the next owner", true},
        {"torn down under the leaving owner", false},
    };
    ASSERT_EQ(SUCCESS, RTSemEventMake(&LeaveRace::s_hSpare, 0, NIL_RTLOCKVALCLASS, nullptr));
    g_pfnRtCritSectRaceHook = LeaveRace::hook;
    int const cRounds = raceRounds();
    for (const auto &t : s_aTests)
        for (int iRound = 0; iRound < cRounds && !HasFailure(); iRound++) {
            LeaveRace::s_fInWindow = LeaveRace::s_fSleeperGone = false;
            LeaveRace::s_fTearDownWaits = LeaveRace::s_fTornDown = false;
            LeaveRace::s_fReleasedByReturn = false;
            RTCRITSECT CritSect;
            ASSERT_EQ(SUCCESS, RTCritSectSetUp(&CritSect, 0, NIL_RTLOCKVALCLASS, 0, nullptr));
            std::atomic<bool> fOwned{false}, fLeave{false};
            int rcOwnerLeave = -1, rcSleeper = -1;
            BoundedThread Owner([&] {
                rcOwnerLeave = RTCritSectAcquire(&CritSect);
                fOwned = true;
                waitFor([&] { return fLeave.load(); });
                if (rcOwnerLeave == SUCCESS)
                    rcOwnerLeave = RTCritSectLeave(&CritSect);
            });
            ASSERT_TRUE(waitFor([&] { return fOwned.load(); }));
            std::atomic<RTTHREADINT *> pSleeper{nullptr};
            BoundedThread Sleeper([&] {
                AdoptedThread Self("csSleeper");
                pSleeper.store(Self.record(), std::memory_order_release);
                rcSleeper = RTCritSectAcquire(&CritSect);
                LeaveRace::s_fSleeperGone = true;
            });
            ASSERT_TRUE(waitUntilBlocked(&pSleeper, TSTATE_WAIT_CRITSECT));
            fLeave = true;
            EXPECT_TRUE(waitFor([] { return LeaveRace::s_fInWindow.load(); }))
                << t.pszCase << ": the leave never reached its signal";
            if (t.fTakeFirst) {
                EXPECT_EQ(SUCCESS, RTCritSectAcquire(&CritSect)) << t.pszCase;
            }
            EXPECT_EQ(SUCCESS, RTCritSectTearDown(&CritSect)) << t.pszCase;
            LeaveRace::s_fTornDown = true;
            Owner.join();
            Sleeper.join();
            EXPECT_EQ(SUCCESS, rcOwnerLeave) << t.pszCase;
            EXPECT_EQ(ERR_OBJECT_DESTROYED, rcSleeper) << t.pszCase;
            EXPECT_FALSE(LeaveRace::s_fReleasedByReturn)
                << t.pszCase << ", round " << iRound
                << ": the tear-down freed the event before the leave had signalled it";
            EXPECT_EQ(-1, CritSect.cContenders) << t.pszCase;
        }
    g_pfnRtCritSectRaceHook = nullptr;
    EXPECT_EQ(SUCCESS, RTSemEventFree(LeaveRace::s_hSpare));
}

/** Holds a counted contender just before it asks for a wake-up until the leaving owner has
 *  looked at the request word, and holds that leave until the contender has asked and gone to
 *  sleep: the request arrives between the leave's look and its hand-off. A leave that hands off
 *  on what it saw at its look leaves the contender asleep on a free section. */
struct LateRequestRace
{
    static inline RTCRITSECT *s_pCritSect = nullptr;
    static inline std::atomic<bool> s_fLeaveLooked{false};
    static inline std::atomic<bool> s_fContenderAsleep{false};
    static inline std::atomic<bool> s_fReleased{false};

    static void hook(RTCRITSECT *pCritSect, RTCRITSECTRACEPOINT enmPoint)
    {
        if (pCritSect != s_pCritSect)
            return;
        if (enmPoint == RTCRITSECT_RACE_CONTENDER_ASKS && !s_fLeaveLooked)
            waitFor([] { return s_fLeaveLooked || s_fReleased; });
        else if (enmPoint == RTCRITSECT_RACE_CONTENDER_COUNTED)
            s_fContenderAsleep = true;
        else if (enmPoint == RTCRITSECT_RACE_LEAVE_LOOKED && !s_fLeaveLooked) {
            s_fLeaveLooked = true;
            waitFor([] { return s_fContenderAsleep || s_fReleased; });
        }
    }
};

TEST(CritSectLeave, WakesARequestThatArrivesJustAfterItsLook)
{
    g_pfnRtCritSectRaceHook = LateRequestRace::hook;
    int const cRounds = raceRounds();
    for (int iRound = 0; iRound < cRounds && !HasFailure(); iRound++) {
        RTCRITSECT CritSect;
        ASSERT_EQ(SUCCESS, RTCritSectSetUp(&CritSect, 0, NIL_RTLOCKVALCLASS, 0, nullptr));
        LateRequestRace::s_pCritSect = &CritSect;
        LateRequestRace::s_fLeaveLooked = LateRequestRace::s_fContenderAsleep = false;
        LateRequestRace::s_fReleased = false;
        ASSERT_EQ(SUCCESS, RTCritSectAcquire(&CritSect));
        std::atomic<bool> fDone{false};
        int rcOther = -1;
        BoundedThread t([&] {
            rcOther = RTCritSectAcquire(&CritSect);
            if (rcOther == SUCCESS)
                RTCritSectLeave(&CritSect);
            fDone = true;
        });
        ASSERT_TRUE(waitFor([&] {
            return std::atomic_ref(CritSect.cContenders).load(std::memory_order_seq_cst) == 1;
        }));
        EXPECT_EQ(SUCCESS, RTCritSectLeave(&CritSect));
        EXPECT_TRUE(LateRequestRace::s_fContenderAsleep) << "round " << iRound;
        bool const fWoken = waitFor([&] { return fDone.load(); });
        EXPECT_TRUE(fWoken) << "round " << iRound
                            << ": the contender that asked after the leave's look still sleeps";
        LateRequestRace::s_fReleased = true;
        if (!fWoken)
            RTCritSectTearDown(&CritSect); // wakes the sleeper left behind
        t.join();
        if (fWoken) {
            EXPECT_EQ(SUCCESS, RTCritSectTearDown(&CritSect));
        }
        EXPECT_EQ(fWoken ? SUCCESS : ERR_OBJECT_DESTROYED, rcOther) << "round " << iRound;
    }
    LateRequestRace::s_pCritSect = nullptr;
    g_pfnRtCritSectRaceHook = nullptr;
}

/** At the hand-off of a leave with no wake-up to send, the leaving thread itself becomes the
 *  next owner, tears the section down (its contender, held before asking for a wake-up, is let
 *  go once the tear-down waits for it) and frees it, all before the leave returns: a leave that
 *  still reads the section after its hand-off reads freed memory (which the address sanitizer
 *  reports). */
struct FreedAtHandOff
{
    static inline RTCRITSECT *s_pCritSect = nullptr;
    static inline std::atomic<bool> s_fContenderHeld{false};
    static inline std::atomic<bool> s_fTearDownWaits{false};
    static inline std::atomic<bool> s_fFreed{false};
    static inline int s_rcTake = -1, s_rcTearDown = -1;

    static void hook(RTCRITSECT *pCritSect, RTCRITSECTRACEPOINT enmPoint)
    {
        if (pCritSect != s_pCritSect || s_fFreed)
            return;
        if (enmPoint == RTCRITSECT_RACE_CONTENDER_ASKS) {
            s_fContenderHeld = true;
            waitFor([] { return s_fTearDownWaits.load(); });
        } else if (enmPoint == RTCRITSECT_RACE_TEARDOWN_WAITS)
            s_fTearDownWaits = true;
        else if (enmPoint == RTCRITSECT_RACE_LEAVE_HANDED_OFF) {
            s_rcTake = RTCritSectAcquire(pCritSect);
            s_rcTearDown = RTCritSectTearDown(pCritSect);
            s_fFreed = true;
            delete pCritSect;
        }
    }
};

TEST(CritSectLeave, TouchesNothingAfterAHandOffWithoutAWakeUp)
{
    g_pfnRtCritSectRaceHook = FreedAtHandOff::hook;
    auto *pCritSect = new RTCRITSECT;
    ASSERT_EQ(SUCCESS, RTCritSectSetUp(pCritSect, 0, NIL_RTLOCKVALCLASS, 0, nullptr));
    FreedAtHandOff::s_pCritSect = pCritSect;
    ASSERT_EQ(SUCCESS, RTCritSectAcquire(pCritSect));
    int rcOther = -1;
    BoundedThread t([&] { rcOther = RTCritSectAcquire(pCritSect); });
    ASSERT_TRUE(waitFor([] { return FreedAtHandOff::s_fContenderHeld.load(); }));
    EXPECT_EQ(SUCCESS, RTCritSectLeave(pCritSect));
    FreedAtHandOff::s_fTearDownWaits = true; // lets the contender go if the hook never ran
    t.join();
    g_pfnRtCritSectRaceHook = nullptr;
    EXPECT_TRUE(FreedAtHandOff::s_fFreed.load()) << "the leave never reached its hand-off";
    EXPECT_EQ(SUCCESS, FreedAtHandOff::s_rcTake);
    EXPECT_EQ(SUCCESS, FreedAtHandOff::s_rcTearDown);
    EXPECT_EQ(ERR_OBJECT_DESTROYED, rcOther);
    if (!FreedAtHandOff::s_fFreed)
        delete pCritSect;
}

TEST(CritSectSetUp, FlagsAndFailedSetUp)
{
    // fStored is what must remain in the section after a successful set-up; for refused flags it
    // is not looked at. 0x11 is stored as 0x01, because 0x10 is accepted but not kept.
    static const struct
    {
        uint32_t fFlags;
        int rc;
        uint32_t fStored;
    } s_aTests[] = {
        {0x00, SUCCESS, 0x00},
        {0x0F, SUCCESS, 0x0F},       // every defined flag
        {0x10, SUCCESS, 0x00},       // accepted and dropped
        {0x11, SUCCESS, 0x01},       // dropped next to a real flag
        {0x20, ERR_BAD_ARGUMENT, 0}, // above 15 otherwise
        {0x1F | 0x20, ERR_BAD_ARGUMENT, 0},
    };
    for (const auto &t : s_aTests) {
        RTCRITSECT CritSect;
        // Fills the section with a pattern first, so that the null and magic values checked below
        // must have been written by the set-up and can't be left over from the stack.
        memset(&CritSect, 0x55, sizeof(CritSect));
        ASSERT_EQ(t.rc, RTCritSectSetUp(&CritSect, t.fFlags, NIL_RTLOCKVALCLASS, 0, nullptr))
            << t.fFlags;
        if (t.rc == SUCCESS) {
            EXPECT_EQ(t.fStored, CritSect.fCsFlags) << t.fFlags;
            EXPECT_EQ(RTCRITSECT_MAGIC, CritSect.uMagic);
            EXPECT_EQ(nullptr, CritSect.pLockRec);
            EXPECT_EQ(SUCCESS, RTCritSectTearDown(&CritSect));
        }
    }
    EXPECT_EQ(ERR_BAD_POINTER, RTCritSectSetUp(nullptr, 0, NIL_RTLOCKVALCLASS, 0, nullptr));

    RTCRITSECT CritSect;
    rtMemBlockFailAfter(0); // the wake-up event cannot be made
    EXPECT_EQ(ERR_OUT_OF_MEMORY, RTCritSectSetUp(&CritSect, 0, NIL_RTLOCKVALCLASS, 0, nullptr));
    rtMemBlockFailAfter(UINT32_MAX);
    // A failed set-up stores its error code where the magic belongs. The section therefore does
    // not look alive, and the acquire below is refused instead of working on a section without an
    // event.
    EXPECT_EQ((uint32_t)ERR_OUT_OF_MEMORY, CritSect.uMagic);
    EXPECT_EQ(nullptr, CritSect.hWakeEvent);
    EXPECT_EQ(ERR_OBJECT_DESTROYED, RTCritSectAcquire(&CritSect));
}

TEST(CritSectDummy, NeverLocks)
{
    RTCRITSECT CritSect;
    ASSERT_EQ(SUCCESS, RTCritSectSetUp(&CritSect, CS_DUMMY, NIL_RTLOCKVALCLASS, 0, nullptr));
    ASSERT_EQ(SUCCESS, RTCritSectAcquire(&CritSect));
    int rcOther = -1;
    BoundedThread([&] { rcOther = RTCritSectTryAcquire(&CritSect); }).join();
    EXPECT_EQ(SUCCESS, rcOther);
    EXPECT_EQ(-1, CritSect.cContenders);
    EXPECT_EQ(SUCCESS, RTCritSectLeave(&CritSect));
    EXPECT_EQ(SUCCESS, RTCritSectTearDown(&CritSect));
}

#if GTEST_HAS_DEATH_TEST
TEST(CritSectDeathTest, LeaveWhoseWakeUpFailsStopsAtABreakpoint)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            testSetEnv("TOLV_LOG_DEST", "nofile"); // the report's logger leaves no file behind
            RTCRITSECT CritSect;
            RTCritSectSetUp(&CritSect, 0, NIL_RTLOCKVALCLASS, 0, nullptr);
            RTCritSectAcquire(&CritSect);
            // A waiter asleep that asked for a wake-up, as far as the section knows.
            std::atomic_ref(CritSect.cContenders).fetch_add(1, std::memory_order_seq_cst);
            std::atomic_ref(CritSect.fWakeNeeded).store(1, std::memory_order_seq_cst);
            RTSEMEVENT hEvent = CritSect.hWakeEvent;
            CritSect.hWakeEvent = nullptr; // whose wake-up cannot be signalled
            RTCritSectLeave(&CritSect);
            RTSemEventFree(hEvent);
            fprintf(stderr, "went on\n");
            exit(0);
        },
        "Expression: RT_SUCCESS\\(rc\\)\nLocation  : .*critsect-generic.cpp\\(.*\\) int __cdecl "
        "RTCritSectLeave\\(struct RTCRITSECT \\*\\)\nRTSemEventSignal -> ERR_BAD_HANDLE\n");
}
#endif

/* --- Spin mutex --- */

TEST(SpinMutex, SecondTakeIsRefusedAndTheMutexStaysHeldOnce)
{
    // Unlike a critical section, a spin mutex does not nest. The refused second take must not be
    // counted either, so that one give is enough to free the mutex for another thread.
    RTSPINMUTEX hMtx;
    ASSERT_EQ(SUCCESS, RTSpinMutexMake(&hMtx, 0));
    ASSERT_EQ(SUCCESS, RTSpinMutexTake(hMtx));
    EXPECT_EQ(ERR_NESTING_FORBIDDEN, RTSpinMutexTake(hMtx));
    int rcOther = -1;
    BoundedThread([&] { // the mutex block begins with its section; a spin mutex has no try
        // The cast depends on the section being the first member of the mutex block. Moving it
        // there would break this check.
        rcOther = RTCritSectTryAcquire(reinterpret_cast<RTCRITSECT *>(hMtx));
    })
        .join();
    EXPECT_EQ(ERR_LOCK_BUSY, rcOther);
    EXPECT_EQ(SUCCESS, RTSpinMutexGive(hMtx));
    BoundedThread([&] {
        rcOther = RTSpinMutexTake(hMtx);
        RTSpinMutexGive(hMtx);
    }).join();
    EXPECT_EQ(SUCCESS, rcOther); // one give freed it
    EXPECT_EQ(SUCCESS, RTSpinMutexFree(hMtx));
}

TEST(SpinMutex, MakeAndFreeFailures)
{
    // The value 0x10 serves as a mark: after every failed make it must still be there, since a
    // failed call may not write to the handle.
    RTSPINMUTEX hMtx = reinterpret_cast<RTSPINMUTEX>(uintptr_t(0x10));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTSpinMutexMake(&hMtx, 2));
    EXPECT_EQ(ERR_BAD_POINTER, RTSpinMutexMake(nullptr, 0));
    for (uint32_t cAllocs = 0; cAllocs < 2; cAllocs++) { // the block, then the wake-up event
        // With 0 the block itself can't be allocated; with 1 the block succeeds and the event
        // fails, so the block has to be given back.
        rtMemBlockFailAfter(cAllocs);
        EXPECT_EQ(ERR_OUT_OF_MEMORY, RTSpinMutexMake(&hMtx, 0)) << cAllocs;
        rtMemBlockFailAfter(UINT32_MAX);
    }
    EXPECT_EQ(reinterpret_cast<RTSPINMUTEX>(uintptr_t(0x10)), hMtx);
    // NIL is refused here, whereas the event and read-write semaphores accept it as nothing to
    // free.
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTSpinMutexFree(NIL_RTSPINMUTEX));
    ASSERT_EQ(SUCCESS, RTSpinMutexMake(&hMtx, SPINMUTEX_FLAGS_INTERRUPT_SAFE));
    EXPECT_EQ(SUCCESS, RTSpinMutexFree(hMtx));
}

/* --- Read-write semaphore --- */

class SemRW : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Lock validation is switched off for the fixture, as the tests nest and misuse the lock
        // on purpose.
        ASSERT_EQ(SUCCESS,
                  RTSemRWMake(&m_hRW, SEMRW_FLAGS_NO_VALIDATION, NIL_RTLOCKVALCLASS, 0, "test"));
    }
    // Freeing a held lock returns ERR_LOCK_BUSY, so this also checks that the test released every
    // level it took.
    void TearDown() override { EXPECT_EQ(SUCCESS, RTSemRWFree(m_hRW)); }
    RTSEMRW m_hRW = NIL_RTSEMRW;
};

TEST_F(SemRW, WriteTryAndTimeoutFailWhileAnotherThreadWrites)
{
    ASSERT_EQ(SUCCESS, RTSemRWAcquireWrite(m_hRW, RT_INDEFINITE_WAIT));
    int rcTry = -1, rcTimed = -1, rcRelease = -1;
    BoundedThread([&] {
        // A timeout of 0 is a plain try, and 20 ms goes through the queue. Both end with
        // ERR_TIMED_OUT, so a caller can't tell them apart by the code.
        rcTry = RTSemRWAcquireWrite(m_hRW, 0);
        rcTimed = RTSemRWAcquireWrite(m_hRW, 20);
        rcRelease = RTSemRWReleaseWrite(m_hRW);
    }).join();
    EXPECT_EQ(ERR_TIMED_OUT, rcTry);
    EXPECT_EQ(ERR_TIMED_OUT, rcTimed);
    EXPECT_EQ(ERR_NOT_LOCK_OWNER, rcRelease);
    EXPECT_EQ(SUCCESS, RTSemRWReleaseWrite(m_hRW));
    // After the last release the former owner is a stranger like any other thread and gets the
    // same refusal.
    EXPECT_EQ(ERR_NOT_LOCK_OWNER, RTSemRWReleaseWrite(m_hRW));
    // The timed-out writer left the queue: a try gets the free lock, and the fixture frees it.
    EXPECT_EQ(SUCCESS, RTSemRWAcquireWrite(m_hRW, 0));
    EXPECT_EQ(SUCCESS, RTSemRWReleaseWrite(m_hRW));
}

TEST_F(SemRW, QueuedWriterGetsTheLockOnlyAfterTheLastNestedRelease)
{
    ASSERT_EQ(SUCCESS, RTSemRWAcquireWrite(m_hRW, RT_INDEFINITE_WAIT));
    ASSERT_EQ(SUCCESS, RTSemRWAcquireWrite(m_hRW, RT_INDEFINITE_WAIT));
    std::atomic<RTTHREADINT *> pWaiter{nullptr};
    std::atomic<bool> fGotIt{false};
    int rcWaiter = -1;
    BoundedThread t([&] {
        AdoptedThread Self("rwWaiter");
        pWaiter.store(Self.record(), std::memory_order_release);
        rcWaiter = RTSemRWAcquireWrite(m_hRW, RT_INDEFINITE_WAIT);
        fGotIt = true;
        RTSemRWReleaseWrite(m_hRW);
    });
    ASSERT_TRUE(waitUntilBlocked(&pWaiter, TSTATE_WAIT_RW_WRITE));
    EXPECT_EQ(ERR_LOCK_BUSY, RTSemRWFree(m_hRW)); // held, and a writer queued
    // The nested release wakes the writer, which finds the lock still held and waits again.
    EXPECT_EQ(SUCCESS, RTSemRWReleaseWrite(m_hRW));
    EXPECT_TRUE(waitUntilBlocked(&pWaiter, TSTATE_WAIT_RW_WRITE));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fGotIt.load());
    EXPECT_EQ(SUCCESS, RTSemRWReleaseWrite(m_hRW));
    t.join();
    EXPECT_EQ(SUCCESS, rcWaiter);
    EXPECT_TRUE(fGotIt.load());
}

TEST_F(SemRW, TryTakesAFreeLockWhileAWriterIsQueued)
{
    RWSEM *pThis = m_hRW;
    ASSERT_EQ(SUCCESS, RTSemRWAcquireWrite(m_hRW, RT_INDEFINITE_WAIT));
    std::atomic<RTTHREADINT *> pWaiter{nullptr};
    int rcWaiter = -1;
    BoundedThread t([&] {
        AdoptedThread Self("rwWaiter");
        pWaiter.store(Self.record(), std::memory_order_release);
        rcWaiter = RTSemRWAcquireWrite(m_hRW, RT_INDEFINITE_WAIT);
        RTSemRWReleaseWrite(m_hRW);
    });
    ASSERT_TRUE(waitUntilBlocked(&pWaiter, TSTATE_WAIT_RW_WRITE));
    // Holding the guard keeps the woken writer queued while the lock is free.
    ASSERT_EQ(SUCCESS, RTCritSectAcquire(&pThis->Guard));
    EXPECT_EQ(SUCCESS, RTSemRWReleaseWrite(m_hRW));
    ASSERT_TRUE(waitFor([&] {
        return std::atomic_ref(pThis->Guard.cContenders).load(std::memory_order_acquire) > 0;
    }));
    EXPECT_EQ(1u, pThis->cWritersQueued);
    EXPECT_EQ(NIL_RTNATIVETHREAD, pThis->idWriter);
    EXPECT_EQ(SUCCESS, RTSemRWAcquireWrite(m_hRW, 0)); // a try does not queue behind it
    EXPECT_EQ(RTThreadNativeSelf(), pThis->idWriter);
    EXPECT_EQ(SUCCESS, RTSemRWReleaseWrite(m_hRW));
    EXPECT_EQ(SUCCESS, RTCritSectLeave(&pThis->Guard));
    t.join();
    EXPECT_EQ(SUCCESS, rcWaiter);
    EXPECT_EQ(0u, pThis->cWritersQueued);
}

TEST_F(SemRW, FreeWhileHeldIsRefusedAndLeavesItUsable)
{
    ASSERT_EQ(SUCCESS, RTSemRWAcquireWrite(m_hRW, RT_INDEFINITE_WAIT));
    EXPECT_EQ(ERR_LOCK_BUSY, RTSemRWFree(m_hRW));
    // The refused free must not have marked the semaphore as dead or changed its owner, so the
    // owner can still nest and release as before.
    EXPECT_EQ(SUCCESS, RTSemRWAcquireWrite(m_hRW, 0)); // still usable, and nests
    EXPECT_EQ(SUCCESS, RTSemRWReleaseWrite(m_hRW));
    EXPECT_EQ(SUCCESS, RTSemRWReleaseWrite(m_hRW));
}

TEST(SemRWMake, RejectsAndUndoesFailedSetUps)
{
    RTSEMRW hRW = reinterpret_cast<RTSEMRW>(uintptr_t(0x10));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTSemRWMake(&hRW, 2, NIL_RTLOCKVALCLASS, 0, nullptr));
    EXPECT_EQ(ERR_BAD_POINTER, RTSemRWMake(nullptr, 0, NIL_RTLOCKVALCLASS, 0, nullptr));
    // The block, the writer event, the readers event, the guard's event; the sanitizer build
    // reports anything a failed set-up leaks.
    for (uint32_t cAllocs = 0; cAllocs < 4; cAllocs++) {
        // Each round fails one step later. With 2, for example, the block and the writer event
        // exist when the readers event fails, and both have to be undone.
        rtMemBlockFailAfter(cAllocs);
        EXPECT_EQ(ERR_OUT_OF_MEMORY, RTSemRWMake(&hRW, 0, NIL_RTLOCKVALCLASS, 0, nullptr))
            << cAllocs;
        rtMemBlockFailAfter(UINT32_MAX);
    }
    EXPECT_EQ(reinterpret_cast<RTSEMRW>(uintptr_t(0x10)), hRW);
    EXPECT_EQ(ERR_BAD_HANDLE, RTSemRWAcquireWrite(hRW, 0));
    EXPECT_EQ(ERR_BAD_HANDLE, RTSemRWReleaseWrite(hRW));
    EXPECT_EQ(ERR_BAD_HANDLE, RTSemRWFree(hRW));
    EXPECT_EQ(SUCCESS, RTSemRWFree(NIL_RTSEMRW));
}

/* --- Stress: every kind keeps a plain counter exact under contention --- */

const int g_cStressThreads = 4;
// Four threads with 5000 rounds each must bring the counter to exactly 20000.
const int g_cStressRounds = 5000;

// Runs the given lock and unlock calls around an unprotected counter in several threads. Two
// threads inside at once can lose an increment, which shows as a total that is too low.
template <typename FnLock, typename FnUnlock> void stressCounter(FnLock fnLock, FnUnlock fnUnlock)
{
    uint64_t cCounter = 0; // deliberately plain: the lock is all that protects it
    std::atomic<int> cFailures{0};
    // Every hand-off under Wine is a server round trip: on a loaded machine the whole run may
    // take longer than one wait bound, so the joins watch this count move instead.
    std::atomic<uint64_t> cRoundsDone{0};
    std::vector<BoundedThread> aThreads;
    for (int i = 0; i < g_cStressThreads; i++)
        aThreads.emplace_back([&] {
            for (int j = 0; j < g_cStressRounds; j++) {
                // Without the lock the thread must neither count nor unlock, so it skips the rest
                // of the round. The failure is reported through cFailures.
                if (fnLock() != SUCCESS) {
                    cFailures++;
                    continue;
                }
                cCounter++;
                if (fnUnlock() != SUCCESS)
                    cFailures++;
                // Relaxed order is enough, as this number only shows that work goes on and no
                // other data is read on the strength of it.
                cRoundsDone.fetch_add(1, std::memory_order_relaxed);
            }
        });
    for (auto &t : aThreads)
        t.joinWhileProgressing([&] { return cRoundsDone.load(std::memory_order_relaxed); });
    EXPECT_EQ(0, cFailures.load());
    // Widened to 64 bits before multiplying, to match the counter's type.
    EXPECT_EQ(uint64_t(g_cStressThreads) * g_cStressRounds, cCounter);
}

TEST(LockStress, CounterStaysExactUnderEveryLockKind)
{
    RTCRITSECT CritSect;
    ASSERT_EQ(SUCCESS, RTCritSectSetUp(&CritSect, 0, NIL_RTLOCKVALCLASS, 0, nullptr));
    stressCounter([&] { return RTCritSectAcquire(&CritSect); },
                  [&] { return RTCritSectLeave(&CritSect); });
    // As many leaves as entries must bring the count back to its free value of -1, even after
    // heavy contention.
    EXPECT_EQ(-1, CritSect.cContenders);
    EXPECT_EQ(SUCCESS, RTCritSectTearDown(&CritSect));

    RTSPINMUTEX hMtx;
    ASSERT_EQ(SUCCESS, RTSpinMutexMake(&hMtx, 0));
    stressCounter([&] { return RTSpinMutexTake(hMtx); }, [&] { return RTSpinMutexGive(hMtx); });
    EXPECT_EQ(SUCCESS, RTSpinMutexFree(hMtx));

    RTSEMRW hRW;
    ASSERT_EQ(SUCCESS, RTSemRWMake(&hRW, 0, NIL_RTLOCKVALCLASS, 0, nullptr));
    stressCounter([&] { return RTSemRWAcquireWrite(hRW, RT_INDEFINITE_WAIT); },
                  [&] { return RTSemRWReleaseWrite(hRW); });
    EXPECT_EQ(SUCCESS, RTSemRWFree(hRW));

    // The event semaphore as a binary lock: one signal in flight at a time.
    RTSEMEVENT hEvent;
    ASSERT_EQ(SUCCESS, RTSemEventMake(&hEvent, 0, NIL_RTLOCKVALCLASS, nullptr));
    // The event is made unsignalled, which would mean a lock that is already taken. This first
    // signal makes it free; after that each wait takes the one signal and each unlock puts it
    // back.
    ASSERT_EQ(SUCCESS, RTSemEventSignal(hEvent));
    stressCounter([&] { return RTSemEventWaitMs(hEvent, RT_INDEFINITE_WAIT); },
                  [&] { return RTSemEventSignal(hEvent); });
    EXPECT_EQ(SUCCESS, RTSemEventFree(hEvent));
}

} // namespace
