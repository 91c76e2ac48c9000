// Runtime/common/time/timederived.cpp: a wall clock carried forward on a fast counter between
// real readings; portable (the back ends choose the counter and the wall clock).
#include "internal/time.h"

namespace {

/** A measured span longer than this would overflow the rate's fixed-point quotient; such a span
 *  (a caller silent for seconds) moves the base and keeps the rate. */
constexpr int64_t kcNsMaxSpan = INT64_C(2000000000);
/** A base serves this many times the span its rate was measured over: the rate's error grows
 *  with the interval, and the span of the next measurement with it. */
constexpr unsigned kcIntervalPerSpan = 4;
/** A reading pair whose two counter values lie further apart than 1/1024 of the span (the
 *  thread was held up around the wall clock's call) is too blurred to measure with. */
constexpr unsigned kcShiftBlur = 10;
/** A new rate off the old one by more than 1/1024: the wall clock was set or the counter jumped.
 *  Adjustments that slew the clock stay far below (at most 500 parts per million). */
constexpr unsigned kcShiftRateJump = 10;

/** Stores a new base; the caller holds the sequence odd. cTicksValid 0 measures the rate. */
void storeBase(RTTIMEDERIVEDCLOCK *pClock, uint64_t uCounter, int64_t i64Ns, uint64_t uMult,
               uint64_t cTicksValid)
{
    pClock->uCounterBase.store(uCounter, std::memory_order_relaxed);
    pClock->i64NsBase.store(i64Ns, std::memory_order_relaxed);
    pClock->uNsPerTickQ32.store(uMult, std::memory_order_relaxed);
    pClock->cTicksValid.store(cTicksValid, std::memory_order_relaxed);
    pClock->fHaveBase.store(1, std::memory_order_relaxed);
}

/** What a fresh reading pair does to the base; the caller holds the sequence odd. */
void updateBase(RTTIMEDERIVEDCLOCK *pClock, uint64_t uCounter, uint64_t cBlur, int64_t i64Now)
{
    uint64_t const uBase = pClock->uCounterBase.load(std::memory_order_relaxed);
    int64_t const i64Base = pClock->i64NsBase.load(std::memory_order_relaxed);
    uint64_t const uMult = pClock->uNsPerTickQ32.load(std::memory_order_relaxed);
    if (!pClock->fHaveBase.load(std::memory_order_relaxed) || uCounter <= uBase
        || i64Now <= i64Base) {
        // The first reading, or a counter or clock that went back: measure from here.
        storeBase(pClock, uCounter, i64Now, 0, 0);
        return;
    }
    uint64_t const cTicks = uCounter - uBase;
    int64_t const cNs = i64Now - i64Base;
    if (cNs > kcNsMaxSpan) {
        storeBase(pClock, uCounter, i64Now, uMult, 0);
        if (uMult) // the interval's length follows from the rate alone
            pClock->cTicksValid.store((static_cast<uint64_t>(RTTIMEDERIVED_MAX_INTERVAL_NS) << 32)
                                          / uMult,
                                      std::memory_order_relaxed);
        return;
    }
    if (cNs < RTTIMEDERIVED_MIN_SPAN_NS || cBlur > (cTicks >> kcShiftBlur))
        return; // too short or too blurred to measure with: the base stays, this call read
    uint64_t const uNew = (static_cast<uint64_t>(cNs) << 32) / cTicks;
    if (!uNew) { // over 2^32 ticks a nanosecond: no counter to carry a clock on
        storeBase(pClock, uCounter, i64Now, 0, 0);
        return;
    }
    if (uMult && (uNew > uMult ? uNew - uMult : uMult - uNew) > (uMult >> kcShiftRateJump)) {
        storeBase(pClock, uCounter, i64Now, 0, 0);
        return;
    }
    uint64_t cTicksValid = cTicks * kcIntervalPerSpan;
    uint64_t const cTicksMax = (static_cast<uint64_t>(RTTIMEDERIVED_MAX_INTERVAL_NS) << 32) / uNew;
    if (cTicksValid > cTicksMax)
        cTicksValid = cTicksMax;
    storeBase(pClock, uCounter, i64Now, uNew, cTicksValid);
}

} // namespace

int64_t rtTimeDerivedRebase(RTTIMEDERIVEDCLOCK *pClock)
{
    uint64_t const uBefore = pClock->pfnCounter();
    int64_t const i64Now = pClock->pfnWall();
    uint64_t const uAfter = pClock->pfnCounter();
    uint32_t uSeq = pClock->uSeq.load(std::memory_order_relaxed);
    if ((uSeq & 1)
        || !pClock->uSeq.compare_exchange_strong(uSeq, uSeq + 1, std::memory_order_relaxed))
        return i64Now;
    std::atomic_thread_fence(std::memory_order_release);
    if (uAfter >= uBefore)
        updateBase(pClock, uBefore + (uAfter - uBefore) / 2, uAfter - uBefore, i64Now);
    else // the two readings went back: no pair to measure with
        storeBase(pClock, uAfter, i64Now, 0, 0);
    pClock->uSeq.store(uSeq + 2, std::memory_order_release);
    return i64Now;
}
