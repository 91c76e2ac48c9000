/* Runtime/r3/win/lazy-user32-win.S: message boxes, bound at their first call; Win32 back end. */
#include "internal/ldrlazy-win.inc"

    RTLDRLAZY_BEGIN USER32
    RTLDRLAZY_FUNC USER32, MessageBoxW, 16
    RTLDRLAZY_FUNC USER32, MessageBoxA, 16
    RTLDRLAZY_FUNC USER32, GetDesktopWindow, 0
    RTLDRLAZY_END USER32, "USER32.DLL"
