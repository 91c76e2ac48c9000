// Runtime/common/path/path.cpp: the path text rules (DOS style on every build); portable.
#include "internal/path.h"

#include <string.h>

namespace {

/** How far RTPathAddTailN may shrink a run of trailing separators: the root of the path, and at
 *  least one character so that a lone separator survives. */
size_t rtPathRootFloor(const char *pszPath, size_t cchPath)
{
    size_t cchFloor = 0;
    if (rtPathStartsWithDrive(pszPath))
        cchFloor = rtPathIsSep(pszPath[2]) ? 3 : 2;
    else if (rtPathIsSep(pszPath[0]) && rtPathIsSep(pszPath[1]) && pszPath[2] != '\0'
             && !rtPathIsSep(pszPath[2])) {
        size_t off = 2;
        while (off < cchPath && !rtPathIsSep(pszPath[off]))
            off++;
        if (off >= cchPath)
            cchFloor = 1; // a server name with no separator after it
        else {
            while (off < cchPath && rtPathIsSep(pszPath[off]))
                off++;
            while (off < cchPath && !rtPathIsSep(pszPath[off]))
                off++;
            // The floor covers server, share and one separator after them: for "\\srv\share\\" it
            // is 12.
            cchFloor = off < cchPath ? off + 1 : cchPath;
        }
    } else if (rtPathIsSep(pszPath[0]))
        cchFloor = 1;
    return cchFloor < 1 ? 1 : cchFloor;
}

} // namespace

// Appends in place and merges the separators where the two parts meet. Failures are returned
// before the first write, so the old text survives them. A null or empty pszAppend succeeds
// without a change.
int RTPathAddTailN(char *pszPath, size_t cbPathBuf, const char *pszAppend, size_t cchAppendMax)
{
    if (!RT_VALID_PTR(pszPath))
        return ERR_BAD_POINTER;
    // The search is bounded, so a buffer without a terminator inside cbPathBuf is refused instead
    // of being read past its end.
    const char *pchEnd = static_cast<const char *>(memchr(pszPath, '\0', cbPathBuf));
    if (!pchEnd)
        return ERR_BAD_ARGUMENT;
    size_t cchPath = static_cast<size_t>(pchEnd - pszPath);
    if (!pszAppend)
        return SUCCESS;
    if (!RT_VALID_PTR(pszAppend))
        return ERR_BAD_POINTER;
    size_t cchAppend = strnlen(pszAppend, cchAppendMax);
    if (cchAppend == 0)
        return SUCCESS;

    // With an empty path the tail is copied as it stands, so leading separators, and with them a
    // rooted or UNC start, are kept.
    if (cchPath == 0) {
        if (cchAppend >= cbPathBuf)
            return ERR_BUFFER_TOO_SMALL;
        memcpy(pszPath, pszAppend, cchAppend);
        pszPath[cchAppend] = '\0';
        return SUCCESS;
    }

    if (rtPathIsSep(pszPath[cchPath - 1])) {
        // The path already brings the separator, so the tail gives up all of its own: "a\\\" and
        // "\b" shrink to "a\" and "b".
        while (cchAppend > 0 && rtPathIsSep(*pszAppend)) {
            pszAppend++;
            cchAppend--;
        }
        // Only the end marker moves here; the stored text changes once the copy is known to fit.
        size_t cchFloor = rtPathRootFloor(pszPath, cchPath);
        while (cchPath > cchFloor && rtPathIsSep(pszPath[cchPath - 2]))
            cchPath--;
    } else if (rtPathIsSep(*pszAppend)) {
        // One leading separator of the tail stays as the joint: "a" and "\\b" give "a\b".
        while (cchAppend > 1 && rtPathIsSep(pszAppend[1])) {
            pszAppend++;
            cchAppend--;
        }
    } else if (!(cchPath == 2 && rtPathStartsWithDrive(pszPath))) {
        // Neither side brings a separator, so one is inserted. A bare "C:" goes to the plain copy
        // below instead, since "C:\x" and "C:x" name different places. The test counts separator
        // and terminator: "ab" and "cd" need 6 bytes.
        if (cchPath + cchAppend + 1 >= cbPathBuf)
            return ERR_BUFFER_TOO_SMALL;
        pszPath[cchPath] = '\\';
        memcpy(&pszPath[cchPath + 1], pszAppend, cchAppend);
        pszPath[cchPath + 1 + cchAppend] = '\0';
        return SUCCESS;
    }

    if (cchPath + cchAppend >= cbPathBuf)
        return ERR_BUFFER_TOO_SMALL;
    memcpy(&pszPath[cchPath], pszAppend, cchAppend);
    // This terminator also cuts off the surplus separators passed over above, even when nothing of
    // the tail is left to copy.
    pszPath[cchPath + cchAppend] = '\0';
    return SUCCESS;
}

int RTPathAddTail(char *pszPath, size_t cbPathBuf, const char *pszAppend)
{
    return RTPathAddTailN(pszPath, cbPathBuf, pszAppend, SIZE_MAX);
}

int RTPathJoin(char *pszPathOut, size_t cbPathOut, const char *pszBase, const char *pszAppend)
{
    if (!RT_VALID_PTR(pszPathOut) || !RT_VALID_PTR(pszBase))
        return ERR_BAD_POINTER;
    size_t cchBase = strlen(pszBase);
    if (cchBase >= cbPathOut)
        return ERR_BUFFER_TOO_SMALL;
    // The base goes in first, so a failed append leaves it alone in the output. The two buffers
    // must not overlap.
    memcpy(pszPathOut, pszBase, cchBase + 1);
    return RTPathAddTail(pszPathOut, cbPathOut, pszAppend);
}

// The result points into the argument. It is null when the path is empty or ends in a separator or
// colon; "C:x" gives "x".
char *RTPathLastComponent(const char *pszPath)
{
    const char *pszLast = pszPath;
    for (const char *psz = pszPath; *psz; psz++)
        if (rtPathIsSep(*psz) || *psz == ':')
            pszLast = psz + 1;
    return *pszLast ? const_cast<char *>(pszLast) : nullptr;
}

char *RTPathExtension(const char *pszPath)
{
    const char *pszDot = nullptr;
    const char *psz = pszPath;
    for (; *psz; psz++) {
        // A later dot replaces an earlier one and a separator or colon forgets it, so "x.tar.gz"
        // gives ".gz" and "a.b\c" gives null.
        if (*psz == '.')
            pszDot = psz;
        else if (rtPathIsSep(*psz) || *psz == ':')
            pszDot = nullptr;
    }
    // A dot that is the first or the last character of the whole path starts no extension.
    if (pszDot && pszDot != pszPath && pszDot + 1 != psz)
        return const_cast<char *>(pszDot);
    return nullptr;
}

bool RTPathHasExtension(const char *pszPath)
{
    return RTPathExtension(pszPath) != nullptr;
}

bool RTPathHasDirPart(const char *pszPath)
{
    // A colon counts as well, so "C:x" has a directory part.
    for (const char *psz = pszPath; *psz; psz++)
        if (rtPathIsSep(*psz) || *psz == ':')
            return true;
    return false;
}

size_t RTPathTrimSeparators(char *pszPath)
{
    size_t cch = strlen(pszPath);
    if (cch <= 1)
        return 1;
    for (;;) {
        if (!rtPathIsSep(pszPath[cch - 1]))
            return cch;
        // "C:\\" is cut to "C:\" and no further, because a bare "C:" would no longer name the root
        // of the drive.
        if (cch == 3 && rtPathStartsWithDrive(pszPath))
            return 3;
        pszPath[--cch] = '\0';
        if (cch <= 1)
            return 1;
    }
}

char *RTPathToBackslashes(char *pszPath)
{
    for (char *psz = pszPath; *psz; psz++)
        if (*psz == '/')
            *psz = '\\';
    return pszPath;
}

// Returns the resulting length, or 0 when the buffer is too small.
size_t rtPathAddSeparator(char *pszPath, size_t cbPath)
{
    size_t cch = strlen(pszPath);
    // An empty path becomes ".\", since a lone separator would turn it into a root.
    if (cch == 0) {
        if (cbPath < 3)
            return 0;
        memcpy(pszPath, ".\\", 3);
        return 2;
    }
    char chLast = pszPath[cch - 1];
    // A path ending in a colon is left alone, as a separator would turn "C:" into the root of the
    // drive.
    if (rtPathIsSep(chLast) || chLast == ':')
        return cch;
    if (cch + 2 > cbPath)
        return 0;
    pszPath[cch] = '\\';
    pszPath[cch + 1] = '\0';
    return cch + 1;
}

// The root takes in a UNC server and share and the separators that follow: "\\srv\share\x" gives
// 12, "C:\x" gives 3, "C:x" gives 2 and a relative path 0.
size_t RTPathRootLength(const char *pszPath)
{
    size_t off;
    if (rtPathIsSep(pszPath[0])) {
        off = 1;
        if (rtPathIsSep(pszPath[1]) && pszPath[2] != '\0' && !rtPathIsSep(pszPath[2])) {
            off = 2;
            while (pszPath[off] && !rtPathIsSep(pszPath[off]))
                off++;
            while (rtPathIsSep(pszPath[off]))
                off++;
            while (pszPath[off] && !rtPathIsSep(pszPath[off]))
                off++;
        }
    } else if (rtPathStartsWithDrive(pszPath))
        off = 2;
    else
        return 0;
    while (rtPathIsSep(pszPath[off]))
        off++;
    return off;
}

bool RTPathStartsWithRoot(const char *pszPath)
{
    return RTPathRootLength(pszPath) != 0;
}

// Each output pointer may be null. "C:\dir\a.txt" returns 12, with a directory length of 6, the
// name at 7 and the extension at 8.
size_t RTPathSplitOffsets(const char *pszPath, size_t *pcchDir, ptrdiff_t *poffName,
                          ptrdiff_t *poffExt)
{
    // Unlike RTPathRootLength, the share of a UNC path belongs to the directory part here.
    size_t cchRoot = 0;
    if (rtPathStartsWithDrive(pszPath))
        cchRoot = 2;
    else if (rtPathIsSep(pszPath[0]) && rtPathIsSep(pszPath[1])) {
        cchRoot = 2;
        while (pszPath[cchRoot] && !rtPathIsSep(pszPath[cchRoot]))
            cchRoot++;
    }
    while (rtPathIsSep(pszPath[cchRoot]))
        cchRoot++;

    size_t offName = cchRoot;
    size_t offDot = SIZE_MAX;
    size_t off = cchRoot;
    for (; pszPath[off]; off++) {
        if (rtPathIsSep(pszPath[off])) {
            offName = off + 1;
            offDot = SIZE_MAX;
        } else if (pszPath[off] == '.')
            offDot = off;
    }
    size_t const cchPath = off;
    bool const fHasName = offName < cchPath;

    if (poffName)
        *poffName = fHasName ? static_cast<ptrdiff_t>(offName) : -1;
    // The offset is -1 when the name has no dot, or when its last dot is the first character of
    // the name or ends the path.
    if (poffExt)
        *poffExt = offDot != SIZE_MAX && offDot != offName && offDot + 1 != cchPath
                       ? static_cast<ptrdiff_t>(offDot)
                       : -1;
    if (pcchDir) {
        size_t cchDir = cchPath;
        // The separator before the name is left out unless it belongs to the root: "C:\a.txt"
        // keeps a directory length of 3. Without a name, "C:\dir\" is trimmed to 6 by the loop
        // below.
        if (fHasName)
            cchDir = offName >= cchRoot + 1 ? offName - 1 : cchRoot;
        while (cchDir > cchRoot && rtPathIsSep(pszPath[cchDir - 1]))
            cchDir--;
        *pcchDir = cchDir;
    }
    return cchPath;
}
