// The %R runtime type directives of the format engine; portable.
#include <atomic>
#include <string.h>

#include <zema/err.h>
#include <zema/errinfo.h>
#include <zema/lock.h>
#include <zema/status.h>
#include <zema/utf8.h>

#include "internal/format.h"
#include "internal/thread.h"

namespace {

/** Collects small pieces into runs for the sink. */
struct FmtOut
{
    PFNFMTOUTPUT pfnOutput;
    void *pvOutput;
    // Sum of what the sink returned, so buffered characters are not in it until they are flushed.
    size_t cch = 0;
    size_t off = 0;
    char ach[256];

    FmtOut(PFNFMTOUTPUT pfn, void *pv) : pfnOutput(pfn), pvOutput(pv) {}

    void flush()
    {
        if (off) {
            cch += pfnOutput(pvOutput, ach, off);
            off = 0;
        }
    }
    void put(const char *pch, size_t cchIn)
    {
        if (cchIn > sizeof(ach) - off) {
            flush();
            if (cchIn > sizeof(ach)) {
                cch += pfnOutput(pvOutput, pch, cchIn);
                return;
            }
        }
        memcpy(&ach[off], pch, cchIn);
        off += cchIn;
    }
    void put(char ch)
    {
        if (off == sizeof(ach))
            flush();
        ach[off++] = ch;
    }
    void put(const char *psz) { put(psz, strlen(psz)); }
    void fill(char ch, size_t cchFill)
    {
        while (cchFill--)
            put(ch);
    }
    void num(uint64_t u, unsigned uBase, int cchWidth, int cchPrecision, uint32_t fFlags)
    {
        char sz[RTFORMAT_NUMBER_BUFFER];
        put(sz, (size_t)RTFormatNumber(sz, u, uBase, cchWidth, cchPrecision, fFlags));
    }
    void hex2(uint8_t b)
    {
        static const char kachHex[] = "0123456789abcdef";
        put(kachHex[b >> 4]);
        put(kachHex[b & 15]);
    }
    /** Emits what the engine's sink callers return, for handlers that call other printers. */
    size_t done()
    {
        flush();
        return cch;
    }
};

// Used as the size of pointer-sized table entries, so the fetch in rtFmtTyped takes 8 bytes for a
// handle on a 64-bit build and 4 on a 32-bit one.
const size_t PTR = sizeof(void *);

// Selects how rtFmtTyped fetches the argument and how it prints it. A new kind needs a look at
// both switches there; without a case in the first one it is read as an integer.
enum : uint8_t
{
    KIND_NUMBER,
    KIND_HEX,
    KIND_BOOL,
    KIND_FP16,
    KIND_FP32,
    KIND_FP64,
    KIND_IPV4,
    KIND_IPV6,
    KIND_MAC,
    KIND_NETADDR,
    KIND_UUID,
    KIND_ERRINFO_STATUS,
    KIND_ERRINFO_MSG,
};

struct FmtType
{
    char szName[11];
    uint8_t cchName;
    uint8_t cb;
    uint8_t uBase;
    uint8_t enmKind;
    uint16_t fFlags;
};

#define T(name, cb, base, kind, flags)                                                             \
    {                                                                                              \
        name, sizeof(name) - 1, cb, base, kind, flags                                              \
    }
// Sorted by name in byte order (binary search). The handle types (thrd, nthrd, sem, ldrm) are
// pointer-sized: 4 bytes on the product, the host's pointer on a 64-bit build.
const FmtType kaTypes[] = {
    T("Ci", 4, 10, KIND_NUMBER, FMT_SIGNED),
    T("Cp", 8, 16, KIND_HEX, 0),
    T("Cr", 4, 16, KIND_HEX, 0),
    T("Cu", 4, 10, KIND_NUMBER, 0),
    T("Cv", 4, 16, KIND_HEX, 0),
    T("Cx", 4, 16, KIND_NUMBER, 0),
    T("Gi", 8, 10, KIND_NUMBER, FMT_SIGNED),
    T("Gp", 8, 16, KIND_HEX, 0),
    T("Gr", 8, 16, KIND_HEX, 0),
    T("Gu", 8, 10, KIND_NUMBER, 0),
    T("Gv", 8, 16, KIND_HEX, 0),
    T("Gx", 8, 16, KIND_NUMBER, 0),
    T("Hi", 4, 10, KIND_NUMBER, FMT_SIGNED),
    T("Hp", 8, 16, KIND_HEX, 0),
    T("Hr", 4, 16, KIND_HEX, 0),
    T("Hu", 4, 10, KIND_NUMBER, 0),
    T("Hv", 4, 16, KIND_HEX, 0),
    T("Hx", 4, 16, KIND_NUMBER, 0),
    T("I16", 2, 10, KIND_NUMBER, FMT_SIGNED),
    T("I32", 4, 10, KIND_NUMBER, FMT_SIGNED),
    T("I64", 8, 10, KIND_NUMBER, FMT_SIGNED),
    T("I8", 1, 10, KIND_NUMBER, FMT_SIGNED),
    T("Kv", 4, 16, KIND_NUMBER, FMT_HIDE),
    T("Rv", 4, 16, KIND_HEX, 0),
    T("Tbool", 1, 10, KIND_BOOL, 0),
    T("Teic", PTR, 16, KIND_ERRINFO_STATUS, 0),
    T("Teim", PTR, 16, KIND_ERRINFO_MSG, 0),
    T("Tfile", 4, 10, KIND_NUMBER, 0),
    T("Tfmode", 4, 16, KIND_HEX, 0),
    T("Tfoff", 8, 10, KIND_NUMBER, FMT_SIGNED),
    T("Tfp16", 4, 16, KIND_FP16, FMT_ZEROPAD),
    T("Tfp32", 6, 16, KIND_FP32, FMT_ZEROPAD),
    T("Tfp64", 10, 16, KIND_FP64, FMT_ZEROPAD),
    T("Tgid", 4, 10, KIND_NUMBER, FMT_SIGNED),
    T("Tino", 8, 16, KIND_HEX, 0),
    T("Tint", 4, 10, KIND_NUMBER, FMT_SIGNED),
    T("Tiop", 2, 16, KIND_HEX, 0),
    T("Tldrm", PTR, 16, KIND_HEX, 0),
    T("Tmac", PTR, 16, KIND_MAC, 0),
    T("Tnaddr", PTR, 10, KIND_NETADDR, 0),
    T("Tnaipv4", 4, 10, KIND_IPV4, 0),
    T("Tnaipv6", PTR, 16, KIND_IPV6, 0),
    T("Tnthrd", PTR, 16, KIND_HEX, 0),
    T("Tproc", 4, 16, KIND_HEX, 0),
    T("Tptr", 8, 16, KIND_HEX, 0),
    T("Treg", 4, 16, KIND_HEX, 0),
    T("Tsel", 2, 16, KIND_HEX, 0),
    T("Tsem", PTR, 16, KIND_HEX, 0),
    T("Tsock", 4, 10, KIND_NUMBER, 0),
    T("Tthrd", PTR, 16, KIND_HEX, 0),
    T("Tuid", 4, 10, KIND_NUMBER, FMT_SIGNED),
    T("Tuint", 4, 10, KIND_NUMBER, 0),
    T("Tunicp", 4, 16, KIND_HEX, FMT_ZEROPAD),
    T("Tutf16", 2, 16, KIND_HEX, FMT_ZEROPAD),
    T("Tuuid", PTR, 16, KIND_UUID, 0),
    T("Txint", 4, 16, KIND_NUMBER, 0),
    T("U16", 2, 10, KIND_NUMBER, 0),
    T("U32", 4, 10, KIND_NUMBER, 0),
    T("U64", 8, 10, KIND_NUMBER, 0),
    T("U8", 1, 10, KIND_NUMBER, 0),
    T("X16", 2, 16, KIND_NUMBER, 0),
    T("X32", 4, 16, KIND_NUMBER, 0),
    T("X64", 8, 16, KIND_NUMBER, 0),
    T("X8", 1, 16, KIND_NUMBER, 0),
};
#undef T
static_assert(RT_ELEMENTS(kaTypes) == 64, "the type table has 64 entries");

const FmtType *rtFmtFindType(const char *psz)
{
    size_t iLow = 0, iHigh = RT_ELEMENTS(kaTypes);
    while (iLow < iHigh) {
        size_t iMid = iLow + (iHigh - iLow) / 2;
        const FmtType &t = kaTypes[iMid];
        int iDiff = strncmp(psz, t.szName, t.cchName);
        if (!iDiff)
            return &t;
        if (iDiff < 0)
            iHigh = iMid;
        else
            iLow = iMid + 1;
    }
    return nullptr;
}

void rtFmtIpv6(FmtOut &out, const uint8_t *pab)
{
    uint16_t au[8];
    for (unsigned i = 0; i < 8; i++)
        au[i] = (uint16_t)(pab[i * 2] << 8 | pab[i * 2 + 1]);
    static const uint8_t kabZero8[8] = {0};
    bool fFirst8Zero = !memcmp(pab, kabZero8, 8);
    bool fMapped = fFirst8Zero
                   && ((pab[8] == 0 && pab[9] == 0 && pab[10] == 0xff && pab[11] == 0xff)
                       || (pab[8] == 0xff && pab[9] == 0xff && pab[10] == 0 && pab[11] == 0));
    // The second test is the compatible form ::a.b.c.d; 0.0.0.0 and 0.0.0.1 are :: and ::1.
    bool fCompat = fFirst8Zero && !pab[8] && !pab[9] && !pab[10] && !pab[11]
                   && !(!pab[12] && !pab[13] && !pab[14] && pab[15] <= 1);
    unsigned cGroups = fMapped || fCompat ? 6 : 8;

    // Longest run of at least two zero groups, the first when two tie.
    int iBest = -1, cBest = 1;
    for (unsigned i = 0; i < cGroups;) {
        if (au[i]) {
            i++;
            continue;
        }
        unsigned j = i;
        while (j < cGroups && !au[j])
            j++;
        if ((int)(j - i) > cBest) {
            iBest = (int)i;
            cBest = (int)(j - i);
        }
        i = j;
    }
    for (unsigned i = 0; i < cGroups; i++) {
        if ((int)i == iBest) {
            out.put("::", 2);
            i += (unsigned)cBest - 1;
            continue;
        }
        if (i && (int)i != iBest + cBest)
            out.put(':');
        out.num(au[i], 16, -1, -1, 0);
    }
    if (cGroups == 6) {
        if (iBest < 0 || iBest + cBest != 6)
            out.put(':');
        for (unsigned i = 12; i < 16; i++) {
            if (i > 12)
                out.put('.');
            out.num(pab[i], 10, -1, -1, 0);
        }
    }
}

void rtFmtMac(FmtOut &out, const uint8_t *pab)
{
    for (unsigned i = 0; i < 6; i++) {
        if (i)
            out.put(':');
        out.hex2(pab[i]);
    }
}

void rtFmtIpv4(FmtOut &out, const uint8_t *pab)
{
    for (unsigned i = 0; i < 4; i++) {
        if (i)
            out.put('.');
        out.num(pab[i], 10, -1, -1, 0);
    }
}

// Works in two steps: the first switch fetches the argument, the second prints it. If the name is
// not in the table it returns 0 with the format pointer and the argument list untouched. Once a
// name matches, its argument is consumed even when nothing is printed, so later directives stay in
// step.
size_t rtFmtTyped(PFNFMTOUTPUT pfnOutput, void *pvOutput, const char **ppszFormat, va_list *pArgs,
                  int cchWidth, int cchPrecision, uint32_t fFlags)
{
    const FmtType *pType = rtFmtFindType(*ppszFormat);
    if (!pType)
        return 0;
    *ppszFormat += pType->cchName;
    fFlags |= pType->fFlags;

    FmtOut out(pfnOutput, pvOutput);
    uint64_t u = 0;
    const void *pv = nullptr;
    switch (pType->enmKind) {
    case KIND_IPV6:
    case KIND_MAC:
    case KIND_NETADDR:
    case KIND_UUID:
    case KIND_ERRINFO_STATUS:
    case KIND_ERRINFO_MSG:
        pv = va_arg(*pArgs, const void *);
        break;
    // Far pointers are passed by value as structures, so they can't go through u and are printed
    // right here. Width and precision from the format string are not applied.
    case KIND_FP32: {
        RTFAR32 far = va_arg(*pArgs, RTFAR32);
        out.num(far.sel, 16, 4, -1, FMT_ZEROPAD);
        out.put(':');
        out.num(far.off, 16, 8, -1, FMT_ZEROPAD);
        return out.done();
    }
    case KIND_FP64: {
        RTFAR64 far = va_arg(*pArgs, RTFAR64);
        out.num(far.sel, 16, 4, -1, FMT_ZEROPAD);
        out.put(':');
        out.num(far.off, 16, 16, -1, FMT_ZEROPAD | FMT_64BIT);
        return out.done();
    }
    default:
        // Eight-byte values need their own fetch, since reading them as int would take the wrong
        // amount from the argument list. Pointer-sized handles come this way on a 64-bit build.
        if (pType->cb == 8) {
            u = va_arg(*pArgs, uint64_t);
            fFlags |= FMT_64BIT;
        } else if (fFlags & FMT_SIGNED) {
            // Types narrower than int arrive promoted to int. The value is sign-extended to 64
            // bits, and the size flag tells the number formatter how wide it really is.
            u = (uint64_t)(int64_t)va_arg(*pArgs, int);
            fFlags |= pType->cb == 1 ? FMT_8BIT : pType->cb == 2 ? FMT_16BIT : FMT_32BIT;
        } else {
            // Unsigned narrow values are cut to their size, so stray upper bits do not reach the
            // output: 0x1234 for U8 prints as 52.
            u = va_arg(*pArgs, unsigned);
            if (pType->cb == 1)
                u &= 0xff, fFlags |= FMT_8BIT;
            else if (pType->cb == 2)
                u &= 0xffff, fFlags |= FMT_16BIT;
            else
                fFlags |= FMT_32BIT;
        }
        break;
    }

    // Hidden values print as fixed text, so no digit of the value reaches the sink. This comes
    // after the fetch because the argument has to be consumed all the same.
    if (fFlags & FMT_HIDE) {
        out.put(fFlags & FMT_ALT ? "0xXXXXXXXX" : "XXXXXXXX");
        return out.done();
    }

    switch (pType->enmKind) {
    case KIND_NUMBER:
        out.num(u, pType->uBase, cchWidth, cchPrecision, fFlags);
        break;
    case KIND_HEX:
        // Without a width the number is padded to its full size: 2 digits a byte, plus 2
        // characters for the prefix. A 2-byte selector 8 prints as "0008". A given width is taken
        // as it is and forces no zeros.
        if (cchWidth < 0) {
            cchWidth = pType->cb * 2 + (fFlags & FMT_ALT ? 2 : 0);
            fFlags |= FMT_ZEROPAD;
        }
        out.num(u, pType->uBase, cchWidth, cchPrecision, fFlags);
        break;
    case KIND_BOOL:
        // The blank in "true " makes it as wide as "false", for columns. A byte other than 0 and 1
        // is shown as a number between exclamation marks, such as "!2!".
        if (u == 1)
            out.put(fFlags & FMT_ALT ? "true " : "true");
        else if (u == 0)
            out.put("false");
        else {
            out.put('!');
            out.num(u, 10, -1, -1, FMT_SIGNED | FMT_64BIT);
            out.put('!');
        }
        break;
    case KIND_FP16:
        // The upper half is the selector and the lower half the offset: 0x12345678 prints as
        // "1234:5678".
        out.num((u >> 16) & 0xffff, 16, 4, -1, FMT_ZEROPAD);
        out.put(':');
        out.num(u & 0xffff, 16, 4, -1, FMT_ZEROPAD);
        break;
    case KIND_IPV4: {
        // The integer holds the address in memory order, so its bytes are printed as they lie. On
        // a little-endian host 0x0100007f gives 127.0.0.1.
        uint32_t u32 = (uint32_t)u;
        uint8_t ab[4];
        memcpy(ab, &u32, 4);
        rtFmtIpv4(out, ab);
        break;
    }
    case KIND_IPV6:
        // Returning past out is fine in these pointer checks because nothing has been buffered
        // yet.
        if (rtFmtIsBadPtr(pv))
            return rtFmtEmitBadPtr(pfnOutput, pvOutput, pv, "!BadIPv6", cchWidth, fFlags);
        rtFmtIpv6(out, (const uint8_t *)pv);
        break;
    case KIND_MAC:
        if (rtFmtIsBadPtr(pv))
            return rtFmtEmitBadPtr(pfnOutput, pvOutput, pv, "!BadMac", cchWidth, fFlags);
        rtFmtMac(out, (const uint8_t *)pv);
        break;
    case KIND_NETADDR: {
        if (rtFmtIsBadPtr(pv))
            return rtFmtEmitBadPtr(pfnOutput, pvOutput, pv, "!BadNetAddr", cchWidth, fFlags);
        RTNETADDR addr;
        // Copied out so that pv need not be aligned for the structure.
        memcpy(&addr, pv, sizeof(addr));
        bool fPort = addr.uPort != RTNETADDR_PORT_NA;
        if (addr.enmType == RTNETADDRTYPE_IPV4) {
            rtFmtIpv4(out, addr.abAddr);
            if (fPort) {
                out.put(':');
                out.num(addr.uPort, 10, -1, -1, 0);
            }
        } else if (addr.enmType == RTNETADDRTYPE_IPV6) {
            // The brackets keep the port apart from the address, which has colons of its own:
            // "[::1]:80".
            if (fPort)
                out.put('[');
            rtFmtIpv6(out, addr.abAddr);
            if (fPort) {
                out.put("]:", 2);
                out.num(addr.uPort, 10, -1, -1, 0);
            }
        } else if (addr.enmType == RTNETADDRTYPE_MAC)
            rtFmtMac(out, addr.abAddr);
        else {
            out.put("unsupported-netaddr-type=");
            out.num(addr.enmType, 10, -1, -1, 0);
        }
        break;
    }
    case KIND_UUID: {
        if (rtFmtIsBadPtr(pv))
            return rtFmtEmitBadPtr(pfnOutput, pvOutput, pv, "!BadUuid", cchWidth, fFlags);
        // The first three fields are integers in host order and the last eight bytes are plain
        // bytes. On a little-endian host the bytes 33 22 11 00 55 44 77 66 88 99 start the text
        // "00112233-4455-6677-8899-".
        const uint8_t *pb = (const uint8_t *)pv;
        uint32_t u32;
        uint16_t u16a, u16b;
        memcpy(&u32, pb, 4);
        memcpy(&u16a, pb + 4, 2);
        memcpy(&u16b, pb + 6, 2);
        out.num(u32, 16, 8, -1, FMT_ZEROPAD);
        out.put('-');
        out.num(u16a, 16, 4, -1, FMT_ZEROPAD);
        out.put('-');
        out.num(u16b, 16, 4, -1, FMT_ZEROPAD);
        out.put('-');
        out.hex2(pb[8]);
        out.hex2(pb[9]);
        out.put('-');
        for (unsigned i = 10; i < 16; i++)
            out.hex2(pb[i]);
        break;
    }
    case KIND_ERRINFO_STATUS:
    case KIND_ERRINFO_MSG: {
        // An optional error record: a bad pointer, a wrong magic in the upper 16 flag bits or an
        // unset record prints nothing, not an error text.
        if (rtFmtIsBadPtr(pv))
            return 0;
        const RTERRINFO *pInfo = (const RTERRINFO *)pv;
        if ((pInfo->fInfoFlags >> 16) != (RTERRINFO_MAGIC >> 16)
            || !(pInfo->fInfoFlags & RTERRINFO_F_SET))
            return 0;
        if (pType->enmKind == KIND_ERRINFO_STATUS) {
            char achWork[RTSTATUS_WORK_BUFFER];
            // The status printer writes to the sink directly, so out is flushed before it and its
            // count is added by hand to keep the total right.
            out.flush();
            out.cch += RTStatusPrintMessage(pInfo->rcInfo, pfnOutput, pvOutput, achWork);
        }
        // The message is the terminated text in the caller's buffer, never the whole buffer.
        size_t cchMsg = pInfo->cbText && !rtFmtIsBadPtr(pInfo->pszText)
                            ? rtFmtStrNLen(pInfo->pszText, pInfo->cbText)
                            : 0;
        if (cchMsg) {
            out.put(fFlags & FMT_ALT ? " - " : ": ");
            out.put(pInfo->pszText, cchMsg);
        }
        break;
    }
    }
    return out.done();
}

/* --- Hex dumps ---------------------------------------------------------------------------------
 */

void rtFmtDumpLine(FmtOut &out, const uint8_t *pb, size_t cb, size_t cbLine, uint64_t uAddr,
                   int cchAddr, size_t off, bool fFirst)
{
    if (!fFirst)
        out.put('\n');
    out.num(uAddr, 16, cchAddr, -1, FMT_ZEROPAD | FMT_64BIT);
    out.put('/');
    out.num(off, 16, 4, -1, FMT_ZEROPAD | FMT_64BIT);
    out.put(':');
    for (size_t i = 0; i < cb; i++) {
        // The dash falls between the eighth and ninth byte.
        out.put(i == 8 ? '-' : ' ');
        out.hex2(pb[i]);
    }
    // Each byte takes three columns, so a short last line is filled up to keep its character
    // column aligned: 4 bytes of 16 add 36 blanks.
    out.fill(' ', (cbLine - cb) * 3);
    out.put(' ');
    for (size_t i = 0; i < cb; i++)
        out.put(pb[i] >= 0x20 && pb[i] <= 0x7e ? (char)pb[i] : '.');
}

// The precision is the number of bytes (16 by default) and the width the bytes per line. 'x' shows
// the pointer itself as the address, 'X' takes the address to show as a second argument. Both
// arguments are fetched before the pointer is checked, so a null pointer does not shift later
// arguments.
size_t rtFmtHexDump(PFNFMTOUTPUT pfnOutput, void *pvOutput, const char **ppszFormat, va_list *pArgs,
                    int cchWidth, int cchPrecision, uint32_t fFlags)
{
    // *ppszFormat is at the 'x' or 'X'.
    bool fAddr = **ppszFormat == 'X';
    char chKind = (*ppszFormat)[1];
    if (chKind != 'd' && chKind != 'D' && chKind != 's')
        return 0;
    *ppszFormat += 2;
    const uint8_t *pb = va_arg(*pArgs, const uint8_t *);
    uint64_t uAddr = fAddr ? va_arg(*pArgs, uint64_t) : (uintptr_t)pb;
    size_t cb = cchPrecision >= 0 ? (size_t)cchPrecision : 16;
    if (!pb)
        return pfnOutput(pvOutput, "<null>", 6);
    if (rtFmtIsBadPtr(pb))
        return rtFmtEmitBadPtr(pfnOutput, pvOutput, pb, "!BadPtr", -1, 0);

    int cchAddr = RTFMT_PTR_DIGITS;
    // One width is picked for the whole dump, so its lines align. Sixteen digits are used when the
    // start or the end is past 32 bits, or when their sum wraps around.
    if (fAddr)
        cchAddr = (uAddr >> 32) || ((uAddr + cb) >> 32) || uAddr + cb < uAddr ? 16 : 8;

    FmtOut out(pfnOutput, pvOutput);
    if (chKind == 's') {
        if (fAddr && cb) {
            out.num(uAddr, 16, cchAddr, -1, FMT_ZEROPAD | FMT_64BIT);
            out.put(": ", 2);
        }
        // Zero stands for no separator. FMT_ALT wins when FMT_GROUP is set as well.
        char chSep = fFlags & FMT_ALT ? 0 : fFlags & FMT_GROUP ? ':' : ' ';
        for (size_t i = 0; i < cb; i++) {
            if (i && chSep)
                out.put(chSep);
            out.hex2(pb[i]);
        }
        return out.done();
    }

    // A zero width would never finish a line.
    size_t cbLine = cchWidth > 0 ? (size_t)cchWidth : 16;
    // Rounds up, so 20 bytes at 16 a line give 2 lines; zero bytes give no line and no output.
    size_t cLines = cb ? (cb + cbLine - 1) / cbLine : 0;
    unsigned cDitto = 0;
    for (size_t iLine = 0; iLine < cLines; iLine++) {
        size_t off = iLine * cbLine;
        size_t cbThis = cb - off < cbLine ? cb - off : cbLine;
        if (chKind == 'D' && iLine && iLine + 1 < cLines) {
            // Suppressed: equal to the line before and to the line after.
            size_t cbNext = cb - off - cbThis < cbLine ? cb - off - cbThis : cbLine;
            // A suppressed line has to equal both neighbours, so the first and last of a run stay
            // visible. With five equal lines the middle three are replaced by one marker. The size
            // tests come before the second comparison because a short last line would otherwise be
            // read past its end.
            if (cbThis == cbLine && !memcmp(pb + off, pb + off - cbLine, cbLine) && cbNext == cbLine
                && !memcmp(pb + off + cbLine, pb + off, cbLine)) {
                cDitto++;
                continue;
            }
        }
        // Reports the lines skipped since the last printed one. A skipped line is followed by an
        // equal one and the last line is always printed, so no count is left over after the loop.
        if (cDitto) {
            out.put('\n');
            out.fill('*', (size_t)cchAddr);
            out.put(" ****  <ditto x ");
            out.num(cDitto, 10, -1, -1, 0);
            out.put('>');
            cDitto = 0;
        }
        rtFmtDumpLine(out, pb + off, cbThis, cbLine, uAddr + off, cchAddr, off, iLine == 0);
    }
    return out.done();
}

/* --- Sizes with units --------------------------------------------------------------------------
 */

/** (a * b) >> cShift and (a * b) / uDiv without 128-bit types (the 32-bit product has none). */
struct U128
{
    uint64_t uHi, uLo;
};

// Multiplies the two halves of a separately; each product fits in 64 bits. The upper one is then
// added 32 bits higher, and a low sum smaller than its operand reveals the carry.
U128 rtFmtMul(uint64_t a, uint32_t b)
{
    uint64_t uLo = (a & 0xffffffffu) * b;
    uint64_t uHi = (a >> 32) * b;
    U128 r;
    r.uLo = uLo + (uHi << 32);
    r.uHi = (uHi >> 32) + (r.uLo < uLo ? 1 : 0);
    return r;
}

uint64_t rtFmtDiv(U128 n, uint64_t uDiv)
{
    // Long division bit by bit: the callers keep the quotient below 2^64.
    uint64_t uRem = 0, uQuot = 0;
    for (int i = 127; i >= 0; i--) {
        uint64_t uBit = i >= 64 ? (n.uHi >> (i - 64)) & 1 : (n.uLo >> i) & 1;
        // The shift can push the top bit of the remainder out when uDiv is above 2^63. The true
        // remainder is then larger than uDiv, and the wrapping subtraction still gives the right
        // value.
        bool fCarry = uRem >> 63;
        uRem = uRem << 1 | uBit;
        uQuot <<= 1;
        if (fCarry || uRem >= uDiv) {
            uRem -= uDiv;
            uQuot |= 1;
        }
    }
    return uQuot;
}

size_t rtFmtSize(PFNFMTOUTPUT pfnOutput, void *pvOutput, const char **ppszFormat, va_list *pArgs,
                 int cchWidth, int cchPrecision, uint32_t fFlags)
{
    // *ppszFormat is at the 'c' or 'u'.
    bool fBytes = **ppszFormat == 'c';
    char chUnits = (*ppszFormat)[1];
    if (chUnits != 'b' && chUnits != 'B' && chUnits != 'i')
        return 0;
    *ppszFormat += 2;
    uint64_t u = va_arg(*pArgs, uint64_t);
    unsigned cDecimals = cchPrecision < 0 ? 1 : cchPrecision > 3 ? 3 : (unsigned)cchPrecision;
    static const uint32_t kauPow10[] = {1, 10, 100, 1000};

    char szText[96];
    size_t cch = 0;
    const char *pszUnit = nullptr;
    uint64_t uInt = u, uFrac = 0;
    if (chUnits != 'i') {
        static const struct
        {
            unsigned cShift;
            const char *psz;
        } s_aUnits[] = {{60, "Ei"}, {50, "Pi"}, {40, "Ti"}, {30, "Gi"}, {20, "Mi"}, {10, "Ki"}};
        for (const auto &unit : s_aUnits) {
            uint64_t uUnit = (uint64_t)1 << unit.cShift;
            if (u >= uUnit && (cDecimals || (u >> unit.cShift) >= 2)) {
                uInt = u >> unit.cShift;
                U128 n = rtFmtMul(u & (uUnit - 1), kauPow10[cDecimals]);
                uFrac = n.uLo >> unit.cShift | (unit.cShift ? n.uHi << (64 - unit.cShift) : 0);
                pszUnit = unit.psz;
                break;
            }
        }
    } else {
        static const struct
        {
            uint64_t uUnit;
            const char *psz;
        } s_aUnits[] = {
            {1000000000000000000ull, "E"}, {1000000000000000ull, "P"}, {1000000000000ull, "T"},
            {1000000000ull, "G"},          {1000000ull, "M"},          {1000ull, "k"}};
        for (const auto &unit : s_aUnits) {
            if (u >= unit.uUnit && (cDecimals || u >= unit.uUnit + unit.uUnit / 100)) {
                uInt = u / unit.uUnit;
                U128 n = rtFmtMul(u % unit.uUnit, kauPow10[cDecimals]);
                uint64_t uHalf = unit.uUnit / 2;
                n.uLo += uHalf;
                n.uHi += n.uLo < uHalf ? 1 : 0;
                uFrac = rtFmtDiv(n, unit.uUnit);
                // A fraction that rounds up to a whole unit carries into the integer part.
                if (uFrac >= kauPow10[cDecimals]) {
                    uFrac -= kauPow10[cDecimals];
                    uInt++;
                }
                pszUnit = unit.psz;
                break;
            }
        }
    }
    cch = (size_t)RTFormatNumber(szText, uInt, 10, -1, -1, FMT_64BIT);
    if (pszUnit && cDecimals) {
        szText[cch++] = '.';
        cch += (size_t)RTFormatNumber(&szText[cch], uFrac, 10, (int)cDecimals, -1,
                                      FMT_ZEROPAD | FMT_64BIT);
    }
    if ((pszUnit || fBytes) && (fFlags & FMT_BLANK))
        szText[cch++] = ' ';
    if (pszUnit) {
        szText[cch++] = pszUnit[0];
        if (chUnits == 'b' && pszUnit[1])
            szText[cch++] = pszUnit[1];
    }
    if (fBytes)
        szText[cch++] = 'B';

    size_t cchRet = 0;
    size_t cchPad = cchWidth > 0 && (size_t)cchWidth > cch ? (size_t)cchWidth - cch : 0;
    if (cchPad && !(fFlags & FMT_LEFT))
        cchRet += rtFmtEmitFill(pfnOutput, pvOutput, fFlags & FMT_ZEROPAD ? '0' : ' ', cchPad);
    cchRet += pfnOutput(pvOutput, szText, cch);
    if (cchPad && (fFlags & FMT_LEFT))
        cchRet += rtFmtEmitFill(pfnOutput, pvOutput, ' ', cchPad);
    return cchRet;
}

/* --- Registers ----------------------------------------------------------------------------------
 */

size_t rtFmtRegister(PFNFMTOUTPUT pfnOutput, void *pvOutput, const char **ppszFormat,
                     va_list *pArgs, uint32_t fFlags)
{
    // *ppszFormat is after the 'A': "x86[cr0]".
    const char *psz = *ppszFormat;
    const char *pszBracket = psz;
    while (*pszBracket && *pszBracket != '[')
        pszBracket++;
    if (!*pszBracket)
        return 0;
    const char *pszName = pszBracket + 1;
    const char *pszEnd = pszName;
    while (*pszEnd && *pszEnd != ']')
        pszEnd++;
    if (!*pszEnd)
        return 0;
    *ppszFormat = pszEnd + 1;
    uint64_t u = va_arg(*pArgs, uint64_t);

    static const char *const kapszCr0[32] = {
        "PE",    "MP",    "EM",    "TS",    "ET",    "NE",    nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        "WP",    nullptr, "AM",    nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, "NW",    "CD",    "PG"};
    static const char *const kapszCr4[32] = {
        "VME",   "PVI",    "TSD",         "DE",    "PSE",   "PAE",  "MCE",  "PGE",
        "PCE",   "OSFXSR", "OSXMMEEXCPT", nullptr, nullptr, "VMXE", "SMXE", nullptr,
        nullptr, "PCIDE",  "OSXSAVE",     nullptr, "SMEP",  "SMAP"};
    size_t cchArch = (size_t)(pszBracket - psz), cchName = (size_t)(pszEnd - pszName);
    if (cchArch != 3 || memcmp(psz, "x86", 3) || cchName != 3)
        return 0;
    const char *const *papszBits;
    if (!memcmp(pszName, "cr0", 3))
        papszBits = kapszCr0;
    else if (!memcmp(pszName, "cr4", 3))
        papszBits = kapszCr4;
    else
        return 0;

    FmtOut out(pfnOutput, pvOutput);
    out.num(u, 16, -1, 8, (fFlags & (FMT_ALT | FMT_UPPER)) | FMT_64BIT);
    bool fBrace = false;
    uint64_t uLeft = u;
    for (unsigned iBit = 0; iBit < 32; iBit++) {
        if (!(u & ((uint64_t)1 << iBit)) || !papszBits[iBit])
            continue;
        out.put(fBrace ? ',' : '{');
        out.put(papszBits[iBit]);
        fBrace = true;
        uLeft &= ~((uint64_t)1 << iBit);
    }
    if (uLeft) {
        out.put(fBrace ? ",unkn=" : "{unkn=");
        out.num(uLeft, 16, -1, -1, FMT_64BIT);
        fBrace = true;
    }
    if (fBrace)
        out.put('}');
    return out.done();
}

/* --- Escaped strings ----------------------------------------------------------------------------
 */

enum EscKind
{
    ESC_XML_ELEMENT,
    ESC_XML_ATTR,
    ESC_JSON,
    ESC_PCT_ALL,
    ESC_PCT_FORM,
    ESC_PCT_PATH,
    ESC_PCT_QUERY,
};

size_t rtFmtEscaped(PFNFMTOUTPUT pfnOutput, void *pvOutput, EscKind enmKind, va_list *pArgs,
                    int cchWidth, int cchPrecision, uint32_t fFlags)
{
    const char *psz = va_arg(*pArgs, const char *);
    if (rtFmtIsBadPtr(psz))
        psz = "<NULL>";
    size_t cch = rtFmtStrNLen(psz, cchPrecision >= 0 ? (size_t)cchPrecision : ~(size_t)0);
    size_t cchPad = cchWidth > 0 && (size_t)cchWidth > cch ? (size_t)cchWidth - cch : 0;
    bool fPct = enmKind >= ESC_PCT_ALL;
    bool fQuoted = enmKind == ESC_XML_ATTR || enmKind == ESC_JSON;
    static const char kachHex[] = "0123456789ABCDEF";

    FmtOut out(pfnOutput, pvOutput);
    if (fQuoted)
        out.put('"');
    auto pad = [&]() {
        for (size_t i = 0; i < cchPad; i++) {
            if (fPct)
                out.put("%20", 3);
            else
                out.put(' ');
        }
    };
    if (!(fFlags & FMT_LEFT))
        pad();
    for (size_t i = 0; i < cch; i++) {
        unsigned char ch = (unsigned char)psz[i];
        switch (enmKind) {
        case ESC_XML_ELEMENT:
        case ESC_XML_ATTR:
            if (ch == '<')
                out.put("&lt;");
            else if (ch == '>')
                out.put("&gt;");
            else if (ch == '&')
                out.put("&amp;");
            else if (ch == '"')
                out.put("&quot;");
            else if (ch == '\'' && enmKind == ESC_XML_ELEMENT)
                out.put("&apos;");
            else if (ch == '\n' && enmKind == ESC_XML_ATTR)
                out.put("&#xA;");
            else if (ch == '\r' && enmKind == ESC_XML_ATTR)
                out.put("&#xD;");
            else
                out.put((char)ch);
            break;
        case ESC_JSON:
            if (ch == '\b')
                out.put("\\b");
            else if (ch == '\t')
                out.put("\\t");
            else if (ch == '\n')
                out.put("\\n");
            else if (ch == '\f')
                out.put("\\f");
            else if (ch == '"')
                out.put("\\\"");
            else if (ch == '\\')
                out.put("\\\\");
            else if (ch < 0x20) {
                out.put("\\u00", 4);
                out.hex2(ch);
            } else
                out.put((char)ch);
            break;
        default:
            if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')
                || ch == '-' || ch == '.' || ch == '_' || ch == '~'
                || (ch == '/' && enmKind == ESC_PCT_PATH)
                || (ch == '+' && enmKind == ESC_PCT_QUERY))
                out.put((char)ch);
            else if (ch == ' ' && enmKind == ESC_PCT_FORM)
                out.put('+');
            else {
                out.put('%');
                out.put(kachHex[ch >> 4]);
                out.put(kachHex[ch & 15]);
            }
            break;
        }
    }
    if (fFlags & FMT_LEFT)
        pad();
    if (fQuoted)
        out.put('"');
    return out.done();
}

/* --- Paths, UTF-16BE, function names ---------------------------------------------------------- */

size_t rtFmtBaseName(PFNFMTOUTPUT pfnOutput, void *pvOutput, va_list *pArgs)
{
    const char *psz = va_arg(*pArgs, const char *);
    if (rtFmtIsBadPtr(psz))
        return rtFmtEmitBadPtr(pfnOutput, pvOutput, psz, "!BadBaseName", -1, 0);
    const char *pszName = psz;
    for (const char *pch = psz; *pch;) {
        if (*pch == '/' || *pch == '\\' || *pch == ':') {
            while (*pch == '/' || *pch == '\\' || *pch == ':')
                pch++;
            // Separators at the end do not start a new name, so "/usr/lib/" prints "lib/" and not
            // an empty string.
            if (*pch)
                pszName = pch;
        } else
            pch++;
    }
    return pfnOutput(pvOutput, pszName, rtFmtStrNLen(pszName, ~(size_t)0));
}

size_t rtFmtUtf16Big(PFNFMTOUTPUT pfnOutput, void *pvOutput, va_list *pArgs, int cchWidth,
                     int cchPrecision, uint32_t fFlags)
{
    // "<NULL>" as big-endian units, read back in host (little-endian) order.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the product is little-endian");
    static const RTUTF16 kawszNull[] = {0x3c00, 0x4e00, 0x5500, 0x4c00, 0x4c00, 0x3e00, 0};
    const RTUTF16 *pwsz = va_arg(*pArgs, const RTUTF16 *);
    if (rtFmtIsBadPtr(pwsz))
        pwsz = kawszNull;
    size_t cMax = cchPrecision >= 0 ? (size_t)cchPrecision : ~(size_t)0;
    size_t cwc = 0;
    while (cwc < cMax && pwsz[cwc])
        cwc++;
    size_t cchPad = cchWidth > 0 && (size_t)cchWidth > cwc ? (size_t)cchWidth - cwc : 0;
    FmtOut out(pfnOutput, pvOutput);
    if (!(fFlags & FMT_LEFT))
        out.fill(' ', cchPad);
    const RTUTF16 *pwc = pwsz;
    while ((size_t)(pwc - pwsz) < cwc) {
        RTUNICP uCp;
        if (RT_FAILURE(RTUtf16BigDecodeCp(&pwc, &uCp)))
            break;
        char ach[8];
        out.put(ach, (size_t)(RTUtf8EncodeCp(ach, uCp) - ach));
    }
    if (fFlags & FMT_LEFT)
        out.fill(' ', cchPad);
    return out.done();
}

// Cuts the qualified name out of a full signature by dropping what stands before the last outer
// blank and from the parameter list on. "static int Foo::bar(int)" prints "Foo::bar".
size_t rtFmtFunctionName(PFNFMTOUTPUT pfnOutput, void *pvOutput, va_list *pArgs)
{
    const char *psz = va_arg(*pArgs, const char *);
    if (rtFmtIsBadPtr(psz))
        return rtFmtEmitBadPtr(pfnOutput, pvOutput, psz, "!BadFnNm", -1, 0);
    const char *pszName = psz;
    // Blanks inside template arguments do not split the name: in "std::map<int, int> ns::f(int)"
    // the one after the comma is at depth 1, so the result is "ns::f".
    int iDepth = 0;
    const char *pch = psz;
    while (*pch && *pch != '(') {
        char ch = *pch;
        if (ch == '<')
            iDepth++;
        else if (ch == '>')
            iDepth--;
        else if ((ch == ' ' || ch == '\t') && iDepth == 0) {
            // An opening parenthesis right after the blank is skipped as well, since it would
            // otherwise end the scan before the name.
            while (*pch == ' ' || *pch == '\t' || *pch == '(')
                pch++;
            pszName = pch;
            continue;
        }
        pch++;
    }
    return pch > pszName ? pfnOutput(pvOutput, pszName, (size_t)(pch - pszName)) : 0;
}

/* --- Named custom types ------------------------------------------------------------------------
 */

struct FmtCustomType
{
    char szName[32];
    PFNRTSTRFORMATTYPE pfnHandler;
    void *pvUser;
};

FmtCustomType g_aCustomTypes[32];

/** The table's lock: a critical section in static storage, set up by the first thread that needs
 *  it, so that a registration works from any static constructor and the image needs no thread
 *  library for it. kLockFree until then, kLockSettingUp while one thread sets it up (the others
 *  wait for it: that takes one event), then kLockReady; a failed set-up leaves its status in the
 *  section, and every entry then fails. */
RTCRITSECT g_CustomTypesLock;
constexpr uint32_t kLockFree = 0, kLockSettingUp = 1, kLockReady = 2;
std::atomic<uint32_t> g_uCustomTypesLockState{kLockFree};

/** Holds the table's lock for its scope; rc is the status of the entry. */
struct CustomTypesLocked
{
    int rc;
    CustomTypesLocked()
    {
        if (g_uCustomTypesLockState.load(std::memory_order_acquire) != kLockReady) {
            // Only the thread that finds the lock free sets it up: one that comes while the
            // set-up runs must wait for it, not start it again.
            uint32_t uState = kLockFree;
            if (g_uCustomTypesLockState.compare_exchange_strong(uState, kLockSettingUp,
                                                                std::memory_order_acquire)) {
                RTCritSectSetUp(&g_CustomTypesLock,
                                CS_NO_NESTING | CS_NO_VALIDATION | CS_EARLY_INIT,
                                NIL_RTLOCKVALCLASS, 0, nullptr);
                g_uCustomTypesLockState.store(kLockReady, std::memory_order_release);
            } else {
                while (g_uCustomTypesLockState.load(std::memory_order_acquire) != kLockReady)
                    rtThreadNativeYield();
            }
        }
        rc = RTCritSectAcquire(&g_CustomTypesLock);
    }
    ~CustomTypesLocked()
    {
        if (RT_SUCCESS(rc))
            RTCritSectLeave(&g_CustomTypesLock);
    }
    CustomTypesLocked(const CustomTypesLocked &) = delete;
    CustomTypesLocked &operator=(const CustomTypesLocked &) = delete;
};

bool rtFmtCustomTypeLookup(const char *pchName, size_t cchName, FmtCustomType *pCopy)
{
    CustomTypesLocked Locked;
    if (RT_FAILURE(Locked.rc))
        return false;
    for (const FmtCustomType &t : g_aCustomTypes)
        if (t.pfnHandler && strlen(t.szName) == cchName && !memcmp(t.szName, pchName, cchName)) {
            *pCopy = t;
            return true;
        }
    return false;
}

// Handles a type named in brackets. The name must close before a '%', a '[' or the end of the
// string; otherwise nothing is consumed. The value is taken from the argument list before the
// lookup, so an unregistered name does not shift later arguments and prints a placeholder with
// that name.
size_t rtFmtCustom(PFNFMTOUTPUT pfnOutput, void *pvOutput, const char **ppszFormat, va_list *pArgs,
                   int cchWidth, int cchPrecision, uint32_t fFlags)
{
    // *ppszFormat is after the '['.
    const char *pszName = *ppszFormat;
    const char *pch = pszName;
    while (*pch && *pch != ']' && *pch != '%' && *pch != '[')
        pch++;
    if (*pch != ']')
        return 0;
    *ppszFormat = pch + 1;
    size_t cchName = (size_t)(pch - pszName);
    const void *pvValue = va_arg(*pArgs, const void *);
    FmtCustomType type;
    if (cchName < sizeof(type.szName) && rtFmtCustomTypeLookup(pszName, cchName, &type))
        return type.pfnHandler(pfnOutput, pvOutput, type.szName, pvValue, cchWidth, cchPrecision,
                               fFlags, type.pvUser);
    FmtOut out(pfnOutput, pvOutput);
    out.put("<missing:%R[", 12);
    out.put(pszName, cchName);
    out.put("]>", 2);
    return out.done();
}

// Refuses the characters at which rtFmtCustom stops reading a name, since a type with one of them
// could be registered but not reached. The length has to be 1 to 31 to leave room for the
// terminator.
bool rtFmtCustomTypeNameValid(const char *pszType)
{
    size_t cch = 0;
    for (; pszType[cch]; cch++)
        if (pszType[cch] == ']' || pszType[cch] == '%' || pszType[cch] == '[')
            return false;
    return cch > 0 && cch < sizeof(FmtCustomType{}.szName);
}

} // namespace

int RTStrFormatTypeRegister(const char *pszType, PFNRTSTRFORMATTYPE pfnHandler, void *pvUser)
{
    if (!RT_VALID_PTR(pszType) || !RT_VALID_PTR(pfnHandler))
        return ERR_BAD_POINTER;
    if (!rtFmtCustomTypeNameValid(pszType))
        return ERR_BAD_ARGUMENT;
    CustomTypesLocked Locked;
    if (RT_FAILURE(Locked.rc))
        return Locked.rc;
    FmtCustomType *pFree = nullptr;
    for (FmtCustomType &t : g_aCustomTypes) {
        if (t.pfnHandler && !strcmp(t.szName, pszType))
            return ERR_EXISTS_ALREADY;
        if (!t.pfnHandler && !pFree)
            pFree = &t;
    }
    if (!pFree)
        return ERR_OUT_OF_MEMORY;
    strcpy(pFree->szName, pszType);
    pFree->pfnHandler = pfnHandler;
    pFree->pvUser = pvUser;
    return SUCCESS;
}

int RTStrFormatTypeDeregister(const char *pszType)
{
    if (!RT_VALID_PTR(pszType))
        return ERR_BAD_POINTER;
    CustomTypesLocked Locked;
    if (RT_FAILURE(Locked.rc))
        return Locked.rc;
    for (FmtCustomType &t : g_aCustomTypes)
        if (t.pfnHandler && !strcmp(t.szName, pszType)) {
            t = FmtCustomType{};
            return SUCCESS;
        }
    return ERR_ITEM_MISSING;
}

// Dispatches on the first letter after the 'R'. Handlers return the count of characters written
// and move *ppszFormat past what they used. An unknown first letter leaves it in place; an unknown
// second letter mostly skips the first one. Neither takes an argument.
size_t rtFmtRuntimeType(PFNFMTOUTPUT pfnOutput, void *pvOutput, const char **ppszFormat,
                        va_list *pArgs, int cchWidth, int cchPrecision, uint32_t fFlags,
                        char chArgSize)
{
    const char *psz = *ppszFormat;
    char achWork[RTSTATUS_WORK_BUFFER];
    switch (*psz) {
    case 'C':
    case 'G':
    case 'H':
    case 'I':
    case 'K':
    case 'R':
    case 'T':
    case 'U':
    case 'X':
        return rtFmtTyped(pfnOutput, pvOutput, ppszFormat, pArgs, cchWidth, cchPrecision, fFlags);

    case 'r': {
        char ch = psz[1];
        // Checked before the argument is fetched, so a malformed directive leaves the argument
        // list as it was.
        if (ch != 'c' && ch != 's' && ch != 'f' && ch != 'a') {
            *ppszFormat = psz + 1;
            return 0;
        }
        *ppszFormat = psz + 2;
        int rc = va_arg(*pArgs, int);
        if (ch == 'c')
            return RTStatusPrintName(rc, pfnOutput, pvOutput, achWork);
        if (ch == 'a')
            return RTStatusPrintAll(rc, pfnOutput, pvOutput, achWork);
        return RTStatusPrintMessage(rc, pfnOutput, pvOutput, achWork);
    }

    case 'h':
        if (psz[1] == 'x' || psz[1] == 'X') {
            *ppszFormat = psz + 1;
            return rtFmtHexDump(pfnOutput, pvOutput, ppszFormat, pArgs, cchWidth, cchPrecision,
                                fFlags);
        }
        if (psz[1] == 'c' || psz[1] == 'u') {
            *ppszFormat = psz + 1;
            return rtFmtSize(pfnOutput, pvOutput, ppszFormat, pArgs, cchWidth, cchPrecision,
                             fFlags);
        }
        if (psz[1] != 'r') {
            *ppszFormat = psz + 1;
            return 0;
        }
        // "hr" takes the same letters as 'w'. Stepping onto the 'r' puts the next letter at
        // psz[1], where the shared code looks for it.
        psz++;
        [[fallthrough]];
    case 'w': {
        char ch = psz[1];
        if (ch != 'c' && ch != 'f' && ch != 'a') {
            *ppszFormat = psz + 1;
            return 0;
        }
        *ppszFormat = psz + 2;
        uint32_t u = va_arg(*pArgs, uint32_t);
        if (ch == 'a')
            return RTWinStatusPrintAll(u, pfnOutput, pvOutput, achWork);
        return RTWinStatusPrintName(u, pfnOutput, pvOutput, achWork);
    }

    case 'A':
        *ppszFormat = psz + 1;
        return rtFmtRegister(pfnOutput, pvOutput, ppszFormat, pArgs, fFlags);

    case 'D':
        *ppszFormat = psz + 1;
        // The name has 8 characters, so together with the 'D' the format moves on by 9.
        if (strncmp(psz + 1, "timespec", 8))
            return 0;
        *ppszFormat = psz + 9;
        {
            const int64_t *pi = va_arg(*pArgs, const int64_t *);
            if (rtFmtIsBadPtr(pi))
                return rtFmtEmitBadPtr(pfnOutput, pvOutput, pi, "!BadRD", cchWidth, fFlags);
            FmtOut out(pfnOutput, pvOutput);
            int64_t i;
            // Copied out because the pointer may be unaligned. The value is one signed count of
            // nanoseconds.
            memcpy(&i, pi, sizeof(i));
            out.num((uint64_t)i, 10, -1, -1, FMT_SIGNED | FMT_GROUP | FMT_64BIT);
            out.put(" ns", 3);
            return out.done();
        }

    case 'M':
        *ppszFormat = psz + 1;
        if (psz[1] == 'e' && psz[2] == 's') {
            *ppszFormat = psz + 3;
            return rtFmtEscaped(pfnOutput, pvOutput, ESC_XML_ELEMENT, pArgs, cchWidth, cchPrecision,
                                fFlags);
        }
        if (psz[1] == 'a' && psz[2] == 's') {
            *ppszFormat = psz + 3;
            return rtFmtEscaped(pfnOutput, pvOutput, ESC_XML_ATTR, pArgs, cchWidth, cchPrecision,
                                fFlags);
        }
        return 0;

    case 'j':
        *ppszFormat = psz + 1;
        if (psz[1] != 's')
            return 0;
        *ppszFormat = psz + 2;
        return rtFmtEscaped(pfnOutput, pvOutput, ESC_JSON, pArgs, cchWidth, cchPrecision, fFlags);

    case 'p': {
        *ppszFormat = psz + 1;
        EscKind enmKind;
        switch (psz[1]) {
        case 'a':
            enmKind = ESC_PCT_ALL;
            break;
        case 'f':
            enmKind = ESC_PCT_FORM;
            break;
        case 'p':
            enmKind = ESC_PCT_PATH;
            break;
        case 'q':
            enmKind = ESC_PCT_QUERY;
            break;
        default:
            return 0;
        }
        *ppszFormat = psz + 2;
        return rtFmtEscaped(pfnOutput, pvOutput, enmKind, pArgs, cchWidth, cchPrecision, fFlags);
    }

    case 'b':
        *ppszFormat = psz + 1;
        if (psz[1] == 'n') {
            *ppszFormat = psz + 2;
            return rtFmtBaseName(pfnOutput, pvOutput, pArgs);
        }
        // Needs the 'l' size modifier in front. Without it the directive prints nothing and its
        // argument is not consumed.
        if (psz[1] == 's' && chArgSize == 'l') {
            *ppszFormat = psz + 2;
            return rtFmtUtf16Big(pfnOutput, pvOutput, pArgs, cchWidth, cchPrecision, fFlags);
        }
        return 0;

    case 'f':
        *ppszFormat = psz + 1;
        if (psz[1] != 'n')
            return 0;
        *ppszFormat = psz + 2;
        return rtFmtFunctionName(pfnOutput, pvOutput, pArgs);

    case '[':
        *ppszFormat = psz + 1;
        return rtFmtCustom(pfnOutput, pvOutput, ppszFormat, pArgs, cchWidth, cchPrecision, fFlags);

    default:
        return 0;
    }
}
