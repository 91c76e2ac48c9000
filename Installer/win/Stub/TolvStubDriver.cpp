// Installer/win/Stub/TolvStubDriver.cpp: the installer's main routine after runtime
// initialisation: command line, single instance, console, host check, extraction directory, and
// the fixed order of extraction, custom files, certificates, installation and clean-up.
#include "TolvStub.h"

STUBGLOBALS g_StubGlobals = {{&g_StubGlobals.TempList, &g_StubGlobals.TempList}, false, 0};

namespace {

/** Local to the logon session: a second installer under another user may run. */
constexpr const char *kInstanceMutex = "TolvStubInstaller";
constexpr const char *kTitle = "Tolvane Installer";
constexpr const char *kDefaultDirName = "Tolvane";
constexpr const char *kReinstallProps = "REINSTALLMODE=vomus REINSTALL=ALL";
/** Last in the property text, so that no earlier assignment overrides it. */
constexpr const char *kUninstallProps = "REMOVE=ALL";
constexpr const char *kNoRestartProps = "REBOOT=ReallySuppress";

constexpr size_t kcbMsiProps = 4096;

/** Windows Installer's answer while another installation is in progress; with the msiexec exit
 *  codes a second copy of the installer says the same. */
constexpr int kExitMsiBusy = ERROR_INSTALL_ALREADY_RUNNING;
static_assert(kExitMsiBusy == 1618, "another installation in progress");

/** Identifiers of the options without a short letter: outside the printable range, so that
 *  "-<letter>" never reaches them. */
enum
{
    STUBOPT_LOG = 1000,
    STUBOPT_MSI_EXIT_CODES,
    STUBOPT_WAIT_BUSY,
    STUBOPT_PASSIVE,
    STUBOPT_NORESTART
};

/** Long option words match without regard to case; single letters ("-v", "/q") keep theirs. */
constexpr uint32_t kNoCase = RTOPT_CASE_INSENSITIVE;

const RTOPTIONDEF kaOptions[] = {
    {"--extract", 'x', RTOPT_KIND_NOTHING | kNoCase},
    {"-extract", 'x', RTOPT_KIND_NOTHING | kNoCase},
    {"/extract", 'x', RTOPT_KIND_NOTHING | kNoCase},
    {"--silent", 's', RTOPT_KIND_NOTHING | kNoCase},
    {"-silent", 's', RTOPT_KIND_NOTHING | kNoCase},
    {"/silent", 's', RTOPT_KIND_NOTHING | kNoCase},
    {"--no-silent-cert", 'c', RTOPT_KIND_NOTHING | kNoCase},
    {"-no-silent-cert", 'c', RTOPT_KIND_NOTHING | kNoCase},
    {"/no-silent-cert", 'c', RTOPT_KIND_NOTHING | kNoCase},
    {"--logging", 'l', RTOPT_KIND_NOTHING | kNoCase},
    {"-logging", 'l', RTOPT_KIND_NOTHING | kNoCase},
    {"/logging", 'l', RTOPT_KIND_NOTHING | kNoCase},
    {"--path", 'p', RTOPT_KIND_STRING | kNoCase},
    {"-path", 'p', RTOPT_KIND_STRING | kNoCase},
    {"/path", 'p', RTOPT_KIND_STRING | kNoCase},
    {"--msiparams", 'm', RTOPT_KIND_STRING | kNoCase},
    {"-msiparams", 'm', RTOPT_KIND_STRING | kNoCase},
    {"--reinstall", 'f', RTOPT_KIND_NOTHING | kNoCase},
    {"-reinstall", 'f', RTOPT_KIND_NOTHING | kNoCase},
    {"/reinstall", 'f', RTOPT_KIND_NOTHING | kNoCase},
    {"--ignore-reboot", 'r', RTOPT_KIND_NOTHING | kNoCase},
    {"--verbose", 'v', RTOPT_KIND_NOTHING | kNoCase},
    {"-verbose", 'v', RTOPT_KIND_NOTHING | kNoCase},
    {"/verbose", 'v', RTOPT_KIND_NOTHING | kNoCase},
    {"--version", 'V', RTOPT_KIND_NOTHING | kNoCase},
    {"-version", 'V', RTOPT_KIND_NOTHING | kNoCase},
    {"/version", 'V', RTOPT_KIND_NOTHING | kNoCase},
    {"-v", 'V', RTOPT_KIND_NOTHING},
    {"--help", 'h', RTOPT_KIND_NOTHING | kNoCase},
    {"-help", 'h', RTOPT_KIND_NOTHING | kNoCase},
    {"/help", 'h', RTOPT_KIND_NOTHING | kNoCase},
    {"/?", 'h', RTOPT_KIND_NOTHING},
    // The words administrators know from the Windows Installer command line.
    {"/quiet", 's', RTOPT_KIND_NOTHING | kNoCase},
    {"/qn", 's', RTOPT_KIND_NOTHING | kNoCase},
    {"/q", 's', RTOPT_KIND_NOTHING},
    {"/passive", STUBOPT_PASSIVE, RTOPT_KIND_NOTHING | kNoCase},
    {"/norestart", STUBOPT_NORESTART, RTOPT_KIND_NOTHING | kNoCase},
    {"/l*v", STUBOPT_LOG, RTOPT_KIND_STRING | kNoCase},
    // Options for deployment tools.
    {"--log", STUBOPT_LOG, RTOPT_KIND_STRING | kNoCase},
    {"-log", STUBOPT_LOG, RTOPT_KIND_STRING | kNoCase},
    {"/log", STUBOPT_LOG, RTOPT_KIND_STRING | kNoCase},
    {"--msi-exit-codes", STUBOPT_MSI_EXIT_CODES, RTOPT_KIND_NOTHING | kNoCase},
    {"-msi-exit-codes", STUBOPT_MSI_EXIT_CODES, RTOPT_KIND_NOTHING | kNoCase},
    {"/msi-exit-codes", STUBOPT_MSI_EXIT_CODES, RTOPT_KIND_NOTHING | kNoCase},
    {"--wait-busy", STUBOPT_WAIT_BUSY, RTOPT_KIND_UINT32 | kNoCase},
    {"-wait-busy", STUBOPT_WAIT_BUSY, RTOPT_KIND_UINT32 | kNoCase},
    {"/wait-busy", STUBOPT_WAIT_BUSY, RTOPT_KIND_UINT32 | kNoCase},
    {"--uninstall", 'u', RTOPT_KIND_NOTHING | kNoCase},
    {"-uninstall", 'u', RTOPT_KIND_NOTHING | kNoCase},
    {"/uninstall", 'u', RTOPT_KIND_NOTHING | kNoCase},
    {"/x", 'u', RTOPT_KIND_NOTHING}, // as msiexec spells it
};
constexpr uint32_t kcOptions = sizeof(kaOptions) / sizeof(kaOptions[0]);

const char kszHelpFormat[] =
    "-- %s v%d.%d.%d.%d --\n"
    "\n"
    "Command Line Parameters:\n"
    "\n"
    "--extract                - Extract file contents to temporary directory\n"
    "--help                   - Print this help and exit\n"
    "--logging                - Enables installer logging\n"
    "--msiparams <parameters> - Specifies extra parameters for the MSI installers\n"
    "--no-silent-cert         - Do not install Tolvane Certificate automatically when --silent "
    "option is specified\n"
    "--path                   - Sets the path of the extraction directory\n"
    "--reinstall              - Forces Tolvane to get re-installed\n"
    "--ignore-reboot          - Don't set exit code to 3010 if a reboot is required\n"
    "--silent                 - Enables silent mode installation\n"
    "--version                - Print version number and exit\n"
    "--log <file>             - Writes every package's verbose installer log to <file> (also "
    "/l*v <file>)\n"
    "--msi-exit-codes         - Exits with the Windows Installer result of a failed package, "
    "1618 if another copy runs\n"
    "--wait-busy <seconds>    - Retries a package while another installation is in progress, "
    "up to <seconds>\n"
    "/quiet, /qn, /q          - Same as --silent\n"
    "/passive                 - Silent mode with Windows Installer's progress bar\n"
    "/norestart               - Passes REBOOT=ReallySuppress to the MSI installers\n"
    "NAME=VALUE               - Passes the public property NAME to the MSI installers\n"
    "--uninstall              - Removes the products of the packages instead of installing them\n"
    "\n"
    "Examples:\n"
    "%s --msiparams INSTALLDIR=C:\\Tolv\n"
    "%s --extract -path C:\\Tolv";

/** Appends one more piece of property text, a blank first when there is text already. */
int stubAppendMsiProps(char *pszMsiProps, const char *pszMore)
{
    int rc = SUCCESS;
    if (*pszMsiProps)
        rc = RTStrCatBounded(pszMsiProps, kcbMsiProps, " ");
    if (RT_SUCCESS(rc))
        rc = RTStrCatBounded(pszMsiProps, kcbMsiProps, pszMore);
    if (rc == ERR_BUFFER_TOO_SMALL)
        return stubReportError("MSI parameters are too long.");
    return 0;
}

/** Whether a bare argument has the form NAME=VALUE with NAME a public property name: upper-case
 *  letters, digits, underscores and periods, not starting with a digit. */
bool stubIsPublicPropertyArg(const char *pszArg)
{
    if (!(*pszArg >= 'A' && *pszArg <= 'Z') && *pszArg != '_' && *pszArg != '.')
        return false;
    for (const char *psz = pszArg; *psz != '='; psz++) {
        char const ch = *psz;
        if (!(ch >= 'A' && ch <= 'Z') && !(ch >= '0' && ch <= '9') && ch != '_' && ch != '.')
            return false;
    }
    return true;
}

/** The installer's run options. */
struct STUBRUNOPTS
{
    bool fExtractOnly = false;
    bool fLoggingWanted = false;
    bool fInstallCerts = true;
    bool fIgnoreReboot = false;
    bool fStopAfterParse = false;
    bool fUninstall = false;
    bool fMsiExitCodes = false;
    bool fPassive = false;
    uint32_t cSecWaitBusy = 0;
    char szExtractDir[RT_PATH_BUFFER_SIZE] = {};
    char szMsiProps[kcbMsiProps] = {};
    char szLogFile[RT_PATH_BUFFER_SIZE] = {}; ///< empty: no log file of the user's
};

/** Whether the command line asks for the Windows Installer exit codes, read without acting on
 *  anything, as far as the parse of a run would get: a second copy of the installer says 1618
 *  then, and without the option stays as quiet as ever. */
bool stubWantsMsiExitCodes(int cArgs, char **papszArgs)
{
    RTOPTIONSTATE State;
    RTOptParseInit(&State, cArgs, papszArgs, kaOptions, kcOptions, 1, 0);
    RTOPTIONVALUE Value;
    bool fHaveProps = false;
    for (;;) {
        int rc = RTOptParseNext(&State, &Value);
        switch (rc) {
        case STUBOPT_MSI_EXIT_CODES:
            return true;
        case 'f':
        case 'm':
        case STUBOPT_NORESTART:
            fHaveProps = true;
            break;
        case INF_NOT_AN_OPTION:
            if (!fHaveProps && !stubIsPublicPropertyArg(Value.pszText))
                return false;
            fHaveProps = true;
            break;
        default:
            // The end, a failure, or help and version, after which nothing more is handled.
            if (rc <= 0 || rc == 'h' || rc == 'V')
                return false;
            break;
        }
    }
}

/** The absolute path of the user's log file in Opts.szLogFile, refused while its directory is
 *  missing: Windows Installer would log nowhere and not say so. Returns 0 or 1 (reported). */
int stubCheckLogFile(STUBRUNOPTS &Opts)
{
    char szAbs[RT_PATH_BUFFER_SIZE];
    int rc = RTPathMakeAbsolute(Opts.szLogFile, szAbs, sizeof(szAbs));
    if (RT_FAILURE(rc))
        return stubReportError("Invalid log file path '%s' (%Rrc)", Opts.szLogFile, rc);
    RTPathToBackslashes(szAbs);
    char szDir[RT_PATH_BUFFER_SIZE];
    RTStrCopyBounded(szDir, sizeof(szDir), szAbs); // as long as szAbs, so it fits
    RTPathCutToDir(szDir);
    if (!RTDirIsPresent(szDir))
        return stubReportError("The directory of the log file '%s' does not exist.", szAbs);
    RTStrCopyBounded(Opts.szLogFile, sizeof(Opts.szLogFile), szAbs);
    return 0;
}

/** Installs what was extracted: custom files, certificates in a silent run, then every fitting
 *  package in order; ends with the clean-up. Returns the run's exit code. */
int stubInstallExtracted(const STUBRUNOPTS &Opts, unsigned cPackages, bool fCreatedExtractDir)
{
    int rcExit = stubCopyCustomDir(Opts.szExtractDir);
    // An uninstall leaves the certificates as they are.
    if (rcExit == 0 && Opts.fInstallCerts && g_StubGlobals.fSilentMode && !Opts.fUninstall) {
        for (const STUBCERT &Cert : g_aStubCerts)
            if (!stubInstallCert(STUB_CERT_STORE_LOCATION, STUB_CERT_STORE_NAME, Cert.pbCert,
                                 Cert.cbCert)) {
                rcExit = stubReportError("Failed to construct install certificate.");
                break;
            }
    }

    STUBMSIRUN Run;
    Run.pszProps = Opts.szMsiProps;
    Run.fLogging = Opts.fLoggingWanted || Opts.szLogFile[0];
    Run.pszLogFile = Opts.szLogFile[0] ? Opts.szLogFile : nullptr;
    Run.fPassive = Opts.fPassive;
    Run.cSecWaitBusy = Opts.cSecWaitBusy;
    // Removal goes in reverse order: a later package may depend on an earlier one.
    for (unsigned iStep = 0; iStep < cPackages && (rcExit == 0 || rcExit == 3010); iStep++) {
        unsigned iPackage = Opts.fUninstall ? cPackages - 1 - iStep : iStep;
        const STUBPACKAGEHDR *pHdr = stubGetPackageHeader(iPackage);
        if (!pHdr) {
            rcExit = 1;
            break;
        }
        if (!stubArchFitsHost(pHdr->uArch, stubHostIsWow64()))
            continue;
        char szPath[RT_PATH_BUFFER_SIZE];
        int rc = RTPathJoin(szPath, sizeof(szPath), Opts.szExtractDir, pHdr->szTargetName);
        int rcPackage;
        if (RT_FAILURE(rc))
            rcPackage = stubReportError("Internal error: RTPathJoin failed: %Rrc", rc);
        else {
            RTPathToBackslashes(szPath);
            const char *pszExt = RTPathExtension(szPath);
            if (pszExt && RTStrCompareAsciiNoCase(pszExt, ".msi") == 0) {
                rcPackage = stubInstallMsi(szPath, &Run);
                // One log for the run: the first package starts it, the others add to it.
                Run.fAppendLog = true;
                if (rcPackage == 1 && Opts.fMsiExitCodes && Run.uMsiResult != ERROR_SUCCESS)
                    rcPackage = (int)Run.uMsiResult;
            } else if (pszExt && RTStrCompareAsciiNoCase(pszExt, ".cab") == 0)
                rcPackage = 0;
            else
                rcPackage = stubReportError("Internal error: Do not know how to handle file '%s'.",
                                            pHdr->szTargetName);
        }
        if (rcPackage != 0)
            rcExit = rcPackage;
    }

    // The log lives in the extraction directory, and a directory this run did not make stays.
    stubRemoveTempItems(!Opts.fLoggingWanted && fCreatedExtractDir ? Opts.szExtractDir : nullptr);
    return rcExit;
}

} // namespace

int stubMain(int cArgs, char **papszArgs)
{
    StubKernelHandle hInstanceMutex(CreateMutexA(nullptr, FALSE, kInstanceMutex));
    if (hInstanceMutex.isValid() && GetLastError() == ERROR_ALREADY_EXISTS)
        return stubWantsMsiExitCodes(cArgs, papszArgs) ? kExitMsiBusy : 1;

    static STUBRUNOPTS s_Opts; // 12 KiB of text buffers: kept off the stack
    STUBRUNOPTS &Opts = s_Opts;
    Opts = STUBRUNOPTS();
    int rcExit = 0;

    RTOPTIONSTATE State;
    RTOptParseInit(&State, cArgs, papszArgs, kaOptions, kcOptions, 1, 0);
    RTOPTIONVALUE Value;
    for (;;) {
        int rc = RTOptParseNext(&State, &Value);
        if (rcExit != 0)
            break;
        if (Opts.fStopAfterParse)
            return 0;
        if (rc == 0)
            break;
        // Extracting only and removing exclude each other, in either order.
        if ((rc == 'u' && Opts.fExtractOnly) || (rc == 'x' && Opts.fUninstall))
            rc = ERR_BAD_FLAGS;
        switch (rc) {
        case 'V':
            stubReportInfo("Version: %d.%d.%d.%d", TOLVSTUB_VERSION_MAJOR, TOLVSTUB_VERSION_MINOR,
                           TOLVSTUB_VERSION_BUILD, TOLVSTUB_VERSION_REVISION);
            Opts.fStopAfterParse = true;
            break;
        case 'h':
            stubReportInfo(kszHelpFormat, kTitle, TOLVSTUB_VERSION_MAJOR, TOLVSTUB_VERSION_MINOR,
                           TOLVSTUB_VERSION_BUILD, TOLVSTUB_VERSION_REVISION, papszArgs[0],
                           papszArgs[0]);
            Opts.fStopAfterParse = true;
            break;
        case 'c':
            Opts.fInstallCerts = false;
            break;
        case 'f':
            rcExit = stubAppendMsiProps(Opts.szMsiProps, kReinstallProps);
            break;
        case 'l':
            Opts.fLoggingWanted = true;
            break;
        case 'm':
            rcExit = stubAppendMsiProps(Opts.szMsiProps, Value.pszText);
            break;
        case 'p':
            if (RTStrCopyBounded(Opts.szExtractDir, sizeof(Opts.szExtractDir), Value.pszText)
                == ERR_BUFFER_TOO_SMALL)
                rcExit = stubReportError("Extraction path is too long.");
            break;
        case 'r':
            Opts.fIgnoreReboot = true;
            break;
        case 'u':
            Opts.fUninstall = true;
            break;
        case STUBOPT_PASSIVE:
            Opts.fPassive = true;
            [[fallthrough]];
        case 's':
            // Every later message is a line on the streams: they must lead somewhere first.
            if (!g_StubGlobals.fSilentMode)
                stubAttachConsoleStreams();
            g_StubGlobals.fSilentMode = true;
            break;
        case 'v':
            g_StubGlobals.cVerboseLevel++;
            break;
        case 'x':
            Opts.fExtractOnly = true;
            break;
        case STUBOPT_LOG:
            if (RTStrCopyBounded(Opts.szLogFile, sizeof(Opts.szLogFile), Value.pszText)
                == ERR_BUFFER_TOO_SMALL)
                rcExit = stubReportError("Log file path is too long.");
            else if (!Opts.szLogFile[0])
                rcExit = stubReportError("The log file name is empty.");
            break;
        case STUBOPT_MSI_EXIT_CODES:
            Opts.fMsiExitCodes = true;
            break;
        case STUBOPT_WAIT_BUSY:
            Opts.cSecWaitBusy = Value.v32u;
            break;
        case STUBOPT_NORESTART:
            rcExit = stubAppendMsiProps(Opts.szMsiProps, kNoRestartProps);
            break;
        default:
            // A bare argument joins the property text once there is some, and a public
            // property assignment is property text wherever it stands.
            if (rc == INF_NOT_AN_OPTION
                && (Opts.szMsiProps[0] || stubIsPublicPropertyArg(Value.pszText))) {
                rcExit = stubAppendMsiProps(Opts.szMsiProps, Value.pszText);
                break;
            }
            if (g_StubGlobals.fSilentMode)
                RTOptParsePrintError(rc, &Value);
            if (rc == ERR_OPTION_UNKNOWN)
                rcExit = stubReportError("Unknown option \"%s\"\nPlease refer to the command line "
                                         "help by specifying \"/?\"\nto get more information.",
                                         Value.pszText);
            else
                rcExit = stubReportError("Parameter parsing error: %Rrc\nPlease refer to the "
                                         "command line help by specifying \"/?\"\nto get more "
                                         "information.",
                                         rc);
            break;
        }
    }
    if (Opts.fStopAfterParse)
        return rcExit;
    if (rcExit == 0 && Opts.fUninstall)
        rcExit = stubAppendMsiProps(Opts.szMsiProps, kUninstallProps);
    int rcNoted = rcExit != 0 ? ERR_PARSE_FAILED : SUCCESS;

    bool fAllocatedConsole = false;
    if (rcNoted == SUCCESS && g_StubGlobals.cVerboseLevel != 0) {
        if (AllocConsole()) {
            fAllocatedConsole = true;
            stubReopenStreamsOnConsole();
        } else if (GetLastError() == ERROR_ACCESS_DENIED)
            // The process has a console already (started from one): the report goes there, or
            // wherever the streams were redirected to.
            stubAttachConsoleStreams();
        else
            return stubReportError("Unable to allocate console, error = %ld\n",
                                   (long)GetLastError());
        RTOutPrintf("Silent installation      : %RTbool\n", g_StubGlobals.fSilentMode);
        RTOutPrintf("Logging enabled          : %RTbool\n", Opts.fLoggingWanted);
        RTOutPrintf("Certificate installation : %RTbool\n", Opts.fInstallCerts);
        RTOutPrintf("Additional MSI parameters: %s\n",
                    Opts.szMsiProps[0] ? Opts.szMsiProps : "<None>");
    }

    do {
        if (!Opts.fExtractOnly && !g_StubGlobals.fSilentMode && !stubHostIsWow64()) {
            rcExit =
                stubReportError("32-bit Windows hosts are not supported by this Tolvane release.");
            break;
        }
        if (rcNoted != SUCCESS)
            break;

        if (!Opts.szExtractDir[0]) {
            int rc = RTPathTempDir(Opts.szExtractDir, sizeof(Opts.szExtractDir));
            if (RT_SUCCESS(rc))
                rc = RTPathAddTail(Opts.szExtractDir, sizeof(Opts.szExtractDir), kDefaultDirName);
            if (RT_FAILURE(rc)) {
                rcExit = stubReportError("Failed to determine extraction path (%Rrc)", rc);
                break;
            }
        }
        RTPathToBackslashes(Opts.szExtractDir);
        if (Opts.szLogFile[0]) {
            rcExit = stubCheckLogFile(Opts);
            if (rcExit != 0)
                break;
        }

        const void *pvManifest = nullptr;
        DWORD cbManifest = 0;
        int rc = stubFindPackageResource(STUB_RESNAME_MANIFEST, &pvManifest, &cbManifest);
        // A manifest too short to hold its count would be read past its end.
        if (RT_SUCCESS(rc) && cbManifest <= offsetof(STUBMANIFEST, cPackages))
            rc = ERR_BAD_EXECUTABLE_FORMAT;
        if (RT_FAILURE(rc)) {
            rcExit = stubReportError("Internal package error: Manifest not found (%Rrc)", rc);
            break;
        }
        unsigned cPackages = static_cast<const STUBMANIFEST *>(pvManifest)->cPackages;

        g_StubGlobals.TempList.pNext = g_StubGlobals.TempList.pPrev = &g_StubGlobals.TempList;
        bool fCreatedExtractDir = false;
        rcExit = stubExtractPackages(cPackages, Opts.szExtractDir, Opts.fExtractOnly,
                                     &fCreatedExtractDir);
        if (rcExit == 0) {
            if (Opts.fExtractOnly)
                stubReportInfo("Files were extracted to: %s", Opts.szExtractDir);
            else
                rcExit = stubInstallExtracted(Opts, cPackages, fCreatedExtractDir);
        }
        stubReleaseTempItems();
    } while (0);

    // Only a console of our own is given up; one we were started with stays the parent's.
    if (fAllocatedConsole)
        FreeConsole();
    hInstanceMutex.reset();
    if (rcExit == 3010 && Opts.fIgnoreReboot)
        return 0;
    return rcExit;
}
