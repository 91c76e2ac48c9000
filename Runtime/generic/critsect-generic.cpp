// Runtime/generic/critsect-generic.cpp: the critical section on an atomic contender count and an
// event semaphore that hands the section to one waiter. Generic code on the runtime's events.
#include "internal/critsect.h"
#include "internal/thread.h"
#include <zema/assert.h>

#include <thread>

namespace {

/** How long an acquire watches a busy section before it counts itself as a contender, in
 *  pauses (some tens of microseconds), and the longest gap between two looks. Sections are held
 *  briefly. Once a thread has counted itself, the section no longer becomes free on leave: it is
 *  handed to that thread through the wake-up event, which costs the leaver a signal and the next
 *  owner a wake-up, and nobody else can have it meanwhile. The gaps grow so that the watchers
 *  leave the owner's cache line alone: a thread leaving and entering again in a loop keeps it. */
const unsigned g_cAcquireSpins = 4000;
const unsigned g_cMaxBackoff = 128;

inline void rtCritSectPause()
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

/** Watches for the section to become free and takes it the way a contender finding it free
 *  would (-1 to 0). False when it stayed busy or was torn down meanwhile. Only a free section
 *  is taken: a section with waiters never drops to -1 before the last of them has had it, so
 *  this never overtakes a thread that already waits. */
bool rtCritSectSpinAcquire(RTCRITSECT *pCritSect)
{
    unsigned cPauses = 1;
    for (unsigned i = 0; i < g_cAcquireSpins; i += cPauses) {
        int32_t cContenders = __atomic_load_n(&pCritSect->cContenders, __ATOMIC_RELAXED);
        if (cContenders == -1
            && __atomic_compare_exchange_n(&pCritSect->cContenders, &cContenders, 0, false,
                                           __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) {
            // The -1 may be the one a tear-down leaves behind; its magic came before it.
            // Sequentially consistent with the tear-down's magic store and its look at the count:
            // either it sees this count and waits for it, or this look sees the dead magic.
            if (__atomic_load_n(&pCritSect->uMagic, __ATOMIC_SEQ_CST) == RTCRITSECT_MAGIC)
                return true;
            // Given back as a decrement: a late contender may have counted itself meanwhile.
            __atomic_sub_fetch(&pCritSect->cContenders, 1, __ATOMIC_RELEASE);
            return false;
        }
        if (__atomic_load_n(&pCritSect->uMagic, __ATOMIC_RELAXED) != RTCRITSECT_MAGIC)
            return false;
        for (unsigned j = 0; j < cPauses; j++)
            rtCritSectPause();
        if (cPauses < g_cMaxBackoff)
            cPauses *= 2;
    }
    return false;
}

/** Leaves the count that a contender which found the section torn down had added, and says so.
 *  After this the contender touches neither the section nor its event again. */
int rtCritSectContenderGone(RTCRITSECT *pCritSect)
{
    __atomic_sub_fetch(&pCritSect->cContenders, 1, __ATOMIC_SEQ_CST);
    return ERR_OBJECT_DESTROYED;
}

} // namespace

FNRTCRITSECTRACEHOOK *volatile g_pfnRtCritSectRaceHook = nullptr;

int RTCritSectSetUp(RTCRITSECT *pCritSect, uint32_t fFlags, RTLOCKVALCLASS hClass,
                    uint32_t uSubClass, const char *pszName)
{
    (void)hClass;
    (void)uSubClass;
    (void)pszName;
    if (!RT_VALID_PTR(pCritSect))
        return ERR_BAD_POINTER;
    fFlags &= ~0x10u; // accepted and without meaning here
    if (fFlags > (CS_NO_NESTING | CS_NO_VALIDATION | CS_EARLY_INIT | CS_DUMMY))
        return ERR_BAD_ARGUMENT;
    pCritSect->uMagic = RTCRITSECT_MAGIC;
    pCritSect->fCsFlags = fFlags;
    pCritSect->cDepth = 0;
    pCritSect->cContenders = -1;
    pCritSect->idOwner = NIL_RTNATIVETHREAD;
    pCritSect->pLockRec = nullptr;
    RTSEMEVENT hEvent = NIL_RTSEMEVENT;
    int rc = RTSemEventMake(&hEvent, (fFlags & CS_EARLY_INIT) | SEMEVENT_FLAGS_NO_VALIDATION,
                            NIL_RTLOCKVALCLASS, nullptr);
    if (RT_FAILURE(rc)) {
        pCritSect->hWakeEvent = NIL_RTSEMEVENT;
        pCritSect->uMagic = (uint32_t)rc; // every later acquire fails
        return rc;
    }
    pCritSect->hWakeEvent = hEvent;
    return SUCCESS;
}

int RTCritSectAcquire(RTCRITSECT *pCritSect)
{
    if (!RT_VALID_PTR(pCritSect))
        return ERR_BAD_POINTER;
    if (__atomic_load_n(&pCritSect->uMagic, __ATOMIC_RELAXED) != RTCRITSECT_MAGIC)
        return ERR_OBJECT_DESTROYED;
    // A tear-down may clear the flags while this thread arrives; it then fails below.
    uint32_t fCsFlags = __atomic_load_n(&pCritSect->fCsFlags, __ATOMIC_RELAXED);
    if (fCsFlags & CS_DUMMY)
        return SUCCESS;
    RTNATIVETHREAD idSelf = RTThreadNativeSelf();
    // Only the owner itself can find its own id here, so a relaxed read is enough.
    bool fOwnedBySelf = __atomic_load_n(&pCritSect->idOwner, __ATOMIC_RELAXED) == idSelf;
    // A free section taken while watching it is taken exactly as the increment would find it.
    if (fOwnedBySelf || !rtCritSectSpinAcquire(pCritSect)) {
        // The count comes before the second look at the magic, both sequentially consistent, as
        // in the tear-down the other way round: a tear-down that misses this count leaves a
        // dead magic for this look, and one that sees it waits until this thread has left.
        int32_t const cNow = __atomic_add_fetch(&pCritSect->cContenders, 1, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&pCritSect->uMagic, __ATOMIC_SEQ_CST) != RTCRITSECT_MAGIC)
            return rtCritSectContenderGone(pCritSect);
        if (cNow != 0) {
            if (fOwnedBySelf) {
                if (fCsFlags & CS_NO_NESTING) {
                    __atomic_sub_fetch(&pCritSect->cContenders, 1, __ATOMIC_RELEASE);
                    return ERR_NESTING_FORBIDDEN;
                }
                pCritSect->cDepth++; // the extra contender count stays until the matching leave
                return SUCCESS;
            }
            RTTHREADINT *pThread = RTThreadCurrentRecord();
            for (;;) {
                RTSEMEVENT const hEvent = __atomic_load_n(&pCritSect->hWakeEvent, __ATOMIC_ACQUIRE);
                if (FNRTCRITSECTRACEHOOK *pfnHook = g_pfnRtCritSectRaceHook)
                    pfnHook(pCritSect, RTCRITSECT_RACE_CONTENDER_COUNTED);
                rtThreadNoteWaitStart(pThread, TSTATE_WAIT_CRITSECT, false);
                int rc = RTSemEventWaitMs(hEvent, RT_INDEFINITE_WAIT);
                rtThreadNoteWaitEnd(pThread, TSTATE_WAIT_CRITSECT);
                if (__atomic_load_n(&pCritSect->uMagic, __ATOMIC_ACQUIRE) != RTCRITSECT_MAGIC)
                    return rtCritSectContenderGone(pCritSect);
                if (rc == SUCCESS)
                    break;
            }
        }
    }
    pCritSect->cDepth = 1;
    __atomic_store_n(&pCritSect->idOwner, idSelf, __ATOMIC_RELAXED);
    return SUCCESS;
}

int RTCritSectTryAcquire(RTCRITSECT *pCritSect)
{
    if (!RT_VALID_PTR(pCritSect))
        return ERR_BAD_POINTER;
    if (__atomic_load_n(&pCritSect->fCsFlags, __ATOMIC_RELAXED) & CS_DUMMY)
        return SUCCESS;
    RTNATIVETHREAD idSelf = RTThreadNativeSelf();
    int32_t cExpected = -1;
    if (!__atomic_compare_exchange_n(&pCritSect->cContenders, &cExpected, 0, false,
                                     __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        if (__atomic_load_n(&pCritSect->idOwner, __ATOMIC_RELAXED) != idSelf)
            return ERR_LOCK_BUSY;
        if (__atomic_load_n(&pCritSect->fCsFlags, __ATOMIC_RELAXED) & CS_NO_NESTING)
            return ERR_NESTING_FORBIDDEN;
        __atomic_add_fetch(&pCritSect->cContenders, 1, __ATOMIC_RELAXED);
        pCritSect->cDepth++;
        return SUCCESS;
    }
    pCritSect->cDepth = 1;
    __atomic_store_n(&pCritSect->idOwner, idSelf, __ATOMIC_RELAXED);
    return SUCCESS;
}

int RTCritSectLeave(RTCRITSECT *pCritSect)
{
    if (!RT_VALID_PTR(pCritSect))
        return ERR_BAD_POINTER;
    if (__atomic_load_n(&pCritSect->fCsFlags, __ATOMIC_RELAXED) & CS_DUMMY)
        return SUCCESS;
    if (--pCritSect->cDepth > 0) {
        __atomic_sub_fetch(&pCritSect->cContenders, 1, __ATOMIC_RELEASE);
        return SUCCESS;
    }
    __atomic_store_n(&pCritSect->idOwner, NIL_RTNATIVETHREAD, __ATOMIC_RELAXED);
    if (__atomic_sub_fetch(&pCritSect->cContenders, 1, __ATOMIC_RELEASE) >= 0) {
        int rc = RTSemEventSignal(__atomic_load_n(&pCritSect->hWakeEvent, __ATOMIC_ACQUIRE));
        if (RT_FAILURE(rc))
            RTAssertReleaseFailed("RT_SUCCESS(rc)", __LINE__,
                                  "Runtime/generic/critsect-generic.cpp",
                                  "int __cdecl RTCritSectLeave(struct RTCRITSECT *)",
                                  "RTSemEventSignal -> %Rrc\n", rc);
    }
    return SUCCESS;
}

int RTCritSectTearDown(RTCRITSECT *pCritSect)
{
    if (!RT_VALID_PTR(pCritSect))
        return ERR_BAD_POINTER;
    // The entries of a caller that holds the section are its own; everything above them is a
    // contender. Anything else would be a section torn down under another owner, who is then
    // waited for like a contender.
    int32_t cOwnEntries = 0;
    if (__atomic_load_n(&pCritSect->idOwner, __ATOMIC_RELAXED) == RTThreadNativeSelf())
        cOwnEntries = (int32_t)pCritSect->cDepth;
    __atomic_store_n(&pCritSect->uMagic, ~RTCRITSECT_MAGIC, __ATOMIC_SEQ_CST);
    __atomic_store_n(&pCritSect->fCsFlags, 0, __ATOMIC_RELAXED);
    pCritSect->cDepth = 0;
    __atomic_store_n(&pCritSect->idOwner, NIL_RTNATIVETHREAD, __ATOMIC_RELAXED);

    // A contender that counted itself may still be on its way into the event wait, holding no
    // reference on the event yet: the event stays until every contender has seen the dead
    // magic and taken its own count back. Each signal lets one of them through.
    RTSEMEVENT const hEvent = __atomic_load_n(&pCritSect->hWakeEvent, __ATOMIC_ACQUIRE);
    int32_t const cBase = cOwnEntries - 1;
    while (__atomic_load_n(&pCritSect->cContenders, __ATOMIC_SEQ_CST) > cBase) {
        if (FNRTCRITSECTRACEHOOK *pfnHook = g_pfnRtCritSectRaceHook)
            pfnHook(pCritSect, RTCRITSECT_RACE_TEARDOWN_WAITS);
        RTSemEventSignal(hEvent);
        std::this_thread::yield();
    }
    // The caller's own entries go; a contender arriving now adds and takes back its own count.
    __atomic_sub_fetch(&pCritSect->cContenders, cOwnEntries, __ATOMIC_SEQ_CST);
    __atomic_store_n(&pCritSect->hWakeEvent, NIL_RTSEMEVENT, __ATOMIC_RELEASE);
    return RTSemEventFree(hEvent);
}
