// Runtime/r3/posix/time-posix.cpp: the clocks from clock_gettime; POSIX back end only.
#include "internal/time.h"

#include <time.h>

uint64_t RTTimeMonotonicNs(void)
{
    struct timespec Ts;
    clock_gettime(CLOCK_MONOTONIC, &Ts);
    return static_cast<uint64_t>(Ts.tv_sec) * 1000000000u + static_cast<uint64_t>(Ts.tv_nsec);
}

RTTIMESPEC *RTTimeWallNow(RTTIMESPEC *pTime)
{
    struct timespec Ts;
    clock_gettime(CLOCK_REALTIME, &Ts);
    pTime->i64Ns = static_cast<int64_t>(Ts.tv_sec) * 1000000000 + Ts.tv_nsec;
    return pTime;
}

RTTIMESPEC *rtTimeWallStamp(RTTIMESPEC *pTime)
{
    return RTTimeWallNow(pTime); // clock_gettime needs no system call
}
