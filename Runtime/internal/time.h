// Runtime/internal/time.h: what the clocks learn from the rest of the runtime.
#pragma once

#include <zema/time.h>

/** Windows only: the Windows bootstrap hands over the version code it computed (0 when unknown)
 *  and its ntdll module handle (null when none), which the monotonic clock's source choice uses
 *  on its first call. Until called, the clock asks GetVersion and GetModuleHandleW itself. */
void rtTimeWinSetBootstrapInfo(uint32_t uWinVersionCode, void *hModNtDll);

/** Windows only: the monotonic clock's sources, for tests. */
enum RTTIMEWINSOURCE
{
    RTTIMEWINSOURCE_NONE = 0,       ///< not chosen yet
    RTTIMEWINSOURCE_TICK_COUNT,     ///< GetTickCount, Windows NT 3.1
    RTTIMEWINSOURCE_INTERRUPT_TIME, ///< RtlGetInterruptTimePrecise
    RTTIMEWINSOURCE_SHARED_DATA,    ///< the interrupt time of the shared user data page
};

/** Windows only: the source the monotonic clock chose (choosing it if not done yet). */
RTTIMEWINSOURCE rtTimeWinMonotonicSource(void);

/** Windows only: one reading of a given source in nanoseconds. */
uint64_t rtTimeWinReadSource(RTTIMEWINSOURCE enmSource);
