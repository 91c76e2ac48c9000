// Installer/win/Stub/TolvStubExtract.cpp: writing the packages into the extraction directory,
// each registered as a temporary item and, with a hash table, held and checked as it is written.
#include "TolvStubExtract.h"

#include "TolvStubMessages.h"
#include "TolvStubPayload.h"
#include "TolvStubProgress.h"
#include "TolvStubTempItems.h"
#include "TolvStubVerify.h"

namespace {

/** Write access to a new file only; others may read and delete it but not write it. A package
 *  is written under a name of its own and then renamed over its target name: whatever stood at
 *  that name (a symbolic link, a junction, a file with other names) is replaced as an entry and
 *  never written through, and nothing is ever created through a link (a new file fails on any
 *  existing name, a dangling link included). */
constexpr uint64_t kfPackageOpen =
    RTFOPEN_WRITE | RTFOPEN_DENY_WRITE | RTFOPEN_SHARE_DELETE | RTFOPEN_CREATE_NEW;
static_assert(kfPackageOpen == 0x262, "package file open flags");

/** Names tried for the file a package is written into before the run gives up. */
constexpr unsigned kcPartNames = 16;

/** A verified package is held from its check until the clean-up: read access, others may read
 *  it (Windows Installer opens it for reading with read sharing only) but not write, rename or
 *  delete it, so the bytes checked are the bytes installed. */
constexpr uint64_t kfPackageHold = RTFOPEN_READ | RTFOPEN_DENY_WRITE | RTFOPEN_OPEN_EXISTING;

/** Owner only: the packages are not for other users of the machine to swap. */
constexpr uint32_t kfExtractDirMode = 0700;

/** Packages go out in pieces of this size: under Wine one write of a whole large package from
 *  the mapped image took up to twice as long as the same bytes in pieces of 1 to 4 MiB (the
 *  source pages are brought in and copied while still cached). A piece is also how often a
 *  cancel is seen. */
constexpr size_t kcbWriteChunk = 4u << 20;

/** Writes the package pData piece by piece from the installer's file (or from the mapped image
 *  without it), never copied into memory of our own. A write that stops short is
 *  ERR_WRITE_FAILED; a cancel seen before a piece is ERR_USER_CANCELLED. */
int stubWritePackage(RTFILE hFile, const STUBRECORD *pData)
{
    STUBPAYLOADVIEW View(STUBPAYLOADVIEW::kcbLarge);
    for (size_t off = 0; off < pData->cbData;) {
        if (stubProgressCancelled())
            return ERR_USER_CANCELLED;
        size_t cbThis = pData->cbData - off < kcbWriteChunk ? pData->cbData - off : kcbWriteChunk;
        int rc = SUCCESS;
        const void *pvThis = View.bytes(pData, off, cbThis, &cbThis, &rc);
        if (!pvThis)
            return rc;
        size_t cbWritten = 0;
        rc = RTFileWriteBytes(hFile, pvThis, cbThis, &cbWritten);
        if (RT_FAILURE(rc))
            return rc;
        if (cbWritten != cbThis)
            return ERR_WRITE_FAILED;
        off += cbThis;
        stubProgressAdvance(cbThis);
    }
    return SUCCESS;
}

/** Creates the new file a package at pszPath is written into, beside it under a name that
 *  nothing has: pszPath with ".N.part". Returns the status of the last try; *phFile and pszPart
 *  are the file and its name on success. */
int stubCreatePartFile(const char *pszPath, char *pszPart, size_t cbPart, RTFILE *phFile)
{
    int rc = ERR_EXISTS_ALREADY;
    for (unsigned i = 0; i < kcPartNames && rc == ERR_EXISTS_ALREADY; i++) {
        if (RTStrPrintf(pszPart, cbPart, "%s.%u.part", pszPath, i) + 1 >= cbPart)
            return ERR_BUFFER_TOO_SMALL;
        rc = RTFileOpenPath(phFile, pszPart, kfPackageOpen);
    }
    return rc;
}

/** The packages a run writes, in container order: job i of the writer and of the verifier. */
struct STUBEXTRACTPLAN
{
    unsigned cJobs = 0;
    const STUBVIEWPACKAGE *apJobs[STUB_MAX_PACKAGES];
    STUBTEMPENTRY *apEntries[STUB_MAX_PACKAGES]; ///< each job's file, once written
    const char *apszNames[STUB_MAX_PACKAGES];    ///< each job's target name, for the window
};

/** Writes job iJob's package into pszExtractDir and registers it. Returns 0, or 1 after
 *  reporting (no partial file stays). */
int stubWriteJob(STUBEXTRACTPLAN *pPlan, unsigned iJob, const char *pszExtractDir)
{
    const STUBVIEWPACKAGE *pPkg = pPlan->apJobs[iJob];
    char szPath[RT_PATH_BUFFER_SIZE];
    int rc = RTPathJoin(szPath, sizeof(szPath), pszExtractDir, pPkg->pHdr->szTargetName);
    if (RT_FAILURE(rc))
        return stubReportError("Internal error: RTPathJoin failed: %Rrc", rc);
    char szPart[RT_PATH_BUFFER_SIZE];
    RTFILE hFile = NIL_RTFILE;
    rc = stubCreatePartFile(szPath, szPart, sizeof(szPart), &hFile);
    if (rc == ERR_BUFFER_TOO_SMALL)
        return stubReportError("Internal error: RTPathJoin failed: %Rrc", rc);
    if (RT_FAILURE(rc))
        return stubReportError("Error extracting package #%u: %Rrc", pPkg->iPackage, rc);
    stubProgressPackage(iJob);
    rc = stubWritePackage(hFile, &pPkg->Data);
    RTFileCloseHandle(hFile);
    if (RT_SUCCESS(rc))
        rc = RTFileMoveName(szPart, szPath, RTFILEMOVE_REPLACE);
    if (RT_FAILURE(rc)) {
        RTFileRemove(szPart);
        if (rc == ERR_USER_CANCELLED)
            return 1; // the person asked for it: nothing to say
        return stubReportError("Error extracting package #%u: %Rrc", pPkg->iPackage, rc);
    }
    pPlan->apEntries[iJob] = stubRegisterTempItem(szPath, true);
    if (!pPlan->apEntries[iJob]) {
        RTFileRemove(szPath);
        return 1;
    }
    return 0;
}

/** Holds job iJob's file for its check. Returns 0, or 1 after reporting (the file is gone). */
int stubHoldJob(STUBEXTRACTPLAN *pPlan, unsigned iJob, RTFILE *phHeld)
{
    STUBTEMPENTRY *pEntry = pPlan->apEntries[iJob];
    // Held before it is read back: what another process did to the file in between is in the
    // comparison, and from here on nothing can be done to it.
    int rc = RTFileOpenPath(phHeld, pEntry->szPath, kfPackageHold);
    if (RT_FAILURE(rc)) {
        stubRemoveTempItem(pEntry);
        pPlan->apEntries[iJob] = nullptr;
        return stubReportError("Error extracting package #%u: %Rrc", pPlan->apJobs[iJob]->iPackage,
                               rc);
    }
    stubHoldTempItem(pEntry, *phHeld);
    return 0;
}

/** Takes job iJob's check. Returns 0, or 1 after reporting that the package is damaged (or
 *  could not be read back) and removing what lies under its name. */
int stubCollectJob(STUBEXTRACTPLAN *pPlan, STUBVERIFIER &Verifier, unsigned iJob)
{
    STUBCHECKRESULT Result = Verifier.wait(iJob);
    if (RT_SUCCESS(Result.rc) && Result.fMatch)
        return 0;
    if (stubProgressCancelled()) // the check stopped short: the run ends without a word
        return 1;
    // Whatever lies there now is not the package: nobody installs it by mistake. Bytes in the
    // container that do not hash to the digest and a file that differs from them are both a
    // damaged package.
    const STUBVIEWPACKAGE *pPkg = pPlan->apJobs[iJob];
    stubRemoveTempItem(pPlan->apEntries[iJob]);
    pPlan->apEntries[iJob] = nullptr;
    if (RT_FAILURE(Result.rc))
        return stubReportError("Error extracting package #%u: %Rrc", pPkg->iPackage, Result.rc);
    return stubReportError("Package #%u (%s) is damaged: SHA-256 mismatch.", pPkg->iPackage,
                           pPkg->pHdr->szTargetName);
}

/** Makes the directory if needed, then writes every job and, with pVerifier, checks it. An install
 * run stops at the first failure; an extract-only run goes on past a damaged package, so every good
 * one is left. Returns 0, or 1 after reporting. */
int stubWriteAndCheck(STUBEXTRACTPLAN *pPlan, const char *pszExtractDir, bool fExtractOnly,
                      STUBVERIFIER *pVerifier, bool *pfCreatedDir)
{
    if (!RTDirIsPresent(pszExtractDir)) {
        int rc = RTDirMake(pszExtractDir, kfExtractDirMode, 0);
        if (RT_FAILURE(rc))
            return stubReportError("Failed to create extraction path '%s': %Rrc", pszExtractDir,
                                   rc);
        *pfCreatedDir = true;
    }

    unsigned cStarted = 0;
    for (unsigned iJob = 0; iJob < pPlan->cJobs; iJob++) {
        if (stubWriteJob(pPlan, iJob, pszExtractDir) != 0 || stubProgressCancelled())
            return 1;
        if (!pVerifier)
            continue;
        RTFILE hHeld = NIL_RTFILE;
        if (stubHoldJob(pPlan, iJob, &hHeld) != 0)
            return 1;
        pVerifier->start(iJob, hHeld);
        cStarted++;
        // An install run ends at its first damaged package: the rest need not be written.
        if (!fExtractOnly && pVerifier->anyBad())
            break;
    }
    int rcExit = 0;
    for (unsigned iJob = 0; iJob < cStarted; iJob++)
        if (stubCollectJob(pPlan, *pVerifier, iJob) != 0) {
            rcExit = 1;
            if (!fExtractOnly)
                return 1;
        }
    return rcExit;
}

} // namespace

int stubExtractPackages(const STUBCONTAINERVIEW *pView, const char *pszExtractDir,
                        bool fExtractOnly, bool *pfCreatedDir)
{
    *pfCreatedDir = false;
    static STUBEXTRACTPLAN s_Plan; // 2 KiB of pointers: kept off the stack
    STUBEXTRACTPLAN &Plan = s_Plan;
    Plan.cJobs = 0;
    uint64_t cbPayload = 0;
    for (unsigned i = 0; i < pView->cPackages; i++)
        if (stubViewPackageWanted(&pView->aPackages[i], fExtractOnly)) {
            Plan.apEntries[Plan.cJobs] = nullptr;
            Plan.apszNames[Plan.cJobs] = pView->aPackages[i].pHdr->szTargetName;
            Plan.apJobs[Plan.cJobs++] = &pView->aPackages[i];
            cbPayload += pView->aPackages[i].Data.cbData;
        }

    // The bytes come from views of the installer's file; without it from the mapped image, as
    // they always did.
    stubPayloadOpen();
    // Every byte is written; with a hash table it is also hashed and compared once. The window's
    // thread comes after the checking threads: loading its libraries holds the loader's lock,
    // which a thread that starts waits for.
    auto const beginProgress = [&] {
        stubProgressBegin(Plan.apszNames, Plan.cJobs, cbPayload * (pView->fHasHashes ? 3 : 1));
    };

    int rcExit;
    if (pView->fHasHashes) {
        // Hashing starts here, beside the writes.
        STUBVERIFIER Verifier(Plan.apJobs, Plan.cJobs);
        beginProgress();
        if (!Verifier.isReady())
            rcExit = stubReportError("Out of memory!");
        else
            rcExit = stubWriteAndCheck(&Plan, pszExtractDir, fExtractOnly, &Verifier, pfCreatedDir);
    } else {
        beginProgress();
        rcExit = stubWriteAndCheck(&Plan, pszExtractDir, fExtractOnly, nullptr, pfCreatedDir);
    }

    // The window goes before anything else is shown: the extract-only report, Windows Installer.
    stubProgressEnd();
    stubPayloadClose();
    if (stubProgressCancelled()) {
        // Whatever the run wrote goes, also in an extract-only run: the person stopped it.
        stubRemoveTempItems(*pfCreatedDir ? pszExtractDir : nullptr);
        stubReleaseTempItems();
        return 1;
    }
    if (fExtractOnly)
        stubReleaseTempItems(); // checked; nothing of an extract-only run is held or removed
    else if (rcExit != 0 && pView->fHasHashes)
        // A package that failed its check ends the run before anything is installed; what the
        // run wrote goes, as after a failed installation (no log can be in the directory yet).
        stubRemoveTempItems(*pfCreatedDir ? pszExtractDir : nullptr);
    return rcExit;
}
