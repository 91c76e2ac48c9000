// Installer/Packer/PackageHasher.h: the SHA-256 of every package for the container's hash table,
// computed on worker threads while the packer copies the packages.
#pragma once

#include "PeImage.h"

#include <zema/sha256.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tolvpack {

/** Hashes package files in parallel with the copy. Each file is read a second time (from the
 *  page cache, as the copy has just read it or is about to): one SHA-256 stream runs at about a
 *  quarter of the copy's speed, so one package after another on the copying thread would make
 *  packing several times slower. Beside each digest it keeps the PE word sum of the same bytes;
 *  the copy compares it with the sum of what it wrote, so a file that changed between the two
 *  reads is found. */
class PackageHasher
{
public:
    struct Package
    {
        std::string strPath;
        uint64_t cb = 0;
    };

    /** Starts hashing on up to cThreads threads (at least one package each). */
    PackageHasher(std::vector<Package> aPackages, unsigned cThreads);
    PackageHasher(const PackageHasher &) = delete;
    PackageHasher &operator=(const PackageHasher &) = delete;
    ~PackageHasher();

    /** Waits for every digest. False with strError ("'FILE': cannot read: why") when a package
     *  could not be read. */
    bool wait(std::string &strError);

    /** After a successful wait: package i's digest, and the word sum of the bytes hashed. */
    const uint8_t *digest(size_t i) const { return m_aResults[i].abDigest; }
    const PeChecksum &wordSum(size_t i) const { return m_aResults[i].sum; }

private:
    struct Result
    {
        uint8_t abDigest[RTSHA256_HASH_SIZE] = {};
        PeChecksum sum;
        std::string strError; // empty when hashed
    };

    void work();
    void joinAll();

    std::vector<Package> m_aPackages;
    std::vector<Result> m_aResults;
    std::atomic<size_t> m_iNext{0};
    std::vector<std::thread> m_aThreads;
};

} // namespace tolvpack
