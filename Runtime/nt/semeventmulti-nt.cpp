// Runtime/nt/semeventmulti-nt.cpp: the multi-release event semaphore on an NT notification
// event. NT back end; the wait loop is semevent-nt's.
#include "internal/win.h"
#include "internal/sem.h"
#include "internal/thread.h"
#include <zema/mem.h>

struct EVENTMULTISEM
{
    uint32_t uMagic;    ///< EVENTMULTISEM_MAGIC while alive, one more after destruction (atomic)
    uint32_t cRefCount; ///< 1 for the creator, plus one per operation in progress (atomic)
    HANDLE hEvent;
};

static void rtSemEventMultiRelease(EVENTMULTISEM *pThis)
{
    if (rtSemAtomic(pThis->cRefCount).fetch_sub(1, std::memory_order_acq_rel) == 1) {
        NtClose(pThis->hEvent);
        RTMemBlockFree(pThis);
    }
}

int RTSemEventMultiMake(RTSEMEVENTMULTI *phEventMultiSem, uint32_t fFlags, RTLOCKVALCLASS hClass,
                        const char *pszName)
{
    (void)hClass;
    (void)pszName;
    if (!RT_VALID_PTR(phEventMultiSem))
        return ERR_BAD_POINTER;
    // Unlike RTSemEventMake, this accepts no early-init flag.
    if (fFlags & ~SEMEVENTMULTI_FLAGS_NO_VALIDATION)
        return ERR_BAD_ARGUMENT;
    auto *pThis = static_cast<EVENTMULTISEM *>(
        RTMemBlockAllocZ(sizeof(EVENTMULTISEM), "Runtime/nt/semeventmulti-nt"));
    if (!pThis)
        return ERR_OUT_OF_MEMORY;
    pThis->uMagic = EVENTMULTISEM_MAGIC;
    pThis->cRefCount = 1;
    // A notification event stays signalled after releasing a waiter; it starts unsignalled. The
    // caller's handle variable is written only once this has succeeded.
    NTSTATUS rcNt = NtCreateEvent(&pThis->hEvent, g_fRtNtEventAllAccess, nullptr,
                                  RTNT_NOTIFICATION_EVENT, FALSE);
    if (!NT_SUCCESS(rcNt)) {
        int rc = RTErrConvertFromNtStatus(rcNt);
        RTMemBlockFree(pThis);
        return rc;
    }
    *phEventMultiSem = pThis;
    return SUCCESS;
}

int RTSemEventMultiFree(RTSEMEVENTMULTI hEventMultiSem)
{
    EVENTMULTISEM *pThis = hEventMultiSem;
    if (pThis == NIL_RTSEMEVENTMULTI)
        return SUCCESS;
    if (!RT_VALID_PTR(pThis))
        return ERR_BAD_ARGUMENT;
    uint32_t uMagic = EVENTMULTISEM_MAGIC;
    if (!rtSemAtomic(pThis->uMagic)
             .compare_exchange_strong(uMagic, EVENTMULTISEM_MAGIC + 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire))
        return ERR_BAD_ARGUMENT;
    NtSetEvent(pThis->hEvent, nullptr); // every waiter wakes and sees the changed magic
    rtSemEventMultiRelease(pThis);
    return SUCCESS;
}

// Common body of set and clear, so both follow the same reference rule. A handle that cannot be
// retained yields ERR_BAD_ARGUMENT, where the single-release kind answers ERR_BAD_HANDLE.
static int rtSemEventMultiChange(EVENTMULTISEM *pThis, bool fSet)
{
    if (!rtSemRetainIfLive(pThis, EVENTMULTISEM_MAGIC, rtSemEventMultiRelease))
        return ERR_BAD_ARGUMENT;
    NTSTATUS rcNt =
        fSet ? NtSetEvent(pThis->hEvent, nullptr) : NtResetEvent(pThis->hEvent, nullptr);
    int rc = NT_SUCCESS(rcNt) ? SUCCESS : RTErrConvertFromNtStatus(rcNt);
    rtSemEventMultiRelease(pThis);
    return rc;
}

int RTSemEventMultiSet(RTSEMEVENTMULTI hEventMultiSem)
{
    return rtSemEventMultiChange(hEventMultiSem, true);
}

int RTSemEventMultiClear(RTSEMEVENTMULTI hEventMultiSem)
{
    return rtSemEventMultiChange(hEventMultiSem, false);
}

int RTSemEventMultiWaitFlags(RTSEMEVENTMULTI hEventMultiSem, uint32_t fFlags, uint64_t uTimeout)
{
    EVENTMULTISEM *pThis = hEventMultiSem;
    if (!rtSemRetainIfLive(pThis, EVENTMULTISEM_MAGIC, rtSemEventMultiRelease))
        return ERR_BAD_ARGUMENT;
    // Bad flags also give ERR_BAD_ARGUMENT here, not the ERR_BAD_FLAGS of RTSemEventWaitFlags.
    if (!rtSemWaitFlagsValid(fFlags)) {
        rtSemEventMultiRelease(pThis);
        return ERR_BAD_ARGUMENT;
    }
    int rc = rtSemEventNtWait(pThis->hEvent, fFlags, uTimeout, TSTATE_WAIT_EVENTMULTI,
                              &pThis->uMagic, EVENTMULTISEM_MAGIC);
    // Waking one waiter does not reset a notification event, so the destruction signal is not
    // passed on as RTSemEventWaitFlags does. The reference goes last because the wait reads uMagic
    // after waking.
    rtSemEventMultiRelease(pThis);
    return rc;
}

int RTSemEventMultiWaitMs(RTSEMEVENTMULTI hEventMultiSem, uint32_t cMillies)
{
    // The indefinite value must be singled out, or it would be taken as a finite number of
    // milliseconds.
    if (cMillies == RT_INDEFINITE_WAIT)
        return RTSemEventMultiWaitFlags(hEventMultiSem, WAIT_FOREVER | WAIT_RESUME_ON_ALERT, 0);
    return RTSemEventMultiWaitFlags(
        hEventMultiSem, WAIT_RELATIVE | WAIT_MILLISECS | WAIT_RESUME_ON_ALERT, cMillies);
}
