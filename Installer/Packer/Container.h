// Installer/Packer/Container.h: making an installer from the bare stub and its packages, and
// reading back the container an installer carries.
#pragma once

#include "PackIo.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolvpack {

/** A package argument, "[x86:|amd64:|x64:|any:]FILE" (prefixes regardless of case). */
struct PackageArg
{
    unsigned uArch = 0;     // STUBARCH_*
    std::string strPath;    // FILE
    std::string strArg;     // the argument as given, for messages
    std::string strName;    // the name to extract it under (--name), empty: FILE's own name
    std::string strProblem; // why the argument is refused (an unknown prefix), empty if it is not
};

/** Splits the architecture prefix off a package argument (no prefix: STUBARCH_ANY). A word
 *  before the first colon that is not a one-letter drive and no prefix sets strProblem. */
PackageArg parsePackageArg(const std::string &strArg);

/** The name a package is extracted under: its --name, else its file's name. */
std::string targetNameOf(const PackageArg &arg);

/** Checks a target name as the installer will use it: at most 259 bytes, valid UTF-8, no
 *  directory or drive part, suffix ".msi" or ".cab". Returns an empty text or the reason. */
std::string checkTargetName(const std::string &strName);

/** The file name part of a path (after the last '/', and '\' on Windows). */
std::string baseName(const std::string &strPath);

/** Whether two target names are the same name to Windows, case aside. */
bool sameTargetName(const std::string &strName1, const std::string &strName2);

struct PackRequest
{
    std::string strStub;
    std::string strOutput;
    std::vector<PackageArg> aPackages;
};

/** Progress while the packages are copied: bytes done of the total. */
using PackProgress = std::function<void(uint64_t cbDone, uint64_t cbTotal)>;

/** Writes the installer: a temporary file beside the output, renamed into place when complete.
 *  Each package's SHA-256 goes into the container's hash table as it is copied. On failure no
 *  output is left and strError is a one-line message naming the offending argument. */
bool packInstaller(const PackRequest &req, const PackProgress &progress, std::string &strError);

/** A one-line warning when the packages would install nothing on 32-bit Windows or on 64-bit
 *  Windows (no .msi fits the host; cabinets are only extracted); empty otherwise. */
std::string packWarning(const PackRequest &req);

struct ListedPackage
{
    unsigned uIndex = 0;
    unsigned uArch = 0;
    std::string strHdrName;
    std::string strResName;
    std::string strTargetName;
    uint64_t cbData = 0;
    std::string strSha256; // empty when the data is missing or hashing was not asked for
    /** Against the container's hash table: "ok", "DAMAGED", or empty when the package was not
     *  checked (no table, or nothing hashed): "-" in the text listing, null in JSON. */
    std::string strHashCheck;
};

struct ContainerListing
{
    std::string strStubVersion; // "1.0.0.0", empty when the image has no version block
    bool fHasContainer = false; // a MANIFEST resource exists
    std::string strSignature;   // the manifest's, printable
    uint32_t uFormatVersion = 0;
    unsigned cPackages = 0;
    bool fHasHashes = false; // a HASHES resource exists (sound or not)
    std::vector<ListedPackage> aPackages;
    std::vector<std::string> aProblems; // a non-empty list means a broken container
};

/** Reads the container of an installer image. Returns false with strError when the file is
 *  not a readable PE32 image with resources; a broken container is reported in aProblems. */
bool readContainer(ByteSource &src, bool fHash, ContainerListing &listing, std::string &strError);

/** Renders the listing as tolvpack --list prints it: aligned columns. */
std::string formatListing(const std::string &strFile, const ContainerListing &listing);

/** The same facts as one JSON document (tolvpack --list --json), UTF-8, ending in a newline. */
std::string formatListingJson(const std::string &strFile, const ContainerListing &listing);

const char *archName(unsigned uArch);

} // namespace tolvpack
