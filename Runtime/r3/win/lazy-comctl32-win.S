/* Runtime/r3/win/lazy-comctl32-win.S: the common controls, bound at their first call through
 * the loader, so the manifest's version 6 redirection applies; Win32 back end. */
#include "internal/ldrlazy-win.inc"

    RTLDRLAZY_BEGIN COMCTL32
    RTLDRLAZY_FUNC COMCTL32, InitCommonControlsEx, 4
    RTLDRLAZY_END COMCTL32, "COMCTL32.DLL"
