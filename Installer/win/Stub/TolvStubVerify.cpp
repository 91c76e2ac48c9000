// Installer/win/Stub/TolvStubVerify.cpp: the hashing threads that check written packages.
#include "TolvStubVerify.h"

#include "TolvStubPayload.h"
#include "TolvStubProgress.h"

#include <zema/sha256.h>

#include <string.h>

namespace {

constexpr const char *kVerifyTag = "Installer/win/Stub/TolvStubVerify";

/** The read-back of a held package goes through a buffer of this size per thread, and so does
 *  the hashing of the container's bytes when they come from the installer's file. */
constexpr size_t kcbReadChunk = 1u << 20;

/** Whether the container's bytes of the package hash to its stored digest; pvBuf holds one
 *  piece. A cancel stops the hashing (no match). */
bool stubContainerMatchesDigest(const STUBVIEWPACKAGE *pPkg, void *pvBuf)
{
    RTSHA256CONTEXT Ctx;
    RTSha256Init(&Ctx);
    for (size_t off = 0; off < pPkg->Data.cbData;) {
        if (stubProgressCancelled())
            return false;
        size_t cbThis =
            pPkg->Data.cbData - off < kcbReadChunk ? pPkg->Data.cbData - off : kcbReadChunk;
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

/** Reads everything the held handle hFile reads (through pvBuf, one piece); *pfMatch tells
 *  whether it is exactly the container's bytes of the package. Returns SUCCESS (also when a
 *  cancel stopped it: no match) or the failure of a read. */
int stubHeldMatchesContainer(RTFILE hFile, const STUBVIEWPACKAGE *pPkg, void *pvBuf, bool *pfMatch)
{
    *pfMatch = false;
    STUBPAYLOADVIEW View(STUBPAYLOADVIEW::kcbSmall);
    for (size_t off = 0;;) {
        if (stubProgressCancelled())
            return SUCCESS;
        size_t cbRead = 0;
        int rc = RTFileReadBytes(hFile, pvBuf, kcbReadChunk, &cbRead);
        if (RT_FAILURE(rc))
            return rc;
        if (cbRead == 0) {
            *pfMatch = off == pPkg->Data.cbData;
            return SUCCESS;
        }
        if (cbRead > pPkg->Data.cbData - off)
            return SUCCESS; // longer than the package
        // The file's piece is compared in as many parts as the container's windows cut it into.
        for (size_t offPiece = 0; offPiece < cbRead;) {
            size_t cbPart = 0;
            const void *pvContainer =
                View.bytes(&pPkg->Data, off + offPiece, cbRead - offPiece, &cbPart, &rc);
            if (!pvContainer)
                return rc;
            if (memcmp(static_cast<uint8_t *>(pvBuf) + offPiece, pvContainer, cbPart) != 0)
                return SUCCESS; // other bytes
            offPiece += cbPart;
        }
        off += cbRead;
        stubProgressAdvance(cbRead);
    }
}

} // namespace

STUBHASHER::STUBHASHER(void *pvBuf, const STUBVIEWPACKAGE *const *papJobs, unsigned cJobs,
                       unsigned iFirst)
    : m_pvBuf(pvBuf), m_papJobs(papJobs), m_cJobs(cJobs), m_iNext(iFirst)
{
    if (!pvBuf)
        return;
    m_hReady.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    m_hDone.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (m_hReady.isValid() && m_hDone.isValid())
        m_hThread.reset(CreateThread(nullptr, 0, thread, this, 0, nullptr));
}

STUBHASHER::~STUBHASHER()
{
    // The owners close the handles once the thread has ended; a check still in flight after a
    // failure ends with its thread.
    if (m_hThread.isValid()) {
        waitDone();
        m_fQuit = true;
        SetEvent(m_hReady.get());
        WaitForSingleObject(m_hThread.get(), INFINITE);
    }
}

void STUBHASHER::start(unsigned iJob, RTFILE hFile)
{
    m_iStarted = iJob;
    m_hFile = hFile;
    m_fPending = true;
    if (m_hThread.isValid())
        SetEvent(m_hReady.get());
    else {
        hashNext();
        checkHeld();
    }
}

STUBCHECKRESULT STUBHASHER::wait(unsigned iJob)
{
    if (!m_fPending || m_iStarted != iJob)
        return STUBCHECKRESULT();
    waitDone();
    return m_Result;
}

void STUBHASHER::waitDone()
{
    if (m_fPending && m_hThread.isValid())
        WaitForSingleObject(m_hDone.get(), INFINITE);
    m_fPending = false;
}

/** The first half of job m_iNext; a job past the list (none) counts as damaged. */
void STUBHASHER::hashNext()
{
    m_fDigestOk = m_iNext < m_cJobs && stubContainerMatchesDigest(m_papJobs[m_iNext], m_pvBuf);
}

/** The second half of job m_iNext, whose first half's result is m_fDigestOk. */
void STUBHASHER::checkHeld()
{
    m_Result = STUBCHECKRESULT();
    if (m_fDigestOk && m_iNext == m_iStarted)
        m_Result.rc =
            stubHeldMatchesContainer(m_hFile, m_papJobs[m_iNext], m_pvBuf, &m_Result.fMatch);
    m_iNext += STUBVERIFIER::kcHashers;
}

DWORD WINAPI STUBHASHER::thread(void *pvThis)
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

STUBVERIFIER::STUBVERIFIER(const STUBVIEWPACKAGE *const *papJobs, unsigned cJobs)
    : m_Buffers(RTMemBlockAlloc(kcbReadChunk * kcHashers, kVerifyTag)),
      m_aHashers{
          {m_Buffers.get(), papJobs, cJobs, 0},
          {m_Buffers.isValid() ? static_cast<uint8_t *>(m_Buffers.get()) + kcbReadChunk : nullptr,
           papJobs, cJobs, 1}}
{
    static_assert(kcHashers == 2, "one buffer for each hasher");
}

void STUBVERIFIER::start(unsigned iJob, RTFILE hFile)
{
    m_aHashers[iJob % kcHashers].start(iJob, hFile);
}

STUBCHECKRESULT STUBVERIFIER::wait(unsigned iJob)
{
    return m_aHashers[iJob % kcHashers].wait(iJob);
}
