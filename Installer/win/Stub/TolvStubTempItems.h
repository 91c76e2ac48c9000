// Installer/win/Stub/TolvStubTempItems.h: the registry of everything a run put on disk
// (g_StubGlobals.TempList), the packages it holds open, and their removal with bounded retries.
#pragma once

#include "TolvStub.h"

/** One registered temporary item: the links, the kind, the hold and the path, in one
 *  allocation. */
struct STUBTEMPENTRY
{
    STUBLISTNODE Node;
    bool fIsFile;      ///< true: deleted as a file; false: removed as a tree
    RTFILE hHeld;      ///< the run's hold on the file, NIL_RTFILE when it holds none
    uint64_t idFile;   ///< the file's identity on its volume at registration; 0: unknown
    uint32_t idVolume; ///< the volume's serial number at registration
    char szPath[1];    ///< UTF-8 path as registered, the rest of the allocation
};

/** Puts pszPath at the front of the registry and returns its entry; null after reporting
 *  "Out of memory!". A file's identity is taken now: the clean-up deletes only that file, never
 *  what another process put at its name since (a link above all, which some systems follow
 *  when a name is deleted). */
STUBTEMPENTRY *stubRegisterTempItem(const char *pszPath, bool fIsFile);

/** Gives the entry the run's hold hHeld on its file; the hold is let go when the entry is
 *  removed or released. */
void stubHoldTempItem(STUBTEMPENTRY *pEntry, RTFILE hHeld);

/** Removes one entry now: lets go of its hold, deletes the file (also when its bytes are no
 *  longer what the run wrote, but not when another file or a link stands at its name) and frees
 *  the entry. */
void stubRemoveTempItem(STUBTEMPENTRY *pEntry);

/** Removes every registered item, newest first, with bounded retries, then pszExtractDir itself
 *  unless null. What cannot be removed is reported once and stays registered. */
void stubRemoveTempItems(const char *pszExtractDir);

/** Lets go of every hold, then unlinks and frees every entry without touching the disk. */
void stubReleaseTempItems(void);
