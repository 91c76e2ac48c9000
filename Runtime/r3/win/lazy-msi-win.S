/* Runtime/r3/win/lazy-msi-win.S: Windows Installer, bound at its first call; Win32 back end. */
#include "internal/ldrlazy-win.inc"

    RTLDRLAZY_BEGIN MSI
    RTLDRLAZY_FUNC MSI, MsiInstallProductW, 8
    RTLDRLAZY_FUNC MSI, MsiEnableLogW, 12
    RTLDRLAZY_FUNC MSI, MsiSetInternalUI, 8
    RTLDRLAZY_END MSI, "MSI.DLL"
