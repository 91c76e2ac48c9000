// Installer/win/Stub/TolvStubCustomDir.h: the deployment's ".custom" directory beside the
// installer.
#pragma once

/** Copies the ".custom" directory beside the installer into pszExtractDir and registers the copy.
 *  Returns 0 (copied, or nothing to copy) or 1 (reported). */
int stubCopyCustomDir(const char *pszExtractDir);
