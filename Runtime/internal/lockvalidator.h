// Runtime/internal/lockvalidator.h: the dormant lock validator: the per-thread bookkeeping that
// thread records carry and the two entry points the registry calls.
//
// No lock of this runtime creates a validator record, the validator starts quiet and nothing
// turns that off; the bookkeeping stays empty, but the fields and the clean-up are real so that
// readers of them (the logger's lock counts) and a later active validator have a fixed place.
#pragma once

#include <zema/lock.h>

struct RTTHREADINT;

/** One lock record. Only the owner list link is fixed here. */
struct RTLOCKVALREC
{
    RTLOCKVALREC *pNextOwned; ///< next record owned by the same thread
};

/** Per-thread validator data inside every thread record. */
struct RTLOCKVALPERTHREAD
{
    RTLOCKVALREC *pStackTop;  ///< innermost lock record held; null
    RTLOCKVALREC *pOwnedRecs; ///< list of the lock records the thread owns; empty
    RTLOCKVALREC *pRec;       ///< record waited on; cleared by rtThreadNoteWaitEnd
    uint32_t enmRecState;     ///< sleeping state of that wait (TSTATE_...), 0 when none
    uint32_t cWriteLocks;     ///< write locks held
    uint32_t cReadLocks;      ///< read locks held
    uint32_t iStackPos;       ///< position in the lock stack; 0xFFFFFFFF when initialised
};

/** True from the start: the validator prints nothing. */
extern bool g_fLockValidatorQuiet;
/** When set, entered around every per-thread clean-up; never set in this runtime. */
extern RTCRITSECT *g_pLockValidatorTeardownGate;

/** Initialises the per-thread data of a new record (already zeroed). */
void rtLockValidatorThreadInit(RTLOCKVALPERTHREAD *pPerThread);

/** Per-thread clean-up when pThread's record is destroyed: complains (unless quiet) about lock
 *  records still held, then frees and clears the list of owned records. */
void rtLockValidatorThreadDone(RTTHREADINT *pThread);
