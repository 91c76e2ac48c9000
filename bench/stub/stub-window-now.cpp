// bench/stub/stub-window-now.cpp: the installer with its progress window shown as soon as an
// interactive extraction begins instead of after half a second, so that the bench measures a
// 512 MiB extraction, which takes less than that here, with the window up all along. Bench only:
// the installer itself never changes the delay.
#include "../../Installer/win/Stub/TolvStub.h"
#include "../../Installer/win/Stub/TolvStubDriver.h"
#include "../../Installer/win/Stub/TolvStubProgress.h"

#include <stdlib.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int cArgs = __argc;
    char **papszArgs = __argv;
    int rc = RTR3InitProgram(cArgs, &papszArgs, RTR3INIT_FLAG_SYSTEM_DLLS_ONLY);
    if (RT_FAILURE(rc))
        return RTProgMsgInitFailed(rc);
    g_cMsStubProgressDelay = 0;
    return stubMain(cArgs, papszArgs);
}
