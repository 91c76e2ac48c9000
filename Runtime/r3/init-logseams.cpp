// Runtime/r3/init-logseams.cpp: where initialisation and the loader meet the loggers. No logger
// exists yet, so both seams do nothing; the logger connects here. Shared by every back end.
#include "internal/init.h"

void rtR3AssertLogRel(const char *pszFile, unsigned uLine, const char *pszFunction,
                      const char *pszExpr, const char *pszFormat, ...)
{
    // Goes to the release logger only; without one there is nowhere to write.
    (void)pszFile;
    (void)uLine;
    (void)pszFunction;
    (void)pszExpr;
    (void)pszFormat;
}

void rtR3FlushLoggersAtExit(void)
{
    // Nothing to flush until the default and release loggers exist.
}
