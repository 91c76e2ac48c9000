// Runtime/common/string/string.cpp: tagged string duplication, bounded copy and append,
// comparisons and blank skipping; portable.
#include "internal/string.h"

#include <zema/err.h>
#include <zema/mem.h>
#include <zema/utf8.h>

#include <string.h>

// Allocates cb bytes and starts them as an empty string. A cb of 0 still gets one byte, because
// the terminator written below needs room. Returns null when the allocation fails.
char *RTStrNewTagged(size_t cb, const char *pszTag)
{
    char *psz = static_cast<char *>(RTMemBlockAlloc(cb ? cb : 1, pszTag));
    if (psz)
        psz[0] = '\0';
    return psz;
}

// RTSTR_MAX as the limit makes RTStrCloneNTagged measure with strlen, so psz must be terminated.
char *RTStrCloneTagged(const char *psz, const char *pszTag)
{
    return RTStrCloneNTagged(psz, RTSTR_MAX, pszTag);
}

int RTStrCloneExTagged(char **ppszCopy, const char *psz, const char *pszTag)
{
    return RTStrCloneNExTagged(ppszCopy, psz, RTSTR_MAX, pszTag);
}

// Copies at most cchMax bytes and adds its own terminator, so psz needs none within that limit.
// Null comes back both for a bad pointer and for a failed allocation; RTStrCloneNExTagged tells
// the two apart.
char *RTStrCloneNTagged(const char *psz, size_t cchMax, const char *pszTag)
{
    if (!RT_VALID_PTR(psz))
        return nullptr;
    size_t cch = cchMax == RTSTR_MAX ? strlen(psz) : strnlen(psz, cchMax);
    char *pszCopy = static_cast<char *>(RTMemBlockAlloc(cch + 1, pszTag));
    if (pszCopy) {
        memcpy(pszCopy, psz, cch);
        pszCopy[cch] = '\0';
    }
    return pszCopy;
}

// The output is cleared before psz is checked, so a failure after that point leaves null there.
// With psz already checked, a null clone can only mean that memory ran out.
int RTStrCloneNExTagged(char **ppszCopy, const char *psz, size_t cchMax, const char *pszTag)
{
    if (!RT_VALID_PTR(ppszCopy))
        return ERR_BAD_POINTER;
    *ppszCopy = nullptr;
    if (!RT_VALID_PTR(psz))
        return ERR_BAD_POINTER;
    *ppszCopy = RTStrCloneNTagged(psz, cchMax, pszTag);
    return *ppszCopy ? SUCCESS : ERR_NO_MEMORY_FOR_UTF8;
}

int RTStrResizeTagged(char **ppsz, size_t cb, const char *pszTag)
{
    if (!RT_VALID_PTR(ppsz))
        return ERR_BAD_POINTER;
    // Size 0 releases the string. It has to be handled first, since cb - 1 further down would
    // wrap.
    if (cb == 0) {
        RTMemBlockFree(*ppsz);
        *ppsz = nullptr;
        return SUCCESS;
    }
    char *psz;
    if (*ppsz)
        psz = static_cast<char *>(RTMemBlockRealloc(*ppsz, cb, pszTag));
    else {
        // With no string to resize, the new block must start as an empty string.
        psz = static_cast<char *>(RTMemBlockAlloc(cb, pszTag));
        if (psz)
            psz[0] = '\0';
    }
    // *ppsz has not been touched yet, so on failure the caller still holds its old pointer.
    if (!psz)
        return ERR_NO_MEMORY_FOR_UTF8;
    // Terminates a string that was cut: "abcdef" resized to 4 bytes becomes "abc". After growth
    // the old terminator still ends the text earlier.
    psz[cb - 1] = '\0';
    *ppsz = psz;
    return SUCCESS;
}

void RTStrRelease(char *psz)
{
    RTMemBlockFree(psz);
}

// Copies what fits and reports truncation as an error: "abcdef" into 4 bytes leaves "abc" and
// ERR_BUFFER_TOO_SMALL. With cbDst 0 nothing is written and pszDst may be null.
int RTStrCopyBounded(char *pszDst, size_t cbDst, const char *pszSrc)
{
    if (!RT_VALID_PTR(pszSrc) || (cbDst && !RT_VALID_PTR(pszDst)))
        return ERR_BAD_POINTER;
    size_t cchSrc = strlen(pszSrc);
    // Strictly less, so that the terminator fits too.
    if (cchSrc < cbDst) {
        memcpy(pszDst, pszSrc, cchSrc + 1);
        return SUCCESS;
    }
    if (cbDst) {
        memcpy(pszDst, pszSrc, cbDst - 1);
        pszDst[cbDst - 1] = '\0';
    }
    return ERR_BUFFER_TOO_SMALL;
}

int RTStrCatBounded(char *pszDst, size_t cbDst, const char *pszSrc)
{
    if (!RT_VALID_PTR(pszSrc) || !RT_VALID_PTR(pszDst))
        return ERR_BAD_POINTER;
    // The search stays within cbDst; a destination without a terminator there is refused
    // unchanged.
    const char *pchEnd = static_cast<const char *>(memchr(pszDst, '\0', cbDst));
    if (!pchEnd)
        return ERR_BAD_ARGUMENT;
    // The space left includes the old terminator: "abc" in 8 bytes leaves 5, so appending "defgh"
    // gives "abcdefg" and ERR_BUFFER_TOO_SMALL.
    size_t cchDst = (size_t)(pchEnd - pszDst);
    return RTStrCopyBounded(pszDst + cchDst, cbDst - cchDst, pszSrc);
}

namespace {

/** Orders the cases a byte comparison cannot take: the same pointer (equal) and a null string,
 *  which sorts before every other. Returns true with the order in *piOrder for those. */
bool rtStrNullOrder(const char *psz1, const char *psz2, int *piOrder)
{
    if (psz1 == psz2)
        *piOrder = 0;
    else if (!psz1)
        *piOrder = -1;
    else if (!psz2)
        *piOrder = 1;
    else
        return false;
    return true;
}

} // namespace

int RTStrCompare(const char *psz1, const char *psz2)
{
    int iNullOrder;
    if (rtStrNullOrder(psz1, psz2, &iNullOrder))
        return iNullOrder;
    return strcmp(psz1, psz2);
}

int RTStrCompareN(const char *psz1, const char *psz2, size_t cchMax)
{
    int iNullOrder;
    if (rtStrNullOrder(psz1, psz2, &iNullOrder))
        return iNullOrder;
    return strncmp(psz1, psz2, cchMax);
}

// Compares decoded characters one pair at a time. The saved pointers pszCp1 and pszCp2 let an
// undecodable sequence switch to a byte comparison from that position on.
int RTStrCompareNoCase(const char *psz1, const char *psz2)
{
    int iNullOrder;
    if (rtStrNullOrder(psz1, psz2, &iNullOrder))
        return iNullOrder;
    for (;;) {
        const char *pszCp1 = psz1, *pszCp2 = psz2;
        RTUNICP uCp1, uCp2;
        int rc1 = RTUtf8DecodeCp(&psz1, &uCp1);
        int rc2 = RTUtf8DecodeCp(&psz2, &uCp2);
        if (RT_FAILURE(rc1) || RT_FAILURE(rc2))
            return RTStrCompare(pszCp1, pszCp2);
        if (uCp1 != uCp2) {
            RTUNICP uLower1 = rtUniToLower(uCp1), uLower2 = rtUniToLower(uCp2);
            if (uLower1 != uLower2) {
                // Characters match if either their lower-case or their upper-case forms agree.
                // Otherwise the upper-case difference gives the order: 'a' against 'B' yields -1.
                RTUNICP uUpper1 = rtUniToUpper(uCp1), uUpper2 = rtUniToUpper(uCp2);
                if (uUpper1 != uUpper2)
                    return uUpper1 < uUpper2 ? -(int)(uUpper2 - uUpper1) : (int)(uUpper1 - uUpper2);
            }
        } else if (uCp1 == 0)
            return 0;
    }
}

namespace {

inline unsigned foldAscii(unsigned uCh)
{
    // The unsigned subtraction wraps for values below 'A', so one comparison checks both ends of
    // the range.
    return uCh - 'A' < 26u ? uCh + ('a' - 'A') : uCh;
}

// Decodes psz as UTF-8 but reads pszAscii byte by byte, so cchMax counts characters rather than
// bytes of psz.
int compareAsciiNoCase(const char *psz, const char *pszAscii, size_t cchMax)
{
    if (psz == pszAscii)
        return 0;
    if (!psz)
        return -1;
    if (!pszAscii)
        return 1;
    for (; cchMax > 0; cchMax--) {
        const char *pszCp = psz;
        RTUNICP uCp;
        if (RT_FAILURE(RTUtf8DecodeCp(&psz, &uCp)))
            return strncmp(pszCp, pszAscii, cchMax);
        unsigned uCh = (unsigned char)*pszAscii++;
        if (uCp == uCh) {
            if (uCh == 0)
                return 0;
            continue;
        }
        // Folding covers ASCII letters only, so a differing character from 0x80 up sorts after the
        // ASCII string at once.
        if (uCp >= 0x80)
            return 1;
        unsigned uFold1 = foldAscii(uCp), uFold2 = foldAscii(uCh);
        if (uFold1 != uFold2)
            return (int)uFold1 - (int)uFold2;
    }
    return 0;
}

} // namespace

int RTStrCompareAsciiNoCase(const char *psz, const char *pszAscii)
{
    return compareAsciiNoCase(psz, pszAscii, RTSTR_MAX);
}

int RTStrCompareAsciiNoCaseN(const char *psz, const char *pszAscii, size_t cchMax)
{
    return compareAsciiNoCase(psz, pszAscii, cchMax);
}

char *RTStrSkipBlanks(const char *psz)
{
    // Accepts a space and 0x09 to 0x0D. The terminator wraps to a large value in the subtraction,
    // which ends the loop.
    while (*psz == ' ' || (unsigned)(unsigned char)*psz - 0x09u <= 0x0Du - 0x09u)
        psz++;
    return const_cast<char *>(psz);
}

bool RTStrEqualsUpperCased(const char *psz1, const char *psz2)
{
    size_t cch1 = strlen(psz1), cch2 = strlen(psz2);
    while (cch1 && cch2) {
        const char *pszPrev1 = psz1, *pszPrev2 = psz2;
        size_t const cchPrev1 = cch1, cchPrev2 = cch2;
        RTUNICP uCp1, uCp2;
        if (RTUtf8DecodeCpN(&psz1, &cch1, &uCp1) != SUCCESS
            || RTUtf8DecodeCpN(&psz2, &cch2, &uCp2) != SUCCESS)
            return cchPrev1 == cchPrev2 && memcmp(pszPrev1, pszPrev2, cchPrev1) == 0;
        if (uCp1 != uCp2 && rtUniToUpper(uCp1) != rtUniToUpper(uCp2))
            return false;
    }
    return cch1 == 0 && cch2 == 0;
}
