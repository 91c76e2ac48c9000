// Installer/win/Stub/TolvStubUninstall.cpp: the products an uninstall removes for a package, read
// from the package's Property table and Windows Installer's list of installed products.
#include "TolvStubUninstall.h"

#include "TolvStub.h"

#include <msi.h>
#include <msiquery.h>

namespace {

constexpr const char *kUninstallTag = "Installer/win/Stub/TolvStubUninstall";

/** Windows Installer handles: 0 means none (a number, not a pointer). */
struct STUBMSIHANDLETRAITS
{
    typedef MSIHANDLE Handle;
    static Handle invalid() { return 0; }
    static bool isValid(Handle h) { return h != 0; }
    static void close(Handle h) { MsiCloseHandle(h); }
};
typedef ScopedHandle<STUBMSIHANDLETRAITS> StubMsiHandle;

/** MSIDBOPEN_READONLY, which the headers spell as a narrow or wide pointer by the build's
 *  character set. */
const LPCWSTR kpwszOpenReadOnly = nullptr;

/** The value of property pwszName of the open database hDb into pwszValue (kcwcCode units); an
 *  empty text when the package has none that fits. */
void stubReadProperty(MSIHANDLE hDb, const wchar_t *pwszQuery, wchar_t *pwszValue)
{
    pwszValue[0] = L'\0';
    StubMsiHandle hView, hRecord;
    if (MsiDatabaseOpenViewW(hDb, pwszQuery, hView.addressOf()) != ERROR_SUCCESS
        || MsiViewExecute(hView.get(), 0) != ERROR_SUCCESS
        || MsiViewFetch(hView.get(), hRecord.addressOf()) != ERROR_SUCCESS)
        return;
    DWORD cwc = STUBREMOVALS::kcwcCode;
    if (MsiRecordGetStringW(hRecord.get(), 1, pwszValue, &cwc) != ERROR_SUCCESS)
        pwszValue[0] = L'\0';
}

bool stubProductInstalled(const wchar_t *pwszProductCode)
{
    return MsiQueryProductStateW(pwszProductCode) == INSTALLSTATE_DEFAULT;
}

} // namespace

void stubFindRemovals(const char *pszMsiPath, STUBREMOVALS *pRemovals)
{
    *pRemovals = STUBREMOVALS();
    wchar_t wszProduct[STUBREMOVALS::kcwcCode], wszUpgrade[STUBREMOVALS::kcwcCode];
    {
        ScopedUtf16 pwszPath;
        StubMsiHandle hDb;
        if (RT_FAILURE(RTStrToUtf16(pszMsiPath, pwszPath.addressOf(), kUninstallTag))
            || MsiOpenDatabaseW(pwszPath.get(), kpwszOpenReadOnly, hDb.addressOf())
                   != ERROR_SUCCESS) {
            pRemovals->fOwnProduct = true;
            return;
        }
        stubReadProperty(hDb.get(),
                         L"SELECT `Value` FROM `Property` WHERE `Property` = 'ProductCode'",
                         wszProduct);
        stubReadProperty(hDb.get(),
                         L"SELECT `Value` FROM `Property` WHERE `Property` = 'UpgradeCode'",
                         wszUpgrade);
    }
    // A package without a product code is for Windows Installer to judge, as it always was.
    if (!wszProduct[0] || stubProductInstalled(wszProduct)) {
        pRemovals->fOwnProduct = true;
        return;
    }
    if (!wszUpgrade[0])
        return;
    for (DWORD i = 0; pRemovals->cRelated < STUBREMOVALS::kcMaxRelated; i++) {
        wchar_t *pwszCode = pRemovals->awszRelated[pRemovals->cRelated];
        if (MsiEnumRelatedProductsW(wszUpgrade, 0, i, pwszCode) != ERROR_SUCCESS)
            break;
        if (stubProductInstalled(pwszCode))
            pRemovals->cRelated++;
    }
}
