// Runtime/common/ldr/ldrNative.cpp: the loader front: module handles over the native back end
// (open by path or as a system library, symbol lookup, release). Portable; the back end is
// ldrNative-<platform>.cpp.
#include "internal/ldr.h"

#include <zema/mem.h>
#include <zema/path.h>

#include <string.h>

namespace {

/** The descriptor words of every native module. */
constexpr uint32_t kauNativeDescriptor[4] = {1, 6, 1, 4};

// A released handle, or one whose load failed, has its magic raised by one before the memory is
// freed, so a stale pointer fails here while the old bytes remain.
bool rtldrIsValidModule(RTLDRMOD hLdrMod)
{
    return RT_VALID_PTR(hLdrMod) && hLdrMod->u32Magic == RTLDRMOD_MAGIC;
}

} // namespace

int RTLdrOpenSystem(const char *pszFilename, bool fNoUnload, RTLDRMOD *phLdrMod)
{
    return RTLdrOpenSystemEx(pszFilename, fNoUnload ? RTLDROPEN_F_NO_UNLOAD : 0, phLdrMod);
}

// Once phLdrMod has passed its check the handle is set to NIL, so the later argument failures
// leave no old value behind.
int RTLdrOpenSystemEx(const char *pszFilename, uint32_t fFlags, RTLDRMOD *phLdrMod)
{
    if (!RT_VALID_PTR(phLdrMod))
        return ERR_BAD_ARGUMENT;
    *phLdrMod = NIL_RTLDRMOD;
    if (!RT_VALID_PTR(pszFilename))
        return ERR_BAD_ARGUMENT;
    // Only a bare name: anything with a directory or drive part could name a planted copy.
    if (RTPathHasDirPart(pszFilename))
        return ERR_BAD_ARGUMENT;
    if (fFlags & 0xFF0u)
        return ERR_BAD_FLAGS;
    if (strlen(pszFilename) > RTLDR_SYSTEM_NAME_MAX)
        return ERR_BAD_ARGUMENT;
    // The suffix is handed over separately and the name stays as given: "foo" goes with ".DLL",
    // "foo.drv" with null.
    const char *pszSuffix = RTPathHasExtension(pszFilename) ? nullptr : ".DLL";
    return rtldrNativeLoadSystem(pszFilename, pszSuffix, fFlags, phLdrMod);
}

// The argument failures return without writing *phLdrMod; from the allocation on, a failure stores
// NIL there.
int RTLdrOpenNative(const char *pszFilename, RTLDRMOD *phLdrMod, uint32_t fFlags,
                    RTERRINFO *pErrInfo)
{
    RTErrInfoClear(pErrInfo);
    if (!RT_VALID_PTR(pszFilename) || !RT_VALID_PTR(phLdrMod))
        return ERR_BAD_POINTER;
    if (fFlags & ~RTLDROPEN_F_VALID_MASK)
        return ERR_BAD_ARGUMENT;

    // The record is allocated before the library is loaded, so running out of memory leaves no
    // loaded library to undo.
    auto *pMod = static_cast<RTLDRMODINTERNAL *>(
        RTMemBlockAllocZ(sizeof(RTLDRMODINTERNAL), "Runtime/common/ldr/ldrNative"));
    if (!pMod) {
        *phLdrMod = NIL_RTLDRMOD;
        return RTErrInfoSetF(pErrInfo, ERR_OUT_OF_MEMORY,
                             "Failed to allocate %zu bytes for the module handle",
                             sizeof(RTLDRMODINTERNAL));
    }
    pMod->u32Magic = RTLDRMOD_MAGIC;
    pMod->uState = RTLDRMOD_STATE_OPEN;
    pMod->pOps = &g_rtldrNativeOps;
    pMod->pReader = nullptr;
    memcpy(pMod->auDescriptor, kauNativeDescriptor, sizeof(pMod->auDescriptor));
    pMod->hNative = NIL_RTLDRNATIVEHANDLE;
    pMod->fOpenFlags = fFlags;

    int rc = rtldrNativeLoad(pszFilename, &pMod->hNative, fFlags, pErrInfo);
    if (RT_FAILURE(rc)) {
        pMod->u32Magic++;
        RTMemBlockFree(pMod);
        *phLdrMod = NIL_RTLDRMOD;
        return rc;
    }
    *phLdrMod = pMod;
    // The loader's own status is passed on, so a success code other than SUCCESS reaches the
    // caller.
    return rc;
}

int RTLdrFindSymbol(RTLDRMOD hLdrMod, const char *pszSymbol, void **ppvValue)
{
    if (!rtldrIsValidModule(hLdrMod))
        return ERR_BAD_HANDLE;
    if (!pszSymbol)
        return ERR_BAD_ARGUMENT;
    if (!RT_VALID_PTR(ppvValue))
        return ERR_BAD_POINTER;
    // The pointer-returning operation is preferred. The extended one is the fallback and yields a
    // 64-bit value that must be narrowed.
    if (hLdrMod->pOps->pfnGetSymbol)
        return hLdrMod->pOps->pfnGetSymbol(hLdrMod, pszSymbol, ppvValue);
    if (!hLdrMod->pOps->pfnGetSymbolEx)
        return ERR_UNSUPPORTED;
    uint64_t u64Value = 0;
    int rc = hLdrMod->pOps->pfnGetSymbolEx(hLdrMod, nullptr, 0, UINT32_MAX, pszSymbol, &u64Value);
    if (RT_SUCCESS(rc)) {
        *ppvValue = reinterpret_cast<void *>(static_cast<uintptr_t>(u64Value));
        // With 32-bit pointers a value such as 0x100000000 is cut to 0 by the cast. The comparison
        // catches that, so *ppvValue counts only when the call succeeds.
        if (static_cast<uintptr_t>(u64Value) != u64Value)
            rc = ERR_BUFFER_TOO_SMALL;
    }
    return rc;
}

void *RTLdrGetNativeHandle(RTLDRMOD hLdrMod)
{
    if (!rtldrIsValidModule(hLdrMod) || hLdrMod->hNative == NIL_RTLDRNATIVEHANDLE)
        return nullptr;
    return reinterpret_cast<void *>(hLdrMod->hNative);
}

int RTLdrRelease(RTLDRMOD hLdrMod)
{
    // Releasing a null handle succeeds, so cleanup code need not test for it.
    if (!hLdrMod)
        return SUCCESS;
    if (!rtldrIsValidModule(hLdrMod))
        return ERR_BAD_HANDLE;
    hLdrMod->pOps->pfnClose(hLdrMod); // a failed unload still ends the handle
    hLdrMod->u32Magic++;
    hLdrMod->uState = RTLDRMOD_STATE_CLOSED;
    // The reader goes after pfnClose, which still gets the module with its reader in place.
    // Modules from RTLdrOpenNative have none.
    if (hLdrMod->pReader) {
        hLdrMod->pReader->pfnDestroy(hLdrMod->pReader);
        hLdrMod->pReader = nullptr;
    }
    RTMemBlockFree(hLdrMod);
    return SUCCESS;
}
