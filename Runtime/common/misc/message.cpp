// Runtime/common/misc/message.cpp: program messages on the standard streams; portable.
#include "internal/procinfo.h"

#include <zema/format.h>
#include <zema/mem.h>
#include <zema/message.h>
#include <zema/stream.h>
#include <zema/string.h>

#include <string.h>

namespace {

/** The executable's file name from the process record; empty before initialisation.
 *  Looked up on every message rather than kept: a name taken before initialisation would point
 *  at the start of the path buffer and show the whole path once the record is filled. */
const char *programName()
{
    size_t off = g_rtProcInfo.offExeName;
    if (off >= sizeof(g_rtProcInfo.achExePath) || off > g_rtProcInfo.cchExePath)
        return "";
    return &g_rtProcInfo.achExePath[off];
}

void messageWorker(PRTSTREAM pStream, const char *pszPrefix, const char *pszFormat, va_list args)
{
    if (!pszFormat || pszFormat[0] == '\0' || strcmp(pszFormat, "\n") == 0) {
        RTStreamPrintf(pStream, "\n");
        return;
    }

    const char *pszName = programName();
    char *pszText = nullptr;
    va_list argsCopy;
    va_copy(argsCopy, args);
    int cch = RTStrAllocPrintfV(&pszText, pszFormat, argsCopy, "Runtime/common/misc/message");
    va_end(argsCopy);
    if (cch >= 0 && pszText) {
        const char *psz = pszText;
        while (*psz) {
            const char *pszEnd = strchr(psz, '\n');
            size_t cchLine = pszEnd ? (size_t)(pszEnd - psz) : strlen(psz);
            if (cchLine == 0)
                RTStreamPrintf(pStream, "\n");
            else
                RTStreamPrintf(pStream, "%s: %s%.*s\n", pszName, pszPrefix, (int)cchLine, psz);
            if (!pszEnd)
                break;
            psz = pszEnd + 1;
        }
        RTStrRelease(pszText);
        return;
    }

    // Out of memory for the text: the raw output still tells the user something.
    RTStreamPrintf(pStream, "%s: %s", pszName, pszPrefix);
    RTStreamPrintfV(pStream, pszFormat, args);
    if (!strchr(pszFormat, '\n'))
        RTStreamPrintf(pStream, "\n");
}

} // namespace

int RTProgMsgErrorV(const char *pszFormat, va_list args)
{
    messageWorker(g_pStreamErr, "error: ", pszFormat, args);
    return 0;
}

int RTProgMsgError(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    messageWorker(g_pStreamErr, "error: ", pszFormat, args);
    va_end(args);
    return 0;
}

int RTProgMsgInfo(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    messageWorker(g_pStreamOut, "info: ", pszFormat, args);
    va_end(args);
    return 0;
}

int RTProgMsgInitFailed(int rcInit)
{
    size_t const off = g_rtProcInfo.offExeName;
    if (off != 0 && off < sizeof(g_rtProcInfo.achExePath) && g_rtProcInfo.achExePath[0] != '\0'
        && g_rtProcInfo.achExePath[off] != '\0')
        RTStreamPrintf(g_pStreamErr, "%s: fatal error: RTR3Init: %Rrc\n",
                       &g_rtProcInfo.achExePath[off], rcInit);
    else
        RTStreamPrintf(g_pStreamErr, "fatal error: RTR3Init: %Rrc\n", rcInit);
    return 3;
}
