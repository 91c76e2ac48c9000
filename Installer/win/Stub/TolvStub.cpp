// Installer/win/Stub/TolvStub.cpp: the installer's GUI entry point.
#include "TolvStub.h"
#include "TolvStubDriver.h"

#include <stdlib.h>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR pszCmdLine, int nShowCmd)
{
    (void)hInstance;
    (void)hPrevInstance;
    (void)pszCmdLine;
    (void)nShowCmd;
    // Before anything else: the process is hardened and libraries come from the system
    // directory only before any optional library is touched. The vector becomes UTF-8.
    int cArgs = __argc;
    char **papszArgs = __argv;
    int rc = RTR3InitProgram(cArgs, &papszArgs, RTR3INIT_FLAG_SYSTEM_DLLS_ONLY);
    if (RT_FAILURE(rc))
        return RTProgMsgInitFailed(rc);
    return stubMain(cArgs, papszArgs);
}
