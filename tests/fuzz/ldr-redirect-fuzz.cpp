// tests/fuzz/ldr-redirect-fuzz.cpp: the redirection check on arbitrary UTF-16 pairs: it reads
// nothing past either length, never counts more separators than the system directory has, and
// refuses every result with a "." or ".." component; a directory compared with itself shares
// each of its separator runs after the first position.
#include "fuzz.h"

#include "internal/ldr.h"

#include <algorithm>
#include <string.h>
#include <vector>

namespace {

bool isSep(RTUTF16 wc)
{
    return wc == '\\' || wc == '/';
}

/** Separator runs that do not start at position 0. */
unsigned sepRuns(const std::vector<RTUTF16> &vec)
{
    unsigned c = 0;
    for (size_t i = 0; i < vec.size(); i++)
        if (isSep(vec[i]) && i > 0 && !isSep(vec[i - 1]))
            c++;
    return c;
}

bool hasDotComponent(const std::vector<RTUTF16> &vec)
{
    size_t iStart = 0;
    for (size_t i = 0; i <= vec.size(); i++)
        if (i == vec.size() || isSep(vec[i])) {
            size_t const cwc = i - iStart;
            if ((cwc == 1 && vec[iStart] == '.')
                || (cwc == 2 && vec[iStart] == '.' && vec[iStart + 1] == '.'))
                return true;
            iStart = i + 1;
        }
    return false;
}

} // namespace

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    // First unit: where the system directory ends; the rest: both texts. Bytes map to a small
    // alphabet so separators, dots and case pairs are frequent.
    static const RTUTF16 s_awcAlphabet[] = {'\\', '/', '.', 'a', 'A', 'b', 'C', ':', 0xC4, 0xE4};
    if (cbData < 1)
        return 0;
    size_t const cwcAll = std::min<size_t>(cbData - 1, 600);
    std::vector<RTUTF16> vecAll(cwcAll);
    for (size_t i = 0; i < cwcAll; i++)
        vecAll[i] = s_awcAlphabet[pbData[i + 1] % (sizeof(s_awcAlphabet) / sizeof(RTUTF16))];
    size_t const cwcSys = cwcAll ? pbData[0] % (cwcAll + 1) : 0;
    // Exact-size copies, so the sanitizer sees any read past a length.
    std::vector<RTUTF16> vecSys(vecAll.begin(), vecAll.begin() + cwcSys);
    std::vector<RTUTF16> vecRes(vecAll.begin() + cwcSys, vecAll.end());

    unsigned const c =
        rtldrRedirectSharedSeparators(vecSys.data(), vecSys.size(), vecRes.data(), vecRes.size());
    CHECK(c <= sepRuns(vecSys));
    if (hasDotComponent(vecRes))
        CHECK(c == 0);
    if (!hasDotComponent(vecSys))
        CHECK(rtldrRedirectSharedSeparators(vecSys.data(), vecSys.size(), vecSys.data(),
                                            vecSys.size())
              == sepRuns(vecSys));
    return 0;
}
