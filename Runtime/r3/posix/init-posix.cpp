// Runtime/r3/posix/init-posix.cpp: initialisation's platform steps on the host build: no process
// settings to make, the path from /proc, and the caller's vector is always its own; POSIX back end.
#include "internal/init.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

int rtR3InitNativeFirstStep(uint32_t)
{
    return SUCCESS;
}

int rtR3InitNativeProcessSetup(uint32_t)
{
    return SUCCESS;
}

int rtProcInitExePath(char *pszPath, size_t cbPath)
{
    ssize_t cch = readlink("/proc/self/exe", pszPath, cbPath);
    if (cch < 0)
        return RTErrConvertFromErrno(errno);
    if (static_cast<size_t>(cch) >= cbPath)
        return ERR_BUFFER_TOO_SMALL; // readlink cuts silently
    pszPath[cch] = '\0';
    return SUCCESS;
}

bool rtR3InitIsStartupArgv(int, char **)
{
    return false;
}

int rtR3InitArgvFromCommandLine(char ***, int *, char **)
{
    return ERR_UNSUPPORTED;
}

uint32_t rtR3InitProcessId(void)
{
    return static_cast<uint32_t>(getpid());
}
