// tests/string/textpath-testutil.h: the text module's fast paths for the tests (ZEMA_TEXT_PATH
// forces one for a whole program); the shared machinery is in tests/fastpath-testutil.h.
#pragma once

#include "internal/utf8.h"

#include "../fastpath-testutil.h"

namespace zematest {

struct TextPathTraits
{
    typedef RTTEXTPATH PATH;
    static constexpr const char *kpszEnvVar = "ZEMA_TEXT_PATH";
    static constexpr FastPathName<RTTEXTPATH> aNames[] = {{RTTEXTPATH_SCALAR, "scalar"},
                                                          {RTTEXTPATH_WORD, "word"},
                                                          {RTTEXTPATH_SSE2, "sse2"},
                                                          {RTTEXTPATH_AVX2, "avx2"}};
    static bool force(RTTEXTPATH enmPath) { return rtTextForcePath(enmPath); }
    static RTTEXTPATH forced() { return rtTextForcedPath(); }
    static bool available(RTTEXTPATH enmPath) { return rtTextPathAvailable(enmPath); }
};

typedef FastPathName<RTTEXTPATH> TextPathName;
typedef FastPathEnvironment<TextPathTraits> TextPathEnvironment;
typedef ScopedFastPath<TextPathTraits> ScopedTextPath;

/** The text paths this build and processor have, the scalar reference first. */
inline std::vector<TextPathName> availableTextPaths()
{
    return availableFastPaths<TextPathTraits>();
}

} // namespace zematest
