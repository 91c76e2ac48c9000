// Runtime/r3/init-logseams.cpp: where initialisation and the loader meet the loggers: their
// "AssertLogRel" lines and the exit flush. Shared by every back end.
#include "internal/init.h"
#include "internal/log.h"

#include <zema/assert.h>

#include <stdarg.h>

void rtR3AssertLogRel(const char *pszFile, unsigned uLine, const char *pszFunction,
                      const char *pszExpr, const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    RTAssertLogRelV(pszExpr, uLine, pszFile, pszFunction, pszFormat, va);
    va_end(va);
}

void rtR3FlushLoggersAtExit(void)
{
    rtLogFlushAtExit();
}
