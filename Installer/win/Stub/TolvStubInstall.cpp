// Installer/win/Stub/TolvStubInstall.cpp: handing the extracted packages to Windows Installer one
// by one and turning their results into the installer's exit-code language.
#include "TolvStubInstall.h"

#include "TolvStubContainer.h"
#include "TolvStubMessages.h"
#include "TolvStubMsiLog.h"
#include "TolvStubUninstall.h"

#include <commctrl.h>
#include <msi.h>

namespace {

constexpr const char *kInstallTag = "Installer/win/Stub/TolvStubInstall";

/** Results from the network range, whose texts live in netmsg.dll. */
constexpr UINT kNetMsgFirst = 2100;
constexpr UINT kNetMsgLast = 2999;

/** The first pause before a package is tried again while Windows Installer is busy; each
 *  further pause is twice the one before, up to kBusyPauseMaxMs. */
constexpr uint32_t kBusyPauseFirstMs = 1000;
constexpr uint32_t kBusyPauseMaxMs = 10000;

/** The common-control classes the installer service's dialogs may use. */
constexpr DWORD kCommonControls = ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_PAGESCROLLER_CLASS
                                  | ICC_STANDARD_CLASSES | ICC_LINK_CLASS;
static_assert(kCommonControls == 0xD2FF, "common-control classes");
static_assert(ERROR_SUCCESS_REBOOT_REQUIRED == 3010, "the reboot result is also an exit code");
static_assert(ERROR_INSTALL_ALREADY_RUNNING == 1618, "another installation in progress");
static_assert(INSTALLLOGMODE_VERBOSE == 0x1000, "the verbose log mode");
static_assert(INSTALLLOGATTRIBUTES_APPEND == 1 && INSTALLLOGATTRIBUTES_FLUSHEACHLINE == 2,
              "log attributes");

/** FormatMessageW's buffer, and a library loaded as data. */
typedef RTNullHandleTraits<wchar_t *, LocalFree> STUBLOCALTRAITS;
typedef RTNullHandleTraits<HMODULE, FreeLibrary> STUBMODULETRAITS;

/** The system's text for an installer result; netmsg.dll first for the network range. */
int stubReportSystemText(UINT uResult, bool fRemoval)
{
    ScopedHandle<STUBMODULETRAITS> hNetMsg;
    if (uResult >= kNetMsgFirst && uResult <= kNetMsgLast)
        hNetMsg.reset(LoadLibraryExW(L"netmsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE));
    DWORD fFlags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    if (hNetMsg.isValid())
        fFlags |= FORMAT_MESSAGE_FROM_HMODULE;
    ScopedHandle<STUBLOCALTRAITS> pwszText;
    DWORD cwcText =
        FormatMessageW(fFlags, hNetMsg.get(), uResult, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                       reinterpret_cast<wchar_t *>(pwszText.addressOf()), 0, nullptr);
    if (cwcText && pwszText.isValid())
        return stubReportError(fRemoval ? "Removal failed! Error: %ls"
                                        : "Installation failed! Error: %ls",
                               pwszText.get());
    return stubReportError(
        fRemoval ? "Removal failed! Error: %u" : "Installation failed! Error: %u", uResult);
}

/** Points the service's verbose log at pwszLogPath; the run's first package starts the file
 *  afresh, later ones add to it. */
int stubEnableMsiLog(const RTUTF16 *pwszLogPath, const STUBMSIRUN *pRun)
{
    DWORD fAttrs = INSTALLLOGATTRIBUTES_FLUSHEACHLINE;
    if (pRun->fAppendLog)
        fAttrs |= INSTALLLOGATTRIBUTES_APPEND;
    if (MsiEnableLogW(INSTALLLOGMODE_VERBOSE, pwszLogPath, fAttrs) != ERROR_SUCCESS)
        return stubReportError("MsiEnableLogW failed");
    return 0;
}

/** MsiInstallProductW on the package, or the removal of pwszProductCode, tried again after
 *  growing pauses while another installation is in progress, until the run's waiting time is
 *  used up. */
UINT stubCallWhileBusy(const RTUTF16 *pwszMsiPath, const RTUTF16 *pwszProductCode,
                       const RTUTF16 *pwszMsiProps, const char *pszMsiPath, uint32_t cSecWaitBusy)
{
    uint64_t cMsLeft = (uint64_t)cSecWaitBusy * 1000;
    uint32_t cMsPause = kBusyPauseFirstMs;
    for (;;) {
        UINT uResult = pwszProductCode ? MsiConfigureProductExW(
                           pwszProductCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, pwszMsiProps)
                                       : MsiInstallProductW(pwszMsiPath, pwszMsiProps);
        if (uResult != ERROR_INSTALL_ALREADY_RUNNING || cMsLeft == 0)
            return uResult;
        uint32_t const cMsThis = cMsLeft < cMsPause ? (uint32_t)cMsLeft : cMsPause;
        if (g_StubGlobals.fSilentMode)
            RTProgMsgInfo("Another installation is in progress; trying %s again in %u ms\n",
                          pszMsiPath, cMsThis);
        RTThreadSleep(cMsThis);
        cMsLeft -= cMsThis;
        cMsPause = cMsPause < kBusyPauseMaxMs / 2 ? cMsPause * 2 : kBusyPauseMaxMs;
    }
}

/** Hands the package at pszMsiPath to Windows Installer, or with pwszProductCode removes that
 *  product (another build of the package's), as pRun says; the log goes beside the package. */
int stubCallWindowsInstaller(const char *pszMsiPath, const RTUTF16 *pwszProductCode,
                             STUBMSIRUN *pRun)
{
    pRun->uMsiResult = ERROR_SUCCESS;
    INSTALLUILEVEL uLevel = INSTALLUILEVEL_FULL;
    if (pRun->fPassive)
        uLevel = (INSTALLUILEVEL)(INSTALLUILEVEL_BASIC | INSTALLUILEVEL_PROGRESSONLY);
    else if (g_StubGlobals.fSilentMode)
        uLevel = INSTALLUILEVEL_NONE;
    if (MsiSetInternalUI(uLevel, nullptr) == INSTALLUILEVEL_NOCHANGE)
        return stubReportError("Internal error: MsiSetInternalUI failed.");
    static STUBMSILOGSESSION s_Log; // 8 KiB of paths: kept off the stack
    STUBMSILOGSESSION &Log = s_Log;
    if (pRun->fLogging) {
        if (Log.setPath(pRun->pszLogFile, pszMsiPath) != 0)
            return 1;
        ScopedUtf16 pwszLogPath;
        int rc = RTStrToUtf16(Log.path(), pwszLogPath.addressOf(), kInstallTag);
        if (RT_FAILURE(rc))
            return stubReportError("RTStrToUtf16 failed on '%s': %Rrc", Log.path(), rc);
        // The earlier sessions go aside before the service opens the log, and come back in
        // front of the new one on every way out below.
        if (pRun->fAppendLog)
            Log.putEarlierAside();
        if (stubEnableMsiLog(pwszLogPath.get(), pRun) != 0) {
            Log.end();
            return 1;
        }
    }

    INITCOMMONCONTROLSEX Icc;
    Icc.dwSize = sizeof(Icc);
    Icc.dwICC = kCommonControls;
    InitCommonControlsEx(&Icc);

    ScopedUtf16 pwszMsiPath;
    int rc = RTStrToUtf16(pszMsiPath, pwszMsiPath.addressOf(), kInstallTag);
    if (RT_FAILURE(rc)) {
        Log.end();
        return stubReportError("RTStrToUtf16 failed on '%s': %Rrc", pszMsiPath, rc);
    }
    ScopedUtf16 pwszMsiProps;
    rc = RTStrToUtf16(pRun->pszProps, pwszMsiProps.addressOf(), kInstallTag);
    if (RT_FAILURE(rc)) {
        Log.end();
        return stubReportError("RTStrToUtf16 failed on '%s': %Rrc", pRun->pszProps, rc);
    }
    UINT uResult = stubCallWhileBusy(pwszMsiPath.get(), pwszProductCode, pwszMsiProps.get(),
                                     pszMsiPath, pRun->cSecWaitBusy);
    pwszMsiPath.reset();
    pwszMsiProps.reset();
    pRun->uMsiResult = uResult;
    Log.end();

    switch (uResult) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_SUCCESS_REBOOT_REQUIRED:
        if (g_StubGlobals.fSilentMode)
            RTProgMsgInfo("Reboot required (by %s)\n", pszMsiPath);
        return 3010;
    case ERROR_INSTALL_USEREXIT:
        return 1;
    case ERROR_INSTALL_PACKAGE_VERSION:
        return stubReportError("This installation package cannot be installed by the Windows "
                               "Installer service.\nYou must install a Windows service pack that "
                               "contains a newer version of the Windows Installer service.");
    case ERROR_INSTALL_PLATFORM_UNSUPPORTED:
        return stubReportError("This installation package is not supported on this platform.");
    default:
        return stubReportSystemText(uResult, pRun->fRemoval);
    }
}

/** Removes what an uninstall removes for package pPkg at pszMsiPath: its own product through
 *  the package, else the installed builds that share its upgrade code; *pfRemoved tells
 *  whether anything was. Goes on through every build after a failure. Returns the first
 *  failure (1), or 0 or 3010. */
int stubRemovePackage(const STUBVIEWPACKAGE *pPkg, const char *pszMsiPath, STUBMSIRUN *pRun,
                      bool *pfRemoved)
{
    static STUBREMOVALS s_Removals; // 2.5 KiB of product codes: kept off the stack
    stubFindRemovals(pszMsiPath, &s_Removals);
    *pfRemoved = false;
    if (s_Removals.fOwnProduct) {
        int rc = stubCallWindowsInstaller(pszMsiPath, nullptr, pRun);
        *pfRemoved = rc == 0 || rc == STUB_EXIT_REBOOT;
        return rc;
    }
    if (!s_Removals.cRelated && g_StubGlobals.fSilentMode)
        RTProgMsgInfo("Package #%u (%s): not installed, nothing to remove.\n", pPkg->iPackage,
                      pPkg->pHdr->szTargetName);
    int rcFirst = 0;
    UINT uFirstResult = ERROR_SUCCESS;
    for (unsigned i = 0; i < s_Removals.cRelated; i++) {
        int rc = stubCallWindowsInstaller(pszMsiPath, s_Removals.awszRelated[i], pRun);
        *pfRemoved |= rc == 0 || rc == STUB_EXIT_REBOOT;
        if (rc != 0 && (rcFirst == 0 || rcFirst == STUB_EXIT_REBOOT)) {
            rcFirst = rc;
            uFirstResult = pRun->uMsiResult;
        }
        // One log for the run: every removal after the first adds to it.
        pRun->fAppendLog = true;
    }
    pRun->uMsiResult = uFirstResult;
    return rcFirst;
}

} // namespace

int stubInstallMsi(const char *pszMsiPath, STUBMSIRUN *pRun)
{
    return stubCallWindowsInstaller(pszMsiPath, nullptr, pRun);
}

int stubInstallPackages(const STUBCONTAINERVIEW *pView, const char *pszExtractDir, STUBMSIRUN *pRun,
                        bool fUninstall, bool fMsiExitCodes)
{
    int rcExit = 0;
    bool fRemovedAny = false;
    pRun->fRemoval = fUninstall;
    unsigned const cPackages = pView->cPackages;
    // An install stops at the first failure; a removal goes on, so one product that cannot be
    // removed does not leave the others behind.
    for (unsigned iStep = 0;
         iStep < cPackages && (fUninstall || rcExit == 0 || rcExit == STUB_EXIT_REBOOT); iStep++) {
        const STUBVIEWPACKAGE *pPkg = &pView->aPackages[fUninstall ? cPackages - 1 - iStep : iStep];
        if (!pPkg->fFitsHost)
            continue;
        char szPath[RT_PATH_BUFFER_SIZE];
        int rc = RTPathJoin(szPath, sizeof(szPath), pszExtractDir, pPkg->pHdr->szTargetName);
        int rcPackage;
        if (RT_FAILURE(rc))
            rcPackage = stubReportError("Internal error: RTPathJoin failed: %Rrc", rc);
        else {
            RTPathToBackslashes(szPath);
            const char *pszExt = RTPathExtension(szPath);
            if (pszExt && RTStrCompareAsciiNoCase(pszExt, ".msi") == 0) {
                if (fUninstall) {
                    bool fRemoved = false;
                    rcPackage = stubRemovePackage(pPkg, szPath, pRun, &fRemoved);
                    fRemovedAny |= fRemoved;
                } else
                    rcPackage = stubInstallMsi(szPath, pRun);
                // One log for the run: the first package starts it, the others add to it.
                pRun->fAppendLog = true;
                UINT const uResult = pRun->uMsiResult;
                if (rcPackage == STUB_EXIT_FAILURE && uResult != ERROR_SUCCESS) {
                    // The user's own cancel has no message, so it needs no package either.
                    if (g_StubGlobals.fSilentMode && uResult != ERROR_INSTALL_USEREXIT)
                        stubReportError("Package #%u (%s) failed with Windows Installer result %u.",
                                        pPkg->iPackage, pPkg->pHdr->szTargetName, uResult);
                    if (fMsiExitCodes)
                        rcPackage = (int)uResult;
                }
            } else if (pszExt && RTStrCompareAsciiNoCase(pszExt, ".cab") == 0)
                rcPackage = 0;
            else
                rcPackage = stubReportError("Internal error: Do not know how to handle file '%s'.",
                                            pPkg->pHdr->szTargetName);
        }
        // The first failure is the run's, a reboot request unless one comes after it.
        if (rcPackage != 0 && (rcExit == 0 || rcExit == STUB_EXIT_REBOOT))
            rcExit = rcPackage;
    }
    // Nothing of the product was there to remove: say so as msiexec does, when asked.
    if (fUninstall && fMsiExitCodes && rcExit == 0 && !fRemovedAny)
        rcExit = ERROR_UNKNOWN_PRODUCT;
    return rcExit;
}
