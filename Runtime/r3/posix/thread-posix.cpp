// Runtime/r3/posix/thread-posix.cpp: the registry's native side on POSIX threads: the record in
// a pthread key, the Linux thread id, and the thread name. POSIX back end (host build).
#include "internal/thread.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

pthread_key_t g_iThreadTls;
bool g_fThreadTlsReady = false;
pthread_mutex_t g_ThreadTlsInitLock = PTHREAD_MUTEX_INITIALIZER;

} // namespace

RTNATIVETHREAD RTThreadNativeSelf(void)
{
    // gettid is a system call; every lock entry asks, so each thread asks the kernel once.
    static thread_local RTNATIVETHREAD s_idSelf = NIL_RTNATIVETHREAD;
    if (s_idSelf == NIL_RTNATIVETHREAD)
        s_idSelf = (RTNATIVETHREAD)gettid();
    return s_idSelf;
}

void RTThreadSleep(uint32_t cMillies)
{
    struct timespec Ts = {(time_t)(cMillies / 1000), (long)(cMillies % 1000) * 1000000L};
    while (nanosleep(&Ts, &Ts) != 0 && errno == EINTR) {
    }
}

void rtThreadNativeYield(void)
{
    sched_yield();
}

int rtThreadNativeInit(void)
{
    int rc = SUCCESS;
    pthread_mutex_lock(&g_ThreadTlsInitLock);
    if (!std::atomic_ref(g_fThreadTlsReady).load(std::memory_order_acquire)) {
        if (pthread_key_create(&g_iThreadTls, nullptr) == 0)
            std::atomic_ref(g_fThreadTlsReady).store(true, std::memory_order_release);
        else
            rc = ERR_NO_THREAD_SLOT;
    }
    pthread_mutex_unlock(&g_ThreadTlsInitLock);
    return rc;
}

int rtThreadNativeAdopt(RTTHREADINT *pThread)
{
    if (!std::atomic_ref(g_fThreadTlsReady).load(std::memory_order_acquire)
        || pthread_setspecific(g_iThreadTls, pThread) != 0)
        return ERR_THREAD_SLOT_SET_FAILED;
    // Best effort, as on Windows: a thread without a system name works the same.
    pthread_setname_np(pthread_self(), pThread->achName);
    return SUCCESS;
}

RTTHREADINT *rtThreadNativeGetCurrent(void)
{
    if (!std::atomic_ref(g_fThreadTlsReady).load(std::memory_order_acquire))
        return nullptr;
    return static_cast<RTTHREADINT *>(pthread_getspecific(g_iThreadTls));
}

void rtThreadNativeDestroy(RTTHREADINT *pThread)
{
    if (rtThreadNativeGetCurrent() == pThread)
        pthread_setspecific(g_iThreadTls, nullptr);
    pThread->hNative = NIL_RTNATIVETHREADHANDLE; // POSIX records hold no handle
}
