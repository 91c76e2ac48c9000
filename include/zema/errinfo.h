// include/zema/errinfo.h: the error information record, an optional out-parameter that carries a
// status and a formatted explanation, printed by %RTeic and %RTeim.
#pragma once

#include <stdarg.h>
#include <zema/cdefs.h>

/** Set in fInfoFlags of every initialised record. */
#define RTERRINFO_MAGIC 0xBABE0000u
/** Set in fInfoFlags while the record holds an error. */
#define RTERRINFO_F_SET 0x00000004u

/** Error information record. pszText is the caller's buffer of cbText bytes; the message is the
 *  NUL-terminated text in it. */
typedef struct RTERRINFO
{
    uint32_t fInfoFlags;
    int32_t rcInfo;
    size_t cbText;
    char *pszText;
} RTERRINFO;

RT_C_DECLS_BEGIN

/** Initialises pErrInfo over the caller's buffer pszText of cbText bytes (may be null and 0) and
 *  returns pErrInfo. */
RTERRINFO *RTErrInfoInit(RTERRINFO *pErrInfo, char *pszText, size_t cbText);

/** Clears the error of pErrInfo (flag, status and text); null is ignored. */
void RTErrInfoClear(RTERRINFO *pErrInfo);

/** Records rc and the formatted message (bounded by the buffer) in pErrInfo, which may be null.
 *  Returns rc. */
int RTErrInfoSetF(RTERRINFO *pErrInfo, int rc, const char *pszFormat, ...);

/** RTErrInfoSetF with a va_list. */
int RTErrInfoSetV(RTERRINFO *pErrInfo, int rc, const char *pszFormat, va_list args);

RT_C_DECLS_END
