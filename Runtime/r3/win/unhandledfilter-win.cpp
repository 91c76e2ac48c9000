// Runtime/r3/win/unhandledfilter-win.cpp: the runtime's unhandled-exception filter, installed
// by the Windows bootstrap. Without a logger there is nothing to report to, so it hands every
// exception to the filter it replaced; Win32 back end.
#include "internal/init-win.h"

LONG WINAPI rtR3WinUnhandledXcptFilter(PEXCEPTION_POINTERS pXcptPtrs)
{
    LPTOP_LEVEL_EXCEPTION_FILTER pfnPrev = g_pfnUnhandledXcptFilter;
    if (pfnPrev)
        return pfnPrev(pXcptPtrs);
    return EXCEPTION_CONTINUE_SEARCH;
}
