// Runtime/common/misc/thread.cpp: the thread registry: thread records and their references, the
// AVL tree keyed by native thread id, and the wait bookkeeping the locks report into. Portable;
// the thread-local slot and native naming belong to the back end (thread-win, thread-posix).
#include "internal/thread.h"
#include "internal/assert.h"
#include <zema/mem.h>

#include <string.h>

#include <atomic>

// Keeps a reference-counted record for each registered thread and finds it by native id in an AVL
// tree threaded through the records themselves. A record is made with its references preset,
// entered by rtThreadInsert under the registry write lock, and destroyed by whichever
// rtThreadRecordUnref takes the count to zero. The tree, its counters and the in-registry flag
// change together under that lock, which the first user creates on demand. Wait notes and
// reference counts work on atomics without the lock.
RTTHREADINT *g_ThreadIndex = nullptr;
RTSEMRW g_hThreadRegistryLock = NIL_RTSEMRW;
uint32_t g_cRegisteredThreads = 0;
// Indexed by uThreadType, hence the range checks on the type before a record is made. The entries
// move in step with g_cRegisteredThreads.
uint32_t g_acRegisteredByType[RTTHREADTYPE_COUNT];
bool g_fThreadRegistryReady = false;

namespace {

const char kszModule[] = "Runtime/common/misc/thread.cpp";

/* --- The AVL tree; every caller holds the registry lock. --- */

unsigned avlHeight(const RTTHREADINT *pNode)
{
    // An empty subtree counts as 0 and a leaf as 1, so callers need no null checks.
    return pNode ? pNode->uHeight : 0;
}

// Relies on both children having correct heights already, so updates must run from the bottom up.
// The narrow cast is sufficient: a balanced tree over 32-bit keys stays below 50 levels.
void avlFixHeight(RTTHREADINT *pNode)
{
    unsigned uLeft = avlHeight(pNode->pLeft), uRight = avlHeight(pNode->pRight);
    pNode->uHeight = (uint8_t)(1 + (uLeft > uRight ? uLeft : uRight));
}

RTTHREADINT *avlRotateRight(RTTHREADINT *pNode)
{
    RTTHREADINT *pTop = pNode->pLeft;
    pNode->pLeft = pTop->pRight;
    pTop->pRight = pNode;
    // The old top is now a child of the new one, so its height must be settled first.
    avlFixHeight(pNode);
    avlFixHeight(pTop);
    return pTop;
}

RTTHREADINT *avlRotateLeft(RTTHREADINT *pNode)
{
    RTTHREADINT *pTop = pNode->pRight;
    pNode->pRight = pTop->pLeft;
    pTop->pLeft = pNode;
    avlFixHeight(pNode);
    avlFixHeight(pTop);
    return pTop;
}

// Restores the balance of a node whose subtrees are themselves balanced, and returns the new top,
// which the caller must store in the parent's link. Subtree heights of 3 and 1 give a balance of 2
// and cause a rotation; 2 and 1 do not.
RTTHREADINT *avlBalance(RTTHREADINT *pNode)
{
    avlFixHeight(pNode);
    int iBalance = (int)avlHeight(pNode->pLeft) - (int)avlHeight(pNode->pRight);
    if (iBalance > 1) {
        // An inner grandchild that is the taller needs a double rotation. With 30 on top, 10 to
        // its left and 20 to the right of 10, the first rotation puts 20 above 10 and the second
        // puts 20 above both 10 and 30. Equal heights, possible after a removal, take the single
        // rotation.
        if (avlHeight(pNode->pLeft->pLeft) < avlHeight(pNode->pLeft->pRight))
            pNode->pLeft = avlRotateLeft(pNode->pLeft);
        return avlRotateRight(pNode);
    }
    if (iBalance < -1) {
        if (avlHeight(pNode->pRight->pRight) < avlHeight(pNode->pRight->pLeft))
            pNode->pRight = avlRotateRight(pNode->pRight);
        return avlRotateLeft(pNode);
    }
    return pNode;
}

RTTHREADINT *avlGet(RTTHREADINT *pNode, uint32_t idNative)
{
    while (pNode && pNode->idNative != idNative)
        pNode = idNative < pNode->idNative ? pNode->pLeft : pNode->pRight;
    return pNode;
}

/** False when the key is present already (the tree is unchanged then). */
bool avlInsert(RTTHREADINT **ppNode, RTTHREADINT *pNew)
{
    // Passing the address of the link lets the recursion replace a child or the root in the same
    // way. The key, idNative, must be set before the call.
    RTTHREADINT *pNode = *ppNode;
    if (!pNode) {
        pNew->pLeft = pNew->pRight = nullptr;
        pNew->uHeight = 1;
        *ppNode = pNew;
        return true;
    }
    if (pNew->idNative == pNode->idNative)
        return false;
    // A duplicate found below unwinds without rebalancing, since no height has changed.
    if (!avlInsert(pNew->idNative < pNode->idNative ? &pNode->pLeft : &pNode->pRight, pNew))
        return false;
    *ppNode = avlBalance(pNode);
    return true;
}

// Unhooks the leftmost node of a non-empty subtree and rebalances each level on the way back up.
// The node's own links stay stale until avlRemove overwrites them.
RTTHREADINT *avlDetachMin(RTTHREADINT **ppNode)
{
    RTTHREADINT *pNode = *ppNode;
    if (!pNode->pLeft) {
        *ppNode = pNode->pRight;
        return pNode;
    }
    RTTHREADINT *pMin = avlDetachMin(&pNode->pLeft);
    *ppNode = avlBalance(pNode);
    return pMin;
}

/** The removed node, or null when the key is absent. */
RTTHREADINT *avlRemove(RTTHREADINT **ppNode, uint32_t idNative)
{
    RTTHREADINT *pNode = *ppNode;
    if (!pNode)
        return nullptr;
    if (idNative != pNode->idNative) {
        RTTHREADINT *pRemoved =
            avlRemove(idNative < pNode->idNative ? &pNode->pLeft : &pNode->pRight, idNative);
        if (pRemoved)
            *ppNode = avlBalance(pNode);
        return pRemoved;
    }
    if (!pNode->pRight) {
        *ppNode = pNode->pLeft;
    } else {
        // The smallest key of the right subtree takes the removed node's place, which keeps the
        // order. Removing 20 with 10 on its left and 30 on its right, where 30 has a left child
        // 25, moves 25 to the top with 10 and 30 below it. The detach must come before pRight is
        // copied, because it may change that link.
        RTTHREADINT *pMin = avlDetachMin(&pNode->pRight);
        pMin->pLeft = pNode->pLeft;
        pMin->pRight = pNode->pRight;
        *ppNode = avlBalance(pMin);
    }
    pNode->pLeft = pNode->pRight = nullptr;
    pNode->uHeight = 0;
    return pNode;
}

void rtThreadCountRemoved(const RTTHREADINT *pThread)
{
    std::atomic_ref(g_cRegisteredThreads).fetch_sub(1, std::memory_order_seq_cst);
    std::atomic_ref(g_acRegisteredByType[pThread->uThreadType])
        .fetch_sub(1, std::memory_order_seq_cst);
}

bool rtThreadIsLive(const RTTHREADINT *pThread)
{
    return RT_VALID_PTR(pThread)
           && std::atomic_ref(pThread->uMagic).load(std::memory_order_acquire) == RTTHREADINT_MAGIC;
}

} // namespace

int rtThreadRegistryInit(void)
{
    if (std::atomic_ref(g_hThreadRegistryLock).load(std::memory_order_acquire) != NIL_RTSEMRW)
        return INF_ALREADY_SET_UP;
    RTSEMRW hLock;
    int rc = RTSemRWMake(&hLock, SEMRW_FLAGS_NO_VALIDATION, NIL_RTLOCKVALCLASS, 0, "RTThread");
    if (RT_FAILURE(rc))
        return rc;
    rc = rtThreadNativeInit();
    if (RT_FAILURE(rc)) {
        RTSemRWFree(hLock);
        return rc;
    }
    // Published only once the slot exists, so that a thread taking the registry lock in the
    // meantime finds everything adoption needs; the loser of a race keeps the winner's lock.
    RTSEMRW hExpected = NIL_RTSEMRW;
    if (!std::atomic_ref(g_hThreadRegistryLock)
             .compare_exchange_strong(hExpected, hLock, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
        RTSemRWFree(hLock);
        return INF_ALREADY_SET_UP;
    }
    rc = rtThreadRegisterCurrent(RTTHREADTYPE_MAIN, 0, TREC_MAIN, "main");
    if (RT_FAILURE(rc)) {
        std::atomic_ref(g_hThreadRegistryLock).store(NIL_RTSEMRW, std::memory_order_release);
        RTSemRWFree(hLock);
        return rc;
    }
    std::atomic_ref(g_fThreadRegistryReady).store(true, std::memory_order_release);
    return SUCCESS;
}

int rtThreadRegisterCurrent(uint32_t uType, uint32_t fFlags, uint32_t fRecFlags,
                            const char *pszName)
{
    if (uType >= RTTHREADTYPE_COUNT) // the type indexes the per-type counters
        return ERR_BAD_ARGUMENT;
    RTTHREADINT *pThread =
        rtThreadRecordNew(uType, fFlags & ~TCREATE_WAITABLE, fRecFlags | TREC_ADOPTED, pszName);
    if (!pThread)
        return ERR_OUT_OF_MEMORY;
    int rc = rtThreadNativeAdopt(pThread);
    if (RT_FAILURE(rc)) {
        rtThreadRecordFree(pThread);
        return rc;
    }
    rtThreadInsert(pThread, RTThreadNativeSelf());
    std::atomic_ref(pThread->uState).exchange(TSTATE_RUNNING, std::memory_order_seq_cst);
    rtThreadRecordUnref(pThread); // the registry's reference keeps it alive
    return SUCCESS;
}

// Makes a record that is not yet in the tree, with two references, or three when waitable. Returns
// null for a bad type or when memory or either event cannot be had.
RTTHREADINT *rtThreadRecordNew(uint32_t uType, uint32_t fFlags, uint32_t fRecFlags,
                               const char *pszName)
{
    if (uType >= RTTHREADTYPE_COUNT)
        return nullptr;
    auto *pThread = static_cast<RTTHREADINT *>(
        RTMemBlockAllocZ(sizeof(RTTHREADINT), "Runtime/common/misc/thread"));
    if (!pThread)
        return nullptr;
    pThread->idNative = 0;
    pThread->uMagic = RTTHREADINT_MAGIC;
    if (RT_VALID_PTR(pszName)) {
        size_t cch = strlen(pszName);
        if (cch > sizeof(pThread->achName) - 1) {
            cch = sizeof(pThread->achName) - 1;
            // Cut before a UTF-8 continuation byte, so the stored name stays valid text.
            while (cch > 0 && ((unsigned char)pszName[cch] & 0xC0) == 0x80)
                cch--;
        }
        // Without a usable name this is skipped, and the zeroed block leaves an empty string.
        memcpy(pThread->achName, pszName, cch);
        pThread->achName[cch] = '\0';
    }
    pThread->rcFinal = ERR_NO_EXIT_STATUS;
    pThread->cRefCount = (fFlags & TCREATE_WAITABLE) ? 3 : 2;
    pThread->uThreadType = uType;
    pThread->fCreateFlags = fFlags;
    pThread->fRecFlags = fRecFlags;
    pThread->uState = TSTATE_STARTING;
    pThread->fSleepingNow = false;
    pThread->hNative = NIL_RTNATIVETHREADHANDLE; // an adopted thread has no handle of ours
    rtLockValidatorThreadInit(&pThread->ValidatorData);
    int rc = RTSemEventMultiMake(&pThread->hWaitEvent, 0, NIL_RTLOCKVALCLASS, nullptr);
    if (RT_SUCCESS(rc)) {
        rc = RTSemEventMultiMake(&pThread->hDoneEvent, 0, NIL_RTLOCKVALCLASS, nullptr);
        if (RT_FAILURE(rc))
            RTSemEventMultiFree(pThread->hWaitEvent);
    }
    if (RT_FAILURE(rc)) {
        // The half-built record is released as plain memory; rtThreadRecordFree expects both
        // events to exist.
        RTMemBlockFree(pThread);
        return nullptr;
    }
    return pThread;
}

void rtThreadInsert(RTTHREADINT *pThread, uint32_t idNative)
{
    rtThreadLockRW();
    if (std::atomic_ref(pThread->uState).load(std::memory_order_seq_cst) != TSTATE_ENDED) {
        // A record under the same id belongs to an ended thread whose id the system reused.
        RTTHREADINT *pStale = avlGet(g_ThreadIndex, idNative);
        if (pStale && pStale != pThread) {
            std::atomic_ref(pStale->fRecFlags)
                .fetch_and(~TREC_IN_REGISTRY, std::memory_order_seq_cst);
            avlRemove(&g_ThreadIndex, idNative);
            rtThreadCountRemoved(pStale);
            if (std::atomic_ref(pStale->fRecFlags).load(std::memory_order_seq_cst) & TREC_ADOPTED)
                rtThreadRecordUnref(pStale); // the registry's reference
        }
        std::atomic_ref(pThread->idNative).exchange(idNative, std::memory_order_seq_cst);
        bool fRc = avlInsert(&g_ThreadIndex, pThread);
        std::atomic_ref(pThread->fRecFlags).fetch_or(TREC_IN_REGISTRY, std::memory_order_seq_cst);
        if (fRc) {
            std::atomic_ref(g_cRegisteredThreads).fetch_add(1, std::memory_order_seq_cst);
            std::atomic_ref(g_acRegisteredByType[pThread->uThreadType])
                .fetch_add(1, std::memory_order_seq_cst);
        } else {
            RTAssertReleaseFailed("fRc", __LINE__, kszModule,
                                  "void __cdecl rtThreadInsert(struct RTTHREADINT *,unsigned int)",
                                  "Lock problem? %p (%RTnthrd) %s\n", pThread, idNative,
                                  pThread->achName);
        }
    }
    rtThreadUnLockRW();
}

void rtThreadUnlink(RTTHREADINT *pThread)
{
    rtThreadLockRW();
    uint32_t fOld =
        std::atomic_ref(pThread->fRecFlags).fetch_and(~TREC_IN_REGISTRY, std::memory_order_seq_cst);
    // Only the record itself goes: the key may already name a newer record of a reused id.
    if ((fOld & TREC_IN_REGISTRY) && avlGet(g_ThreadIndex, pThread->idNative) == pThread) {
        avlRemove(&g_ThreadIndex, pThread->idNative);
        rtThreadCountRemoved(pThread);
    }
    rtThreadUnLockRW();
}

void rtThreadRecordFree(RTTHREADINT *pThread)
{
    // The last reference is gone, so nobody else can revive or free the record meanwhile.
    if (std::atomic_ref(pThread->fRecFlags).load(std::memory_order_seq_cst) & TREC_IN_REGISTRY)
        rtThreadUnlink(pThread);

    rtLockValidatorThreadDone(pThread);

    std::atomic_ref(pThread->uMagic).exchange(RTTHREADINT_MAGIC_DEAD, std::memory_order_seq_cst);
    std::atomic_ref(pThread->idNative).exchange(0, std::memory_order_seq_cst);
    pThread->uThreadType = 0;
    RTSEMEVENTMULTI hWaitEvent = pThread->hWaitEvent;
    RTSEMEVENTMULTI hDoneEvent = pThread->hDoneEvent;
    pThread->hWaitEvent = NIL_RTSEMEVENTMULTI;
    pThread->hDoneEvent = NIL_RTSEMEVENTMULTI;
    RTSemEventMultiFree(hWaitEvent);
    if (hDoneEvent != NIL_RTSEMEVENTMULTI)
        RTSemEventMultiFree(hDoneEvent);

    rtThreadNativeDestroy(pThread);
    RTMemBlockFree(pThread);
}

RTTHREADINT *rtThreadRecordRef(RTTHREADINT *pThread)
{
    if (!rtThreadIsLive(pThread))
        return nullptr;
    uint32_t cRefs = std::atomic_ref(pThread->cRefCount).load(std::memory_order_seq_cst);
    do {
        if (cRefs == 0) // being destroyed: not to be revived
            return nullptr;
    } while (!std::atomic_ref(pThread->cRefCount)
                  .compare_exchange_weak(cRefs, cRefs + 1, std::memory_order_seq_cst,
                                         std::memory_order_seq_cst));
    return pThread;
}

uint32_t rtThreadRecordUnref(RTTHREADINT *pThread)
{
    if (!rtThreadIsLive(pThread))
        return 0;
    uint32_t cRefs = std::atomic_ref(pThread->cRefCount).load(std::memory_order_seq_cst);
    do {
        if (cRefs == 0)
            return 0;
    } while (!std::atomic_ref(pThread->cRefCount)
                  .compare_exchange_weak(cRefs, cRefs - 1, std::memory_order_seq_cst,
                                         std::memory_order_seq_cst));
    if (cRefs == 1)
        rtThreadRecordFree(pThread);
    return cRefs - 1;
}

RTTHREADINT *rtThreadGetByNative(uint32_t idNative)
{
    rtThreadLockRW();
    // The lookup and the new reference share one hold of the lock, so the record cannot be
    // unlinked between them. The caller must drop the reference; an unknown id gives null.
    RTTHREADINT *pThread = rtThreadRecordRef(avlGet(g_ThreadIndex, idNative));
    rtThreadUnLockRW();
    return pThread;
}

// Hands out the pointer without taking a reference here.
RTTHREAD RTThreadCurrentRecord(void)
{
    return rtThreadNativeGetCurrent();
}

const char *RTThreadCurrentName(void)
{
    RTTHREADINT *pThread = rtThreadRecordRef(rtThreadNativeGetCurrent());
    if (!pThread)
        return nullptr;
    rtThreadRecordUnref(pThread); // the calling thread's own record outlives this call
    return pThread->achName;
}

static void rtThreadNoteWaitDone(RTTHREADINT *pThread, uint32_t uState)
{
    // The validator's record of this wait (never set while the validator is dormant).
    if (pThread->ValidatorData.enmRecState == uState) {
        pThread->ValidatorData.pRec = nullptr;
        pThread->ValidatorData.enmRecState = 0;
    }
}

void rtThreadNoteWaitStart(RTTHREADINT *pThread, uint32_t uState, bool fReally)
{
    if (!pThread)
        return;
    uint32_t uExpected = TSTATE_RUNNING;
    std::atomic_ref(pThread->uState)
        .compare_exchange_strong(uExpected, uState, std::memory_order_seq_cst,
                                 std::memory_order_seq_cst);
    std::atomic_ref(pThread->fSleepingNow).store(fReally, std::memory_order_seq_cst);
    rtThreadNoteWaitDone(pThread, uState);
}

void rtThreadNoteWaitEnd(RTTHREADINT *pThread, uint32_t uState)
{
    if (!pThread)
        return;
    std::atomic_ref(pThread->fSleepingNow).store(false, std::memory_order_seq_cst);
    uint32_t uExpected = uState;
    std::atomic_ref(pThread->uState)
        .compare_exchange_strong(uExpected, TSTATE_RUNNING, std::memory_order_seq_cst,
                                 std::memory_order_seq_cst);
    rtThreadNoteWaitDone(pThread, uState);
}

// A null handle counts as no locks. A record that is not live yields ERR_BAD_HANDLE through the
// same return value as the count, so callers must tell the two apart.
int32_t RTThreadLockCountRead(RTTHREAD hThread)
{
    if (!hThread)
        return 0;
    // The reference keeps the record allocated while the counter is read.
    RTTHREADINT *pThread = rtThreadRecordRef(hThread);
    if (!pThread)
        return ERR_BAD_HANDLE;
    int32_t cLocks = (int32_t)pThread->ValidatorData.cReadLocks;
    rtThreadRecordUnref(pThread);
    return cLocks;
}

int32_t RTThreadLockCountWrite(RTTHREAD hThread)
{
    if (!hThread)
        return 0;
    RTTHREADINT *pThread = rtThreadRecordRef(hThread);
    if (!pThread)
        return ERR_BAD_HANDLE;
    int32_t cLocks = (int32_t)pThread->ValidatorData.cWriteLocks;
    rtThreadRecordUnref(pThread);
    return cLocks;
}

void rtThreadLockRW(void)
{
    if (std::atomic_ref(g_hThreadRegistryLock).load(std::memory_order_acquire) == NIL_RTSEMRW)
        rtThreadRegistryInit();
    int rc = RTSemRWAcquireWrite(
        std::atomic_ref(g_hThreadRegistryLock).load(std::memory_order_acquire), RT_INDEFINITE_WAIT);
    if (RT_FAILURE(rc))
        RTAssertReleaseFailed("RT_SUCCESS_NP(rc)", __LINE__, kszModule,
                              "void __cdecl rtThreadLockRW(void)", "%Rra\n", rc);
}

void rtThreadUnLockRW(void)
{
    int rc =
        RTSemRWReleaseWrite(std::atomic_ref(g_hThreadRegistryLock).load(std::memory_order_acquire));
    if (RT_FAILURE(rc))
        RTAssertReleaseFailed("RT_SUCCESS_NP(rc)", __LINE__, kszModule,
                              "void __cdecl rtThreadUnLockRW(void)", "%Rra\n", rc);
}
