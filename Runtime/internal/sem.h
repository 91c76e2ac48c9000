// Runtime/internal/sem.h: what the event semaphore back ends share: the wait flag rules, the
// timeout normalisation and the magic values.
#pragma once

#include <zema/lock.h>
#include <zema/thread.h>

#include <atomic>

#define EVENTSEM_MAGIC 0x19601110u      ///< alive; one more after destruction
#define EVENTMULTISEM_MAGIC 0x19200102u ///< alive; one more after destruction

/** The magic or the reference count of an event of either kind as an atomic; the fields are
 *  plain so that the blocks keep the layout the events are defined with. */
inline std::atomic_ref<uint32_t> rtSemAtomic(uint32_t &uField)
{
    return std::atomic_ref<uint32_t>(uField);
}

/** Takes a reference on an event of either kind (fields uMagic and cRefCount), then checks that
 *  it is alive; a dead one gets the reference back through pfnRelease. The reference comes
 *  first: checked first, a free on another thread could drop the last reference between the
 *  check and the take, and the take would then land in freed memory. */
template <typename T> bool rtSemRetainIfLive(T *pThis, uint32_t uMagic, void (*pfnRelease)(T *))
{
    if (!RT_VALID_PTR(pThis))
        return false;
    rtSemAtomic(pThis->cRefCount).fetch_add(1, std::memory_order_acq_rel);
    if (rtSemAtomic(pThis->uMagic).load(std::memory_order_acquire) == uMagic)
        return true;
    pfnRelease(pThis);
    return false;
}

/** Timeout meaning "no deadline". */
#define RTSEM_NS_FOREVER UINT64_MAX

/** True when fFlags is a valid combination of WAIT_... flags. */
inline bool rtSemWaitFlagsValid(uint32_t fFlags)
{
    if (fFlags >= 0x80u)
        return false;
    auto exactlyOne = [fFlags](uint32_t fA, uint32_t fB) {
        return ((fFlags & fA) != 0) != ((fFlags & fB) != 0);
    };
    if (!exactlyOne(WAIT_INTERRUPTIBLE, WAIT_RESUME_ON_ALERT))
        return false;
    if (fFlags & WAIT_FOREVER) // "forever" takes no unit and no direction
        return (fFlags & (WAIT_RELATIVE | WAIT_ABSOLUTE | WAIT_NANOSECS | WAIT_MILLISECS)) == 0;
    return exactlyOne(WAIT_RELATIVE, WAIT_ABSOLUTE) && exactlyOne(WAIT_NANOSECS, WAIT_MILLISECS);
}

/** The timeout of valid flags in nanoseconds, RTSEM_NS_FOREVER when there is none. With
 *  WAIT_ABSOLUTE the result is still a deadline on the monotonic clock. */
inline uint64_t rtSemWaitTimeoutNs(uint32_t fFlags, uint64_t uTimeout)
{
    if (fFlags & WAIT_FOREVER)
        return RTSEM_NS_FOREVER;
    if (fFlags & WAIT_MILLISECS) {
        // Beyond this many milliseconds the nanoseconds no longer fit 64 bits.
        if (uTimeout > UINT64_C(18446744073709))
            return RTSEM_NS_FOREVER;
        return uTimeout * UINT64_C(1000000);
    }
    return uTimeout;
}

/** The back end's monotonic clock in nanoseconds: the clock WAIT_ABSOLUTE deadlines are read
 *  on (CLOCK_MONOTONIC, or the performance counter on Windows: std::chrono::steady_clock's). */
uint64_t rtSemMonotonicNs(void);

/** NT back end only: the alertable wait loop both event kinds share, on the NT event hEvent.
 *  uWaitState is the thread state shown meanwhile; puMagic/uMagic tell whether the object was
 *  destroyed during the wait (ERR_OBJECT_DESTROYED). Flags must be valid already. */
int rtSemEventNtWait(void *hEvent, uint32_t fFlags, uint64_t uTimeout, uint32_t uWaitState,
                     uint32_t *puMagic, uint32_t uMagic);
