// tests/fuzz/path-fuzz.cpp: properties of the path functions. RTPathAbsEx stays inside its
// buffer, reports a size that works, and is idempotent on its own output; RTPathParseComponents
// reassembles to the length it reported; RTPathJoin stays inside and terminates its buffer.
#include "fuzz.h"

#include <zema/path.h>

#include <algorithm>
#include <string.h>
#include <string>
#include <vector>

namespace {

/** Bases that keep every resolution off the process's current directory (on the host a drive's
 *  current directory is its root), so a run is reproducible. */
const char *const g_apszBases[] = {"C:\\fuzz\\base", "\\\\srv\\share\\dir", "d:/x/./y//",
                                   "\\\\.\\pipe"};

bool sameExceptDriveCase(const char *psz1, const char *psz2)
{
    // A rooted path with ".." keeps the case of its drive letter, the absolute path that results
    // from it is then upper-cased: the letter is the one thing a second pass may change.
    if (psz1[0] && psz1[1] == ':' && psz2[0] && psz2[1] == ':'
        && (psz1[0] | 0x20) == (psz2[0] | 0x20))
        return strcmp(psz1 + 1, psz2 + 1) == 0;
    return strcmp(psz1, psz2) == 0;
}

void checkAbs(const char *pszBase, const char *pszPath, uint32_t fFlags, size_t cbBuf)
{
    std::vector<char> Buf(cbBuf); // exactly cbBuf: AddressSanitizer sees every byte beyond it
    size_t cb = cbBuf;
    int rc = RTPathAbsEx(pszBase, pszPath, fFlags, Buf.data(), &cb);
    if (rc == ERR_BUFFER_TOO_SMALL) {
        if (cb <= cbBuf || cb > (1u << 20))
            __builtin_trap(); // the reported size must be larger and sensible
        Buf.assign(cb, '\0');
        size_t cbRetry = cb;
        rc = RTPathAbsEx(pszBase, pszPath, fFlags, Buf.data(), &cbRetry);
        if (rc == ERR_BUFFER_TOO_SMALL)
            __builtin_trap(); // the reported size was not enough
        cb = cbRetry;
    }
    if (RT_FAILURE(rc))
        return;
    if (cb >= Buf.size() || Buf[cb] != '\0' || strlen(Buf.data()) != cb)
        __builtin_trap(); // the length reported is the length stored

    std::string const strFirst(Buf.data());
    std::vector<char> Buf2(strFirst.size() + 1);
    size_t cb2 = Buf2.size();
    if (RTPathAbsEx(pszBase, strFirst.c_str(), fFlags, Buf2.data(), &cb2) != SUCCESS)
        __builtin_trap(); // its own output, in a buffer of exactly its size, must resolve
    if (!sameExceptDriveCase(strFirst.c_str(), Buf2.data()))
        __builtin_trap(); // not idempotent
}

void checkParse(const char *pszPath, uint32_t fFlags)
{
    union
    {
        RTPATHCOMPONENTS Rec;
        uint8_t ab[RT_PATHCOMPONENTS_SIZE(64)];
    } u;
    int rc = RTPathParseComponents(pszPath, &u.Rec, sizeof(u), fFlags);
    if (rc == ERR_BUFFER_TOO_SMALL) {
        if (u.Rec.componentCount <= 64)
            __builtin_trap();
        return;
    }
    if (RT_FAILURE(rc))
        return;
    size_t const cchNormal = u.Rec.normalLength;
    std::vector<char> Out(cchNormal + 1);
    uint32_t const uStyle = fFlags & PATHSTYLE_MASK;
    if (RTPathJoinComponents(pszPath, &u.Rec, uStyle, Out.data(), Out.size()) != SUCCESS
        || strlen(Out.data()) != cchNormal)
        __builtin_trap(); // reassembly gives the reported normal length
    if (RTPathJoinComponents(pszPath, &u.Rec, uStyle, Out.data(), cchNormal)
        != ERR_BUFFER_TOO_SMALL)
        __builtin_trap(); // ... and needs exactly that much room
}

} // namespace

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    if (cbData < 2)
        return 0;
    uint8_t const bCtl = pbData[0];
    size_t const cbBuf = 1 + pbData[1] * 4u;
    std::string str(reinterpret_cast<const char *>(pbData + 2), std::min<size_t>(cbData - 2, 8192));
    str.erase(std::find(str.begin(), str.end(), '\0'), str.end()); // the API takes C strings

    uint32_t uStyle = bCtl & 3;
    if (uStyle == 3)
        uStyle = PATHSTYLE_DOS;
    uint32_t fFlags = uStyle;
    if (bCtl & 0x04)
        fFlags |= PATHABS_KEEP_BASE;
    if (bCtl & 0x08)
        fFlags |= PATHABS_KEEP_CWD;
    if (bCtl & 0x10)
        fFlags |= PATHABS_TRAILING_SEP;
    const char *pszBase = uStyle == PATHSTYLE_UNIX ? "/fuzz/base" : g_apszBases[(bCtl >> 5) & 3];
    checkAbs(pszBase, str.c_str(), fFlags, cbBuf);

    checkParse(str.c_str(), uStyle | (bCtl & 0x20 ? PATHPARSE_FRAGMENT : 0u)
                                | (bCtl & 0x40 ? PATHPARSE_NO_TAIL : 0u));

    std::string strBase = str.substr(0, str.size() / 2), strTail = str.substr(str.size() / 2);
    std::vector<char> Join(cbBuf);
    if (RT_SUCCESS(RTPathJoin(Join.data(), Join.size(), strBase.c_str(), strTail.c_str()))
        && !memchr(Join.data(), '\0', Join.size()))
        __builtin_trap(); // must stay terminated
    return 0;
}
