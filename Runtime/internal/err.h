// Runtime/internal/err.h: what the native error converters share with the rest of the runtime.
#pragma once

#include <zema/err.h>
#include <stdarg.h>

/** Where a converter met a native number it has no mapping for. The texts are fixed, so the
 *  release log reads the same whichever compiler built the runtime. */
struct RTERRUNMAPPEDSITE
{
    const char *pszFile; ///< source path of the converter, e.g. "Runtime/win/RTErrConvertFromWin32"
    int iLine;           ///< line reported with the path
    const char *pszFunction;  ///< the converter's signature
    const char *pszMsgFormat; ///< printf-style message; the arguments follow in the va_list
};

/** Receives every unmapped native number. It writes the two release-log lines: first
 *  "AssertLogRel %s(%d) %s: %s\n" with the site and a null expression, then the site's message.
 *  Each of the two writes looks the release logger up anew and writes nothing when none exists. */
typedef void FNRTERRUNMAPPEDREPORTER(const RTERRUNMAPPEDSITE *pSite, va_list va);

/** Installs the reporter (null removes it) and returns the previous one. The release logger
 *  installs itself here, so the converters do not pull the logger into every program; until a
 *  reporter is installed an unmapped number leaves no trace but the status. */
FNRTERRUNMAPPEDREPORTER *rtErrSetUnmappedReporter(FNRTERRUNMAPPEDREPORTER *pfnReporter);

/** Hands an unmapped number to the installed reporter, if any; the arguments fill the site's
 *  message format. */
void rtErrReportUnmapped(const RTERRUNMAPPEDSITE *pSite, ...);

/** POSIX back end only: converts the host's own errno value. The host numbers differ from the
 *  Microsoft runtime's above 34, so they are translated by symbolic name first. */
int rtErrConvertFromHostErrno(int iHostErrno);
