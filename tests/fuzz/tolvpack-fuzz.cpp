// tests/fuzz/tolvpack-fuzz.cpp: the PE and container reader behind tolvpack --list. Any bytes
// give a listing or a message; what the reader accepts as a sound container must be one.
#include "fuzz.h"

#include "Container.h"

#include <algorithm>

using namespace tolvpack;

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    MemorySource src(pbData, std::min<size_t>(cbData, 1u << 20));
    ContainerListing listing;
    std::string strError;
    if (!readContainer(src, true, listing, strError)) {
        if (strError.empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    std::string strText = formatListing("fuzz.exe", listing);
    if (strText.empty())
        __builtin_trap();
    if (listing.aProblems.empty()) {
        if (listing.fHasContainer && listing.aPackages.size() != listing.cPackages)
            __builtin_trap();
        for (const ListedPackage &pkg : listing.aPackages)
            if (!pkg.cbData || pkg.cbData > src.size() || pkg.strSha256.size() != 64
                || !checkTargetName(pkg.strTargetName).empty())
                __builtin_trap();
    }
    return 0;
}
