// Runtime/r3/posix/semevent-posix.cpp: both event semaphore kinds on a mutex and a condition
// variable on the monotonic clock. POSIX back end (host build); there are no alerts here, so
// WAIT_INTERRUPTIBLE and WAIT_RESUME_ON_ALERT wait alike.
#include "internal/sem.h"
#include "internal/thread.h"
#include "internal/err.h"
#include <zema/mem.h>

#include <errno.h>
#include <pthread.h>
#include <time.h>

/** The state of both kinds; uGeneration counts sets, so that a waiter released by a set still
 *  passes when the multi-release kind is cleared again before it runs. */
struct rtSemPosixEvent
{
    volatile uint32_t uMagic;    ///< the kind's magic while alive, one more after destruction
    volatile uint32_t cRefCount; ///< 1 for the creator, plus one per operation in progress
    pthread_mutex_t Mutex;
    pthread_cond_t Cond;
    bool fSignalled; ///< written under Mutex; read atomically by spinners
    uint32_t uGeneration;
};

struct EVENTSEM : rtSemPosixEvent
{};

struct EVENTMULTISEM : rtSemPosixEvent
{};

uint64_t rtSemMonotonicNs(void)
{
    struct timespec Ts;
    clock_gettime(CLOCK_MONOTONIC, &Ts);
    return (uint64_t)Ts.tv_sec * UINT64_C(1000000000) + (uint64_t)Ts.tv_nsec;
}

namespace {

/** Rounds of watching for a signal before a wait goes to sleep (a few microseconds). */
const unsigned g_cWaitSpins = 2000;

inline void rtSemPosixPause()
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

int rtSemPosixMake(rtSemPosixEvent *pThis, uint32_t uMagic)
{
    pthread_condattr_t Attr;
    int iErr = pthread_condattr_init(&Attr);
    if (iErr == 0) {
        iErr = pthread_condattr_setclock(&Attr, CLOCK_MONOTONIC);
        if (iErr == 0)
            iErr = pthread_cond_init(&pThis->Cond, &Attr);
        pthread_condattr_destroy(&Attr);
    }
    if (iErr != 0)
        return rtErrConvertFromHostErrno(iErr);
    iErr = pthread_mutex_init(&pThis->Mutex, nullptr);
    if (iErr != 0) {
        pthread_cond_destroy(&pThis->Cond);
        return rtErrConvertFromHostErrno(iErr);
    }
    pThis->uMagic = uMagic;
    pThis->cRefCount = 1;
    return SUCCESS;
}

bool rtSemPosixIsLive(const rtSemPosixEvent *pThis, uint32_t uMagic)
{
    return RT_VALID_PTR(pThis) && __atomic_load_n(&pThis->uMagic, __ATOMIC_ACQUIRE) == uMagic;
}

void rtSemPosixRetain(rtSemPosixEvent *pThis)
{
    __atomic_add_fetch(&pThis->cRefCount, 1, __ATOMIC_ACQ_REL);
}

void rtSemPosixRelease(rtSemPosixEvent *pThis)
{
    if (__atomic_sub_fetch(&pThis->cRefCount, 1, __ATOMIC_ACQ_REL) == 0) {
        pthread_cond_destroy(&pThis->Cond);
        pthread_mutex_destroy(&pThis->Mutex);
        RTMemBlockFree(pThis);
    }
}

/** False when the object was destroyed already. */
bool rtSemPosixDestroy(rtSemPosixEvent *pThis, uint32_t uMagic)
{
    uint32_t uExpected = uMagic; // only one caller gets to destroy it
    if (!__atomic_compare_exchange_n(&pThis->uMagic, &uExpected, uMagic + 1, false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return false;
    pthread_mutex_lock(&pThis->Mutex);
    pthread_cond_broadcast(&pThis->Cond); // every waiter sees the changed magic
    pthread_mutex_unlock(&pThis->Mutex);
    rtSemPosixRelease(pThis);
    return true;
}

void rtSemPosixSignal(rtSemPosixEvent *pThis, bool fMulti)
{
    pthread_mutex_lock(&pThis->Mutex);
    __atomic_store_n(&pThis->fSignalled, true, __ATOMIC_RELEASE);
    if (fMulti) {
        pThis->uGeneration++;
        pthread_cond_broadcast(&pThis->Cond);
    } else {
        pthread_cond_signal(&pThis->Cond);
    }
    pthread_mutex_unlock(&pThis->Mutex);
}

/** The wait of both kinds, on a retained object with valid flags. */
int rtSemPosixWait(rtSemPosixEvent *pThis, uint32_t uMagic, bool fMulti, uint32_t fFlags,
                   uint64_t uTimeout)
{
    RTTHREADINT *pThread = RTThreadCurrentRecord();
    uint32_t uWaitState = fMulti ? TSTATE_WAIT_EVENTMULTI : TSTATE_WAIT_EVENT;
    uint64_t nsDeadline = rtSemWaitTimeoutNs(fFlags, uTimeout);
    if (nsDeadline != RTSEM_NS_FOREVER && !(fFlags & WAIT_ABSOLUTE)) {
        uint64_t nsNow = rtSemMonotonicNs();
        nsDeadline = nsDeadline < RTSEM_NS_FOREVER - nsNow ? nsNow + nsDeadline : RTSEM_NS_FOREVER;
    }
    struct timespec TsDeadline;
    TsDeadline.tv_sec = (time_t)(nsDeadline / UINT64_C(1000000000));
    TsDeadline.tv_nsec = (long)(nsDeadline % UINT64_C(1000000000));

    // A critical section hands itself over through this event, usually within a microsecond:
    // watching for the signal a little before sleeping saves the owner and the waiter a trip
    // through the kernel each. A signal seen here is still taken under the mutex below.
    if (nsDeadline == RTSEM_NS_FOREVER || nsDeadline > rtSemMonotonicNs()) {
        for (unsigned i = 0; i < g_cWaitSpins; i++) {
            if (__atomic_load_n(&pThis->fSignalled, __ATOMIC_ACQUIRE)
                || __atomic_load_n(&pThis->uMagic, __ATOMIC_RELAXED) != uMagic)
                break;
            rtSemPosixPause();
        }
    }

    int rc;
    pthread_mutex_lock(&pThis->Mutex);
    uint32_t uGeneration = pThis->uGeneration;
    for (;;) {
        if (__atomic_load_n(&pThis->uMagic, __ATOMIC_ACQUIRE) != uMagic) {
            rc = ERR_OBJECT_DESTROYED;
            break;
        }
        if (pThis->fSignalled || (fMulti && pThis->uGeneration != uGeneration)) {
            if (!fMulti)
                __atomic_store_n(&pThis->fSignalled, false, __ATOMIC_RELAXED); // one per signal
            rc = SUCCESS;
            break;
        }
        int iErr;
        rtThreadNoteWaitStart(pThread, uWaitState, true);
        if (nsDeadline == RTSEM_NS_FOREVER)
            iErr = pthread_cond_wait(&pThis->Cond, &pThis->Mutex);
        else
            iErr = pthread_cond_timedwait(&pThis->Cond, &pThis->Mutex, &TsDeadline);
        rtThreadNoteWaitEnd(pThread, uWaitState);
        if (iErr == ETIMEDOUT) {
            // A signal or destruction that raced with the deadline still counts.
            if (__atomic_load_n(&pThis->uMagic, __ATOMIC_ACQUIRE) != uMagic)
                rc = ERR_OBJECT_DESTROYED;
            else if (pThis->fSignalled || (fMulti && pThis->uGeneration != uGeneration)) {
                if (!fMulti)
                    __atomic_store_n(&pThis->fSignalled, false, __ATOMIC_RELAXED);
                rc = SUCCESS;
            } else
                rc = ERR_TIMED_OUT;
            break;
        }
        if (iErr != 0) {
            rc = ERR_INCONSISTENT_4;
            break;
        }
    }
    pthread_mutex_unlock(&pThis->Mutex);
    return rc;
}

/** The wait with a reference held, so a concurrent destruction cannot free the object under it. */
int rtSemPosixWaitRetained(rtSemPosixEvent *pThis, uint32_t uMagic, bool fMulti, uint32_t fFlags,
                           uint64_t uTimeout)
{
    rtSemPosixRetain(pThis);
    int rc = rtSemPosixWait(pThis, uMagic, fMulti, fFlags, uTimeout);
    rtSemPosixRelease(pThis);
    return rc;
}

} // namespace

/* --- Event semaphore --- */

int RTSemEventMake(RTSEMEVENT *phEventSem, uint32_t fFlags, RTLOCKVALCLASS hClass,
                   const char *pszName)
{
    (void)hClass;
    (void)pszName;
    if (!RT_VALID_PTR(phEventSem))
        return ERR_BAD_POINTER;
    if (fFlags & ~(SEMEVENT_FLAGS_NO_VALIDATION | SEMEVENT_FLAGS_EARLY_INIT))
        return ERR_BAD_ARGUMENT;
    auto *pThis = static_cast<EVENTSEM *>(
        RTMemBlockAllocZ(sizeof(EVENTSEM), "Runtime/r3/posix/semevent-posix"));
    if (!pThis)
        return ERR_OUT_OF_MEMORY;
    int rc = rtSemPosixMake(pThis, EVENTSEM_MAGIC);
    if (RT_FAILURE(rc)) {
        RTMemBlockFree(pThis);
        return rc;
    }
    *phEventSem = pThis;
    return SUCCESS;
}

int RTSemEventFree(RTSEMEVENT hEventSem)
{
    if (hEventSem == NIL_RTSEMEVENT)
        return SUCCESS;
    if (!RT_VALID_PTR(hEventSem) || !rtSemPosixDestroy(hEventSem, EVENTSEM_MAGIC))
        return ERR_BAD_HANDLE;
    return SUCCESS;
}

int RTSemEventSignal(RTSEMEVENT hEventSem)
{
    if (!rtSemPosixIsLive(hEventSem, EVENTSEM_MAGIC))
        return ERR_BAD_HANDLE;
    rtSemPosixRetain(hEventSem);
    rtSemPosixSignal(hEventSem, false);
    rtSemPosixRelease(hEventSem);
    return SUCCESS;
}

int RTSemEventWaitFlags(RTSEMEVENT hEventSem, uint32_t fFlags, uint64_t uTimeout)
{
    if (hEventSem == NIL_RTSEMEVENT)
        return ERR_BAD_ARGUMENT;
    if (!rtSemPosixIsLive(hEventSem, EVENTSEM_MAGIC))
        return ERR_BAD_HANDLE;
    if (!rtSemWaitFlagsValid(fFlags))
        return ERR_BAD_FLAGS;
    return rtSemPosixWaitRetained(hEventSem, EVENTSEM_MAGIC, false, fFlags, uTimeout);
}

int RTSemEventWaitMs(RTSEMEVENT hEventSem, uint32_t cMillies)
{
    if (cMillies == RT_INDEFINITE_WAIT)
        return RTSemEventWaitFlags(hEventSem, WAIT_FOREVER | WAIT_RESUME_ON_ALERT, 0);
    return RTSemEventWaitFlags(hEventSem, WAIT_RELATIVE | WAIT_MILLISECS | WAIT_RESUME_ON_ALERT,
                               cMillies);
}

/* --- Multi-release event semaphore --- */

int RTSemEventMultiMake(RTSEMEVENTMULTI *phEventMultiSem, uint32_t fFlags, RTLOCKVALCLASS hClass,
                        const char *pszName)
{
    (void)hClass;
    (void)pszName;
    if (!RT_VALID_PTR(phEventMultiSem))
        return ERR_BAD_POINTER;
    if (fFlags & ~SEMEVENTMULTI_FLAGS_NO_VALIDATION)
        return ERR_BAD_ARGUMENT;
    auto *pThis = static_cast<EVENTMULTISEM *>(
        RTMemBlockAllocZ(sizeof(EVENTMULTISEM), "Runtime/r3/posix/semevent-posix"));
    if (!pThis)
        return ERR_OUT_OF_MEMORY;
    int rc = rtSemPosixMake(pThis, EVENTMULTISEM_MAGIC);
    if (RT_FAILURE(rc)) {
        RTMemBlockFree(pThis);
        return rc;
    }
    *phEventMultiSem = pThis;
    return SUCCESS;
}

int RTSemEventMultiFree(RTSEMEVENTMULTI hEventMultiSem)
{
    if (hEventMultiSem == NIL_RTSEMEVENTMULTI)
        return SUCCESS;
    if (!RT_VALID_PTR(hEventMultiSem) || !rtSemPosixDestroy(hEventMultiSem, EVENTMULTISEM_MAGIC))
        return ERR_BAD_ARGUMENT;
    return SUCCESS;
}

int RTSemEventMultiSet(RTSEMEVENTMULTI hEventMultiSem)
{
    if (!rtSemPosixIsLive(hEventMultiSem, EVENTMULTISEM_MAGIC))
        return ERR_BAD_ARGUMENT;
    rtSemPosixRetain(hEventMultiSem);
    rtSemPosixSignal(hEventMultiSem, true);
    rtSemPosixRelease(hEventMultiSem);
    return SUCCESS;
}

int RTSemEventMultiClear(RTSEMEVENTMULTI hEventMultiSem)
{
    if (!rtSemPosixIsLive(hEventMultiSem, EVENTMULTISEM_MAGIC))
        return ERR_BAD_ARGUMENT;
    rtSemPosixRetain(hEventMultiSem);
    pthread_mutex_lock(&hEventMultiSem->Mutex);
    __atomic_store_n(&hEventMultiSem->fSignalled, false, __ATOMIC_RELAXED);
    pthread_mutex_unlock(&hEventMultiSem->Mutex);
    rtSemPosixRelease(hEventMultiSem);
    return SUCCESS;
}

int RTSemEventMultiWaitFlags(RTSEMEVENTMULTI hEventMultiSem, uint32_t fFlags, uint64_t uTimeout)
{
    if (!rtSemPosixIsLive(hEventMultiSem, EVENTMULTISEM_MAGIC) || !rtSemWaitFlagsValid(fFlags))
        return ERR_BAD_ARGUMENT;
    return rtSemPosixWaitRetained(hEventMultiSem, EVENTMULTISEM_MAGIC, true, fFlags, uTimeout);
}

int RTSemEventMultiWaitMs(RTSEMEVENTMULTI hEventMultiSem, uint32_t cMillies)
{
    if (cMillies == RT_INDEFINITE_WAIT)
        return RTSemEventMultiWaitFlags(hEventMultiSem, WAIT_FOREVER | WAIT_RESUME_ON_ALERT, 0);
    return RTSemEventMultiWaitFlags(
        hEventMultiSem, WAIT_RELATIVE | WAIT_MILLISECS | WAIT_RESUME_ON_ALERT, cMillies);
}
