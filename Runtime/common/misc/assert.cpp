// Runtime/common/misc/assert.cpp: the entry point for broken invariants. For now it writes the
// report to standard error only; the loggers and the runtime's own format directives join once
// they exist, and until then the explanation is written as its unexpanded format text. Portable.
#include "internal/assert.h"

#include <errno.h>
#include <stdio.h>

namespace {

/** A text pointer the report may read: not within 4096 bytes of either end of the address space. */
bool rtAssertIsReadable(const void *pv)
{
    uintptr_t u = (uintptr_t)pv;
    return u >= 4096 && u <= UINTPTR_MAX - 4096;
}

} // namespace

void rtAssertReportV(const char *pszExpr, unsigned uLine, const char *pszFile,
                     const char *pszFunction, const char *pszFormat, va_list va)
{
    (void)va;
    int iSavedErrno = errno;
    fprintf(stderr, "\n!!Assertion Failed!!\nExpression: %s\nLocation  : %s(%d) %s\n",
            rtAssertIsReadable(pszExpr) ? pszExpr : "<none>",
            rtAssertIsReadable(pszFile) ? pszFile : "<none>", (int)uLine,
            rtAssertIsReadable(pszFunction) ? pszFunction : "");
    if (rtAssertIsReadable(pszFormat))
        fprintf(stderr, "%s", pszFormat);
    fflush(stderr);
    errno = iSavedErrno;
}

void RTAssertReleaseFailed(const char *pszExpr, unsigned uLine, const char *pszFile,
                           const char *pszFunction, const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    rtAssertReportV(pszExpr, uLine, pszFile, pszFunction, pszFormat, va);
    va_end(va);
#if defined(__i386__) || defined(__x86_64__)
    __asm__ __volatile__("int3"); // a debugger may continue from here
#else
    __builtin_trap();
#endif
}
