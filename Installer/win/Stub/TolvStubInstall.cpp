// Installer/win/Stub/TolvStubInstall.cpp: handing one extracted package to Windows Installer and
// turning its result into the installer's exit-code language.
#include "TolvStub.h"

#include <commctrl.h>
#include <msi.h>

namespace {

constexpr const char *kInstallTag = "Installer/win/Stub/TolvStubInstall";
constexpr const char *kLogName = "TolvInstallLog.txt";

/** Results from the network range, whose texts live in netmsg.dll. */
constexpr UINT kNetMsgFirst = 2100;
constexpr UINT kNetMsgLast = 2999;

/** The first pause before a package is tried again while Windows Installer is busy; each
 *  further pause is twice the one before, up to kStubBusyPauseMaxMs. */
constexpr uint32_t kBusyPauseFirstMs = 1000;

/** The common-control classes the installer service's dialogs may use. */
constexpr DWORD kCommonControls = ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_PAGESCROLLER_CLASS
                                  | ICC_STANDARD_CLASSES | ICC_LINK_CLASS;
static_assert(kCommonControls == 0xD2FF, "common-control classes");
static_assert(ERROR_SUCCESS_REBOOT_REQUIRED == 3010, "the reboot result is also an exit code");
static_assert(ERROR_INSTALL_ALREADY_RUNNING == 1618, "another installation in progress");
static_assert(INSTALLLOGMODE_VERBOSE == 0x1000, "the verbose log mode");
static_assert(INSTALLLOGATTRIBUTES_APPEND == 1 && INSTALLLOGATTRIBUTES_FLUSHEACHLINE == 2,
              "log attributes");

/** FormatMessageW's buffer. */
struct STUBLOCALTRAITS
{
    typedef wchar_t *Handle;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle p) { return p != nullptr; }
    static void close(Handle p) { LocalFree(p); }
};

/** A library loaded as data. */
struct STUBMODULETRAITS
{
    typedef HMODULE Handle;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle h) { return h != nullptr; }
    static void close(Handle h) { FreeLibrary(h); }
};

/** The system's text for an installer result; netmsg.dll first for the network range. */
int stubReportSystemText(UINT uResult)
{
    StubOwner<STUBMODULETRAITS> hNetMsg;
    if (uResult >= kNetMsgFirst && uResult <= kNetMsgLast)
        hNetMsg.reset(LoadLibraryExW(L"netmsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE));
    DWORD fFlags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    if (hNetMsg.isValid())
        fFlags |= FORMAT_MESSAGE_FROM_HMODULE;
    StubOwner<STUBLOCALTRAITS> pwszText;
    DWORD cwcText =
        FormatMessageW(fFlags, hNetMsg.get(), uResult, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                       reinterpret_cast<wchar_t *>(pwszText.addressOf()), 0, nullptr);
    if (cwcText && pwszText.isValid())
        return stubReportError("Installation failed! Error: %ls", pwszText.get());
    return stubReportError("Installation failed! Error: %u", uResult);
}

/** Points the service's verbose log at pRun's file, or at TolvInstallLog.txt beside the
 *  package; the run's first package starts the file afresh, later ones add to it. */
int stubEnableMsiLog(const char *pszMsiPath, const STUBMSIRUN *pRun)
{
    char szLogPath[RT_PATH_BUFFER_SIZE];
    int rc;
    if (pRun->pszLogFile)
        rc = RTStrCopyBounded(szLogPath, sizeof(szLogPath), pRun->pszLogFile);
    else {
        rc = RTStrCopyBounded(szLogPath, sizeof(szLogPath), pszMsiPath);
        if (RT_SUCCESS(rc)) {
            RTPathCutToDir(szLogPath);
            rc = RTPathAddTail(szLogPath, sizeof(szLogPath), kLogName);
        }
    }
    if (RT_FAILURE(rc))
        return stubReportError("Internal error: Filename path too long.");
    StubUtf16 pwszLogPath;
    rc = RTStrToUtf16(szLogPath, pwszLogPath.addressOf(), kInstallTag);
    if (RT_FAILURE(rc))
        return stubReportError("RTStrToUtf16 failed on '%s': %Rrc", szLogPath, rc);
    DWORD fAttrs = INSTALLLOGATTRIBUTES_FLUSHEACHLINE;
    if (pRun->fAppendLog)
        fAttrs |= INSTALLLOGATTRIBUTES_APPEND;
    if (MsiEnableLogW(INSTALLLOGMODE_VERBOSE, pwszLogPath.get(), fAttrs) != ERROR_SUCCESS)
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
        cMsPause = cMsPause < kStubBusyPauseMaxMs / 2 ? cMsPause * 2 : kStubBusyPauseMaxMs;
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
    if (pRun->fLogging && stubEnableMsiLog(pszMsiPath, pRun) != 0)
        return 1;

    INITCOMMONCONTROLSEX Icc;
    Icc.dwSize = sizeof(Icc);
    Icc.dwICC = kCommonControls;
    InitCommonControlsEx(&Icc);

    StubUtf16 pwszMsiPath;
    int rc = RTStrToUtf16(pszMsiPath, pwszMsiPath.addressOf(), kInstallTag);
    if (RT_FAILURE(rc))
        return stubReportError("RTStrToUtf16 failed on '%s': %Rrc", pszMsiPath, rc);
    StubUtf16 pwszMsiProps;
    rc = RTStrToUtf16(pRun->pszProps, pwszMsiProps.addressOf(), kInstallTag);
    if (RT_FAILURE(rc))
        return stubReportError("RTStrToUtf16 failed on '%s': %Rrc", pRun->pszProps, rc);
    UINT uResult =
        stubInstallWhileBusy(pwszMsiPath.get(), pwszMsiProps.get(), pszMsiPath, pRun->cSecWaitBusy);
    pwszMsiPath.reset();
    pwszMsiProps.reset();
    pRun->uMsiResult = uResult;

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
