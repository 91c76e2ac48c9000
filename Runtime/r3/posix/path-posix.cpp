// Runtime/r3/posix/path-posix.cpp: the current directory from getcwd; the host has no drives,
// so every drive's current directory is its root. POSIX back end only.
#include "internal/err.h"
#include "internal/path.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

int RTPathCurrentDir(char *pszPath, size_t cbPath)
{
    if (!RT_VALID_PTR(pszPath))
        return ERR_BAD_POINTER;
    if (cbPath == 0)
        return ERR_BUFFER_TOO_SMALL;
    if (getcwd(pszPath, cbPath))
        return SUCCESS;
    int const iErr = errno;
    pszPath[0] = '\0';
    return iErr == ERANGE ? ERR_BUFFER_TOO_SMALL : rtErrConvertFromHostErrno(iErr);
}

int RTPathCurrentDirOnDrive(char chDrive, char *pszPath, size_t cbPath)
{
    if (!RT_VALID_PTR(pszPath))
        return ERR_BAD_POINTER;
    if (cbPath == 0)
        return ERR_BUFFER_TOO_SMALL;
    if (!rtPathIsDriveLetter(chDrive))
        return ERR_BAD_ARGUMENT;
    if (cbPath < 4)
        return ERR_BUFFER_TOO_SMALL;
    pszPath[0] = chDrive >= 'a' ? static_cast<char>(chDrive - 'a' + 'A') : chDrive;
    memcpy(&pszPath[1], ":\\", 3);
    return SUCCESS;
}
