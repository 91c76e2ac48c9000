// Installer/Packer/ContainerReader.h: the container an installer carries, read back through the
// container view of Installer/common and checked as the installer checks it, and more.
#pragma once

#include "PackIo.h"
#include "ProductFacts.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolvpack {

struct ListedPackage
{
    unsigned uIndex = 0;
    unsigned uArch = 0;
    std::string strHdrName;
    std::string strResName;
    std::string strTargetName;
    uint64_t cbData = 0;
    uint64_t offData = 0;  // where its cbData bytes of data start in the file (cbData non-zero)
    std::string strSha256; // empty when the data is missing or hashing was not asked for
    /** Against the container's hash table: "ok", "DAMAGED", or empty when the package was not
     *  checked (no table, or nothing hashed): "-" in the text listing, null in JSON. */
    std::string strHashCheck;
    /** What the package says of itself (readContainerFacts); fFacts false: not read. */
    bool fFacts = false;
    PackageFacts facts;
};

struct ContainerListing
{
    std::string strStubVersion;    // "1.0.0.0", empty when the image has no version block
    std::string strProductName;    // the version block's ProductName string, when it has one
    std::string strProductVersion; // its ProductVersion string
    std::string strProductFixed;   // its fixed product version, "a.b.c.d"
    /** Whether the packages' facts were read (readContainerFacts in a build that reads them). */
    bool fFactsRead = false;
    bool fHasContainer = false; // a MANIFEST resource exists
    std::string strSignature;   // the manifest's, printable
    uint32_t uFormatVersion = 0;
    unsigned cPackages = 0;
    bool fHasHashes = false; // a HASHES resource exists (sound or not)
    std::vector<ListedPackage> aPackages;
    std::vector<std::string> aProblems; // a non-empty list means a broken container
};

/** Reads the container of an installer image. Returns false with strError when the file is
 *  not a readable PE32 image with resources; a broken container is reported in aProblems.
 *  With fHash, every package's data is read once and hashed; onData, when given, sees the same
 *  chunks in order (package, offset within it, bytes), so a later step needs no second read. */
using PackageDataSink =
    std::function<void(const ListedPackage &pkg, uint64_t off, const uint8_t *pb, size_t cb)>;
bool readContainer(ByteSource &src, bool fHash, ContainerListing &listing, std::string &strError,
                   const PackageDataSink &onData = nullptr);

} // namespace tolvpack
