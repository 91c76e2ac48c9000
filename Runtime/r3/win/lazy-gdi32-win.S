/* Runtime/r3/win/lazy-gdi32-win.S: the fonts and screen measures of the installer's progress
 * window, bound at their first call; Win32 back end. */
#include "internal/ldrlazy-win.inc"

    RTLDRLAZY_BEGIN GDI32
    RTLDRLAZY_FUNC GDI32, CreateFontIndirectW, 4
    RTLDRLAZY_FUNC GDI32, DeleteObject, 4
    RTLDRLAZY_FUNC GDI32, GetDeviceCaps, 8
    RTLDRLAZY_END GDI32, "GDI32.DLL"
