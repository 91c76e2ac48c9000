// Installer/win/Stub/TolvStubVerify.cpp: the threads that check written packages, and the work
// they share.
#include "TolvStubVerify.h"

#include "TolvStubPayload.h"
#include "TolvStubProgress.h"

#include <zema/mem.h>
#include <zema/sha256.h>

#include <new>
#include <string.h>

namespace {

constexpr const char *kVerifyTag = "Installer/win/Stub/TolvStubVerify";

/** Every thread (and the caller) reads through two buffers of this size: the container's bytes,
 *  and in a comparison the held file's. Reads into buffers rather than views of the installer's
 *  file: under Wine each view mapped and unmapped stalls the page faults of every other thread
 *  of the process, the writer's among them, and the views' pages would count as resident
 *  (measured with four threads: the same time, 59 MiB resident instead of 37). A piece is also
 *  how often a cancel is seen. */
constexpr size_t kcbReadChunk = 1u << 20;

/** A package's comparison is handed out in pieces of this size: small enough that the last
 *  package's is shared by every thread once the writes end, large enough that taking a piece
 *  costs nothing beside it. */
constexpr uint64_t kcbComparePiece = 8u << 20;

/** The piece size in use: kcbComparePiece unless a test chose another. */
uint64_t g_cbComparePiece = kcbComparePiece;
/** A test that chose the piece size wants the threads whatever the payload. */
bool g_fThreadsAlways = false;

uint64_t stubPieceCount(uint64_t cb)
{
    return (cb + g_cbComparePiece - 1) / g_cbComparePiece;
}

/** Below this much payload the caller checks everything itself while it waits: under Wine a
 *  thread takes about as long to start and end as hashing a mebibyte. */
constexpr uint64_t kcbCheckInline = 4u << 20;

/** The threads to start for cJobs packages: one processor is the writer's, the others hash and
 *  compare; two at least, as on the smallest machines the hashing still overlaps the writes, and
 *  never more than there are packages to hash (the caller shares the comparisons). */
unsigned stubVerifyThreadsWanted(unsigned cJobs)
{
    DWORD_PTR fProcess = 0, fSystem = 0;
    unsigned cProcessors = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &fProcess, &fSystem))
        for (; fProcess; fProcess &= fProcess - 1)
            cProcessors++;
    unsigned cWanted = cProcessors > 1 ? cProcessors - 1 : 1;
    if (cWanted < 2)
        cWanted = 2;
    if (cWanted > STUBVERIFIER::kcMaxThreads)
        cWanted = STUBVERIFIER::kcMaxThreads;
    return cWanted < cJobs ? cWanted : cJobs;
}

} // namespace

struct STUBVERIFIER::JOB
{
    RTFILE hFile = NIL_RTFILE;
    bool fStarted = false;  ///< written and held: its comparison is handed out
    bool fDigestOk = false; ///< the hashing has ended, and the container's bytes hash right
    /** Something is not the package: the digest, the length, other bytes, a failed read. The
     *  pieces not handed out yet are then dropped. */
    bool fBad = false;
    int rc = SUCCESS;   ///< the first failed read
    uint64_t cLeft = 1; ///< pieces of work not ended (the hashing, then the comparison's)
};

void stubVerifyPieceSize(uint64_t cb)
{
    g_cbComparePiece = cb ? cb : kcbComparePiece;
    g_fThreadsAlways = cb != 0;
}

STUBVERIFIER::STUBVERIFIER(const STUBVIEWPACKAGE *const *papJobs, unsigned cJobs)
    : m_papJobs(papJobs), m_cJobs(cJobs)
{
    static_assert(alignof(JOB) <= 8, "the buffers follow the jobs at a multiple of 8");
    size_t const cbJobs = (cJobs * sizeof(JOB) + 7) & ~size_t(7);
    void *pvBlock = RTMemBlockAlloc(cbJobs + (kcMaxThreads + 1) * 2 * kcbReadChunk, kVerifyTag);
    if (!pvBlock)
        return;
    if (RT_FAILURE(RTCritSectSetUp(&m_Lock, 0, NIL_RTLOCKVALCLASS, 0, "stub-verify"))) {
        RTMemBlockFree(pvBlock);
        return;
    }
    m_fLock = true;
    m_pJobs = static_cast<JOB *>(pvBlock);
    for (unsigned i = 0; i < cJobs; i++)
        new (&m_pJobs[i]) JOB();
    m_pbBuffers = static_cast<uint8_t *>(pvBlock) + cbJobs;

    // Without the threads the caller does all of it while it waits.
    m_hWork.reset(CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr));
    m_hEnded.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!m_hWork.isValid() || !m_hEnded.isValid())
        return;
    uint64_t cbPayload = 0;
    for (unsigned i = 0; i < cJobs; i++)
        cbPayload += papJobs[i]->Data.cbData;
    unsigned const cWanted =
        cbPayload < kcbCheckInline && !g_fThreadsAlways ? 0 : stubVerifyThreadsWanted(cJobs);
    for (; m_cThreads < cWanted; m_cThreads++) {
        m_ahThreads[m_cThreads].reset(CreateThread(nullptr, 0, thread, this, 0, nullptr));
        if (!m_ahThreads[m_cThreads].isValid())
            break;
    }
    if (m_cThreads && cJobs)
        ReleaseSemaphore(m_hWork.get(), static_cast<LONG>(cJobs), nullptr);
}

STUBVERIFIER::~STUBVERIFIER()
{
    // After a failure work may still be under way: it stops at its next step.
    if (m_cThreads) {
        m_fQuit.store(true, std::memory_order_relaxed);
        ReleaseSemaphore(m_hWork.get(), static_cast<LONG>(m_cThreads), nullptr);
        for (unsigned i = 0; i < m_cThreads; i++)
            WaitForSingleObject(m_ahThreads[i].get(), INFINITE);
    }
    if (m_fLock)
        RTCritSectTearDown(&m_Lock);
    if (m_pJobs) {
        for (unsigned i = 0; i < m_cJobs; i++)
            m_pJobs[i].~JOB();
        RTMemBlockFree(m_pJobs);
    }
}

void STUBVERIFIER::start(unsigned iJob, RTFILE hFile)
{
    if (!m_pJobs || iJob >= m_cJobs)
        return;
    // A file longer or shorter than the package is another file, whatever its bytes.
    uint64_t cbFile = 0;
    int const rc = RTFileQueryLength(hFile, &cbFile);
    uint64_t const cbData = m_papJobs[iJob]->Data.cbData;
    uint64_t cPieces = 0;
    JOB &Job = m_pJobs[iJob];
    RTCritSectAcquire(&m_Lock);
    Job.hFile = hFile;
    Job.fStarted = true;
    if (RT_FAILURE(rc)) {
        Job.rc = rc;
        Job.fBad = true;
    } else if (cbFile != cbData)
        Job.fBad = true;
    // A package whose container bytes were found bad before it was written needs no comparison.
    if (!Job.fBad) {
        cPieces = stubPieceCount(cbData);
        Job.cLeft += cPieces;
        m_aiStarted[m_cStarted++] = iJob;
    } else
        m_cBad++;
    RTCritSectLeave(&m_Lock);
    if (cPieces && m_cThreads)
        ReleaseSemaphore(m_hWork.get(), static_cast<LONG>(cPieces), nullptr);
}

bool STUBVERIFIER::anyBad()
{
    RTCritSectAcquire(&m_Lock);
    bool const fBad = m_cBad != 0;
    RTCritSectLeave(&m_Lock);
    return fBad;
}

STUBCHECKRESULT STUBVERIFIER::wait(unsigned iJob)
{
    STUBCHECKRESULT Result;
    if (!m_pJobs || iJob >= m_cJobs)
        return Result;
    void *pvBuf = m_pbBuffers + kcMaxThreads * 2 * kcbReadChunk;
    JOB &Job = m_pJobs[iJob];
    // The caller hashes only without threads, and then its own job first: a hashing cannot be
    // shared, and while the caller hashes it cannot go on.
    unsigned const cHashUpTo = m_cThreads ? 0 : iJob + 1;
    for (;;) {
        RTCritSectAcquire(&m_Lock);
        if (!Job.fStarted || Job.cLeft == 0) {
            // A digest that does not match is the finding, whatever the read-back met.
            bool const fDigestOk = Job.fStarted && Job.fDigestOk;
            Result.fMatch = fDigestOk && !Job.fBad;
            Result.rc = fDigestOk ? Job.rc : SUCCESS;
            RTCritSectLeave(&m_Lock);
            return Result;
        }
        WORK Work;
        bool const fWork = takeWork(cHashUpTo, &Work);
        RTCritSectLeave(&m_Lock);
        if (fWork)
            doWork(Work, pvBuf);
        else
            WaitForSingleObject(m_hEnded.get(), INFINITE);
    }
}

bool STUBVERIFIER::takeWork(unsigned cHashUpTo, WORK *pWork)
{
    // Hashing first: a package's hashing cannot be shared, so it must not be what is left when
    // the writes end.
    if (m_iNextHash < cHashUpTo && m_iNextHash < m_cJobs) {
        *pWork = WORK{m_iNextHash++, 0, 0, true};
        return true;
    }
    while (m_iCompareHead < m_cStarted) {
        unsigned const iJob = m_aiStarted[m_iCompareHead];
        JOB &Job = m_pJobs[iJob];
        uint64_t const cbData = m_papJobs[iJob]->Data.cbData;
        if (!Job.fBad && m_offCompareNext < cbData) {
            uint64_t const cb = cbData - m_offCompareNext < g_cbComparePiece
                                    ? cbData - m_offCompareNext
                                    : g_cbComparePiece;
            *pWork = WORK{iJob, m_offCompareNext, cb, false};
            m_offCompareNext += cb;
            return true;
        }
        // Nothing more to hand out: the pieces a bad package still had are dropped.
        uint64_t const cDropped = stubPieceCount(cbData - m_offCompareNext);
        Job.cLeft -= cDropped;
        if (cDropped && Job.cLeft == 0)
            SetEvent(m_hEnded.get());
        m_iCompareHead++;
        m_offCompareNext = 0;
    }
    return false;
}

/** Whether the container's bytes of the package hash to its stored digest. A cancel or the end
 *  of the check stops the hashing (no match). */
bool STUBVERIFIER::hashMatches(const STUBVIEWPACKAGE *pPkg, void *pvBuf)
{
    RTSHA256CONTEXT Ctx;
    RTSha256Init(&Ctx);
    for (size_t off = 0; off < pPkg->Data.cbData;) {
        if (stopping())
            return false;
        size_t const cbLeft = pPkg->Data.cbData - off;
        size_t const cbThis = cbLeft < kcbReadChunk ? cbLeft : kcbReadChunk;
        int rc = SUCCESS;
        const void *pvThis = stubPayloadRead(&pPkg->Data, off, cbThis, pvBuf, &rc);
        if (!pvThis)
            return false; // what cannot be read cannot be shown to be the package
        RTSha256Update(&Ctx, pvThis, cbThis);
        off += cbThis;
        stubProgressAdvance(cbThis);
    }
    uint8_t abDigest[RTSHA256_HASH_SIZE];
    RTSha256Final(&Ctx, abDigest);
    return memcmp(abDigest, pPkg->pabDigest, sizeof(abDigest)) == 0;
}

/** Whether the cb bytes at off of job iJob's held file are the container's bytes there, both
 *  read through pvBuf (two pieces). *prc gets the failure of a read. */
bool STUBVERIFIER::pieceMatches(unsigned iJob, uint64_t off, uint64_t cb, void *pvBuf, int *prc)
{
    const STUBVIEWPACKAGE *pPkg = m_papJobs[iJob];
    RTFILE const hFile = m_pJobs[iJob].hFile;
    for (uint64_t const offEnd = off + cb; off < offEnd;) {
        if (stopping())
            return false;
        size_t cbRead = 0;
        size_t const cbWant =
            offEnd - off < kcbReadChunk ? static_cast<size_t>(offEnd - off) : kcbReadChunk;
        *prc = RTFileReadBytesAt(hFile, off, pvBuf, cbWant, &cbRead);
        if (RT_FAILURE(*prc) || cbRead == 0)
            return false; // shorter than it said it was
        const void *pvContainer = stubPayloadRead(
            &pPkg->Data, off, cbRead, static_cast<uint8_t *>(pvBuf) + kcbReadChunk, prc);
        if (!pvContainer)
            return false;
        if (memcmp(pvBuf, pvContainer, cbRead) != 0)
            return false; // other bytes
        off += cbRead;
        stubProgressAdvance(cbRead);
    }
    return true;
}

bool STUBVERIFIER::stopping() const
{
    return m_fQuit.load(std::memory_order_relaxed) || stubProgressCancelled();
}

void STUBVERIFIER::doWork(const WORK &Work, void *pvBuf)
{
    int rc = SUCCESS;
    bool const fOk = Work.fHash ? hashMatches(m_papJobs[Work.iJob], pvBuf)
                                : pieceMatches(Work.iJob, Work.off, Work.cb, pvBuf, &rc);
    JOB &Job = m_pJobs[Work.iJob];
    RTCritSectAcquire(&m_Lock);
    if (Work.fHash)
        Job.fDigestOk = fOk;
    if (!fOk) {
        if (!Job.fBad && Job.fStarted)
            m_cBad++; // one started and found bad; the others count once they start
        Job.fBad = true;
        if (RT_FAILURE(rc) && RT_SUCCESS(Job.rc))
            Job.rc = rc;
    }
    Job.cLeft--;
    RTCritSectLeave(&m_Lock);
    SetEvent(m_hEnded.get());
}

DWORD WINAPI STUBVERIFIER::thread(void *pvThis)
{
    STUBVERIFIER *pThis = static_cast<STUBVERIFIER *>(pvThis);
    unsigned const iThread = static_cast<unsigned>(InterlockedIncrement(&pThis->m_cThreadsIn)) - 1;
    void *pvBuf = pThis->m_pbBuffers + iThread * 2 * kcbReadChunk;
    for (;;) {
        WaitForSingleObject(pThis->m_hWork.get(), INFINITE);
        if (pThis->m_fQuit.load(std::memory_order_relaxed))
            return 0;
        RTCritSectAcquire(&pThis->m_Lock);
        WORK Work;
        // A count taken by the caller's own work finds nothing: the thread waits again.
        bool const fWork = pThis->takeWork(pThis->m_cJobs, &Work);
        RTCritSectLeave(&pThis->m_Lock);
        if (fWork)
            pThis->doWork(Work, pvBuf);
    }
}
