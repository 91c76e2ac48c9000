// Runtime/r3/win/ldrNative-win.cpp: loading native libraries: by full path, and system libraries
// from the system directory or the side-by-side store it redirects to; Win32 back end.
#include "internal/init-win.h"
#include "internal/init.h"
#include "internal/ldr.h"
#include "internal/syscalls-win.h"
#include "internal/utf8.h"

#include <zema/assert.h>
#include <zema/format.h>
#include <zema/fs.h>
#include <zema/path.h>
#include <zema/string.h>
#include <zema/winhandle.h>

#include <string.h>

#include <atomic>

namespace {

/** RtlDosApplyFileIsolationRedirection_Ustr of ntdll, from its documented interface. */
typedef NTSTATUS NTAPI FNRTLDOSAPPLYFILEISOLATIONREDIRECTIONUSTR(
    ULONG fFlags, PUNICODE_STRING pOriginalName, PUNICODE_STRING pExtension,
    PUNICODE_STRING pStaticString, PUNICODE_STRING pDynamicString, PUNICODE_STRING *ppNewName,
    PULONG pfNewFlags, PSIZE_T pcbFileName, PSIZE_T pcbRequired);
/** Honour a local redirection file (the ".local" of the program). */
constexpr ULONG kfIsolationRespectDotLocal = 1;

/** The system directory buffer of GetSystemDirectoryW, in units. */
constexpr UINT kcwcSysDirMax = 260;
/** The static string buffer handed to the redirection, in bytes. */
constexpr USHORT kcbRedirectStatic = 518;

/** The restricted search of RTLDROPEN_F_SAFE_SEARCH. */
constexpr DWORD kfSafeSearch = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
                               | LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

/** The redirection function: learnt on the first system load, never forgotten. */
std::atomic<bool> g_fRedirectResolved{false};
// Null is also a valid final answer, meaning that ntdll has no such export, so a separate flag
// records that the lookup was done.
std::atomic<FNRTLDOSAPPLYFILEISOLATIONREDIRECTIONUSTR *> g_pfnRedirect{nullptr};

/** Whether LoadLibraryExW takes the restricted search flags: -1 not known yet, 0 no, 1 yes. */
std::atomic<int> g_iSafeSearchSupported{-1};

const char kszLoadSystemFn[] = "int __cdecl rtldrNativeLoadSystem(const char *,const char *,"
                               "unsigned int,struct RTLDRMODINTERNAL **)";
const char kszLoadFn[] =
    "int __cdecl rtldrNativeLoad(const char *,unsigned int *,unsigned int,struct RTERRINFO *)";

/** The set-up order guard: the loader needs the bootstrap's module handles. */
bool rtldrCheckBootstrap(const char *pszFunction, const char *pszWho, const char *pszName)
{
    // A null kernel32 handle stands for a bootstrap that has not run. Both load functions turn the
    // false result into ERR_WRONG_STATE.
    if (g_hModKernel32)
        return true;
    RTAssertReleaseFailed("g_hModKernel32", __LINE__, "Runtime/r3/win/ldrNative-win", pszFunction,
                          "%s(%s,,) is called before ZEMA has configured the windows loader!\n",
                          pszWho, pszName);
    return false; // only reached when a debugger continued past the breakpoint
}

FNRTLDOSAPPLYFILEISOLATIONREDIRECTIONUSTR *rtldrRedirectFn()
{
    // No lock is needed: two threads that both find the flag clear look up the same export and
    // store the same pointer.
    if (!g_fRedirectResolved.load(std::memory_order_acquire)) {
        g_pfnRedirect.store(
            reinterpret_cast<FNRTLDOSAPPLYFILEISOLATIONREDIRECTIONUSTR *>(reinterpret_cast<void *>(
                GetProcAddress(g_hModNtDll, "RtlDosApplyFileIsolationRedirection_Ustr"))),
            std::memory_order_relaxed);
        // Set after the pointer, with release order, so a thread that sees the flag through its
        // acquire load also sees the pointer. Swapping the two stores could make another thread
        // take the initial null for a missing export.
        g_fRedirectResolved.store(true, std::memory_order_release);
    }
    return g_pfnRedirect.load(std::memory_order_relaxed);
}

/** Where Windows redirects the system library pszName, when that lies under the system
 *  directory's drive and top directory: the UTF-8 path in pszPath. False to use the system
 *  directory itself. */
bool rtldrTryRedirect(const char *pszName, const RTUTF16 *pwszSysDir, size_t cwcSysDir,
                      char *pszPath, size_t cbPath)
{
    FNRTLDOSAPPLYFILEISOLATIONREDIRECTIONUSTR *pfnRedirect = rtldrRedirectFn();
    if (!pfnRedirect)
        return false;

    RTUTF16 wszName[kcwcSysDirMax];
    RTUTF16 *pwszName = wszName;
    size_t cwcName = 0;
    if (RT_FAILURE(RTStrToUtf16Ex(pszName, RTSTR_MAX, &pwszName, RT_ELEMENTS(wszName), &cwcName,
                                  "Runtime/r3/win/ldrNative-win")))
        return false;

    static const WCHAR kwszDefExt[] = L".dll";
    UNICODE_STRING NameUs = {static_cast<USHORT>(cwcName * 2), static_cast<USHORT>(cwcName * 2 + 2),
                             wszName};
    UNICODE_STRING DefExtUs = {8, 10, const_cast<PWSTR>(kwszDefExt)};
    // Per call, not static: two threads may load system libraries at once.
    WCHAR wszStatic[kcbRedirectStatic / 2];
    UNICODE_STRING StaticUs = {0, kcbRedirectStatic, wszStatic};
    UNICODE_STRING DynamicUs = {0, 0, nullptr};
    PUNICODE_STRING pResult = nullptr;
    NTSTATUS rcNt = pfnRedirect(kfIsolationRespectDotLocal, &NameUs, &DefExtUs, &StaticUs,
                                &DynamicUs, &pResult, nullptr, nullptr, nullptr);
    if (!NT_SUCCESS(rcNt) || !pResult) {
        RtlFreeUnicodeString(&DynamicUs);
        return false;
    }

    size_t const cwcResult = pResult->Length / 2;
    bool fUsed = false;
    if (rtldrRedirectLiesUnder(pwszSysDir, cwcSysDir, pResult->Buffer, cwcResult)) {
        char *pszOut = pszPath;
        fUsed = RT_SUCCESS(RTUtf16ConvToUtf8Ex(pResult->Buffer, cwcResult, &pszOut, cbPath, nullptr,
                                               "Runtime/r3/win/ldrNative-win"));
    }
    RtlFreeUnicodeString(&DynamicUs);
    return fUsed;
}

/** True when pszPath names an existing regular file (no device, no reparse point). */
bool rtldrIsRegularFile(const char *pszPath)
{
    RTFSOBJINFO Info;
    // Links are not followed, so a reparse point shows up as itself and the mode test below can
    // refuse it. A failed query counts as no regular file.
    if (RT_FAILURE(RTPathQueryObjInfo(pszPath, &Info, RTFSOBJ_ADD_NOTHING, RTPATHQUERY_NO_FOLLOW)))
        return false;
    return (Info.mode & RTMODE_TYPE_MASK) == RTMODE_TYPE_FILE
           && !(Info.mode & (RTMODE_DOS_DEVICE | RTMODE_DOS_REPARSE));
}

int rtldrNativeClose(RTLDRMODINTERNAL *pMod)
{
    // With the no-unload flag the test stops before FreeLibrary: the handle is forgotten but the
    // library stays loaded. If FreeLibrary fails, hNative keeps its value.
    if (!(pMod->fOpenFlags & RTLDROPEN_F_NO_UNLOAD)
        && !FreeLibrary(reinterpret_cast<HMODULE>(pMod->hNative)))
        return RTErrConvertFromWin32(GetLastError());
    pMod->hNative = NIL_RTLDRNATIVEHANDLE;
    return SUCCESS;
}

int rtldrNativeGetSymbol(RTLDRMODINTERNAL *pMod, const char *pszSymbol, void **ppvValue)
{
    FARPROC pfn = GetProcAddress(reinterpret_cast<HMODULE>(pMod->hNative), pszSymbol);
    // The output is cleared on failure, so a caller does not go on with a stale address.
    if (!pfn) {
        *ppvValue = nullptr;
        return RTErrConvertFromWin32(GetLastError());
    }
    *ppvValue = reinterpret_cast<void *>(pfn);
    return SUCCESS;
}

int rtldrNativeDone(RTLDRMODINTERNAL *)
{
    return SUCCESS;
}

int rtldrNativeEnumSymbols(RTLDRMODINTERNAL *)
{
    return ERR_UNSUPPORTED;
}

} // namespace

void *RTLdrGetNativeSymbol(void *hNativeModule, const char *pszSymbol)
{
    return reinterpret_cast<void *>(
        g_rtWinCalls.GetProcAddress(static_cast<HMODULE>(hNativeModule), pszSymbol));
}

// Filled in by position, so the entries must follow the member order of RTLDROPS.
const RTLDROPS g_rtldrNativeOps = {
    "native",
    rtldrNativeClose,
    rtldrNativeGetSymbol,
    rtldrNativeDone,
    rtldrNativeEnumSymbols,
    {},
    nullptr,
    {},
    RTLDROPS_END_MARKER,
};

int rtldrNativeLoadSystem(const char *pszFilename, const char *pszSuffix, uint32_t fFlags,
                          RTLDRMODINTERNAL **phLdrMod)
{
    if (!rtldrCheckBootstrap(kszLoadSystemFn, "rtldrNativeLoadSystem", pszFilename))
        return ERR_WRONG_STATE;

    WCHAR wszSysDir[kcwcSysDirMax];
    UINT const cwcSysDir = GetSystemDirectoryW(wszSysDir, kcwcSysDirMax);
    if (cwcSysDir == 0)
        return RTErrConvertFromWin32(GetLastError()); // a failure, not an empty directory
    if (cwcSysDir >= kcwcSysDirMax)
        return ERR_NAME_TOO_LONG;

    char szPath[RT_PATH_BUFFER_SIZE];
    if (!rtldrTryRedirect(pszFilename, reinterpret_cast<RTUTF16 *>(wszSysDir), cwcSysDir, szPath,
                          sizeof(szPath))) {
        char *pszOut = szPath;
        int rc = RTUtf16ConvToUtf8Ex(reinterpret_cast<RTUTF16 *>(wszSysDir), cwcSysDir, &pszOut,
                                     sizeof(szPath), nullptr, "Runtime/r3/win/ldrNative-win");
        if (RT_FAILURE(rc))
            return rc;
        rc = RTPathAddTail(szPath, sizeof(szPath), pszFilename);
        if (RT_SUCCESS(rc) && pszSuffix)
            rc = RTStrCatBounded(szPath, sizeof(szPath), pszSuffix);
        if (RT_FAILURE(rc))
            return rc;
    }

    if (!rtldrIsRegularFile(szPath))
        return ERR_NO_SUCH_MODULE;
    return RTLdrOpenNative(szPath, phLdrMod, fFlags, nullptr);
}

int rtldrNativeLoad(const char *pszFilename, RTLDRNATIVEHANDLE *phHandle, uint32_t fFlags,
                    RTERRINFO *pErrInfo)
{
    if (fFlags & 1u)
        return ERR_BAD_FLAGS;
    if (!RTPathStartsWithRoot(pszFilename)) {
        RTAssertLogRel("RTPathStartsWithRoot(pszFilename)", __LINE__,
                       "Runtime/r3/win/ldrNative-win", kszLoadFn, "pszFilename='%s'\n",
                       pszFilename);
        return ERR_INCONSISTENT_2;
    }
    if (!rtldrCheckBootstrap(kszLoadFn, "rtldrNativeLoad", pszFilename))
        return ERR_WRONG_STATE;

    ScopedUtf16 pwszName;
    int rc;
    if (RTPathHasExtension(pszFilename) || (fFlags & RTLDROPEN_F_NO_SUFFIX))
        rc = RTStrToUtf16(pszFilename, pwszName.addressOf(), "Runtime/r3/win/ldrNative-win");
    else {
        static const RTUTF16 kwszSuffix[] = {'.', 'D', 'L', 'L', '\0'};
        size_t cwc = 0;
        rc = RTUtf8MeasureUtf16(pszFilename, RTSTR_MAX, &cwc);
        if (RT_SUCCESS(rc)) {
            pwszName.reset(RTUtf16AllocTagged((cwc + RT_ELEMENTS(kwszSuffix)) * sizeof(RTUTF16),
                                              "Runtime/r3/win/ldrNative-win"));
            if (!pwszName.get())
                rc = ERR_NO_MEMORY_FOR_UTF16;
        }
        if (RT_SUCCESS(rc)) {
            RTUTF16 *pwszOut = pwszName.get();
            rc = RTStrToUtf16Ex(pszFilename, RTSTR_MAX, &pwszOut, cwc + 1, nullptr,
                                "Runtime/r3/win/ldrNative-win");
            if (RT_SUCCESS(rc))
                memcpy(pwszOut + cwc, kwszSuffix, sizeof(kwszSuffix));
        }
    }
    if (RT_FAILURE(rc))
        return RTErrInfoSetF(pErrInfo, rc, "Error converting UTF-8 to UTF-16 string.");
    for (RTUTF16 *pwc = pwszName.get(); *pwc; pwc++)
        if (*pwc == '/')
            *pwc = '\\';

    LPCWSTR pwszLoad = reinterpret_cast<LPCWSTR>(pwszName.get());
    HMODULE hMod;
    DWORD dwErr = ERROR_SUCCESS;
    if ((fFlags & RTLDROPEN_F_SAFE_SEARCH)
        && g_iSafeSearchSupported.load(std::memory_order_seq_cst) != 0) {
        hMod = g_rtWinCalls.LoadLibraryExW(pwszLoad, nullptr, kfSafeSearch);
        if (!hMod)
            dwErr = GetLastError();
        if (g_iSafeSearchSupported.load(std::memory_order_seq_cst) < 0) {
            // Systems without the restricted search refuse its flags as invalid parameters.
            bool const fSupported = hMod || dwErr != ERROR_INVALID_PARAMETER;
            g_iSafeSearchSupported.store(fSupported ? 1 : 0, std::memory_order_seq_cst);
            if (!fSupported) {
                hMod = g_rtWinCalls.LoadLibraryExW(pwszLoad, nullptr, 0);
                dwErr = hMod ? ERROR_SUCCESS : GetLastError();
            }
        }
    } else {
        hMod = g_rtWinCalls.LoadLibraryExW(pwszLoad, nullptr, 0);
        if (!hMod)
            dwErr = GetLastError();
    }
    if (!hMod)
        return RTErrInfoSetF(pErrInfo, RTErrConvertFromWin32(dwErr), "GetLastError=%u",
                             static_cast<unsigned>(dwErr));
    *phHandle = reinterpret_cast<RTLDRNATIVEHANDLE>(hMod);
    return SUCCESS;
}
