// Installer/win/Stub/TolvStubVerify.h: checking written packages against their digests, on
// hashing threads that start with the extraction and run beside the writes.
#pragma once

#include "TolvStub.h"

#include "../../common/TolvStubContainerView.h"

/** What a finished check found about its package. */
struct STUBCHECKRESULT
{
    int rc = SUCCESS;    ///< SUCCESS, or the failure of reading the held file back
    bool fMatch = false; ///< the file holds exactly the package, and the package its digest
};

/** Checks the packages of a run: job i is the run's i-th package (papJobs[i], a package of the
 *  view with a digest). A package is checked in two halves that together prove what is on disk
 *  hashes to its stored digest: the container's bytes against the digest, and what the held
 *  file reads against the container's bytes (equal bytes, equal digest). The hashing is the slow
 *  half and needs nothing from the disk, so it starts at once and runs beside the writes; only
 *  the plain comparison waits for a package to be written and held. The jobs go round
 *  kcHashers threads (job i on thread i % kcHashers), in order on each. */
/** One hashing thread of STUBVERIFIER: the jobs iFirst, iFirst + STUBVERIFIER::kcHashers, ... */
class STUBHASHER
{
public:
    /** Starts the thread, which at once hashes its first job; pvBuf (null: no thread) is its
     *  read-back buffer. */
    STUBHASHER(void *pvBuf, const STUBVIEWPACKAGE *const *papJobs, unsigned cJobs, unsigned iFirst);
    ~STUBHASHER();
    STUBHASHER(const STUBHASHER &) = delete;
    STUBHASHER &operator=(const STUBHASHER &) = delete;

    void start(unsigned iJob, RTFILE hFile);
    STUBCHECKRESULT wait(unsigned iJob);

private:
    void waitDone();
    void hashNext();
    void checkHeld();
    static DWORD WINAPI thread(void *pvThis);

    void *m_pvBuf;
    const STUBVIEWPACKAGE *const *m_papJobs;
    unsigned m_cJobs;
    unsigned m_iNext;
    StubKernelHandle m_hReady, m_hDone, m_hThread;
    bool m_fQuit = false;
    bool m_fPending = false;
    bool m_fDigestOk = false;
    unsigned m_iStarted = 0;
    RTFILE m_hFile = NIL_RTFILE;
    STUBCHECKRESULT m_Result;
};

class STUBVERIFIER
{
public:
    static constexpr unsigned kcHashers = 2;

    STUBVERIFIER(const STUBVIEWPACKAGE *const *papJobs, unsigned cJobs);
    STUBVERIFIER(const STUBVERIFIER &) = delete;
    STUBVERIFIER &operator=(const STUBVERIFIER &) = delete;

    /** Whether the read-back buffers could be had; without them nothing can be checked. */
    bool isReady() const { return m_Buffers.isValid(); }

    /** Job iJob is written and held as hFile: compare it. Its thread's previous job must have
     *  been waited for. Without the thread (it could not be started) the whole check runs here. */
    void start(unsigned iJob, RTFILE hFile);

    /** Waits for the check of job iJob, the oldest in flight on its thread; a job never started
     *  counts as not matching. */
    STUBCHECKRESULT wait(unsigned iJob);

private:
    /** kcHashers read-back buffers; before the threads, so they end first. */
    ScopedHandle<RTNullHandleTraits<void *, RTMemBlockFree>> m_Buffers;
    STUBHASHER m_aHashers[kcHashers];
};
