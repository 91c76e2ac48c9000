// Installer/Packer/PackageHasher.cpp: the packages' SHA-256 on worker threads.
#include "PackageHasher.h"

#include <system_error>

namespace tolvpack {

namespace {

/** Small windows: every worker maps one at a time, and the packer's peak memory must stay low. */
constexpr size_t kHashWindow = size_t(2) << 20;

} // namespace

PackageHasher::PackageHasher(std::vector<Package> aPackages, unsigned cThreads)
    : m_aPackages(std::move(aPackages)), m_aResults(m_aPackages.size())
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

PackageHasher::~PackageHasher()
{
    // An early return of the packer: stop handing out packages, then let the workers finish.
    m_iNext.store(m_aPackages.size(), std::memory_order_relaxed);
    joinAll();
}

void PackageHasher::joinAll()
{
    for (std::thread &thread : m_aThreads)
        if (thread.joinable())
            thread.join();
}

void PackageHasher::work()
{
    for (;;) {
        // Only the index is shared; each result is written by one worker and read after join.
        size_t i = m_iNext.fetch_add(1, std::memory_order_relaxed);
        if (i >= m_aPackages.size())
            return;
        Result &result = m_aResults[i];
        RTSHA256CONTEXT ctx;
        RTSha256Init(&ctx);
        std::string strWhy;
        bool fOk = readFileChunks(
            m_aPackages[i].strPath, m_aPackages[i].cb, kHashWindow,
            [&](const uint8_t *pb, size_t cb) {
                RTSha256Update(&ctx, pb, cb);
                result.sum.add(pb, cb);
                return true;
            },
            strWhy);
        if (fOk)
            RTSha256Final(&ctx, result.abDigest);
        else
            result.strError = "'" + m_aPackages[i].strPath + "': cannot read: " + strWhy;
    }
}

bool PackageHasher::wait(std::string &strError)
{
    work(); // whatever no worker has taken yet
    joinAll();
    for (const Result &result : m_aResults)
        if (!result.strError.empty()) {
            strError = result.strError;
            return false;
        }
    return true;
}

} // namespace tolvpack
