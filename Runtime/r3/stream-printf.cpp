// Runtime/r3/stream-printf.cpp: formatted printing on the standard streams, serialised by each
// stream's lazily made spin mutex; shared by every back end.
#include "internal/stream.h"

#include <zema/err.h>
#include <zema/format.h>

namespace {

/** Every piece goes out on its own; a failed write shows on the next call, not in the count. */
size_t streamSink(void *pvArg, const char *pachChars, size_t cbChars)
{
    if (cbChars)
        RTStreamWrite(static_cast<PRTSTREAM>(pvArg), pachChars, cbChars, nullptr, true);
    return cbChars;
}

/** Takes the stream's print lock, making it on first use. Returns the lock now held, or
 *  NIL_RTSPINMUTEX when printing has to go ahead without one. */
RTSPINMUTEX takePrintLock(STREAMREC *pStream)
{
    RTSPINMUTEX hLock = pStream->pPrintLock.load(std::memory_order_acquire);
    if (hLock == NIL_RTSPINMUTEX) {
        RTSPINMUTEX hNew = NIL_RTSPINMUTEX;
        if (RT_SUCCESS(RTSpinMutexMake(&hNew, 0))) {
            if (RT_FAILURE(RTSpinMutexTake(hNew))) {
                RTSpinMutexFree(hNew);
                hNew = NIL_RTSPINMUTEX;
            }
        } else
            hNew = NIL_RTSPINMUTEX;

        if (hNew != NIL_RTSPINMUTEX) {
            RTSPINMUTEX hExpected = NIL_RTSPINMUTEX;
            if (pStream->pPrintLock.compare_exchange_strong(hExpected, hNew,
                                                            std::memory_order_acq_rel))
                return hNew;
            // Another thread installed its lock first; ours goes away unused.
            RTSpinMutexGive(hNew);
            RTSpinMutexFree(hNew);
            hLock = hExpected;
        } else {
            hLock = pStream->pPrintLock.load(std::memory_order_acquire);
            if (hLock == NIL_RTSPINMUTEX)
                return NIL_RTSPINMUTEX;
        }
    }
    // A nested print from inside a format callback finds the lock taken by its own thread
    // (ERR_NESTING_FORBIDDEN); it prints unlocked rather than deadlock.
    return RT_SUCCESS(RTSpinMutexTake(hLock)) ? hLock : NIL_RTSPINMUTEX;
}

} // namespace

int RTStreamPrintfV(PRTSTREAM pStream, const char *pszFormat, va_list args)
{
    if (!RT_VALID_PTR(pStream) || pStream->uMarker != STREAMREC_MARKER)
        return ERR_BAD_ARGUMENT;
    if (RT_FAILURE(pStream->iStickyStatus.load(std::memory_order_seq_cst)))
        return -1;

    RTSPINMUTEX hLock = takePrintLock(pStream);
    size_t cch = RTFormatV(streamSink, pStream, nullptr, nullptr, pszFormat, args);
    if (hLock != NIL_RTSPINMUTEX)
        RTSpinMutexGive(hLock);
    return (int)cch;
}

int RTStreamPrintf(PRTSTREAM pStream, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int rc = RTStreamPrintfV(pStream, pszFormat, args);
    va_end(args);
    return rc;
}

int RTOutPrintf(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int rc = RTStreamPrintfV(g_pStreamOut, pszFormat, args);
    va_end(args);
    return rc;
}
