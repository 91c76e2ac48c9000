// Runtime/r3/win/errstate-win.cpp: the error state saved around assertion reports: the last
// error, the sockets error and errno; Windows back end.
#include "internal/assert.h"
#include "internal/init-win.h"

#include <errno.h>

void rtErrStateSave(ERRSTATE *pState)
{
    // The last error first: everything after may change it.
    pState->uLastError = GetLastError();
    pState->iErrno = errno;
    // The sockets table comes from the bootstrap; before it, or without a sockets library, there
    // is no sockets error to keep.
    pState->iSocketError =
        g_WinSock.pfnWSAGetLastError ? g_WinSock.pfnWSAGetLastError() : ERRSTATE_NO_SOCKETS;
    pState->uMagic = ERRSTATE_MAGIC;
    SetLastError(pState->uLastError);
}

void rtErrStateRestore(const ERRSTATE *pState)
{
    if (pState->uMagic != ERRSTATE_MAGIC)
        return;
    errno = pState->iErrno;
    if (pState->iSocketError != ERRSTATE_NO_SOCKETS && g_WinSock.pfnWSASetLastError)
        g_WinSock.pfnWSASetLastError(pState->iSocketError);
    SetLastError(pState->uLastError);
}
