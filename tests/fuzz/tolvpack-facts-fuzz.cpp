// tests/fuzz/tolvpack-facts-fuzz.cpp: tolvpack --list of an installer whose packages are
// arbitrary bytes: a .msi and a .cab packed onto the in-memory test stub, then listed with their
// facts (libmsi and libgcab over whatever the bytes are). What the libraries refuse must end as
// the package's listed problem, never as a crash, a broken container or an invalid document.
// Input: two bytes of little-endian length of the .msi, its bytes, then the .cab's.
#include "fuzz.h"

#include "ContainerReader.h"
#include "ListFacts.h"
#include "Listing.h"
#include "PackWriter.h"
#include "test-stub.h"

#include <zema/err.h>
#include <zema/utf8.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace tolvpack;

namespace {

std::string fuzzPath(const char *pszName)
{
    return scratchPath("tolvpack-facts-fuzz-" + std::to_string(getpid()) + "." + pszName);
}

bool writeAll(const std::string &strPath, const void *pv, size_t cb)
{
    File file;
    std::string strWhy;
    return file.open(strPath, "wb", strWhy) && file.write(pv, cb) && file.close();
}

/** Whether a package's facts say something: its problem, or what it is. */
bool saysSomething(const ListedPackage &pkg)
{
    if (!pkg.fFacts)
        return false;
    const PackageFacts &facts = pkg.facts;
    if (facts.fMsi)
        return !facts.msi.strProblem.empty() || !facts.msi.strProductCode.empty();
    return true; // a cabinet with no files and no problem is an empty cabinet
}

/** The two packages packed onto the test stub and listed with their facts. */
ContainerListing listPacked(const std::string &strStub, const std::string &strOut,
                            const std::string &strMsi, const std::string &strCab)
{
    PackRequest req;
    req.strStub = strStub;
    req.strOutput = strOut;
    req.aPackages.push_back(parsePackageArg(strMsi));
    req.aPackages.push_back(parsePackageArg("x86:" + strCab));
    std::string strError;
    if (!packInstaller(req, nullptr, strError))
        __builtin_trap(); // the packer takes any bytes behind the signatures

    FileSource src;
    ContainerListing listing;
    if (!src.open(strOut, strError) || !readContainerFacts(src, listing, strError)
        || !listing.aProblems.empty() || listing.aPackages.size() != 2 || !listing.fFactsRead)
        __builtin_trap(); // a sound container, whatever its packages hold
    removeQuietly(strOut);
    return listing;
}

} // namespace

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    static const std::string s_strStub = fuzzPath("stub.exe"), s_strOut = fuzzPath("out.exe"),
                             s_strMsi = fuzzPath("package.msi"), s_strCab = fuzzPath("data.cab");
    static const bool s_fStub = [] {
        std::vector<uint8_t> ab = test::makeTestStub();
        return writeAll(s_strStub, ab.data(), ab.size());
    }();
    cbData = std::min<size_t>(cbData, 1u << 18);
    if (!s_fStub || cbData < 2)
        return 0;
    // The body runs once per text path on the same input: the packing and the libraries'
    // reading are the same each time, only the rendering below meets another path.
    static std::vector<uint8_t> s_abLast;
    static ContainerListing s_listing;
    if (s_abLast.size() != cbData || !std::equal(s_abLast.begin(), s_abLast.end(), pbData)) {
        s_abLast.assign(pbData, pbData + cbData);
        size_t cbMsi = std::min<size_t>(pbData[0] | pbData[1] << 8, cbData - 2);
        const uint8_t *pbMsi = pbData + 2, *pbCab = pbMsi + cbMsi;
        size_t cbCab = cbData - 2 - cbMsi;
        // The packer checks the signatures, and a package is never empty: the rest is arbitrary.
        static const uint8_t s_abMsiSig[] = {0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1};
        std::vector<uint8_t> abMsi(s_abMsiSig, s_abMsiSig + sizeof(s_abMsiSig)),
            abCab = {'M', 'S', 'C', 'F'};
        if (cbMsi >= sizeof(s_abMsiSig) && std::equal(s_abMsiSig, s_abMsiSig + 8, pbMsi))
            abMsi.clear();
        if (cbCab >= 4 && std::equal(abCab.begin(), abCab.end(), pbCab))
            abCab.clear();
        abMsi.insert(abMsi.end(), pbMsi, pbMsi + cbMsi);
        abCab.insert(abCab.end(), pbCab, pbCab + cbCab);
        if (!writeAll(s_strMsi, abMsi.data(), abMsi.size())
            || !writeAll(s_strCab, abCab.data(), abCab.size())) {
            s_abLast.clear();
            return 0;
        }
        s_listing = listPacked(s_strStub, s_strOut, s_strMsi, s_strCab);
    }
    const ContainerListing &listing = s_listing;
    for (const ListedPackage &pkg : listing.aPackages)
        if (!saysSomething(pkg) || pkg.facts.fMsi != (pkg.uIndex == 0))
            __builtin_trap(); // every package is read, and says what it is or why not
    std::string strText = formatListing("fuzz.exe", listing);
    std::string strJson = formatListingJson("fuzz.exe", listing);
    if (strText.find("\nproducts:\n") == std::string::npos
        || strText.find("\ncabinets:\n") == std::string::npos || strJson.back() != '\n'
        || RTUtf8Validate(strJson.c_str(), strJson.size(), RTUTF8_VALIDATE_F_EXACT_LENGTH)
               != SUCCESS)
        __builtin_trap(); // both tables, and a valid document whatever the libraries said
    // A problem is one line of the listing.
    for (const ListedPackage &pkg : listing.aPackages)
        for (const std::string *pstr : {&pkg.facts.msi.strProblem, &pkg.facts.cab.strProblem})
            if (pstr->find('\n') != std::string::npos)
                __builtin_trap();
    return 0;
}
