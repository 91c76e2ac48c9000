// tests/fuzz/fuzz.h: the entry point every fuzz target defines (run once per text fast path),
// and the check of an invariant.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "internal/utf8.h"

/** Runs pfnOne on the input once per text fast path this processor has, the scalar reference
 *  first, so that every target's checks meet the code that ships on every path (the fuzz build
 *  would otherwise take one). */
inline int zemaFuzzEveryTextPath(int (*pfnOne)(const uint8_t *, size_t), const uint8_t *pb,
                                 size_t cb)
{
    for (RTTEXTPATH enmPath :
         {RTTEXTPATH_SCALAR, RTTEXTPATH_WORD, RTTEXTPATH_SSE2, RTTEXTPATH_AVX2})
        if (rtTextForcePath(enmPath))
            pfnOne(pb, cb);
    rtTextForcePath(RTTEXTPATH_AUTO);
    return 0;
}

/** The body of a target; it runs once per text path (rtTextForcedPath() tells which). */
#define ZEMA_FUZZ_TARGET(pbData, cbData)                                                           \
    static int zemaFuzzOneInput(const uint8_t *pbData, size_t cbData);                             \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pb, size_t cb)                            \
    {                                                                                              \
        return zemaFuzzEveryTextPath(zemaFuzzOneInput, pb, cb);                                    \
    }                                                                                              \
    static int zemaFuzzOneInput(const uint8_t *pbData, size_t cbData)

/** Stops the run at a broken invariant; libFuzzer keeps the input. */
#define CHECK(expr)                                                                                \
    do {                                                                                           \
        if (!(expr))                                                                               \
            __builtin_trap();                                                                      \
    } while (0)
