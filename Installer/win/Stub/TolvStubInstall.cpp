// Installer/win/Stub/TolvStubInstall.cpp: handing one extracted package to Windows Installer and
// turning its result into the installer's exit-code language.
#include "TolvStub.h"

#include <commctrl.h>
#include <msi.h>

namespace {

constexpr const char *s_pszInstallTag = "Installer/win/Stub/TolvStubInstall";
constexpr const char *s_pszLogName = "TolvInstallLog.txt";

/** Windows Installer results with a meaning of their own. */
constexpr UINT s_uMsiRebootRequired = ERROR_SUCCESS_REBOOT_REQUIRED; // 3010
constexpr UINT s_uMsiUserExit = ERROR_INSTALL_USEREXIT;              // 1602
constexpr UINT s_uMsiPackageVersion = ERROR_INSTALL_PACKAGE_VERSION; // 1613
constexpr UINT s_uMsiPlatform = ERROR_INSTALL_PLATFORM_UNSUPPORTED;  // 1633

/** Results from the network range, whose texts live in netmsg.dll. */
constexpr UINT s_uNetMsgFirst = 2100;
// Both ends belong to the range: 2100 and 2999 consult netmsg.dll, 1603 goes to the system table
// alone.
constexpr UINT s_uNetMsgLast = 2999;

/** The common-control classes the installer service's dialogs may use. */
constexpr DWORD s_fCommonControls = ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_PAGESCROLLER_CLASS
                                    | ICC_STANDARD_CLASSES | ICC_LINK_CLASS;
static_assert(s_fCommonControls == 0xD2FF, "common-control classes");

/** The system's text for an installer result; netmsg.dll first for the network range. */
int stubReportSystemText(UINT uResult)
{
    HMODULE hNetMsg = nullptr;
    // Loaded as data, since only its message table is wanted. If loading fails, the handle stays
    // null and the system table is still searched.
    if (uResult >= s_uNetMsgFirst && uResult <= s_uNetMsgLast)
        hNetMsg = LoadLibraryExW(L"netmsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // Inserts are ignored because a system text may contain placeholders such as %1, for which
    // there are no arguments here.
    DWORD fFlags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    if (hNetMsg)
        fFlags |= FORMAT_MESSAGE_FROM_HMODULE;
    wchar_t *pwszText = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a pointer to its own buffer, so it
    // gets the address of pwszText behind a cast. That buffer has to go back through LocalFree.
    DWORD cwcText =
        FormatMessageW(fFlags, hNetMsg, uResult, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                       reinterpret_cast<wchar_t *>(&pwszText), 0, nullptr);
    if (cwcText && pwszText)
        stubReportError("Installation failed! Error: %ls", pwszText);
    else
        stubReportError("Installation failed! Error: %u", uResult);
    if (pwszText)
        LocalFree(pwszText);
    if (hNetMsg)
        FreeLibrary(hNetMsg);
    return 1;
}

/** Points the service's verbose log at TolvInstallLog.txt beside the package. */
int stubEnableMsiLog(const char *pszMsiPath)
{
    char szLogPath[RT_PATH_BUFFER_SIZE];
    int rc = RTStrCopyBounded(szLogPath, sizeof(szLogPath), pszMsiPath);
    if (RT_SUCCESS(rc)) {
        // Cuts in place, hence the copy: C:\T\a.msi becomes C:\T, and then
        // C:\T\TolvInstallLog.txt.
        RTPathCutToDir(szLogPath);
        rc = RTPathAddTail(szLogPath, sizeof(szLogPath), s_pszLogName);
    }
    if (RT_FAILURE(rc))
        return stubReportError("Internal error: Filename path too long.");
    RTUTF16 *pwszLogPath = nullptr;
    rc = RTStrToUtf16(szLogPath, &pwszLogPath, s_pszInstallTag);
    if (RT_FAILURE(rc))
        return stubReportError("RTStrToUtf16 failed on '%s': %Rrc", szLogPath, rc);
    // Flushing after each line keeps the log usable up to the last step if the installation dies
    // midway.
    UINT uResult =
        MsiEnableLogW(INSTALLLOGMODE_VERBOSE, pwszLogPath, INSTALLLOGATTRIBUTES_FLUSHEACHLINE);
    RTUtf16Free(pwszLogPath);
    if (uResult != ERROR_SUCCESS)
        return stubReportError("MsiEnableLogW failed");
    return 0;
}

} // namespace

// Sets up the process-wide Windows Installer state first, the interface level and then the
// optional log, because MsiInstallProductW runs under whatever is set when it is called. Returns
// 0, 3010 for a pending reboot, or 1 for every other result; a failure to set up the log also
// prevents the installation.
int stubInstallMsi(const char *pszMsiPath, const char *pszMsiProps, bool fLogging)
{
    INSTALLUILEVEL uLevel = g_StubGlobals.fSilentMode ? INSTALLUILEVEL_NONE : INSTALLUILEVEL_FULL;
    // The call returns the previous level, so INSTALLUILEVEL_NOCHANGE can only mean that the new
    // one was refused.
    if (MsiSetInternalUI(uLevel, nullptr) == INSTALLUILEVEL_NOCHANGE)
        return stubReportError("Internal error: MsiSetInternalUI failed.");
    if (fLogging && stubEnableMsiLog(pszMsiPath) != 0)
        return 1;

    INITCOMMONCONTROLSEX Icc;
    Icc.dwSize = sizeof(Icc);
    Icc.dwICC = s_fCommonControls;
    InitCommonControlsEx(&Icc);

    RTUTF16 *pwszMsiPath = nullptr;
    int rc = RTStrToUtf16(pszMsiPath, &pwszMsiPath, s_pszInstallTag);
    if (RT_FAILURE(rc))
        return stubReportError("RTStrToUtf16 failed on '%s': %Rrc", pszMsiPath, rc);
    RTUTF16 *pwszMsiProps = nullptr;
    rc = RTStrToUtf16(pszMsiProps, &pwszMsiProps, s_pszInstallTag);
    if (RT_FAILURE(rc)) {
        // The path is already converted at this point and would leak on this early return.
        RTUtf16Free(pwszMsiPath);
        return stubReportError("RTStrToUtf16 failed on '%s': %Rrc", pszMsiProps, rc);
    }
    UINT uResult = MsiInstallProductW(pwszMsiPath, pwszMsiProps);
    // Both strings are released before the switch, as each of its cases returns.
    RTUtf16Free(pwszMsiPath);
    RTUtf16Free(pwszMsiProps);

    switch (uResult) {
    case ERROR_SUCCESS:
        return 0;
    case s_uMsiRebootRequired:
        // A silent run shows no installer dialogs, so the package that wants the reboot is named
        // on the standard streams.
        if (g_StubGlobals.fSilentMode)
            RTProgMsgInfo("Reboot required (by %s)\n", pszMsiPath);
        return 3010;
    // The user cancelled and knows it, so no message is shown.
    case s_uMsiUserExit:
        return 1;
    case s_uMsiPackageVersion:
        return stubReportError("This installation package cannot be installed by the Windows "
                               "Installer service.\nYou must install a Windows service pack that "
                               "contains a newer version of the Windows Installer service.");
    case s_uMsiPlatform:
        return stubReportError("This installation package is not supported on this platform.");
    default:
        return stubReportSystemText(uResult);
    }
}
