// Installer/win/Stub/TolvStubDriver.cpp: the installer's main routine after runtime
// initialisation: command line, single instance, console, host check, extraction directory, and
// the fixed order of extraction, custom files, certificates, installation and clean-up.
#include "TolvStub.h"

#include <stdio.h>

STUBGLOBALS g_StubGlobals = {{&g_StubGlobals.TempList, &g_StubGlobals.TempList}, false, 0};

namespace {

/** Local to the logon session: a second installer under another user may run. */
constexpr const char *s_pszInstanceMutex = "TolvStubInstaller";
constexpr const char *s_pszTitle = "Tolvane Installer";
constexpr const char *s_pszDefaultDirName = "Tolvane";
constexpr const char *s_pszReinstallProps = "REINSTALLMODE=vomus REINSTALL=ALL";
/** Last in the property text, so that no earlier assignment overrides it. */
constexpr const char *s_pszUninstallProps = "REMOVE=ALL";

constexpr size_t s_cbMsiProps = 4096;

const RTOPTIONDEF s_aOptions[] = {
    {"--extract", 'x', RTOPT_KIND_NOTHING},
    {"-extract", 'x', RTOPT_KIND_NOTHING},
    {"/extract", 'x', RTOPT_KIND_NOTHING},
    {"--silent", 's', RTOPT_KIND_NOTHING},
    {"-silent", 's', RTOPT_KIND_NOTHING},
    {"/silent", 's', RTOPT_KIND_NOTHING},
    {"--no-silent-cert", 'c', RTOPT_KIND_NOTHING},
    {"-no-silent-cert", 'c', RTOPT_KIND_NOTHING},
    {"/no-silent-cert", 'c', RTOPT_KIND_NOTHING},
    {"--logging", 'l', RTOPT_KIND_NOTHING},
    {"-logging", 'l', RTOPT_KIND_NOTHING},
    {"/logging", 'l', RTOPT_KIND_NOTHING},
    {"--path", 'p', RTOPT_KIND_STRING},
    {"-path", 'p', RTOPT_KIND_STRING},
    {"/path", 'p', RTOPT_KIND_STRING},
    {"--msiparams", 'm', RTOPT_KIND_STRING},
    {"-msiparams", 'm', RTOPT_KIND_STRING},
    {"--reinstall", 'f', RTOPT_KIND_NOTHING},
    {"-reinstall", 'f', RTOPT_KIND_NOTHING},
    {"/reinstall", 'f', RTOPT_KIND_NOTHING},
    {"--ignore-reboot", 'r', RTOPT_KIND_NOTHING},
    {"--verbose", 'v', RTOPT_KIND_NOTHING},
    {"-verbose", 'v', RTOPT_KIND_NOTHING},
    {"/verbose", 'v', RTOPT_KIND_NOTHING},
    {"--version", 'V', RTOPT_KIND_NOTHING},
    {"-version", 'V', RTOPT_KIND_NOTHING},
    {"/version", 'V', RTOPT_KIND_NOTHING},
    {"-v", 'V', RTOPT_KIND_NOTHING},
    {"--help", 'h', RTOPT_KIND_NOTHING},
    {"-help", 'h', RTOPT_KIND_NOTHING},
    {"/help", 'h', RTOPT_KIND_NOTHING},
    {"/?", 'h', RTOPT_KIND_NOTHING},
    {"--uninstall", 'u', RTOPT_KIND_NOTHING},
    {"-uninstall", 'u', RTOPT_KIND_NOTHING},
    {"/uninstall", 'u', RTOPT_KIND_NOTHING},
    {"/x", 'u', RTOPT_KIND_NOTHING}, // as msiexec spells it
};

const char s_szHelpFormat[] =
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
        rc = RTStrCatBounded(pszMsiProps, s_cbMsiProps, " ");
    if (RT_SUCCESS(rc))
        rc = RTStrCatBounded(pszMsiProps, s_cbMsiProps, pszMore);
    if (rc == ERR_BUFFER_TOO_SMALL)
        return stubReportError("MSI parameters are too long.");
    return 0;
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
    char szExtractDir[RT_PATH_BUFFER_SIZE] = {};
    char szMsiProps[s_cbMsiProps] = {};
};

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
            if (pszExt && RTStrCompareAsciiNoCase(pszExt, ".msi") == 0)
                rcPackage = stubInstallMsi(szPath, Opts.szMsiProps, Opts.fLoggingWanted);
            else if (pszExt && RTStrCompareAsciiNoCase(pszExt, ".cab") == 0)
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
    HANDLE hInstanceMutex = CreateMutexA(nullptr, FALSE, s_pszInstanceMutex);
    if (hInstanceMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(hInstanceMutex);
        return 1;
    }

    static STUBRUNOPTS s_Opts; // 8 KiB of text buffers: kept off the stack
    STUBRUNOPTS &Opts = s_Opts;
    Opts = STUBRUNOPTS();
    int rcExit = 0;

    RTOPTIONSTATE State;
    RTOptParseInit(&State, cArgs, papszArgs, s_aOptions, RT_ELEMENTS(s_aOptions), 1, 0);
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
            stubReportInfo(s_szHelpFormat, s_pszTitle, TOLVSTUB_VERSION_MAJOR,
                           TOLVSTUB_VERSION_MINOR, TOLVSTUB_VERSION_BUILD,
                           TOLVSTUB_VERSION_REVISION, papszArgs[0], papszArgs[0]);
            Opts.fStopAfterParse = true;
            break;
        case 'c':
            Opts.fInstallCerts = false;
            break;
        case 'f':
            rcExit = stubAppendMsiProps(Opts.szMsiProps, s_pszReinstallProps);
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
        case 's':
            g_StubGlobals.fSilentMode = true;
            break;
        case 'v':
            g_StubGlobals.cVerboseLevel++;
            break;
        case 'x':
            Opts.fExtractOnly = true;
            break;
        default:
            if (rc == INF_NOT_AN_OPTION && Opts.szMsiProps[0]) {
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
        rcExit = stubAppendMsiProps(Opts.szMsiProps, s_pszUninstallProps);
    int rcNoted = rcExit != 0 ? ERR_PARSE_FAILED : SUCCESS;

    if (rcNoted == SUCCESS && g_StubGlobals.cVerboseLevel != 0) {
        if (!AllocConsole()) {
            stubReportError("Unable to allocate console, error = %ld\n", (long)GetLastError());
            if (hInstanceMutex)
                CloseHandle(hInstanceMutex);
            return 1;
        }
        // Opened for reading too: a console handle without read access fails GetConsoleMode, and
        // the streams would then write ANSI bytes that the console shows in its OEM code page.
        freopen("CONOUT$", "w+", stdout);
        setvbuf(stdout, nullptr, _IONBF, 0);
        freopen("CONOUT$", "w+", stderr);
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
                rc = RTPathAddTail(Opts.szExtractDir, sizeof(Opts.szExtractDir),
                                   s_pszDefaultDirName);
            if (RT_FAILURE(rc)) {
                rcExit = stubReportError("Failed to determine extraction path (%Rrc)", rc);
                break;
            }
        }
        RTPathToBackslashes(Opts.szExtractDir);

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

    if (g_StubGlobals.cVerboseLevel != 0)
        FreeConsole();
    if (hInstanceMutex)
        CloseHandle(hInstanceMutex);
    if (rcExit == 3010 && Opts.fIgnoreReboot)
        return 0;
    return rcExit;
}
