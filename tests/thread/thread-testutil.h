// tests/thread/thread-testutil.h: helpers the registry and lock tests share: the registry set up
// on the test program's main thread, adopted worker threads, and waiting for a thread to block.
#pragma once

#include "internal/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

namespace zematest {

/** Sets the registry up on the main thread before any test, so that "main" is the test
 *  program's main thread whatever test runs first. */
class RegistryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ASSERT_TRUE(RT_SUCCESS(rtThreadRegistryInit())); }
};

/** Registers the calling (worker) thread for its lifetime and removes its record again. */
class AdoptedThread
{
public:
    explicit AdoptedThread(const char *pszName, uint32_t uType = 0)
    {
        m_rc = rtThreadRegisterCurrent(uType, 0, 0, pszName);
        m_pThread = RT_SUCCESS(m_rc) ? RTThreadCurrentRecord() : nullptr;
    }
    ~AdoptedThread()
    {
        if (m_pThread) {
            rtThreadUnlink(m_pThread);
            rtThreadRecordUnref(m_pThread); // the registry's reference was the last
        }
    }
    AdoptedThread(const AdoptedThread &) = delete;
    AdoptedThread &operator=(const AdoptedThread &) = delete;
    int status() const { return m_rc; }
    RTTHREADINT *record() const { return m_pThread; }

private:
    int m_rc;
    RTTHREADINT *m_pThread;
};

/** How long a test waits for any one thing that should happen at once: well beyond a slow
 *  sanitizer or Wine run, well below the runner's time bound. */
constexpr std::chrono::seconds g_cWaitBound{10};

/** Polls fnDone until it holds or the bound passes; false on time-out. */
template <typename Fn> bool waitFor(Fn fnDone, std::chrono::seconds cBound = g_cWaitBound)
{
    auto tsDeadline = std::chrono::steady_clock::now() + cBound;
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() >= tsDeadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

/** Waits (bounded) until *ppThread is published and blocked in uState; false on time-out. */
inline bool waitUntilBlocked(const std::atomic<RTTHREADINT *> *ppThread, uint32_t uState)
{
    return waitFor([&] {
        RTTHREADINT *pThread = ppThread->load(std::memory_order_acquire);
        return pThread && __atomic_load_n(&pThread->uState, __ATOMIC_ACQUIRE) == uState
               && __atomic_load_n(&pThread->fSleepingNow, __ATOMIC_ACQUIRE);
    });
}

/** A std::thread whose join is bounded: a thread that does not finish (a lost wake-up, a
 *  deadlock) stops the test program with a clear message instead of hanging until the runner's
 *  time bound. A stuck thread cannot be abandoned safely, hence the stop. */
class BoundedThread
{
public:
    template <typename Fn>
    explicit BoundedThread(Fn fn)
        : m_pfDone(std::make_shared<std::atomic<bool>>(false)),
          m_Thread([fn = std::move(fn), pfDone = m_pfDone]() mutable {
              fn();
              pfDone->store(true, std::memory_order_release);
          })
    {}
    BoundedThread(BoundedThread &&) = default;
    BoundedThread &operator=(BoundedThread &&) = default;
    ~BoundedThread()
    {
        if (m_Thread.joinable())
            join();
    }

    void join()
    {
        if (!waitFor([this] { return isDone(); }))
            stuck();
        m_Thread.join();
    }

    /** Joins with the bound counted from the last change of fnProgress() instead of from the
     *  call: a stress run may take long on a loaded machine while it moves, and still stops the
     *  program once it stands still for the whole bound. */
    template <typename FnProgress> void joinWhileProgressing(FnProgress fnProgress)
    {
        for (;;) {
            auto uBefore = fnProgress();
            if (waitFor([this] { return isDone(); }))
                break;
            if (fnProgress() == uBefore)
                stuck();
        }
        m_Thread.join();
    }

private:
    bool isDone() const { return m_pfDone->load(std::memory_order_acquire); }

    [[noreturn]] static void stuck()
    {
        const ::testing::TestInfo *pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
        fprintf(stderr,
                "FATAL: %s.%s: a thread of the test did not finish within %lld s "
                "(a lost wake-up or a deadlock)\n",
                pInfo ? pInfo->test_suite_name() : "?", pInfo ? pInfo->name() : "?",
                (long long)g_cWaitBound.count());
        fflush(stderr);
        std::_Exit(1);
    }

    std::shared_ptr<std::atomic<bool>> m_pfDone;
    std::thread m_Thread;
};

} // namespace zematest
