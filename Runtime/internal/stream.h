// Runtime/internal/stream.h: the standard stream record, shared by the portable printing code
// and the write back ends.
#pragma once

#include <zema/lock.h>
#include <zema/stream.h>

#include <atomic>
#include <stdio.h>

/** STREAMREC::uMarker while the record is valid. */
#define STREAMREC_MARKER 0xE44E44EEu

struct STREAMREC
{
    uint32_t uMarker;                   ///< STREAMREC_MARKER
    std::atomic<int32_t> iStickyStatus; ///< 0, or the first write failure
    FILE *pCStream;                     ///< the standard library's stream of the channel
    uint8_t fToAnsi;                    ///< text to a non-console target goes to the ANSI code page
    uint8_t fBinaryMode;                ///< the channel is in binary mode
    uint8_t fModePending;               ///< the translation mode is applied before the next write
    std::atomic<RTSPINMUTEX> pPrintLock; ///< serialises formatted output; made on first use
};

/** Sets up pStream over pCStream in the start state of the standard streams (text to the ANSI
 *  code page, text mode, mode pending, no lock, status 0). For the runtime's own records and for
 *  tests that need a stream over a file of their own. */
void rtStreamInitRecord(STREAMREC *pStream, FILE *pCStream);

/** Frees the print lock of a record from rtStreamInitRecord and invalidates the record. */
void rtStreamTermRecord(STREAMREC *pStream);

/** The back end's write of one piece, steps after the sticky check: mode, console or C stream,
 *  conversion. Returns SUCCESS or a failure; the caller keeps failures sticky. */
int rtStreamWriteNative(STREAMREC *pStream, const char *pch, size_t cch, size_t *pcbWritten,
                        bool fConvert);
