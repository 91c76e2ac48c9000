// Runtime/common/misc/mem.cpp: tagged allocation straight on the C runtime's heap; portable.
#include "internal/mem.h"

#include <atomic>
#include <stdlib.h>

namespace {

/** Allocations still allowed before injected failures start; UINT32_MAX means never fail. */
std::atomic<uint32_t> g_cAllocsBeforeFailure{UINT32_MAX};

std::atomic<FNRTMEMBLOCKTAGOBSERVER *> g_pfnTagObserver{nullptr};

/** True when an injected failure is due; also shows the tag to an installed observer. */
bool rtMemBlockShouldFail(const char *pszTag)
{
    if (FNRTMEMBLOCKTAGOBSERVER *pfn = g_pfnTagObserver.load(std::memory_order_relaxed))
        pfn(pszTag);
    uint32_t cLeft = g_cAllocsBeforeFailure.load(std::memory_order_relaxed);
    while (cLeft != UINT32_MAX) {
        if (cLeft == 0)
            return true;
        if (g_cAllocsBeforeFailure.compare_exchange_weak(cLeft, cLeft - 1,
                                                         std::memory_order_relaxed))
            return false;
    }
    return false;
}

} // namespace

FNRTMEMBLOCKTAGOBSERVER *rtMemBlockSetTagObserver(FNRTMEMBLOCKTAGOBSERVER *pfnObserver)
{
    return g_pfnTagObserver.exchange(pfnObserver, std::memory_order_seq_cst);
}

void rtMemBlockFailAfter(uint32_t cAllocs)
{
    g_cAllocsBeforeFailure.store(cAllocs, std::memory_order_relaxed);
}

void *RTMemBlockAlloc(size_t cb, const char *pszTag)
{
    if (rtMemBlockShouldFail(pszTag))
        return nullptr;
    return malloc(cb);
}

void *RTMemBlockAllocZ(size_t cb, const char *pszTag)
{
    if (rtMemBlockShouldFail(pszTag))
        return nullptr;
    return calloc(1, cb);
}

void *RTMemBlockAllocZPadded(size_t cb, const char *pszTag)
{
    size_t cbPadded = cb < 16 ? (cb + 3) & ~(size_t)3 : (cb + 15) & ~(size_t)15;
    if (cbPadded < cb) // the rounding wrapped around: no such block can exist
        return nullptr;
    return RTMemBlockAllocZ(cbPadded, pszTag);
}

void *RTMemBlockRealloc(void *pv, size_t cbNew, const char *pszTag)
{
    if (rtMemBlockShouldFail(pszTag))
        return nullptr;
    return realloc(pv, cbNew);
}

void RTMemBlockFree(void *pv)
{
    free(pv);
}
