// bench/win/bench-clock-win.h: the clock of the timed drivers under Wine.
#pragma once

#include "internal/win.h"

/** Seconds on the performance counter. */
inline double benchNow()
{
    static LARGE_INTEGER s_Freq;
    if (!s_Freq.QuadPart)
        QueryPerformanceFrequency(&s_Freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)s_Freq.QuadPart;
}
