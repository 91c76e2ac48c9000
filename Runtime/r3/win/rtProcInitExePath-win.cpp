// Runtime/r3/win/rtProcInitExePath-win.cpp: the executable's path as UTF-8; Win32 back end.
#include "internal/init.h"
#include "internal/syscalls-win.h"
#include "internal/win.h"

#include <zema/path.h>
#include <zema/utf8.h>

int rtProcInitExePath(char *pszPath, size_t cbPath)
{
    WCHAR wszPath[RT_PATH_BUFFER_SIZE];
    DWORD const cwc =
        g_rtWinCalls.GetModuleFileNameW(GetModuleHandleA(nullptr), wszPath, RT_ELEMENTS(wszPath));
    if (cwc == 0)
        return RTErrConvertFromWin32(GetLastError());
    // A result filling the whole buffer is a cut path (Windows XP does not even terminate it).
    if (cwc >= RT_ELEMENTS(wszPath))
        return ERR_BUFFER_TOO_SMALL;
    int rc = RTUtf16ConvToUtf8Ex(reinterpret_cast<RTUTF16 *>(wszPath), cwc, &pszPath, cbPath,
                                 nullptr, "Runtime/r3/win/rtProcInitExePath-win");
    return RT_SUCCESS(rc) ? SUCCESS : rc;
}
