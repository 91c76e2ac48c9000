/* Runtime/r3/win/lazy-ws2_32-win.S: the sockets error functions, bound at their first call;
 * Win32 back end. */
#include "internal/ldrlazy-win.inc"

    RTLDRLAZY_BEGIN WS2_32
    RTLDRLAZY_FUNC WS2_32, WSASetLastError, 4
    RTLDRLAZY_FUNC WS2_32, WSAGetLastError, 0
    RTLDRLAZY_END WS2_32, "WS2_32.DLL"
