// Runtime/internal/critsect.h: critical section values shared by the generic locks and tests.
#pragma once

#include <zema/lock.h>

#define RTCRITSECT_MAGIC 0x19790326u      ///< set up and usable
#define RTCRITSECT_MAGIC_DEAD 0xE686FCD9u ///< torn down (the complement)

/* --- Test hook of the tear-down race ---------------------------------------------------------- */

/** Where the race hook is called: a contender has counted itself and is about to wait on the
 *  wake-up event; a tear-down waits for the contenders still counted to leave. */
enum RTCRITSECTRACEPOINT
{
    RTCRITSECT_RACE_CONTENDER_COUNTED = 1,
    RTCRITSECT_RACE_TEARDOWN_WAITS = 2
};

typedef void FNRTCRITSECTRACEHOOK(RTCRITSECT *pCritSect, RTCRITSECTRACEPOINT enmPoint);

/** Tests only: called at the race points above (on the slow paths only) so that a test can hold
 *  a contender inside the window while a tear-down runs. Null in production. */
extern FNRTCRITSECTRACEHOOK *volatile g_pfnRtCritSectRaceHook;
