// include/zema/ldr.h: the system library loader, and how a program calls the Windows libraries it
// does not import at load time. Windows only: the host build has none of these functions.
//
// Module handles. RTLdrOpenSystem and RTLdrOpenSystemEx take a bare file name ("MSI.DLL", "msi")
// and load it from the Windows system directory only (or from the side-by-side store Windows
// redirects a system library to); a copy beside the program or in the working directory is never
// considered. RTLdrOpenNative loads a library from a full path. A handle stays valid until
// RTLdrRelease; a released handle no longer validates (ERR_BAD_HANDLE).
//
// Lazy imports (Windows). The runtime carries import blocks for MSI.DLL, CRYPT32.DLL, USER32.DLL,
// GDI32.DLL, SHELL32.DLL, WS2_32.DLL and COMCTL32.DLL. A program includes the mingw-w64 headers
// (msi.h, wincrypt.h, windows.h, shellapi.h, commctrl.h) and calls
//     MsiInstallProductW  MsiEnableLogW  MsiSetInternalUI
//     CertCreateCertificateContext  CertOpenStore  CertFreeCertificateContext
//     CertAddCertificateContextToStore  CertCloseStore
//     MessageBoxW  MessageBoxA  GetDesktopWindow
//     AdjustWindowRectEx  CreateWindowExW  DefWindowProcW  DestroyIcon  DestroyWindow
//     DispatchMessageW  EnableWindow  GetDC  GetMessageW  IsDialogMessageW  KillTimer  LoadImageW
//     PostMessageW  PostQuitMessage  RegisterClassExW  ReleaseDC  SendMessageW  SetFocus
//     SetForegroundWindow  SetTimer  SetWindowPos  SetWindowTextW  ShowWindow
//     SystemParametersInfoW  TranslateMessage
//     CreateFontIndirectW  DeleteObject  GetDeviceCaps
//     CommandLineToArgvW  SHFileOperationW
//     WSASetLastError  WSAGetLastError
//     InitCommonControlsEx
// as usual. It links libzema and must NOT link the import libraries msi, crypt32, user32, gdi32,
// shell32, ws2_32 or comctl32: libzema defines the import slots (__imp__Name@N) and the thunks
// (_Name@N) those calls refer to. Each slot starts at a resolve stub; the first call loads the
// library through RTLdrOpenSystem (never unloaded), looks the function up, stores its address in
// the slot and completes the call; later calls go straight through the slot. If the library or
// the function cannot be found, the process writes
//     Lazy loader failed to load "<library>": <status>
//     Lazy loader failed to resolve symbol "<function>" in "<library>": <status>
// through the assertion output and ends at a breakpoint (then with exit code 0xDEAD0003 should a
// debugger continue it); the failed call never returns. The loader needs the Windows bootstrap,
// so a program calls none of these before RTR3InitProgram (include/zema/init.h).
// Only these functions are provided; another function of those libraries would still need the
// import library and so a load-time import. A function is added with one line in its library's
// block (Runtime/r3/win/lazy-<library>-win.S): its name and the bytes of its arguments.
#pragma once

#include <zema/cdefs.h>
#include <zema/err.h>
#include <zema/errinfo.h>

/** A loaded module; null is no module. */
typedef struct RTLDRMODINTERNAL *RTLDRMOD;
#define NIL_RTLDRMOD ((RTLDRMOD)0)

/** @name Open flags (bits 0 to 3; bit 0 is refused by the native loader with ERR_BAD_FLAGS).
 *  @{ */
#define RTLDROPEN_F_NO_UNLOAD 0x2u ///< RTLdrRelease never unloads the library
#define RTLDROPEN_F_SAFE_SEARCH                                                                    \
    0x4u                           ///< restricted search: the library's, the program's and the
                                   ///< system directory, where Windows supports it
#define RTLDROPEN_F_NO_SUFFIX 0x8u ///< never append ".DLL"
#define RTLDROPEN_F_VALID_MASK 0xFu
/** @} */

/** Process exit code after a lazy import failure that a debugger continued past. */
#define RTLDRLAZY_EXIT_CODE 0xDEAD0003u

RT_C_DECLS_BEGIN

/** Loads the system library pszFilename (a bare name, UTF-8; ".DLL" is appended when it has no
 *  extension) from the system directory; with fNoUnload the library is never unloaded.
 *  Returns as RTLdrOpenSystemEx. */
int RTLdrOpenSystem(const char *pszFilename, bool fNoUnload, RTLDRMOD *phLdrMod);

/** Loads the system library pszFilename with the open flags fFlags (RTLDROPEN_F_XXX).
 *  Returns SUCCESS; ERR_BAD_ARGUMENT for a bad out-pointer or name, a name with a directory or
 *  drive part ('/', '\' or ':'), or a name of 3075 bytes or more; ERR_BAD_FLAGS for flag bits in
 *  0xFF0 or bit 0; ERR_NAME_TOO_LONG when the system directory is 260 units or longer;
 *  ERR_NO_SUCH_MODULE when the system directory holds no such regular file; or a converted
 *  Windows error of the load. *phLdrMod is null on failure. */
int RTLdrOpenSystemEx(const char *pszFilename, uint32_t fFlags, RTLDRMOD *phLdrMod);

/** Loads the library at the full path pszFilename (UTF-8, with a root; ".DLL" is appended when
 *  the name has no extension, unless RTLDROPEN_F_NO_SUFFIX). pErrInfo (optional) receives the
 *  explanation of a failure. Returns SUCCESS; ERR_BAD_POINTER; ERR_BAD_ARGUMENT for flag bits
 *  above 0xF; ERR_BAD_FLAGS for bit 0; ERR_INCONSISTENT_2 for a path without a root;
 *  ERR_OUT_OF_MEMORY; a conversion status; or the converted Windows error ("GetLastError=%u").
 *  *phLdrMod is null on failure. */
int RTLdrOpenNative(const char *pszFilename, RTLDRMOD *phLdrMod, uint32_t fFlags,
                    RTERRINFO *pErrInfo);

/** Looks pszSymbol up in hLdrMod and stores its address in *ppvValue.
 *  Returns SUCCESS; ERR_BAD_HANDLE; ERR_BAD_ARGUMENT for a null name; ERR_BAD_POINTER; or the
 *  converted Windows error (*ppvValue is then null). */
int RTLdrFindSymbol(RTLDRMOD hLdrMod, const char *pszSymbol, void **ppvValue);

/** The system's own handle of the library hLdrMod holds (an HMODULE on Windows), still owned by
 *  hLdrMod: valid until RTLdrRelease unloads it (never, for RTLDROPEN_F_NO_UNLOAD). Returns
 *  null for a handle that is not an open module. */
void *RTLdrGetNativeHandle(RTLDRMOD hLdrMod);

/** The address of pszSymbol in hNativeModule, a module the system already has loaded (an
 *  HMODULE), looked up through the runtime's system-call table so that a test can substitute an
 *  entry point or take it away. Returns null when the module has no such symbol. Windows only. */
void *RTLdrGetNativeSymbol(void *hNativeModule, const char *pszSymbol);

/** Releases hLdrMod (null is allowed): unloads the library unless it was opened with
 *  RTLDROPEN_F_NO_UNLOAD, and invalidates the handle either way.
 *  Returns SUCCESS or ERR_BAD_HANDLE. */
int RTLdrRelease(RTLDRMOD hLdrMod);

RT_C_DECLS_END
