// tests/stub/stub-uninstall-test.cpp: what an uninstall removes for a package, with Windows
// Installer's database and product calls faked: its own product, its other builds, or nothing.
#include "stub-unit-test.h"

#include "../../Installer/win/Stub/TolvStubUninstall.h"

#include <msiquery.h>

#include <algorithm>

extern "C" {
// Each slot is bound by its assembler name to the pointer the import is called through, so storing
// a fake there redirects the installer's own calls. The number after @ is the size of the stdcall
// arguments in bytes: three of four bytes each give 12 here. A wrong number would name another
// symbol and fail to link.
extern UINT(WINAPI *g_pfnMsiOpenDatabaseWSlot)(LPCWSTR, LPCWSTR,
                                               MSIHANDLE *) __asm__("__imp__MsiOpenDatabaseW@12");
extern UINT(WINAPI *g_pfnMsiDatabaseOpenViewWSlot)(MSIHANDLE, LPCWSTR, MSIHANDLE *) __asm__(
    "__imp__MsiDatabaseOpenViewW@12");
extern UINT(WINAPI *g_pfnMsiViewExecuteSlot)(MSIHANDLE,
                                             MSIHANDLE) __asm__("__imp__MsiViewExecute@8");
extern UINT(WINAPI *g_pfnMsiViewFetchSlot)(MSIHANDLE, MSIHANDLE *) __asm__("__imp__MsiViewFetch@8");
extern UINT(WINAPI *g_pfnMsiRecordGetStringWSlot)(MSIHANDLE, UINT, LPWSTR,
                                                  LPDWORD) __asm__("__imp__MsiRecordGetStringW@16");
extern UINT(WINAPI *g_pfnMsiCloseHandleSlot)(MSIHANDLE) __asm__("__imp__MsiCloseHandle@4");
extern INSTALLSTATE(WINAPI *g_pfnMsiQueryProductStateWSlot)(LPCWSTR) __asm__(
    "__imp__MsiQueryProductStateW@4");
extern UINT(WINAPI *g_pfnMsiEnumRelatedProductsWSlot)(LPCWSTR, DWORD, DWORD, LPWSTR) __asm__(
    "__imp__MsiEnumRelatedProductsW@16");
extern UINT(WINAPI *g_pfnMsiConfigureProductExWSlot)(LPCWSTR, int, INSTALLSTATE, LPCWSTR) __asm__(
    "__imp__MsiConfigureProductExW@16");
}

namespace {

// Product codes are 38 characters with their braces, so a buffer for one needs 39 with the
// terminator.
const wchar_t g_wszCodeA[] = L"{AAAAAAAA-0000-0000-0000-000000000001}"; // the package's product
const wchar_t g_wszCodeB[] = L"{BBBBBBBB-0000-0000-0000-000000000002}"; // another build
const wchar_t g_wszCodeC[] = L"{CCCCCCCC-0000-0000-0000-000000000003}"; // a third, not installed
const wchar_t g_wszUpgrade[] = L"{99999999-0000-0000-0000-000000000009}";

/** The fake Windows Installer's products: which are installed, what the package says, and what
 *  it was asked to remove. */
struct PRODUCTS
{
    bool fDatabaseOpens = true;
    // Read by fakeState and shortened by fakeConfigure, so a removal changes what later queries in
    // the same run see.
    std::vector<std::wstring> awstrInstalled;
    std::vector<std::wstring> awstrRelated; ///< registered under the upgrade code, in order
    // Filled together with awstrRemoveProps: entry i of both belongs to the same removal call.
    std::vector<std::wstring> awstrRemoved;
    std::vector<std::wstring> awstrRemoveProps;
    MSIHANDLE hNextView = 0;
    // Opening the database, opening a view and fetching a record each add one, and a close takes
    // one off. It is unsigned, so a close too many wraps to a huge number and fails the check for
    // 0 just as a leak does.
    unsigned cOpenHandles = 0;
} g_Products;

// The values differ so that a handle alone tells the fakes what is being read: a query for
// ProductCode gives view 200, which gives record 300, which gives g_wszCodeA. The upgrade code
// goes through 201 and 301.
constexpr MSIHANDLE kDb = 100, kViewProduct = 200, kViewUpgrade = 201, kRecordProduct = 300,
                    kRecordUpgrade = 301;

// On failure nothing is counted and *phDb is left unwritten, so the caller has no handle to close.
UINT WINAPI fakeOpenDatabase(LPCWSTR, LPCWSTR, MSIHANDLE *phDb)
{
    if (!g_Products.fDatabaseOpens)
        return ERROR_OPEN_FAILED;
    g_Products.cOpenHandles++;
    *phDb = kDb;
    return ERROR_SUCCESS;
}

// The property name is looked for with its single quotes, as a literal in the query text. A query
// without 'ProductCode' is taken as the one for the upgrade code.
UINT WINAPI fakeOpenView(MSIHANDLE hDb, LPCWSTR pwszQuery, MSIHANDLE *phView)
{
    EXPECT_EQ(kDb, hDb);
    g_Products.cOpenHandles++;
    *phView = wcsstr(pwszQuery, L"'ProductCode'") ? kViewProduct : kViewUpgrade;
    return ERROR_SUCCESS;
}

UINT WINAPI fakeExecute(MSIHANDLE, MSIHANDLE)
{
    return ERROR_SUCCESS;
}

// Gives a record on every call and never reports the end of the rows, so it suits a caller that
// fetches once per view.
UINT WINAPI fakeFetch(MSIHANDLE hView, MSIHANDLE *phRecord)
{
    g_Products.cOpenHandles++;
    *phRecord = hView == kViewProduct ? kRecordProduct : kRecordUpgrade;
    return ERROR_SUCCESS;
}

// *pcwc comes in as the buffer size with the terminator and goes out as the length without it. For
// a code of 38 characters a size of 38 gives ERROR_MORE_DATA and 39 succeeds, returning 38.
UINT WINAPI fakeGetString(MSIHANDLE hRecord, UINT iField, LPWSTR pwszBuf, LPDWORD pcwc)
{
    EXPECT_EQ(1u, iField);
    const wchar_t *pwsz = hRecord == kRecordProduct ? g_wszCodeA : g_wszUpgrade;
    if (*pcwc <= wcslen(pwsz))
        return ERROR_MORE_DATA;
    wcscpy(pwszBuf, pwsz);
    *pcwc = (DWORD)wcslen(pwsz);
    return ERROR_SUCCESS;
}

UINT WINAPI fakeClose(MSIHANDLE)
{
    g_Products.cOpenHandles--;
    return ERROR_SUCCESS;
}

// Looks only at the installed list. A code that is merely registered under the upgrade code is
// therefore unknown here.
INSTALLSTATE WINAPI fakeState(LPCWSTR pwszCode)
{
    for (const std::wstring &wstr : g_Products.awstrInstalled)
        if (wstr == pwszCode)
            return INSTALLSTATE_DEFAULT;
    return INSTALLSTATE_UNKNOWN;
}

// The index counts from 0, and the first one past the list ends the enumeration. The copy is
// unchecked, so the caller's buffer must hold 39 characters.
UINT WINAPI fakeRelated(LPCWSTR pwszUpgrade, DWORD, DWORD iProduct, LPWSTR pwszBuf)
{
    EXPECT_STREQ(g_wszUpgrade, pwszUpgrade);
    if (iProduct >= g_Products.awstrRelated.size())
        return ERROR_NO_MORE_ITEMS;
    wcscpy(pwszBuf, g_Products.awstrRelated[iProduct].c_str());
    return ERROR_SUCCESS;
}

// The request is recorded whatever the outcome, but the product leaves the installed list only on
// success. A failed removal thus stays visible to the next package's search.
UINT WINAPI fakeConfigure(LPCWSTR pwszCode, int, INSTALLSTATE enmState, LPCWSTR pwszProps)
{
    EXPECT_EQ(INSTALLSTATE_ABSENT, enmState);
    g_Products.awstrRemoved.push_back(pwszCode);
    g_Products.awstrRemoveProps.push_back(pwszProps);
    auto &aInstalled = g_Products.awstrInstalled;
    if (g_Msi.uInstallResult == ERROR_SUCCESS)
        aInstalled.erase(std::remove(aInstalled.begin(), aInstalled.end(), pwszCode),
                         aInstalled.end());
    return g_Msi.uInstallResult;
}

// The overrides are members, so they are in place before SetUp runs and until after TearDown.
// run() comes from StubDriver and adds the fakes for installing.
class StubUninstall : public StubDriver
{
protected:
    void SetUp() override
    {
        StubDriver::SetUp();
        g_Products = PRODUCTS();
        // run() sets g_Msi itself; this serves a test that calls the installer's functions
        // directly.
        g_Msi = MSIFAKE{INSTALLUILEVEL_FULL, 0, ERROR_SUCCESS, INSTALLUILEVEL_NOCHANGE};
    }
    // The template argument is spelled out because C++ does not deduce it for a data member.
    RTSysCallOverride<decltype(&fakeOpenDatabase)> m_Open{g_pfnMsiOpenDatabaseWSlot,
                                                          fakeOpenDatabase};
    RTSysCallOverride<decltype(&fakeOpenView)> m_View{g_pfnMsiDatabaseOpenViewWSlot, fakeOpenView};
    RTSysCallOverride<decltype(&fakeExecute)> m_Exec{g_pfnMsiViewExecuteSlot, fakeExecute};
    RTSysCallOverride<decltype(&fakeFetch)> m_Fetch{g_pfnMsiViewFetchSlot, fakeFetch};
    RTSysCallOverride<decltype(&fakeGetString)> m_Get{g_pfnMsiRecordGetStringWSlot, fakeGetString};
    RTSysCallOverride<decltype(&fakeClose)> m_Close{g_pfnMsiCloseHandleSlot, fakeClose};
    RTSysCallOverride<decltype(&fakeState)> m_State{g_pfnMsiQueryProductStateWSlot, fakeState};
    RTSysCallOverride<decltype(&fakeRelated)> m_Related{g_pfnMsiEnumRelatedProductsWSlot,
                                                        fakeRelated};
    RTSysCallOverride<decltype(&fakeConfigure)> m_Configure{g_pfnMsiConfigureProductExWSlot,
                                                            fakeConfigure};
};

TEST_F(StubUninstall, SelectsTheProductItsOtherBuildsOrNothing)
{
    // In the first row B is installed as well, but the package's own product wins and no other
    // build is selected. In the second, C comes first under the upgrade code but is not installed,
    // so only B remains.
    static const struct
    {
        const char *pszWhat;
        bool fDatabaseOpens;
        std::vector<std::wstring> awstrInstalled, awstrRelated;
        bool fOwnProduct;
        std::vector<std::wstring> awstrSelected;
    } s_aTests[] = {
        {"the package's product installed", true, {g_wszCodeA, g_wszCodeB}, {g_wszCodeB}, true, {}},
        {"another build installed",
         true,
         {g_wszCodeB},
         {g_wszCodeC, g_wszCodeB},
         false,
         {g_wszCodeB}},
        {"two other builds",
         true,
         {g_wszCodeB, g_wszCodeC},
         {g_wszCodeB, g_wszCodeC},
         false,
         {g_wszCodeB, g_wszCodeC}},
        {"nothing installed", true, {}, {g_wszCodeB}, false, {}},
        // A package that cannot be read is removed as it always was: Windows Installer answers.
        {"the package cannot be read", false, {}, {}, true, {}},
    };
    for (const auto &t : s_aTests) {
        g_Products = PRODUCTS();
        g_Products.fDatabaseOpens = t.fDatabaseOpens;
        g_Products.awstrInstalled = t.awstrInstalled;
        g_Products.awstrRelated = t.awstrRelated;
        STUBREMOVALS Removals;
        stubFindRemovals("C:\\work\\extract\\plain.msi", &Removals);
        EXPECT_EQ(t.fOwnProduct, Removals.fOwnProduct) << t.pszWhat;
        // Only the first cRelated entries of the array are compared, in the order of enumeration.
        std::vector<std::wstring> awstrSelected(Removals.awszRelated,
                                                Removals.awszRelated + Removals.cRelated);
        EXPECT_EQ(t.awstrSelected, awstrSelected) << t.pszWhat;
        EXPECT_EQ(0u, g_Products.cOpenHandles) << t.pszWhat; // every handle closed
    }
}

TEST_F(StubUninstall, RunRemovesTheOtherBuildWithTheRunsProperties)
{
    // plain.msi and other.msi both read as product A of one upgrade code; B is installed.
    g_Products.awstrInstalled = {g_wszCodeB};
    // Both lists need B: the related list makes it a candidate, the installed list makes it count.
    g_Products.awstrRelated = {g_wszCodeB};
    EXPECT_EQ(0, run("--silent --uninstall P=1 --msi-exit-codes --path C:\\work\\extract"));
    // The last package removes B; the first then finds nothing of its own left to remove.
    EXPECT_EQ(0u, g_Msi.cInstalls); // never through the package: it is not that product's
    // A single entry depends on fakeConfigure dropping B from the installed list; otherwise the
    // second package would find and remove it again.
    EXPECT_EQ(std::vector<std::wstring>{g_wszCodeB}, g_Products.awstrRemoved);
    // The property from the command line comes first and REMOVE=ALL is appended to it.
    EXPECT_EQ(std::vector<std::wstring>{L"P=1 REMOVE=ALL"}, g_Products.awstrRemoveProps);
}

} // namespace
