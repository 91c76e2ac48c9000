// Installer/win/Stub/TolvStubExtract.h: writing the packages of the container into the
// extraction directory, checked against their digests as they are written.
#pragma once

#include "../../common/TolvStubContainerView.h"

/** Writes the packages of the checked view pView that fit the host (every package when
 *  fExtractOnly) into pszExtractDir, creating it if needed (*pfCreatedDir tells). Every file is
 *  registered as a temporary item; with a hash table each is held from its check on and checked
 *  against its own digest. A damaged package is removed; an install run stops at it and removes
 *  what it wrote, an extract-only run checks and leaves every other package. An extract-only run
 *  ends with the registry released. Returns 0, or 1 after reporting the failure. */
int stubExtractPackages(const STUBCONTAINERVIEW *pView, const char *pszExtractDir,
                        bool fExtractOnly, bool *pfCreatedDir);
