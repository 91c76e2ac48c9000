// Runtime/generic/semrw-generic.cpp: the read-write semaphore (write side) on a guarding
// critical section, an event that wakes one queued writer and a multi-release event for readers.
// Generic code on the runtime's events and critical section.
#include "internal/semrw.h"
#include "internal/critsect.h"
#include "internal/thread.h"
#include <zema/mem.h>

#include <atomic>

// Grants exclusive access to one thread at a time, which may nest its acquires. All counters and
// the writer id change under Guard, which is held only for short bookkeeping and never across a
// wait. An acquire that can't go ahead counts itself in cWritersQueued and sleeps on hWriterGo,
// and a release looks at that count to choose between signalling that event and opening
// hReadersGo. The magic gates each entry point: creation stores it last, and freeing inverts it
// before anything is dismantled.
static bool rtSemRWIsLive(const RWSEM *pThis)
{
    return RT_VALID_PTR(pThis)
           && std::atomic_ref(pThis->uMagic).load(std::memory_order_acquire) == RWSEM_MAGIC;
}

/** Makes the caller the writer; under Guard, with no read holders and the writer slot usable. */
static void rtSemRWBecomeWriter(RWSEM *pThis, RTNATIVETHREAD idSelf)
{
    // The flag says hReadersGo may still be set from creation or a release. It is cleared once, so
    // a nested acquire normally skips the event call.
    if (pThis->fReadersGoStale) {
        pThis->fReadersGoStale = false;
        RTSemEventMultiClear(pThis->hReadersGo);
    }
    pThis->idWriter = idSelf;
    pThis->cWriteDepth++;
}

// The validation arguments are ignored, and *phRWSem is written only on success.
int RTSemRWMake(RTSEMRW *phRWSem, uint32_t fFlags, RTLOCKVALCLASS hClass, uint32_t uSubClass,
                const char *pszName)
{
    (void)hClass;
    (void)uSubClass;
    (void)pszName;
    if (!RT_VALID_PTR(phRWSem))
        return ERR_BAD_POINTER;
    if (fFlags > SEMRW_FLAGS_NO_VALIDATION)
        return ERR_BAD_ARGUMENT;
    auto *pThis =
        static_cast<RWSEM *>(RTMemBlockAllocZ(sizeof(RWSEM), "Runtime/generic/semrw-generic"));
    if (!pThis)
        return ERR_OUT_OF_MEMORY;
    int rc = RTSemEventMake(&pThis->hWriterGo, SEMEVENT_FLAGS_NO_VALIDATION, NIL_RTLOCKVALCLASS,
                            nullptr);
    // Each level undoes only what it built itself: if the final event set fails, Guard,
    // hReadersGo, hWriterGo and then the block are given back in that order.
    if (RT_SUCCESS(rc)) {
        rc = RTSemEventMultiMake(&pThis->hReadersGo, SEMEVENTMULTI_FLAGS_NO_VALIDATION,
                                 NIL_RTLOCKVALCLASS, nullptr);
        if (RT_SUCCESS(rc)) {
            rc = RTCritSectSetUp(&pThis->Guard, CS_NO_VALIDATION, NIL_RTLOCKVALCLASS, 0, nullptr);
            if (RT_SUCCESS(rc)) {
                rc = RTSemEventMultiSet(pThis->hReadersGo);
                if (RT_FAILURE(rc))
                    RTCritSectTearDown(&pThis->Guard);
            }
            if (RT_FAILURE(rc))
                RTSemEventMultiFree(pThis->hReadersGo);
        }
        if (RT_FAILURE(rc))
            RTSemEventFree(pThis->hWriterGo);
    }
    if (RT_FAILURE(rc)) {
        RTMemBlockFree(pThis);
        return rc;
    }
    pThis->uFiller = 0xA5A55A5Au;
    pThis->cSharedHolders = 0;
    pThis->cWriteDepth = 0;
    pThis->cWriterSharedDepth = 0;
    pThis->cWritersQueued = 0;
    pThis->idWriter = NIL_RTNATIVETHREAD;
    // Matches the event having been set above, so the first writer clears it.
    pThis->fReadersGoStale = true;
    // The release store comes after the other fields, so a thread that reads the magic with
    // acquire order also sees them initialised.
    std::atomic_ref(pThis->uMagic).store(RWSEM_MAGIC, std::memory_order_release);
    *phRWSem = pThis;
    return SUCCESS;
}

int RTSemRWAcquireWrite(RTSEMRW hRWSem, uint32_t cMillies)
{
    RWSEM *pThis = hRWSem;
    if (!rtSemRWIsLive(pThis))
        return ERR_BAD_HANDLE;
    int rc = RTCritSectAcquire(&pThis->Guard);
    if (RT_FAILURE(rc))
        return rc;
    // Guard is held here, so its owner is the calling thread.
    RTNATIVETHREAD idSelf = rtCritSectOwner(&pThis->Guard);
    const bool fTry = cMillies == 0;

    // Queued writers go first, except for a caller that only tries.
    if (pThis->cSharedHolders == 0
        && ((pThis->idWriter == NIL_RTNATIVETHREAD && (pThis->cWritersQueued == 0 || fTry))
            || pThis->idWriter == idSelf)) {
        // The current writer gets here even with others queued; making it wait would block it on
        // itself. Two acquires leave cWriteDepth at 2.
        rtSemRWBecomeWriter(pThis, idSelf);
        RTCritSectLeave(&pThis->Guard);
        return SUCCESS;
    }
    if (fTry) {
        RTCritSectLeave(&pThis->Guard);
        return ERR_TIMED_OUT;
    }
    // Counted before Guard is left, so a release that slips in before the wait already sees a
    // queued writer and signals hWriterGo.
    pThis->cWritersQueued++;
    RTCritSectLeave(&pThis->Guard);

    // Each wait gets the full timeout again; a wake-up that finds the lock still held (a nested
    // release wakes too) waits once more, unless that wait had timed out.
    RTTHREADINT *pThread = RTThreadCurrentRecord();
    for (;;) {
        rtThreadNoteWaitStart(pThread, TSTATE_WAIT_RW_WRITE, false);
        int rcWait = RTSemEventWaitMs(pThis->hWriterGo, cMillies);
        rtThreadNoteWaitEnd(pThread, TSTATE_WAIT_RW_WRITE);
        if (RT_FAILURE(rcWait) && rcWait != ERR_TIMED_OUT) {
            rc = rcWait;
            break;
        }
        if (std::atomic_ref(pThis->uMagic).load(std::memory_order_acquire) != RWSEM_MAGIC) {
            rc = ERR_OBJECT_DESTROYED;
            break;
        }
        rc = RTCritSectAcquire(&pThis->Guard);
        if (RT_FAILURE(rc))
            break;
        // Checked after a timeout as well, so a lock that became free at the last moment is still
        // taken.
        if (pThis->cSharedHolders == 0
            && (pThis->idWriter == NIL_RTNATIVETHREAD || pThis->idWriter == idSelf)) {
            pThis->cWritersQueued--;
            rtSemRWBecomeWriter(pThis, idSelf);
            RTCritSectLeave(&pThis->Guard);
            return SUCCESS;
        }
        RTCritSectLeave(&pThis->Guard);
        if (rcWait == ERR_TIMED_OUT) {
            rc = ERR_TIMED_OUT;
            break;
        }
    }
    // Every failed exit takes its queue entry back; a leftover count would make later writers wait
    // on a free lock and RTSemRWFree report busy.
    if (std::atomic_ref(pThis->uMagic).load(std::memory_order_acquire) == RWSEM_MAGIC
        && RT_SUCCESS(RTCritSectAcquire(&pThis->Guard))) {
        pThis->cWritersQueued--;
        RTCritSectLeave(&pThis->Guard);
    }
    return rc;
}

int RTSemRWReleaseWrite(RTSEMRW hRWSem)
{
    RWSEM *pThis = hRWSem;
    if (!rtSemRWIsLive(pThis))
        return ERR_BAD_HANDLE;
    int rc = RTCritSectAcquire(&pThis->Guard);
    if (RT_FAILURE(rc))
        return rc;
    if (pThis->idWriter != rtCritSectOwner(&pThis->Guard)) {
        RTCritSectLeave(&pThis->Guard);
        return ERR_NOT_LOCK_OWNER;
    }
    // The last level can't go while the writer still has shared holds: depth drops from 1 to 0, is
    // put back to 1, and the caller stays the writer.
    if (--pThis->cWriteDepth == 0) {
        if (pThis->cWriterSharedDepth > 0) {
            pThis->cWriteDepth++;
            RTCritSectLeave(&pThis->Guard);
            return ERR_WRONG_STATE;
        }
        pThis->idWriter = NIL_RTNATIVETHREAD;
    }
    // With writers queued, hReadersGo is left untouched, so the hand-over favours writers.
    if (pThis->cWritersQueued > 0) {
        rc = RTSemEventSignal(pThis->hWriterGo);
    } else {
        RTSemEventMultiSet(pThis->hReadersGo);
        pThis->fReadersGoStale = true;
    }
    RTCritSectLeave(&pThis->Guard);
    return rc;
}

int RTSemRWFree(RTSEMRW hRWSem)
{
    RWSEM *pThis = hRWSem;
    if (pThis == NIL_RTSEMRW)
        return SUCCESS;
    if (!rtSemRWIsLive(pThis))
        return ERR_BAD_HANDLE;
    // Only tries Guard, so freeing never blocks on a thread that is busy inside.
    if (RT_FAILURE(RTCritSectTryAcquire(&pThis->Guard)))
        return ERR_LOCK_BUSY;
    // A queued writer would wake into the freed block, so writers on their way in count as holders.
    if (pThis->cSharedHolders > 0 || pThis->cWriteDepth > 0 || pThis->cWritersQueued > 0) {
        RTCritSectLeave(&pThis->Guard);
        return ERR_LOCK_BUSY;
    }
    // From here on new calls fail with ERR_BAD_HANDLE.
    std::atomic_ref(pThis->uMagic).store(~RWSEM_MAGIC, std::memory_order_release);
    pThis->cSharedHolders = UINT32_MAX;
    RTSemEventMultiFree(pThis->hReadersGo);
    pThis->hReadersGo = NIL_RTSEMEVENTMULTI;
    RTSemEventFree(pThis->hWriterGo);
    pThis->hWriterGo = NIL_RTSEMEVENT;
    // Guard lives inside the block, so it must be left and torn down before the memory is
    // released.
    RTCritSectLeave(&pThis->Guard);
    RTCritSectTearDown(&pThis->Guard);
    RTMemBlockFree(pThis);
    return SUCCESS;
}
