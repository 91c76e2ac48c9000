// Runtime/common/path/pathparse.cpp: splitting paths into components and reassembling them, in
// DOS and Unix styles; portable.
#include "internal/path.h"

#include <string.h>

namespace {

/** Longest path and component the 16-bit record fields can describe. */
constexpr size_t kcchParseMax = 65535;
/** Most entries a record can hold. */
constexpr size_t kcEntriesMax = 65520;

// Decides where a component ends. In Unix style a backslash is an ordinary name character, so
// "a\b" is one component there but two in DOS style.
inline bool rtPathIsStyleSep(char ch, uint32_t uStyle)
{
    return uStyle == PATHSTYLE_UNIX ? ch == '/' : rtPathIsSep(ch);
}

} // namespace

int RTPathParseComponents(const char *pszPath, RTPATHCOMPONENTS *pParsed, size_t cbParsed,
                          uint32_t fFlags)
{
    if (cbParsed < RT_PATHCOMPONENTS_SIZE(0))
        return ERR_BAD_ARGUMENT;
    if (!RT_VALID_PTR(pszPath) || !RT_VALID_PTR(pParsed))
        return ERR_BAD_POINTER;
    if (*pszPath == '\0')
        return ERR_EMPTY_PATH;
    if ((fFlags & ~(PATHSTYLE_MASK | PATHPARSE_FRAGMENT | PATHPARSE_NO_TAIL)) != 0
        || (fFlags & PATHSTYLE_MASK) == 3)
        return ERR_BAD_FLAGS;
    uint32_t const uStyle =
        (fFlags & PATHSTYLE_MASK) == PATHSTYLE_UNIX ? PATHSTYLE_UNIX : PATHSTYLE_DOS;
    // Checked first so that every offset below fits the record's 16-bit fields.
    size_t const cchPath = strnlen(pszPath, kcchParseMax + 1);
    if (cchPath > kcchParseMax)
        return ERR_NAME_TOO_LONG;

    size_t cEntries = (cbParsed - RT_PATHCOMPONENTS_SIZE(0)) / sizeof(RTPATHCOMPONENT);
    if (cEntries > kcEntriesMax)
        cEntries = kcEntriesMax;

    uint32_t fProps = 0;
    size_t off = 0;
    size_t cComps = 0;
    size_t cchNormal = 0;
    bool fHaveRoot = false;
    if (fFlags & PATHPARSE_FRAGMENT) {
        while (rtPathIsStyleSep(pszPath[off], uStyle))
            off++;
        if (pszPath[off] == '\0')
            return ERR_EMPTY_PATH;
        fProps = PATHPROP_RELATIVE | PATHPROP_EXTRA_SEPS;
    } else if (uStyle == PATHSTYLE_DOS) {
        if (rtPathIsSep(pszPath[0])) {
            if (rtPathIsSep(pszPath[1])) {
                off = 2;
                while (pszPath[off] && !rtPathIsSep(pszPath[off]))
                    off++;
                size_t const cchServer = off - 2;
                fProps = PATHPROP_ABSOLUTE | PATHPROP_UNC;
                if ((cchServer == 1 && (pszPath[2] == '.' || pszPath[2] == '?')))
                    fProps |= PATHPROP_DEVICE_UNC;
                if (pszPath[off]) {
                    off++;
                    fProps |= PATHPROP_ROOT_SEP;
                }
            } else {
                off = 1;
                fProps = PATHPROP_RELATIVE | PATHPROP_ROOT_SEP;
            }
        } else if (rtPathStartsWithDrive(pszPath)) {
            if (rtPathIsSep(pszPath[2])) {
                off = 3;
                fProps = PATHPROP_ABSOLUTE | PATHPROP_DRIVE | PATHPROP_ROOT_SEP;
            } else {
                off = 2;
                fProps = PATHPROP_RELATIVE | PATHPROP_DRIVE;
            }
        } else
            fProps = PATHPROP_RELATIVE;
        fHaveRoot = off > 0;
    } else if (pszPath[0] == '/') {
        off = 1;
        fProps = PATHPROP_ABSOLUTE | PATHPROP_ROOT_SEP;
        fHaveRoot = true;
    } else
        fProps = PATHPROP_RELATIVE;

    if (fHaveRoot) {
        if (cEntries > 0) {
            pParsed->components[0].offset = 0;
            pParsed->components[0].length = static_cast<uint16_t>(off);
        }
        cComps = 1;
        cchNormal = off;
        if (rtPathIsStyleSep(pszPath[off], uStyle)) {
            fProps |= PATHPROP_EXTRA_SEPS;
            while (rtPathIsStyleSep(pszPath[off], uStyle))
                off++;
        }
    }

    size_t const cRootComps = cComps;
    size_t offLastName = SIZE_MAX;
    bool fTrailingSeps = false;
    while (pszPath[off]) {
        size_t const offStart = off;
        while (pszPath[off] && !rtPathIsStyleSep(pszPath[off], uStyle))
            off++;
        size_t const cch = off - offStart;
        if (cComps < cEntries) {
            pParsed->components[cComps].offset = static_cast<uint16_t>(offStart);
            pParsed->components[cComps].length = static_cast<uint16_t>(cch);
        }
        if (cComps > cRootComps)
            cchNormal++; // the separator before this component
        cComps++;
        cchNormal += cch;
        if (cch == 1 && pszPath[offStart] == '.')
            fProps |= PATHPROP_HAS_DOT;
        else if (cch == 2 && pszPath[offStart] == '.' && pszPath[offStart + 1] == '.') {
            fProps |= PATHPROP_HAS_DOTDOT | PATHPROP_RELATIVE;
            fProps &= ~PATHPROP_ABSOLUTE;
        }

        size_t cSeps = 0;
        while (rtPathIsStyleSep(pszPath[off], uStyle)) {
            off++;
            cSeps++;
        }
        if (pszPath[off] == '\0') {
            if (cSeps > 0)
                fTrailingSeps = true;
            else
                offLastName = offStart;
        } else if (cSeps >= 2)
            fProps |= PATHPROP_EXTRA_SEPS;
    }

    pParsed->suffixOffset = static_cast<uint16_t>(cchPath);
    pParsed->suffixLength = 0;
    if (fTrailingSeps) {
        if (fFlags & PATHPARSE_NO_TAIL)
            fProps |= PATHPROP_EXTRA_SEPS;
        else {
            cchNormal++;
            fProps |= PATHPROP_TRAILING_SEP;
        }
    } else if (offLastName != SIZE_MAX && !(fFlags & PATHPARSE_NO_TAIL)) {
        fProps |= PATHPROP_HAS_NAME;
        // A dot that is the first or the last character of the name is no extension.
        for (size_t offDot = cchPath - 1; offDot-- > offLastName + 1;)
            if (pszPath[offDot] == '.') {
                fProps |= PATHPROP_HAS_EXT;
                pParsed->suffixOffset = static_cast<uint16_t>(offDot);
                pParsed->suffixLength = static_cast<uint16_t>(cchPath - offDot);
                break;
            }
    }

    pParsed->componentCount = static_cast<uint16_t>(cComps);
    pParsed->properties = static_cast<uint16_t>(fProps);
    pParsed->normalLength = static_cast<uint16_t>(cchNormal);
    pParsed->reserved = 0;
    return cComps > cEntries ? ERR_BUFFER_TOO_SMALL : SUCCESS;
}

// Rebuilds the path in two passes, measuring first and copying second, so nothing is copied unless
// all of it fits. A null pszDst with cbDst 0 is allowed and asks for the length alone.
int rtPathJoinComponents(const char *pszSrc, RTPATHCOMPONENTS *pParsed, uint32_t fFlags,
                         char *pszDst, size_t cbDst, size_t *pcchResult)
{
    *pcchResult = 0;
    if (!RT_VALID_PTR(pszSrc) || !RT_VALID_PTR(pParsed) || (cbDst != 0 && !RT_VALID_PTR(pszDst)))
        return ERR_BAD_POINTER;
    if (pParsed->componentCount == 0)
        return ERR_BAD_ARGUMENT;
    if ((fFlags & ~PATHSTYLE_MASK) != 0 || fFlags == 3)
        return ERR_BAD_FLAGS;
    char const chSep = fFlags == PATHSTYLE_UNIX ? '/' : '\\';

    size_t const cComps = pParsed->componentCount;
    RTPATHCOMPONENT const *paComps = pParsed->components;
    size_t iComp = 0;
    size_t cch = 0;
    // These properties mean that entry 0 is the root. It carries its own separator if it has one,
    // so none is added after it.
    if (pParsed->properties & (PATHPROP_UNC | PATHPROP_ROOT_SEP | PATHPROP_DRIVE)) {
        cch = paComps[0].length;
        iComp = 1;
    }
    size_t const iFirstName = iComp;
    size_t cNames = 0;
    // Entries of length zero are passed over together with their separator, so zeroing a length
    // removes that component from the result.
    for (size_t i = iFirstName; i < cComps; i++)
        if (paComps[i].length) {
            cch += paComps[i].length + (cNames ? 1 : 0);
            cNames++;
        }
    // With no name left, the root's own separator must not be doubled.
    bool const fTrailing = (pParsed->properties & PATHPROP_TRAILING_SEP) && cNames > 0;
    if (fTrailing)
        cch++;
    // Written before the size check, so the caller also learns the length when the buffer is too
    // small.
    pParsed->normalLength = static_cast<uint16_t>(cch);
    *pcchResult = cch;
    // Equality fails too, because the terminator needs one more byte than cch.
    if (cch >= cbDst) {
        if (cbDst)
            pszDst[0] = '\0';
        return ERR_BUFFER_TOO_SMALL;
    }

    // The output is a compaction of the input (separators and components are only dropped), so
    // copying front to back with memmove also works when pszDst is pszSrc.
    size_t offDst = 0;
    if (iFirstName) {
        size_t const cchRoot = paComps[0].length;
        memmove(pszDst, &pszSrc[paComps[0].offset], cchRoot);
        // Separators inside the root are converted in place. The ones between names are not copied
        // but written anew as chSep.
        for (size_t i = 0; i < cchRoot; i++)
            if (rtPathIsSep(pszDst[i]))
                pszDst[i] = chSep;
        offDst = cchRoot;
    }
    bool fFirst = true;
    for (size_t i = iFirstName; i < cComps; i++) {
        size_t const cchComp = paComps[i].length;
        if (!cchComp)
            continue;
        if (!fFirst)
            pszDst[offDst++] = chSep;
        fFirst = false;
        memmove(&pszDst[offDst], &pszSrc[paComps[i].offset], cchComp);
        offDst += cchComp;
    }
    if (fTrailing)
        pszDst[offDst++] = chSep;
    pszDst[offDst] = '\0';
    return SUCCESS;
}

int RTPathJoinComponents(const char *pszSrc, RTPATHCOMPONENTS *pParsed, uint32_t fFlags,
                         char *pszDst, size_t cbDst)
{
    size_t cchIgnored;
    return rtPathJoinComponents(pszSrc, pParsed, fFlags, pszDst, cbDst, &cchIgnored);
}
