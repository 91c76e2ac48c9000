// Runtime/internal/mem.h: allocator hooks for the runtime's own tests.
#pragma once

#include <zema/mem.h>

/** Lets the next cAllocs allocations through and makes every one after them fail as if memory
 *  were exhausted, until called again; UINT32_MAX (the start-up state) turns the failures off.
 *  For tests of the out-of-memory paths only. */
void rtMemBlockFailAfter(uint32_t cAllocs);
