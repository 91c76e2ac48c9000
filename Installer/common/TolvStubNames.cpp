// Installer/common/TolvStubNames.cpp: the container's name rules and the directory of a package
// path; portable, shared by the installer and the host's fuzz target.
#include "TolvStubNames.h"

#include <zema/err.h>

#include <string.h>

int stubCheckPackageHeader(const STUBPACKAGEHDR *pHdr)
{
    // The names are read as C strings and the target is joined to the extraction directory:
    // an unterminated field would be read past the header, and a name with a directory or drive
    // part would be written outside the directory.
    if (!memchr(pHdr->szResName, '\0', sizeof(pHdr->szResName))
        || !memchr(pHdr->szTargetName, '\0', sizeof(pHdr->szTargetName)))
        return ERR_BAD_NAME;
    const char *pszTarget = pHdr->szTargetName;
    if (!*pszTarget || !strcmp(pszTarget, ".") || !strcmp(pszTarget, "..")
        || strpbrk(pszTarget, "\\/:"))
        return ERR_BAD_NAME;
    return SUCCESS;
}

void RTPathCutToDir(char *pszPath)
{
    char *pszDirStart = pszPath; // start of the directory part, after a drive's colon
    char *pszLastSep = nullptr;
    for (char *psz = pszPath; *psz; psz++) {
        if (*psz == '\\' || *psz == '/')
            pszLastSep = psz;
        else if (*psz == ':') {
            // "C:pkg.msi" keeps "C:", "C:\pkg.msi" keeps "C:\".
            pszDirStart = psz;
            pszLastSep = psz + 1;
            if (psz[1] == '\\' || psz[1] == '/')
                pszDirStart = psz + 1;
        }
    }
    if (!pszLastSep) {
        pszPath[0] = '.';
        pszPath[1] = '\0';
    } else if (pszLastSep == pszDirStart)
        pszLastSep[1] = '\0';
    else
        *pszLastSep = '\0';
}
