// Installer/win/Stub/TolvStubVerbose.cpp: the verbose report and its console.
#include "TolvStubVerbose.h"

#include "TolvStub.h"
#include "TolvStubConsole.h"
#include "TolvStubMessages.h"

// Gives the verbose report a console and prints it in two parts, first the options as given and
// then what the run makes of them. The console has to be opened before either part is printed, so
// that the streams lead to it. The printing functions only read the options and keep no state
// between them.
int stubOpenVerboseConsole(bool *pfAllocated)
{
    *pfAllocated = false;
    if (AllocConsole()) {
        *pfAllocated = true;
        stubReopenStreamsOnConsole();
    } else if (GetLastError() == ERROR_ACCESS_DENIED)
        // The process has a console already (started from one): the report goes there, or
        // wherever the streams were redirected to.
        stubAttachConsoleStreams();
    else
        return stubReportError("Unable to allocate console, error = %ld\n", (long)GetLastError());
    return 0;
}

// The option alone is not enough: an interactive run, an uninstall or an extraction yields false
// even with fInstallCerts set.
bool stubRunInstallsCerts(const STUBOPTIONS *pOpts)
{
    return pOpts->fSilent && pOpts->fInstallCerts && !pOpts->fUninstall && !pOpts->fExtractOnly;
}

void stubPrintVerboseOptions(const STUBOPTIONS *pOpts)
{
    RTOutPrintf("Silent installation      : %RTbool\n", pOpts->fSilent);
    RTOutPrintf("Logging enabled          : %RTbool\n",
                pOpts->fLoggingWanted || pOpts->szLogFile[0] != '\0');
    RTOutPrintf("Certificate installation : %RTbool\n", pOpts->fInstallCerts);
    RTOutPrintf("Additional MSI parameters: %s\n",
                pOpts->szMsiProps[0] ? pOpts->szMsiProps : "<None>");
}

void stubPrintVerboseRun(const STUBOPTIONS *pOpts, const char *pszExtractDir,
                         const char *pszLogFile)
{
    // Extraction is tested first, so a run with both fExtractOnly and fUninstall set is reported
    // as "extract".
    const char *pszAction = pOpts->fExtractOnly ? "extract"
                            : pOpts->fUninstall ? "uninstall"
                                                : "install";
    RTOutPrintf("Action                   : %s\n", pszAction);
    // This can differ from the certificate line of the options: with fInstallCerts set but fSilent
    // clear, that one shows true and this one false.
    RTOutPrintf("Installs certificates    : %RTbool\n", stubRunInstallsCerts(pOpts));
    RTOutPrintf("Extraction directory     : %s\n", pszExtractDir);
    RTOutPrintf("Log file                 : %s\n", pszLogFile ? pszLogFile : "<None>");
    RTOutPrintf("Exit codes               : %s\n",
                pOpts->fMsiExitCodes ? "Windows Installer's results" : "0, 1, 3010");
    RTOutPrintf("Wait while busy          : %u s\n", pOpts->cSecWaitBusy);
}
