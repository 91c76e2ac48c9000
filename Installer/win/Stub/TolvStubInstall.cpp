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
 *  Installer implementations (Wine's) start the file afresh whatever the attributes say. The
 *  first free name of LOG.earlier, LOG.earlier-2, ... up to kEarlierLogNames: a file of that
 *  name beside a log the user chose may be anybody's. */
constexpr const char *kEarlierLogSuffix = ".earlier";
constexpr unsigned kEarlierLogNames = 99;

/** Moves the log aside under the first free side name (the move never replaces a file, so a
 *  name taken meanwhile is skipped too). Returns true with the name in pszEarlier. */
bool stubPutLogAside(const char *pszLogPath, char *pszEarlier, size_t cbEarlier)
{
    for (unsigned iName = 1; iName <= kEarlierLogNames; iName++) {
        char szSuffix[32];
        if (iName == 1)
            RTStrCopyBounded(szSuffix, sizeof(szSuffix), kEarlierLogSuffix);
        else
            RTStrPrintf(szSuffix, sizeof(szSuffix), "%s-%u", kEarlierLogSuffix, iName);
        if (RT_FAILURE(RTStrCopyBounded(pszEarlier, cbEarlier, pszLogPath))
            || RT_FAILURE(RTStrCatBounded(pszEarlier, cbEarlier, szSuffix)))
            return false;
        int rc = RTFileMoveName(pszLogPath, pszEarlier, 0);
        if (rc != ERR_EXISTS_ALREADY)
            return RT_SUCCESS(rc);
    }
    return false;
}

/** Appends all of the file hSrc to hDst. Returns SUCCESS or the first read or write failure. */
int stubAppendFile(RTFILE hDst, RTFILE hSrc)
{
    // The buffer is the call's own: hashing threads run beside the installer. Logs are small,
    // so a modest stack chunk does.
    uint8_t abBuf[16384];
    for (;;) {
        size_t cbRead = 0;
        int rc = RTFileReadBytes(hSrc, abBuf, sizeof(abBuf), &cbRead);
        if (RT_FAILURE(rc) || cbRead == 0)
            return rc;
        rc = RTFileWriteBytes(hDst, abBuf, cbRead, nullptr);
        if (RT_FAILURE(rc))
            return rc;
    }
}

/** Puts the earlier sessions back in front of the one just logged. A failure loses nothing:
 *  the log is left as the service wrote it, the earlier sessions stay in the side file, and the
 *  report names it. */
void stubJoinLogs(const char *pszLogPath, const char *pszEarlier)
{
    RTFILE hEarlier = NIL_RTFILE, hLog = NIL_RTFILE;
    int rc = RTFileOpenPath(&hEarlier, pszEarlier,
                            RTFOPEN_WRITE | RTFOPEN_APPEND | RTFOPEN_OPEN_EXISTING
                                | RTFOPEN_DENY_READWRITE);
    if (RT_SUCCESS(rc)) {
        // No new log at all leaves only the earlier sessions to put back; one that cannot be
        // read must not be replaced by them.
        rc = RTFileOpenPath(&hLog, pszLogPath,
                            RTFOPEN_READ | RTFOPEN_OPEN_EXISTING | RTFOPEN_SHARE_DELETE);
        if (RT_SUCCESS(rc))
            rc = stubAppendFile(hEarlier, hLog);
        else if (rc == ERR_NO_SUCH_FILE)
            rc = SUCCESS;
    }
    RTFileCloseHandle(hLog);
    int const rcClose = RTFileCloseHandle(hEarlier);
    if (RT_SUCCESS(rc))
        rc = rcClose;
    if (RT_SUCCESS(rc))
        rc = RTFileMoveName(pszEarlier, pszLogPath, RTFILEMOVE_REPLACE);
    if (RT_FAILURE(rc))
        stubReportError("Failed to join the installer logs: the earlier ones are in '%s' (%Rrc)",
                        pszEarlier, rc);
}

/** Joins the logs once, when armed: at join() or on the way out of the scope. */
struct STUBLOGJOIN
{
    const char *pszLogPath = nullptr, *pszEarlier = nullptr;
    void arm(const char *pszLog, const char *pszSide)
    {
        pszLogPath = pszLog;
        pszEarlier = pszSide;
    }
    void join()
    {
        if (pszEarlier)
            stubJoinLogs(pszLogPath, pszEarlier);
        pszEarlier = nullptr;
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
    ScopedUtf16 pwszLogPath;
    STUBLOGJOIN Join; // after the paths it uses: it joins before they go
    if (pRun->fLogging) {
        if (stubLogPath(pszMsiPath, pRun, szLogPath, sizeof(szLogPath)) != 0)
            return 1;
        int rc = RTStrToUtf16(szLogPath, pwszLogPath.addressOf(), kInstallTag);
        if (RT_FAILURE(rc))
            return stubReportError("RTStrToUtf16 failed on '%s': %Rrc", szLogPath, rc);
        // The earlier sessions go aside before the service opens the log, and come back in
        // front of the new one on every way out; without a side file the service's appending
        // is trusted.
        if (pRun->fAppendLog && stubPutLogAside(szLogPath, szEarlier, sizeof(szEarlier)))
            Join.arm(szLogPath, szEarlier);
        if (stubEnableMsiLog(pwszLogPath.get(), pRun) != 0)
            return 1;
    }

    INITCOMMONCONTROLSEX Icc;
    Icc.dwSize = sizeof(Icc);
    Icc.dwICC = kCommonControls;
    InitCommonControlsEx(&Icc);

    ScopedUtf16 pwszMsiPath;
    int rc = RTStrToUtf16(pszMsiPath, pwszMsiPath.addressOf(), kInstallTag);
    if (RT_FAILURE(rc))
        return stubReportError("RTStrToUtf16 failed on '%s': %Rrc", pszMsiPath, rc);
    ScopedUtf16 pwszMsiProps;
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
