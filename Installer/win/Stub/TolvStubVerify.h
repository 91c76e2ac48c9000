// Installer/win/Stub/TolvStubVerify.h: checking written packages against their digests, on
// threads that start with the extraction and run beside the writes.
#pragma once

#include "TolvStub.h"

#include "../../common/TolvStubContainerView.h"

#include <zema/lock.h>

#include <atomic>

/** What a finished check found about its package. */
struct STUBCHECKRESULT
{
    int rc = SUCCESS;    ///< SUCCESS, or the failure of reading the held file back
    bool fMatch = false; ///< the file holds exactly the package, and the package its digest
};

/** Checks the packages of a run: job i is the run's i-th package (papJobs[i], a package of the
 *  view with a digest). A package is checked in two halves that together prove what is on disk
 *  hashes to its stored digest: the container's bytes against the digest, and what the held
 *  file reads against the container's bytes (equal bytes, equal digest).
 *
 *  The hashing is the slow half and needs nothing from the disk, so it starts at once and runs
 *  beside the writes; a digest is one stream, so a package's hashing is one piece of work, and
 *  the threads take those first. Only the comparison waits for its package to be written and
 *  held; it is cut into pieces that any thread takes, the caller too while it waits, so that the
 *  last package's comparison, all that is left once the writes end, is shared by all of them.
 *  One thread fewer than the processors the process may use, at least two, at most
 *  kcMaxThreads, and no more than there are packages; none for a small payload, which the
 *  caller checks sooner than a thread starts. */
/** Tests only: comparisons are handed out in pieces of cb bytes, so that a small package is cut
 *  into many, and the threads start whatever the payload; 0: the installer's own ways. */
void stubVerifyPieceSize(uint64_t cb);

class STUBVERIFIER
{
public:
    static constexpr unsigned kcMaxThreads = 4;

    STUBVERIFIER(const STUBVIEWPACKAGE *const *papJobs, unsigned cJobs);
    ~STUBVERIFIER();
    STUBVERIFIER(const STUBVERIFIER &) = delete;
    STUBVERIFIER &operator=(const STUBVERIFIER &) = delete;

    /** Whether the buffers and the lock could be had; without them nothing can be checked. */
    bool isReady() const { return m_pJobs != nullptr; }

    /** Job iJob is written and held as hFile (which stays open until the check has ended):
     *  compare it. */
    void start(unsigned iJob, RTFILE hFile);

    /** Waits for the check of job iJob, helping with the comparisons meanwhile; a job never
     *  started counts as not matching. Without threads (none could be started) the whole check
     *  runs here. */
    STUBCHECKRESULT wait(unsigned iJob);

    /** Whether a package started has been found not to be what it should (without waiting):
     *  an install run need not write the rest. */
    bool anyBad();

private:
    struct JOB;
    /** One piece of work: job iJob's hashing (cb 0), or the comparison of cb bytes at off. */
    struct WORK
    {
        unsigned iJob;
        uint64_t off;
        uint64_t cb;
        bool fHash;
    };

    /** Hands out the next piece of work, under m_Lock: the hashing of the next job below
     *  cHashUpTo, else the next piece of a comparison. */
    bool takeWork(unsigned cHashUpTo, WORK *pWork);
    void doWork(const WORK &Work, void *pvBuf);
    bool hashMatches(const STUBVIEWPACKAGE *pPkg, void *pvBuf);
    bool pieceMatches(unsigned iJob, uint64_t off, uint64_t cb, void *pvBuf, int *prc);
    bool stopping() const;
    static DWORD WINAPI thread(void *pvThis);

    const STUBVIEWPACKAGE *const *m_papJobs;
    unsigned const m_cJobs;
    /** The jobs' state, then a read-back buffer for each thread and the caller. */
    JOB *m_pJobs = nullptr;
    uint8_t *m_pbBuffers = nullptr;
    RTCRITSECT m_Lock;
    bool m_fLock = false;
    /** Guarded by m_Lock: the next job to hash; the jobs started, in order, whose comparison is
     *  handed out from m_iCompareHead at m_offCompareNext; how many started jobs were found bad. */
    unsigned m_iNextHash = 0;
    unsigned m_aiStarted[STUB_MAX_PACKAGES];
    unsigned m_cStarted = 0;
    unsigned m_iCompareHead = 0;
    uint64_t m_offCompareNext = 0;
    unsigned m_cBad = 0;
    /** One count for each piece of work handed in; the threads wait on it. */
    StubKernelHandle m_hWork;
    /** Set whenever a piece of work ends; the caller waits on it. */
    StubKernelHandle m_hEnded;
    /** The threads must end: the work under way stops at its next step. */
    std::atomic<bool> m_fQuit{false};
    unsigned m_cThreads = 0;
    /** The threads that have begun, each taking the next buffer. */
    LONG m_cThreadsIn = 0;
    StubKernelHandle m_ahThreads[kcMaxThreads];
};
