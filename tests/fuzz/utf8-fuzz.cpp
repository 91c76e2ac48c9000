// tests/fuzz/utf8-fuzz.cpp: UTF-8 input. Validation agrees with a plain reference and with
// conversion, valid input round-trips through UTF-16 exactly, and no caller buffer is overrun.
#include "fuzz.h"

#include <zema/err.h>
#include <zema/string.h>
#include <zema/utf8.h>

#include <algorithm>
#include <string.h>
#include <vector>

namespace {

const char g_szTag[] = "tests/fuzz/utf8-fuzz";

/** Byte-by-byte statement of the validation rules, with no shortcuts. */
int referenceValidate(const uint8_t *pb, size_t cb, size_t *pcwc)
{
    size_t cwc = 0;
    for (size_t i = 0; i < cb && pb[i] != 0;) {
        uint8_t b = pb[i];
        size_t n = b < 0x80   ? 1
                   : b < 0xC0 ? 0
                   : b < 0xE0 ? 2
                   : b < 0xF0 ? 3
                   : b < 0xF8 ? 4
                   : b < 0xFC ? 5
                   : b < 0xFE ? 6
                              : 0;
        if (n == 0)
            return ERR_MALFORMED_UTF8;
        uint32_t u = n == 1 ? b : b & (0x7F >> n);
        for (size_t j = 1; j < n; j++) {
            if (i + j >= cb || (pb[i + j] & 0xC0) != 0x80)
                return ERR_MALFORMED_UTF8;
            u = (u << 6) | (pb[i + j] & 0x3F);
        }
        static const uint32_t s_auMin[] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
        if (u < s_auMin[n])
            return ERR_MALFORMED_UTF8;
        if (u > 0x10FFFF)
            return ERR_CODE_POINT_TOO_LARGE;
        if (u >= 0xD800 && u <= 0xDFFF)
            return ERR_SURROGATE_CODE_POINT;
        if (u == 0xFFFE || u == 0xFFFF)
            return ERR_NONCHARACTER_CODE_POINT;
        cwc += u > 0xFFFF ? 2 : 1;
        i += n;
    }
    *pcwc = cwc;
    return SUCCESS;
}

/** Converts into a heap block of exactly cwcBuffer units, so a write past it is caught. */
void checkCallerBuffer(const char *pch, size_t cch, int rcExpected, size_t cwcNeeded,
                       const RTUTF16 *pwcFull, size_t cwcBuffer)
{
    std::vector<RTUTF16> vec(cwcBuffer);
    RTUTF16 *pwc = vec.data();
    size_t cwc = 12345;
    int rc = RTStrToUtf16Ex(pch, cch, &pwc, cwcBuffer, &cwc, g_szTag);
    CHECK(pwc == vec.data());
    if (rcExpected != SUCCESS) {
        CHECK(rc == rcExpected && vec[0] == 0 && cwc == 0);
        return;
    }
    CHECK(rc == (cwcBuffer > cwcNeeded ? SUCCESS : ERR_BUFFER_TOO_SMALL));
    CHECK(cwc < cwcBuffer && vec[cwc] == 0);
    CHECK(memcmp(vec.data(), pwcFull, cwc * sizeof(RTUTF16)) == 0);
    if (rc == SUCCESS)
        CHECK(cwc == cwcNeeded);
    else // a surrogate pair may leave at most one unit unused
        CHECK(cwc + 2 >= cwcBuffer);
}

} // namespace

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    size_t cb = std::min<size_t>(cbData, 4096);
    // Exactly sized, unterminated: the length limit alone must keep the readers inside.
    std::vector<char> vecIn(pbData, pbData + cb);
    const char *pch = cb ? vecIn.data() : "";

    size_t cwcRef = 0;
    int rcRef = referenceValidate(pbData, cb, &cwcRef);

    CHECK(RTUtf8Validate(pch, cb, 0) == rcRef);
    size_t cwc = 0;
    CHECK(RTUtf8MeasureUtf16(pch, cb, &cwc) == rcRef);
    CHECK(rcRef != SUCCESS ? cwc == RTSTR_MAX : cwc == cwcRef);
    size_t cCps = 0, cbValid = 0;
    CHECK(RTUtf8CountCodePoints(pch, cb, &cCps, &cbValid) == rcRef);
    CHECK(cbValid <= cb);

    // The terminated form must agree with the limited one up to the first NUL.
    std::vector<char> vecTerm(vecIn);
    vecTerm.push_back('\0');
    CHECK(RTUtf8Validate(vecTerm.data(), RTSTR_MAX, 0) == rcRef);

    RTUTF16 *pwc = nullptr;
    int rc = RTStrToUtf16Ex(pch, cb, &pwc, 0, &cwc, g_szTag);
    CHECK(rc == rcRef);
    // The fast paths against the plain byte loop on the same input, unit for unit.
    RTTEXTPATH const enmPath = rtTextForcedPath();
    if (rc == SUCCESS && enmPath != RTTEXTPATH_SCALAR) {
        rtTextForcePath(RTTEXTPATH_SCALAR);
        RTUTF16 *pwcScalar = nullptr;
        size_t cwcScalar = 0;
        CHECK(RTStrToUtf16Ex(pch, cb, &pwcScalar, 0, &cwcScalar, g_szTag) == SUCCESS);
        rtTextForcePath(enmPath);
        CHECK(cwcScalar == cwc && memcmp(pwcScalar, pwc, cwc * sizeof(RTUTF16)) == 0);
        RTUtf16Free(pwcScalar);
    }
    if (rc == SUCCESS) {
        CHECK(cwc == cwcRef && pwc[cwc] == 0);
        char *psz = nullptr;
        size_t cch = 0;
        CHECK(RTUtf16ConvToUtf8Ex(pwc, RTSTR_MAX, &psz, 0, &cch, g_szTag) == SUCCESS);
        size_t cchIn = strnlen(pch, cb);
        CHECK(cch == cchIn && memcmp(psz, pch, cch) == 0 && psz[cch] == '\0');
        RTStrRelease(psz);
    } else
        CHECK(pwc == nullptr);

    const size_t acwcBuffers[] = {1, 2, 3, cwcRef / 2 + 1, cwcRef, cwcRef + 1, cwcRef + 2};
    for (size_t cwcBuffer : acwcBuffers)
        if (cwcBuffer > 0)
            checkCallerBuffer(pch, cb, rcRef, cwcRef, pwc, cwcBuffer);
    RTUtf16Free(pwc);
    return 0;
}
