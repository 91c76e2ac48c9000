// The system library loader under Wine: its argument rules and system-directory-only search,
// handles and symbols. The bootstrap's own cases are in tests/init/bootstrap-win-test.cpp.
#include <zema/init.h>
#include <zema/ldr.h>
#include <zema/path.h>
#include "internal/init.h"
#include "internal/ldr.h"
#include "internal/syscalls-win.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

class LdrWin : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(SUCCESS, RTR3InitProgram(0, nullptr, 0)); }
};

std::wstring SystemDir()
{
    WCHAR wsz[MAX_PATH];
    UINT cwc = GetSystemDirectoryW(wsz, MAX_PATH);
    return std::wstring(wsz, cwc);
}

std::wstring ProgramDir()
{
    WCHAR wsz[MAX_PATH];
    DWORD cwc = GetModuleFileNameW(nullptr, wsz, MAX_PATH);
    std::wstring str(wsz, cwc);
    return str.substr(0, str.find_last_of(L'\\'));
}

} // namespace

TEST_F(LdrWin, OpenSystemArgumentsAndSearch)
{
    // Planted: a library that exists only beside the program, and a directory named like a
    // library in the system directory.
    // Named after this process: the build tree the program lies in is shared by parallel runs.
    std::string const strBesideName = "zemabeside" + std::to_string(GetCurrentProcessId()) + ".dll";
    std::wstring const strBeside =
        ProgramDir() + L"\\" + std::wstring(strBesideName.begin(), strBesideName.end());
    WCHAR wszSelf[MAX_PATH];
    GetModuleFileNameW(nullptr, wszSelf, MAX_PATH);
    ASSERT_TRUE(CopyFileW(wszSelf, strBeside.c_str(), FALSE));
    std::wstring const strDirLib = SystemDir() + L"\\zemadir.dll";
    ASSERT_TRUE(CreateDirectoryW(strDirLib.c_str(), nullptr)
                || GetLastError() == ERROR_ALREADY_EXISTS);

    std::string const strLong3074(3074, 'a'), strLong3075(3075, 'a');
    static const RTLDRMOD s_hPoison = reinterpret_cast<RTLDRMOD>(uintptr_t(0x5000));
    static const struct
    {
        const char *pszName;
        uint32_t fFlags;
        int rcExpected;
    } s_aTests[] = {
        {"msi", 0, SUCCESS},                           // ".DLL" appended
        {"MSI.DLL", 0, SUCCESS},                       // used unchanged
        {"msi.dll", RTLDROPEN_F_NO_UNLOAD, SUCCESS},   //
        {"version", RTLDROPEN_F_SAFE_SEARCH, SUCCESS}, // restricted search where supported
        {"sub\\msi.dll", 0, ERR_BAD_ARGUMENT},         // directory part: refused before searching
        {"sub/msi.dll", 0, ERR_BAD_ARGUMENT},          //
        {"C:msi.dll", 0, ERR_BAD_ARGUMENT},            // drive part
        {"..\\msi.dll", 0, ERR_BAD_ARGUMENT},          // relative path
        {"msi.dll", 0x10, ERR_BAD_FLAGS},              // unknown bits 4..11
        {"msi.dll", 0x800, ERR_BAD_FLAGS},             //
        {"msi.dll", 0x1000, ERR_BAD_ARGUMENT},         // bits above: refused by the native open
        {"msi.dll", 0x1, ERR_BAD_FLAGS},               // bit 0
        {"zemadir.dll", 0, ERR_NO_SUCH_MODULE},        // a directory, not a file
        {"zemanosuch", 0, ERR_NO_SUCH_MODULE},         //
    };
    for (const auto &t : s_aTests) {
        RTLDRMOD hMod = s_hPoison;
        EXPECT_EQ(t.rcExpected, RTLdrOpenSystemEx(t.pszName, t.fFlags, &hMod))
            << t.pszName << " flags " << t.fFlags;
        if (t.rcExpected == SUCCESS) {
            ASSERT_NE(NIL_RTLDRMOD, hMod);
            EXPECT_EQ(SUCCESS, RTLdrRelease(hMod));
        } else
            EXPECT_EQ(NIL_RTLDRMOD, hMod) << t.pszName;
    }

    RTLDRMOD hMod = s_hPoison;
    EXPECT_EQ(ERR_NO_SUCH_MODULE, RTLdrOpenSystemEx(strBesideName.c_str(), 0, &hMod))
        << "only beside the program";
    EXPECT_EQ(ERR_NO_SUCH_MODULE, RTLdrOpenSystemEx(strLong3074.c_str(), 0, &hMod)); // length ok
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTLdrOpenSystemEx(strLong3075.c_str(), 0, &hMod));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTLdrOpenSystemEx(nullptr, 0, &hMod));
    EXPECT_EQ(NIL_RTLDRMOD, hMod);
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTLdrOpenSystemEx("msi", 0, nullptr));

    DeleteFileW(strBeside.c_str());
    RemoveDirectoryW(strDirLib.c_str());
}

TEST_F(LdrWin, OpenNativeAndSymbols)
{
    std::string strSys;
    for (wchar_t wc : SystemDir())
        strSys += static_cast<char>(wc);

    char szText[64];
    RTERRINFO ErrInfo;
    RTErrInfoInit(&ErrInfo, szText, sizeof(szText));
    RTLDRMOD hMod = NIL_RTLDRMOD;
    // A path without a root is an internal error of the caller.
    EXPECT_EQ(ERR_INCONSISTENT_2, RTLdrOpenNative("msi.dll", &hMod, 0, &ErrInfo));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTLdrOpenNative("C:\\x.dll", &hMod, 0x10, nullptr));
    EXPECT_EQ(ERR_BAD_POINTER, RTLdrOpenNative(nullptr, &hMod, 0, nullptr));
    EXPECT_EQ(ERR_BAD_POINTER, RTLdrOpenNative("C:\\x.dll", nullptr, 0, nullptr));

    // A file that is not there: the Windows error, explained.
    std::string const strMissing = strSys + "\\zemamissing.dll";
    int rc = RTLdrOpenNative(strMissing.c_str(), &hMod, 0, &ErrInfo);
    EXPECT_TRUE(RT_FAILURE(rc));
    EXPECT_EQ(NIL_RTLDRMOD, hMod);
    EXPECT_EQ(rc, ErrInfo.rcInfo);
    EXPECT_TRUE(ErrInfo.fInfoFlags & RTERRINFO_F_SET);
    EXPECT_STREQ("GetLastError=126", szText); // ERROR_MOD_NOT_FOUND

    // Without an extension ".DLL" is appended; '/' works as a separator.
    std::string strNoExt = strSys + "/kernel32";
    ASSERT_EQ(SUCCESS, RTLdrOpenNative(strNoExt.c_str(), &hMod, 0, &ErrInfo));
    EXPECT_FALSE(ErrInfo.fInfoFlags & RTERRINFO_F_SET) << "cleared by the open";
    void *pv = nullptr;
    EXPECT_EQ(SUCCESS, RTLdrFindSymbol(hMod, "GetProcAddress", &pv));
    EXPECT_EQ(reinterpret_cast<void *>(&GetProcAddress), pv);
    pv = &rc;
    EXPECT_EQ(ERR_NO_SUCH_SYMBOL, RTLdrFindSymbol(hMod, "ZemaNoSuchFunction", &pv));
    EXPECT_EQ(nullptr, pv);
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTLdrFindSymbol(hMod, nullptr, &pv));
    EXPECT_EQ(ERR_BAD_POINTER, RTLdrFindSymbol(hMod, "GetProcAddress", nullptr));
    // The lookup in a module the system has loaded goes through the system-call table.
    HMODULE const hKernel32 = GetModuleHandleW(L"kernel32.dll");
    EXPECT_EQ(reinterpret_cast<void *>(&GetProcAddress),
              RTLdrGetNativeSymbol(hKernel32, "GetProcAddress"));
    EXPECT_EQ(nullptr, RTLdrGetNativeSymbol(hKernel32, "ZemaNoSuchFunction"));
    EXPECT_EQ(SUCCESS, RTLdrRelease(hMod));
    EXPECT_EQ(SUCCESS, RTLdrRelease(NIL_RTLDRMOD));
}

TEST_F(LdrWin, ReleaseInvalidatesAndUnloadsUnlessNeverUnload)
{
    // A stale handle: the record as a release leaves it.
    RTLDRMODINTERNAL Stale = {};
    Stale.u32Magic = RTLDRMOD_MAGIC + 1;
    Stale.pOps = &g_rtldrNativeOps;
    void *pv;
    EXPECT_EQ(ERR_BAD_HANDLE, RTLdrFindSymbol(&Stale, "x", &pv));
    EXPECT_EQ(ERR_BAD_HANDLE, RTLdrRelease(&Stale));
    EXPECT_EQ(ERR_BAD_HANDLE, RTLdrFindSymbol(reinterpret_cast<RTLDRMOD>(uintptr_t(16)), "x", &pv));
    EXPECT_EQ(nullptr, RTLdrGetNativeHandle(&Stale));
    EXPECT_EQ(nullptr, RTLdrGetNativeHandle(NIL_RTLDRMOD));

    static const struct
    {
        const char *pszName;
        const wchar_t *pwszModule;
        bool fNoUnload;
    } s_aTests[] = {
        {"hid.dll", L"hid.dll", false}, // unloaded at release
        {"sfc.dll", L"sfc.dll", true},  // stays loaded
    };
    for (const auto &t : s_aTests) {
        ASSERT_EQ(nullptr, GetModuleHandleW(t.pwszModule)) << t.pszName << " loaded before";
        RTLDRMOD hMod = NIL_RTLDRMOD;
        ASSERT_EQ(SUCCESS, RTLdrOpenSystem(t.pszName, t.fNoUnload, &hMod));
        EXPECT_EQ(RTLDRMOD_STATE_OPEN, hMod->uState);
        EXPECT_EQ(reinterpret_cast<RTLDRNATIVEHANDLE>(GetModuleHandleW(t.pwszModule)),
                  hMod->hNative);
        EXPECT_EQ(static_cast<void *>(GetModuleHandleW(t.pwszModule)), RTLdrGetNativeHandle(hMod));
        EXPECT_EQ(SUCCESS, RTLdrRelease(hMod));
        EXPECT_EQ(t.fNoUnload, GetModuleHandleW(t.pwszModule) != nullptr) << t.pszName;
    }
}

namespace {

std::wstring g_wstrLoadName; ///< the name the faked LoadLibraryExW was given

HMODULE WINAPI fakeLoadLibrary(LPCWSTR pwszName, HANDLE, DWORD)
{
    g_wstrLoadName = pwszName;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

/** File attributes the faked queries add to what the system answers, and the reparse tag they
 *  give. */
ULONG g_fExtraAttributes = 0;
ULONG g_uReparseTag = 0;

NTSTATUS NTAPI fakeQueryFullAttributes(POBJECT_ATTRIBUTES pObjAttr,
                                       PFILE_NETWORK_OPEN_INFORMATION pInfo)
{
    NTSTATUS rcNt = g_rtNtCallsNative.NtQueryFullAttributesFile(pObjAttr, pInfo);
    if (NT_SUCCESS(rcNt))
        pInfo->FileAttributes |= g_fExtraAttributes;
    return rcNt;
}

NTSTATUS NTAPI fakeQueryInformation(HANDLE h, PIO_STATUS_BLOCK pIos, PVOID pv, ULONG cb,
                                    FILE_INFORMATION_CLASS enmClass)
{
    NTSTATUS rcNt = g_rtNtCallsNative.NtQueryInformationFile(h, pIos, pv, cb, enmClass);
    // The fixed part of the "all" record comes back with an overflow warning (no room for the
    // name).
    if (!NT_SUCCESS(rcNt) && rcNt != STATUS_BUFFER_OVERFLOW)
        return rcNt;
    if (enmClass == FileAllInformation)
        static_cast<FILE_ALL_INFORMATION *>(pv)->BasicInformation.FileAttributes |=
            g_fExtraAttributes;
    else if (enmClass == FileAttributeTagInformation && g_fExtraAttributes) {
        auto *pTag = static_cast<FILE_ATTRIBUTE_TAG_INFORMATION *>(pv);
        pTag->FileAttributes |= g_fExtraAttributes;
        if (g_fExtraAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            pTag->ReparseTag = g_uReparseTag;
    }
    return rcNt;
}

} // namespace

TEST_F(LdrWin, NameGivenToTheSystemLoader)
{
    static const struct
    {
        const char *pszPath;
        uint32_t fFlags;
        const wchar_t *pwszLoaded;
    } s_aTests[] = {
        {"C:\\lib\\zemalib", 0, L"C:\\lib\\zemalib.DLL"},
        {"C:\\lib\\zemalib", RTLDROPEN_F_NO_SUFFIX, L"C:\\lib\\zemalib"},
        {"C:/lib/zemalib", RTLDROPEN_F_NO_SUFFIX, L"C:\\lib\\zemalib"},
        {"C:\\lib\\zemalib.x", 0, L"C:\\lib\\zemalib.x"},
    };
    RTSysCallOverride Load(g_rtWinCalls.LoadLibraryExW, fakeLoadLibrary);
    for (const auto &t : s_aTests) {
        g_wstrLoadName.clear();
        RTLDRMOD hMod = NIL_RTLDRMOD;
        EXPECT_EQ(ERR_NO_SUCH_MODULE, RTLdrOpenNative(t.pszPath, &hMod, t.fFlags, nullptr))
            << t.pszPath;
        EXPECT_EQ(std::wstring(t.pwszLoaded), g_wstrLoadName) << t.pszPath << " flags " << t.fFlags;
    }
}

TEST_F(LdrWin, SystemLibraryThatIsADeviceOrAReparsePointIsRefused)
{
    static const struct
    {
        ULONG fExtra;
        ULONG uReparseTag;
        int rcExpected;
    } s_aTests[] = {
        {0, 0, SUCCESS},
        {FILE_ATTRIBUTE_DEVICE, 0, ERR_NO_SUCH_MODULE},
        // A symbolic link is described as itself; another kind of reparse point as a file that
        // carries the reparse attribute.
        {FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK, ERR_NO_SUCH_MODULE},
        {FILE_ATTRIBUTE_REPARSE_POINT, 0x80000013 /* deduplicated */, ERR_NO_SUCH_MODULE},
    };
    RTSysCallOverride Full(g_rtNtCalls.NtQueryFullAttributesFile, fakeQueryFullAttributes);
    RTSysCallOverride Info(g_rtNtCalls.NtQueryInformationFile, fakeQueryInformation);
    for (const auto &t : s_aTests) {
        g_fExtraAttributes = t.fExtra;
        g_uReparseTag = t.uReparseTag;
        RTLDRMOD hMod = NIL_RTLDRMOD;
        EXPECT_EQ(t.rcExpected, RTLdrOpenSystemEx("msi.dll", 0, &hMod))
            << "attributes added: " << std::hex << t.fExtra << ", tag " << t.uReparseTag;
        RTLdrRelease(hMod);
    }
    g_fExtraAttributes = 0;
}
