// Runtime/common/string/utf16.cpp: UTF-16 decoding, measuring and conversion to UTF-8, and the
// UTF-16 string helpers; portable.
#include "internal/utf8.h"

#include <zema/err.h>
#include <zema/mem.h>

#include <string.h>

namespace {

// Decodes UTF-16 one code point at a time and converts it to UTF-8 in two passes, beside helpers
// that measure, copy and allocate UTF-16 strings. The first pass validates the text and counts the
// UTF-8 bytes; the second converts just the units that the first accepted and repeats none of its
// checks, so it must not run on unscanned text. In the names, cwc counts 16-bit units, cch bytes
// of UTF-8 and cb bytes of memory.
inline bool isHighSurrogate(RTUNICP u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

inline bool isLowSurrogate(RTUNICP u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The masks keep the result within 16 bits even if the unit type is signed or wider; 0x3DD8
// becomes 0xD83D.
inline RTUNICP swapUnit(RTUTF16 wc)
{
    return (RTUNICP)(((wc & 0xFF) << 8) | ((wc >> 8) & 0xFF));
}

template <bool a_fBigEndian> inline RTUNICP loadUnit(const RTUTF16 *pwc)
{
    return a_fBigEndian ? swapUnit(*pwc) : (RTUNICP)(uint16_t)*pwc;
}

/** Decodes the code point at pwc, reading at most cwcLeft (>= 1) units. */
template <bool a_fBigEndian>
int decodeUnit(const RTUTF16 *pwc, size_t cwcLeft, size_t *pcwcUsed, RTUNICP *pCp)
{
    RTUNICP u = loadUnit<a_fBigEndian>(pwc);
    *pcwcUsed = 1;
    if (u < 0xD800 || (u >= 0xE000 && u <= 0xFFFD)) {
        *pCp = u;
        return SUCCESS;
    }
    *pCp = RTUNICP_INVALID;
    if (u >= 0xFFFE)
        return ERR_NONCHARACTER_CODE_POINT;
    // A high surrogate needs its low one within cwcLeft; without it, or for a lone low surrogate,
    // one unit counts as malformed. The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (isHighSurrogate(u) && cwcLeft >= 2) {
        RTUNICP u2 = loadUnit<a_fBigEndian>(pwc + 1);
        if (isLowSurrogate(u2)) {
            *pCp = 0x10000 + ((u & 0x3FF) << 10) + (u2 & 0x3FF);
            *pcwcUsed = 2;
            return SUCCESS;
        }
    }
    return ERR_MALFORMED_UTF16;
}

// The pointer also moves past a bad unit, so a caller can go on after an error. A zero unit
// decodes as code point 0, so the caller must stop there itself.
template <bool a_fBigEndian> int decodeCp(const RTUTF16 **ppwsz, RTUNICP *pCp)
{
    if (!RT_VALID_PTR(ppwsz) || !RT_VALID_PTR(*ppwsz) || !RT_VALID_PTR(pCp))
        return ERR_BAD_POINTER;
    size_t cwcUsed;
    // No length is known, but the terminator limits the read: a high surrogate just before it
    // meets a zero unit and fails as malformed.
    int rc = decodeUnit<a_fBigEndian>(*ppwsz, RTSTR_MAX, &cwcUsed, pCp);
    *ppwsz += cwcUsed;
    return rc;
}

inline size_t utf8Bytes(RTUNICP uCp)
{
    return uCp < 0x80 ? 1 : uCp < 0x800 ? 2 : uCp < 0x10000 ? 3 : 4;
}

/** Walks at most cwcMax units of pwsz or up to its zero unit, validating. *pcwc gets the units of
 *  valid text (the offset of the bad unit on failure), *pcch the UTF-8 bytes they need. */
int scanUtf16(const RTUTF16 *pwsz, size_t cwcMax, size_t *pcwc, size_t *pcch)
{
    size_t off = 0, cch = 0;
    int rc = SUCCESS;
    while (off < cwcMax) {
        RTUNICP u = (uint16_t)pwsz[off];
        if (u < 0x80) {
            if (u == 0)
                break;
            cch++;
            off++;
            continue;
        }
        size_t cwcUsed;
        RTUNICP uCp;
        rc = decodeUnit<false>(pwsz + off, cwcMax - off, &cwcUsed, &uCp);
        if (RT_FAILURE(rc))
            break;
        cch += utf8Bytes(uCp);
        off += cwcUsed;
    }
    *pcwc = off;
    *pcch = cch;
    return rc;
}

/** Converts cwc units of already validated UTF-16 into at most cchRoom bytes at pch, whole forms
 *  only. Returns the bytes written; *pcwcDone gets the units converted. */
size_t convertValidToUtf8(const RTUTF16 *pwc, size_t cwc, char *pch, size_t cchRoom,
                          size_t *pcwcDone)
{
    size_t off = 0, iOut = 0;
    while (off < cwc) {
        RTUNICP u = (uint16_t)pwc[off];
        if (u < 0x80) {
            if (iOut >= cchRoom)
                break;
            pch[iOut++] = (char)u;
            off++;
            continue;
        }
        size_t cwcUsed = 1;
        if (isHighSurrogate(u)) {
            // The unit at off + 1 needs no bounds check, since the scan accepted this high
            // surrogate together with its low one.
            u = 0x10000 + ((u & 0x3FF) << 10) + ((uint16_t)pwc[off + 1] & 0x3FF);
            cwcUsed = 2;
        }
        if (cchRoom - iOut < utf8Bytes(u))
            break;
        iOut = (size_t)(RTUtf8EncodeCp(pch + iOut, u) - pch);
        off += cwcUsed;
    }
    *pcwcDone = off;
    return iOut;
}

} // namespace

int RTUtf16DecodeCp(const RTUTF16 **ppwsz, RTUNICP *pCp)
{
    return decodeCp<false>(ppwsz, pCp);
}

int RTUtf16BigDecodeCp(const RTUTF16 **ppwsz, RTUNICP *pCp)
{
    return decodeCp<true>(ppwsz, pCp);
}

// The count leaves out the terminator, so a buffer needs one byte more.
int RTUtf16MeasureUtf8(const RTUTF16 *pwsz, size_t cwcMax, size_t *pcch)
{
    if (!RT_VALID_PTR(pwsz) || !RT_VALID_PTR(pcch))
        return ERR_BAD_POINTER;
    size_t cwc, cch;
    int rc = scanUtf16(pwsz, cwcMax, &cwc, &cch);
    *pcch = RT_SUCCESS(rc) ? cch : RTSTR_MAX;
    return rc;
}

int RTUtf16ConvToUtf8Ex(const RTUTF16 *pwszString, size_t cwcString, char **ppsz, size_t cchBuffer,
                        size_t *pcch, const char *pszTag)
{
    if (!RT_VALID_PTR(ppsz))
        return ERR_BAD_POINTER;
    // With a size of 0, the old *ppsz is overwritten without being freed. With a size but a null
    // pointer, the size is the least that gets allocated.
    bool fCallerBuffer = cchBuffer != 0 && *ppsz != nullptr;
    if (fCallerBuffer && !RT_VALID_PTR(*ppsz))
        return ERR_BAD_POINTER;
    if (pcch)
        *pcch = 0;
    if (!fCallerBuffer)
        *ppsz = nullptr;
    if (!RT_VALID_PTR(pwszString)) {
        if (fCallerBuffer)
            (*ppsz)[0] = '\0';
        return ERR_BAD_POINTER;
    }

    size_t cwcValid, cch;
    int rc = scanUtf16(pwszString, cwcString, &cwcValid, &cch);

    char *psz;
    if (fCallerBuffer)
        psz = *ppsz;
    else {
        if (RT_FAILURE(rc))
            return rc;
        cchBuffer = cch + 1 > cchBuffer ? cch + 1 : cchBuffer;
        psz = static_cast<char *>(RTMemBlockAlloc(cchBuffer, pszTag));
        if (!psz)
            return ERR_NO_MEMORY_FOR_UTF8;
    }
    // A caller buffer gets the valid text before a bad unit, as far as it fits.
    size_t cwcDone;
    // One byte is held back for the terminator. U+00E9 U+20AC into a caller buffer of 4 has room
    // for 3: the first takes 2, the second needs 3 and is left out, so the result is 2 bytes and
    // ERR_BUFFER_TOO_SMALL.
    size_t cchDone = convertValidToUtf8(pwszString, cwcValid, psz, cchBuffer - 1, &cwcDone);
    psz[cchDone] = '\0';
    if (pcch)
        *pcch = cchDone;
    if (!fCallerBuffer)
        *ppsz = psz;
    // A decoding error takes precedence over a buffer that was too small.
    if (RT_FAILURE(rc))
        return rc;
    return cwcDone == cwcValid ? SUCCESS : ERR_BUFFER_TOO_SMALL;
}

int RTUtf16ConvToUtf8(const RTUTF16 *pwszString, char **ppsz, const char *pszTag)
{
    if (!RT_VALID_PTR(ppsz))
        return ERR_BAD_POINTER;
    *ppsz = nullptr;
    return RTUtf16ConvToUtf8Ex(pwszString, RTSTR_MAX, ppsz, 0, nullptr, pszTag);
}

size_t RTUtf16Len(const RTUTF16 *pwsz)
{
    if (!pwsz)
        return 0;
    size_t cwc = 0;
    while (pwsz[cwc])
        cwc++;
    return cwc;
}

RTUTF16 *RTUtf16DupTagged(const RTUTF16 *pwsz, const char *pszTag)
{
    if (!RT_VALID_PTR(pwsz))
        return nullptr;
    size_t cb = (RTUtf16Len(pwsz) + 1) * sizeof(RTUTF16);
    RTUTF16 *pwszCopy = static_cast<RTUTF16 *>(RTMemBlockAlloc(cb, pszTag));
    if (pwszCopy)
        memcpy(pwszCopy, pwsz, cb);
    return pwszCopy;
}

RTUTF16 *RTUtf16AllocTagged(size_t cb, const char *pszTag)
{
    if (cb < sizeof(RTUTF16))
        cb = sizeof(RTUTF16);
    // Tested before the rounding, so cb + 1 cannot wrap; a request for 5 bytes then becomes 6,
    // three whole units.
    if (cb > RTSTR_MAX - 1)
        return nullptr;
    cb = (cb + 1) & ~(size_t)1;
    RTUTF16 *pwsz = static_cast<RTUTF16 *>(RTMemBlockAlloc(cb, pszTag));
    if (pwsz)
        pwsz[0] = 0;
    return pwsz;
}

// The size is in bytes, with room for the terminator included. On failure *ppwsz is left as it
// was.
int RTUtf16ReallocTagged(RTUTF16 **ppwsz, size_t cbNew, const char *pszTag)
{
    if (!RT_VALID_PTR(ppwsz))
        return ERR_BAD_POINTER;
    if (cbNew == 0) {
        RTMemBlockFree(*ppwsz);
        *ppwsz = nullptr;
        return SUCCESS;
    }
    if (cbNew > RTSTR_MAX - 1)
        return *ppwsz ? ERR_NO_MEMORY_FOR_UTF8 : ERR_NO_MEMORY_FOR_UTF16;
    cbNew = (cbNew + 1) & ~(size_t)1;
    size_t iLast = cbNew / sizeof(RTUTF16) - 1;
    if (!*ppwsz) {
        RTUTF16 *pwsz = static_cast<RTUTF16 *>(RTMemBlockAlloc(cbNew, pszTag));
        if (!pwsz)
            return ERR_NO_MEMORY_FOR_UTF16;
        pwsz[0] = 0;
        pwsz[iLast] = 0;
        *ppwsz = pwsz;
        return SUCCESS;
    }
    RTUTF16 *pwsz = static_cast<RTUTF16 *>(RTMemBlockRealloc(*ppwsz, cbNew, pszTag));
    if (!pwsz)
        return ERR_NO_MEMORY_FOR_UTF8;
    // A shrink can cut off the old terminator, so the last unit is cleared. After growth, the new
    // units before it are not set here.
    pwsz[iLast] = 0;
    *ppwsz = pwsz;
    return SUCCESS;
}

// Pairs with the functions above that return UTF-16 strings, whose blocks come from the same
// RTMemBlock allocator.
void RTUtf16Free(RTUTF16 *pwsz)
{
    RTMemBlockFree(pwsz);
}
