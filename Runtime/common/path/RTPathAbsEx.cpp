// Runtime/common/path/RTPathAbsEx.cpp: absolute, normalised paths from any path, a base path or
// the current directory, in DOS and Unix styles; portable (the current-directory queries live in
// the back ends).
#include "internal/path.h"

#include <zema/mem.h>

#include <string.h>

namespace {

constexpr const char kszTag[] = "Runtime/common/path/RTPathAbsEx";

/** Scratch size for current directories and drives that do not fit the caller's buffer. */
constexpr size_t kcbScratch = 65536;

constexpr uint32_t kfValidFlags =
    PATHSTYLE_MASK | PATHABS_KEEP_BASE | PATHABS_KEEP_CWD | PATHABS_TRAILING_SEP;

/** A parsed path. The record sits on the stack (253 entries), and moves to the heap for paths
 *  with more components. */
class ParsedPath
{
public:
    ParsedPath() = default;
    // Copying is deleted because m_pRec can point into the object's own m_abStack; a copied
    // pointer would refer to the other object or free its heap record twice.
    ParsedPath(const ParsedPath &) = delete;
    ParsedPath &operator=(const ParsedPath &) = delete;
    ~ParsedPath() { freeHeapRecord(); }

    int parse(const char *psz, uint32_t uStyle)
    {
        freeHeapRecord();
        m_psz = psz;
        int rc = RTPathParseComponents(psz, m_pRec, sizeof(m_abStack), uStyle);
        if (rc == ERR_BUFFER_TOO_SMALL) {
            size_t cb = m_pRec->componentCount * sizeof(RTPATHCOMPONENT) + 20;
            auto *pRec = static_cast<RTPATHCOMPONENTS *>(RTMemBlockAlloc(cb, kszTag));
            if (!pRec)
                return ERR_NO_SCRATCH_MEMORY;
            m_pRec = pRec;
            rc = RTPathParseComponents(psz, m_pRec, cb, uStyle);
        }
        return rc;
    }

    const char *psz() const { return m_psz; }
    RTPATHCOMPONENTS *rec() { return m_pRec; }
    RTPATHCOMPONENT &comp(size_t i) { return m_pRec->components[i]; }
    size_t count() const { return m_pRec->componentCount; }
    uint32_t props() const { return m_pRec->properties; }
    void setProps(uint32_t fProps) { m_pRec->properties = static_cast<uint16_t>(fProps); }

    /** Index of the first component after the root. */
    size_t firstName() const
    {
        return m_pRec->properties & (PATHPROP_UNC | PATHPROP_ROOT_SEP | PATHPROP_DRIVE) ? 1 : 0;
    }

    /** Components ".." never removes: the root, and the share of a UNC path that is not a
     *  device path. */
    size_t floor() const
    {
        if ((props() & (PATHPROP_UNC | PATHPROP_DEVICE_UNC)) == PATHPROP_UNC && count() > 1)
            return 2;
        return firstName();
    }

    bool isDot(size_t i) const
    {
        RTPATHCOMPONENT const &c = m_pRec->components[i];
        return c.length == 1 && m_psz[c.offset] == '.';
    }

    bool isDotDot(size_t i) const
    {
        RTPATHCOMPONENT const &c = m_pRec->components[i];
        return c.length == 2 && m_psz[c.offset] == '.' && m_psz[c.offset + 1] == '.';
    }

    bool hasNames() const
    {
        // Removed entries have length zero and do not count, so "a\.." has no names once it is
        // folded.
        for (size_t i = firstName(); i < count(); i++)
            if (m_pRec->components[i].length)
                return true;
        return false;
    }

    /** Drops the last remaining component above the floor; false when there is none. */
    bool dropLast()
    {
        for (size_t i = count(); i-- > floor();)
            if (m_pRec->components[i].length) {
                m_pRec->components[i].length = 0;
                return true;
            }
        return false;
    }

    /** Folds "." and ".."; returns the number of ".." that found nothing to remove. */
    size_t fold()
    {
        size_t cLeftOver = 0;
        size_t const iFloor = floor();
        for (size_t i = firstName(); i < count(); i++) {
            if (isDot(i))
                m_pRec->components[i].length = 0;
            else if (isDotDot(i)) {
                m_pRec->components[i].length = 0;
                // Walks back over removed entries to the nearest live one. In "a\b\..\..\..\c" the
                // first ".." removes b, the second skips two empty entries and removes a, and the
                // third reaches the floor and is counted, which leaves "c" and a result of 1.
                size_t j = i;
                while (j > iFloor && m_pRec->components[j - 1].length == 0)
                    j--;
                if (j > iFloor)
                    m_pRec->components[j - 1].length = 0;
                else
                    cLeftOver++;
            }
        }
        return cLeftOver;
    }

    void upperCaseDrive(char *pszDst) const
    {
        if ((props() & PATHPROP_DRIVE) && pszDst[0] >= 'a' && pszDst[0] <= 'z')
            pszDst[0] = static_cast<char>(pszDst[0] - 'a' + 'A');
    }

private:
    void freeHeapRecord()
    {
        if (m_pRec != reinterpret_cast<RTPATHCOMPONENTS *>(m_abStack)) {
            RTMemBlockFree(m_pRec);
            m_pRec = reinterpret_cast<RTPATHCOMPONENTS *>(m_abStack);
        }
    }

    const char *m_psz = nullptr;
    alignas(RTPATHCOMPONENTS) unsigned char m_abStack[1024];
    // Holds nothing usable until parse has run; the accessors read it without a check.
    RTPATHCOMPONENTS *m_pRec = reinterpret_cast<RTPATHCOMPONENTS *>(m_abStack);
};

/** Owner of a scratch buffer. */
struct Scratch
{
    char *psz = nullptr;
    explicit Scratch(size_t cb) : psz(static_cast<char *>(RTMemBlockAlloc(cb, kszTag))) {}
    ~Scratch() { RTMemBlockFree(psz); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
};

inline char rtPathUpper(char ch)
{
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

/** Completes the relative path P from the absolute base B into the caller's buffer. B's text may
 *  live in that buffer: its reassembly only moves text towards the front. */
int rtPathAbsJoin(ParsedPath &B, ParsedPath &P, uint32_t fFlags, uint32_t uStyle, char *pszDst,
                  size_t cbDst, size_t *pcbDst)
{
    // Both folds come before the drive is taken off P. In "D:..\x" the drive entry must still be
    // protected by the floor, or ".." would consume it and the climb into the base would be lost.
    B.fold();
    size_t cLeftOver = P.fold();
    // Base "C:\a\b" with "..\..\..\c" leaves three climbs: two remove b and a, the third finds
    // nothing, and the result is "C:\c". PATHABS_KEEP_BASE ignores the climbs and gives
    // "C:\a\b\c".
    if (!(fFlags & PATHABS_KEEP_BASE))
        while (cLeftOver-- > 0 && B.dropLast()) {
        }
    if (P.props() & PATHPROP_DRIVE) { // it named B's drive, which B writes
        // Once the drive property is cleared, index 0 counts as a name, so its length must be zero
        // for hasNames to pass over it.
        P.comp(0).length = 0;
        P.setProps(P.props() & ~PATHPROP_DRIVE);
    }

    if (B.firstName() == 1 && B.count() == 1 && !(B.props() & PATHPROP_ROOT_SEP))
        return ERR_NOT_ROOTED;
    bool const fPHasNames = P.hasNames();
    // The trailing separator of the base serves as the joint: "C:\a" is written as "C:\a\" and "b"
    // follows. When no name of P is left, it is set only if P ended in a separator or the caller
    // asked for one.
    if (B.hasNames()) {
        if (fPHasNames || (P.props() & PATHPROP_TRAILING_SEP) || (fFlags & PATHABS_TRAILING_SEP))
            B.setProps(B.props() | PATHPROP_TRAILING_SEP);
        else
            B.setProps(B.props() & ~PATHPROP_TRAILING_SEP);
    }
    if ((fFlags & PATHABS_TRAILING_SEP) && fPHasNames)
        P.setProps(P.props() | PATHPROP_TRAILING_SEP);

    size_t cchB = 0, cchP = 0;
    int rc = rtPathJoinComponents(B.psz(), B.rec(), uStyle, pszDst, cbDst, &cchB);
    if (rc == ERR_BUFFER_TOO_SMALL) {
        // P is only measured here, so that the reported size covers both parts: "C:\a\" and "b"
        // need 5 + 1 + 1 = 7.
        if (fPHasNames)
            rtPathJoinComponents(P.psz(), P.rec(), uStyle, nullptr, 0, &cchP);
        *pcbDst = cchB + cchP + 1;
        return rc;
    }
    if (RT_FAILURE(rc))
        return rc;
    B.upperCaseDrive(pszDst);
    if (!fPHasNames) {
        *pcbDst = cchB;
        return SUCCESS;
    }
    rc = rtPathJoinComponents(P.psz(), P.rec(), uStyle, pszDst + cchB, cbDst - cchB, &cchP);
    *pcbDst = rc == ERR_BUFFER_TOO_SMALL ? cchB + cchP + 1 : cchB + cchP;
    return rc;
}

/** Writes the prefix a rooted path without drive takes from a base or the current drive. */
int rtPathAbsRootedPrefix(const char *pszBase, const char *pszPath, size_t cchPathNormal,
                          char *pszDst, size_t cbDst, size_t *pcchPrefix, size_t *pcbDst)
{
    size_t cchPrefix = 0;
    char szPrefix[3];
    const char *pchPrefix = szPrefix;
    if (pszBase && rtPathStartsWithDrive(pszBase)) {
        szPrefix[0] = rtPathUpper(pszBase[0]);
        szPrefix[1] = ':';
        cchPrefix = 2;
    } else if (pszBase && rtPathIsSep(pszBase[0]) && rtPathIsSep(pszBase[1])) {
        size_t off = 2;
        while (pszBase[off] && !rtPathIsSep(pszBase[off]))
            off++;
        size_t const cchServer = off - 2;
        bool const fDevice = cchServer == 1 && (pszBase[2] == '.' || pszBase[2] == '?');
        cchPrefix = off;
        while (rtPathIsSep(pszBase[off]))
            off++;
        if (!fDevice && pszBase[off]) {
            while (pszBase[off] && !rtPathIsSep(pszBase[off]))
                off++;
            cchPrefix = off; // server, separators, share; written with one separator below
        }
        pchPrefix = pszBase;
    } else {
        int rc = RTPathGetCurrentDrive(pszDst, cbDst);
        if (rc == ERR_BUFFER_TOO_SMALL) {
            Scratch Buf(kcbScratch);
            if (Buf.psz && RT_SUCCESS(RTPathGetCurrentDrive(Buf.psz, kcbScratch)))
                *pcbDst = strlen(Buf.psz) + cchPathNormal + 1;
            else {
                size_t cbTwice = cbDst * 2;
                size_t cbGuess = strlen(pszPath) + 196609;
                *pcbDst = cbTwice > cbGuess ? cbTwice : cbGuess;
            }
            return ERR_BUFFER_TOO_SMALL;
        }
        if (RT_FAILURE(rc))
            return rc;
        *pcchPrefix = strlen(pszDst);
        if (*pcchPrefix + cchPathNormal >= cbDst) {
            *pcbDst = *pcchPrefix + cchPathNormal + 1;
            return ERR_BUFFER_TOO_SMALL;
        }
        return SUCCESS;
    }

    // A UNC base prefix is written with backslashes and the run after the server made one.
    auto const emitPrefix = [&](char *pszOut) {
        size_t cchOut = 0;
        for (size_t i = 0; i < cchPrefix; i++) {
            char ch = pchPrefix[i];
            if (rtPathIsSep(ch)) {
                if (i > 2 && rtPathIsSep(pchPrefix[i - 1]))
                    continue;
                ch = '\\';
            }
            if (pszOut)
                pszOut[cchOut] = ch;
            cchOut++;
        }
        return cchOut;
    };
    size_t const cchOut = emitPrefix(nullptr);
    if (cchOut + cchPathNormal >= cbDst) {
        *pcbDst = cchOut + cchPathNormal + 1;
        return ERR_BUFFER_TOO_SMALL;
    }
    emitPrefix(pszDst);
    *pcchPrefix = cchOut;
    return SUCCESS;
}

} // namespace

int RTPathAbsEx(const char *pszBase, const char *pszPath, uint32_t fFlags, char *pszAbsPath,
                size_t *pcbAbsPath)
{
    if ((pszBase && !RT_VALID_PTR(pszBase)) || !RT_VALID_PTR(pszPath) || !RT_VALID_PTR(pszAbsPath)
        || !RT_VALID_PTR(pcbAbsPath))
        return ERR_BAD_POINTER;
    if (*pszPath == '\0')
        return ERR_EMPTY_PATH;
    if ((fFlags & ~kfValidFlags) != 0 || (fFlags & PATHSTYLE_MASK) == 3)
        return ERR_BAD_FLAGS;
    // An empty base cannot be parsed and names no place: the path is completed as without one.
    if (pszBase && *pszBase == '\0')
        pszBase = nullptr;
    uint32_t const uStyle =
        (fFlags & PATHSTYLE_MASK) == PATHSTYLE_UNIX ? PATHSTYLE_UNIX : PATHSTYLE_DOS;
    size_t const cbAbsPath = *pcbAbsPath;

    ParsedPath P;
    int rc = P.parse(pszPath, uStyle);
    if (RT_FAILURE(rc))
        return rc;

    if (P.props() & PATHPROP_ABSOLUTE) {
        for (size_t i = P.firstName(); i < P.count(); i++)
            if (P.isDot(i))
                P.comp(i).length = 0;
        if ((fFlags & PATHABS_TRAILING_SEP) && P.count() > 1)
            P.setProps(P.props() | PATHPROP_TRAILING_SEP);
        size_t cch = 0;
        rc = rtPathJoinComponents(pszPath, P.rec(), uStyle, pszAbsPath, cbAbsPath, &cch);
        if (RT_SUCCESS(rc)) {
            P.upperCaseDrive(pszAbsPath);
            *pcbAbsPath = cch;
        } else if (rc == ERR_BUFFER_TOO_SMALL)
            *pcbAbsPath = cch + 1;
        return rc;
    }

    if (P.props() & PATHPROP_ROOT_SEP) {
        // Rooted but not absolute: folded within itself; its own drive letter keeps its case.
        P.fold();
        if ((fFlags & PATHABS_TRAILING_SEP) && P.hasNames())
            P.setProps(P.props() | PATHPROP_TRAILING_SEP);
        size_t cchPrefix = 0;
        if (uStyle == PATHSTYLE_DOS && !(P.props() & (PATHPROP_DRIVE | PATHPROP_UNC))) {
            size_t cchNormal = 0;
            rtPathJoinComponents(pszPath, P.rec(), uStyle, nullptr, 0, &cchNormal);
            rc = rtPathAbsRootedPrefix(pszBase, pszPath, cchNormal, pszAbsPath, cbAbsPath,
                                       &cchPrefix, pcbAbsPath);
            if (RT_FAILURE(rc))
                return rc;
        }
        size_t cch = 0;
        rc = rtPathJoinComponents(pszPath, P.rec(), uStyle, pszAbsPath + cchPrefix,
                                  cbAbsPath - cchPrefix, &cch);
        if (RT_SUCCESS(rc))
            *pcbAbsPath = cchPrefix + cch;
        else if (rc == ERR_BUFFER_TOO_SMALL)
            *pcbAbsPath = cchPrefix + cch + 1;
        return rc;
    }

    bool fUseCwd = pszBase == nullptr;
    if (!fUseCwd && uStyle == PATHSTYLE_DOS && (P.props() & PATHPROP_DRIVE))
        fUseCwd =
            !rtPathStartsWithDrive(pszBase) || rtPathUpper(pszBase[0]) != rtPathUpper(pszPath[0]);

    ParsedPath B;
    if (fUseCwd) {
        bool const fOnDrive = (P.props() & PATHPROP_DRIVE) != 0;
        rc = fOnDrive ? RTPathCurrentDirOnDrive(pszPath[0], pszAbsPath, cbAbsPath)
                      : RTPathCurrentDir(pszAbsPath, cbAbsPath);
        const char *pszCwd = pszAbsPath;
        size_t const cbScratch = cbAbsPath < kcbScratch / 4  ? kcbScratch
                                 : cbAbsPath <= SIZE_MAX / 4 ? cbAbsPath * 4
                                                             : SIZE_MAX;
        Scratch Buf(rc == ERR_BUFFER_TOO_SMALL ? cbScratch : 0);
        if (rc == ERR_BUFFER_TOO_SMALL) {
            if (!Buf.psz) {
                *pcbAbsPath = strlen(pszPath) + cbScratch + 2;
                return ERR_BUFFER_TOO_SMALL;
            }
            rc = fOnDrive ? RTPathCurrentDirOnDrive(pszPath[0], Buf.psz, cbScratch)
                          : RTPathCurrentDir(Buf.psz, cbScratch);
            if (rc == ERR_BUFFER_TOO_SMALL)
                return ERR_NAME_TOO_LONG;
            pszCwd = Buf.psz;
        }
        if (RT_FAILURE(rc))
            return rc;
        rc = B.parse(pszCwd, uStyle);
        if (RT_FAILURE(rc))
            return rc;
        uint32_t fJoin = fFlags & ~PATHABS_KEEP_BASE;
        if (fFlags & PATHABS_KEEP_CWD)
            fJoin |= PATHABS_KEEP_BASE;
        return rtPathAbsJoin(B, P, fJoin, uStyle, pszAbsPath, cbAbsPath, pcbAbsPath);
    }

    rc = B.parse(pszBase, uStyle);
    if (RT_FAILURE(rc))
        return rc;
    if (!(B.props() & PATHPROP_ABSOLUTE)
        || (B.props() & (PATHPROP_EXTRA_SEPS | PATHPROP_HAS_DOT))) {
        size_t cbBase = cbAbsPath;
        rc = RTPathAbsEx(nullptr, pszBase, fFlags, pszAbsPath, &cbBase);
        if (rc == ERR_BUFFER_TOO_SMALL) {
            *pcbAbsPath = cbBase + strlen(pszPath) + 2;
            return rc;
        }
        if (RT_FAILURE(rc))
            return rc;
        rc = B.parse(pszAbsPath, uStyle);
        if (RT_FAILURE(rc))
            return rc;
    }
    return rtPathAbsJoin(B, P, fFlags, uStyle, pszAbsPath, cbAbsPath, pcbAbsPath);
}

int RTPathMakeAbsolute(const char *pszPath, char *pszAbsPath, size_t cbAbsPath)
{
    // The required size stays in this local, so the caller learns only the status.
    size_t cb = cbAbsPath;
    return RTPathAbsEx(nullptr, pszPath, PATHSTYLE_HOST, pszAbsPath, &cb);
}
