// Installer/win/Stub/TolvStubContainer.cpp: the installer's side of the package container: the
// raw-data resources of its own image read into the view, checked against the image's sections,
// and the host query that picks the packages that fit.
#include "TolvStubContainer.h"

#include "TolvStub.h"
#include "TolvStubMessages.h"

#include <algorithm>

namespace {

constexpr const char *kContainerTag = "Installer/win/Stub/TolvStubContainer";

/** Language 0: the system picks whatever language the record is stored under. */
constexpr WORD kLangNeutral = 0;

} // namespace

bool stubImageLocate(const void *pv, uint64_t cb, uint64_t *poffFile)
{
    *poffFile = UINT64_MAX;
    // A resource's data entry is an address the loader takes as it is: one flipped bit points
    // it anywhere, so every record is placed in a section before anything reads it.
    const uint8_t *pbBase = reinterpret_cast<const uint8_t *>(GetModuleHandleW(nullptr));
    if (reinterpret_cast<uintptr_t>(pv) < reinterpret_cast<uintptr_t>(pbBase))
        return false;
    const IMAGE_DOS_HEADER *pDos = reinterpret_cast<const IMAGE_DOS_HEADER *>(pbBase);
    const IMAGE_NT_HEADERS32 *pNt =
        reinterpret_cast<const IMAGE_NT_HEADERS32 *>(pbBase + pDos->e_lfanew);
    const IMAGE_SECTION_HEADER *paSections = IMAGE_FIRST_SECTION(pNt);
    uint64_t const uStart = reinterpret_cast<uintptr_t>(pv) - reinterpret_cast<uintptr_t>(pbBase);
    for (unsigned i = 0; i < pNt->FileHeader.NumberOfSections; i++) {
        const IMAGE_SECTION_HEADER &Sect = paSections[i];
        uint64_t const cbSect = Sect.Misc.VirtualSize ? Sect.Misc.VirtualSize : Sect.SizeOfRawData;
        if (uStart < Sect.VirtualAddress || uStart - Sect.VirtualAddress > cbSect
            || cb > cbSect - (uStart - Sect.VirtualAddress))
            continue;
        // Past its raw data a section is zeros that are in no file.
        uint64_t const cbFileBytes = std::min<uint64_t>(cbSect, Sect.SizeOfRawData);
        if (uStart - Sect.VirtualAddress <= cbFileBytes
            && cb <= cbFileBytes - (uStart - Sect.VirtualAddress))
            *poffFile = Sect.PointerToRawData + (uStart - Sect.VirtualAddress);
        return true;
    }
    return false;
}

int stubFindImageRecord(void *pvUser, const char *pszName, bool fPackageData, STUBRECORD *pRecord)
{
    (void)pvUser;
    (void)fPackageData; // package data is used in place like every other record
    if (!pszName)
        return ERR_BAD_ARGUMENT;
    ScopedUtf16 pwszName;
    int rc = RTStrToUtf16(pszName, pwszName.addressOf(), kContainerTag);
    if (RT_FAILURE(rc))
        return rc;
    HRSRC hRes = FindResourceExW(nullptr, RT_RCDATA, pwszName.get(), kLangNeutral);
    if (!hRes)
        return ERR_GENERAL_IO_FAILURE;
    DWORD const cbRes = SizeofResource(nullptr, hRes);
    if (cbRes == 0)
        return ERR_NO_DATA_AVAILABLE;
    HGLOBAL hData = LoadResource(nullptr, hRes);
    const void *pvData = hData ? LockResource(hData) : nullptr;
    if (!pvData)
        return ERR_GENERAL_IO_FAILURE;
    uint64_t offFile;
    if (!stubImageLocate(pvData, cbRes, &offFile))
        return ERR_BAD_EXECUTABLE_FORMAT;
    pRecord->pvData = pvData;
    pRecord->cbData = cbRes;
    pRecord->pvReader = nullptr;
    return SUCCESS;
}

void stubOpenContainerView(STUBCONTAINERVIEW *pView)
{
    stubContainerViewInit(pView, stubFindImageRecord, nullptr, stubHostIsWow64());
}

int stubCheckContainerView(const STUBCONTAINERVIEW *pView, bool fExtractOnly)
{
    int rc = SUCCESS;
    unsigned iPackage = 0;
    switch (stubContainerViewProblem(pView, fExtractOnly, &rc, &iPackage)) {
    case STUBVIEWPROBLEM_NONE:
        return 0;
    case STUBVIEWPROBLEM_MANIFEST:
        return stubReportError("Internal package error: Manifest not found (%Rrc)", rc);
    case STUBVIEWPROBLEM_HASHES:
        return stubReportError("Internal package error: Package hashes are malformed (%Rrc)", rc);
    case STUBVIEWPROBLEM_HEADER:
        return stubReportError("Internal error: Could not find package header #%u: %Rrc", iPackage,
                               rc);
    case STUBVIEWPROBLEM_NAMES:
    case STUBVIEWPROBLEM_DATA:
        break;
    }
    return stubReportError("Error extracting package #%u: %Rrc", iPackage, rc);
}

int stubCheckHostFit(const STUBCONTAINERVIEW *pView, bool fMsiExitCodes)
{
    bool fAnyMsi = false;
    for (unsigned i = 0; i < pView->cPackages; i++) {
        const STUBVIEWPACKAGE *pPkg = &pView->aPackages[i];
        const char *pszExt = RTPathExtension(pPkg->pHdr->szTargetName);
        if (!pszExt || RTStrCompareAsciiNoCase(pszExt, ".msi") != 0)
            continue;
        if (pPkg->fFitsHost)
            return 0;
        fAnyMsi = true;
    }
    if (!fAnyMsi)
        return 0;
    stubReportError("No package of this installer fits this Windows (%s).",
                    pView->fHostIsWow64 ? "64-bit" : "32-bit");
    return fMsiExitCodes ? (int)ERROR_INSTALL_PLATFORM_UNSUPPORTED : STUB_EXIT_FAILURE;
}

bool stubHostIsWow64(void)
{
    typedef BOOL(WINAPI * PFNISWOW64PROCESS)(HANDLE, PBOOL);
    HMODULE hKernel32 = GetModuleHandleA("kernel32");
    // Through the system-call table, so a test can take the query away.
    PFNISWOW64PROCESS pfnIsWow64Process =
        hKernel32
            ? reinterpret_cast<PFNISWOW64PROCESS>(RTLdrGetNativeSymbol(hKernel32, "IsWow64Process"))
            : nullptr;
    // Every 64-bit Windows has the query; a system without it is 32-bit, and taking it for
    // 64-bit would install the 64-bit packages there.
    if (!pfnIsWow64Process)
        return false;
    BOOL fIsWow64 = FALSE;
    if (!pfnIsWow64Process(GetCurrentProcess(), &fIsWow64))
        return false;
    return fIsWow64 != FALSE;
}
