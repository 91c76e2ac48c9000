/* Runtime/r3/win/lazy-shell32-win.S: the shell, bound at its first call; Win32 back end. */
#include "internal/ldrlazy-win.inc"

    RTLDRLAZY_BEGIN SHELL32
    RTLDRLAZY_FUNC SHELL32, CommandLineToArgvW, 8
    RTLDRLAZY_FUNC SHELL32, SHFileOperationW, 4
    RTLDRLAZY_END SHELL32, "SHELL32.DLL"
