// tests/fuzz/fuzz.h: the entry point every fuzz target defines.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define ZEMA_FUZZ_TARGET(pbData, cbData)                                                           \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pbData, size_t cbData)
