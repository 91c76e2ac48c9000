// Installer/Packer/ProductFacts.h: what a package says about itself: a Windows Installer
// database's product and the cabinets it names, a cabinet's files. Read through libmsi and
// libgcab (ProductFacts-libmsi.cpp); a build without them (the Windows packer) has
// ProductFacts-none.cpp, which reads nothing and says so.
#pragma once

#include <string>
#include <vector>

namespace tolvpack {

/** The facts of a .msi. With strProblem set nothing else is filled. */
struct MsiFacts
{
    std::string strProblem; // why the database cannot be read, empty when it was
    std::string strProductName, strProductVersion, strProductCode, strUpgradeCode, strManufacturer;
    std::string strTemplate;                    // the summary's Template, "x64;1033"
    std::string strPlatform;                    // its platform part, "x64" (empty: Intel)
    std::vector<std::string> aLanguages;        // its language part, split at commas
    std::vector<std::string> aEmbeddedCabinets; // Media.Cabinet "#name", without the '#'
    std::vector<std::string> aExternalCabinets; // Media.Cabinet of a cabinet beside the package
};

/** The facts of a .cab. With strProblem set nothing else is filled. */
struct CabFacts
{
    std::string strProblem;          // why the cabinet does not parse, empty when it does
    std::vector<std::string> aFiles; // the names of the files it holds, in cabinet order
};

/** The facts of one package, by the kind its target name says it is. */
struct PackageFacts
{
    bool fMsi = false;
    MsiFacts msi;
    CabFacts cab;
};

/** Whether this build of the packer reads product facts at all. */
bool productFactsAvailable();

/** One line for a listing made without facts: why there are none. */
const char *productFactsUnavailableText();

/** Reads the product facts of the Windows Installer database strPath (only the tables and
 *  streams named above, never the whole file). */
MsiFacts readMsiFacts(const std::string &strPath);

/** Reads the file list of the cabinet strPath (its headers, not the data). */
CabFacts readCabFacts(const std::string &strPath);

/** The facts of the package file strPath: a .msi's when fMsi, else a cabinet's. */
inline PackageFacts readPackageFacts(const std::string &strPath, bool fMsi)
{
    PackageFacts facts;
    facts.fMsi = fMsi;
    if (fMsi)
        facts.msi = readMsiFacts(strPath);
    else
        facts.cab = readCabFacts(strPath);
    return facts;
}

} // namespace tolvpack
