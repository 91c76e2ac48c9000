// Runtime/common/string/utf8.cpp: UTF-8 validation, measuring, code point decoding and encoding,
// and the conversions from UTF-8 to UTF-16 and UTF-32; portable.
#include "internal/utf8.h"

#include <zema/err.h>
#include <zema/mem.h>

#include <string.h>

namespace {

inline bool isContinuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

/** Strictly validates the multi-byte sequence at pb (lead byte 0x80 or above, cbLeft >= 1 bytes
 *  within the length limit). Reads no byte after the first one that is not a continuation, so a
 *  terminator inside a sequence is never passed. */
int validateSequence(const uint8_t *pb, size_t cbLeft, size_t *pcbSeq, RTUNICP *pCp)
{
    uint8_t b0 = pb[0];
    size_t cbSeq;
    RTUNICP uCp;
    if ((b0 & 0xE0) == 0xC0) {
        cbSeq = 2;
        uCp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        cbSeq = 3;
        uCp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        cbSeq = 4;
        uCp = b0 & 0x07;
    } else if ((b0 & 0xFC) == 0xF8) {
        cbSeq = 5;
        uCp = b0 & 0x03;
    } else if ((b0 & 0xFE) == 0xFC) {
        cbSeq = 6;
        uCp = b0 & 0x01;
    } else
        return ERR_MALFORMED_UTF8; // a continuation byte, 0xFE or 0xFF
    for (size_t i = 1; i < cbSeq; i++) {
        if (i >= cbLeft || !isContinuation(pb[i]))
            return ERR_MALFORMED_UTF8;
        uCp = (uCp << 6) | (pb[i] & 0x3F);
    }
    switch (cbSeq) {
    case 2:
        if (uCp < 0x80)
            return ERR_MALFORMED_UTF8;
        break;
    case 3:
        if (uCp < 0x800)
            return ERR_MALFORMED_UTF8;
        if (uCp >= 0xD800 && uCp <= 0xDFFF)
            return ERR_SURROGATE_CODE_POINT;
        if (uCp >= 0xFFFE)
            return ERR_NONCHARACTER_CODE_POINT;
        break;
    case 4:
        if (uCp <= 0xFFFF)
            return ERR_MALFORMED_UTF8;
        if (uCp > 0x10FFFF)
            return ERR_CODE_POINT_TOO_LARGE;
        break;
    case 5:
        return uCp < 0x200000 ? ERR_MALFORMED_UTF8 : ERR_CODE_POINT_TOO_LARGE;
    default:
        return uCp < 0x4000000 ? ERR_MALFORMED_UTF8 : ERR_CODE_POINT_TOO_LARGE;
    }
    *pcbSeq = cbSeq;
    *pCp = uCp;
    return SUCCESS;
}

/** The lenient decoding of the single code point decoders: the strict rules for two- and
 *  three-byte forms, any four-byte form above 0xFFFF, and non-overlong five- and six-byte forms. */
int decodeSequenceLenient(const uint8_t *pb, size_t cbLeft, size_t *pcbSeq, RTUNICP *pCp)
{
    uint8_t b0 = pb[0];
    if (b0 < 0x80) {
        *pcbSeq = 1;
        *pCp = b0;
        return SUCCESS;
    }
    int rc = validateSequence(pb, cbLeft, pcbSeq, pCp);
    if (rc != ERR_CODE_POINT_TOO_LARGE)
        return rc;
    // Rejected only for its value: decode it again, since validateSequence stored nothing.
    size_t cbSeq = (b0 & 0xF8) == 0xF0 ? 4 : (b0 & 0xFC) == 0xF8 ? 5 : 6;
    RTUNICP uCp = b0 & (0x7F >> cbSeq);
    for (size_t i = 1; i < cbSeq; i++)
        uCp = (uCp << 6) | (pb[i] & 0x3F);
    *pcbSeq = cbSeq;
    *pCp = uCp;
    return SUCCESS;
}

/** Walks at most cchMax bytes of psz or up to its NUL, validating. Returns the status; *pcb gets
 *  the bytes of valid text (the offset of the bad sequence on failure), *pcCps and *pcwc the code
 *  points and UTF-16 units in them. */
int scanUtf8(const char *psz, size_t cchMax, size_t *pcb, size_t *pcCps, size_t *pcwc)
{
    const uint8_t *pb = reinterpret_cast<const uint8_t *>(psz);
    size_t off = 0, cCps = 0, cwc = 0, offNextBlocks = 0;
    int rc = SUCCESS;
    while (off < cchMax) {
        uint8_t b = pb[off];
        if (b < 0x80) {
            if (b == 0)
                break;
            size_t cRun = rtUtf8AsciiRun(pb + off, cchMax - off);
            off += cRun;
            cCps += cRun;
            cwc += cRun;
            continue;
        }
        if (off >= offNextBlocks) {
            size_t offStart = off;
            offNextBlocks = rtUtf8ScanBlocks(pb, cchMax, &off, &cCps, &cwc);
            if (off != offStart)
                continue;
        }
        size_t cbSeq;
        RTUNICP uCp;
        rc = validateSequence(pb + off, cchMax - off, &cbSeq, &uCp);
        if (RT_FAILURE(rc))
            break;
        off += cbSeq;
        cCps++;
        cwc += uCp > 0xFFFF ? 2 : 1;
    }
    *pcb = off;
    *pcCps = cCps;
    *pcwc = cwc;
    return rc;
}

/** Validates and converts at most cchMax bytes at pb (up to the NUL) into at most cwcRoom units
 *  at pwc, in one pass. Returns SUCCESS, a validation failure (output garbage) or
 *  ERR_BUFFER_TOO_SMALL when the next whole form does not fit (the text after it is then not yet
 *  validated); *poffEnd gets the bytes consumed and *pcwc the units written.
 *
 *  Long runs of ASCII are widened on their own; everything else goes in blocks, whose forms are
 *  decoded without waiting on each other's lengths (mixed text changes length at random, which
 *  defeats both branch prediction and a decoder that steps form by form). Anything unusual (the
 *  end of the text, a page boundary, a bad sequence, a full buffer) takes the careful byte-wise
 *  path, which decides every status. */
int convertUtf8ToUtf16(const uint8_t *pb, size_t cchMax, RTUTF16 *pwc, size_t cwcRoom,
                       size_t *poffEnd, size_t *pcwc)
{
    size_t off = 0, iOut = 0, offNextBlocks = 0;
    int rc = SUCCESS;
    // The ASCII run check needs 16 bytes of text (or of the page it lies in) and 16 units of room.
    const size_t offFastEnd = cchMax >= 16 ? cchMax - 15 : 0;
    const size_t iOutFastEnd = cwcRoom >= 16 ? cwcRoom - 15 : 0;
    while (off < cchMax) {
        if (off < offFastEnd && iOut < iOutFastEnd && rtUtf8BlockInPage(pb + off)
            && rtTextForcedPath() != RTTEXTPATH_SCALAR) {
            uint64_t u8 = rtUtf8Load8(pb + off);
            uint64_t fAsciiEnd =
                (u8 | ((u8 - UINT64_C(0x0101010101010101)) & ~u8)) & UINT64_C(0x8080808080808080);
            if (!fAsciiEnd) {
                size_t cRun =
                    rtUtf8WidenAsciiRun(pb + off, cchMax - off, pwc + iOut, cwcRoom - iOut);
                off += cRun;
                iOut += cRun;
                continue;
            }
        }
        if (off >= offNextBlocks) {
            size_t offStart = off;
            offNextBlocks = rtUtf8ToUtf16Blocks(pb, cchMax, &off, pwc, cwcRoom, &iOut);
            if (off != offStart)
                continue;
        }

        // The careful path: one form, every byte checked before the next is read.
        uint8_t b0 = pb[off];
        if (b0 == 0)
            break;
        size_t cbSeq = 1;
        RTUNICP uCp = b0;
        if (b0 >= 0x80) {
            rc = validateSequence(pb + off, cchMax - off, &cbSeq, &uCp);
            if (RT_FAILURE(rc))
                break;
        }
        if (cwcRoom - iOut < (uCp > 0xFFFF ? 2u : 1u)) {
            rc = ERR_BUFFER_TOO_SMALL;
            break;
        }
        if (uCp <= 0xFFFF)
            pwc[iOut++] = (RTUTF16)uCp;
        else {
            pwc[iOut++] = (RTUTF16)(0xD800 + ((uCp - 0x10000) >> 10));
            pwc[iOut++] = (RTUTF16)(0xDC00 + ((uCp - 0x10000) & 0x3FF));
        }
        off += cbSeq;
    }
    *poffEnd = off;
    *pcwc = iOut;
    return rc;
}

/** Converts cb bytes of already validated UTF-8 into at most cCpsRoom code points. */
size_t convertValidToUtf32(const uint8_t *pb, size_t cb, RTUNICP *paCps, size_t cCpsRoom,
                           size_t *pcbDone)
{
    size_t off = 0, iOut = 0;
    while (off < cb && iOut < cCpsRoom) {
        size_t cbSeq;
        decodeSequenceLenient(pb + off, cb - off, &cbSeq, &paCps[iOut++]);
        off += cbSeq;
    }
    *pcbDone = off;
    return iOut;
}

} // namespace

int RTUtf8CountCodePoints(const char *psz, size_t cchMax, size_t *pcCps, size_t *pcbConsumed)
{
    if (!RT_VALID_PTR(psz))
        return ERR_BAD_POINTER;
    size_t cb, cCps, cwc;
    int rc = scanUtf8(psz, cchMax, &cb, &cCps, &cwc);
    if (pcCps)
        *pcCps = cCps;
    if (pcbConsumed)
        *pcbConsumed = cb;
    return rc;
}

size_t RTUtf8CountCodePointsSimple(const char *psz)
{
    if (!RT_VALID_PTR(psz))
        return 0;
    size_t cb, cCps, cwc;
    return RT_SUCCESS(scanUtf8(psz, RTSTR_MAX, &cb, &cCps, &cwc)) ? cCps : 0;
}

int RTUtf8Validate(const char *psz, size_t cchMax, uint32_t fFlags)
{
    if (fFlags > (RTUTF8_VALIDATE_F_TERMINATOR | RTUTF8_VALIDATE_F_EXACT_LENGTH))
        return ERR_BAD_ARGUMENT;
    if (!RT_VALID_PTR(psz))
        return ERR_BAD_POINTER;
    size_t cb, cCps, cwc;
    int rc = scanUtf8(psz, cchMax, &cb, &cCps, &cwc);
    if (RT_FAILURE(rc))
        return rc;
    // cb == cchMax means no NUL within the length.
    bool fTerminator = (fFlags & RTUTF8_VALIDATE_F_TERMINATOR) != 0;
    if (fFlags & RTUTF8_VALIDATE_F_EXACT_LENGTH) {
        if (fTerminator && cb >= cchMax)
            return ERR_BUFFER_TOO_SMALL;
        if (cb < (fTerminator ? cchMax - 1 : cchMax))
            return ERR_BUFFER_NOT_FILLED;
    } else if (fTerminator && cb >= cchMax)
        return ERR_BUFFER_TOO_SMALL;
    return SUCCESS;
}

int RTUtf8MeasureUtf16(const char *psz, size_t cchMax, size_t *pcwc)
{
    if (!RT_VALID_PTR(psz) || !RT_VALID_PTR(pcwc))
        return ERR_BAD_POINTER;
    size_t cb, cCps, cwc;
    int rc = scanUtf8(psz, cchMax, &cb, &cCps, &cwc);
    *pcwc = RT_SUCCESS(rc) ? cwc : RTSTR_MAX;
    return rc;
}

int RTUtf8DecodeCp(const char **ppsz, RTUNICP *pCp)
{
    size_t cchLeft = RTSTR_MAX;
    return RTUtf8DecodeCpN(ppsz, &cchLeft, pCp);
}

int RTUtf8DecodeCpN(const char **ppsz, size_t *pcch, RTUNICP *pCp)
{
    if (!RT_VALID_PTR(ppsz) || !RT_VALID_PTR(*ppsz) || !RT_VALID_PTR(pcch) || !RT_VALID_PTR(pCp))
        return ERR_BAD_POINTER;
    if (*pcch == 0) {
        *pCp = RTUNICP_INVALID;
        return ERR_STRING_EXHAUSTED;
    }
    const uint8_t *pb = reinterpret_cast<const uint8_t *>(*ppsz);
    size_t cbSeq;
    int rc = decodeSequenceLenient(pb, *pcch, &cbSeq, pCp);
    if (RT_FAILURE(rc)) {
        *pCp = RTUNICP_INVALID;
        cbSeq = 1;
    }
    *ppsz += cbSeq;
    *pcch -= cbSeq;
    return rc;
}

const char *RTUtf8PrevCp(const char *pszStart, const char *psz)
{
    if (psz <= pszStart)
        return pszStart;
    const uint8_t *pbStart = reinterpret_cast<const uint8_t *>(pszStart);
    const uint8_t *pb = reinterpret_cast<const uint8_t *>(psz) - 1;
    if (*pb < 0x80)
        return psz - 1;
    // Back over at most five continuation bytes to a lead byte whose form ends exactly at psz.
    const uint8_t *pbLead = pb;
    while (pbLead > pbStart && isContinuation(*pbLead) && pb - pbLead < 5)
        pbLead--;
    size_t cbWanted = (size_t)(pb - pbLead) + 1;
    uint8_t b = *pbLead;
    size_t cbForm = (b & 0xE0) == 0xC0   ? 2
                    : (b & 0xF0) == 0xE0 ? 3
                    : (b & 0xF8) == 0xF0 ? 4
                    : (b & 0xFC) == 0xF8 ? 5
                    : (b & 0xFE) == 0xFC ? 6
                                         : 0;
    if (cbForm == cbWanted)
        return reinterpret_cast<const char *>(pbLead);
    return psz - 1;
}

char *RTUtf8EncodeCp(char *psz, RTUNICP uCp)
{
    uint8_t *pb = reinterpret_cast<uint8_t *>(psz);
    if (uCp < 0x80) {
        *pb++ = (uint8_t)uCp;
    } else if (uCp < 0x800) {
        *pb++ = (uint8_t)(0xC0 | (uCp >> 6));
        *pb++ = (uint8_t)(0x80 | (uCp & 0x3F));
    } else if (uCp < 0x10000) {
        *pb++ = (uint8_t)(0xE0 | (uCp >> 12));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 6) & 0x3F));
        *pb++ = (uint8_t)(0x80 | (uCp & 0x3F));
    } else if (uCp < 0x200000) {
        *pb++ = (uint8_t)(0xF0 | (uCp >> 18));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 12) & 0x3F));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 6) & 0x3F));
        *pb++ = (uint8_t)(0x80 | (uCp & 0x3F));
    } else if (uCp < 0x4000000) {
        *pb++ = (uint8_t)(0xF8 | (uCp >> 24));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 18) & 0x3F));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 12) & 0x3F));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 6) & 0x3F));
        *pb++ = (uint8_t)(0x80 | (uCp & 0x3F));
    } else if (!(uCp & 0x80000000u)) {
        *pb++ = (uint8_t)(0xFC | (uCp >> 30));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 24) & 0x3F));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 18) & 0x3F));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 12) & 0x3F));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 6) & 0x3F));
        *pb++ = (uint8_t)(0x80 | (uCp & 0x3F));
    } else
        *pb++ = 0x7F; // no UTF-8 form at all
    return reinterpret_cast<char *>(pb);
}

int RTStrToUtf16Ex(const char *pszString, size_t cchString, RTUTF16 **ppwsz, size_t cwcBuffer,
                   size_t *pcwc, const char *pszTag)
{
    if (!RT_VALID_PTR(ppwsz))
        return ERR_BAD_POINTER;
    bool fCallerBuffer = cwcBuffer != 0 && *ppwsz != nullptr;
    if (fCallerBuffer && !RT_VALID_PTR(*ppwsz))
        return ERR_BAD_POINTER;
    if (pcwc)
        *pcwc = 0;
    if (!fCallerBuffer)
        *ppwsz = nullptr;
    if (!RT_VALID_PTR(pszString))
        return ERR_BAD_POINTER;

    const uint8_t *pb = reinterpret_cast<const uint8_t *>(pszString);
    size_t off, cwcDone;
    if (fCallerBuffer) {
        RTUTF16 *pwsz = *ppwsz;
        int rc = convertUtf8ToUtf16(pb, cchString, pwsz, cwcBuffer - 1, &off, &cwcDone);
        if (rc == ERR_BUFFER_TOO_SMALL) {
            // Full: the rest must still be valid text for the truncation to be the answer.
            size_t cbRest, cCps, cwc;
            int rcRest = scanUtf8(pszString + off, cchString - off, &cbRest, &cCps, &cwc);
            if (RT_FAILURE(rcRest))
                rc = rcRest;
        }
        if (RT_FAILURE(rc) && rc != ERR_BUFFER_TOO_SMALL) {
            pwsz[0] = 0; // whatever was converted before the bad sequence is no result
            return rc;
        }
        pwsz[cwcDone] = 0;
        if (pcwc)
            *pcwc = cwcDone;
        return rc;
    }

    size_t cb, cCps, cwc;
    int rc = scanUtf8(pszString, cchString, &cb, &cCps, &cwc);
    if (RT_FAILURE(rc))
        return rc;
    cwcBuffer = cwc + 1 > cwcBuffer ? cwc + 1 : cwcBuffer;
    if (cwcBuffer > RTSTR_MAX / sizeof(RTUTF16))
        return ERR_NO_MEMORY_FOR_UTF16;
    RTUTF16 *pwsz = static_cast<RTUTF16 *>(RTMemBlockAlloc(cwcBuffer * sizeof(RTUTF16), pszTag));
    if (!pwsz)
        return ERR_NO_MEMORY_FOR_UTF16;
    rc = convertUtf8ToUtf16(pb, cb, pwsz, cwcBuffer - 1, &off, &cwcDone);
    pwsz[cwcDone] = 0; // rc is SUCCESS: the text was validated and the buffer fits it
    if (pcwc)
        *pcwc = cwcDone;
    *ppwsz = pwsz;
    return SUCCESS;
}

int RTStrToUtf16(const char *pszString, RTUTF16 **ppwsz, const char *pszTag)
{
    if (!RT_VALID_PTR(ppwsz))
        return ERR_BAD_POINTER;
    *ppwsz = nullptr;
    return RTStrToUtf16Ex(pszString, RTSTR_MAX, ppwsz, 0, nullptr, pszTag);
}

int RTUtf8ToUtf32Ex(const char *pszString, size_t cchString, RTUNICP **ppaCps, size_t cCps,
                    size_t *pcCps, const char *pszTag)
{
    if (!RT_VALID_PTR(ppaCps))
        return ERR_BAD_POINTER;
    bool fCallerBuffer = cCps != 0 && *ppaCps != nullptr;
    if (fCallerBuffer && !RT_VALID_PTR(*ppaCps))
        return ERR_BAD_POINTER;
    if (pcCps)
        *pcCps = 0;
    if (!fCallerBuffer)
        *ppaCps = nullptr;
    if (!RT_VALID_PTR(pszString))
        return ERR_BAD_POINTER;

    size_t cb, cCpsNeeded, cwc;
    int rc = scanUtf8(pszString, cchString, &cb, &cCpsNeeded, &cwc);
    if (RT_FAILURE(rc)) {
        if (fCallerBuffer)
            (*ppaCps)[0] = 0;
        return rc;
    }

    RTUNICP *paCps;
    if (fCallerBuffer)
        paCps = *ppaCps;
    else {
        cCps = cCpsNeeded + 1 > cCps ? cCpsNeeded + 1 : cCps;
        if (cCps > RTSTR_MAX / sizeof(RTUNICP))
            return ERR_NO_MEMORY_FOR_CODE_POINTS;
        paCps = static_cast<RTUNICP *>(RTMemBlockAlloc(cCps * sizeof(RTUNICP), pszTag));
        if (!paCps)
            return ERR_NO_MEMORY_FOR_CODE_POINTS;
    }
    size_t cbDone;
    size_t cDone = convertValidToUtf32(reinterpret_cast<const uint8_t *>(pszString), cb, paCps,
                                       cCps - 1, &cbDone);
    paCps[cDone] = 0;
    if (pcCps)
        *pcCps = cDone;
    if (fCallerBuffer)
        return cbDone == cb ? SUCCESS : ERR_BUFFER_TOO_SMALL;
    *ppaCps = paCps;
    return SUCCESS;
}
