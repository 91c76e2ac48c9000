// Installer/win/Stub/TolvStubInstall.cpp: handing the extracted packages to Windows Installer one
// by one and turning their results into the installer's exit-code language.
#include "TolvStubInstall.h"

#include "TolvStubContainer.h"
#include "TolvStubMessages.h"
#include "TolvStubMsiLog.h"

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
int stubReportSystemText(UINT uResult)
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
        return stubReportError("Installation failed! Error: %ls", pwszText.get());
    return stubReportError("Installation failed! Error: %u", uResult);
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

/** MsiInstallProductW, tried again after growing pauses while another installation is in
 *  progress, until the run's waiting time is used up. */
UINT stubInstallWhileBusy(const RTUTF16 *pwszMsiPath, const RTUTF16 *pwszMsiProps,
                          const char *pszMsiPath, uint32_t cSecWaitBusy)
{
    uint64_t cMsLeft = (uint64_t)cSecWaitBusy * 1000;
    uint32_t cMsPause = kBusyPauseFirstMs;
    for (;;) {
        UINT uResult = MsiInstallProductW(pwszMsiPath, pwszMsiProps);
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

} // namespace

int stubInstallMsi(const char *pszMsiPath, STUBMSIRUN *pRun)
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
    UINT uResult =
        stubInstallWhileBusy(pwszMsiPath.get(), pwszMsiProps.get(), pszMsiPath, pRun->cSecWaitBusy);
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
        return stubReportSystemText(uResult);
    }
}

int stubInstallPackages(const STUBCONTAINERVIEW *pView, const char *pszExtractDir, STUBMSIRUN *pRun,
                        bool fUninstall, bool fMsiExitCodes)
{
    int rcExit = 0;
    unsigned const cPackages = pView->cPackages;
    for (unsigned iStep = 0; iStep < cPackages && (rcExit == 0 || rcExit == STUB_EXIT_REBOOT);
         iStep++) {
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
                rcPackage = stubInstallMsi(szPath, pRun);
                // One log for the run: the first package starts it, the others add to it.
                pRun->fAppendLog = true;
                if (rcPackage == STUB_EXIT_FAILURE && fMsiExitCodes
                    && pRun->uMsiResult != ERROR_SUCCESS)
                    rcPackage = (int)pRun->uMsiResult;
            } else if (pszExt && RTStrCompareAsciiNoCase(pszExt, ".cab") == 0)
                rcPackage = 0;
            else
                rcPackage = stubReportError("Internal error: Do not know how to handle file '%s'.",
                                            pPkg->pHdr->szTargetName);
        }
        if (rcPackage != 0)
            rcExit = rcPackage;
    }
    return rcExit;
}
