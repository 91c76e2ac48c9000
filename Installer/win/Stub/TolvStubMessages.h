// Installer/win/Stub/TolvStubMessages.h: the installer's two ways of telling its user something.
#pragma once

/** Messages: formatted with the format engine, shown in a box owned by the desktop or, in silent
 *  mode, written to standard error (behind the program name and "error: ") or standard output.
 *  stubReportError returns 1, the failure exit code, in every case. */
int stubReportError(const char *pszFormat, ...);
void stubReportInfo(const char *pszFormat, ...);
