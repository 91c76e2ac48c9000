// tests/fuzz/fuzz.h: the entry point every fuzz target defines, and the check of an invariant.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define ZEMA_FUZZ_TARGET(pbData, cbData)                                                           \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pbData, size_t cbData)

/** Stops the run at a broken invariant; libFuzzer keeps the input. */
#define CHECK(expr)                                                                                \
    do {                                                                                           \
        if (!(expr))                                                                               \
            __builtin_trap();                                                                      \
    } while (0)
