// Installer/win/Stub/TolvStubContainer.cpp: the installer's side of the package container, the
// raw-data resources of its own image, and the host query that picks the packages that fit.
#include "TolvStub.h"

#include <string.h>

namespace {

constexpr const char *s_pszContainerTag = "Installer/win/Stub/TolvStubContainer";

/** Language 0: the system picks whatever language the record is stored under. */
constexpr WORD s_idLangNeutral = 0;

} // namespace

int stubFindPackageResource(const char *pszName, const void **ppvData, DWORD *pcbData)
{
    if (!pszName)
        return ERR_BAD_ARGUMENT;
    RTUTF16 *pwszName = nullptr;
    int rc = RTStrToUtf16(pszName, &pwszName, s_pszContainerTag);
    if (RT_FAILURE(rc))
        return rc;
    HRSRC hRes = FindResourceExW(nullptr, RT_RCDATA, pwszName, s_idLangNeutral);
    RTUtf16Free(pwszName);
    if (!hRes)
        return ERR_GENERAL_IO_FAILURE;
    DWORD cbRes = SizeofResource(nullptr, hRes);
    if (cbRes == 0)
        return ERR_NO_DATA_AVAILABLE;
    if (pcbData)
        *pcbData = cbRes;
    HGLOBAL hData = LoadResource(nullptr, hRes);
    if (!hData)
        return ERR_GENERAL_IO_FAILURE;
    const void *pvData = LockResource(hData);
    *ppvData = pvData;
    return pvData ? SUCCESS : ERR_GENERAL_IO_FAILURE;
}

const STUBPACKAGEHDR *stubGetPackageHeader(unsigned iPackage)
{
    char szName[32];
    RTStrBufPrintf(szName, sizeof(szName), STUB_RESNAME_HDR_FMT, iPackage);
    const void *pvHdr = nullptr;
    DWORD cbHdr = 0;
    int rc = stubFindPackageResource(szName, &pvHdr, &cbHdr);
    // A shorter record would have its names read past its end.
    if (RT_SUCCESS(rc) && cbHdr < sizeof(STUBPACKAGEHDR))
        rc = ERR_BAD_EXECUTABLE_FORMAT;
    if (RT_FAILURE(rc)) {
        stubReportError("Internal error: Could not find package header #%u: %Rrc", iPackage, rc);
        return nullptr;
    }
    return static_cast<const STUBPACKAGEHDR *>(pvHdr);
}

bool stubHostIsWow64(void)
{
    typedef BOOL(WINAPI * PFNISWOW64PROCESS)(HANDLE, PBOOL);
    HMODULE hKernel32 = GetModuleHandleA("kernel32");
    // Through the system-call table, so a test can take the query away.
    PFNISWOW64PROCESS pfnIsWow64Process =
        hKernel32 ? reinterpret_cast<PFNISWOW64PROCESS>(
                        RTLdrGetNativeSymbol(hKernel32, "IsWow64Process"))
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
