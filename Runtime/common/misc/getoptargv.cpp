// Runtime/common/misc/getoptargv.cpp: splitting one command string into an argument vector, in
// the Bourne shell's quoting or the Microsoft runtime library's argument rules; portable.
#include <zema/err.h>
#include <zema/getopt.h>
#include <zema/mem.h>
#include <zema/utf8.h>

#include <string.h>

namespace {

const char kszTag[] = "Runtime/common/misc/getoptargv";

/** The separator set: ASCII members in a bitmap, the others decoded once. */
class SEPARATORS
{
public:
    int init(const char *pszSeparators)
    {
        const char *psz = pszSeparators;
        while (*psz) {
            if ((unsigned char)*psz < 0x80) {
                unsigned char ch = (unsigned char)*psz++;
                m_abmAscii[ch >> 5] |= 1u << (ch & 31);
                continue;
            }
            RTUNICP uCp;
            int rc = RTUtf8DecodeCp(&psz, &uCp);
            if (RT_FAILURE(rc))
                return rc;
            if (m_cOthers == RT_ELEMENTS(m_auOthers)) {
                // Long non-ASCII sets are searched in the text itself.
                m_pszOthers = pszSeparators;
                continue;
            }
            m_auOthers[m_cOthers++] = uCp;
        }
        return SUCCESS;
    }

    bool isAscii(unsigned char ch) const { return (m_abmAscii[ch >> 5] >> (ch & 31)) & 1; }

    bool isOther(RTUNICP uCp) const
    {
        for (unsigned i = 0; i < m_cOthers; i++)
            if (m_auOthers[i] == uCp)
                return true;
        if (!m_pszOthers)
            return false;
        for (const char *psz = m_pszOthers; *psz;) {
            RTUNICP uSep;
            if (RT_FAILURE(RTUtf8DecodeCp(&psz, &uSep)))
                return false;
            if (uSep == uCp)
                return true;
        }
        return false;
    }

private:
    uint32_t m_abmAscii[4] = {0, 0, 0, 0};
    RTUNICP m_auOthers[8];
    unsigned m_cOthers = 0;
    const char *m_pszOthers = nullptr;
};

/** Reads one character at *ppszIn: its length in bytes and whether it is a separator. The
 *  input was validated before, so decoding cannot fail here. */
size_t readChar(const char *pszIn, const SEPARATORS &Seps, bool *pfSeparator)
{
    unsigned char ch = (unsigned char)*pszIn;
    if (ch < 0x80) {
        *pfSeparator = ch != 0 && Seps.isAscii(ch);
        return 1;
    }
    const char *psz = pszIn;
    RTUNICP uCp;
    RTUtf8DecodeCp(&psz, &uCp);
    *pfSeparator = Seps.isOther(uCp);
    return (size_t)(psz - pszIn);
}

/** One argument in Bourne shell style: reads from pszIn, writes at pszOut (never ahead of the
 *  reading position). Returns the reading position after the argument (at its ending separator
 *  or the terminator); *ppszOutEnd gets the writing position. */
const char *splitBourne(const char *pszIn, char *pszOut, const SEPARATORS &Seps, char **ppszOutEnd)
{
    for (;;) {
        char ch = *pszIn;
        if (ch == '\0')
            break;
        if (ch == '\'') {
            pszIn++;
            while (*pszIn && *pszIn != '\'')
                *pszOut++ = *pszIn++;
            if (*pszIn)
                pszIn++;
            continue;
        }
        if (ch == '"') {
            pszIn++;
            while (*pszIn && *pszIn != '"') {
                if (*pszIn == '\\') {
                    char chNext = pszIn[1];
                    if (chNext == '$' || chNext == '`' || chNext == '"' || chNext == '\\'
                        || chNext == '\n') {
                        *pszOut++ = chNext;
                        pszIn += 2;
                        continue;
                    }
                }
                *pszOut++ = *pszIn++;
            }
            if (*pszIn)
                pszIn++;
            continue;
        }
        if (ch == '\\') {
            pszIn++;
            if (*pszIn == '\0')
                break;
            bool fSeparator;
            size_t cb = readChar(pszIn, Seps, &fSeparator);
            memmove(pszOut, pszIn, cb);
            pszOut += cb;
            pszIn += cb;
            continue;
        }
        bool fSeparator;
        size_t cb = readChar(pszIn, Seps, &fSeparator);
        if (fSeparator)
            break;
        memmove(pszOut, pszIn, cb);
        pszOut += cb;
        pszIn += cb;
    }
    *ppszOutEnd = pszOut;
    return pszIn;
}

/** One argument under the Microsoft runtime library's rules; as splitBourne. */
const char *splitMs(const char *pszIn, char *pszOut, const SEPARATORS &Seps, char **ppszOutEnd)
{
    bool fQuoted = false;
    for (;;) {
        char ch = *pszIn;
        if (ch == '\0')
            break;
        if (ch == '\\') {
            size_t cBackslashes = 0;
            while (pszIn[cBackslashes] == '\\')
                cBackslashes++;
            if (pszIn[cBackslashes] != '"') {
                memmove(pszOut, pszIn, cBackslashes);
                pszOut += cBackslashes;
                pszIn += cBackslashes;
                continue;
            }
            memset(pszOut, '\\', cBackslashes / 2);
            pszOut += cBackslashes / 2;
            pszIn += cBackslashes;
            if (cBackslashes & 1) {
                *pszOut++ = '"';
                pszIn++;
                continue;
            }
            ch = '"'; // an even run leaves the quote to act as one
        }
        if (ch == '"') {
            if (!fQuoted)
                fQuoted = true;
            else if (pszIn[1] == '"') {
                *pszOut++ = '"';
                pszIn++;
            } else
                fQuoted = false;
            pszIn++;
            continue;
        }
        bool fSeparator;
        size_t cb = readChar(pszIn, Seps, &fSeparator);
        if (fSeparator && !fQuoted)
            break;
        memmove(pszOut, pszIn, cb);
        pszOut += cb;
        pszIn += cb;
    }
    *ppszOutEnd = pszOut;
    return pszIn;
}

} // namespace

int RTCmdLineSplit(char ***ppapszArgs, int *pcArgs, const char *pszCmdLine, uint32_t fFlags,
                   const char *pszSeparators)
{
    if (!RT_VALID_PTR(ppapszArgs) || !RT_VALID_PTR(pcArgs) || !RT_VALID_PTR(pszCmdLine))
        return ERR_BAD_POINTER;
    *ppapszArgs = nullptr;
    *pcArgs = 0;
    uint32_t const fStyle = fFlags & RTCMDLINE_STYLE_MASK;
    if (fStyle > RTCMDLINE_STYLE_BOURNE
        || (fFlags & ~(RTCMDLINE_STYLE_MASK | RTCMDLINE_F_IN_PLACE)))
        return ERR_BAD_FLAGS;
    if (!pszSeparators)
        pszSeparators = RTCMDLINE_DEFAULT_SEPARATORS;
    else if (!RT_VALID_PTR(pszSeparators))
        return ERR_BAD_POINTER;
    if (*pszSeparators == '\0')
        return ERR_BAD_ARGUMENT;

    SEPARATORS Seps;
    int rc = Seps.init(pszSeparators);
    if (RT_FAILURE(rc))
        return rc;

    // Decode the whole input before anything is written, so a rejected string is left as it was
    // even in place, and the splitting below never meets a bad sequence.
    const char *pszScan = pszCmdLine;
    size_t cchCmdLine = 0;
    for (;;) {
        unsigned char ch = (unsigned char)*pszScan;
        if (ch == 0)
            break;
        if (ch < 0x80) {
            pszScan++;
            continue;
        }
        RTUNICP uCp;
        rc = RTUtf8DecodeCp(&pszScan, &uCp);
        if (RT_FAILURE(rc))
            return rc;
    }
    cchCmdLine = (size_t)(pszScan - pszCmdLine);

    char *pszBuf;
    if (fFlags & RTCMDLINE_F_IN_PLACE)
        pszBuf = const_cast<char *>(pszCmdLine);
    else {
        pszBuf = (char *)RTMemBlockAlloc(cchCmdLine + 1, kszTag);
        if (!pszBuf)
            return ERR_NO_MEMORY_FOR_UTF8;
        memcpy(pszBuf, pszCmdLine, cchCmdLine + 1);
    }

    char **papszArgs = nullptr;
    int cArgs = 0;
    const char *pszIn = pszBuf;
    char *pszOut = pszBuf;
    for (;;) {
        bool fSeparator = true;
        while (*pszIn) {
            size_t cb = readChar(pszIn, Seps, &fSeparator);
            if (!fSeparator)
                break;
            pszIn += cb;
        }
        if (*pszIn == '\0')
            break;

        if (cArgs % 32 == 0) {
            void *pvNew =
                RTMemBlockRealloc(papszArgs, ((size_t)cArgs + 32 + 1) * sizeof(char *), kszTag);
            if (!pvNew) {
                RTMemBlockFree(papszArgs);
                if (!(fFlags & RTCMDLINE_F_IN_PLACE))
                    RTMemBlockFree(pszBuf);
                return ERR_OUT_OF_MEMORY;
            }
            papszArgs = (char **)pvNew;
        }
        papszArgs[cArgs++] = pszOut;

        char *pszOutEnd;
        pszIn = fStyle == RTCMDLINE_STYLE_BOURNE ? splitBourne(pszIn, pszOut, Seps, &pszOutEnd)
                                                 : splitMs(pszIn, pszOut, Seps, &pszOutEnd);
        // Step over the ending separator before the terminator goes in: the output may have
        // caught up with the input, and the separator is where the NUL lands.
        if (*pszIn) {
            bool fSep;
            pszIn += readChar(pszIn, Seps, &fSep);
        }
        *pszOutEnd = '\0';
        pszOut = pszOutEnd + 1;
    }

    if (!papszArgs) {
        papszArgs = (char **)RTMemBlockAlloc(sizeof(char *), kszTag);
        if (!papszArgs) {
            if (!(fFlags & RTCMDLINE_F_IN_PLACE))
                RTMemBlockFree(pszBuf);
            return ERR_OUT_OF_MEMORY;
        }
        // Nothing points into the copy, so the caller could not free it.
        if (!(fFlags & RTCMDLINE_F_IN_PLACE))
            RTMemBlockFree(pszBuf);
    }
    papszArgs[cArgs] = nullptr;
    *ppapszArgs = papszArgs;
    *pcArgs = cArgs;
    return SUCCESS;
}
