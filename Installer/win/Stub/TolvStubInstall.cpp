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

/** The path of the run's log: pRun's file, or TolvInstallLog.txt beside the package. Returns 0,
 *  or 1 after reporting. */
int stubLogPath(const char *pszMsiPath, const STUBMSIRUN *pRun, char *pszLogPath, size_t cbLogPath)
{
    int rc;
    if (pRun->pszLogFile)
        rc = RTStrCopyBounded(pszLogPath, cbLogPath, pRun->pszLogFile);
    else {
        rc = RTStrCopyBounded(pszLogPath, cbLogPath, pszMsiPath);
        if (RT_SUCCESS(rc)) {
            RTPathCutToDir(pszLogPath);
            rc = RTPathAddTail(pszLogPath, cbLogPath, kLogName);
        }
    }
    if (RT_FAILURE(rc))
        return stubReportError("Internal error: Filename path too long.");
    return 0;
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

/** Where the earlier packages' sessions wait while a later package logs: some Windows
 *  Installer implementations (Wine's) start the file afresh whatever the attributes say. */
constexpr const char *kEarlierLogSuffix = ".earlier";

/** Puts the earlier sessions back in front of the one just logged. A failure loses nothing: the
 *  earlier sessions stay in the side file, and the report names it. */
void stubJoinLogs(const RTUTF16 *pwszLogPath, const RTUTF16 *pwszEarlier, const char *pszEarlier)
{
    StubKernelHandle hEarlier(CreateFileW(pwszEarlier, FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    StubKernelHandle hLog(CreateFileW(pwszLogPath, GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // No new log at all leaves only the earlier sessions to put back; one that cannot be read
    // must not be replaced by them.
    bool fOk = hEarlier.isValid() && (hLog.isValid() || GetLastError() == ERROR_FILE_NOT_FOUND);
    if (fOk && hLog.isValid()) {
        static char s_abBuf[65536]; // the installer has one thread
        DWORD cbRead = 0;
        while (fOk && ReadFile(hLog.get(), s_abBuf, sizeof(s_abBuf), &cbRead, nullptr) && cbRead) {
            DWORD cbWritten = 0;
            fOk = WriteFile(hEarlier.get(), s_abBuf, cbRead, &cbWritten, nullptr)
                  && cbWritten == cbRead;
        }
    }
    hLog.reset();
    hEarlier.reset();
    if (!fOk || !MoveFileExW(pwszEarlier, pwszLogPath, MOVEFILE_REPLACE_EXISTING))
        stubReportError("Failed to join the installer logs: the earlier ones are in '%s' (%Rrc)",
                        pszEarlier, RTErrConvertFromWin32(GetLastError()));
}

/** Joins the logs once, when armed: at join() or on the way out of the scope. */
struct STUBLOGJOIN
{
    const RTUTF16 *pwszLogPath = nullptr, *pwszEarlier = nullptr;
    const char *pszEarlier = nullptr;
    void arm(const RTUTF16 *pwszLog, const RTUTF16 *pwszSide, const char *pszSide)
    {
        pwszLogPath = pwszLog;
        pwszEarlier = pwszSide;
        pszEarlier = pszSide;
    }
    void join()
    {
        if (pwszEarlier)
            stubJoinLogs(pwszLogPath, pwszEarlier, pszEarlier);
        pwszEarlier = nullptr;
    }
    ~STUBLOGJOIN() { join(); }
};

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
    char szLogPath[RT_PATH_BUFFER_SIZE];
    char szEarlier[RT_PATH_BUFFER_SIZE];
    StubUtf16 pwszLogPath, pwszEarlier;
    STUBLOGJOIN Join; // after the strings it uses: it joins before they are freed
    if (pRun->fLogging) {
        if (stubLogPath(pszMsiPath, pRun, szLogPath, sizeof(szLogPath)) != 0)
            return 1;
        int rc = RTStrToUtf16(szLogPath, pwszLogPath.addressOf(), kInstallTag);
        if (RT_FAILURE(rc))
            return stubReportError("RTStrToUtf16 failed on '%s': %Rrc", szLogPath, rc);
        // The earlier sessions go aside before the service opens the log, and come back in
        // front of the new one on every way out; without a side file the service's appending
        // is trusted.
        if (pRun->fAppendLog
            && RT_SUCCESS(RTStrCopyBounded(szEarlier, sizeof(szEarlier), szLogPath))
            && RT_SUCCESS(RTStrCatBounded(szEarlier, sizeof(szEarlier), kEarlierLogSuffix))
            && RT_SUCCESS(RTStrToUtf16(szEarlier, pwszEarlier.addressOf(), kInstallTag))
            && MoveFileExW(pwszLogPath.get(), pwszEarlier.get(), MOVEFILE_REPLACE_EXISTING))
            Join.arm(pwszLogPath.get(), pwszEarlier.get(), szEarlier);
        if (stubEnableMsiLog(pwszLogPath.get(), pRun) != 0)
            return 1;
    }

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
    Join.join();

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
