// Runtime/r3/win/ldrlazy-win.cpp: the resolver behind the lazy import blocks: loads a block's
// library from the system directory, looks the function up and fills its slot, or ends the
// process with a message; Win32 back end.
#include "internal/win.h"

#include <zema/assert.h>
#include <zema/format.h>
#include <zema/ldr.h>

#include <atomic>

/** The tail of an import block (Runtime/internal/ldrlazy-win.inc): after the slots and their
 *  null entry. */
struct RTLDRLAZYLIB
{
    std::atomic<RTLDRMOD> hMod; ///< null until loaded
    const char *pszLibrary;
};
static_assert(sizeof(RTLDRLAZYLIB) == 2 * sizeof(void *), "the layout of the assembler blocks");

namespace {

/** Writes the failure through the assertion's second message (its buffer, the loggers and
 *  standard error), stops at a breakpoint and ends the process; never returns. */
[[noreturn]] void rtldrLazyFail(const char *pszText)
{
    // The text is formatted already: it goes out as it is, never as a format.
    RTAssertReport2("%s", pszText);
    RT_BREAKPOINT();
    // A debugger continued past the breakpoint: the call must still not return.
    TerminateProcess(GetCurrentProcess(), RTLDRLAZY_EXIT_CODE);
    for (;;)
        ExitProcess(RTLDRLAZY_EXIT_CODE);
}

RTLDRMOD rtldrLazyModule(RTLDRLAZYLIB *pLib)
{
    RTLDRMOD hMod = pLib->hMod.load(std::memory_order_acquire);
    if (hMod)
        return hMod;
    int rc = RTLdrOpenSystem(pLib->pszLibrary, true /*fNoUnload*/, &hMod);
    if (RT_FAILURE(rc)) {
        char szMsg[512];
        RTStrPrintf(szMsg, sizeof(szMsg), "Lazy loader failed to load \"%s\": %Rrc\n",
                    pLib->pszLibrary, rc);
        rtldrLazyFail(szMsg);
    }
    RTLDRMOD hExpected = NIL_RTLDRMOD;
    if (!pLib->hMod.compare_exchange_strong(hExpected, hMod, std::memory_order_acq_rel)) {
        RTLdrRelease(hMod); // another thread came first; the library stays loaded either way
        hMod = hExpected;
    }
    return hMod;
}

} // namespace

extern "C" void *rtldrLazyResolve(RTLDRLAZYLIB *pLib, const char *pszSymbol, void **ppvSlot)
{
    RTLDRMOD hMod = rtldrLazyModule(pLib);
    // Into a local first: a failed lookup must not leave a null slot behind.
    void *pvFunction = nullptr;
    int rc = RTLdrFindSymbol(hMod, pszSymbol, &pvFunction);
    if (RT_FAILURE(rc) || !pvFunction) {
        char szMsg[512];
        RTStrPrintf(szMsg, sizeof(szMsg),
                    "Lazy loader failed to resolve symbol \"%s\" in \"%s\": %Rrc\n", pszSymbol,
                    pLib->pszLibrary, RT_FAILURE(rc) ? rc : ERR_NO_SUCH_SYMBOL);
        rtldrLazyFail(szMsg);
    }
    std::atomic_ref(*ppvSlot).store(pvFunction, std::memory_order_release);
    return pvFunction;
}
