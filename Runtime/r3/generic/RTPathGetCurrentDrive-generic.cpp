// Runtime/r3/generic/RTPathGetCurrentDrive-generic.cpp: the drive of the current directory,
// on top of RTPathCurrentDir; generic.
#include "internal/path.h"

#include <zema/mem.h>

#include <string.h>

// Finds how much of the current directory names its drive and cuts the path there: "C:\dir" gives
// 2, and "\\server\share\dir" gives 14, the length of "\\server\share". The directory is read into
// the caller's buffer first and into a scratch block only if it does not fit.
int rtPathCurrentDriveFromDir(const char *pszDir, size_t *pcchDrive)
{
    if (pszDir[0] != '\0' && pszDir[1] == ':') {
        *pcchDrive = 2;
        return SUCCESS;
    }
    if (rtPathIsSep(pszDir[0]) && rtPathIsSep(pszDir[1]) && pszDir[2] != '\0'
        && !rtPathIsSep(pszDir[2])) {
        size_t off = 2;
        while (pszDir[off] && !rtPathIsSep(pszDir[off]))
            off++;
        // A server name with no share after it is accepted as it stands: "\\server" gives 8.
        if (pszDir[off]) {
            while (rtPathIsSep(pszDir[off]))
                off++;
            while (pszDir[off] && !rtPathIsSep(pszDir[off]))
                off++;
        }
        *pcchDrive = off;
        return SUCCESS;
    }
    return ERR_INCONSISTENT_4;
}

int RTPathGetCurrentDrive(char *pszPath, size_t cbPath)
{
    if (!RT_VALID_PTR(pszPath))
        return ERR_BAD_POINTER;
    int rc = RTPathCurrentDir(pszPath, cbPath);
    if (rc != ERR_BUFFER_TOO_SMALL) {
        if (RT_FAILURE(rc))
            return rc;
        size_t cchDrive = 0;
        rc = rtPathCurrentDriveFromDir(pszPath, &cchDrive);
        if (RT_SUCCESS(rc))
            pszPath[cchDrive] = '\0';
        return rc;
    }

    // The drive may fit where the whole directory did not, so the directory is read again into a
    // larger buffer.
    constexpr size_t cbScratch = 65536;
    char *pszDir = static_cast<char *>(
        RTMemBlockAlloc(cbScratch, "Runtime/r3/generic/RTPathGetCurrentDrive-generic"));
    if (!pszDir)
        return ERR_NO_SCRATCH_MEMORY;
    rc = RTPathCurrentDir(pszDir, cbScratch);
    size_t cchDrive = 0;
    if (RT_SUCCESS(rc))
        rc = rtPathCurrentDriveFromDir(pszDir, &cchDrive);
    if (RT_SUCCESS(rc) && cbPath > 0) {
        // A short buffer gets a terminated prefix along with the error: for "C:", cbPath 3
        // suffices, while 2 yields "C".
        size_t cchCopy = cchDrive < cbPath ? cchDrive : cbPath - 1;
        memcpy(pszPath, pszDir, cchCopy);
        pszPath[cchCopy] = '\0';
        if (cchCopy < cchDrive)
            rc = ERR_BUFFER_TOO_SMALL;
    } else if (RT_SUCCESS(rc))
        rc = ERR_BUFFER_TOO_SMALL;
    RTMemBlockFree(pszDir);
    return rc;
}
