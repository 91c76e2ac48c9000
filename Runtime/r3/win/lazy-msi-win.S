/* Runtime/r3/win/lazy-msi-win.S: Windows Installer, bound at its first call; Win32 back end. */
#include "internal/ldrlazy-win.inc"

    RTLDRLAZY_BEGIN MSI
    RTLDRLAZY_FUNC MSI, MsiInstallProductW, 8
    RTLDRLAZY_FUNC MSI, MsiEnableLogW, 12
    RTLDRLAZY_FUNC MSI, MsiSetInternalUI, 8
    RTLDRLAZY_FUNC MSI, MsiConfigureProductExW, 16
    RTLDRLAZY_FUNC MSI, MsiQueryProductStateW, 4
    RTLDRLAZY_FUNC MSI, MsiEnumRelatedProductsW, 16
    RTLDRLAZY_FUNC MSI, MsiOpenDatabaseW, 12
    RTLDRLAZY_FUNC MSI, MsiDatabaseOpenViewW, 12
    RTLDRLAZY_FUNC MSI, MsiViewExecute, 8
    RTLDRLAZY_FUNC MSI, MsiViewFetch, 8
    RTLDRLAZY_FUNC MSI, MsiRecordGetStringW, 16
    RTLDRLAZY_FUNC MSI, MsiCloseHandle, 4
    RTLDRLAZY_END MSI, "MSI.DLL"
