// tests/gtest-watcher-win.cpp: makes googletest start its thread-local watcher for the main thread
// when a Windows test program starts, and waits until that thread is running. Windows only.
//
// Under Wine a thread that is still starting while the process exits can take the whole process
// down with SIGSEGV (exit 139) after every test has passed: the thread receives the server's exit
// signal before its thread block is set up. googletest starts one such watcher thread the first
// time a thread uses its thread-local storage, which SCOPED_TRACE does; a program whose first
// SCOPED_TRACE was in its last test started it milliseconds before exit. Starting it here is not
// enough for a program whose tests take no time, so the set-up also waits until the thread has
// reached the loader's thread notifications, which run once its thread block is in place.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

std::atomic<unsigned> g_cThreadsAttached{0};

void NTAPI countThreadAttach(PVOID, DWORD dwReason, PVOID)
{
    if (dwReason == DLL_THREAD_ATTACH)
        g_cThreadsAttached.fetch_add(1, std::memory_order_release);
}

/** A program that never starts the watcher (no thread-local use) must not stall for long. */
constexpr auto kWatcherStartLimit = std::chrono::seconds(5);

class WatcherAtStartUp : public ::testing::Environment
{
public:
    void SetUp() override
    {
        unsigned const cBefore = g_cThreadsAttached.load(std::memory_order_acquire);
        {
            SCOPED_TRACE("start-up");
        }
        auto const tStart = std::chrono::steady_clock::now();
        while (g_cThreadsAttached.load(std::memory_order_acquire) == cBefore
               && std::chrono::steady_clock::now() - tStart < kWatcherStartLimit)
            Sleep(1);
    }
};

::testing::Environment *const kWatcherAtStartUp =
    ::testing::AddGlobalTestEnvironment(new WatcherAtStartUp);

} // namespace

/** Thread notifications for the program's own image: the TLS directory's callback list. */
extern "C" __attribute__((section(".CRT$XLW"), used))
const PIMAGE_TLS_CALLBACK g_pfnCountThreadAttach = countThreadAttach;
