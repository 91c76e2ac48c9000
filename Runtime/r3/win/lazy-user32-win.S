/* Runtime/r3/win/lazy-user32-win.S: message boxes and the installer's progress window, bound at
 * their first call; Win32 back end. */
#include "internal/ldrlazy-win.inc"

    RTLDRLAZY_BEGIN USER32
    RTLDRLAZY_FUNC USER32, MessageBoxW, 16
    RTLDRLAZY_FUNC USER32, MessageBoxA, 16
    RTLDRLAZY_FUNC USER32, GetDesktopWindow, 0
    RTLDRLAZY_FUNC USER32, AdjustWindowRectEx, 16
    RTLDRLAZY_FUNC USER32, CreateWindowExW, 48
    RTLDRLAZY_FUNC USER32, DefWindowProcW, 16
    RTLDRLAZY_FUNC USER32, DestroyIcon, 4
    RTLDRLAZY_FUNC USER32, DestroyWindow, 4
    RTLDRLAZY_FUNC USER32, DispatchMessageW, 4
    RTLDRLAZY_FUNC USER32, EnableWindow, 8
    RTLDRLAZY_FUNC USER32, GetDC, 4
    RTLDRLAZY_FUNC USER32, GetMessageW, 16
    RTLDRLAZY_FUNC USER32, IsDialogMessageW, 8
    RTLDRLAZY_FUNC USER32, KillTimer, 8
    RTLDRLAZY_FUNC USER32, LoadImageW, 24
    RTLDRLAZY_FUNC USER32, PostMessageW, 16
    RTLDRLAZY_FUNC USER32, PostQuitMessage, 4
    RTLDRLAZY_FUNC USER32, RegisterClassExW, 4
    RTLDRLAZY_FUNC USER32, ReleaseDC, 8
    RTLDRLAZY_FUNC USER32, SendMessageW, 16
    RTLDRLAZY_FUNC USER32, SetFocus, 4
    RTLDRLAZY_FUNC USER32, SetForegroundWindow, 4
    RTLDRLAZY_FUNC USER32, SetTimer, 16
    RTLDRLAZY_FUNC USER32, SetWindowPos, 28
    RTLDRLAZY_FUNC USER32, SetWindowTextW, 8
    RTLDRLAZY_FUNC USER32, ShowWindow, 8
    RTLDRLAZY_FUNC USER32, SystemParametersInfoW, 16
    RTLDRLAZY_FUNC USER32, TranslateMessage, 4
    RTLDRLAZY_END USER32, "USER32.DLL"
