// The thread registry: adoption, look-up, the AVL tree under many records, references, names,
// the wait bookkeeping and the dormant lock validator; runs in both builds.
#include "internal/thread.h"
#include "internal/mem.h"
#include "thread-testutil.h"
#include <zema/mem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "internal/win.h"
#endif

namespace {

using zematest::AdoptedThread;

::testing::Environment *const g_pRegistryEnv =
    ::testing::AddGlobalTestEnvironment(new zematest::RegistryEnvironment);

/** Ids far above any real thread id of either system. */
const uint32_t g_idFakeBase = 0xF0000000u;

/** Checks the AVL invariants below pNode; returns the height, or -1 after reporting a fault. */
int checkSubtree(const RTTHREADINT *pNode, uint64_t uLow, uint64_t uHigh)
{
    if (!pNode)
        return 0;
    if (pNode->idNative < uLow || pNode->idNative > uHigh) {
        ADD_FAILURE() << "out of order: " << pNode->idNative;
        return -1;
    }
    int iLeft = checkSubtree(pNode->pLeft, uLow, uint64_t(pNode->idNative) - 1);
    int iRight = checkSubtree(pNode->pRight, uint64_t(pNode->idNative) + 1, uHigh);
    if (iLeft < 0 || iRight < 0)
        return -1;
    int iHeight = 1 + std::max(iLeft, iRight);
    if (std::abs(iLeft - iRight) > 1 || pNode->uHeight != iHeight) {
        ADD_FAILURE() << "unbalanced or stale height at " << pNode->idNative;
        return -1;
    }
    return iHeight;
}

/** The tree's height after checking it, under the registry lock. */
int checkedTreeHeight()
{
    rtThreadLockRW();
    int iHeight = checkSubtree(g_ThreadIndex, 0, UINT32_MAX);
    rtThreadUnLockRW();
    return iHeight;
}

TEST(ThreadRegistry, InitAdoptedTheMainThreadOnce)
{
    uint32_t cBefore = g_cRegisteredThreads;
    EXPECT_EQ(INF_ALREADY_SET_UP, rtThreadRegistryInit());
    EXPECT_EQ(cBefore, g_cRegisteredThreads);
    EXPECT_TRUE(g_fThreadRegistryReady);

    RTTHREADINT *pMain = rtThreadGetByNative(RTThreadNativeSelf());
    ASSERT_NE(nullptr, pMain);
    EXPECT_EQ(RTThreadCurrentRecord(), pMain);
    EXPECT_STREQ("main", RTThreadCurrentName());
    EXPECT_EQ(RTTHREADTYPE_MAIN, pMain->uThreadType);
    EXPECT_EQ(TREC_ADOPTED | TREC_MAIN | TREC_IN_REGISTRY, pMain->fRecFlags);
    EXPECT_EQ(TSTATE_RUNNING, pMain->uState);
    EXPECT_EQ(ERR_NO_EXIT_STATUS, pMain->rcFinal);
    EXPECT_EQ(NIL_RTNATIVETHREADHANDLE, pMain->hNative);
    EXPECT_EQ(2u, pMain->cRefCount); // the registry's and ours
    EXPECT_EQ(1u, g_acRegisteredByType[RTTHREADTYPE_MAIN]);
    // The logger's lock-count prefix reads these: always 0/0 with the dormant validator.
    EXPECT_EQ(0, RTThreadLockCountRead(pMain));
    EXPECT_EQ(0, RTThreadLockCountWrite(pMain));
    EXPECT_EQ(0xFFFFFFFFu, pMain->ValidatorData.iStackPos);
    EXPECT_EQ(1u, rtThreadRecordUnref(pMain));
}

#ifdef _WIN32
TEST(ThreadNativeSelf, IsTheSystemsThreadIdInEveryThread)
{
    // Read from the thread's environment block, not asked of the system.
    EXPECT_EQ((RTNATIVETHREAD)GetCurrentThreadId(), RTThreadNativeSelf());
    RTNATIVETHREAD idOther = NIL_RTNATIVETHREAD, idOtherSystem = 0;
    std::thread Other([&] {
        idOther = RTThreadNativeSelf();
        idOtherSystem = GetCurrentThreadId();
    });
    Other.join();
    EXPECT_EQ(idOtherSystem, idOther);
    EXPECT_NE(RTThreadNativeSelf(), idOther);
}
#endif

TEST(ThreadRegistry, UnregisteredThreadHasNoRecordAndAdoptionGivesOne)
{
    const char *pszName = "x";
    RTTHREAD hRecord = reinterpret_cast<RTTHREAD>(uintptr_t(0x10));
    zematest::BoundedThread([&] {
        pszName = RTThreadCurrentName();
        hRecord = RTThreadCurrentRecord();
    }).join();
    EXPECT_EQ(nullptr, pszName);
    EXPECT_EQ(NIL_RTTHREAD, hRecord);
    EXPECT_EQ(0, RTThreadLockCountRead(NIL_RTTHREAD));
    EXPECT_EQ(0, RTThreadLockCountWrite(NIL_RTTHREAD));

    uint32_t cBefore = g_cRegisteredThreads, cType7Before = g_acRegisteredByType[7];
    zematest::BoundedThread([&] {
        AdoptedThread Self("worker", 7);
        ASSERT_EQ(SUCCESS, Self.status());
        EXPECT_STREQ("worker", RTThreadCurrentName());
        RTTHREADINT *pFound = rtThreadGetByNative(RTThreadNativeSelf());
        EXPECT_EQ(Self.record(), pFound);
        EXPECT_EQ(TREC_ADOPTED | TREC_IN_REGISTRY, pFound->fRecFlags);
        EXPECT_EQ(TSTATE_RUNNING, pFound->uState);
        EXPECT_EQ(cBefore + 1, g_cRegisteredThreads);
        EXPECT_EQ(cType7Before + 1, g_acRegisteredByType[7]);
        rtThreadRecordUnref(pFound);
    }).join();
    EXPECT_EQ(cBefore, g_cRegisteredThreads);
    EXPECT_EQ(cType7Before, g_acRegisteredByType[7]);
    EXPECT_EQ(ERR_BAD_ARGUMENT, rtThreadRegisterCurrent(RTTHREADTYPE_COUNT, 0, 0, "bad"));
}

TEST(ThreadRecord, NameIsCutToFifteenBytesAtACharacterBoundary)
{
    static const struct
    {
        const char *pszName, *pszStored;
    } s_aTests[] = {
        {"abcdefghijklmnopqrst", "abcdefghijklmno"},     // 20 characters: the first 15
        {"abcdefghijklmno", "abcdefghijklmno"},          // exactly 15
        {"", ""},                                        // empty
        {"abcdefghijklmn\xC3\xA9", "abcdefghijklmn"},    // a 2-byte character across the cut
        {"abcdefghijklm\xE2\x82\xAC!", "abcdefghijklm"}, // a 3-byte one
        {"abcdefghijkl\xE2\x82\xAC", "abcdefghijkl\xE2\x82\xAC"}, // one that just fits
    };
    for (const auto &t : s_aTests) {
        RTTHREADINT *pThread = rtThreadRecordNew(0, 0, 0, t.pszName);
        ASSERT_NE(nullptr, pThread) << t.pszName;
        EXPECT_STREQ(t.pszStored, pThread->achName) << t.pszName;
        rtThreadRecordUnref(pThread);
        EXPECT_EQ(0u, rtThreadRecordUnref(pThread));
    }
}

TEST(ThreadRecord, ReferencesKeepItAliveAndZeroIsFinal)
{
    RTTHREADINT *pThread = rtThreadRecordNew(0, TCREATE_WAITABLE, 0, "refs");
    ASSERT_NE(nullptr, pThread);
    EXPECT_EQ(3u, pThread->cRefCount); // waitable records start with one more
    EXPECT_EQ(TSTATE_STARTING, pThread->uState);
    EXPECT_NE(nullptr, pThread->hWaitEvent);
    EXPECT_NE(nullptr, pThread->hDoneEvent);
    EXPECT_EQ(pThread, rtThreadRecordRef(pThread));
    EXPECT_EQ(3u, rtThreadRecordUnref(pThread));
    EXPECT_EQ(2u, rtThreadRecordUnref(pThread));
    EXPECT_EQ(1u, rtThreadRecordUnref(pThread));
    EXPECT_EQ(RTTHREADINT_MAGIC, pThread->uMagic); // one reference left: still alive

    // A count of 0 (a record on its way out) is neither revived nor released again.
    pThread->cRefCount = 0;
    EXPECT_EQ(nullptr, rtThreadRecordRef(pThread));
    EXPECT_EQ(0u, rtThreadRecordUnref(pThread));
    EXPECT_EQ(ERR_BAD_HANDLE, RTThreadLockCountRead(pThread));
    EXPECT_EQ(ERR_BAD_HANDLE, RTThreadLockCountWrite(pThread));
    EXPECT_EQ(RTTHREADINT_MAGIC, pThread->uMagic);
    pThread->cRefCount = 1;
    EXPECT_EQ(0u, rtThreadRecordUnref(pThread)); // freed; the sanitizer build checks no leak

    EXPECT_EQ(nullptr, rtThreadRecordRef(nullptr));
    EXPECT_EQ(0u, rtThreadRecordUnref(nullptr));
}

TEST(ThreadRecord, OutOfMemoryLeavesNothingBehind)
{
    for (uint32_t cAllocs = 0; cAllocs < 3; cAllocs++) { // record, wait event, done event
        rtMemBlockFailAfter(cAllocs);
        RTTHREADINT *pThread = rtThreadRecordNew(0, 0, 0, "oom");
        rtMemBlockFailAfter(UINT32_MAX);
        EXPECT_EQ(nullptr, pThread) << cAllocs;
    }
    int rc = -1;
    uint32_t cBefore = g_cRegisteredThreads;
    zematest::BoundedThread([&] {
        rtMemBlockFailAfter(1);
        rc = rtThreadRegisterCurrent(0, 0, 0, "oom");
        rtMemBlockFailAfter(UINT32_MAX);
        EXPECT_EQ(nullptr, RTThreadCurrentRecord());
    }).join();
    EXPECT_EQ(ERR_OUT_OF_MEMORY, rc);
    EXPECT_EQ(cBefore, g_cRegisteredThreads);
}

TEST(ThreadRegistryTree, AThousandRecordsStayBalancedAndCounted)
{
    const uint32_t cRecords = 1000;
    uint32_t cBefore = g_cRegisteredThreads, cType2Before = g_acRegisteredByType[2];
    std::vector<RTTHREADINT *> apRecords;
    for (uint32_t i = 0; i < cRecords; i++) {
        RTTHREADINT *pThread = rtThreadRecordNew(2, 0, 0, "tree");
        ASSERT_NE(nullptr, pThread);
        rtThreadInsert(pThread, g_idFakeBase + i); // ascending keys: the worst case unbalanced
        apRecords.push_back(pThread);
    }
    EXPECT_EQ(cBefore + cRecords, g_cRegisteredThreads);
    EXPECT_EQ(cType2Before + cRecords, g_acRegisteredByType[2]);
    // An AVL tree of n nodes is at most 1.44 log2(n + 2) high: 14 for about a thousand.
    int iHeight = checkedTreeHeight();
    EXPECT_GT(iHeight, 0);
    EXPECT_LE(iHeight, 14);
    for (uint32_t i = 0; i < cRecords; i += 97) {
        RTTHREADINT *pFound = rtThreadGetByNative(g_idFakeBase + i);
        EXPECT_EQ(apRecords[i], pFound) << i;
        rtThreadRecordUnref(pFound);
    }

    for (uint32_t i = 0; i < cRecords; i += 2) // every other one, by unlinking
        rtThreadUnlink(apRecords[i]);
    EXPECT_EQ(cBefore + cRecords / 2, g_cRegisteredThreads);
    iHeight = checkedTreeHeight();
    EXPECT_GT(iHeight, 0);
    EXPECT_LE(iHeight, 13);
    RTTHREADINT *pGone = rtThreadGetByNative(g_idFakeBase + 10);
    EXPECT_EQ(nullptr, pGone);
    rtThreadUnlink(apRecords[10]); // a second unlink changes nothing
    EXPECT_EQ(cBefore + cRecords / 2, g_cRegisteredThreads);

    for (RTTHREADINT *pThread : apRecords) { // the rest leave the tree as they are destroyed
        rtThreadRecordUnref(pThread);
        rtThreadRecordUnref(pThread);
    }
    EXPECT_EQ(cBefore, g_cRegisteredThreads);
    EXPECT_EQ(cType2Before, g_acRegisteredByType[2]);
    EXPECT_GT(checkedTreeHeight(), 0); // the main thread's record is still there
}

TEST(ThreadRegistryTree, ASecondRecordForAnIdReplacesTheStaleOne)
{
    const uint32_t idNative = g_idFakeBase + 5000;
    uint32_t cBefore = g_cRegisteredThreads;
    RTTHREADINT *pOld = rtThreadRecordNew(3, 0, TREC_ADOPTED, "old");
    ASSERT_NE(nullptr, pOld);
    rtThreadInsert(pOld, idNative);
    EXPECT_EQ(1u, rtThreadRecordUnref(pOld)); // like adoption: the registry holds the last one
    ASSERT_EQ(pOld, rtThreadRecordRef(pOld)); // and the test one more
    EXPECT_EQ(cBefore + 1, g_cRegisteredThreads);

    RTTHREADINT *pNew = rtThreadRecordNew(3, 0, 0, "new");
    ASSERT_NE(nullptr, pNew);
    rtThreadInsert(pNew, idNative);
    EXPECT_EQ(cBefore + 1, g_cRegisteredThreads);
    EXPECT_EQ(0u, pOld->fRecFlags & TREC_IN_REGISTRY);
    EXPECT_EQ(1u, pOld->cRefCount); // the registry's reference went with it
    RTTHREADINT *pFound = rtThreadGetByNative(idNative);
    EXPECT_EQ(pNew, pFound);
    rtThreadRecordUnref(pFound);

    EXPECT_EQ(0u, rtThreadRecordUnref(pOld)); // destroying the old one leaves the new one be
    pFound = rtThreadGetByNative(idNative);
    EXPECT_EQ(pNew, pFound);
    rtThreadRecordUnref(pFound);
    EXPECT_EQ(cBefore + 1, g_cRegisteredThreads);

    rtThreadRecordUnref(pNew);
    rtThreadRecordUnref(pNew);
    EXPECT_EQ(cBefore, g_cRegisteredThreads);
    EXPECT_EQ(nullptr, rtThreadGetByNative(idNative));
}

TEST(ThreadRegistryTree, EndedRecordsAreNotInserted)
{
    RTTHREADINT *pThread = rtThreadRecordNew(0, 0, 0, "ended");
    ASSERT_NE(nullptr, pThread);
    pThread->uState = TSTATE_ENDED;
    rtThreadInsert(pThread, g_idFakeBase + 6000);
    EXPECT_EQ(nullptr, rtThreadGetByNative(g_idFakeBase + 6000));
    EXPECT_EQ(0u, pThread->fRecFlags & TREC_IN_REGISTRY);
    rtThreadRecordUnref(pThread);
    rtThreadRecordUnref(pThread);
}

TEST(ThreadWaitNotes, OnlyARunningThreadTakesTheWaitState)
{
    RTTHREADINT *pThread = rtThreadRecordNew(0, 0, 0, "notes");
    ASSERT_NE(nullptr, pThread);
    rtThreadNoteWaitStart(pThread, TSTATE_WAIT_EVENT, true); // still starting: state kept
    EXPECT_EQ(TSTATE_STARTING, pThread->uState);
    EXPECT_TRUE(pThread->fSleepingNow);
    rtThreadNoteWaitEnd(pThread, TSTATE_WAIT_EVENT);
    EXPECT_EQ(TSTATE_STARTING, pThread->uState);
    EXPECT_FALSE(pThread->fSleepingNow);

    pThread->uState = TSTATE_RUNNING;
    rtThreadNoteWaitStart(pThread, TSTATE_WAIT_CRITSECT, false);
    rtThreadNoteWaitStart(pThread, TSTATE_WAIT_EVENT, true); // the inner wait of the section
    EXPECT_EQ(TSTATE_WAIT_CRITSECT, pThread->uState);
    rtThreadNoteWaitEnd(pThread, TSTATE_WAIT_EVENT);
    EXPECT_EQ(TSTATE_WAIT_CRITSECT, pThread->uState);
    rtThreadNoteWaitEnd(pThread, TSTATE_WAIT_CRITSECT);
    EXPECT_EQ(TSTATE_RUNNING, pThread->uState);

    rtThreadNoteWaitStart(nullptr, TSTATE_WAIT_EVENT, true); // unregistered threads wait too
    rtThreadNoteWaitEnd(nullptr, TSTATE_WAIT_EVENT);
    rtThreadRecordUnref(pThread);
    rtThreadRecordUnref(pThread);
}

TEST(LockValidator, DormantAndSilentWhenARecordGoes)
{
    EXPECT_TRUE(g_fLockValidatorQuiet);
    EXPECT_EQ(nullptr, g_pLockValidatorTeardownGate);
    RTTHREADINT *pThread = rtThreadRecordNew(0, 0, 0, "holder");
    ASSERT_NE(nullptr, pThread);
    // Even a record that claims to hold a lock and own a record goes quietly, and its owned
    // records are freed (the sanitizer build reports a leak otherwise).
    auto *pRec =
        static_cast<RTLOCKVALREC *>(RTMemBlockAllocZ(sizeof(RTLOCKVALREC), "tests/thread"));
    ASSERT_NE(nullptr, pRec);
    pThread->ValidatorData.pOwnedRecs = pRec;
    pThread->ValidatorData.pStackTop = pRec;
    ::testing::internal::CaptureStderr();
    rtThreadRecordUnref(pThread);
    rtThreadRecordUnref(pThread);
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}

} // namespace
