// Installer/Packer/PackageCopier.h: the packages copied into the installer on worker threads,
// each hashed from the very bytes written for it.
#pragma once

#include "PackIo.h"
#include "PeImage.h"

#include <zema/sha256.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvpack {

/** Copies package files to their places in the output, several at a time. One SHA-256 stream
 *  runs at about a quarter of the copy's speed, so hashing one package after another would make
 *  packing several times slower; each worker instead reads one package into a buffer of its own,
 *  hashes that buffer and writes that same buffer, so the digest is always of the bytes in the
 *  installer, whatever happens to the file meanwhile. Memory: one chunk buffer per worker. */
class PackageCopier
{
public:
    struct Package
    {
        std::string strPath;
        uint64_t cb = 0;
        uint64_t offOut = 0; // where its bytes go in the output
    };
    /** Called under the output's lock with the bytes written so far. */
    using Progress = std::function<void(uint64_t cbDone)>;

    /** Starts copying to out on up to cThreads threads (at least one package each); out is not
     *  touched by anyone else until wait() returns. */
    PackageCopier(std::vector<Package> aPackages, File &out, Progress progress, unsigned cThreads);
    PackageCopier(const PackageCopier &) = delete;
    PackageCopier &operator=(const PackageCopier &) = delete;
    ~PackageCopier();

    /** Waits for every package. False when one failed: strError is "'FILE': cannot read: why"
     *  (or "...: the file changed while packing" when its size changed), or empty when the
     *  output could not be written. */
    bool wait(std::string &strError);

    /** After a successful wait: package i's digest, and the PE word sum of its bytes. */
    const uint8_t *digest(size_t i) const { return m_aResults[i].abDigest; }
    const PeChecksum &wordSum(size_t i) const { return m_aResults[i].sum; }

private:
    struct Result
    {
        uint8_t abDigest[RTSHA256_HASH_SIZE] = {};
        PeChecksum sum;
        bool fFailed = false;
        std::string strError; // empty on a write failure
    };

    void work();
    void copyOne(size_t i, std::vector<uint8_t> &abBuf);
    void joinAll();

    std::vector<Package> m_aPackages;
    std::vector<Result> m_aResults;
    File &m_Out;
    Progress m_Progress;
    std::mutex m_OutLock; // the output's position and m_cbDone
    uint64_t m_cbDone = 0;
    std::atomic<size_t> m_iNext{0};
    std::atomic<bool> m_fStop{false};
    std::vector<std::thread> m_aThreads;
};

} // namespace tolvpack
