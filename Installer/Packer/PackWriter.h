// Installer/Packer/PackWriter.h: making an installer from the bare stub and its packages.
#pragma once

#include "PackageArgs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolvpack {

/** The product the installer's version block names: ProductName and ProductVersion in its
 *  string tables and, with fFixed, the fixed product version. Nothing set: the stub's block as
 *  it is. The file version is always the stub's. */
struct PackProduct
{
    std::string strName;
    std::string strVersion;
    bool fFixed = false;
    uint16_t auVersion[4] = {};

    bool isSet() const { return !strName.empty() || !strVersion.empty() || fFixed; }
};

struct PackRequest
{
    std::string strStub;
    std::string strOutput;
    std::vector<PackageArg> aPackages;
    PackProduct product;
};

/** What the packer noticed of the stub while checking it. */
struct StubFacts
{
    uint64_t cbDebugSections = 0; // raw bytes of its .debug* sections (none in the release stub)
};

/** Progress while the packages are copied: bytes done of the total. */
using PackProgress = std::function<void(uint64_t cbDone, uint64_t cbTotal)>;

/** Writes the installer: a temporary file beside the output, renamed into place when complete.
 *  Each package's SHA-256 goes into the container's hash table as it is copied. On failure no
 *  output is left and strError is a one-line message naming the offending argument. */
bool packInstaller(const PackRequest &req, const PackProgress &progress, std::string &strError);

/** Checks everything packInstaller checks before it writes (every package argument, the stub),
 *  writing nothing; fills stub. On failure strError is the line packInstaller would give. */
bool checkPackRequest(const PackRequest &req, StubFacts &stub, std::string &strError);

/** A one-line warning when the packages would install nothing on 32-bit Windows or on 64-bit
 *  Windows (no .msi fits the host; cabinets are only extracted); empty otherwise. */
std::string packWarning(const PackRequest &req);

} // namespace tolvpack
