// Runtime/internal/critsect.h: critical section values shared by the generic locks and tests.
#pragma once

#include <zema/lock.h>
#include <zema/thread.h>

#include <atomic>

#define RTCRITSECT_MAGIC 0x19790326u      ///< set up and usable
#define RTCRITSECT_MAGIC_DEAD 0xE686FCD9u ///< torn down (the complement)

/** idOwner of a section that is free while waiters are counted: the last owner's entry is still
 *  in cContenders, and whoever moves idOwner away from this value takes that entry over. No
 *  native thread has this id (Linux thread ids stay far below it, Windows ones are multiples of
 *  four). */
constexpr RTNATIVETHREAD kRtCritSectHandOff = 0xFFFFFFFEu;

/** The request word (fWakeNeeded): this bit while a waiter may be asleep on the wake-up event
 *  with no wake-up sent to it yet; above it, one unit for every leave between its hand-off and
 *  its last look at the section (a tear-down waits for those as for contenders). */
constexpr uint32_t kRtCritSectWakeNeeded = 1;
constexpr uint32_t kRtCritSectLeaveUnit = 2;

/** The owner of a section its caller holds (the caller's own id). Read atomically: other threads
 *  may be trying to take a hand-off at the same time. */
inline RTNATIVETHREAD rtCritSectOwner(RTCRITSECT *pCritSect)
{
    return std::atomic_ref<uint32_t>(pCritSect->idOwner).load(std::memory_order_relaxed);
}

/* --- Test hook of the tear-down race ---------------------------------------------------------- */

/** Where the race hook is called: a contender has counted itself and is about to wait on the
 *  wake-up event; a tear-down waits for the contenders still counted to leave; a leave has left
 *  the section in the hand-off state and is about to signal the wake-up event. */
enum RTCRITSECTRACEPOINT
{
    RTCRITSECT_RACE_CONTENDER_COUNTED = 1,
    RTCRITSECT_RACE_TEARDOWN_WAITS = 2,
    RTCRITSECT_RACE_LEAVE_SIGNALS = 3
};

typedef void FNRTCRITSECTRACEHOOK(RTCRITSECT *pCritSect, RTCRITSECTRACEPOINT enmPoint);

/** Tests only: called at the race points above (on the slow paths only) so that a test can hold
 *  a contender inside the window while a tear-down runs. Null in production. */
extern std::atomic<FNRTCRITSECTRACEHOOK *> g_pfnRtCritSectRaceHook;
