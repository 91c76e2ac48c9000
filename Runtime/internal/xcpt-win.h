// Runtime/internal/xcpt-win.h: the unhandled-exception filter and the crash report it writes;
// Windows back end.
#pragma once

#include "internal/win.h"

struct LOGINSTANCE;

/** The runtime's unhandled-exception filter. Writes the crash report to the release logger, else
 *  to the default logger, never creating one, and then hands the exception to the filter it
 *  replaced (rtR3WinXcptSetPrevFilter); returns that filter's answer, or EXCEPTION_CONTINUE_SEARCH
 *  when there is none. A nested entry (a fault inside the filter or another thread's crash
 *  while it reports) and a fault inside an assertion report skip the report. */
LONG WINAPI rtR3WinUnhandledXcptFilter(EXCEPTION_POINTERS *pXcptPtrs);

/** The filter with the process environment block it reads the modules and the command line
 *  from; the filter passes the real one. pvPeb may be anything: it is checked before use. */
LONG rtR3WinXcptFilterWithPeb(EXCEPTION_POINTERS *pXcptPtrs, const void *pvPeb);

/** The calling thread's process environment block, as the filter reads it. */
const void *rtR3WinXcptCurrentPeb(void);

/** Records the filter to chain to (null: none) and returns the one recorded before. */
LPTOP_LEVEL_EXCEPTION_FILTER rtR3WinXcptSetPrevFilter(LPTOP_LEVEL_EXCEPTION_FILTER pfnPrev);

/** Readable memory for the crash report: cb bytes at pv lie outside the 4096 bytes at either end
 *  of the address space and in committed pages that may be read. Asks the memory manager rather
 *  than touching the bytes, so a wild pointer never faults. */
bool rtR3WinXcptCanRead(const void *pv, size_t cb);
