// Installer/win/Stub/TolvStubContainer.h: the container the installer carries in its own image,
// read into a view, and the host query that picks the packages that fit.
#pragma once

#include "../../common/TolvStubContainerView.h"

/** The view's reader for the installer's own image: the raw-data resource pszName, its bytes in
 *  place inside the loaded image (never copied or freed). A record whose entry places it outside
 *  the image's sections is ERR_BAD_EXECUTABLE_FORMAT, so nothing ever reads it; otherwise as
 *  FNSTUBFINDRECORD says. pvUser is not used. */
int stubFindImageRecord(void *pvUser, const char *pszName, bool fPackageData, STUBRECORD *pRecord);

/** Whether the cb bytes at pv lie inside one section of the installer's loaded image. *poffFile
 *  gets their offset in the image's file when they are that file's bytes, or UINT64_MAX when
 *  they are not (past a section's raw data, where it is zeros) or lie in no section. */
bool stubImageLocate(const void *pv, uint64_t cb, uint64_t *poffFile);

/** Reads the installer's own container into *pView (stubContainerViewInit over
 *  stubFindImageRecord, with this host). */
void stubOpenContainerView(STUBCONTAINERVIEW *pView);

/** Reports the first problem of the view that stops a run writing its packages (every package
 *  when fExtractOnly), in the installer's words. Returns 0, or 1 after reporting. */
int stubCheckContainerView(const STUBCONTAINERVIEW *pView, bool fExtractOnly);

/** An install or uninstall run of a container with a ".msi" of which none fits the host would
 *  do nothing and report success: it is refused with "No package of this installer fits this
 *  Windows (%s).". Returns 0, or after reporting 1 (1633 with fMsiExitCodes). A container
 *  without a ".msi" passes. */
int stubCheckHostFit(const STUBCONTAINERVIEW *pView, bool fMsiExitCodes);

/** Whether the 32-bit installer runs on 64-bit Windows; asked afresh at every call. */
bool stubHostIsWow64(void);
