// Installer/common/TolvStubNames.h: the installer's rules for the names it reads from its
// container and the paths it derives from them; portable (no Windows headers), so they are
// fuzzed on the host.
#pragma once

#include "TolvStubContainer.h"

/** SUCCESS when both names of the header end within their fields and the target is a plain file
 *  name (not empty, ".", "..", nor with a directory or drive part); ERR_BAD_NAME otherwise. */
int stubCheckPackageHeader(const STUBPACKAGEHDR *pHdr);

/** Cuts the UTF-8 path in place back to its directory, keeping a root ("C:\", "\") whole;
 *  a bare file name becomes ".". */
void RTPathCutToDir(char *pszPath);
