// Installer/Packer/PackChecks.cpp: the refusals and warnings of the packages' facts; portable
// and pure, so a host table covers every rule.
#include "PackChecks.h"

#include "ContainerLayout.h"

#include "TolvStubContainer.h"

#include <zema/string.h>

namespace tolvpack {

namespace {

/** Why a 64-bit package's prefix would have it tried on 32-bit Windows. */
std::string why64BitRefused(const PackageArg &arg, const MsiFacts &msi)
{
    // A path equal to the whole argument means that no prefix was given, so the message does not
    // name one the user never typed.
    std::string strWhere = arg.strPath == arg.strArg
                               ? "with no prefix"
                               : "under " + std::string(archName(arg.uArch)) + ":";
    std::string strFate = arg.uArch == STUBARCH_X86 ? "would be tried on 32-bit Windows only"
                                                    : "would be tried on 32-bit Windows";
    return quoted(arg.strArg) + ": a 64-bit package (Template " + quoted(msi.strTemplate) + ") "
           + strWhere + " " + strFate + ", where it can only fail: give it the amd64: prefix";
}

/** The Windows on which two packages would both be installed, or nullptr. */
const char *sharedHost(unsigned uArch1, unsigned uArch2)
{
    // The flag stands for a 64-bit host. A pair that shares both kinds of host is reported for
    // 32-bit Windows, which is tested first.
    if (stubArchFitsHost(uArch1, false) && stubArchFitsHost(uArch2, false))
        return "32-bit Windows";
    if (stubArchFitsHost(uArch1, true) && stubArchFitsHost(uArch2, true))
        return "64-bit Windows";
    return nullptr;
}

} // namespace

bool is64BitPlatform(const std::string &strPlatform)
{
    // The whole name must match, so "X64" is accepted but a full Template such as "x64;1033" is
    // not: callers pass the platform part alone.
    for (const char *psz : {"x64", "Intel64", "Arm64"})
        if (RTStrCompareAsciiNoCase(strPlatform.c_str(), psz) == 0)
            return true;
    return false;
}

// Findings are collected, not stopped at the first, so one run shows everything there is to
// correct.
PackVerdict checkPackageFacts(const PackRequest &req, const std::vector<PackageFacts> &aFacts)
{
    PackVerdict verdict;
    // Kept parallel to req.aPackages, so one index serves both. Cabinets are matched by target
    // name, not by the path given on the command line.
    std::vector<std::string> aTargets;
    for (const PackageArg &arg : req.aPackages)
        aTargets.push_back(targetNameOf(arg));
    auto isPacked = [&](const std::string &strName) {
        for (const std::string &strTarget : aTargets)
            if (sameTargetName(strTarget, strName))
                return true;
        return false;
    };

    // Bounded by both lists: a package without facts is not checked.
    for (size_t i = 0; i < req.aPackages.size() && i < aFacts.size(); i++) {
        const PackageArg &arg = req.aPackages[i];
        const PackageFacts &facts = aFacts[i];
        if (!facts.fMsi) {
            if (!facts.cab.strProblem.empty()) {
                verdict.aWarnings.push_back("warning: " + quoted(arg.strArg)
                                            + ": not a cabinet libgcab can read ("
                                            + facts.cab.strProblem + ")");
                continue;
            }
            // All packages are searched, later ones included, so a cabinet may stand before or
            // after the .msi that names it. For a cabinet the conditional yields an empty list.
            bool fNamed = false;
            for (const PackageFacts &other : aFacts)
                for (const std::string &strCab :
                     other.fMsi ? other.msi.aExternalCabinets : std::vector<std::string>())
                    fNamed |= sameTargetName(strCab, aTargets[i]);
            if (!fNamed)
                verdict.aWarnings.push_back(
                    "warning: " + quoted(arg.strArg)
                    + ": no packed .msi names this cabinet in its Media table (it is extracted "
                      "and never used)");
            continue;
        }
        const MsiFacts &msi = facts.msi;
        // The remaining rules compare facts that an unreadable database does not supply, so it
        // gets this one refusal only.
        if (!msi.strProblem.empty()) {
            verdict.aRefusals.push_back(
                quoted(arg.strArg) + ": not a Windows Installer database libmsi can read ("
                + msi.strProblem + "): pack the package Windows Installer is to install");
            continue;
        }
        // Each external cabinet must first be packed at all, then reach each kind of host that its
        // .msi reaches. An x86 cabinet beside an any: package is there on 32-bit Windows but not
        // on 64-bit, which gives one warning, for 64-bit.
        for (const std::string &strCab : msi.aExternalCabinets) {
            if (!isPacked(strCab)) {
                verdict.aRefusals.push_back(
                    quoted(arg.strArg) + ": its Media table names the external cabinet "
                    + quoted(strCab) + ", which is not packed: add " + strCab + " to the packages");
                continue;
            }
            // The installer extracts only the packages that fit the host: a cabinet of another
            // prefix is missing where the package installs from it.
            for (size_t j = 0; j < aTargets.size(); j++)
                for (bool fWow64 : {false, true})
                    if (sameTargetName(aTargets[j], strCab) && stubArchFitsHost(arg.uArch, fWow64)
                        && !stubArchFitsHost(req.aPackages[j].uArch, fWow64))
                        verdict.aWarnings.push_back(
                            "warning: " + quoted(req.aPackages[j].strArg) + ": "
                            + quoted(arg.strArg) + " installs from this cabinet on "
                            + (fWow64 ? "64-bit" : "32-bit")
                            + " Windows, which does not get it: give the cabinet any: or the "
                              "package's prefix");
        }
        // No continue follows, so a package can be refused for its prefix and for its ProductCode
        // in the same run.
        if (is64BitPlatform(msi.strPlatform) && arg.uArch != STUBARCH_AMD64)
            verdict.aRefusals.push_back(why64BitRefused(arg, msi));
        // Looking only at earlier packages reports each pair once, under the later one: three
        // packages that share a code and a host give three refusals, one for the second and two
        // for the third. It also keeps aFacts[j] in range, as j < i.
        for (size_t j = 0; j < i; j++) {
            const PackageFacts &other = aFacts[j];
            // The same ProductCode is allowed when no host would take both packages, as with one
            // build for 32-bit Windows and another for 64-bit.
            const char *pszHost = sharedHost(req.aPackages[j].uArch, arg.uArch);
            if (other.fMsi && other.msi.strProblem.empty() && pszHost
                && RTStrCompareAsciiNoCase(other.msi.strProductCode.c_str(),
                                           msi.strProductCode.c_str())
                       == 0)
                verdict.aRefusals.push_back(quoted(arg.strArg) + ": the same ProductCode "
                                            + msi.strProductCode + " as "
                                            + quoted(req.aPackages[j].strArg) + ", and " + pszHost
                                            + " would install both: pack one build of the product");
        }
    }
    return verdict;
}

} // namespace tolvpack
