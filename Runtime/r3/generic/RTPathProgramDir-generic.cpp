// Runtime/r3/generic/RTPathProgramDir-generic.cpp: the executable's directory from the process
// record; generic.
#include "internal/procinfo.h"

#include <string.h>

// Copies the first cchExeDir bytes of the recorded executable path, refusing with ERR_WRONG_STATE
// while that path is empty.
int RTPathProgramDir(char *pszPath, size_t cbPath)
{
    if (!RT_VALID_PTR(pszPath))
        return ERR_BAD_POINTER;
    if (g_rtProcInfo.achExePath[0] == '\0')
        return ERR_WRONG_STATE;
    size_t const cchDir = g_rtProcInfo.cchExeDir;
    // Equality fails too, since the terminator needs a byte.
    if (cchDir >= cbPath)
        return ERR_BUFFER_TOO_SMALL;
    memcpy(pszPath, g_rtProcInfo.achExePath, cchDir);
    pszPath[cchDir] = '\0';
    return SUCCESS;
}
