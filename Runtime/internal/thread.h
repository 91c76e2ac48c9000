// Runtime/internal/thread.h: the thread record, the registry and what the back ends provide for
// it (thread-local slot, native ids, naming).
#pragma once

#include <zema/thread.h>
#include <zema/lock.h>
#include "internal/lockvalidator.h"

#define RTTHREADINT_MAGIC 0x18740529u      ///< alive
#define RTTHREADINT_MAGIC_DEAD 0x19360614u ///< destroyed

/** Internal record flags (fRecFlags). */
#define TREC_ADOPTED 0x1u ///< not started by the runtime
#define TREC_IN_REGISTRY 0x4u
#define TREC_MAIN 0x8u

/** Native handle of a thread; NIL when the record has none. */
typedef uintptr_t RTNATIVETHREADHANDLE;
#define NIL_RTNATIVETHREADHANDLE (~(RTNATIVETHREADHANDLE)0)

/** The thread record; zeroed at allocation. */
struct RTTHREADINT
{
    uint32_t idNative;  ///< native thread id; the registry key
    RTTHREADINT *pLeft; ///< registry tree links
    RTTHREADINT *pRight;
    uint8_t uHeight;              ///< height of the subtree rooted here
    uint32_t uMagic;              ///< RTTHREADINT_MAGIC while alive
    uint32_t cRefCount;           ///< 2 at creation, 3 when waitable
    uint32_t uState;              ///< TSTATE_...
    bool fSleepingNow;            ///< set while actually blocked in a wait
    RTNATIVETHREADHANDLE hNative; ///< own handle, closed at destruction; NIL when none
    RTSEMEVENTMULTI hWaitEvent;   ///< for waiters on the thread
    RTSEMEVENTMULTI hDoneEvent;   ///< signalled when the thread ends
    uint32_t uThreadType;         ///< 0 .. RTTHREADTYPE_COUNT - 1
    uint32_t fCreateFlags;        ///< TCREATE_...
    uint32_t fRecFlags;           ///< TREC_...
    int32_t rcFinal;              ///< exit status; ERR_NO_EXIT_STATUS until the thread ends
    RTLOCKVALPERTHREAD ValidatorData;
    char achName[16]; ///< at most 15 bytes and a NUL
};

/* --- Registry state (process-wide) --- */
extern RTTHREADINT *g_ThreadIndex;    ///< AVL tree root, ordered by idNative
extern RTSEMRW g_hThreadRegistryLock; ///< null until the registry is initialised
extern uint32_t g_cRegisteredThreads; ///< records in the tree
extern uint32_t g_acRegisteredByType[RTTHREADTYPE_COUNT];
extern bool g_fThreadRegistryReady;

/** Sets up the registry and adopts the calling thread as "main". Returns SUCCESS,
 *  INF_ALREADY_SET_UP when already done, or the failure (the registry is then left unset). */
int rtThreadRegistryInit(void);

/** Adopts the calling thread: a new record in the thread-local slot and the registry, running.
 *  Returns SUCCESS, ERR_OUT_OF_MEMORY or ERR_THREAD_SLOT_SET_FAILED. */
int rtThreadRegisterCurrent(uint32_t uType, uint32_t fFlags, uint32_t fRecFlags,
                            const char *pszName);

/** A new record in TSTATE_STARTING with two references (three when waitable), or null. */
RTTHREADINT *rtThreadRecordNew(uint32_t uType, uint32_t fFlags, uint32_t fRecFlags,
                               const char *pszName);

/** Enters the record under idNative, replacing a stale record of the same id. */
void rtThreadInsert(RTTHREADINT *pThread, uint32_t idNative);

/** Takes the record out of the registry if it is there. */
void rtThreadUnlink(RTTHREADINT *pThread);

/** Destroys the record; called when its last reference goes. */
void rtThreadRecordFree(RTTHREADINT *pThread);

/** Takes a reference: returns pThread, or null when it is not a live record or its count is 0. */
RTTHREADINT *rtThreadRecordRef(RTTHREADINT *pThread);

/** Drops a reference and returns the new count; destroys the record at 0. A record whose count
 *  is already 0 (or that is not alive) is left alone and 0 returned. */
uint32_t rtThreadRecordUnref(RTTHREADINT *pThread);

/** Looks the native id up in the registry: the record with a new reference, or null. */
RTTHREADINT *rtThreadGetByNative(uint32_t idNative);

/** Marks the start of a wait: a running record takes uState; fSleepingNow becomes fReally. */
void rtThreadNoteWaitStart(RTTHREADINT *pThread, uint32_t uState, bool fReally);

/** Marks the end of a wait that started in uState. */
void rtThreadNoteWaitEnd(RTTHREADINT *pThread, uint32_t uState);

/** Exclusive use of the registry (initialising it first if needed); a failure is a broken
 *  invariant and ends in a breakpoint. */
void rtThreadLockRW(void);
void rtThreadUnLockRW(void);

/* --- Back end (thread-win.cpp, thread-posix.cpp) --- */

/** Allocates the thread-local slot and finds the optional naming entry. Returns SUCCESS or
 *  ERR_NO_THREAD_SLOT. */
int rtThreadNativeInit(void);

/** On the thread itself: stores the record in the slot and names the thread natively.
 *  Returns SUCCESS or ERR_THREAD_SLOT_SET_FAILED. */
int rtThreadNativeAdopt(RTTHREADINT *pThread);

/** Gives up the rest of the calling thread's time slice: the pause of a wait that polls. Needs no
 *  set-up, so it works before the runtime is initialised. */
void rtThreadNativeYield(void);

/** The record in the calling thread's slot, or null (also before rtThreadNativeInit). */
RTTHREADINT *rtThreadNativeGetCurrent(void);

/** At destruction: clears the calling thread's slot if it holds the record and closes hNative. */
void rtThreadNativeDestroy(RTTHREADINT *pThread);
