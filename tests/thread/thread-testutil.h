// tests/thread/thread-testutil.h: helpers the registry and lock tests share: the registry set up
// on the test program's main thread, adopted worker threads, and waiting for a thread to block.
#pragma once

#include "internal/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

/** Waits (bounded) until *ppThread is published and blocked in uState; false on time-out. */
inline bool waitUntilBlocked(RTTHREADINT *const volatile *ppThread, uint32_t uState)
{
    auto tsDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < tsDeadline) {
        RTTHREADINT *pThread = __atomic_load_n(ppThread, __ATOMIC_ACQUIRE);
        if (pThread && __atomic_load_n(&pThread->uState, __ATOMIC_ACQUIRE) == uState
            && __atomic_load_n(&pThread->fSleepingNow, __ATOMIC_ACQUIRE))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace zematest
