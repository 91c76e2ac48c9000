// Runtime/r3/posix/errstate-posix.cpp: the error state saved around assertion reports; POSIX back
// end only. The host has no last-error value and no sockets table, so only errno is kept.
#include "internal/assert.h"

#include <errno.h>

void rtErrStateSave(ERRSTATE *pState)
{
    pState->uMagic = ERRSTATE_MAGIC;
    pState->uLastError = 0;
    pState->iSocketError = ERRSTATE_NO_SOCKETS;
    pState->iErrno = errno;
}

void rtErrStateRestore(const ERRSTATE *pState)
{
    if (pState->uMagic == ERRSTATE_MAGIC)
        errno = pState->iErrno;
}
