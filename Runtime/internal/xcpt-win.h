// Runtime/internal/xcpt-win.h: the unhandled-exception filter and the crash report it writes;
// Windows back end.
#pragma once

#include "internal/init-win.h"

// rtR3WinUnhandledXcptFilter itself is declared with the bootstrap that installs it: it writes
// the crash report to the release logger, else to the default logger, never creating one, and
// then hands the exception to the filter it replaced (g_pfnUnhandledXcptFilter), returning that
// filter's answer, or EXCEPTION_CONTINUE_SEARCH when there is none. A nested entry (a fault
// inside the filter, or another thread's crash while it reports) and a fault inside an
// assertion report skip the report.

/** The filter with the process environment block it reads the modules and the command line
 *  from; the filter passes the real one. pvPeb may be anything: it is checked before use. */
LONG rtR3WinXcptFilterWithPeb(EXCEPTION_POINTERS *pXcptPtrs, const void *pvPeb);

/** The calling thread's process environment block, as the filter reads it. */
const void *rtR3WinXcptCurrentPeb(void);

/** Readable memory for the crash report: cb bytes at pv lie outside the 4096 bytes at either end
 *  of the address space and in committed pages that may be read. Asks the memory manager rather
 *  than touching the bytes, so a wild pointer never faults. */
bool rtR3WinXcptCanRead(const void *pv, size_t cb);
