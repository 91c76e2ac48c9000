// tests/fuzz/tolvpack-pack-fuzz.cpp: the packer on arbitrary stubs. A malformed stub is refused
// with a message; an accepted one gives an installer whose container reads back sound, with the
// package's bytes.
#include "fuzz.h"

#include "ContainerReader.h"
#include "Listing.h"
#include "PackWriter.h"

#include <zema/sha256.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace tolvpack;

namespace {

std::string scratchPath(const char *pszName)
{
    static const std::string s_strDir = [] {
        const char *pszTmp = getenv("TMPDIR");
        return std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/tolvpack-pack-fuzz-"
               + std::to_string(getpid());
    }();
    return s_strDir + "." + pszName;
}

bool writeAll(const std::string &strPath, const void *pv, size_t cb)
{
    FILE *pFile = fopen(strPath.c_str(), "wb");
    if (!pFile)
        return false;
    bool fOk = fwrite(pv, 1, cb, pFile) == cb;
    return fclose(pFile) == 0 && fOk;
}

} // namespace

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    // A compound file's signature first: the packer checks what a .msi begins with.
    static const char s_szPackage[] = "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1 fuzz package bytes";
    static const std::string s_strStub = scratchPath("stub.exe"), s_strOut = scratchPath("out.exe"),
                             s_strPackage = scratchPath("package.msi");
    static const bool s_fReady = writeAll(s_strPackage, s_szPackage, sizeof(s_szPackage));
    if (!s_fReady || !writeAll(s_strStub, pbData, std::min<size_t>(cbData, 1u << 20)))
        return 0;

    PackRequest req;
    req.strStub = s_strStub;
    req.strOutput = s_strOut;
    req.aPackages.push_back(parsePackageArg("amd64:" + s_strPackage));
    // Half the inputs name a product: the stub's version block, whatever it holds, is rewritten.
    if (cbData & 1) {
        req.product.strName = "Fuzz \xc3\xa4";
        req.product.strVersion = "1.2.3";
        req.product.fFixed = true;
        req.product.auVersion[0] = 1;
    }
    std::string strError;
    if (!packInstaller(req, nullptr, strError)) {
        if (strError.empty() || strError.find('\n') != std::string::npos)
            __builtin_trap(); // a refusal is one line that says why
        return 0;
    }

    FileSource src;
    ContainerListing listing;
    if (!src.open(s_strOut, strError) || !readContainer(src, true, listing, strError)
        || !listing.aProblems.empty() || listing.aPackages.size() != 1)
        __builtin_trap(); // what the packer writes, the reader must accept
    uint8_t abHash[RTSHA256_HASH_SIZE];
    char szHex[RTSHA256_DIGEST_LEN];
    RTSha256(s_szPackage, sizeof(s_szPackage), abHash);
    RTSha256ToString(abHash, szHex);
    const ListedPackage &pkg = listing.aPackages[0];
    if (pkg.uArch != 2 || pkg.cbData != sizeof(s_szPackage) || pkg.strSha256 != szHex
        || pkg.strHashCheck != "ok" || !listing.fHasHashes)
        __builtin_trap(); // the hash table the packer wrote matches what it packed
    if (formatListingJson(s_strOut, listing).find("\"hash_check\": \"ok\"") == std::string::npos)
        __builtin_trap();
    // A version block the packer rewrote reads back with the product it was given.
    if ((cbData & 1) && !listing.strProductFixed.empty()
        && (listing.strProductName != req.product.strName
            || listing.strProductVersion != req.product.strVersion
            || listing.strProductFixed != "1.0.0.0"))
        __builtin_trap();
    removeQuietly(s_strOut);
    return 0;
}
