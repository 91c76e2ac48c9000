// Installer/win/Stub/TolvStubExtract.cpp: writing the packages into the extraction directory, the
// registry of everything the run put on disk, and its removal with bounded retries.
#include "TolvStub.h"

#include <zema/sha256.h>
#include <zema/thread.h>

#include <stddef.h>
#include <string.h>

namespace {

constexpr const char *s_pszExtractTag = "Installer/win/Stub/TolvStubExtract";

/** Write access, create or replace; others may read and delete the file but not write it. */
constexpr uint64_t s_fPackageOpen =
    RTFOPEN_WRITE | RTFOPEN_DENY_WRITE | RTFOPEN_SHARE_DELETE | RTFOPEN_CREATE_OR_REPLACE;
static_assert(s_fPackageOpen == 0x362, "package file open flags");

/** Owner only: the packages are not for other users of the machine to swap. */
constexpr uint32_t s_fExtractDirMode = 0700;

/** Removal passes and the pauses after each but the last: 100 ms, then 3 s three times, so a
 *  file another process still holds gets about nine seconds to be let go. */
constexpr unsigned s_cRemovePasses = 5;
constexpr DWORD s_acMsAfterPass[s_cRemovePasses - 1] = {100, 3000, 3000, 3000};

/** Packages go out in pieces of this size: under Wine one write of a whole large package from
 *  the mapped image took up to twice as long as the same bytes in pieces of 1 to 4 MiB (the
 *  source pages are brought in and copied while still cached). */
constexpr size_t s_cbWriteChunk = 4u << 20;

/** Writes the package straight from the mapped image (never copied into memory of our own); a
 *  write that stops short is ERR_WRITE_FAILED. */
int stubWritePackage(RTFILE hFile, const void *pvData, size_t cbData)
{
    const uint8_t *pb = static_cast<const uint8_t *>(pvData);
    for (size_t off = 0; off < cbData;) {
        size_t cbThis = cbData - off < s_cbWriteChunk ? cbData - off : s_cbWriteChunk;
        size_t cbWritten = 0;
        int rc = RTFileWriteBytes(hFile, pb + off, cbThis, &cbWritten);
        if (RT_FAILURE(rc))
            return rc;
        if (cbWritten != cbThis)
            return ERR_WRITE_FAILED;
        off += cbThis;
    }
    return SUCCESS;
}

/** A verified package is held from its check until the clean-up: read access, others may read
 *  it (Windows Installer opens it for reading with read sharing only) but not write, rename or
 *  delete it, so the bytes checked are the bytes installed. */
constexpr uint64_t s_fPackageHold = RTFOPEN_READ | RTFOPEN_DENY_WRITE | RTFOPEN_OPEN_EXISTING;

/** The read-back of a held package goes through a buffer of this size. */
constexpr size_t s_cbHashChunk = 1u << 20;

/** Checks run on this many threads, the packages going round them: hashing a package takes longer
 *  than writing it (under Wine 75-80 ms against 53-64 ms for 128 MiB), so with two the hashes
 *  keep ahead of the writes. */
constexpr unsigned s_cHashers = 2;

/** The packages this run holds, at most one per package. */
RTFILE s_ahHeld[STUB_MAX_PACKAGES];
unsigned s_cHeld = 0;

void stubReleaseHeldPackages(void)
{
    while (s_cHeld)
        RTFileCloseHandle(s_ahHeld[--s_cHeld]);
}

/** Lets go of the one held package hFile. */
void stubReleaseHeldPackage(RTFILE hFile)
{
    for (unsigned i = 0; i < s_cHeld; i++)
        if (s_ahHeld[i] == hFile) {
            RTFileCloseHandle(hFile);
            s_ahHeld[i] = s_ahHeld[--s_cHeld];
            return;
        }
}

/** A package the run will write and check: its bytes in the container and its stored digest. */
struct STUBCHECKJOB
{
    const uint8_t *pbData;
    size_t cbData;
    const uint8_t *pabExpected;
};

/** Whether the container's bytes of the package hash to the stored digest. */
bool stubContainerMatchesDigest(const STUBCHECKJOB *pJob)
{
    uint8_t abDigest[RTSHA256_HASH_SIZE];
    RTSha256(pJob->pbData, pJob->cbData, abDigest);
    return memcmp(abDigest, pJob->pabExpected, sizeof(abDigest)) == 0;
}

/** Reads everything the held handle hFile reads; *pfMatch tells whether it is exactly the
 *  container's bytes of the package. Returns SUCCESS or the failure of a read. */
int stubHeldMatchesContainer(RTFILE hFile, const STUBCHECKJOB *pJob, void *pvBuf, bool *pfMatch)
{
    *pfMatch = false;
    for (size_t off = 0;;) {
        size_t cbRead = 0;
        int rc = RTFileReadBytes(hFile, pvBuf, s_cbHashChunk, &cbRead);
        if (RT_FAILURE(rc))
            return rc;
        if (cbRead == 0) {
            *pfMatch = off == pJob->cbData;
            return SUCCESS;
        }
        if (cbRead > pJob->cbData - off || memcmp(pvBuf, pJob->pbData + off, cbRead) != 0)
            return SUCCESS; // longer than the package, or other bytes
        off += cbRead;
    }
}

/** Checks the jobs iFirst, iFirst + s_cHashers, ... of paJobs in that order, on a thread of its
 *  own. A package is checked in two halves that together prove what is on disk hashes to its
 *  stored digest: the container's bytes against the digest, and what the held file reads against
 *  the container's bytes (equal bytes, equal digest). Hashing is the slow half and needs nothing
 *  from the disk, so it starts with the extraction and runs beside the writes; only the plain
 *  comparison waits for the package to be written and held. Without the thread (it could not be
 *  started) both halves run at once on the caller's when the package is held. */
class STUBHASHER
{
public:
    STUBHASHER(void *pvBuf, const STUBCHECKJOB *paJobs, unsigned cJobs, unsigned iFirst)
        : m_pvBuf(pvBuf), m_paJobs(paJobs), m_cJobs(cJobs), m_iNext(iFirst)
    {
        m_hReady.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        m_hDone.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (m_hReady.isValid() && m_hDone.isValid())
            m_hThread.reset(CreateThread(nullptr, 0, thread, this, 0, nullptr));
    }
    STUBHASHER(const STUBHASHER &) = delete;
    STUBHASHER &operator=(const STUBHASHER &) = delete;
    ~STUBHASHER()
    {
        // The owners close the handles once the thread has ended.
        if (m_hThread.isValid()) {
            wait();
            m_fQuit = true;
            SetEvent(m_hReady.get());
            WaitForSingleObject(m_hThread.get(), INFINITE);
        }
    }

    /** Package iPackage, this hasher's next job, is held as hFile at pszPath: check it. */
    void start(unsigned iPackage, const STUBPACKAGEHDR *pHdr, const char *pszPath, RTFILE hFile)
    {
        m_iPackage = iPackage;
        m_pHdr = pHdr;
        memcpy(m_szPath, pszPath, strlen(pszPath) + 1);
        m_hFile = hFile;
        m_fPending = true;
        if (m_hThread.isValid())
            SetEvent(m_hReady.get());
        else {
            hashNext();
            checkHeld();
        }
    }

    /** Waits for the check in flight, if any. Returns 0, or 1 after reporting that the package
     *  is damaged (or could not be read) and removing what lies under its name. */
    int collect()
    {
        if (!m_fPending)
            return 0;
        wait();
        if (RT_SUCCESS(m_rc) && m_fMatch)
            return 0;
        // Whatever lies there now is not the package: nobody installs it by mistake. The other
        // packages stay held until no check reads them any more (the caller's clean-up). Bytes
        // in the container that do not hash to the digest and a file that differs from them
        // are both a damaged package.
        stubReleaseHeldPackage(m_hFile);
        RTFileRemove(m_szPath);
        if (RT_FAILURE(m_rc))
            return stubReportError("Error extracting package #%u: %Rrc", m_iPackage, m_rc);
        return stubReportError("Package #%u (%s) is damaged: SHA-256 mismatch.", m_iPackage,
                               m_pHdr->szTargetName);
    }

private:
    void wait()
    {
        if (m_fPending && m_hThread.isValid())
            WaitForSingleObject(m_hDone.get(), INFINITE);
        m_fPending = false;
    }

    /** The first half of job m_iNext; a package past the list (none) counts as damaged. */
    void hashNext()
    {
        m_fDigestOk = m_iNext < m_cJobs && stubContainerMatchesDigest(&m_paJobs[m_iNext]);
    }

    /** The second half of job m_iNext, whose first half's result is m_fDigestOk. */
    void checkHeld()
    {
        m_rc = SUCCESS;
        m_fMatch = false;
        if (m_fDigestOk)
            m_rc = stubHeldMatchesContainer(m_hFile, &m_paJobs[m_iNext], m_pvBuf, &m_fMatch);
        m_iNext += s_cHashers;
    }

    static DWORD WINAPI thread(void *pvThis)
    {
        STUBHASHER *pThis = static_cast<STUBHASHER *>(pvThis);
        for (;;) {
            // The next job's digest while its package is still being written (or waits its turn).
            pThis->hashNext();
            WaitForSingleObject(pThis->m_hReady.get(), INFINITE);
            if (pThis->m_fQuit)
                return 0;
            pThis->checkHeld();
            SetEvent(pThis->m_hDone.get());
        }
    }

    void *m_pvBuf;
    const STUBCHECKJOB *m_paJobs;
    unsigned m_cJobs;
    unsigned m_iNext;
    StubKernelHandle m_hReady, m_hDone, m_hThread;
    bool m_fQuit = false;
    bool m_fPending = false;
    bool m_fDigestOk = false;
    unsigned m_iPackage = 0;
    const STUBPACKAGEHDR *m_pHdr = nullptr;
    char m_szPath[RT_PATH_BUFFER_SIZE] = {};
    RTFILE m_hFile = NIL_RTFILE;
    int m_rc = SUCCESS;
    bool m_fMatch = false;
};

/** The packages a run with the digests pabHashes (cHashes of them) will write, in order, as
 *  checks for the hashers; returns how many. It stops, silently, at the first package the
 *  extraction itself will refuse (it reports why, before that package is handed to a hasher). */
unsigned stubListCheckJobs(unsigned cPackages, bool fExtractOnly, const uint8_t *pabHashes,
                           unsigned cHashes, STUBCHECKJOB *paJobs)
{
    unsigned cJobs = 0;
    for (unsigned iPackage = 0; iPackage < cPackages; iPackage++) {
        char szName[32];
        RTStrBufPrintf(szName, sizeof(szName), STUB_RESNAME_HDR_FMT, iPackage);
        const void *pvHdr = nullptr;
        DWORD cbHdr = 0;
        if (RT_FAILURE(stubFindPackageResource(szName, &pvHdr, &cbHdr))
            || cbHdr < sizeof(STUBPACKAGEHDR))
            break;
        const STUBPACKAGEHDR *pHdr = static_cast<const STUBPACKAGEHDR *>(pvHdr);
        if (RT_FAILURE(stubCheckPackageHeader(pHdr)))
            break;
        if (!fExtractOnly && !stubArchFitsHost(pHdr->uArch, stubHostIsWow64()))
            continue;
        const void *pvData = nullptr;
        DWORD cbData = 0;
        if (RT_FAILURE(stubFindPackageResource(pHdr->szResName, &pvData, &cbData))
            || iPackage >= cHashes)
            break;
        paJobs[cJobs].pbData = static_cast<const uint8_t *>(pvData);
        paJobs[cJobs].cbData = cbData;
        paJobs[cJobs].pabExpected = pabHashes + (size_t)iPackage * STUB_SHA256_SIZE;
        cJobs++;
    }
    return cJobs;
}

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

/** One pass over the registry, newest entry first; fFinal reports what stays. Returns whether
 *  entries remain. */
bool stubRemovePass(bool fFinal)
{
    STUBLISTNODE *pHead = &g_StubGlobals.TempList;
    for (STUBLISTNODE *pNode = pHead->pNext; pNode != pHead;) {
        STUBLISTNODE *pNext = pNode->pNext;
        STUBTEMPENTRY *pEntry = reinterpret_cast<STUBTEMPENTRY *>(pNode);
        int rc =
            pEntry->fIsFile ? RTFileRemove(pEntry->szPath) : RTDirDeleteTree(pEntry->szPath, 0);
        bool fDrop = stubRemovedOrGone(rc);
        if (!fDrop && !pEntry->fIsFile && rc == ERR_DIRECTORY_HAS_ENTRIES)
            fDrop = fFinal; // something the tree walk cannot remove; give up on it quietly
        else if (!fDrop && fFinal)
            stubReportError(pEntry->fIsFile ? "Failed to delete temporary file '%s': %Rrc"
                                            : "Failed to delete temporary directory '%s': %Rrc",
                            pEntry->szPath, rc);
        if (fDrop) {
            stubListUnlink(pNode);
            RTMemBlockFree(pEntry);
        }
        pNode = pNext;
    }
    return !stubListIsEmpty(pHead);
}

} // namespace

bool stubRegisterTempItem(const char *pszPath, bool fIsFile)
{
    size_t cchPath = strlen(pszPath);
    STUBTEMPENTRY *pEntry = static_cast<STUBTEMPENTRY *>(
        RTMemBlockAlloc(offsetof(STUBTEMPENTRY, szPath) + cchPath + 1, s_pszExtractTag));
    if (!pEntry) {
        stubReportError("Out of memory!");
        return false;
    }
    pEntry->fIsFile = fIsFile;
    memcpy(pEntry->szPath, pszPath, cchPath + 1);
    STUBLISTNODE *pHead = &g_StubGlobals.TempList;
    pEntry->Node.pNext = pHead->pNext;
    pEntry->Node.pPrev = pHead;
    pHead->pNext->pPrev = &pEntry->Node;
    pHead->pNext = &pEntry->Node;
    return true;
}

namespace {

/** Extraction proper; with paHashers (s_cHashers of them, given the packages stubListCheckJobs
 *  lists) every package is held and checked against its digest (cHashes of them) as
 *  it is written, the packages going round the hashers. */
int stubWriteAndCheckPackages(unsigned cPackages, const char *pszExtractDir, bool fExtractOnly,
                              bool *pfCreatedDir, unsigned cHashes, STUBHASHER *paHashers)
{
    if (!RTDirIsPresent(pszExtractDir)) {
        int rc = RTDirMake(pszExtractDir, s_fExtractDirMode, 0);
        if (RT_FAILURE(rc))
            return stubReportError("Failed to create extraction path '%s': %Rrc", pszExtractDir,
                                   rc);
        *pfCreatedDir = true;
    }

    unsigned cChecks = 0;
    for (unsigned iPackage = 0; iPackage < cPackages; iPackage++) {
        const STUBPACKAGEHDR *pHdr = stubGetPackageHeader(iPackage);
        if (!pHdr)
            return 1;
        int rc = stubCheckPackageHeader(pHdr);
        if (RT_FAILURE(rc))
            return stubReportError("Error extracting package #%u: %Rrc", iPackage, rc);
        if (!fExtractOnly && !stubArchFitsHost(pHdr->uArch, stubHostIsWow64()))
            continue;

        char szPath[RT_PATH_BUFFER_SIZE];
        rc = RTPathJoin(szPath, sizeof(szPath), pszExtractDir, pHdr->szTargetName);
        if (RT_FAILURE(rc))
            return stubReportError("Internal error: RTPathJoin failed: %Rrc", rc);

        const void *pvData = nullptr;
        DWORD cbData = 0;
        rc = stubFindPackageResource(pHdr->szResName, &pvData, &cbData);
        if (RT_FAILURE(rc))
            return stubReportError("Error extracting package #%u: %Rrc", iPackage, rc);

        RTFILE hFile = NIL_RTFILE;
        rc = RTFileOpenPath(&hFile, szPath, s_fPackageOpen);
        if (RT_FAILURE(rc))
            return stubReportError("Error extracting package #%u: %Rrc", iPackage, rc);
        rc = stubWritePackage(hFile, pvData, cbData);
        RTFileCloseHandle(hFile);
        if (RT_FAILURE(rc)) {
            RTFileRemove(szPath);
            return stubReportError("Error extracting package #%u: %Rrc", iPackage, rc);
        }

        if (!fExtractOnly && !stubRegisterTempItem(szPath, true)) {
            RTFileRemove(szPath);
            return 1;
        }

        if (paHashers && iPackage >= cHashes) {
            // Only a caller that goes past the manifest gets here: no digest, no package.
            RTFileRemove(szPath);
            return stubReportError("Internal package error: Package hashes are malformed (%Rrc)",
                                   ERR_BAD_EXECUTABLE_FORMAT);
        }
        if (paHashers) {
            // This hasher's last check is the oldest in flight: the checks end in package order.
            STUBHASHER *pHasher = &paHashers[cChecks++ % s_cHashers];
            int rcExit = pHasher->collect();
            if (rcExit != 0)
                return rcExit;
            // Held before it is read back: what another process did to the file in between is in
            // the comparison, and from here on nothing can be done to it.
            RTFILE hHeld = NIL_RTFILE;
            rc = RTFileOpenPath(&hHeld, szPath, s_fPackageHold);
            if (RT_FAILURE(rc)) {
                RTFileRemove(szPath);
                return stubReportError("Error extracting package #%u: %Rrc", iPackage, rc);
            }
            s_ahHeld[s_cHeld++] = hHeld;
            pHasher->start(iPackage, pHdr, szPath, hHeld);
        }
    }
    for (unsigned i = 0; paHashers && i < s_cHashers; i++) {
        int rcExit = paHashers[cChecks++ % s_cHashers].collect();
        if (rcExit != 0)
            return rcExit;
    }
    return 0;
}

} // namespace

int stubExtractPackages(unsigned cPackages, const char *pszExtractDir, bool fExtractOnly,
                        bool *pfCreatedDir)
{
    *pfCreatedDir = false;
    const uint8_t *pabHashes = nullptr;
    unsigned cHashes = 0;
    int rc = stubGetPackageHashes(&pabHashes, &cHashes);
    if (RT_FAILURE(rc))
        return stubReportError("Internal package error: Package hashes are malformed (%Rrc)", rc);
    void *pvBuf = nullptr;
    if (pabHashes && !(pvBuf = RTMemBlockAlloc(s_cbHashChunk * s_cHashers, s_pszExtractTag)))
        return stubReportError("Out of memory!");

    int rcExit;
    if (pabHashes) {
        // A check still in flight after a failure ends with its hasher.
        uint8_t *pb = static_cast<uint8_t *>(pvBuf);
        static STUBCHECKJOB s_aJobs[STUB_MAX_PACKAGES];
        unsigned cJobs = stubListCheckJobs(cPackages, fExtractOnly, pabHashes, cHashes, s_aJobs);
        static_assert(s_cHashers == 2, "one buffer for each hasher");
        STUBHASHER aHashers[s_cHashers] = {STUBHASHER(pb, s_aJobs, cJobs, 0),
                                           STUBHASHER(pb + s_cbHashChunk, s_aJobs, cJobs, 1)};
        rcExit = stubWriteAndCheckPackages(cPackages, pszExtractDir, fExtractOnly, pfCreatedDir,
                                           cHashes, aHashers);
    } else
        rcExit = stubWriteAndCheckPackages(cPackages, pszExtractDir, fExtractOnly, pfCreatedDir, 0,
                                           nullptr);
    RTMemBlockFree(pvBuf);
    if (rcExit != 0 && pabHashes && !fExtractOnly) {
        // A package that failed its check ends the run before anything is installed; what the
        // run wrote goes, as after a failed installation (no log can be in the directory yet).
        stubRemoveTempItems(*pfCreatedDir ? pszExtractDir : nullptr);
    } else if (fExtractOnly)
        stubReleaseHeldPackages(); // checked; nothing of an extract-only run is held or removed
    return rcExit;
}

void stubRemoveTempItems(const char *pszExtractDir)
{
    stubReleaseHeldPackages(); // the clean-up follows the last installation
    for (unsigned iPass = 0; iPass < s_cRemovePasses; iPass++) {
        bool fFinal = iPass == s_cRemovePasses - 1;
        bool fLeft = stubRemovePass(fFinal);
        if (!fLeft || fFinal) {
            if (!pszExtractDir)
                return;
            int rc = RTDirDelete(pszExtractDir);
            if (stubRemovedOrGone(rc) || fFinal)
                return;
        }
        RTThreadSleep(s_acMsAfterPass[iPass]);
    }
}

void stubReleaseTempItems(void)
{
    stubReleaseHeldPackages();
    STUBLISTNODE *pHead = &g_StubGlobals.TempList;
    while (!stubListIsEmpty(pHead)) {
        STUBLISTNODE *pNode = pHead->pNext;
        stubListUnlink(pNode);
        RTMemBlockFree(pNode);
    }
}
