// Installer/common/TolvStubNames.cpp: the container's name rules and the directory of a package
// path; portable, shared by the installer, tolvpack and the host's fuzz target.
#include "TolvStubNames.h"

#include <zema/err.h>
#include <zema/path.h>
#include <zema/string.h>
#include <zema/utf8.h>

#include <string.h>

bool stubIsDeviceName(const char *pszName)
{
    // Windows opens a device for these base names, case aside, whatever follows the first period
    // and with blanks between the base name and it: "nul.msi", "CON .cab", "com1.x.msi". The
    // superscript digits count as digits there (UTF-8 C2 B9, C2 B2, C2 B3).
    size_t cchBase = strcspn(pszName, ".");
    while (cchBase && pszName[cchBase - 1] == ' ')
        cchBase--;
    if (cchBase == 3) {
        static const char *const s_apszDevices[] = {"con", "prn", "aux", "nul"};
        for (const char *psz : s_apszDevices)
            if (RTStrCompareAsciiNoCaseN(pszName, psz, 3) == 0)
                return true;
        return false;
    }
    if ((cchBase != 4 && cchBase != 5)
        || (RTStrCompareAsciiNoCaseN(pszName, "com", 3) != 0
            && RTStrCompareAsciiNoCaseN(pszName, "lpt", 3) != 0))
        return false;
    const unsigned char *pbDigit = (const unsigned char *)pszName + 3;
    if (cchBase == 4)
        return *pbDigit >= '1' && *pbDigit <= '9';
    return pbDigit[0] == 0xc2 && (pbDigit[1] == 0xb9 || pbDigit[1] == 0xb2 || pbDigit[1] == 0xb3);
}

STUBNAMECHECK stubCheckTargetName(const char *pchName, size_t cchName)
{
    if (cchName > STUB_NAME_FIELD_SIZE - 1)
        return STUBNAMECHECK_TOO_LONG;
    if (RTUtf8Validate(pchName, cchName, RTUTF8_VALIDATE_F_EXACT_LENGTH) != SUCCESS)
        return STUBNAMECHECK_NOT_UTF8;
    // From here on the name is NUL-free (exact length) and fits a field: a C string copy is safe.
    char szName[STUB_NAME_FIELD_SIZE];
    memcpy(szName, pchName, cchName);
    szName[cchName] = '\0';
    if (strpbrk(szName, "\\/:"))
        return STUBNAMECHECK_DIR_PART;
    // Characters no Windows file name may hold: the installer could not write the file.
    for (size_t i = 0; i < cchName; i++)
        if ((unsigned char)szName[i] < 0x20)
            return STUBNAMECHECK_BAD_CHAR;
    if (strpbrk(szName, "<>\"|?*"))
        return STUBNAMECHECK_BAD_CHAR;
    if (stubIsDeviceName(szName))
        return STUBNAMECHECK_DEVICE_NAME;
    // The installer picks what it does with a package by this extension, compared the same way.
    const char *pszExt = RTPathExtension(szName);
    if (!pszExt
        || (RTStrCompareAsciiNoCase(pszExt, ".msi") != 0
            && RTStrCompareAsciiNoCase(pszExt, ".cab") != 0))
        return STUBNAMECHECK_BAD_SUFFIX;
    return STUBNAMECHECK_OK;
}

bool stubSameTargetName(const char *pszName1, const char *pszName2)
{
    // As Windows compares file names: upper-cased, so look-alikes such as the Kelvin sign and K
    // stay two names.
    return RTStrEqualsUpperCased(pszName1, pszName2);
}

int stubCheckPackageHeader(const STUBPACKAGEHDR *pHdr)
{
    // The names are read as C strings and the target is joined to the extraction directory:
    // an unterminated field would be read past the header, a name with a directory or drive
    // part would be written outside the directory, and a device name into the device.
    if (!memchr(pHdr->szResName, '\0', sizeof(pHdr->szResName))
        || !memchr(pHdr->szTargetName, '\0', sizeof(pHdr->szTargetName)))
        return ERR_BAD_NAME;
    const char *pszTarget = pHdr->szTargetName;
    if (!*pszTarget || !strcmp(pszTarget, ".") || !strcmp(pszTarget, "..")
        || strpbrk(pszTarget, "\\/:") || stubIsDeviceName(pszTarget))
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
