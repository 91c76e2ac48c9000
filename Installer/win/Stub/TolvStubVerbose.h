// Installer/win/Stub/TolvStubVerbose.h: the verbose report on a console of the run's own: what the
// options say, then what the run will do.
#pragma once

#include "../../common/TolvStubOptions.h"

/** Gives the report a console: a new one (*pfAllocated, to be freed at the end), or the one the
 *  process already has (started from one). Returns 0, or 1 after reporting "Unable to allocate
 *  console, error = %ld". */
int stubOpenVerboseConsole(bool *pfAllocated);

/** The report's first four lines: silent, logging, the certificate option and the property
 *  text. Logging is also enabled by a log file of the user's. */
void stubPrintVerboseOptions(const STUBOPTIONS *pOpts);

/** The lines after them, once the run knows its directory: the action, whether this run
 *  installs the certificates, the extraction directory, the log file (null: none), the exit
 *  codes and the wait while Windows Installer is busy. */
void stubPrintVerboseRun(const STUBOPTIONS *pOpts, const char *pszExtractDir,
                         const char *pszLogFile);

/** Whether the run installs the certificates: a silent install, not told otherwise. */
bool stubRunInstallsCerts(const STUBOPTIONS *pOpts);
