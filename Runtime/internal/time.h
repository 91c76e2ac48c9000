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

/** The wall clock of time stamps (the logger's time-of-day field): RTTimeWallNow's clock, read
 *  more cheaply where that clock costs a system call. On Windows with the precise system time
 *  and an invariant time-stamp counter the time is carried forward on the counter between real
 *  readings (see RTTIMEDERIVEDCLOCK); elsewhere it is a direct reading. */
RTTIMESPEC *rtTimeWallStamp(RTTIMESPEC *pTime);

#include <atomic>

/** A wall clock carried forward on a fast counter of steady but unknown rate, between real
 *  readings of the wall clock (the base):
 *  - until the rate is known, every call reads the wall clock; the rate is measured over at
 *    least RTTIMEDERIVED_MIN_SPAN_NS from the first reading;
 *  - then a base serves counter values up to four times the span its rate was measured over,
 *    at most one second ahead; the first call behind that, or with a counter below the base,
 *    reads the wall clock again, and the span since the last base measures the rate anew;
 *  - a rate off the last one by more than 1/1024 (the wall clock was set, or the counter
 *    jumped) starts the measurement over; so does a counter or wall clock that went back.
 *  A derived time differs from a direct reading by what the rate's error adds up to within one
 *  interval, normally well under a microsecond; at a new base it may step back by as much.
 *  Every caller shares one instance; a zero-initialised record with both sources set is ready.
 *  The sources are fields so tests can drive the clock. */
/** A 64-bit field of RTTIMEDERIVEDCLOCK, kept as two 32-bit halves: the clock's sequence
 *  already makes the halves a reader takes match, and on the 32-bit build a 64-bit atomic
 *  access goes through the floating-point unit, several times slower than two plain moves. */
template <typename T> struct RTTIMEDERIVEDFIELD
{
    std::atomic<uint32_t> uLo, uHi;

    T load(std::memory_order enmOrder) const
    {
        uint32_t const uLow = uLo.load(enmOrder);
        return static_cast<T>((static_cast<uint64_t>(uHi.load(enmOrder)) << 32) | uLow);
    }
    void store(T uValue, std::memory_order enmOrder)
    {
        uLo.store(static_cast<uint32_t>(static_cast<uint64_t>(uValue)), enmOrder);
        uHi.store(static_cast<uint32_t>(static_cast<uint64_t>(uValue) >> 32), enmOrder);
    }
};

struct RTTIMEDERIVEDCLOCK
{
    /** The counter: ticks of a steady rate, the same on every processor. */
    uint64_t (*pfnCounter)(void);
    /** The wall clock (a system call, precise to a microsecond or better): ns since 1970. */
    int64_t (*pfnWall)(void);
    /** Odd while a caller writes the fields below. */
    std::atomic<uint32_t> uSeq;
    /** 0 until the first reading. */
    std::atomic<uint32_t> fHaveBase;
    /** The counter at the base. */
    RTTIMEDERIVEDFIELD<uint64_t> uCounterBase;
    /** The base serves counter values below uCounterBase + cTicksValid; 0 while the rate is
     *  measured. */
    RTTIMEDERIVEDFIELD<uint64_t> cTicksValid;
    /** The wall time at the base. */
    RTTIMEDERIVEDFIELD<int64_t> i64NsBase;
    /** Nanoseconds per tick, 32.32 fixed point; 0 while unknown. */
    RTTIMEDERIVEDFIELD<uint64_t> uNsPerTickQ32;
};

/** The shortest span the counter's rate is measured over. */
#define RTTIMEDERIVED_MIN_SPAN_NS INT64_C(4000000)
/** The longest a base serves. */
#define RTTIMEDERIVED_MAX_INTERVAL_NS INT64_C(1000000000)

/** The derived wall time after the fast path found no base to serve uCounter: reads the wall
 *  clock and, unless another caller is at it, moves the base. */
int64_t rtTimeDerivedRebase(RTTIMEDERIVEDCLOCK *pClock);

/** (a * b) >> 32 without a 128-bit type; exact while the result fits in 64 bits. */
inline uint64_t rtTimeMulShr32(uint64_t a, uint64_t b)
{
    if (!((a | b) >> 32)) // the common case of a tick count and rate below 2^32: one product
        return (static_cast<uint64_t>(static_cast<uint32_t>(a)) * static_cast<uint32_t>(b)) >> 32;
    uint64_t const aHi = a >> 32, aLo = static_cast<uint32_t>(a);
    uint64_t const bHi = b >> 32, bLo = static_cast<uint32_t>(b);
    return ((aHi * bHi) << 32) + aHi * bLo + aLo * bHi + ((aLo * bLo) >> 32);
}

/** The derived wall time in ns since 1970 for uCounter, a reading of the clock's counter taken
 *  by the caller just before (see RTTIMEDERIVEDCLOCK). Any thread. Inline, with the counter
 *  read where the caller knows it: the logger asks once per line. */
inline int64_t rtTimeDerivedAt(RTTIMEDERIVEDCLOCK *pClock, uint64_t uCounter)
{
    uint32_t const uSeq = pClock->uSeq.load(std::memory_order_acquire);
    if (!(uSeq & 1)) {
        // Acquire loads keep the second look at the sequence behind them (plain moves on x86).
        uint64_t const uMult = pClock->uNsPerTickQ32.load(std::memory_order_acquire);
        uint64_t const cTicksValid = pClock->cTicksValid.load(std::memory_order_acquire);
        uint64_t const uBase = pClock->uCounterBase.load(std::memory_order_acquire);
        int64_t const i64Base = pClock->i64NsBase.load(std::memory_order_acquire);
        if (cTicksValid && pClock->uSeq.load(std::memory_order_relaxed) == uSeq) {
            uint64_t const cTicks = uCounter - uBase; // below the base: huge
            if (cTicks < cTicksValid)
                return i64Base + static_cast<int64_t>(rtTimeMulShr32(cTicks, uMult));
        }
    }
    return rtTimeDerivedRebase(pClock);
}

/** The derived wall time in ns since 1970 (see RTTIMEDERIVEDCLOCK). Any thread. */
inline int64_t rtTimeDerivedNow(RTTIMEDERIVEDCLOCK *pClock)
{
    return rtTimeDerivedAt(pClock, pClock->pfnCounter());
}
