// tests/fuzz/utf16-fuzz.cpp: arbitrary UTF-16 units to UTF-8 with caller buffers of every size.
#include "fuzz.h"

#include <zema/err.h>
#include <zema/string.h>
#include <zema/utf8.h>

#include <algorithm>
#include <string.h>
#include <vector>

namespace {

const char g_szTag[] = "tests/fuzz/utf16-fuzz";

} // namespace

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    size_t cwcIn = std::min<size_t>(cbData / 2, 512);
    std::vector<RTUTF16> vecIn(cwcIn);
    memcpy(vecIn.data(), pbData, cwcIn * sizeof(RTUTF16));
    static const RTUTF16 s_wcEmpty = 0;
    const RTUTF16 *pwc = cwcIn ? vecIn.data() : &s_wcEmpty;

    size_t cchNeeded = 0;
    int rcMeasure = RTUtf16MeasureUtf8(pwc, cwcIn, &cchNeeded);

    // The allocating form gives the reference text (or the reference failure).
    char *pszFull = nullptr;
    size_t cchFull = 0;
    int rcFull = RTUtf16ConvToUtf8Ex(pwc, cwcIn, &pszFull, 0, &cchFull, g_szTag);
    CHECK(rcFull == rcMeasure);
    CHECK(rcFull == SUCCESS ? pszFull && cchFull == cchNeeded && strlen(pszFull) == cchFull
                            : !pszFull && cchNeeded == RTSTR_MAX);

    // The valid text before a failure, as a caller buffer of ample size receives it.
    std::vector<char> vecLongest(cwcIn * 3 + 1);
    char *pszLongest = vecLongest.data();
    size_t cchLongest = 0;
    int rcLongest =
        RTUtf16ConvToUtf8Ex(pwc, cwcIn, &pszLongest, vecLongest.size(), &cchLongest, g_szTag);
    CHECK(rcLongest == rcMeasure);
    CHECK(vecLongest[cchLongest] == '\0' && strlen(pszLongest) == cchLongest);
    CHECK(RTUtf8Validate(pszLongest, RTSTR_MAX, 0) == SUCCESS);
    if (rcFull == SUCCESS)
        CHECK(cchLongest == cchFull && memcmp(pszLongest, pszFull, cchFull) == 0);

    for (size_t cchBuffer = 1; cchBuffer <= cchLongest + 2; cchBuffer++) {
        std::vector<char> vecBuf(cchBuffer); // exact size: a write past it is caught
        char *psz = vecBuf.data();
        size_t cch = 12345;
        int rc = RTUtf16ConvToUtf8Ex(pwc, cwcIn, &psz, cchBuffer, &cch, g_szTag);
        CHECK(psz == vecBuf.data());
        CHECK(cch < cchBuffer && vecBuf[cch] == '\0');
        CHECK(memcmp(psz, pszLongest, cch) == 0);
        if (RT_FAILURE(rcMeasure))
            CHECK(rc == rcMeasure);
        else
            CHECK(rc == (cchBuffer > cchNeeded ? SUCCESS : ERR_BUFFER_TOO_SMALL));
        if (cch < cchLongest)
            CHECK(cch + 4 >= cchBuffer); // only a whole form that did not fit is missing
    }
    RTStrRelease(pszFull);
    return 0;
}
