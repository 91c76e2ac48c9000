// Runtime/internal/ldr.h: the module record, the operations table of a module kind, and what the
// loader front asks of the native back end.
#pragma once

#include <zema/ldr.h>
#include <zema/utf8.h>

#define RTLDRMOD_MAGIC 0x19531118u ///< alive; a release increments it
#define RTLDRMOD_STATE_OPEN 3u
#define RTLDRMOD_STATE_CLOSED 0u
#define RTLDROPS_END_MARKER 42u

/** Longest bare name RTLdrOpenSystemEx accepts, in bytes (3075 and more are refused). */
#define RTLDR_SYSTEM_NAME_MAX 3074u

/** Native module handle: an HMODULE as an integer, NIL before loading and after unloading. */
typedef uintptr_t RTLDRNATIVEHANDLE;
#define NIL_RTLDRNATIVEHANDLE (~(RTLDRNATIVEHANDLE)0)

struct RTLDRMODINTERNAL;

/** The operations of one module kind, in slot order. Native modules have release, find symbol,
 *  done and enumerate; the sixteen further slots are for image kinds this runtime does not have
 *  (the fourth of them, the extended lookup, is the fallback of RTLdrFindSymbol). */
struct RTLDROPS
{
    const char *pszName;
    int (*pfnClose)(RTLDRMODINTERNAL *pMod);
    int (*pfnGetSymbol)(RTLDRMODINTERNAL *pMod, const char *pszSymbol, void **ppvValue);
    int (*pfnDone)(RTLDRMODINTERNAL *pMod);
    int (*pfnEnumSymbols)(RTLDRMODINTERNAL *pMod);
    void *apvUnused1[3];
    int (*pfnGetSymbolEx)(RTLDRMODINTERNAL *pMod, const void *pvBits, uintptr_t uBaseAddress,
                          uint32_t iOrdinal, const char *pszSymbol, uint64_t *pValue);
    void *apvUnused2[12];
    uint32_t uEndMarker; ///< RTLDROPS_END_MARKER
};

/** Source reader of an image; native modules never have one. */
struct RTLDRREADER
{
    void (*pfnDestroy)(RTLDRREADER *pReader);
};

/** One open module; the handle callers hold. */
struct RTLDRMODINTERNAL
{
    uint32_t u32Magic; ///< RTLDRMOD_MAGIC while valid
    uint32_t uState;   ///< RTLDRMOD_STATE_XXX
    const RTLDROPS *pOps;
    RTLDRREADER *pReader;
    uint32_t auDescriptor[4]; ///< 1, 6, 1, 4 for native modules; not read in this runtime
    RTLDRNATIVEHANDLE hNative;
    uint32_t fOpenFlags;
};

/** The native kind's operations (back end). */
extern const RTLDROPS g_rtldrNativeOps;

/** Loads the library at pszFilename (full path) into *phHandle. Returns as RTLdrOpenNative. */
int rtldrNativeLoad(const char *pszFilename, RTLDRNATIVEHANDLE *phHandle, uint32_t fFlags,
                    RTERRINFO *pErrInfo);

/** Loads the bare pszFilename (pszSuffix appended when not null) from the system directory, or
 *  from where Windows redirects it when that lies under the system directory's drive and top
 *  directory. Returns as RTLdrOpenSystemEx. */
int rtldrNativeLoadSystem(const char *pszFilename, const char *pszSuffix, uint32_t fFlags,
                          RTLDRMODINTERNAL **phLdrMod);

/** The prefix comparison of a redirected system library: walks pwszResult (cwcResult units)
 *  against pwszSysDir (cwcSysDir units) while they agree, separators ('\' or '/') meeting
 *  separators, ASCII letters compared without case, runs of separators in both passed over, and
 *  counts the separators met after the first position. Returns that count; a result lies under
 *  the system directory's drive and top directory when it is 2 or more. A result holding a "."
 *  or ".." component anywhere gives 0. Pure function. */
unsigned rtldrRedirectSharedSeparators(const RTUTF16 *pwszSysDir, size_t cwcSysDir,
                                       const RTUTF16 *pwszResult, size_t cwcResult);

/** Whether the redirected pwszResult lies under the system directory's drive and top directory
 *  (two shared separators or more): sharing only the drive, or only a leading separator, is not
 *  enough. Pure function. */
bool rtldrRedirectLiesUnder(const RTUTF16 *pwszSysDir, size_t cwcSysDir, const RTUTF16 *pwszResult,
                            size_t cwcResult);
