// tests/stub/stub-slow-main.cpp: the installer with a pause before every file write, made
// through the runtime's system-call table, so that an extraction lasts long enough for the
// end-to-end tests to see, read and cancel its progress window. Tests only: the release stub
// has no such entry point.
#include "internal/syscalls-win.h"

#include "../../Installer/win/Stub/TolvStubDriver.h"

#include <zema/init.h>
#include <zema/message.h>

#include <stdlib.h>

namespace {

/** The pause before each write of a piece of a package. */
constexpr DWORD kcMsPause = 150;

BOOL WINAPI slowWriteFile(HANDLE hFile, LPCVOID pvBuf, DWORD cbBuf, LPDWORD pcbWritten,
                          LPOVERLAPPED pOverlapped)
{
    Sleep(kcMsPause);
    return g_rtWinCallsNative.WriteFile(hFile, pvBuf, cbBuf, pcbWritten, pOverlapped);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int cArgs = __argc;
    char **papszArgs = __argv;
    int rc = RTR3InitProgram(cArgs, &papszArgs, RTR3INIT_FLAG_SYSTEM_DLLS_ONLY);
    if (RT_FAILURE(rc))
        return RTProgMsgInitFailed(rc);
    RTSysCallOverride Pause(g_rtWinCalls.WriteFile, slowWriteFile);
    return stubMain(cArgs, papszArgs);
}
