// include/zema/thread.h: the thread registry as the rest of the runtime sees it: the calling
// thread's record and name, and the lock counts the logger prints.
//
// The runtime keeps a record for every thread it knows: runtime start-up adopts the calling
// thread as "main"; other threads are known only once they are registered.
#pragma once

#include <zema/cdefs.h>
#include <zema/err.h>

/** A thread record. */
typedef struct RTTHREADINT *RTTHREAD;
#define NIL_RTTHREAD ((RTTHREAD)0)

/** Native thread id (the Windows thread id, the Linux tid). */
typedef uint32_t RTNATIVETHREAD;
#define NIL_RTNATIVETHREAD ((RTNATIVETHREAD)0xFFFFFFFFu)

/** Thread types run from 0 to RTTHREADTYPE_COUNT - 1; the adopted main thread has type 4. */
#define RTTHREADTYPE_MAIN 4u
#define RTTHREADTYPE_COUNT 12u

/** Thread states. */
#define TSTATE_STARTING 1u ///< record created, not yet running
#define TSTATE_ENDED 2u    ///< the thread has ended
#define TSTATE_RUNNING 3u
#define TSTATE_WAIT_CRITSECT 4u   ///< blocked entering a critical section
#define TSTATE_WAIT_EVENT 5u      ///< blocked on an event semaphore
#define TSTATE_WAIT_EVENTMULTI 6u ///< blocked on a multi-release event semaphore
#define TSTATE_WAIT_RW_WRITE 10u  ///< blocked on a read-write semaphore for writing

/** Creation flag: others may wait for the thread to end. */
#define TCREATE_WAITABLE 0x1u

RT_C_DECLS_BEGIN

/** Returns the calling thread's record, or NIL_RTTHREAD when the thread was never registered.
 *  No reference is taken: the record is the calling thread's own. */
RTTHREAD RTThreadCurrentRecord(void);

/** Returns the calling thread's name (at most 15 bytes and a NUL), or null when the thread was
 *  never registered. The text lives as long as the thread's record. */
const char *RTThreadCurrentName(void);

/** Returns the native id of the calling thread. Never fails. */
RTNATIVETHREAD RTThreadNativeSelf(void);

/** Suspends the calling thread for at least cMillies milliseconds (0 gives up the rest of its
 *  time slice). On Windows the pause goes through the back end's system-call table, so a test
 *  can record pauses instead of waiting them out. Never fails. */
void RTThreadSleep(uint32_t cMillies);

/** Returns the number of read locks the thread holds as the lock validator counts them: 0 for
 *  NIL_RTTHREAD, ERR_BAD_HANDLE (as the count) for a record that is not alive. */
int32_t RTThreadLockCountRead(RTTHREAD hThread);

/** Returns the number of write locks the thread holds, as RTThreadLockCountRead does. */
int32_t RTThreadLockCountWrite(RTTHREAD hThread);

RT_C_DECLS_END
