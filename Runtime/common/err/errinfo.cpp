// The error information record; portable.
#include <zema/errinfo.h>
#include <zema/format.h>

// Keeps a status code and its message in a record the caller owns: initialise it once, then set
// and clear it as often as needed. Both setters hand rc back, so a failure can be recorded in the
// return statement itself.
RTERRINFO *RTErrInfoInit(RTERRINFO *pErrInfo, char *pszText, size_t cbText)
{
    pErrInfo->fInfoFlags = RTERRINFO_MAGIC;
    pErrInfo->rcInfo = 0;
    pErrInfo->cbText = pszText ? cbText : 0;
    pErrInfo->pszText = pszText;
    if (pErrInfo->cbText)
        pszText[0] = '\0';
    return pErrInfo;
}

void RTErrInfoClear(RTERRINFO *pErrInfo)
{
    if (!pErrInfo)
        return;
    pErrInfo->fInfoFlags &= ~RTERRINFO_F_SET;
    pErrInfo->rcInfo = 0;
    if (pErrInfo->cbText && pErrInfo->pszText)
        pErrInfo->pszText[0] = '\0';
}

int RTErrInfoSetV(RTERRINFO *pErrInfo, int rc, const char *pszFormat, va_list args)
{
    // Without a record the text is dropped and rc still comes back.
    if (!pErrInfo)
        return rc;
    if (pErrInfo->cbText && pErrInfo->pszText)
        RTStrBufPrintfV(pErrInfo->pszText, pErrInfo->cbText, pszFormat, args);
    pErrInfo->rcInfo = rc;
    pErrInfo->fInfoFlags |= RTERRINFO_F_SET;
    return rc;
}

int RTErrInfoSetF(RTERRINFO *pErrInfo, int rc, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    RTErrInfoSetV(pErrInfo, rc, pszFormat, args);
    va_end(args);
    return rc;
}
