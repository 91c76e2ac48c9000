// Installer/win/Stub/TolvStubTempItems.h: the registry of everything a run put on disk
// (g_StubGlobals.TempList), the packages it holds open, and their removal with bounded retries.
#pragma once

#include "TolvStub.h"

/** One registered temporary item: the links, the kind, the hold and the path, in one
 *  allocation. */
struct STUBTEMPENTRY
{
    STUBLISTNODE Node;
    bool fIsFile;   ///< true: deleted as a file; false: removed as a tree
    RTFILE hHeld;   ///< the run's hold on the file, NIL_RTFILE when it holds none
    char szPath[1]; ///< UTF-8 path as registered, the rest of the allocation
};

/** Puts pszPath at the front of the registry and returns its entry; null after reporting
 *  "Out of memory!". */
STUBTEMPENTRY *stubRegisterTempItem(const char *pszPath, bool fIsFile);

/** Gives the entry the run's hold hHeld on its file; the hold is let go when the entry is
 *  removed or released. */
void stubHoldTempItem(STUBTEMPENTRY *pEntry, RTFILE hHeld);

/** Removes one entry now: lets go of its hold, deletes the file (whatever lies under its name:
 *  it is not what the run wrote) and frees the entry. */
void stubRemoveTempItem(STUBTEMPENTRY *pEntry);

/** Removes every registered item, newest first, with bounded retries, then pszExtractDir itself
 *  unless null. What cannot be removed is reported once and stays registered. */
void stubRemoveTempItems(const char *pszExtractDir);

/** Lets go of every hold, then unlinks and frees every entry without touching the disk. */
void stubReleaseTempItems(void);
