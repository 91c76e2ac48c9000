// Installer/win/Stub/TolvStubTempItems.cpp: the registry of everything a run put on disk, the
// holds on its packages, and their removal with bounded retries.
#include "TolvStubTempItems.h"

#include "TolvStubMessages.h"

#include <zema/thread.h>

#include <stddef.h>
#include <string.h>

STUBGLOBALS g_StubGlobals = {{&g_StubGlobals.TempList, &g_StubGlobals.TempList}, false, 0};

namespace {

constexpr const char *kTempItemsTag = "Installer/win/Stub/TolvStubTempItems";

/** Removal passes and the pauses after each but the last: 100 ms, then 3 s three times, so a
 *  file another process still holds gets about nine seconds to be let go. */
constexpr unsigned kcRemovePasses = 5;
constexpr DWORD kacMsAfterPass[kcRemovePasses - 1] = {100, 3000, 3000, 3000};

bool stubListIsEmpty(const STUBLISTNODE *pHead)
{
    return pHead->pNext == pHead;
}

void stubListUnlink(STUBLISTNODE *pNode)
{
    pNode->pPrev->pNext = pNode->pNext;
    pNode->pNext->pPrev = pNode->pPrev;
}

bool stubRemovedOrGone(int rc)
{
    return RT_SUCCESS(rc) || rc == ERR_NO_SUCH_FILE || rc == ERR_NO_SUCH_PATH;
}

void stubLetGo(STUBTEMPENTRY *pEntry)
{
    if (pEntry->hHeld != NIL_RTFILE)
        RTFileCloseHandle(pEntry->hHeld);
    pEntry->hHeld = NIL_RTFILE;
}

void stubDropEntry(STUBTEMPENTRY *pEntry)
{
    stubLetGo(pEntry);
    stubListUnlink(&pEntry->Node);
    RTMemBlockFree(pEntry);
}

/** Deletes the entry's file if what stands at its name is still that file. Another object there
 *  (a link, another file renamed over it) is not the run's: it is left alone and counts as
 *  removed. Returns the status of the removal. */
int stubRemoveFileEntry(const STUBTEMPENTRY *pEntry)
{
    if (pEntry->idFile) {
        RTFSOBJINFO Info;
        int rc = RTPathQueryObjInfo(pEntry->szPath, &Info, RTFSOBJ_ADD_UNIX, RTPATHQUERY_NO_FOLLOW);
        // Wine shows a host-side symbolic link as the file it leads to, and deletes that file
        // when asked to delete the link's name; only the identity tells them apart.
        if (RT_SUCCESS(rc)
            && (Info.u.unix.inodeId != pEntry->idFile || Info.u.unix.device != pEntry->idVolume
                || (Info.mode & RTMODE_DOS_REPARSE)))
            return SUCCESS;
    }
    return RTFileRemove(pEntry->szPath);
}

STUBTEMPENTRY *stubEntryOf(STUBLISTNODE *pNode)
{
    return reinterpret_cast<STUBTEMPENTRY *>(pNode);
}

/** One pass over the registry, newest entry first; fFinal reports what stays. Returns whether
 *  entries remain. */
bool stubRemovePass(bool fFinal)
{
    STUBLISTNODE *pHead = &g_StubGlobals.TempList;
    for (STUBLISTNODE *pNode = pHead->pNext; pNode != pHead;) {
        STUBLISTNODE *pNext = pNode->pNext;
        STUBTEMPENTRY *pEntry = stubEntryOf(pNode);
        int rc = pEntry->fIsFile ? stubRemoveFileEntry(pEntry) : RTDirDeleteTree(pEntry->szPath, 0);
        bool fDrop = stubRemovedOrGone(rc);
        if (!fDrop && !pEntry->fIsFile && rc == ERR_DIRECTORY_HAS_ENTRIES)
            fDrop = fFinal; // something the tree walk cannot remove; give up on it quietly
        else if (!fDrop && fFinal)
            stubReportError(pEntry->fIsFile ? "Failed to delete temporary file '%s': %Rrc"
                                            : "Failed to delete temporary directory '%s': %Rrc",
                            pEntry->szPath, rc);
        if (fDrop)
            stubDropEntry(pEntry);
        pNode = pNext;
    }
    return !stubListIsEmpty(pHead);
}

} // namespace

STUBTEMPENTRY *stubRegisterTempItem(const char *pszPath, bool fIsFile)
{
    size_t cchPath = strlen(pszPath);
    STUBTEMPENTRY *pEntry = static_cast<STUBTEMPENTRY *>(
        RTMemBlockAlloc(offsetof(STUBTEMPENTRY, szPath) + cchPath + 1, kTempItemsTag));
    if (!pEntry) {
        stubReportError("Out of memory!");
        return nullptr;
    }
    pEntry->fIsFile = fIsFile;
    pEntry->hHeld = NIL_RTFILE;
    pEntry->idFile = 0;
    pEntry->idVolume = 0;
    RTFSOBJINFO Info;
    if (fIsFile
        && RT_SUCCESS(RTPathQueryObjInfo(pszPath, &Info, RTFSOBJ_ADD_UNIX, RTPATHQUERY_NO_FOLLOW))
        && !(Info.mode & RTMODE_DOS_REPARSE)) {
        pEntry->idFile = Info.u.unix.inodeId;
        pEntry->idVolume = Info.u.unix.device;
    }
    memcpy(pEntry->szPath, pszPath, cchPath + 1);
    STUBLISTNODE *pHead = &g_StubGlobals.TempList;
    pEntry->Node.pNext = pHead->pNext;
    pEntry->Node.pPrev = pHead;
    pHead->pNext->pPrev = &pEntry->Node;
    pHead->pNext = &pEntry->Node;
    return pEntry;
}

void stubHoldTempItem(STUBTEMPENTRY *pEntry, RTFILE hHeld)
{
    stubLetGo(pEntry);
    pEntry->hHeld = hHeld;
}

void stubRemoveTempItem(STUBTEMPENTRY *pEntry)
{
    stubLetGo(pEntry);
    if (pEntry->fIsFile)
        stubRemoveFileEntry(pEntry);
    else
        RTDirDeleteTree(pEntry->szPath, 0);
    stubDropEntry(pEntry);
}

void stubRemoveTempItems(const char *pszExtractDir)
{
    // The clean-up follows the last installation: nothing needs the holds any more.
    STUBLISTNODE *pHead = &g_StubGlobals.TempList;
    for (STUBLISTNODE *pNode = pHead->pNext; pNode != pHead; pNode = pNode->pNext)
        stubLetGo(stubEntryOf(pNode));
    for (unsigned iPass = 0; iPass < kcRemovePasses; iPass++) {
        bool fFinal = iPass == kcRemovePasses - 1;
        bool fLeft = stubRemovePass(fFinal);
        if (!fLeft || fFinal) {
            if (!pszExtractDir)
                return;
            int rc = RTDirDelete(pszExtractDir);
            if (stubRemovedOrGone(rc) || fFinal)
                return;
        }
        RTThreadSleep(kacMsAfterPass[iPass]);
    }
}

void stubReleaseTempItems(void)
{
    STUBLISTNODE *pHead = &g_StubGlobals.TempList;
    while (!stubListIsEmpty(pHead))
        stubDropEntry(stubEntryOf(pHead->pNext));
}
