// Installer/win/Stub/TolvStubInstall.h: handing the extracted packages to Windows Installer and
// turning its results into the installer's exit codes.
#pragma once

#include "TolvStub.h"

#include "../../common/TolvStubContainerView.h"

/** What every package of a run hands Windows Installer besides its path. */
struct STUBMSIRUN
{
    const char *pszProps = ""; ///< property text, possibly empty (never null)
    bool fLogging = false;     ///< a verbose Windows Installer log
    /** The log's path; null: TolvInstallLog.txt beside the package. */
    const char *pszLogFile = nullptr;
    bool fAppendLog = false;   ///< add to the log (every package after the run's first)
    bool fPassive = false;     ///< Windows Installer's basic progress UI instead of none
    bool fRemoval = false;     ///< an uninstall: its failures say "Removal failed!"
    uint32_t cSecWaitBusy = 0; ///< seconds of pauses to wait for a busy Windows Installer
    UINT uMsiResult = 0;       ///< out: Windows Installer's result of the last attempt, or
                               ///< 0 when the installer itself failed before asking it
};

/** Installs one package through Windows Installer as pRun says; with logging the verbose log
 *  goes to pRun->pszLogFile, or to "TolvInstallLog.txt" beside the package. While Windows
 *  Installer answers 1618 (another installation in progress) the package is tried again after
 *  growing pauses until pRun->cSecWaitBusy seconds of pauses have passed. Returns 0, 3010 or 1
 *  (reported); pRun->uMsiResult gets Windows Installer's result. */
int stubInstallMsi(const char *pszMsiPath, STUBMSIRUN *pRun);

/** Hands every package of pView that fits the host, extracted into pszExtractDir, to Windows
 *  Installer as pRun says; cabinets are only extracted. An install goes in container order and
 *  stops at the first failure. An uninstall goes in reverse order (a later package may depend on
 *  an earlier one) and through every package: each removes its own product when that is
 *  installed, else the installed builds that share its upgrade code. In a silent run a failed
 *  package is named after its report. Returns 0; 3010 when a package asked for a reboot and none
 *  failed; or the first failure: 1, or with fMsiExitCodes Windows Installer's result of the
 *  failed package, and 1605 for an uninstall that found nothing to remove. */
int stubInstallPackages(const STUBCONTAINERVIEW *pView, const char *pszExtractDir, STUBMSIRUN *pRun,
                        bool fUninstall, bool fMsiExitCodes);
