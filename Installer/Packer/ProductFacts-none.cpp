// Installer/Packer/ProductFacts-none.cpp: the packer without libmsi and libgcab (the Windows
// build, for which neither exists): no facts, and the listing says so in one line.
#include "ProductFacts.h"

namespace tolvpack {

bool productFactsAvailable()
{
    return false;
}

const char *productFactsUnavailableText()
{
    return "product facts: not read (this tolvpack is built without libmsi and libgcab)";
}

MsiFacts readMsiFacts(const std::string &)
{
    MsiFacts facts;
    facts.strProblem = productFactsUnavailableText();
    return facts;
}

CabFacts readCabFacts(const std::string &)
{
    CabFacts facts;
    facts.strProblem = productFactsUnavailableText();
    return facts;
}

} // namespace tolvpack
