// Status names and messages from the generated packed pool, and the Windows error names; portable.
#include <string.h>

#include <zema/err.h>
#include <zema/status.h>
#include <zema/utf8.h>

#include "internal/format.h"

namespace {

// One status record with its bit fields unpacked. Offsets and lengths count bytes in the status
// pool, and the texts there are bounded by length, not by a terminator.
struct StatusFields
{
    uint32_t offName, cbName, offMsg, cbMsg;
    int rc;
};

// In u32Lo, bits 0-16 are the name offset, bits 17-22 the name length (at most 63) and bits 23-31
// the low part of the message offset. In u32Hi, bits 0-7 finish that offset, bits 8-15 are the
// message length (at most 255) and bits 16-31 the status.
inline StatusFields rtStatusDecode(const RTSTATUSREC &rec)
{
    StatusFields f;
    f.offName = rec.u32Lo & 0x1ffff;
    f.cbName = (rec.u32Lo >> 17) & 0x3f;
    // The 17-bit offset straddles both words: 1000 is stored as 488 in the top nine bits of u32Lo
    // and 1 in the low byte of u32Hi, and 488 | (1 << 9) gives 1000 again.
    f.offMsg = (rec.u32Lo >> 23) | ((rec.u32Hi & 0xff) << 9);
    f.cbMsg = (rec.u32Hi >> 8) & 0xff;
    // The cast through int16_t restores the sign: 0xfffe becomes -2, not 65534.
    f.rc = (int16_t)(rec.u32Hi >> 16);
    return f;
}

inline size_t rtStatusEmitStr(PFNFMTOUTPUT pfnOutput, void *pvOutput, const char *psz)
{
    return pfnOutput(pvOutput, psz, strlen(psz));
}

// pachBuf is the caller's scratch space and must hold RTSTATUS_WORK_BUFFER bytes. Callers pass the
// same buffer for several numbers in turn, so a sink must not keep the pointer.
size_t rtStatusEmitNumber(PFNFMTOUTPUT pfnOutput, void *pvOutput, char *pachBuf, uint32_t u,
                          unsigned uBase, uint32_t fFlags)
{
    int cch = RTFormatU32(pachBuf, RTSTATUS_WORK_BUFFER, u, uBase, -1, -1, fFlags);
    return cch > 0 ? pfnOutput(pvOutput, pachBuf, (size_t)cch) : 0;
}

/* The Windows error names: only ERROR_SUCCESS is needed by this system. */
struct WinStatusRec
{
    uint32_t uValue;
    uint16_t offName;
    uint16_t cchName;
};
const char kachWinPool[] = "ERROR_SUCCESS";
// Must stay sorted by uValue, as RTWinStatusFind searches by halves. The 13 is the length of the
// name without its terminator.
const WinStatusRec kaWinStatusRecs[] = {{0, 0, 13}};

size_t rtWinStatusEmitName(int iRec, PFNFMTOUTPUT pfnOutput, void *pvOutput)
{
    const WinStatusRec &rec = kaWinStatusRecs[iRec];
    return pfnOutput(pvOutput, &kachWinPool[rec.offName], rec.cchName);
}

/** Finds uValue, or for an HRESULT of facility 7 (a Win32 error) its low 16 bits. *pfDirect is
 *  false when only the second lookup hit. */
int rtWinStatusFindEx(uint32_t uValue, bool *pfDirect)
{
    *pfDirect = true;
    int iRec = RTWinStatusFind(uValue);
    // The mask drops the top three bits, severity among them. For 0x80070000 the facility is 7 and
    // the second lookup, of 0, finds ERROR_SUCCESS.
    if (iRec < 0 && ((uValue >> 16) & 0x1fff) == 7) {
        *pfDirect = false;
        iRec = RTWinStatusFind(uValue & 0xffff);
    }
    return iRec;
}

} // namespace

// Returns the record's index or -1. Values inside the index table's range are answered by one
// array read; the rest are searched for by halves, which needs the records in ascending order of
// status.
int RTStatusFind(int rc)
{
    // Unsigned, so a status below the first one wraps to a huge number and a single comparison
    // checks both ends: with first -10, rc -12 gives 0xfffffffe.
    uint32_t iIndex = (uint32_t)rc - (uint32_t)g_iRTStatusIndexFirst;
    if (iIndex < g_cRTStatusIndex) {
        uint32_t iRec = g_aRTStatusIndex[iIndex];
        // An entry that is no valid record number means the status has no record; the search is
        // not tried.
        return iRec < g_cRTStatusRecs ? (int)iRec : -1;
    }
    uint32_t iLow = 0, iHigh = g_cRTStatusRecs;
    if (!iHigh)
        return -1;
    for (;;) {
        uint32_t iMid = iLow + (iHigh - iLow) / 2;
        int rcMid = rtStatusDecode(g_aRTStatusRecs[iMid]).rc;
        if (rc < rcMid) {
            // The loop needs iLow < iHigh on each pass, so an empty lower half must end the search
            // here, before iHigh is moved down.
            if (iLow >= iMid)
                return -1;
            iHigh = iMid;
        } else if (rc > rcMid) {
            iLow = iMid + 1;
            if (iLow >= iHigh)
                return -1;
        } else
            return (int)iMid;
    }
}

// Points *ppchName into the pool, without a terminator; the result is its length. On 0 for an
// unknown status or a bad range, *ppchName is left untouched.
size_t rtStatusFindName(int rc, const char **ppchName)
{
    int iRec = RTStatusFind(rc);
    if (iRec < 0)
        return 0;
    uint32_t u32Lo = g_aRTStatusRecs[iRec].u32Lo;
    uint32_t offName = u32Lo & 0x1ffff, cbName = (u32Lo >> 17) & 0x3f;
    // The offset is tested first so that the subtraction cannot wrap.
    if (offName >= g_RTStatusPool.cbPool || cbName > g_RTStatusPool.cbPool - offName)
        return 0;
    *ppchName = (const char *)g_RTStatusPool.pbPool + offName;
    return cbName;
}

// A bad index also gives 0, so 0 alone does not prove that a record exists.
int RTStatusGetValue(int iRec)
{
    if (iRec < 0 || (uint32_t)iRec >= g_cRTStatusRecs)
        return 0;
    return rtStatusDecode(g_aRTStatusRecs[iRec]).rc;
}

namespace {
// Output target over a fixed buffer. cb must be at least 1 and off stays below cb, which leaves
// room for the terminator.
struct BufSink
{
    char *psz;
    size_t cb;
    size_t off;
};

size_t rtStatusBufSink(void *pv, const char *pach, size_t cch)
{
    BufSink *p = (BufSink *)pv;
    // Cuts what does not fit: with cb 8 and off 5, only 2 of 4 characters are copied.
    size_t cchCopy = cch < p->cb - 1 - p->off ? cch : p->cb - 1 - p->off;
    memcpy(&p->psz[p->off], pach, cchCopy);
    p->off += cchCopy;
    p->psz[p->off] = '\0';
    return cchCopy;
}
} // namespace

size_t RTStatusGetName(int iRec, char *pszBuf, size_t cbBuf)
{
    if (!cbBuf)
        return 0;
    pszBuf[0] = '\0';
    if (iRec < 0 || (uint32_t)iRec >= g_cRTStatusRecs)
        return 0;
    StatusFields f = rtStatusDecode(g_aRTStatusRecs[iRec]);
    BufSink sink{pszBuf, cbBuf, 0};
    RTStatusTextEmit(&g_RTStatusPool, f.offName, f.cbName, rtStatusBufSink, &sink);
    return sink.off;
}

// Expands a packed text: bytes below 0x80 stand for themselves, 0x80 to 0xfe name a word in the
// table, and 0xff escapes what follows. The result adds up what the sink returned.
size_t RTStatusTextEmit(const RTSTATUSPOOL *pPool, uint32_t offPacked, uint32_t cbPacked,
                        PFNFMTOUTPUT pfnOutput, void *pvOutput)
{
    if (offPacked >= pPool->cbPool || cbPacked > pPool->cbPool - offPacked)
        return 0;
    const char *pch = (const char *)pPool->pbPool + offPacked;
    if (!pPool->fPacked)
        return pfnOutput(pvOutput, pch, cbPacked);

    size_t cch = 0;
    const char *pchEnd = pch + cbPacked;
    const char *pchRun = pch;
    while (pch < pchEnd) {
        // Skip plain ASCII eight bytes at a time (names are never packed).
        while (pchEnd - pch >= 8) {
            uint64_t u;
            memcpy(&u, pch, 8);
            if (u & 0x8080808080808080ull)
                break;
            pch += 8;
        }
        // The skip can land exactly on the end, where reading another byte would overrun the text.
        if (pch == pchEnd)
            break;
        uint8_t b = (uint8_t)*pch;
        if (b < 0x80) {
            pch++;
            continue;
        }
        // Literal runs go out in one piece, straight from the pool.
        if (pch > pchRun)
            cch += pfnOutput(pvOutput, pchRun, (size_t)(pch - pchRun));
        pch++;
        if (b == 0xff) {
            // Non-ASCII characters need the escape because their UTF-8 bytes would otherwise be
            // taken for word numbers. Decoding only finds the character's length; its bytes are
            // passed on unchanged.
            if (pch < pchEnd && (uint8_t)*pch < 0x80) {
                cch += pfnOutput(pvOutput, pch, 1);
                pch++;
            } else {
                const char *pchCp = pch;
                size_t cbLeft = (size_t)(pchEnd - pch);
                RTUNICP uCp;
                if (RT_SUCCESS(RTUtf8DecodeCpN(&pch, &cbLeft, &uCp)))
                    cch += pfnOutput(pvOutput, pchCp, (size_t)(pch - pchCp));
                else
                    cch += pfnOutput(pvOutput, "?", 1);
            }
        } else {
            // Byte 0x85 selects entry 5: the low 22 bits are the word's pool offset, the high 10
            // its length. The word is emitted as it stands, not expanded again.
            uint32_t uWord = pPool->pauWords[b & 0x7f];
            uint32_t offWord = uWord & 0x3fffff, cbWord = uWord >> 22;
            // A word outside the pool ends the text; what was already emitted stays counted.
            if (offWord >= pPool->cbPool || cbWord > pPool->cbPool - offWord)
                return cch;
            cch += pfnOutput(pvOutput, (const char *)pPool->pbPool + offWord, cbWord);
        }
        // The next literal run starts after the marker, so marker bytes never reach the output.
        pchRun = pch;
    }
    if (pch > pchRun)
        cch += pfnOutput(pvOutput, pchRun, (size_t)(pch - pchRun));
    return cch;
}

size_t RTStatusPrintUnknown(int rc, PFNFMTOUTPUT pfnOutput, void *pvOutput, char *pachBuf)
{
    size_t cch = rtStatusEmitStr(pfnOutput, pvOutput, "Unknown Status ");
    cch += rtStatusEmitNumber(pfnOutput, pvOutput, pachBuf, (uint32_t)rc, 10, FMT_SIGNED);
    cch += rtStatusEmitStr(pfnOutput, pvOutput, " (");
    cch += rtStatusEmitNumber(pfnOutput, pvOutput, pachBuf, (uint32_t)rc, 16, FMT_ALT);
    cch += rtStatusEmitStr(pfnOutput, pvOutput, ")");
    return cch;
}

// A status without a usable name is printed as a signed decimal number instead.
size_t RTStatusPrintName(int rc, PFNFMTOUTPUT pfnOutput, void *pvOutput, char *pachBuf)
{
    // Names are never packed: one piece straight from the pool.
    const char *pchName;
    size_t cchName = rtStatusFindName(rc, &pchName);
    if (!cchName)
        return rtStatusEmitNumber(pfnOutput, pvOutput, pachBuf, (uint32_t)rc, 10, FMT_SIGNED);
    return pfnOutput(pvOutput, pchName, cchName);
}

size_t RTStatusPrintMessage(int rc, PFNFMTOUTPUT pfnOutput, void *pvOutput, char *pachBuf)
{
    int iRec = RTStatusFind(rc);
    if (iRec < 0)
        return RTStatusPrintUnknown(rc, pfnOutput, pvOutput, pachBuf);
    StatusFields f = rtStatusDecode(g_aRTStatusRecs[iRec]);
    return RTStatusTextEmit(&g_RTStatusPool, f.offMsg, f.cbMsg, pfnOutput, pvOutput);
}

size_t RTStatusPrintAll(int rc, PFNFMTOUTPUT pfnOutput, void *pvOutput, char *pachBuf)
{
    int iRec = RTStatusFind(rc);
    if (iRec < 0)
        return RTStatusPrintUnknown(rc, pfnOutput, pvOutput, pachBuf);
    StatusFields f = rtStatusDecode(g_aRTStatusRecs[iRec]);
    size_t cch = RTStatusTextEmit(&g_RTStatusPool, f.offName, f.cbName, pfnOutput, pvOutput);
    cch += rtStatusEmitStr(pfnOutput, pvOutput, " (");
    cch += rtStatusEmitNumber(pfnOutput, pvOutput, pachBuf, (uint32_t)rc, 10, FMT_SIGNED);
    cch += rtStatusEmitStr(pfnOutput, pvOutput, ") - ");
    cch += RTStatusTextEmit(&g_RTStatusPool, f.offMsg, f.cbMsg, pfnOutput, pvOutput);
    return cch;
}

// iHigh is exclusive, so the search fails once both bounds meet.
int RTWinStatusFind(uint32_t uValue)
{
    size_t iLow = 0, iHigh = RT_ELEMENTS(kaWinStatusRecs);
    while (iLow < iHigh) {
        size_t iMid = iLow + (iHigh - iLow) / 2;
        if (uValue < kaWinStatusRecs[iMid].uValue)
            iHigh = iMid;
        else if (uValue > kaWinStatusRecs[iMid].uValue)
            iLow = iMid + 1;
        else
            return (int)iMid;
    }
    return -1;
}

size_t RTWinStatusPrintName(uint32_t uValue, PFNFMTOUTPUT pfnOutput, void *pvOutput, char *pachBuf)
{
    bool fDirect;
    int iRec = rtWinStatusFindEx(uValue, &fDirect);
    if (iRec < 0)
        return rtStatusEmitNumber(pfnOutput, pvOutput, pachBuf, uValue, 16, FMT_ALT);
    size_t cch = rtWinStatusEmitName(iRec, pfnOutput, pvOutput);
    // Shows that the name came from the low 16 bits only: the name, a slash, then the whole value
    // in hex.
    if (!fDirect) {
        cch += rtStatusEmitStr(pfnOutput, pvOutput, "/");
        cch += rtStatusEmitNumber(pfnOutput, pvOutput, pachBuf, uValue, 16, FMT_ALT);
    }
    return cch;
}

// The whole value follows in parentheses for direct and HRESULT hits alike, so fDirect makes no
// difference here.
size_t RTWinStatusPrintAll(uint32_t uValue, PFNFMTOUTPUT pfnOutput, void *pvOutput, char *pachBuf)
{
    bool fDirect;
    int iRec = rtWinStatusFindEx(uValue, &fDirect);
    if (iRec < 0) {
        size_t cch = rtStatusEmitStr(pfnOutput, pvOutput, "Unknown Status ");
        return cch + rtStatusEmitNumber(pfnOutput, pvOutput, pachBuf, uValue, 16, FMT_ALT);
    }
    size_t cch = rtWinStatusEmitName(iRec, pfnOutput, pvOutput);
    cch += rtStatusEmitStr(pfnOutput, pvOutput, " (");
    cch += rtStatusEmitNumber(pfnOutput, pvOutput, pachBuf, uValue, 16, FMT_ALT);
    cch += rtStatusEmitStr(pfnOutput, pvOutput, ")");
    return cch;
}
