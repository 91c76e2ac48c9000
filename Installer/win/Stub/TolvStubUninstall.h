// Installer/win/Stub/TolvStubUninstall.h: what an uninstall removes for one package: its own
// product when that is installed, else the installed products that share its upgrade code (the
// product's other builds).
#pragma once

#include <wchar.h>

/** The products an uninstall removes for one package. */
struct STUBREMOVALS
{
    static constexpr unsigned kcMaxRelated = 32;
    static constexpr unsigned kcwcCode = 39; ///< "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" and NUL
    /** Remove through the package itself: its product is installed, or the package could not be
     *  read (then the removal goes as it always did, and Windows Installer answers). */
    bool fOwnProduct = false;
    unsigned cRelated = 0; ///< otherwise: the other builds installed, their product codes below
    wchar_t awszRelated[kcMaxRelated][kcwcCode] = {};
};

/** Reads the package's ProductCode and UpgradeCode (through Windows Installer's database calls)
 *  and finds what of them is installed. */
void stubFindRemovals(const char *pszMsiPath, STUBREMOVALS *pRemovals);
