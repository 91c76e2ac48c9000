// Runtime/r3/posix/semevent-posix.cpp: both event semaphore kinds on a Linux futex, waits on
// the monotonic clock. POSIX back end (host build); there are no alerts here, so
// WAIT_INTERRUPTIBLE and WAIT_RESUME_ON_ALERT wait alike.
#include "internal/sem.h"
#include "internal/thread.h"
#include "internal/err.h"
#include <zema/mem.h>

#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

/** The futex word's low bit: the event is signalled. */
constexpr uint32_t kSignalled = 1u;
/** What a set of the multi-release kind, and a destruction, add to the futex word above the
 *  signalled bit: a waiter released by a set still passes when the event is cleared again before
 *  it runs, and a sleeper cannot miss a destruction. */
constexpr uint32_t kGeneration = 2u;

} // namespace

/** The state of both kinds. Every field changes only atomically (through rtSemAtomic: the futex
 *  word must be a plain 32-bit word). */
struct rtSemPosixEvent
{
    uint32_t uMagic;    ///< the kind's magic while alive, one more after destruction
    uint32_t cRefCount; ///< 1 for the creator, plus one per operation in progress
    uint32_t uState;    ///< the futex word: generation and kSignalled
    uint32_t cSleepers; ///< threads in or about to enter the futex wait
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

/** Sleeps while the futex word still holds uSeen, until the monotonic deadline pTsDeadline (null
 *  for none). Returns 0 or the errno: EAGAIN when the word had changed already, EINTR, ETIMEDOUT.
 */
int rtSemPosixFutexWait(uint32_t *puState, uint32_t uSeen, const struct timespec *pTsDeadline)
{
    // The bitset wait takes an absolute deadline on CLOCK_MONOTONIC.
    long lRet = syscall(SYS_futex, puState, FUTEX_WAIT_BITSET_PRIVATE, uSeen, pTsDeadline, nullptr,
                        FUTEX_BITSET_MATCH_ANY);
    return lRet == 0 ? 0 : errno;
}

void rtSemPosixFutexWake(uint32_t *puState, int cWake)
{
    syscall(SYS_futex, puState, FUTEX_WAKE_PRIVATE, cWake, nullptr, nullptr, 0);
}

void rtSemPosixMake(rtSemPosixEvent *pThis, uint32_t uMagic)
{
    pThis->uState = 0;
    pThis->cSleepers = 0;
    pThis->uMagic = uMagic;
    pThis->cRefCount = 1;
}

void rtSemPosixRelease(rtSemPosixEvent *pThis)
{
    if (rtSemAtomic(pThis->cRefCount).fetch_sub(1, std::memory_order_acq_rel) == 1)
        RTMemBlockFree(pThis);
}

bool rtSemPosixRetainIfLive(rtSemPosixEvent *pThis, uint32_t uMagic)
{
    return rtSemRetainIfLive(pThis, uMagic, rtSemPosixRelease);
}

/** Wakes the sleepers after the futex word changed; the word's change and the sleeper count are
 *  both sequentially consistent, so either a sleeper counted itself before this look or its
 *  futex wait finds the word changed. Nobody asleep costs no system call. */
void rtSemPosixWakeSleepers(rtSemPosixEvent *pThis, int cWake)
{
    if (rtSemAtomic(pThis->cSleepers).load(std::memory_order_seq_cst) != 0)
        rtSemPosixFutexWake(&pThis->uState, cWake);
}

/** False when the object was destroyed already. */
bool rtSemPosixDestroy(rtSemPosixEvent *pThis, uint32_t uMagic)
{
    uint32_t uExpected = uMagic; // only one caller gets to destroy it
    if (!rtSemAtomic(pThis->uMagic)
             .compare_exchange_strong(uExpected, uMagic + 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire))
        return false;
    // Every waiter wakes and sees the changed magic.
    rtSemAtomic(pThis->uState).fetch_add(kGeneration, std::memory_order_seq_cst);
    rtSemPosixWakeSleepers(pThis, INT_MAX);
    rtSemPosixRelease(pThis);
    return true;
}

void rtSemPosixSignal(rtSemPosixEvent *pThis, bool fMulti)
{
    if (fMulti) {
        auto uState = rtSemAtomic(pThis->uState);
        uint32_t uOld = uState.load(std::memory_order_relaxed);
        while (!uState.compare_exchange_weak(uOld, (uOld | kSignalled) + kGeneration,
                                             std::memory_order_seq_cst,
                                             std::memory_order_relaxed)) {
        }
        rtSemPosixWakeSleepers(pThis, INT_MAX);
    } else {
        // Signalling a signalled event changes nothing: one wait passes per signalled state.
        if (rtSemAtomic(pThis->uState).fetch_or(kSignalled, std::memory_order_seq_cst) & kSignalled)
            return;
        rtSemPosixWakeSleepers(pThis, 1);
    }
}

/** Whether a wait that began with the futex word at uStart passes now, taking the signal of
 *  the single-release kind when it does. */
bool rtSemPosixTryPass(rtSemPosixEvent *pThis, bool fMulti, uint32_t uStart)
{
    auto uStateRef = rtSemAtomic(pThis->uState);
    uint32_t uState = uStateRef.load(std::memory_order_acquire);
    if (fMulti)
        return (uState & kSignalled) || (uState & ~kSignalled) != (uStart & ~kSignalled);
    while (uState & kSignalled) // one wait per signal
        if (uStateRef.compare_exchange_weak(uState, uState & ~kSignalled, std::memory_order_acquire,
                                            std::memory_order_acquire))
            return true;
    return false;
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
    const struct timespec *pTsDeadline = nsDeadline == RTSEM_NS_FOREVER ? nullptr : &TsDeadline;
    auto uMagicRef = rtSemAtomic(pThis->uMagic);
    uint32_t uStart = rtSemAtomic(pThis->uState).load(std::memory_order_acquire);

    for (;;) {
        if (uMagicRef.load(std::memory_order_acquire) != uMagic)
            return ERR_OBJECT_DESTROYED;
        if (rtSemPosixTryPass(pThis, fMulti, uStart))
            return SUCCESS;
        uint32_t uSeen = rtSemAtomic(pThis->uState).load(std::memory_order_seq_cst);
        if (uSeen & kSignalled)
            continue; // signalled since the look above
        rtSemAtomic(pThis->cSleepers).fetch_add(1, std::memory_order_seq_cst);
        int iErr = 0;
        if (uMagicRef.load(std::memory_order_seq_cst) == uMagic) {
            rtThreadNoteWaitStart(pThread, uWaitState, true);
            iErr = rtSemPosixFutexWait(&pThis->uState, uSeen, pTsDeadline);
            rtThreadNoteWaitEnd(pThread, uWaitState);
        }
        rtSemAtomic(pThis->cSleepers).fetch_sub(1, std::memory_order_seq_cst);
        if (iErr == ETIMEDOUT) {
            // A signal or destruction that raced with the deadline still counts.
            if (uMagicRef.load(std::memory_order_acquire) != uMagic)
                return ERR_OBJECT_DESTROYED;
            return rtSemPosixTryPass(pThis, fMulti, uStart) ? SUCCESS : ERR_TIMED_OUT;
        }
        if (iErr != 0 && iErr != EAGAIN && iErr != EINTR)
            return ERR_INCONSISTENT_4;
    }
}

/** The wait of both kinds with the reference the caller took released at the end. */
int rtSemPosixWaitRetained(rtSemPosixEvent *pThis, uint32_t uMagic, bool fMulti, uint32_t fFlags,
                           uint64_t uTimeout)
{
    int rc = rtSemWaitFlagsValid(fFlags) ? rtSemPosixWait(pThis, uMagic, fMulti, fFlags, uTimeout)
                                         : ERR_BAD_FLAGS;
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
    rtSemPosixMake(pThis, EVENTSEM_MAGIC);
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
    if (!rtSemPosixRetainIfLive(hEventSem, EVENTSEM_MAGIC))
        return ERR_BAD_HANDLE;
    rtSemPosixSignal(hEventSem, false);
    rtSemPosixRelease(hEventSem);
    return SUCCESS;
}

int RTSemEventWaitFlags(RTSEMEVENT hEventSem, uint32_t fFlags, uint64_t uTimeout)
{
    if (hEventSem == NIL_RTSEMEVENT)
        return ERR_BAD_ARGUMENT;
    if (!rtSemPosixRetainIfLive(hEventSem, EVENTSEM_MAGIC))
        return ERR_BAD_HANDLE;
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
    rtSemPosixMake(pThis, EVENTMULTISEM_MAGIC);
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
    if (!rtSemPosixRetainIfLive(hEventMultiSem, EVENTMULTISEM_MAGIC))
        return ERR_BAD_ARGUMENT;
    rtSemPosixSignal(hEventMultiSem, true);
    rtSemPosixRelease(hEventMultiSem);
    return SUCCESS;
}

int RTSemEventMultiClear(RTSEMEVENTMULTI hEventMultiSem)
{
    if (!rtSemPosixRetainIfLive(hEventMultiSem, EVENTMULTISEM_MAGIC))
        return ERR_BAD_ARGUMENT;
    rtSemAtomic(hEventMultiSem->uState).fetch_and(~kSignalled, std::memory_order_seq_cst);
    rtSemPosixRelease(hEventMultiSem);
    return SUCCESS;
}

int RTSemEventMultiWaitFlags(RTSEMEVENTMULTI hEventMultiSem, uint32_t fFlags, uint64_t uTimeout)
{
    if (!rtSemPosixRetainIfLive(hEventMultiSem, EVENTMULTISEM_MAGIC))
        return ERR_BAD_ARGUMENT;
    int rc = rtSemPosixWaitRetained(hEventMultiSem, EVENTMULTISEM_MAGIC, true, fFlags, uTimeout);
    return rc == ERR_BAD_FLAGS ? ERR_BAD_ARGUMENT : rc;
}

int RTSemEventMultiWaitMs(RTSEMEVENTMULTI hEventMultiSem, uint32_t cMillies)
{
    if (cMillies == RT_INDEFINITE_WAIT)
        return RTSemEventMultiWaitFlags(hEventMultiSem, WAIT_FOREVER | WAIT_RESUME_ON_ALERT, 0);
    return RTSemEventMultiWaitFlags(
        hEventMultiSem, WAIT_RELATIVE | WAIT_MILLISECS | WAIT_RESUME_ON_ALERT, cMillies);
}
