// Runtime/common/ldr/ldrRedirect.cpp: whether a side-by-side redirection of a system library
// stays under the system directory's drive and top directory. A pure function, portable.
#include "internal/ldr.h"

namespace {

bool rtldrIsSep(RTUTF16 wc)
{
    return wc == '\\' || wc == '/';
}

RTUTF16 rtldrFoldAscii(RTUTF16 wc)
{
    return wc >= 'A' && wc <= 'Z' ? static_cast<RTUTF16>(wc + ('a' - 'A')) : wc;
}

/** True when one component of the text is "." or "..": such a result could climb out of the
 *  directories it appears to share with the system directory. */
bool rtldrHasDotComponent(const RTUTF16 *pwsz, size_t cwc)
{
    size_t iStart = 0;
    for (size_t i = 0; i <= cwc; i++) {
        if (i == cwc || rtldrIsSep(pwsz[i])) {
            size_t const cwcComp = i - iStart;
            if ((cwcComp == 1 || cwcComp == 2) && pwsz[iStart] == '.'
                && (cwcComp == 1 || pwsz[iStart + 1] == '.'))
                return true;
            iStart = i + 1;
        }
    }
    return false;
}

} // namespace

unsigned rtldrRedirectSharedSeparators(const RTUTF16 *pwszSysDir, size_t cwcSysDir,
                                       const RTUTF16 *pwszResult, size_t cwcResult)
{
    if (rtldrHasDotComponent(pwszResult, cwcResult))
        return 0;
    size_t const cwc = cwcResult < cwcSysDir ? cwcResult : cwcSysDir;
    unsigned cSeparators = 0;
    size_t i = 0;
    while (i < cwc) {
        RTUTF16 const wcSys = pwszSysDir[i];
        RTUTF16 const wcRes = pwszResult[i];
        if (rtldrIsSep(wcSys)) {
            if (!rtldrIsSep(wcRes))
                break;
            if (i > 0)
                cSeparators++;
            i++;
            while (i < cwc && rtldrIsSep(pwszSysDir[i]) && rtldrIsSep(pwszResult[i]))
                i++;
            continue;
        }
        if (wcSys != wcRes
            && !(wcSys < 127 && wcRes < 127 && rtldrFoldAscii(wcSys) == rtldrFoldAscii(wcRes)))
            break;
        i++;
    }
    return cSeparators;
}

bool rtldrRedirectLiesUnder(const RTUTF16 *pwszSysDir, size_t cwcSysDir, const RTUTF16 *pwszResult,
                            size_t cwcResult)
{
    return rtldrRedirectSharedSeparators(pwszSysDir, cwcSysDir, pwszResult, cwcResult) >= 2;
}
