// Installer/win/Stub/TolvStubExtractDir.cpp: the extraction directory: the default or the
// user's, judged before use, made with every missing level owner-only, and what the run made of
// it removed again.
#include "TolvStubExtractDir.h"

#include "TolvStubMessages.h"

#include "../../common/TolvStubNames.h"

#include <string.h>

namespace {

constexpr const char *kDefaultDirName = "Tolvane";

/** Owner only: the packages are not for other users of the machine to swap. */
constexpr uint32_t kfExtractDirMode = 0700;

/** Fresh names tried for a unique directory before the run gives up: another account can take
 *  a name it guessed, but not all of these. */
constexpr unsigned kcUniqueTries = 32;

/** Why a directory is not used, in the message's words. */
const char *stubTrustReason(uint32_t uVerdict)
{
    switch (uVerdict) {
    case RTDIRTRUST_REPARSE_POINT:
        return "it is a link or another reparse point";
    case RTDIRTRUST_FOREIGN_OWNER:
        return "another account owns it";
    default:
        return "other accounts may write to it";
    }
}

/** Whether the directory of pDir, if it exists, may be used: *ppszReason is null when it may.
 *  Returns whether there is a directory (or, for the default, anything) at its name. */
bool stubJudgeDir(const STUBEXTRACTDIR *pDir, const char **ppszReason)
{
    *ppszReason = nullptr;
    uint32_t uVerdict = RTDIRTRUST_PRIVATE;
    int rc = RTDirQueryTrust(pDir->szPath, &uVerdict);
    if (rc == ERR_NO_SUCH_FILE || rc == ERR_NO_SUCH_PATH)
        return false;
    // Anything else at the default's name would block every run; a file at the user's name
    // fails to be made, as it always did.
    if (rc == ERR_EXPECTED_DIRECTORY && !pDir->fDefault)
        return false;
    if (rc == ERR_EXPECTED_DIRECTORY)
        *ppszReason = "it is not a directory";
    else if (RT_FAILURE(rc))
        *ppszReason = "its owner and access cannot be read";
    else if (uVerdict != RTDIRTRUST_PRIVATE)
        *ppszReason = stubTrustReason(uVerdict);
    return true;
}

/** A name beside the default directory that nothing has yet: "Tolvane-" and eight hex digits
 *  that another account would have to guess (a name taken gets another try). Returns 0, or 1
 *  after reporting. */
int stubUniqueName(STUBEXTRACTDIR *pDir, const char *pszBase, unsigned iTry)
{
    static uint32_t s_uMix = 0;
    LARGE_INTEGER Now;
    QueryPerformanceCounter(&Now);
    s_uMix = (s_uMix * 1664525u + 1013904223u) ^ ((uint32_t)Now.QuadPart * 2654435761u)
             ^ (GetCurrentProcessId() << 16) ^ iTry;
    char szName[32];
    RTStrPrintf(szName, sizeof(szName), "%s-%08x", kDefaultDirName, s_uMix);
    int rc = RTPathJoin(pDir->szPath, sizeof(pDir->szPath), pszBase, szName);
    if (RT_FAILURE(rc))
        return stubReportError("Failed to determine extraction path (%Rrc)", rc);
    return 0;
}

/** Picks a new unique name beside the default directory into pDir. Returns 0 or 1 (reported). */
int stubChooseUnique(STUBEXTRACTDIR *pDir, unsigned iTry)
{
    char szBase[RT_PATH_BUFFER_SIZE];
    RTStrCopyBounded(szBase, sizeof(szBase), pDir->szPath); // the same size: it fits
    RTPathCutToDir(szBase);
    pDir->fUnique = true;
    return stubUniqueName(pDir, szBase, iTry);
}

/** Removes pszDeepest and the levels above it down to the length cchFirstMade, each only while
 *  empty. */
void stubRemoveLevels(char *pszDeepest, size_t cchFirstMade)
{
    while (strlen(pszDeepest) >= cchFirstMade) {
        int rc = RTDirDelete(pszDeepest);
        if (RT_FAILURE(rc) && rc != ERR_NO_SUCH_FILE && rc != ERR_NO_SUCH_PATH)
            return; // not empty: what is inside keeps its parents
        size_t const cchBefore = strlen(pszDeepest);
        RTPathCutToDir(pszDeepest);
        if (strlen(pszDeepest) >= cchBefore)
            return;
    }
}

/** Makes the directory of pDir and every missing level above it, owner-only, and records the
 *  shallowest level made. Returns SUCCESS or the failure (the levels made are removed again). */
int stubMakeTree(STUBEXTRACTDIR *pDir)
{
    char szPath[RT_PATH_BUFFER_SIZE], szLevel[RT_PATH_BUFFER_SIZE];
    RTStrCopyBounded(szPath, sizeof(szPath), pDir->szPath); // the same size: they fit
    RTPathTrimSeparators(szPath);
    size_t const cchPath = strlen(szPath);
    size_t const cchRoot = RTPathRootLength(szPath);
    // The deepest level that stands already; the levels below it are missing. The default
    // directory is made alone, in the temporary directory as found.
    size_t cchExisting = 0;
    RTStrCopyBounded(szLevel, sizeof(szLevel), szPath);
    if (pDir->fDefault)
        RTPathSplitOffsets(szLevel, &cchExisting, nullptr, nullptr);
    while (!pDir->fDefault) {
        size_t cchDir = 0;
        RTPathSplitOffsets(szLevel, &cchDir, nullptr, nullptr);
        if (cchDir <= cchRoot || cchDir >= strlen(szLevel))
            break;
        szLevel[cchDir] = '\0';
        if (RTDirIsPresent(szLevel)) {
            cchExisting = cchDir;
            break;
        }
    }
    size_t cchFirstMade = 0;
    for (size_t off = (cchExisting ? cchExisting : cchRoot) + 1; off <= cchPath; off++) {
        if ((off < cchPath && szPath[off] != '\\') || szPath[off - 1] == '\\')
            continue; // a level ends at each single separator and at the end
        memcpy(szLevel, szPath, off);
        szLevel[off] = '\0';
        int rc = RTDirMake(szLevel, kfExtractDirMode, 0);
        if (rc == ERR_EXISTS_ALREADY && off < cchPath && RTDirIsPresent(szLevel))
            continue; // made by someone else meanwhile: not the run's to remove
        if (RT_FAILURE(rc)) {
            if (cchFirstMade) {
                szLevel[off] = '\0';
                RTPathCutToDir(szLevel);
                stubRemoveLevels(szLevel, cchFirstMade);
            }
            return rc;
        }
        if (!cchFirstMade)
            cchFirstMade = off;
    }
    pDir->fCreated = true;
    pDir->cchFirstMade = cchFirstMade;
    return SUCCESS;
}

/** In a directory the run did not make: the first package of pView written by this run whose
 *  target already stands there is refused. Returns 0 or 1 (reported). */
int stubCheckNoTargetExists(const STUBEXTRACTDIR *pDir, const STUBCONTAINERVIEW *pView)
{
    for (unsigned i = 0; i < pView->cPackages; i++) {
        const STUBVIEWPACKAGE *pPkg = &pView->aPackages[i];
        if (!stubViewPackageWanted(pPkg, false))
            continue;
        char szPath[RT_PATH_BUFFER_SIZE];
        int rc = RTPathJoin(szPath, sizeof(szPath), pDir->szPath, pPkg->pHdr->szTargetName);
        if (RT_FAILURE(rc))
            return stubReportError("Internal error: RTPathJoin failed: %Rrc", rc);
        RTFSOBJINFO Info;
        // Whatever stands there, a link included: it is somebody's, and not ours to replace.
        rc = RTPathQueryObjInfo(szPath, &Info, RTFSOBJ_ADD_NOTHING, RTPATHQUERY_NO_FOLLOW);
        if (rc != ERR_NO_SUCH_FILE && rc != ERR_NO_SUCH_PATH)
            return stubReportError("'%s' already exists; choose an empty directory with --path.",
                                   szPath);
    }
    return 0;
}

} // namespace

int stubResolveExtractDir(const char *pszOption, STUBEXTRACTDIR *pDir)
{
    int rc = RTStrCopyBounded(pDir->szPath, sizeof(pDir->szPath), pszOption);
    pDir->fDefault = !pDir->szPath[0];
    pDir->fUnique = pDir->fCreated = false;
    pDir->cchFirstMade = 0;
    if (pDir->fDefault) {
        rc = RTDirQueryAccountTemp(pDir->szPath, sizeof(pDir->szPath), nullptr);
        if (RT_SUCCESS(rc))
            rc = RTPathAddTail(pDir->szPath, sizeof(pDir->szPath), kDefaultDirName);
    }
    if (RT_FAILURE(rc))
        return stubReportError("Failed to determine extraction path (%Rrc)", rc);
    RTPathToBackslashes(pDir->szPath);

    const char *pszReason = nullptr;
    if (!stubJudgeDir(pDir, &pszReason) || !pszReason)
        return 0;
    if (!pDir->fDefault)
        return stubReportError("The extraction directory '%s' is not safe to use (%s); remove it "
                               "or choose another with --path.",
                               pDir->szPath, pszReason);
    // Left alone: whoever prepared it keeps it, and cannot stop the run by having prepared it.
    return stubChooseUnique(pDir, 0);
}

int stubMakeExtractDir(STUBEXTRACTDIR *pDir, const STUBCONTAINERVIEW *pView, bool fExtractOnly)
{
    for (unsigned iTry = 1;; iTry++) {
        const char *pszReason = nullptr;
        if (!stubJudgeDir(pDir, &pszReason)) {
            int rc = stubMakeTree(pDir);
            if (RT_SUCCESS(rc))
                return 0;
            // A unique name taken between the look and the make gets another try.
            if (rc != ERR_EXISTS_ALREADY || !pDir->fUnique || iTry >= kcUniqueTries)
                return stubReportError("Failed to create extraction path '%s': %Rrc", pDir->szPath,
                                       rc);
        } else if (!pDir->fUnique && !pszReason) {
            if (!fExtractOnly && !pDir->fDefault)
                return stubCheckNoTargetExists(pDir, pView);
            return 0;
        } else if (!pDir->fDefault)
            // Prepared since the directory step.
            return stubReportError("The extraction directory '%s' is not safe to use (%s); "
                                   "remove it or choose another with --path.",
                                   pDir->szPath, pszReason);
        else if (iTry >= kcUniqueTries)
            // A unique name that stands already is somebody else's, whatever its access.
            return stubReportError("Failed to create extraction path '%s': %Rrc", pDir->szPath,
                                   ERR_EXISTS_ALREADY);
        if (stubChooseUnique(pDir, iTry) != 0)
            return 1;
    }
}

void stubRemoveMadeLevels(const STUBEXTRACTDIR *pDir, bool fWithDir)
{
    if (!pDir->fCreated || pDir->cchFirstMade == 0)
        return;
    char szLevel[RT_PATH_BUFFER_SIZE];
    RTStrCopyBounded(szLevel, sizeof(szLevel), pDir->szPath); // the same size: it fits
    RTPathTrimSeparators(szLevel);
    if (!fWithDir) {
        size_t const cchBefore = strlen(szLevel);
        RTPathCutToDir(szLevel);
        if (strlen(szLevel) >= cchBefore)
            return;
    }
    stubRemoveLevels(szLevel, pDir->cchFirstMade);
}
