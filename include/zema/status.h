// include/zema/status.h: names and message texts of the statuses and of Windows error codes.
//
// The texts live in one packed pool generated at build time from the status list: a sorted table
// of 8-byte records points into it, and frequent words are replaced by one-byte references to a
// word table. Output goes straight to a format sink; nothing is unpacked into memory.
#pragma once

#include <zema/format.h>

/** Size of the work area the print functions format numbers in. */
#define RTSTATUS_WORK_BUFFER 80

/** A text pool: the bytes, their count, whether they are packed, and the word table. */
typedef struct RTSTATUSPOOL
{
    const uint8_t *pbPool;
    uint32_t cbPool;
    uint8_t fPacked;
    /** 127 words: bits 0-21 the offset in the pool, bits 22-31 the length. */
    const uint32_t *pauWords;
} RTSTATUSPOOL;

/** One status record: two little-endian words with the packed fields
 *  name offset (17 bits), name length (6), message offset (17), message length (8), value (16). */
typedef struct RTSTATUSREC
{
    uint32_t u32Lo;
    uint32_t u32Hi;
} RTSTATUSREC;

RT_C_DECLS_BEGIN

/** The generated status table, sorted by value, and its pool. */
extern const RTSTATUSREC g_aRTStatusRecs[];
extern const uint32_t g_cRTStatusRecs;
extern const RTSTATUSPOOL g_RTStatusPool;
/** Direct index over the dense range of values: g_aRTStatusIndex[rc - g_iRTStatusIndexFirst] is
 *  the record of rc (0xffff for none) when that difference is below g_cRTStatusIndex. */
extern const uint16_t g_aRTStatusIndex[];
extern const int32_t g_iRTStatusIndexFirst;
extern const uint32_t g_cRTStatusIndex;

/** Returns the index of rc's record in g_aRTStatusRecs, or -1 when rc has no record. */
int RTStatusFind(int rc);

/** Returns the name of the record at iRec unpacked into pszBuf (cbBuf bytes, always terminated
 *  when cbBuf > 0); returns the length stored, 0 for a bad index. For tests and tools. */
size_t RTStatusGetName(int iRec, char *pszBuf, size_t cbBuf);

/** Returns the status value of the record at iRec (0 for a bad index). */
int RTStatusGetValue(int iRec);

/** Unpacks the string of cbPacked packed bytes at offPacked of pPool straight into pfnOutput.
 *  Returns the number of characters emitted; a range outside the pool emits nothing. */
size_t RTStatusTextEmit(const RTSTATUSPOOL *pPool, uint32_t offPacked, uint32_t cbPacked,
                        PFNFMTOUTPUT pfnOutput, void *pvOutput);

/** Emits rc's name, or its decimal value when it has none (%Rrc). pachBuf is a work area of
 *  RTSTATUS_WORK_BUFFER bytes. Returns the count emitted. */
size_t RTStatusPrintName(int rc, PFNFMTOUTPUT pfnOutput, void *pvOutput, char *pachBuf);

/** Emits rc's message, or the RTStatusPrintUnknown form (%Rrs, %Rrf). */
size_t RTStatusPrintMessage(int rc, PFNFMTOUTPUT pfnOutput, void *pvOutput, char *pachBuf);

/** Emits "NAME (value) - message", or the RTStatusPrintUnknown form (%Rra). */
size_t RTStatusPrintAll(int rc, PFNFMTOUTPUT pfnOutput, void *pvOutput, char *pachBuf);

/** Emits "Unknown Status <decimal> (0x<hex>)". */
size_t RTStatusPrintUnknown(int rc, PFNFMTOUTPUT pfnOutput, void *pvOutput, char *pachBuf);

/** Returns the index of the Windows error code uValue in the Windows table, or -1. */
int RTWinStatusFind(uint32_t uValue);

/** Emits the %Rwc form of uValue: its name, "name/0x<full>" when only its low 16 bits are known
 *  through facility 7 (Win32 errors as HRESULTs), else "0x<hex>". */
size_t RTWinStatusPrintName(uint32_t uValue, PFNFMTOUTPUT pfnOutput, void *pvOutput, char *pachBuf);

/** Emits the %Rwa form: "name (0x<hex>)", or "Unknown Status 0x<hex>". */
size_t RTWinStatusPrintAll(uint32_t uValue, PFNFMTOUTPUT pfnOutput, void *pvOutput, char *pachBuf);

RT_C_DECLS_END
