// Installer/win/Stub/TolvStubDriver.cpp: the installer's main routine after runtime start-up: the
// command line read into options, then the steps in their fixed order: single instance, console,
// host check, extraction directory, container, extraction, custom files, certificates,
// installation and clean-up.
#include "TolvStubDriver.h"

#include "TolvStub.h"
#include "TolvStubCertUtil.h"
#include "TolvStubConsole.h"
#include "TolvStubContainer.h"
#include "TolvStubCustomDir.h"
#include "TolvStubExtract.h"
#include "TolvStubExtractDir.h"
#include "TolvStubInstall.h"
#include "TolvStubInstance.h"
#include "TolvStubMessages.h"
#include "TolvStubMsiLog.h"
#include "TolvStubProgress.h"
#include "TolvStubTempItems.h"
#include "TolvStubVerbose.h"

#include "../../common/TolvStubNames.h"
#include "../../common/TolvStubOptions.h"

namespace {

constexpr const char *kTitle = "Tolvane Installer";

/** The refusal of the command line, in the installer's words. Returns 1. */
int stubReportParseFault(const STUBOPTIONS &Opts)
{
    switch (Opts.enmFault) {
    case STUBPARSEFAULT_PROPS_TOO_LONG:
        return stubReportError("MSI parameters are too long.");
    case STUBPARSEFAULT_PATH_TOO_LONG:
        return stubReportError("Extraction path is too long.");
    case STUBPARSEFAULT_LOG_TOO_LONG:
        return stubReportError("Log file path is too long.");
    case STUBPARSEFAULT_LOG_NAME_EMPTY:
        return stubReportError("The log file name is empty.");
    default:
        break;
    }
    if (Opts.fSilent)
        RTOptParsePrintError(Opts.rcParse, &Opts.ErrValue);
    if (Opts.rcParse == ERR_OPTION_UNKNOWN)
        return stubReportError("Unknown option \"%s\"\nPlease refer to the command line help by "
                               "specifying \"/?\"\nto get more information.",
                               Opts.pszArg);
    return stubReportError("Parameter parsing error: %Rrc\nPlease refer to the command line help "
                           "by specifying \"/?\"\nto get more information.",
                           Opts.rcParse);
}

/** The absolute path of the user's log file into pszLogFile, refused while its directory is
 *  missing: Windows Installer would log nowhere and not say so. Returns 0 or 1 (reported). */
int stubCheckLogFile(const char *pszGiven, char *pszLogFile, size_t cbLogFile)
{
    int rc = RTPathMakeAbsolute(pszGiven, pszLogFile, cbLogFile);
    if (RT_FAILURE(rc))
        return stubReportError("Invalid log file path '%s' (%Rrc)", pszGiven, rc);
    RTPathToBackslashes(pszLogFile);
    char szDir[RT_PATH_BUFFER_SIZE];
    RTStrCopyBounded(szDir, sizeof(szDir), pszLogFile); // as long as the path, so it fits
    RTPathCutToDir(szDir);
    if (!RTDirIsPresent(szDir))
        return stubReportError("The directory of the log file '%s' does not exist.", pszLogFile);
    // Windows Installer cannot log into a directory, and would not say so.
    if (RTDirIsPresent(pszLogFile))
        return stubReportError("The log file '%s' is a directory.", pszLogFile);
    return 0;
}

/** What an install or uninstall run does with what it extracted: custom files, certificates in
 *  a silent install, then the packages; ends with the clean-up. Returns the exit code. */
int stubInstallExtracted(const STUBOPTIONS &Opts, const STUBCONTAINERVIEW *pView,
                         const char *pszExtractDir, const char *pszLogFile, bool fCreatedDir)
{
    int rcExit = stubCopyCustomDir(pszExtractDir);
    if (rcExit == 0 && stubRunInstallsCerts(&Opts))
        rcExit = stubInstallCerts();
    if (rcExit == 0) {
        STUBMSIRUN Run;
        Run.pszProps = Opts.szMsiProps;
        Run.fLogging = Opts.fLoggingWanted || pszLogFile;
        Run.pszLogFile = pszLogFile;
        Run.fPassive = Opts.fPassive;
        Run.cSecWaitBusy = Opts.cSecWaitBusy;
        rcExit =
            stubInstallPackages(pView, pszExtractDir, &Run, Opts.fUninstall, Opts.fMsiExitCodes);
    }
    // The log lives in the extraction directory, and a directory this run did not make stays.
    stubRemoveTempItems(!Opts.fLoggingWanted && fCreatedDir ? pszExtractDir : nullptr);
    return rcExit;
}

/** The run after the command line: host check, directory, container, extraction, then
 *  installation or the extract-only report. rcParse is the parse's report (1), or 0. */
int stubRun(const STUBOPTIONS &Opts, int rcParse)
{
    if (!Opts.fExtractOnly && !Opts.fSilent && !stubHostIsWow64())
        return stubReportError("32-bit Windows hosts are not supported by this Tolvane release.");
    if (rcParse != 0)
        return rcParse;

    static STUBEXTRACTDIR s_Dir; // a path buffer: kept off the stack
    static char s_szLogFile[RT_PATH_BUFFER_SIZE];
    if (stubResolveExtractDir(Opts.szExtractDir, &s_Dir) != 0)
        return 1;
    const char *const pszExtractDir = s_Dir.szPath;
    const char *pszLogFile = nullptr;
    if (Opts.szLogFile[0]) {
        if (stubCheckLogFile(Opts.szLogFile, s_szLogFile, sizeof(s_szLogFile)) != 0)
            return 1;
        pszLogFile = s_szLogFile;
    }
    if (Opts.cVerbose) {
        // With --logging alone the log is the one beside the packages.
        char szDirLog[RT_PATH_BUFFER_SIZE];
        const char *pszShownLog = pszLogFile;
        if (!pszShownLog && Opts.fLoggingWanted
            && RT_SUCCESS(RTPathJoin(szDirLog, sizeof(szDirLog), pszExtractDir, STUB_MSI_LOG_NAME)))
            pszShownLog = szDirLog;
        stubPrintVerboseRun(&Opts, pszExtractDir, pszShownLog);
    }

    static STUBCONTAINERVIEW s_View; // 255 packages' records: kept off the stack
    stubOpenContainerView(&s_View);
    if (stubCheckContainerView(&s_View, Opts.fExtractOnly) != 0)
        return 1;
    if (!Opts.fExtractOnly) {
        int rcFit = stubCheckHostFit(&s_View, Opts.fMsiExitCodes);
        if (rcFit != 0)
            return rcFit;
    }

    if (stubMakeExtractDir(&s_Dir, &s_View, Opts.fExtractOnly) != 0)
        return 1;
    g_StubGlobals.TempList.pNext = g_StubGlobals.TempList.pPrev = &g_StubGlobals.TempList;
    bool fCreatedDir = false;
    int rcExit = stubExtractPackages(&s_View, pszExtractDir, Opts.fExtractOnly, &fCreatedDir);
    fCreatedDir |= s_Dir.fCreated;
    // A cancel has removed what was written already; it ends the run as the user's own cancel.
    bool const fCancelled = rcExit != 0 && stubProgressCancelled();
    if (rcExit == 0) {
        if (Opts.fExtractOnly)
            stubReportInfo("Files were extracted to: %s", pszExtractDir);
        else
            rcExit = stubInstallExtracted(Opts, &s_View, pszExtractDir, pszLogFile, fCreatedDir);
    }
    stubReleaseTempItems();
    // The levels above the directory that the run made go with it; after a failed extraction the
    // directory itself too, when nothing was left in it.
    stubRemoveMadeLevels(&s_Dir, rcExit != 0 && !Opts.fLoggingWanted);
    if (fCancelled)
        return Opts.fMsiExitCodes ? STUB_EXIT_USER_EXIT : STUB_EXIT_FAILURE;
    return rcExit;
}

} // namespace

int stubMain(int cArgs, char **papszArgs)
{
    static STUBOPTIONS s_Opts; // 12 KiB of text buffers: kept off the stack
    const STUBOPTIONS &Opts = s_Opts;
    STUBACTION const enmAction = stubParseCommandLine(cArgs, papszArgs, &s_Opts);

    StubKernelHandle hInstanceMutex;
    int rcSecond = stubTakeInstanceMutex(Opts, &hInstanceMutex);
    if (rcSecond != 0)
        return rcSecond;

    // Every message of a silent run is a line on the streams: they must lead somewhere first.
    if (Opts.fSilent)
        stubAttachConsoleStreams();
    g_StubGlobals.fSilentMode = Opts.fSilent;
    g_StubGlobals.cVerboseLevel = Opts.cVerbose;
    if (enmAction == STUBACTION_VERSION) {
        stubReportInfo("Version: %d.%d.%d.%d", TOLVSTUB_VERSION_MAJOR, TOLVSTUB_VERSION_MINOR,
                       TOLVSTUB_VERSION_BUILD, TOLVSTUB_VERSION_REVISION);
        return STUB_EXIT_SUCCESS;
    }
    if (enmAction == STUBACTION_HELP) {
        stubReportInfo(stubOptionsHelpFormat(), kTitle, TOLVSTUB_VERSION_MAJOR,
                       TOLVSTUB_VERSION_MINOR, TOLVSTUB_VERSION_BUILD, TOLVSTUB_VERSION_REVISION,
                       papszArgs[0], papszArgs[0]);
        return STUB_EXIT_SUCCESS;
    }
    int const rcParse = enmAction == STUBACTION_PARSE_ERROR ? stubReportParseFault(Opts) : 0;

    bool fOwnConsole = false;
    if (rcParse == 0 && Opts.cVerbose) {
        if (stubOpenVerboseConsole(&fOwnConsole) != 0)
            return STUB_EXIT_FAILURE;
        stubPrintVerboseOptions(&Opts);
    }
    int rcExit = stubRun(Opts, rcParse);

    // Only a console of our own is given up; one we were started with stays the parent's.
    if (fOwnConsole)
        FreeConsole();
    hInstanceMutex.reset();
    if (rcExit == STUB_EXIT_REBOOT && Opts.fIgnoreReboot)
        return STUB_EXIT_SUCCESS;
    return rcExit;
}
