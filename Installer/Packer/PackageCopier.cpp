// Installer/Packer/PackageCopier.cpp: the packages copied and hashed on worker threads.
#include "PackageCopier.h"

#include <system_error>

namespace tolvpack {

namespace {

/** Large enough that the locked seek and write cost little beside the chunk's hash. */
constexpr size_t kCopyChunk = size_t(4) << 20;

std::string quoted(const std::string &str)
{
    return "'" + str + "'";
}

} // namespace

PackageCopier::PackageCopier(std::vector<Package> aPackages, File &out, Progress progress,
                             unsigned cThreads)
    : m_aPackages(std::move(aPackages)), m_aResults(m_aPackages.size()), m_Out(out),
      m_Progress(std::move(progress))
{
    size_t cWanted = std::min<size_t>(std::max(cThreads, 1u), m_aPackages.size());
    for (size_t i = 0; i < cWanted; i++) {
        try {
            m_aThreads.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            break; // no more threads: wait() does the rest on the caller's thread
        }
    }
}

PackageCopier::~PackageCopier()
{
    // An early return of the packer: stop every copy, then let the workers finish.
    m_fStop.store(true, std::memory_order_relaxed);
    joinAll();
}

void PackageCopier::joinAll()
{
    for (std::thread &thread : m_aThreads)
        if (thread.joinable())
            thread.join();
}

void PackageCopier::work()
{
    std::vector<uint8_t> abBuf;
    while (!m_fStop.load(std::memory_order_relaxed)) {
        // Only the index is shared; each result is written by one worker and read after join.
        size_t i = m_iNext.fetch_add(1, std::memory_order_relaxed);
        if (i >= m_aPackages.size())
            return;
        if (abBuf.empty())
            abBuf.resize(std::min<uint64_t>(kCopyChunk, std::max<uint64_t>(m_aPackages[i].cb, 1)));
        copyOne(i, abBuf);
        if (m_aResults[i].fFailed)
            m_fStop.store(true, std::memory_order_relaxed);
    }
}

void PackageCopier::copyOne(size_t i, std::vector<uint8_t> &abBuf)
{
    const Package &pkg = m_aPackages[i];
    Result &result = m_aResults[i];
    RTSHA256CONTEXT ctx;
    RTSha256Init(&ctx);
    uint64_t off = pkg.offOut;
    std::string strWhy;
    bool fWriteFailed = false;
    bool fOk = readFileChunks(
        pkg.strPath, pkg.cb, abBuf,
        [&](const uint8_t *pb, size_t cb) {
            if (m_fStop.load(std::memory_order_relaxed))
                return false;
            // pb is our own buffer: these very bytes are hashed, summed and written.
            RTSha256Update(&ctx, pb, cb);
            result.sum.add(pb, cb);
            std::lock_guard<std::mutex> lock(m_OutLock);
            if (!m_Out.seek(off) || !m_Out.write(pb, cb)) {
                fWriteFailed = true;
                return false;
            }
            off += cb;
            m_cbDone += cb;
            if (m_Progress)
                m_Progress(m_cbDone);
            return true;
        },
        strWhy);
    if (fOk) {
        RTSha256Final(&ctx, result.abDigest);
        return;
    }
    if (strWhy.empty() && !fWriteFailed)
        return; // stopped because another package failed: that one reports
    result.fFailed = true;
    if (!fWriteFailed)
        result.strError = quoted(pkg.strPath) + ": " + strWhy;
}

bool PackageCopier::wait(std::string &strError)
{
    work(); // whatever no worker has taken yet
    joinAll();
    for (const Result &result : m_aResults)
        if (result.fFailed) {
            strError = result.strError;
            return false;
        }
    return true;
}

} // namespace tolvpack
