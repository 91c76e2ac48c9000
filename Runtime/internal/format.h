// Runtime/internal/format.h: pieces shared by the format engine, the %R handlers and the status
// printers.
#pragma once

#include <zema/format.h>

/** Hex digits of a pointer as the bad-pointer markers print it: 8 on the product, 16 on a 64-bit
 *  host. */
#define RTFMT_PTR_DIGITS ((int)(sizeof(void *) * 2))

/** True when p lies within 4096 of either end of the address space and must not be read. */
inline bool rtFmtIsBadPtr(const void *p)
{
    uintptr_t u = (uintptr_t)p;
    return u < 4096u || u >= (uintptr_t)0 - 4096u;
}

/** Emits cch copies of ch (padding). Returns the count the sink gave. */
size_t rtFmtEmitFill(PFNFMTOUTPUT pfnOutput, void *pvOutput, char ch, size_t cch);

/** Emits the marker of a bad pointer: "<NULL>" for null, "<%0*x<pszMarker>>" otherwise, padded
 *  to cchWidth with spaces (after it with FMT_LEFT). */
size_t rtFmtEmitBadPtr(PFNFMTOUTPUT pfnOutput, void *pvOutput, const void *pv,
                       const char *pszMarker, int cchWidth, uint32_t fFlags);

/** Length of psz, at most cchMax, scanned a word at a time (the CRT's scan is slow on some
 *  hosts). */
size_t rtFmtStrNLen(const char *psz, size_t cchMax);

/** Handles the directive after "%R": *ppszFormat points at the character after the R. */
size_t rtFmtRuntimeType(PFNFMTOUTPUT pfnOutput, void *pvOutput, const char **ppszFormat,
                        va_list *pArgs, int cchWidth, int cchPrecision, uint32_t fFlags,
                        char chArgSize);
