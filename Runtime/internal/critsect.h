// Runtime/internal/critsect.h: critical section values shared by the generic locks and tests.
#pragma once

#include <zema/lock.h>
#include <zema/thread.h>

#include <atomic>

#define RTCRITSECT_MAGIC 0x19790326u      ///< set up and usable
#define RTCRITSECT_MAGIC_DEAD 0xE686FCD9u ///< torn down (the complement)

/** idOwner while a section is handed off (kRtCritSectHandedOff in the request word) and until
 *  the thread that takes the hand-off has stored its own id: a hint for the entry paths, which
 *  then try the take. No native thread has this id (Linux thread ids stay far below it, Windows
 *  ones are multiples of four). */
constexpr RTNATIVETHREAD kRtCritSectHandOff = 0xFFFFFFFEu;

/** The request word (fWakeNeeded). kRtCritSectWakeNeeded while a waiter may be asleep on the
 *  wake-up event with no wake-up sent to it yet; kRtCritSectHandedOff while the section is free
 *  with waiters counted (the last owner's entry is still in cContenders, and whoever clears this
 *  bit first takes that entry over); above them, one kRtCritSectLeaveUnit for every leave between
 *  its hand-off and its signal of the wake-up event (a tear-down waits for those as for
 *  contenders). The request and the hand-off share the word so that a leave hands off and reads
 *  the request in one atomic operation, and touches the section no more unless it is counted. */
constexpr uint32_t kRtCritSectWakeNeeded = 1;
constexpr uint32_t kRtCritSectHandedOff = 2;
constexpr uint32_t kRtCritSectLeaveUnit = 4;

/** The owner of a section its caller holds (the caller's own id). Read atomically: other threads
 *  may be trying to take a hand-off at the same time. */
inline RTNATIVETHREAD rtCritSectOwner(RTCRITSECT *pCritSect)
{
    return std::atomic_ref<uint32_t>(pCritSect->idOwner).load(std::memory_order_relaxed);
}

/* --- Test hook of the tear-down race ---------------------------------------------------------- */

/** Where the race hook is called: a contender has counted itself and is about to wait on the
 *  wake-up event; a tear-down waits for the contenders still counted to leave; a leave has handed
 *  the section off and is about to signal the wake-up event; a counted contender is about to ask
 *  for a wake-up; a leave with waiters counted has looked at the request word and is about to
 *  hand the section off; a leave has handed the section off without a wake-up to send (it must
 *  not touch the section after this: its next owner may have freed it). */
enum RTCRITSECTRACEPOINT
{
    RTCRITSECT_RACE_CONTENDER_COUNTED = 1,
    RTCRITSECT_RACE_TEARDOWN_WAITS = 2,
    RTCRITSECT_RACE_LEAVE_SIGNALS = 3,
    RTCRITSECT_RACE_CONTENDER_ASKS = 4,
    RTCRITSECT_RACE_LEAVE_LOOKED = 5,
    RTCRITSECT_RACE_LEAVE_HANDED_OFF = 6
};

typedef void FNRTCRITSECTRACEHOOK(RTCRITSECT *pCritSect, RTCRITSECTRACEPOINT enmPoint);

/** Tests only: called at the race points above (on the slow paths only) so that a test can hold
 *  a contender inside the window while a tear-down runs. Null in production. */
extern std::atomic<FNRTCRITSECTRACEHOOK *> g_pfnRtCritSectRaceHook;
