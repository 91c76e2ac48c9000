// Runtime/r3/win/errstate-win.cpp: the error state saved around assertion reports: the last
// error, the sockets error and errno; Windows back end.
#include "internal/assert.h"
#include "internal/win.h"

#include <errno.h>

void rtErrStateSave(ERRSTATE *pState)
{
    // The last error first: everything after may change it.
    pState->uLastError = GetLastError();
    pState->iErrno = errno;
    pState->iSocketError = ERRSTATE_NO_SOCKETS;
    pState->uMagic = ERRSTATE_MAGIC;
    SetLastError(pState->uLastError);
}

void rtErrStateRestore(const ERRSTATE *pState)
{
    if (pState->uMagic != ERRSTATE_MAGIC)
        return;
    errno = pState->iErrno;
    SetLastError(pState->uLastError);
}
