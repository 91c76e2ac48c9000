// Runtime/internal/assert.h: the assertion report without the breakpoint, for the runtime's own
// report paths (the lock validator) that go on after reporting.
#pragma once

#include <zema/assert.h>
#include <stdarg.h>

/** Writes the two-part report of RTAssertReleaseFailed and returns; errno is unchanged. */
void rtAssertReportV(const char *pszExpr, unsigned uLine, const char *pszFile,
                     const char *pszFunction, const char *pszFormat, va_list va);
