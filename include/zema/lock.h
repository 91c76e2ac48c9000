// include/zema/lock.h: the runtime's locks: event semaphores (one waiter per signal),
// multi-release event semaphores (every waiter until cleared), critical sections, spin mutexes
// (non-nesting critical sections) and read-write semaphores (write side).
//
// Every blocking wait marks the calling thread's registry record as waiting for its duration
// (zema/thread.h). Objects carry a magic value while alive; a waiter still blocked when its
// object is destroyed wakes with ERR_OBJECT_DESTROYED.
#pragma once

#include <zema/cdefs.h>
#include <zema/err.h>

/** Event semaphore handle: releases one waiter per signal. */
typedef struct EVENTSEM *RTSEMEVENT;
#define NIL_RTSEMEVENT ((RTSEMEVENT)0)
/** Multi-release event semaphore handle: releases every waiter while set. */
typedef struct EVENTMULTISEM *RTSEMEVENTMULTI;
#define NIL_RTSEMEVENTMULTI ((RTSEMEVENTMULTI)0)
/** Spin mutex handle. */
typedef struct SPINMUTEX *RTSPINMUTEX;
#define NIL_RTSPINMUTEX ((RTSPINMUTEX)0)
/** Read-write semaphore handle. */
typedef struct RWSEM *RTSEMRW;
#define NIL_RTSEMRW ((RTSEMRW)0)
/** Lock validator class; accepted by the make functions for the validator and not used. */
typedef struct RTLOCKVALCLASSINT *RTLOCKVALCLASS;
#define NIL_RTLOCKVALCLASS ((RTLOCKVALCLASS)0)

/** Event semaphore make flags. */
#define SEMEVENT_FLAGS_NO_VALIDATION 0x1u
#define SEMEVENT_FLAGS_EARLY_INIT 0x4u
/** Multi-release event semaphore make flag. */
#define SEMEVENTMULTI_FLAGS_NO_VALIDATION 0x1u
/** Read-write semaphore make flag. */
#define SEMRW_FLAGS_NO_VALIDATION 0x1u
/** Spin mutex make flag: safe against interruption; every ring-3 spin mutex already is. */
#define SPINMUTEX_FLAGS_INTERRUPT_SAFE 0x1u

/** Wait flags of RTSemEventWaitFlags and RTSemEventMultiWaitFlags. Valid: WAIT_FOREVER with
 *  exactly one of WAIT_INTERRUPTIBLE and WAIT_RESUME_ON_ALERT and nothing else; or exactly one of
 *  WAIT_RELATIVE/WAIT_ABSOLUTE, one of WAIT_NANOSECS/WAIT_MILLISECS and one of
 *  WAIT_INTERRUPTIBLE/WAIT_RESUME_ON_ALERT. */
#define WAIT_RELATIVE 0x01u
#define WAIT_ABSOLUTE 0x02u ///< the timeout is a deadline on the monotonic clock
#define WAIT_NANOSECS 0x04u
#define WAIT_MILLISECS 0x08u
#define WAIT_FOREVER 0x10u
#define WAIT_INTERRUPTIBLE 0x20u   ///< an alert ends the wait with ERR_CALL_INTERRUPTED
#define WAIT_RESUME_ON_ALERT 0x40u ///< an alert continues the wait with the time left
/** Milliseconds meaning "wait forever" for the ...WaitMs functions. */
#define RT_INDEFINITE_WAIT 0xFFFFFFFFu

/** Critical section flags. */
#define CS_NO_NESTING 0x1u    ///< a second entry by the owner fails with ERR_NESTING_FORBIDDEN
#define CS_NO_VALIDATION 0x2u ///< no lock validator record
#define CS_EARLY_INIT 0x4u    ///< usable before the runtime is initialised
#define CS_DUMMY 0x8u         ///< every operation succeeds at once without locking

/** Critical section, embedded in its owner. Set up with RTCritSectSetUp, torn down with
 *  RTCritSectTearDown; the fields are the section's own. All but cDepth are read and changed
 *  atomically by the runtime (through std::atomic_ref), so that other threads may look at them
 *  while the section is in use. */
typedef struct RTCRITSECT
{
    /** 0x19790326 while usable, 0xE686FCD9 after tear-down, the failing status when set-up failed.
     */
    uint32_t uMagic;
    /** -1 when free; else the owner's entries plus the waiters, minus 1. While waiters are
     *  counted, a leaving owner's last entry stays counted until the next owner takes it over. */
    int32_t cContenders;
    /** Native thread id of the owner; 0xFFFFFFFF when none; 0xFFFFFFFE while the section is
     *  handed off (see fWakeNeeded) and until the next owner has stored its own id. */
    uint32_t idOwner;
    /** Nesting depth of the owner; changed by the owner only. */
    uint32_t cDepth;
    /** CS_... flags. */
    uint32_t fCsFlags;
    /** Bit 0 while a waiter may be asleep on hWakeEvent with no wake-up sent to it yet; bit 1
     *  while the section is free with waiters counted (the leaver's entry is still in
     *  cContenders for the next owner, who clears the bit); the bits above count the leaves
     *  that have left the section to the next owner and are still signalling hWakeEvent. */
    uint32_t fWakeNeeded;
    /** Wakes one waiter when the owner leaves. */
    RTSEMEVENT hWakeEvent;
    /** Lock validator record; never created in this runtime. */
    void *pLockRec;
} RTCRITSECT;

RT_C_DECLS_BEGIN

/* --- Event semaphore ------------------------------------------------------------------------- */

/** Creates a non-signalled event semaphore in *phEventSem. fFlags: SEMEVENT_FLAGS_NO_VALIDATION
 *  and SEMEVENT_FLAGS_EARLY_INIT only; hClass and pszName are for the lock validator.
 *  Returns SUCCESS, ERR_BAD_POINTER, ERR_BAD_ARGUMENT (other flags), ERR_OUT_OF_MEMORY or the
 *  converted native failure; *phEventSem is untouched on failure. */
int RTSemEventMake(RTSEMEVENT *phEventSem, uint32_t fFlags, RTLOCKVALCLASS hClass,
                   const char *pszName);

/** Destroys the semaphore; threads still waiting wake with ERR_OBJECT_DESTROYED. Null gives
 *  SUCCESS; an unreadable or dead handle ERR_BAD_HANDLE. */
int RTSemEventFree(RTSEMEVENT hEventSem);

/** Releases one waiter, or the next wait if none waits. Returns SUCCESS, ERR_BAD_HANDLE or the
 *  converted native failure. */
int RTSemEventSignal(RTSEMEVENT hEventSem);

/** Waits for a signal. fFlags: WAIT_... (see above); uTimeout in the unit the flags name, a
 *  monotonic deadline with WAIT_ABSOLUTE; UINT64_MAX means forever.
 *  Returns SUCCESS; ERR_TIMED_OUT; ERR_CALL_INTERRUPTED (alerted with WAIT_INTERRUPTIBLE);
 *  ERR_OBJECT_DESTROYED (freed meanwhile); ERR_OWNER_DIED; ERR_BAD_ARGUMENT (null handle);
 *  ERR_BAD_HANDLE (unreadable or dead handle); ERR_BAD_FLAGS; ERR_INCONSISTENT_4 for any other
 *  outcome of the native wait. */
int RTSemEventWaitFlags(RTSEMEVENT hEventSem, uint32_t fFlags, uint64_t uTimeout);

/** Waits up to cMillies milliseconds (RT_INDEFINITE_WAIT for ever; 0 only polls), continuing
 *  after alerts. Returns as RTSemEventWaitFlags. */
int RTSemEventWaitMs(RTSEMEVENT hEventSem, uint32_t cMillies);

/* --- Multi-release event semaphore ------------------------------------------------------------ */

/** Creates a cleared multi-release event semaphore in *phEventMultiSem. fFlags: 0 or
 *  SEMEVENTMULTI_FLAGS_NO_VALIDATION. Returns SUCCESS, ERR_BAD_POINTER, ERR_BAD_ARGUMENT,
 *  ERR_OUT_OF_MEMORY or the converted native failure; *phEventMultiSem is untouched on failure. */
int RTSemEventMultiMake(RTSEMEVENTMULTI *phEventMultiSem, uint32_t fFlags, RTLOCKVALCLASS hClass,
                        const char *pszName);

/** Destroys the semaphore; waiters wake with ERR_OBJECT_DESTROYED. Null gives SUCCESS; an
 *  unreadable or dead handle ERR_BAD_ARGUMENT. */
int RTSemEventMultiFree(RTSEMEVENTMULTI hEventMultiSem);

/** Sets the semaphore: every waiter, present and future, passes until it is cleared. Returns
 *  SUCCESS, ERR_BAD_ARGUMENT (bad handle) or the converted native failure. */
int RTSemEventMultiSet(RTSEMEVENTMULTI hEventMultiSem);

/** Clears the semaphore: later waits block. Returns as RTSemEventMultiSet. */
int RTSemEventMultiClear(RTSEMEVENTMULTI hEventMultiSem);

/** Waits until the semaphore is set; flags and timeout as for RTSemEventWaitFlags. Returns as
 *  RTSemEventWaitFlags, except that every handle and flag fault gives ERR_BAD_ARGUMENT. */
int RTSemEventMultiWaitFlags(RTSEMEVENTMULTI hEventMultiSem, uint32_t fFlags, uint64_t uTimeout);

/** Waits up to cMillies milliseconds (RT_INDEFINITE_WAIT for ever), continuing after alerts. */
int RTSemEventMultiWaitMs(RTSEMEVENTMULTI hEventMultiSem, uint32_t cMillies);

/* --- Critical section --------------------------------------------------------------------------
 */

/** Sets up *pCritSect, free. fFlags: CS_... (0 to 15; 0x10 is accepted and dropped); hClass,
 *  uSubClass and pszName are for the lock validator. Returns SUCCESS, ERR_BAD_POINTER,
 *  ERR_BAD_ARGUMENT (flags), or the failure of creating the wake-up event, which is then also
 *  stored in uMagic so that every later acquire fails with ERR_OBJECT_DESTROYED. */
int RTCritSectSetUp(RTCRITSECT *pCritSect, uint32_t fFlags, RTLOCKVALCLASS hClass,
                    uint32_t uSubClass, const char *pszName);

/** Enters the section, waiting while another thread owns it; the owner may nest unless
 *  CS_NO_NESTING is set. Returns SUCCESS, ERR_NESTING_FORBIDDEN (the section is left held once),
 *  ERR_OBJECT_DESTROYED (not set up, or torn down while waiting) or ERR_BAD_POINTER. */
int RTCritSectAcquire(RTCRITSECT *pCritSect);

/** Enters the section only if that needs no wait. Returns SUCCESS, ERR_LOCK_BUSY (another thread
 *  owns it), ERR_NESTING_FORBIDDEN or ERR_BAD_POINTER. */
int RTCritSectTryAcquire(RTCRITSECT *pCritSect);

/** Leaves one level of the caller's entry; the last one hands the section to a waiting thread.
 *  Must be called by the owner. Returns SUCCESS or ERR_BAD_POINTER. */
int RTCritSectLeave(RTCRITSECT *pCritSect);

/** Tears the section down; threads waiting in RTCritSectAcquire wake with ERR_OBJECT_DESTROYED.
 *  Returns the status of freeing the wake-up event, or ERR_BAD_POINTER. */
int RTCritSectTearDown(RTCRITSECT *pCritSect);

/* --- Spin mutex ---------------------------------------------------------------------------------
 */

/** Creates a spin mutex in *phSpinMtx; fFlags 0 or SPINMUTEX_FLAGS_INTERRUPT_SAFE. Returns
 *  SUCCESS, ERR_BAD_POINTER, ERR_BAD_ARGUMENT, ERR_OUT_OF_MEMORY or the failure of setting up its
 *  section; *phSpinMtx is untouched on failure. */
int RTSpinMutexMake(RTSPINMUTEX *phSpinMtx, uint32_t fFlags);

/** Takes the mutex, waiting while another thread holds it. Returns SUCCESS, ERR_NESTING_FORBIDDEN
 *  (the caller holds it already; it stays held once), ERR_OBJECT_DESTROYED or ERR_BAD_HANDLE. */
int RTSpinMutexTake(RTSPINMUTEX hSpinMtx);

/** Gives the mutex back. Returns SUCCESS or ERR_BAD_HANDLE. */
int RTSpinMutexGive(RTSPINMUTEX hSpinMtx);

/** Destroys the mutex. Returns SUCCESS, ERR_BAD_ARGUMENT for a null handle, or the failure of
 *  tearing down its section (the block is then kept). */
int RTSpinMutexFree(RTSPINMUTEX hSpinMtx);

/* --- Read-write semaphore ----------------------------------------------------------------------
 */

/** Creates a read-write semaphore in *phRWSem; fFlags 0 or SEMRW_FLAGS_NO_VALIDATION. Returns
 *  SUCCESS, ERR_BAD_POINTER, ERR_BAD_ARGUMENT, ERR_OUT_OF_MEMORY or the failure of making one of
 *  its parts; *phRWSem is untouched on failure. */
int RTSemRWMake(RTSEMRW *phRWSem, uint32_t fFlags, RTLOCKVALCLASS hClass, uint32_t uSubClass,
                const char *pszName);

/** Takes the semaphore for writing, waiting up to cMillies milliseconds (0 only tries,
 *  RT_INDEFINITE_WAIT for ever). The writer may nest. Returns SUCCESS, ERR_TIMED_OUT,
 *  ERR_OBJECT_DESTROYED (freed while waiting), ERR_BAD_HANDLE, or a failure of its parts. */
int RTSemRWAcquireWrite(RTSEMRW hRWSem, uint32_t cMillies);

/** Releases one level of the caller's write lock and wakes a queued writer, if any. Returns
 *  SUCCESS, ERR_NOT_LOCK_OWNER, ERR_WRONG_STATE (the writer still holds read locks; nothing is
 *  released), ERR_BAD_HANDLE, or the failure of waking the writer. */
int RTSemRWReleaseWrite(RTSEMRW hRWSem);

/** Destroys the semaphore. Null gives SUCCESS; ERR_BAD_HANDLE for an unreadable or dead handle;
 *  ERR_LOCK_BUSY while it is held, in which case it stays usable. */
int RTSemRWFree(RTSEMRW hRWSem);

RT_C_DECLS_END
