// Installer/common/TolvStubHashes.cpp: the container's package hash table; portable, shared by
// the installer and tolvpack.
#include "TolvStubHashes.h"

#include <string.h>

namespace {

uint32_t readU32Le(const uint8_t *pb)
{
    return pb[0] | pb[1] << 8 | pb[2] << 16 | (uint32_t)pb[3] << 24;
}

} // namespace

void stubInitHashesHeader(STUBHASHESHDR *pHdr, unsigned cPackages)
{
    memset(pHdr, 0, sizeof(*pHdr));
    memcpy(pHdr->szSignature, STUB_HASHES_SIGNATURE, sizeof(STUB_HASHES_SIGNATURE) - 1);
    // Little-endian whatever the host: the field is a file format's.
    uint8_t *pbVersion = (uint8_t *)&pHdr->uFormatVersion;
    for (unsigned i = 0; i < 4; i++)
        pbVersion[i] = (uint8_t)(STUB_HASHES_FORMAT_VERSION >> (8 * i));
    pHdr->cPackages = (uint8_t)cPackages;
}

STUBHASHESCHECK stubCheckHashes(const void *pvHashes, size_t cbHashes, unsigned cPackages,
                                const uint8_t **ppabDigests)
{
    const uint8_t *pb = (const uint8_t *)pvHashes;
    if (cbHashes < sizeof(STUBHASHESHDR))
        return STUBHASHESCHECK_TOO_SHORT;
    // The whole field: the signature and the zero bytes after it.
    char szSignature[sizeof(((STUBHASHESHDR *)0)->szSignature)] = {};
    memcpy(szSignature, STUB_HASHES_SIGNATURE, sizeof(STUB_HASHES_SIGNATURE) - 1);
    if (memcmp(pb + offsetof(STUBHASHESHDR, szSignature), szSignature, sizeof(szSignature)) != 0)
        return STUBHASHESCHECK_BAD_SIGNATURE;
    if (readU32Le(pb + offsetof(STUBHASHESHDR, uFormatVersion)) != STUB_HASHES_FORMAT_VERSION)
        return STUBHASHESCHECK_BAD_VERSION;
    if (pb[offsetof(STUBHASHESHDR, cPackages)] != cPackages)
        return STUBHASHESCHECK_BAD_COUNT;
    if (cbHashes != stubHashesSize(cPackages))
        return STUBHASHESCHECK_BAD_SIZE;
    if (ppabDigests)
        *ppabDigests = pb + sizeof(STUBHASHESHDR);
    return STUBHASHESCHECK_OK;
}
