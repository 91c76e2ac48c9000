// Installer/common/TolvStubContainerView.cpp: the container checked once into a view; portable,
// shared by the installer and tolvpack.
#include "TolvStubContainerView.h"

#include "TolvStubHashes.h"
#include "TolvStubNames.h"

#include <zema/err.h>
#include <zema/format.h>

#include <string.h>

namespace {

/** A record of the view's own reading: its bytes must be there, whatever the reader does with
 *  package data. */
int stubFindSmallRecord(FNSTUBFINDRECORD *pfnFind, void *pvUser, const char *pszName,
                        STUBRECORD *pRecord)
{
    memset(pRecord, 0, sizeof(*pRecord));
    int rc = pfnFind(pvUser, pszName, false, pRecord);
    if (RT_SUCCESS(rc) && !pRecord->pvData)
        rc = ERR_GENERAL_IO_FAILURE;
    return rc;
}

void stubViewReadHashes(STUBCONTAINERVIEW *pView, FNSTUBFINDRECORD *pfnFind, void *pvUser)
{
    pView->enmHashesCheck = STUBHASHESCHECK_OK;
    int rc = stubFindSmallRecord(pfnFind, pvUser, STUB_RESNAME_HASHES, &pView->Hashes);
    // Absent is a container as older packers wrote it; a table that is there but cannot be read
    // (an empty one among them) is broken.
    if (rc == ERR_GENERAL_IO_FAILURE)
        return;
    pView->fHasHashes = true;
    if (RT_FAILURE(rc)) {
        pView->rcHashes = rc;
        return;
    }
    const uint8_t *pabDigests = nullptr;
    pView->enmHashesCheck =
        stubCheckHashes(pView->Hashes.pvData, pView->Hashes.cbData, pView->cPackages, &pabDigests);
    if (pView->enmHashesCheck != STUBHASHESCHECK_OK) {
        pView->rcHashes = ERR_BAD_EXECUTABLE_FORMAT;
        return;
    }
    for (unsigned i = 0; i < pView->cPackages; i++)
        pView->aPackages[i].pabDigest = pabDigests + (size_t)i * STUB_SHA256_SIZE;
}

void stubViewReadPackage(STUBVIEWPACKAGE *pPkg, FNSTUBFINDRECORD *pfnFind, void *pvUser,
                         bool fHostIsWow64)
{
    char szName[32];
    RTStrPrintf(szName, sizeof(szName), STUB_RESNAME_HDR_FMT, pPkg->iPackage);
    STUBRECORD Hdr;
    pPkg->rcHeader = stubFindSmallRecord(pfnFind, pvUser, szName, &Hdr);
    // A shorter record would have its names read past its end.
    if (RT_SUCCESS(pPkg->rcHeader) && Hdr.cbData < sizeof(STUBPACKAGEHDR))
        pPkg->rcHeader = ERR_BAD_EXECUTABLE_FORMAT;
    if (RT_FAILURE(pPkg->rcHeader))
        return;
    pPkg->pHdr = static_cast<const STUBPACKAGEHDR *>(Hdr.pvData);
    pPkg->fFitsHost = stubArchFitsHost(pPkg->pHdr->uArch, fHostIsWow64);
    pPkg->rcNames = stubCheckPackageHeader(pPkg->pHdr);
    if (RT_FAILURE(pPkg->rcNames))
        return;
    pPkg->rcData = pfnFind(pvUser, pPkg->pHdr->szResName, true, &pPkg->Data);
}

} // namespace

void stubContainerViewInit(STUBCONTAINERVIEW *pView, FNSTUBFINDRECORD *pfnFind, void *pvUser,
                           bool fHostIsWow64)
{
    memset(pView, 0, sizeof(*pView));
    pView->fHostIsWow64 = fHostIsWow64;
    STUBRECORD Manifest;
    pView->rcManifest = stubFindSmallRecord(pfnFind, pvUser, STUB_RESNAME_MANIFEST, &Manifest);
    // A manifest too short to hold its count would be read past its end.
    if (RT_SUCCESS(pView->rcManifest) && Manifest.cbData <= offsetof(STUBMANIFEST, cPackages))
        pView->rcManifest = ERR_BAD_EXECUTABLE_FORMAT;
    if (RT_FAILURE(pView->rcManifest))
        return;
    pView->pManifest = static_cast<const STUBMANIFEST *>(Manifest.pvData);
    pView->cbManifest = Manifest.cbData;
    pView->cPackages = pView->pManifest->cPackages;
    for (unsigned i = 0; i < pView->cPackages; i++) {
        pView->aPackages[i].iPackage = i;
        stubViewReadPackage(&pView->aPackages[i], pfnFind, pvUser, fHostIsWow64);
    }
    stubViewReadHashes(pView, pfnFind, pvUser);
}

STUBVIEWPROBLEM stubContainerViewProblem(const STUBCONTAINERVIEW *pView, bool fAllPackages,
                                         int *prc, unsigned *piPackage)
{
    if (RT_FAILURE(pView->rcManifest)) {
        *prc = pView->rcManifest;
        return STUBVIEWPROBLEM_MANIFEST;
    }
    if (RT_FAILURE(pView->rcHashes)) {
        *prc = pView->rcHashes;
        return STUBVIEWPROBLEM_HASHES;
    }
    for (unsigned i = 0; i < pView->cPackages; i++) {
        const STUBVIEWPACKAGE *pPkg = &pView->aPackages[i];
        STUBVIEWPROBLEM enmProblem = STUBVIEWPROBLEM_NONE;
        if (RT_FAILURE(pPkg->rcHeader)) {
            enmProblem = STUBVIEWPROBLEM_HEADER;
            *prc = pPkg->rcHeader;
        } else if (RT_FAILURE(pPkg->rcNames)) {
            enmProblem = STUBVIEWPROBLEM_NAMES;
            *prc = pPkg->rcNames;
        } else if (stubViewPackageWanted(pPkg, fAllPackages) && RT_FAILURE(pPkg->rcData)) {
            enmProblem = STUBVIEWPROBLEM_DATA;
            *prc = pPkg->rcData;
        }
        if (enmProblem != STUBVIEWPROBLEM_NONE) {
            *piPackage = i;
            return enmProblem;
        }
    }
    return STUBVIEWPROBLEM_NONE;
}
