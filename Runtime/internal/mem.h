// Runtime/internal/mem.h: allocator hooks for the runtime's own tests.
#pragma once

#include <zema/mem.h>

/** Lets the next cAllocs allocations through and makes every one after them fail as if memory
 *  were exhausted, until called again; UINT32_MAX (the start-up state) turns the failures off.
 *  For tests of the out-of-memory paths only. */
void rtMemBlockFailAfter(uint32_t cAllocs);

/** Called with the tag of every allocation and reallocation, before the heap is asked. */
typedef void FNRTMEMBLOCKTAGOBSERVER(const char *pszTag);

/** Installs an observer of allocation tags (null removes it) and returns the previous one. For
 *  tests that check a function hands its caller's tag to the allocator. */
FNRTMEMBLOCKTAGOBSERVER *rtMemBlockSetTagObserver(FNRTMEMBLOCKTAGOBSERVER *pfnObserver);
