// Runtime/common/misc/lockvalidator.cpp: the dormant lock validator: per-thread set-up and the
// clean-up when a thread record goes. Portable.
#include "internal/lockvalidator.h"
#include "internal/thread.h"
#include "internal/assert.h"
#include <zema/mem.h>

#include <atomic>

// Prepares the validator data inside a thread record and tears it down again. Set-up only assigns
// the stack position; teardown, called from rtThreadRecordFree before the record is marked dead,
// complains about a remaining stack top unless the quiet flag is set, then frees the list of owned
// records. An optional global gate serialises teardowns.
bool g_fLockValidatorQuiet = true;
RTCRITSECT *g_pLockValidatorTeardownGate = nullptr;

void rtLockValidatorThreadInit(RTLOCKVALPERTHREAD *pPerThread)
{
    pPerThread->iStackPos = 0xFFFFFFFFu;
}

static void rtLockValidatorComplain(RTTHREADINT *pThread, const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    rtAssertReportV("RTLockValidator", __LINE__, "Runtime/common/misc/lockvalidator.cpp",
                    "void __cdecl rtLockValidatorThreadDone(struct RTTHREADINT *)", pszFormat, va);
    va_end(va);
    (void)pThread;
}

void rtLockValidatorThreadDone(RTTHREADINT *pThread)
{
    RTCRITSECT *pGate =
        std::atomic_ref(g_pLockValidatorTeardownGate).load(std::memory_order_acquire);
    if (pGate)
        RTCritSectAcquire(pGate);

    RTLOCKVALPERTHREAD *pPerThread = &pThread->ValidatorData;
    if (pPerThread->pStackTop
        && !std::atomic_ref(g_fLockValidatorQuiet).load(std::memory_order_relaxed)) {
        const char *pszName = RT_VALID_PTR(pThread) ? pThread->achName : "<NIL>";
        rtLockValidatorComplain(pThread, "%s  [thrd=%s]\n", "Thread terminating owning locks!",
                                pszName);
        // The record and stack dumps belong to an active validator; none is built here.
        rtLockValidatorComplain(pThread, "%p\n", pPerThread->pStackTop);
    }
    RTLOCKVALREC *pRec = pPerThread->pOwnedRecs;
    pPerThread->pOwnedRecs = nullptr;
    while (pRec) {
        RTLOCKVALREC *pNext = pRec->pNextOwned;
        RTMemBlockFree(pRec);
        pRec = pNext;
    }
    pPerThread->pStackTop = nullptr;

    if (pGate)
        RTCritSectLeave(pGate);
}
