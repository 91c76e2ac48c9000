// Runtime/r3/stream.cpp: the three standard stream records and the unlocked piece writer with its
// sticky status; shared by every back end.
#include "internal/stream.h"

#include <zema/err.h>

namespace {

// pCStream comes from a dynamic initialiser: the standard library's stream objects are only
// addressable at run time on some runtimes, and this runs before the program's main function.
STREAMREC g_StdIn{STREAMREC_MARKER, {0}, stdin, 1, 0, 1, {NIL_RTSPINMUTEX}};
STREAMREC g_StdOut{STREAMREC_MARKER, {0}, stdout, 1, 0, 1, {NIL_RTSPINMUTEX}};
STREAMREC g_StdErr{STREAMREC_MARKER, {0}, stderr, 1, 0, 1, {NIL_RTSPINMUTEX}};

} // namespace

PRTSTREAM g_pStreamIn = &g_StdIn;
PRTSTREAM g_pStreamOut = &g_StdOut;
PRTSTREAM g_pStreamErr = &g_StdErr;

void rtStreamInitRecord(STREAMREC *pStream, FILE *pCStream)
{
    pStream->uMarker = STREAMREC_MARKER;
    pStream->iStickyStatus.store(0, std::memory_order_seq_cst);
    pStream->pCStream = pCStream;
    pStream->fToAnsi = 1;
    pStream->fBinaryMode = 0;
    pStream->fModePending = 1;
    pStream->pPrintLock.store(NIL_RTSPINMUTEX, std::memory_order_seq_cst);
}

void rtStreamTermRecord(STREAMREC *pStream)
{
    RTSPINMUTEX hLock = pStream->pPrintLock.exchange(NIL_RTSPINMUTEX, std::memory_order_seq_cst);
    if (hLock != NIL_RTSPINMUTEX)
        RTSpinMutexFree(hLock);
    pStream->uMarker = ~STREAMREC_MARKER;
}

int RTStreamWrite(PRTSTREAM pStream, const void *pvBuf, size_t cbToWrite, size_t *pcbWritten,
                  bool fConvert)
{
    if (!RT_VALID_PTR(pStream) || pStream->uMarker != STREAMREC_MARKER)
        return ERR_BAD_ARGUMENT;
    int rc = pStream->iStickyStatus.load(std::memory_order_seq_cst);
    if (RT_FAILURE(rc))
        return rc;
    if (pcbWritten)
        *pcbWritten = 0;
    if (cbToWrite == 0)
        return SUCCESS;
    if (!RT_VALID_PTR(pvBuf))
        return ERR_BAD_POINTER;

    rc = rtStreamWriteNative(pStream, static_cast<const char *>(pvBuf), cbToWrite, pcbWritten,
                             fConvert);
    if (RT_FAILURE(rc)) {
        // Keep the first failure; a later one from another thread must not replace it.
        int32_t iExpected = 0;
        pStream->iStickyStatus.compare_exchange_strong(iExpected, rc, std::memory_order_seq_cst);
    }
    return rc;
}
