// Installer/win/Stub/TolvStubEntry.cpp: from the GUI entry point to the installer's run.
#include "TolvStubEntry.h"

#include "TolvStub.h"
#include "TolvStubDriver.h"

#include <stdlib.h>

int stubEntry(void (*pfnPrepare)(void))
{
    // Before anything else: the process is hardened and libraries come from the system
    // directory only before any optional library is touched. The vector becomes UTF-8.
    int cArgs = __argc;
    char **papszArgs = __argv;
    int rc = RTR3InitProgram(cArgs, &papszArgs, RTR3INIT_FLAG_SYSTEM_DLLS_ONLY);
    if (RT_FAILURE(rc))
        return RTProgMsgInitFailed(rc);
    if (pfnPrepare)
        pfnPrepare();
    return stubMain(cArgs, papszArgs);
}
