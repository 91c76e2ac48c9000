// Installer/Packer/PackChecks.h: the pack-time checks on what the packages say about
// themselves: installers that can only fail are refused, doubtful ones warned about.
#pragma once

#include "PackWriter.h"
#include "ProductFacts.h"

#include <string>
#include <vector>

namespace tolvpack {

/** What the checks found: each line names the file and the fix. */
struct PackVerdict
{
    std::vector<std::string> aRefusals; // nothing may be written
    std::vector<std::string> aWarnings; // written all the same, unless --strict; "warning: ..."
};

/** Whether a summary Template's platform is a 64-bit one (x64, Intel64, Arm64, case aside). */
bool is64BitPlatform(const std::string &strPlatform);

/** Checks the packages of req against their facts (aFacts[i] for req.aPackages[i]): a .msi that
 *  cannot be read, an external cabinet that is not packed, a 64-bit package that would be tried
 *  on 32-bit Windows, two packages of one ProductCode that one Windows would both install; a
 *  cabinet that does not parse or that no .msi names is a warning. */
PackVerdict checkPackageFacts(const PackRequest &req, const std::vector<PackageFacts> &aFacts);

} // namespace tolvpack
