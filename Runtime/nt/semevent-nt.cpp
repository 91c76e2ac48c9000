// Runtime/nt/semevent-nt.cpp: the event semaphore on an NT synchronization event, and the wait
// loop the multi-release kind shares. NT back end.
#include "internal/win.h"
#include "internal/sem.h"
#include "internal/thread.h"
#include <zema/mem.h>

namespace {

constexpr NTSTATUS kRcNtAbandoned = 0x00000080; // STATUS_ABANDONED_WAIT_0
constexpr NTSTATUS kRcNtUserApc = 0x000000C0;   // STATUS_USER_APC
constexpr NTSTATUS kRcNtTimeout = 0x00000102;   // STATUS_TIMEOUT

} // namespace

struct EVENTSEM
{
    uint32_t uMagic;    ///< EVENTSEM_MAGIC while alive, one more after destruction (atomic)
    uint32_t cRefCount; ///< 1 for the creator, plus one per operation in progress (atomic)
    HANDLE hEvent;
};

// Whole seconds and the remainder are scaled separately because uTicks * 1000000000 would overflow
// 64 bits after about 30 minutes at 10 MHz. At that rate 25000001 ticks give 2000000000 +
// 500000100 = 2500000100 ns.
uint64_t rtSemMonotonicNs(void)
{
    static LARGE_INTEGER s_Freq; // constant for the life of the system
    if (s_Freq.QuadPart == 0)
        QueryPerformanceFrequency(&s_Freq);
    LARGE_INTEGER Now;
    QueryPerformanceCounter(&Now);
    uint64_t uFreq = (uint64_t)s_Freq.QuadPart, uTicks = (uint64_t)Now.QuadPart;
    return uTicks / uFreq * UINT64_C(1000000000) + uTicks % uFreq * UINT64_C(1000000000) / uFreq;
}

int rtSemEventNtWait(void *hEvent, uint32_t fFlags, uint64_t uTimeout, uint32_t uWaitState,
                     uint32_t *puMagic, uint32_t uMagic)
{
    RTTHREADINT *pThread = RTThreadCurrentRecord();
    uint64_t cNsLeft = rtSemWaitTimeoutNs(fFlags, uTimeout);
    uint64_t nsDeadline = RTSEM_NS_FOREVER;
    if (cNsLeft != RTSEM_NS_FOREVER) {
        uint64_t nsNow = rtSemMonotonicNs();
        if (fFlags & WAIT_ABSOLUTE) {
            nsDeadline = cNsLeft;
            cNsLeft = nsDeadline > nsNow ? nsDeadline - nsNow : 0;
        } else {
            nsDeadline =
                cNsLeft < RTSEM_NS_FOREVER - nsNow ? nsNow + cNsLeft : RTSEM_NS_FOREVER - 1;
        }
    }
    for (;;) {
        LARGE_INTEGER Timeout;
        PLARGE_INTEGER pTimeout = nullptr;
        if (cNsLeft != RTSEM_NS_FOREVER) {
            Timeout.QuadPart = -(LONGLONG)((cNsLeft + 99) / 100); // relative, 100 ns units
            pTimeout = &Timeout;
        }
        rtThreadNoteWaitStart(pThread, uWaitState, true);
        NTSTATUS rcNt = NtWaitForSingleObject((HANDLE)hEvent, TRUE, pTimeout);
        rtThreadNoteWaitEnd(pThread, uWaitState);
        if (rtSemAtomic(*puMagic).load(std::memory_order_acquire) != uMagic)
            return ERR_OBJECT_DESTROYED;
        if (rcNt == 0)
            return SUCCESS;
        if (rcNt == kRcNtAbandoned)
            return ERR_OWNER_DIED;
        if (rcNt == kRcNtTimeout)
            return ERR_TIMED_OUT;
        if (rcNt != kRcNtUserApc && rcNt != STATUS_ALERTED)
            return ERR_INCONSISTENT_4;
        if (!(fFlags & WAIT_RESUME_ON_ALERT))
            return ERR_CALL_INTERRUPTED;
        if (cNsLeft != RTSEM_NS_FOREVER) {
            uint64_t nsNow = rtSemMonotonicNs();
            cNsLeft = nsDeadline > nsNow ? nsDeadline - nsNow : 0;
        }
    }
}

static void rtSemEventRelease(EVENTSEM *pThis)
{
    if (rtSemAtomic(pThis->cRefCount).fetch_sub(1, std::memory_order_acq_rel) == 1) {
        NtClose(pThis->hEvent);
        RTMemBlockFree(pThis);
    }
}

int RTSemEventMake(RTSEMEVENT *phEventSem, uint32_t fFlags, RTLOCKVALCLASS hClass,
                   const char *pszName)
{
    (void)hClass;
    (void)pszName;
    if (!RT_VALID_PTR(phEventSem))
        return ERR_BAD_POINTER;
    if (fFlags & ~(SEMEVENT_FLAGS_NO_VALIDATION | SEMEVENT_FLAGS_EARLY_INIT))
        return ERR_BAD_ARGUMENT;
    auto *pThis =
        static_cast<EVENTSEM *>(RTMemBlockAllocZ(sizeof(EVENTSEM), "Runtime/nt/semevent-nt"));
    if (!pThis)
        return ERR_OUT_OF_MEMORY;
    pThis->uMagic = EVENTSEM_MAGIC;
    pThis->cRefCount = 1;
    // Created unsignalled; a synchronization event resets itself when it releases a waiter, so one
    // signal lets one thread through.
    NTSTATUS rcNt = NtCreateEvent(&pThis->hEvent, g_fRtNtEventAllAccess, nullptr,
                                  RTNT_SYNCHRONIZATION_EVENT, FALSE);
    if (!NT_SUCCESS(rcNt)) {
        int rc = RTErrConvertFromNtStatus(rcNt);
        // No handle exists yet, so the block is freed directly rather than through
        // rtSemEventRelease, which would call NtClose.
        RTMemBlockFree(pThis);
        return rc;
    }
    *phEventSem = pThis;
    return SUCCESS;
}

int RTSemEventFree(RTSEMEVENT hEventSem)
{
    EVENTSEM *pThis = hEventSem;
    if (pThis == NIL_RTSEMEVENT)
        return SUCCESS;
    if (!RT_VALID_PTR(pThis))
        return ERR_BAD_HANDLE;
    uint32_t uMagic = EVENTSEM_MAGIC; // only one caller gets to destroy it
    if (!rtSemAtomic(pThis->uMagic)
             .compare_exchange_strong(uMagic, EVENTSEM_MAGIC + 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire))
        return ERR_BAD_HANDLE;
    NtSetEvent(pThis->hEvent, nullptr); // waiters wake and see the changed magic
    rtSemEventRelease(pThis);
    return SUCCESS;
}

int RTSemEventSignal(RTSEMEVENT hEventSem)
{
    EVENTSEM *pThis = hEventSem;
    // The reference keeps a concurrent RTSemEventFree from closing the handle before NtSetEvent
    // has used it.
    if (!rtSemRetainIfLive(pThis, EVENTSEM_MAGIC, rtSemEventRelease))
        return ERR_BAD_HANDLE;
    NTSTATUS rcNt = NtSetEvent(pThis->hEvent, nullptr);
    int rc = NT_SUCCESS(rcNt) ? SUCCESS : RTErrConvertFromNtStatus(rcNt);
    rtSemEventRelease(pThis);
    return rc;
}

int RTSemEventWaitFlags(RTSEMEVENT hEventSem, uint32_t fFlags, uint64_t uTimeout)
{
    EVENTSEM *pThis = hEventSem;
    if (pThis == NIL_RTSEMEVENT)
        return ERR_BAD_ARGUMENT;
    if (!rtSemRetainIfLive(pThis, EVENTSEM_MAGIC, rtSemEventRelease))
        return ERR_BAD_HANDLE;
    // Tested after the handle, so a dead handle wins over bad flags, and the reference just taken
    // has to be given back.
    if (!rtSemWaitFlagsValid(fFlags)) {
        rtSemEventRelease(pThis);
        return ERR_BAD_FLAGS;
    }
    int rc = rtSemEventNtWait(pThis->hEvent, fFlags, uTimeout, TSTATE_WAIT_EVENT, &pThis->uMagic,
                              EVENTSEM_MAGIC);
    // The destroyer's one wake-up releases one waiter of a synchronization event; pass it on so
    // every other waiter learns of the destruction too.
    if (rc == ERR_OBJECT_DESTROYED)
        NtSetEvent(pThis->hEvent, nullptr);
    rtSemEventRelease(pThis);
    return rc;
}

// Both forms resume after an alert, so the wait loop does not end with ERR_CALL_INTERRUPTED here.
int RTSemEventWaitMs(RTSEMEVENT hEventSem, uint32_t cMillies)
{
    if (cMillies == RT_INDEFINITE_WAIT)
        return RTSemEventWaitFlags(hEventSem, WAIT_FOREVER | WAIT_RESUME_ON_ALERT, 0);
    return RTSemEventWaitFlags(hEventSem, WAIT_RELATIVE | WAIT_MILLISECS | WAIT_RESUME_ON_ALERT,
                               cMillies);
}
