// tests/fuzz/tolvpack-fuzz.cpp: the PE and container reader behind tolvpack --list, its hash
// table check included. Any bytes give a listing or a message; what the reader accepts as a sound
// container must be one, and a sound hash table must match every package.
#include "fuzz.h"

#include "ContainerReader.h"
#include "Listing.h"
#include "PackWriter.h"

#include <zema/err.h>
#include <zema/utf8.h>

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
    std::string strJson = formatListingJson("fuzz.exe", listing);
    if (strText.empty() || strJson.empty() || strJson.back() != '\n'
        || RTUtf8Validate(strJson.c_str(), strJson.size(), RTUTF8_VALIDATE_F_EXACT_LENGTH)
               != SUCCESS)
        __builtin_trap(); // the JSON document is valid UTF-8 whatever the names hold
    if (listing.aProblems.empty()) {
        if (listing.fHasContainer && listing.aPackages.size() != listing.cPackages)
            __builtin_trap();
        for (const ListedPackage &pkg : listing.aPackages)
            if (!pkg.cbData || pkg.cbData > src.size() || pkg.strSha256.size() != 64
                || !checkTargetName(pkg.strTargetName).empty()
                || pkg.strHashCheck != (listing.fHasHashes ? "ok" : ""))
                __builtin_trap();
    }
    return 0;
}
