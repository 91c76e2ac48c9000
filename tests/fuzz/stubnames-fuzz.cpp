// tests/fuzz/stubnames-fuzz.cpp: the installer's package-header check and the directory cut of
// a package path. A header the check accepts names nothing outside the extraction directory
// and no device; the cut leaves a terminated prefix of its input (or ".").
#include "fuzz.h"

#include "../../Installer/common/TolvStubNames.h"

#include <zema/err.h>

#include <string.h>

#include <algorithm>
#include <string>

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    // The first 521 bytes are a header exactly as stored (ASan sees any read past it).
    if (cbData >= sizeof(STUBPACKAGEHDR)) {
        STUBPACKAGEHDR *pHdr = new STUBPACKAGEHDR;
        memcpy(pHdr, pbData, sizeof(*pHdr));
        if (stubCheckPackageHeader(pHdr) == SUCCESS) {
            const char *pszTarget = pHdr->szTargetName;
            CHECK(*pszTarget && strcmp(pszTarget, ".") && strcmp(pszTarget, ".."));
            CHECK(!strpbrk(pszTarget, "\\/:"));
            CHECK(!stubIsDeviceName(pszTarget));
            CHECK(memchr(pHdr->szResName, '\0', sizeof(pHdr->szResName)));
        }
        delete pHdr;
    }

    std::string str(reinterpret_cast<const char *>(pbData), std::min<size_t>(cbData, 8192));
    str.erase(std::find(str.begin(), str.end(), '\0'), str.end());
    std::string strBuf(str.size() + 2, '\0'); // room for "." in place of an empty string
    memcpy(strBuf.data(), str.c_str(), str.size() + 1);
    RTPathCutToDir(strBuf.data());
    const char *pszCut = strBuf.c_str();
    size_t cchCut = strlen(pszCut);
    if (str.find_first_of("\\/:") == std::string::npos)
        CHECK(strcmp(pszCut, ".") == 0);
    else
        CHECK(cchCut > 0 && cchCut <= str.size() && str.compare(0, cchCut, pszCut) == 0);
    return 0;
}
