// Runtime/r3/procinfo.cpp: the runtime's process record and the setter of its executable path;
// shared by every back end.
#include "internal/procinfo.h"

#include <string.h>

RTR3PROCINFO g_rtProcInfo;

int rtProcInfoSetExePath(const char *pszPath)
{
    size_t cch = strlen(pszPath);
    if (cch > RTR3PROCINFO_EXE_PATH_MAX)
        return ERR_BUFFER_TOO_SMALL;
    memcpy(g_rtProcInfo.achExePath, pszPath, cch + 1);
    size_t cchDir = 0;
    ptrdiff_t offName = -1;
    g_rtProcInfo.cchExePath =
        RTPathSplitOffsets(g_rtProcInfo.achExePath, &cchDir, &offName, nullptr);
    g_rtProcInfo.cchExeDir = cchDir;
    g_rtProcInfo.offExeName = offName >= 0 ? static_cast<size_t>(offName) : cch;
    return SUCCESS;
}
