// Runtime/common/err/unmapped.cpp: the one seam through which the converters report unmapped
// native numbers to the release logger; portable.
#include "internal/err.h"

#include <atomic>

namespace {
std::atomic<FNRTERRUNMAPPEDREPORTER *> g_pfnReporter{nullptr};
}

FNRTERRUNMAPPEDREPORTER *rtErrSetUnmappedReporter(FNRTERRUNMAPPEDREPORTER *pfnReporter)
{
    return g_pfnReporter.exchange(pfnReporter, std::memory_order_seq_cst);
}

void rtErrReportUnmapped(const RTERRUNMAPPEDSITE *pSite, ...)
{
    FNRTERRUNMAPPEDREPORTER *pfn = g_pfnReporter.load(std::memory_order_acquire);
    if (!pfn)
        return;
    va_list va;
    va_start(va, pSite);
    pfn(pSite, va);
    va_end(va);
}
