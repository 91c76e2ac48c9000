// Runtime/generic/critsect-generic.cpp: the critical section on an atomic contender count and an
// event semaphore that wakes one waiter. Generic code on the runtime's events. The fields of the
// public structure are plain C; every one but the depth is reached through std::atomic_ref.
//
// A leaving owner never hands the section to one chosen waiter: with waiters counted it leaves
// the section free in a hand-off state (kRtCritSectHandedOff in the request word, its last
// entry still counted), and whichever thread clears that bit first takes the entry over, as with
// a free section. A thread that leaves and enters again in a loop therefore keeps the
// section and its cache line while the others sleep, and a leave wakes a sleeper only when one
// has asked for it since the last wake-up (fWakeNeeded), so a section with sleepers costs its
// owner no system call per leave.
//
// Every thread that may touch the section or its wake-up event is counted first (a contender in
// cContenders, a leave past its hand-off in the request word), and a tear-down waits until the
// counts hold nothing but its own entries before it frees the event; the caller frees the
// section only after that. A leave is counted until its hand-off, as the owner, and after it
// only when it has a wake-up to send: the hand-off, the look at the request and, when there is
// one, the leave's count in its place are one atomic operation on the request word, so a leave
// without a wake-up to send touches nothing after it. A request can then not slip in between
// the look and the hand-off either: asking is an atomic operation on the same word, which sees
// the hand-off if it comes later (and takes the section instead of sleeping), or is seen by it.
#include "internal/critsect.h"
#include "internal/thread.h"
#include <zema/assert.h>

namespace {

/** How long a woken contender that found the section taken again watches it for a hand-off
 *  before it asks for another wake-up, in pauses, and the longest gap between two looks. A
 *  request makes the owner's next leave signal the event, and a woken contender that keeps
 *  finding the section taken again would have the owner signal on nearly every leave. On Windows
 *  a signal and a wait are system calls (under Wine a round trip to the server each), which
 *  costs more than watching; on Linux a signal nobody sleeps on is a few atomic operations,
 *  while a watcher slows the owner down by pulling its cache line (measured: the contended
 *  figure fell from about 1.1 to 0.76 of std::mutex with watching there). */
#ifdef _WIN32
constexpr unsigned kWokenSpinPauses = 4000;
#else
constexpr unsigned kWokenSpinPauses = 0;
#endif
constexpr unsigned kMaxSpinGap = 128;

inline void rtCritSectPause()
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

inline void rtCritSectRacePoint(RTCRITSECT *pCritSect, RTCRITSECTRACEPOINT enmPoint)
{
    if (FNRTCRITSECTRACEHOOK *pfnHook = g_pfnRtCritSectRaceHook.load(std::memory_order_acquire))
        pfnHook(pCritSect, enmPoint);
}

/** Whether the request word shows the section handed off. */
inline bool rtCritSectIsHandedOff(RTCRITSECT *pCritSect)
{
    return std::atomic_ref(pCritSect->fWakeNeeded).load(std::memory_order_relaxed)
           & kRtCritSectHandedOff;
}

/** Clears the hand-off bit; when this call cleared it, the caller owns the entry the last leaver
 *  kept counted and becomes the owner. Sequentially consistent with the tear-down, which stores
 *  the dead magic before it takes a hand-off itself: either the tear-down finds this owner and
 *  waits for it, or the look at the magic after this take sees it dead. */
inline bool rtCritSectTakeHandOff(RTCRITSECT *pCritSect, RTNATIVETHREAD idSelf)
{
    if (!(std::atomic_ref(pCritSect->fWakeNeeded)
              .fetch_and(~kRtCritSectHandedOff, std::memory_order_seq_cst)
          & kRtCritSectHandedOff))
        return false;
    std::atomic_ref(pCritSect->idOwner).store(idSelf, std::memory_order_relaxed);
    return true;
}

/** Watches the section for a hand-off with growing gaps and takes it; false when none came. */
bool rtCritSectWatch(RTCRITSECT *pCritSect, RTNATIVETHREAD idSelf)
{
    if (kWokenSpinPauses == 0)
        return false;
    unsigned cGap = 1;
    for (unsigned i = 0; i < kWokenSpinPauses; i += cGap) {
        for (unsigned j = 0; j < cGap; j++)
            rtCritSectPause();
        if (rtCritSectIsHandedOff(pCritSect) && rtCritSectTakeHandOff(pCritSect, idSelf))
            return true;
        if (std::atomic_ref(pCritSect->uMagic).load(std::memory_order_relaxed) != RTCRITSECT_MAGIC)
            return false;
        if (cGap < kMaxSpinGap)
            cGap *= 2;
    }
    return false;
}

/** Gives back a hand-off taken from a section torn down meanwhile, with cCounts counts (the
 *  taken entry, plus the caller's own when it had counted itself). */
__attribute__((noinline)) int rtCritSectGiveBackDead(RTCRITSECT *pCritSect, RTNATIVETHREAD idSelf,
                                                     int32_t cCounts)
{
    uint32_t idExpected = idSelf;
    std::atomic_ref(pCritSect->idOwner)
        .compare_exchange_strong(idExpected, NIL_RTNATIVETHREAD, std::memory_order_relaxed);
    std::atomic_ref(pCritSect->cContenders).fetch_sub(cCounts, std::memory_order_seq_cst);
    return ERR_OBJECT_DESTROYED;
}

/** Leaves the count that a contender which found the section torn down had added, and says so.
 *  After this the contender touches neither the section nor its event again. */
__attribute__((noinline)) int rtCritSectContenderGone(RTCRITSECT *pCritSect)
{
    std::atomic_ref(pCritSect->cContenders).fetch_sub(1, std::memory_order_seq_cst);
    return ERR_OBJECT_DESTROYED;
}

/** The wait of a counted contender that does not own the section: take a hand-off when there
 *  is one, else ask for a wake-up and sleep on the event, until the section is taken or torn
 *  down. An arriving contender does not spin: the owner of a busy section is mostly a thread
 *  entering it again and again, which a watcher only slows down by pulling its cache line away,
 *  and one that wins the section from it moves the line and the work to another core; under load
 *  the owner may not even be running (a woken one may watch, see kWokenSpinPauses). Kept out of
 *  line so that the entry's fast paths need no saved registers. */
__attribute__((noinline)) int rtCritSectContend(RTCRITSECT *pCritSect, RTNATIVETHREAD idSelf)
{
    auto uMagic = std::atomic_ref(pCritSect->uMagic);
    RTTHREADINT *pThread = nullptr;
    bool fWoken = false;
    for (;;) {
        if (rtCritSectIsHandedOff(pCritSect) && rtCritSectTakeHandOff(pCritSect, idSelf))
            break;
        if (fWoken && rtCritSectWatch(pCritSect, idSelf))
            break;
        rtCritSectRacePoint(pCritSect, RTCRITSECT_RACE_CONTENDER_ASKS);
        // The request and a leave's hand-off are atomic operations on one word: either this one
        // sees the hand-off (and takes it) or the leave sees the request (and signals).
        if (std::atomic_ref(pCritSect->fWakeNeeded)
                .fetch_or(kRtCritSectWakeNeeded, std::memory_order_seq_cst)
            & kRtCritSectHandedOff)
            continue;
        if (uMagic.load(std::memory_order_relaxed) != RTCRITSECT_MAGIC)
            return rtCritSectContenderGone(pCritSect);
        RTSEMEVENT const hEvent =
            std::atomic_ref(pCritSect->hWakeEvent).load(std::memory_order_acquire);
        rtCritSectRacePoint(pCritSect, RTCRITSECT_RACE_CONTENDER_COUNTED);
        if (!pThread)
            pThread = RTThreadCurrentRecord();
        rtThreadNoteWaitStart(pThread, TSTATE_WAIT_CRITSECT, false);
        RTSemEventWaitMs(hEvent, RT_INDEFINITE_WAIT); // a failed wait only looks again
        rtThreadNoteWaitEnd(pThread, TSTATE_WAIT_CRITSECT);
        if (uMagic.load(std::memory_order_acquire) != RTCRITSECT_MAGIC)
            return rtCritSectContenderGone(pCritSect);
        fWoken = true;
    }

    if (uMagic.load(std::memory_order_seq_cst) != RTCRITSECT_MAGIC)
        return rtCritSectGiveBackDead(pCritSect, idSelf, 2);
    // The taken entry becomes this owner's; its own count as a waiter goes.
    int32_t const cLeft =
        std::atomic_ref(pCritSect->cContenders).fetch_sub(1, std::memory_order_relaxed) - 1;
    // The wake-up that woke this thread used up the request of every sleeper; one that still
    // sleeps gets its turn when this owner leaves.
    if (fWoken && cLeft > 0)
        std::atomic_ref(pCritSect->fWakeNeeded)
            .fetch_or(kRtCritSectWakeNeeded, std::memory_order_relaxed);
    pCritSect->cDepth = 1;
    return SUCCESS;
}

/** Wakes one sleeper on behalf of a leave; a failure is a broken invariant. */
__attribute__((noinline)) void rtCritSectWakeOne(RTCRITSECT *pCritSect)
{
    rtCritSectRacePoint(pCritSect, RTCRITSECT_RACE_LEAVE_SIGNALS);
    int rc =
        RTSemEventSignal(std::atomic_ref(pCritSect->hWakeEvent).load(std::memory_order_acquire));
    if (RT_FAILURE(rc))
        RTAssertReleaseFailed("RT_SUCCESS(rc)", __LINE__, "Runtime/generic/critsect-generic.cpp",
                              "int __cdecl RTCritSectLeave(struct RTCRITSECT *)",
                              "RTSemEventSignal -> %Rrc\n", rc);
}

/** The rest of a leave that took over a wake-up request with its hand-off and was counted in
 *  the request word in the same operation: a tear-down waits for that count as for contenders,
 *  so the event and the section stay until the signal is done. Giving the count back is the
 *  last thing the leave touches. */
__attribute__((noinline)) int rtCritSectWakeAfterHandOff(RTCRITSECT *pCritSect)
{
    rtCritSectWakeOne(pCritSect);
    std::atomic_ref(pCritSect->fWakeNeeded)
        .fetch_sub(kRtCritSectLeaveUnit, std::memory_order_release);
    return SUCCESS;
}

} // namespace

std::atomic<FNRTCRITSECTRACEHOOK *> g_pfnRtCritSectRaceHook{nullptr};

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
    pCritSect->fWakeNeeded = 0;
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
    auto uMagic = std::atomic_ref(pCritSect->uMagic);
    if (uMagic.load(std::memory_order_relaxed) != RTCRITSECT_MAGIC)
        return ERR_OBJECT_DESTROYED;
    // A tear-down may clear the flags while this thread arrives; it then fails below.
    uint32_t const fCsFlags = std::atomic_ref(pCritSect->fCsFlags).load(std::memory_order_relaxed);
    if (fCsFlags & CS_DUMMY)
        return SUCCESS;
    RTNATIVETHREAD const idSelf = RTThreadNativeSelf();
    // Only the owner itself can find its own id here, so a relaxed read is enough.
    uint32_t const idSeen = std::atomic_ref(pCritSect->idOwner).load(std::memory_order_relaxed);
    if (idSeen == kRtCritSectHandOff && rtCritSectTakeHandOff(pCritSect, idSelf)) {
        if (uMagic.load(std::memory_order_seq_cst) != RTCRITSECT_MAGIC)
            return rtCritSectGiveBackDead(pCritSect, idSelf, 1);
        pCritSect->cDepth = 1;
        return SUCCESS;
    }
    // The count comes before the second look at the magic, both sequentially consistent, as in
    // the tear-down the other way round: a tear-down that misses this count leaves a dead magic
    // for this look, and one that sees it waits until this thread has left.
    int32_t const cNow =
        std::atomic_ref(pCritSect->cContenders).fetch_add(1, std::memory_order_seq_cst) + 1;
    if (uMagic.load(std::memory_order_seq_cst) != RTCRITSECT_MAGIC)
        return rtCritSectContenderGone(pCritSect);
    if (cNow == 0) { // free, and nobody else counted: no hand-off either
        pCritSect->cDepth = 1;
        std::atomic_ref(pCritSect->idOwner).store(idSelf, std::memory_order_relaxed);
        return SUCCESS;
    }
    if (idSeen == idSelf) {
        if (fCsFlags & CS_NO_NESTING) {
            std::atomic_ref(pCritSect->cContenders).fetch_sub(1, std::memory_order_release);
            return ERR_NESTING_FORBIDDEN;
        }
        pCritSect->cDepth++; // the extra contender count stays until the matching leave
        return SUCCESS;
    }
    return rtCritSectContend(pCritSect, idSelf);
}

int RTCritSectTryAcquire(RTCRITSECT *pCritSect)
{
    if (!RT_VALID_PTR(pCritSect))
        return ERR_BAD_POINTER;
    if (std::atomic_ref(pCritSect->fCsFlags).load(std::memory_order_relaxed) & CS_DUMMY)
        return SUCCESS;
    RTNATIVETHREAD const idSelf = RTThreadNativeSelf();
    int32_t cExpected = -1;
    if (std::atomic_ref(pCritSect->cContenders)
            .compare_exchange_strong(cExpected, 0, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
        pCritSect->cDepth = 1;
        std::atomic_ref(pCritSect->idOwner).store(idSelf, std::memory_order_relaxed);
        return SUCCESS;
    }
    uint32_t const idSeen = std::atomic_ref(pCritSect->idOwner).load(std::memory_order_relaxed);
    if (idSeen == kRtCritSectHandOff && rtCritSectTakeHandOff(pCritSect, idSelf)) {
        pCritSect->cDepth = 1; // free with waiters: taking it needs no wait either
        return SUCCESS;
    }
    if (idSeen != idSelf)
        return ERR_LOCK_BUSY;
    if (std::atomic_ref(pCritSect->fCsFlags).load(std::memory_order_relaxed) & CS_NO_NESTING)
        return ERR_NESTING_FORBIDDEN;
    std::atomic_ref(pCritSect->cContenders).fetch_add(1, std::memory_order_relaxed);
    pCritSect->cDepth++;
    return SUCCESS;
}

int RTCritSectLeave(RTCRITSECT *pCritSect)
{
    if (!RT_VALID_PTR(pCritSect))
        return ERR_BAD_POINTER;
    if (std::atomic_ref(pCritSect->fCsFlags).load(std::memory_order_relaxed) & CS_DUMMY)
        return SUCCESS;
    auto cContenders = std::atomic_ref(pCritSect->cContenders);
    if (--pCritSect->cDepth > 0) {
        cContenders.fetch_sub(1, std::memory_order_release);
        return SUCCESS;
    }
    auto idOwner = std::atomic_ref(pCritSect->idOwner);
    if (cContenders.load(std::memory_order_relaxed) == 0) { // only this entry
        idOwner.store(NIL_RTNATIVETHREAD, std::memory_order_relaxed);
        int32_t cExpected = 0;
        if (cContenders.compare_exchange_strong(cExpected, -1, std::memory_order_release,
                                                std::memory_order_relaxed))
            return SUCCESS;
        // Somebody counted itself meanwhile and waits for this hand-off.
    }
    // From the hand-off on the section is no longer this leave's: the next owner may tear it
    // down and free it, or a tear-down under this owner may drop the kept entry. So the hand-off
    // is the leave's last look at the request word, and a request it finds makes it count
    // itself in the same operation (see the file's head).
    idOwner.store(kRtCritSectHandOff, std::memory_order_relaxed);
    auto fWakeNeeded = std::atomic_ref(pCritSect->fWakeNeeded);
    uint32_t fOld = fWakeNeeded.load(std::memory_order_relaxed);
    rtCritSectRacePoint(pCritSect, RTCRITSECT_RACE_LEAVE_LOOKED);
    uint32_t fNew;
    do
        fNew = fOld & kRtCritSectWakeNeeded
                   ? (fOld & ~kRtCritSectWakeNeeded) + (kRtCritSectLeaveUnit | kRtCritSectHandedOff)
                   : fOld | kRtCritSectHandedOff;
    while (!fWakeNeeded.compare_exchange_weak(fOld, fNew, std::memory_order_seq_cst,
                                              std::memory_order_relaxed));
    if (fOld & kRtCritSectWakeNeeded)
        return rtCritSectWakeAfterHandOff(pCritSect);
    rtCritSectRacePoint(pCritSect, RTCRITSECT_RACE_LEAVE_HANDED_OFF);
    return SUCCESS;
}

int RTCritSectTearDown(RTCRITSECT *pCritSect)
{
    if (!RT_VALID_PTR(pCritSect))
        return ERR_BAD_POINTER;
    auto cContenders = std::atomic_ref(pCritSect->cContenders);
    auto idOwner = std::atomic_ref(pCritSect->idOwner);
    // The entries of a caller that holds the section are its own; everything above them is a
    // contender. Anything else would be a section torn down under another owner, who is then
    // waited for like a contender.
    int32_t cOwnEntries = 0;
    if (idOwner.load(std::memory_order_relaxed) == RTThreadNativeSelf())
        cOwnEntries = (int32_t)pCritSect->cDepth;
    std::atomic_ref(pCritSect->uMagic).store(~RTCRITSECT_MAGIC, std::memory_order_seq_cst);
    std::atomic_ref(pCritSect->fCsFlags).store(0, std::memory_order_relaxed);
    pCritSect->cDepth = 0;
    // An entry kept for the next owner is the tear-down's to drop, here or when a leave leaves
    // one behind below.
    if (rtCritSectTakeHandOff(pCritSect, NIL_RTNATIVETHREAD))
        cContenders.fetch_sub(1, std::memory_order_seq_cst);
    else
        idOwner.store(NIL_RTNATIVETHREAD, std::memory_order_relaxed);

    // A contender that counted itself may still be on its way into the event wait, holding no
    // reference on the event yet: the event stays until every contender has seen the dead
    // magic and taken its own count back, and every leave past its hand-off has finished with
    // the section. Each signal lets one contender through.
    RTSEMEVENT const hEvent =
        std::atomic_ref(pCritSect->hWakeEvent).load(std::memory_order_acquire);
    auto fWakeNeeded = std::atomic_ref(pCritSect->fWakeNeeded);
    int32_t const cBase = cOwnEntries - 1;
    while (cContenders.load(std::memory_order_seq_cst) > cBase
           || fWakeNeeded.load(std::memory_order_seq_cst) >= kRtCritSectLeaveUnit) {
        rtCritSectRacePoint(pCritSect, RTCRITSECT_RACE_TEARDOWN_WAITS);
        if (rtCritSectTakeHandOff(pCritSect, NIL_RTNATIVETHREAD)) {
            cContenders.fetch_sub(1, std::memory_order_seq_cst);
            continue;
        }
        RTSemEventSignal(hEvent);
        rtThreadNativeYield();
    }
    // The caller's own entries go; a contender arriving now adds and takes back its own count.
    cContenders.fetch_sub(cOwnEntries, std::memory_order_seq_cst);
    std::atomic_ref(pCritSect->hWakeEvent).store(NIL_RTSEMEVENT, std::memory_order_release);
    return RTSemEventFree(hEvent);
}
