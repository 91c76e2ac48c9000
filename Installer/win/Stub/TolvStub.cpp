// Installer/win/Stub/TolvStub.cpp: the installer's GUI entry point.
#include "TolvStub.h"

#include <stdlib.h>

// Interim start-up until runtime initialisation exists: the executable path and the UTF-8
// argument vector are rebuilt here from the wide command line.
int rtProcInfoSetExePath(const char *pszPath);

static int stubInterimInit(int *pcArgs, char ***ppapszArgs)
{
    static wchar_t s_wszExe[RT_PATH_BUFFER_SIZE];
    DWORD cwc = GetModuleFileNameW(nullptr, s_wszExe, RT_PATH_BUFFER_SIZE);
    if (cwc == 0 || cwc >= RT_PATH_BUFFER_SIZE)
        return ERR_BUFFER_TOO_SMALL;
    char *pszExe = nullptr;
    int rc = RTUtf16ConvToUtf8(s_wszExe, &pszExe, "will-leak:stubInterimInit");
    if (RT_FAILURE(rc))
        return rc;
    rc = rtProcInfoSetExePath(pszExe);
    if (RT_FAILURE(rc))
        return rc;
    char *pszCmdLine = nullptr;
    rc = RTUtf16ConvToUtf8(GetCommandLineW(), &pszCmdLine, "will-leak:stubInterimInit");
    if (RT_FAILURE(rc))
        return rc;
    return RTCmdLineSplit(ppapszArgs, pcArgs, pszCmdLine, RTCMDLINE_STYLE_MS, nullptr);
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR pszCmdLine, int nShowCmd)
{
    (void)hInstance;
    (void)hPrevInstance;
    (void)pszCmdLine;
    (void)nShowCmd;
    int cArgs = 0;
    char **papszArgs = nullptr;
    int rc = stubInterimInit(&cArgs, &papszArgs);
    if (RT_FAILURE(rc))
        return RTProgMsgInitFailed(rc);
    return stubMain(cArgs, papszArgs);
}
