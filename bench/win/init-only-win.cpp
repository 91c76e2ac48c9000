// bench/win/init-only-win.cpp: the installer's start-up alone, for the start-up figure: the
// installer's entry up to the runtime initialisation, then return. The installer itself goes on
// to its driver, which the figure does not measure.
#include <zema/init.h>
#include <zema/message.h>

#include <windows.h>
#include <stdlib.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int cArgs = __argc;
    char **papszArgs = __argv;
    int rc = RTR3InitProgram(cArgs, &papszArgs, RTR3INIT_FLAG_SYSTEM_DLLS_ONLY);
    if (RT_FAILURE(rc))
        return RTProgMsgInitFailed(rc);
    return 0;
}
