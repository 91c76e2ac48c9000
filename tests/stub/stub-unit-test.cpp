// tests/stub/stub-unit-test.cpp: the installer's extraction, clean-up and path cutting inside
// one process, where the file layer's system calls can be made to fail: a full disk while a
// package is written, a file that cannot be removed. The program carries a small container of
// its own (make-test-container.py), so the installer's resource lookups find it. The Windows
// Installer and certificate calls go through the runtime's lazy import slots, which the tests
// point at fakes: their results map to the installer's texts and exit codes.
#include "../../Installer/win/Stub/TolvStub.h"
#include "../../Installer/win/Stub/TolvStubCertUtil.h"
#include "../../Installer/win/Stub/TolvStubContainer.h"
#include "../../Installer/win/Stub/TolvStubDriver.h"
#include "../../Installer/win/Stub/TolvStubExtract.h"
#include "../../Installer/win/Stub/TolvStubInstall.h"
#include "../../Installer/win/Stub/TolvStubMessages.h"
#include "../../Installer/win/Stub/TolvStubTempItems.h"
#include "../../Installer/common/TolvStubNames.h"

#include <commctrl.h>
#include <msi.h>
#include <wincrypt.h>

#include "internal/syscalls-win.h"
#include "../stream/stream-testutil.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// The lazy import slots the installer calls through, under the names the import blocks give them.
extern "C" {
extern INSTALLUILEVEL(WINAPI *g_pfnMsiSetInternalUISlot)(INSTALLUILEVEL, HWND *) __asm__(
    "__imp__MsiSetInternalUI@8");
extern UINT(WINAPI *g_pfnMsiEnableLogWSlot)(DWORD, LPCWSTR,
                                            DWORD) __asm__("__imp__MsiEnableLogW@12");
extern UINT(WINAPI *g_pfnMsiInstallProductWSlot)(LPCWSTR,
                                                 LPCWSTR) __asm__("__imp__MsiInstallProductW@8");
extern BOOL(WINAPI *g_pfnInitCommonControlsExSlot)(const INITCOMMONCONTROLSEX *) __asm__(
    "__imp__InitCommonControlsEx@4");
extern PCCERT_CONTEXT(WINAPI *g_pfnCertCreateCertificateContextSlot)(
    DWORD, const BYTE *, DWORD) __asm__("__imp__CertCreateCertificateContext@12");
extern HCERTSTORE(WINAPI *g_pfnCertOpenStoreSlot)(LPCSTR, DWORD, HCRYPTPROV_LEGACY, DWORD,
                                                  const void *) __asm__("__imp__CertOpenStore@20");
extern BOOL(WINAPI *g_pfnCertFreeCertificateContextSlot)(PCCERT_CONTEXT) __asm__(
    "__imp__CertFreeCertificateContext@4");
extern BOOL(WINAPI *g_pfnCertAddCertificateContextToStoreSlot)(
    HCERTSTORE, PCCERT_CONTEXT, DWORD,
    PCCERT_CONTEXT *) __asm__("__imp__CertAddCertificateContextToStore@16");
extern BOOL(WINAPI *g_pfnCertCloseStoreSlot)(HCERTSTORE, DWORD) __asm__("__imp__CertCloseStore@8");
extern int(WINAPI *g_pfnMessageBoxWSlot)(HWND, LPCWSTR, LPCWSTR,
                                         UINT) __asm__("__imp__MessageBoxW@16");
extern int(WINAPI *g_pfnMessageBoxASlot)(HWND, LPCSTR, LPCSTR,
                                         UINT) __asm__("__imp__MessageBoxA@16");
extern HWND(WINAPI *g_pfnGetDesktopWindowSlot)(void) __asm__("__imp__GetDesktopWindow@0");
}

namespace {

const char g_szDir[] = "C:\\work\\extract";

/** The test container with a manifest that counts s_cCounted packages and no hash table (the
 *  table counts the manifest's six). */
unsigned g_cCounted = 0;
int findCounted(void *pvUser, const char *pszName, bool fPackageData, STUBRECORD *pRecord)
{
    static STUBMANIFEST s_Manifest;
    if (!strcmp(pszName, STUB_RESNAME_HASHES))
        return ERR_GENERAL_IO_FAILURE;
    int rc = stubFindImageRecord(pvUser, pszName, fPackageData, pRecord);
    if (RT_SUCCESS(rc) && !strcmp(pszName, STUB_RESNAME_MANIFEST)) {
        memcpy(&s_Manifest, pRecord->pvData, sizeof(s_Manifest));
        s_Manifest.cPackages = (uint8_t)g_cCounted;
        pRecord->pvData = &s_Manifest;
    }
    return rc;
}

/** Extracts the test container's first cPackages packages as a run does: the view read and
 *  checked, then written. Within the manifest's six the view is cut to cPackages; past them a
 *  manifest of that count (and no hash table) is read. */
int stubExtractPackages(unsigned cPackages, const char *pszDir, bool fExtractOnly,
                        bool *pfCreated)
{
    static STUBCONTAINERVIEW s_View;
    stubOpenContainerView(&s_View);
    if (cPackages > s_View.cPackages) {
        g_cCounted = cPackages;
        stubContainerViewInit(&s_View, findCounted, nullptr, stubHostIsWow64());
    }
    s_View.cPackages = cPackages;
    *pfCreated = false;
    if (stubCheckContainerView(&s_View, fExtractOnly) != 0)
        return 1;
    return stubExtractPackages(&s_View, pszDir, fExtractOnly, pfCreated);
}

/** Silent mode, standard error captured, an empty registry, no extraction directory. */
class StubUnit : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(SUCCESS, RTR3InitProgram(0, nullptr, 0));
        g_StubGlobals.fSilentMode = true;
        g_StubGlobals.cVerboseLevel = 0;
        g_StubGlobals.TempList.pNext = g_StubGlobals.TempList.pPrev = &g_StubGlobals.TempList;
        RTDirDeleteTree(g_szDir, 0);
    }
    void TearDown() override
    {
        stubReleaseTempItems();
        RTDirDeleteTree(g_szDir, 0);
    }

    static bool registryEmpty() { return g_StubGlobals.TempList.pNext == &g_StubGlobals.TempList; }
    static std::string path(const char *pszName) { return std::string(g_szDir) + "\\" + pszName; }
    static bool exists(const std::string &str)
    {
        return GetFileAttributesA(str.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    TestStream m_Out{"out"}, m_Err{"err"};
    StdStreamsRedirect m_Redirect{m_Out.get(), m_Err.get()};
};

/* --- Writing failures ------------------------------------------------------------------------ */

BOOL WINAPI diskFull(HANDLE, LPCVOID, DWORD, LPDWORD pcbWritten, LPOVERLAPPED)
{
    *pcbWritten = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

/** Writes half of what it is given, once, then fails: a disk that fills up mid-package. */
BOOL WINAPI diskFillsUp(HANDLE h, LPCVOID pv, DWORD cb, LPDWORD pcbWritten, LPOVERLAPPED pOv)
{
    static bool s_fWrote = false;
    if (s_fWrote)
        return diskFull(h, pv, cb, pcbWritten, pOv);
    s_fWrote = true;
    return g_rtWinCallsNative.WriteFile(h, pv, cb / 2, pcbWritten, pOv);
}

TEST_F(StubUnit, FullDiskDuringExtractionLeavesNoPartialFile)
{
    static const struct
    {
        decltype(&::WriteFile) pfnFake;
        const char *pszWhat;
        const char *pszStatus;
    } s_aCases[] = {
        {diskFull, "nothing written", "ERR_NO_SPACE_LEFT"},
        // The file layer hands back the part written; the installer calls it a failed write.
        {diskFillsUp, "half written, then full", "ERR_WRITE_FAILED"},
    };
    std::string strExpected;
    for (const auto &c : s_aCases) {
        RTDirDeleteTree(g_szDir, 0);
        bool fCreated = false;
        int rcExit;
        {
            RTSysCallOverride Fault(g_rtWinCalls.WriteFile, c.pfnFake);
            rcExit = stubExtractPackages(2, g_szDir, false, &fCreated);
        }
        EXPECT_EQ(1, rcExit) << c.pszWhat;
        EXPECT_TRUE(fCreated) << c.pszWhat;
        EXPECT_FALSE(exists(path("first.cab"))) << c.pszWhat;
        EXPECT_FALSE(exists(path("second.cab"))) << c.pszWhat;
        EXPECT_TRUE(registryEmpty()) << c.pszWhat;
        strExpected += std::string("stub-unit-test.exe: error: Error extracting package #0: ")
                       + c.pszStatus + "\n";
    }
    EXPECT_EQ(strExpected, m_Err.contents());
}

TEST_F(StubUnit, ExtractionWritesAndRegistersEveryPackage)
{
    bool fCreated = false;
    ASSERT_EQ(0, stubExtractPackages(2, g_szDir, false, &fCreated));
    EXPECT_TRUE(fCreated);
    EXPECT_TRUE(exists(path("first.cab")));
    // Newest first: the second package heads the registry.
    auto *pFirst = reinterpret_cast<STUBTEMPENTRY *>(g_StubGlobals.TempList.pNext);
    EXPECT_EQ(path("second.cab"), pFirst->szPath);
    EXPECT_TRUE(pFirst->fIsFile);
    stubRemoveTempItems(g_szDir);
    EXPECT_TRUE(registryEmpty());
    EXPECT_FALSE(exists(g_szDir));
    // A directory that exists is reused and reported as not created.
    ASSERT_TRUE(CreateDirectoryA(g_szDir, nullptr));
    ASSERT_EQ(0, stubExtractPackages(2, g_szDir, true, &fCreated));
    EXPECT_FALSE(fCreated);
    EXPECT_TRUE(exists(path("second.cab")));
    EXPECT_EQ("", m_Err.contents());
}

/* --- Verified packages ----------------------------------------------------------------------- */

/** What another process can do to a package file: each answer is the Windows error, 0 for done. */
struct TAMPERING
{
    DWORD uWrite, uRename, uDelete;
    bool operator==(const TAMPERING &) const = default;
};

void PrintTo(const TAMPERING &t, std::ostream *pOs)
{
    *pOs << "write " << t.uWrite << ", rename " << t.uRename << ", delete " << t.uDelete;
}

/** Tries to rewrite, rename (and rename back) and delete pszPath, as an attacker would. */
TAMPERING tamper(const std::string &strPath)
{
    TAMPERING t = {};
    HANDLE h = g_rtWinCallsNative.CreateFileW(
        std::wstring(strPath.begin(), strPath.end()).c_str(), GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        t.uWrite = GetLastError();
    else {
        DWORD cb = 0;
        g_rtWinCallsNative.WriteFile(h, "tampered", 8, &cb, nullptr);
        CloseHandle(h);
    }
    std::string strMoved = strPath + ".moved";
    if (!MoveFileExA(strPath.c_str(), strMoved.c_str(), 0))
        t.uRename = GetLastError();
    else
        MoveFileExA(strMoved.c_str(), strPath.c_str(), 0);
    if (!DeleteFileA(strPath.c_str()))
        t.uDelete = GetLastError();
    return t;
}

TEST_F(StubUnit, VerifiedPackagesAreHeldUntilTheCleanUp)
{
    bool fCreated = false;
    ASSERT_EQ(0, stubExtractPackages(2, g_szDir, false, &fCreated));
    // Windows Installer reads with read sharing only; that works while the installer holds them.
    HANDLE hReader = CreateFileA(path("first.cab").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, hReader);
    CloseHandle(hReader);
    const TAMPERING Refused = {ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION,
                               ERROR_SHARING_VIOLATION};
    for (const char *psz : {"first.cab", "second.cab"})
        EXPECT_EQ(Refused, tamper(path(psz))) << psz;
    stubRemoveTempItems(g_szDir);
    EXPECT_TRUE(registryEmpty());
    EXPECT_FALSE(exists(g_szDir));

    // An extract-only run checks the packages and lets them go.
    ASSERT_EQ(0, stubExtractPackages(2, g_szDir, true, &fCreated));
    EXPECT_EQ(TAMPERING{}, tamper(path("first.cab")));
    EXPECT_EQ("", m_Err.contents());
}

/** The package whose hold open is intercepted, and what the fake does to it first, as another
 *  process could between the installer's write and its hold. */
const char *g_pszRewriteBeforeHold = nullptr;
enum class REWRITE
{
    Overwrite, // other bytes at the start, same size
    Append,    // the package's bytes, then more
    Truncate,  // the package's first bytes only
};
REWRITE g_enmRewrite = REWRITE::Overwrite;

HANDLE WINAPI rewriteBeforeHold(LPCWSTR pwszPath, DWORD fAccess, DWORD fShare,
                                LPSECURITY_ATTRIBUTES pSa, DWORD uDisposition, DWORD fFlags,
                                HANDLE hTemplate)
{
    std::wstring wstrName(g_pszRewriteBeforeHold,
                          g_pszRewriteBeforeHold + strlen(g_pszRewriteBeforeHold));
    if (uDisposition == OPEN_EXISTING && !(fAccess & GENERIC_WRITE) && !(fAccess & FILE_WRITE_DATA)
        && wcsstr(pwszPath, wstrName.c_str())) {
        HANDLE h = g_rtWinCallsNative.CreateFileW(pwszPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                  OPEN_EXISTING, 0, nullptr);
        DWORD cb = 0;
        if (g_enmRewrite == REWRITE::Append)
            SetFilePointer(h, 0, nullptr, FILE_END);
        else if (g_enmRewrite == REWRITE::Truncate) {
            SetFilePointer(h, GetFileSize(h, nullptr) / 2, nullptr, FILE_BEGIN);
            SetEndOfFile(h);
        }
        if (g_enmRewrite != REWRITE::Truncate)
            g_rtWinCallsNative.WriteFile(h, "tampered", 8, &cb, nullptr);
        CloseHandle(h);
    }
    return g_rtWinCallsNative.CreateFileW(pwszPath, fAccess, fShare, pSa, uDisposition, fFlags,
                                          hTemplate);
}

/** A file that differs from the container is damaged, though the container's bytes match their
 *  digest: the file is compared with them, byte for byte and to its end. */
TEST_F(StubUnit, PackageRewrittenBeforeTheHoldIsRefusedAndNothingStays)
{
    static const struct
    {
        const char *pszName;
        REWRITE enmRewrite;
        const char *pszErr;
    } s_aCases[] = {
        {"first.cab", REWRITE::Overwrite, "Package #0 (first.cab) is damaged: SHA-256 mismatch."},
        {"first.cab", REWRITE::Append, "Package #0 (first.cab) is damaged: SHA-256 mismatch."},
        {"first.cab", REWRITE::Truncate, "Package #0 (first.cab) is damaged: SHA-256 mismatch."},
        // The first package, checked and held already, goes with the run.
        {"second.cab", REWRITE::Overwrite, "Package #1 (second.cab) is damaged: SHA-256 mismatch."},
        {"second.cab", REWRITE::Append, "Package #1 (second.cab) is damaged: SHA-256 mismatch."},
    };
    for (const auto &c : s_aCases) {
        std::string strCase =
            std::string(c.pszName) + " rewrite " + std::to_string((int)c.enmRewrite);
        RTDirDeleteTree(g_szDir, 0);
        TestStream Err{"tamper-err"};
        StdStreamsRedirect Redirect{m_Out.get(), Err.get()};
        g_pszRewriteBeforeHold = c.pszName;
        g_enmRewrite = c.enmRewrite;
        bool fCreated = false;
        int rcExit;
        {
            RTSysCallOverride Fault(g_rtWinCalls.CreateFileW, rewriteBeforeHold);
            rcExit = stubExtractPackages(2, g_szDir, false, &fCreated);
        }
        EXPECT_EQ(1, rcExit) << strCase;
        EXPECT_EQ(std::string("stub-unit-test.exe: error: ") + c.pszErr + "\n", Err.contents())
            << strCase;
        EXPECT_TRUE(registryEmpty()) << strCase;
        EXPECT_FALSE(exists(g_szDir)) << strCase;
    }
}

/** The container's bytes of package iPackage, made writable for as long as the object lives. */
class WritablePackageData
{
public:
    explicit WritablePackageData(unsigned iPackage)
    {
        char szName[16];
        snprintf(szName, sizeof(szName), "BIN_%02u", iPackage);
        HRSRC hRes = FindResourceExA(nullptr, MAKEINTRESOURCEA(10), szName, 1033);
        m_pb = hRes ? static_cast<uint8_t *>(LockResource(LoadResource(nullptr, hRes))) : nullptr;
        m_cb = hRes ? SizeofResource(nullptr, hRes) : 0;
        if (m_pb && !VirtualProtect(m_pb, m_cb, PAGE_READWRITE, &m_fOldProtect))
            m_pb = nullptr;
    }
    ~WritablePackageData()
    {
        DWORD fIgnored;
        if (m_pb)
            VirtualProtect(m_pb, m_cb, m_fOldProtect, &fIgnored);
    }
    uint8_t *data() const { return m_pb; }
    size_t size() const { return m_cb; }

private:
    uint8_t *m_pb = nullptr;
    size_t m_cb = 0;
    DWORD m_fOldProtect = 0;
};

/** Bytes in the container that do not hash to their digest are damaged, though the file on disk
 *  is exactly those bytes. */
TEST_F(StubUnit, ContainerBytesThatDoNotMatchTheirDigestAreRefused)
{
    static const struct
    {
        unsigned iPackage;
        size_t offByte; // the byte flipped
        const char *pszErr;
    } s_aCases[] = {
        {0, 0, "Package #0 (first.cab) is damaged: SHA-256 mismatch."},
        {0, 64 * 1024 - 1, "Package #0 (first.cab) is damaged: SHA-256 mismatch."},
        {1, 3, "Package #1 (second.cab) is damaged: SHA-256 mismatch."},
    };
    for (const auto &c : s_aCases) {
        std::string strCase =
            "package " + std::to_string(c.iPackage) + " byte " + std::to_string(c.offByte);
        RTDirDeleteTree(g_szDir, 0);
        TestStream Err{"container-err"};
        StdStreamsRedirect Redirect{m_Out.get(), Err.get()};
        WritablePackageData Data(c.iPackage);
        ASSERT_NE(nullptr, Data.data()) << strCase;
        ASSERT_LT(c.offByte, Data.size()) << strCase;
        Data.data()[c.offByte] ^= 0x5A;
        bool fCreated = false;
        int rcExit = stubExtractPackages(2, g_szDir, false, &fCreated);
        Data.data()[c.offByte] ^= 0x5A;
        EXPECT_EQ(1, rcExit) << strCase;
        EXPECT_EQ(std::string("stub-unit-test.exe: error: ") + c.pszErr + "\n", Err.contents())
            << strCase;
        EXPECT_TRUE(registryEmpty()) << strCase;
        EXPECT_FALSE(exists(g_szDir)) << strCase;
    }
    // The same container, restored, extracts.
    bool fCreated = false;
    EXPECT_EQ(0, stubExtractPackages(2, g_szDir, false, &fCreated));
    EXPECT_EQ("", m_Err.contents());
}

/* --- Clean-up -------------------------------------------------------------------------------- */

unsigned g_cDeleteFirstCalls = 0;

/** The first package cannot be removed; everything else can. */
BOOL WINAPI firstIsHeld(LPCWSTR pwszPath)
{
    if (wcsstr(pwszPath, L"first.cab")) {
        g_cDeleteFirstCalls++;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return g_rtWinCallsNative.DeleteFileW(pwszPath);
}

/** The pauses between removal passes, recorded instead of waited (the end-to-end test waits). */
std::vector<DWORD> g_acMsPauses;

void WINAPI recordPause(DWORD cMs)
{
    g_acMsPauses.push_back(cMs);
}

TEST_F(StubUnit, FileThatCannotBeRemovedIsRetriedThenReportedOnce)
{
    bool fCreated = false;
    ASSERT_EQ(0, stubExtractPackages(2, g_szDir, false, &fCreated));
    {
        RTSysCallOverride Fault(g_rtWinCalls.DeleteFileW, firstIsHeld);
        RTSysCallOverride Pause(g_rtWinCalls.Sleep, recordPause);
        stubRemoveTempItems(g_szDir);
    }
    EXPECT_EQ(5u, g_cDeleteFirstCalls); // one try per pass
    EXPECT_EQ((std::vector<DWORD>{100, 3000, 3000, 3000}), g_acMsPauses);
    EXPECT_EQ("stub-unit-test.exe: error: Failed to delete temporary file '" + path("first.cab")
                  + "': ERR_PERMISSION_DENIED\n",
              m_Err.contents());
    // It stays registered (released without touching the disk), the rest went, and the
    // directory, not empty, stays without a message.
    EXPECT_FALSE(registryEmpty());
    EXPECT_TRUE(exists(path("first.cab")));
    EXPECT_FALSE(exists(path("second.cab")));
    EXPECT_TRUE(exists(g_szDir));
}

TEST_F(StubUnit, ItemsThatVanishedCountAsRemoved)
{
    ASSERT_TRUE(stubRegisterTempItem("C:\\work\\never-there.msi", true));
    ASSERT_TRUE(stubRegisterTempItem("C:\\work\\never-there\\.custom", false));
    ASSERT_TRUE(stubRegisterTempItem("C:\\work\\no-such-dir\\pkg.msi", true));
    stubRemoveTempItems("C:\\work\\never-there");
    EXPECT_TRUE(registryEmpty());
    EXPECT_EQ("", m_Err.contents());
}

/* --- Windows Installer results ------------------------------------------------------------- */

/** What the fake Windows Installer answers, and what it was asked. */
struct MSIFAKE
{
    INSTALLUILEVEL uPrevLevel;
    UINT uLogResult;
    UINT uInstallResult;
    INSTALLUILEVEL uLevelSet;
    DWORD fLogMode, fLogAttrs;
    std::wstring wstrLogPath, wstrPackage, wstrProps;
    unsigned cInstalls;
    std::vector<UINT> auResults; ///< non-empty: the answers of the installs in turn
    std::vector<INSTALLUILEVEL> auLevels;
    std::vector<DWORD> afLogAttrs;
    std::vector<std::wstring> awstrLogPaths, awstrPackages;
} g_Msi;

INSTALLUILEVEL WINAPI fakeSetInternalUI(INSTALLUILEVEL uLevel, HWND *)
{
    g_Msi.uLevelSet = uLevel;
    g_Msi.auLevels.push_back(uLevel);
    return g_Msi.uPrevLevel;
}

UINT WINAPI fakeEnableLog(DWORD fMode, LPCWSTR pwszPath, DWORD fAttrs)
{
    g_Msi.fLogMode = fMode;
    g_Msi.wstrLogPath = pwszPath;
    g_Msi.fLogAttrs = fAttrs;
    g_Msi.afLogAttrs.push_back(fAttrs);
    g_Msi.awstrLogPaths.push_back(pwszPath);
    return g_Msi.uLogResult;
}

/** Every package the fake was asked to install, in order (the table above keeps the last). */
std::vector<std::wstring> g_awstrInstalled;

/** How the fake writes the log it was pointed at: not at all, starting it afresh at every
 *  install whatever the attributes say (as Wine does), or honouring the append attribute. */
enum class FAKELOG
{
    None,
    Afresh,
    Honoured
} g_FakeLog = FAKELOG::None;

/** The next read or write after the second package's installation fails (the one joining the
 *  logs); every other call goes through. */
struct JOINFAULT
{
    bool fRead = false;
    bool fArmAfterSecond = false; ///< the fake installer arms it after the second package
    bool fArmed = false;
} g_JoinFault;

void fakeWriteLog(LPCWSTR pwszPackage)
{
    bool const fAppend =
        g_FakeLog == FAKELOG::Honoured && (g_Msi.fLogAttrs & INSTALLLOGATTRIBUTES_APPEND);
    HANDLE h = CreateFileW(g_Msi.wstrLogPath.c_str(), fAppend ? FILE_APPEND_DATA : GENERIC_WRITE, 0,
                           nullptr, fAppend ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
    std::wstring wstrName = wcsrchr(pwszPackage, L'\\') + 1;
    std::string str = "session of " + std::string(wstrName.begin(), wstrName.end()) + "\n";
    DWORD cb = 0;
    WriteFile(h, str.data(), (DWORD)str.size(), &cb, nullptr);
    CloseHandle(h);
}

UINT WINAPI fakeInstall(LPCWSTR pwszPackage, LPCWSTR pwszProps)
{
    g_awstrInstalled.push_back(pwszPackage);
    if (g_FakeLog != FAKELOG::None)
        fakeWriteLog(pwszPackage);
    g_Msi.cInstalls++;
    g_Msi.wstrPackage = pwszPackage;
    g_Msi.wstrProps = pwszProps;
    g_Msi.awstrPackages.push_back(pwszPackage);
    if (g_JoinFault.fArmAfterSecond && g_Msi.cInstalls == 2)
        g_JoinFault.fArmed = true;
    if (g_Msi.cInstalls <= g_Msi.auResults.size())
        return g_Msi.auResults[g_Msi.cInstalls - 1];
    return g_Msi.uInstallResult;
}

BOOL WINAPI fakeInitCommonControls(const INITCOMMONCONTROLSEX *)
{
    return TRUE;
}

TEST_F(StubUnit, InstallerResultsMapToExitCodeAndText)
{
    RTSysCallOverride Ui(g_pfnMsiSetInternalUISlot, fakeSetInternalUI);
    RTSysCallOverride Log(g_pfnMsiEnableLogWSlot, fakeEnableLog);
    RTSysCallOverride Install(g_pfnMsiInstallProductWSlot, fakeInstall);
    RTSysCallOverride Icc(g_pfnInitCommonControlsExSlot, fakeInitCommonControls);
    constexpr INSTALLUILEVEL kFull = INSTALLUILEVEL_FULL;
    static const struct
    {
        INSTALLUILEVEL uPrevLevel; ///< the level MsiSetInternalUI reports as the previous one
        bool fLogging;
        UINT uLogResult;
        UINT uInstallResult;
        int rcExpected;
        const char *pszErr;
        const char *pszOut;
    } s_aTests[] = {
        {kFull, false, 0, ERROR_SUCCESS, 0, "", ""},
        {kFull, true, 0, ERROR_SUCCESS, 0, "", ""},
        {kFull, false, 0, ERROR_SUCCESS_REBOOT_REQUIRED, 3010, "",
         "stub-unit-test.exe: info: Reboot required (by C:\\work\\extract\\a.msi)\n"},
        {kFull, false, 0, ERROR_INSTALL_USEREXIT, 1, "", ""}, // the user cancelled: no message
        {kFull, false, 0, ERROR_INSTALL_PACKAGE_VERSION, 1,
         "stub-unit-test.exe: error: This installation package cannot be installed by the Windows "
         "Installer service.\n"
         "stub-unit-test.exe: error: You must install a Windows service pack that contains a newer "
         "version of the Windows Installer service.\n",
         ""},
        {kFull, false, 0, ERROR_INSTALL_PLATFORM_UNSUPPORTED, 1,
         "stub-unit-test.exe: error: This installation package is not supported on this "
         "platform.\n",
         ""},
        {INSTALLUILEVEL_NOCHANGE, false, 0, ERROR_SUCCESS, 1,
         "stub-unit-test.exe: error: Internal error: MsiSetInternalUI failed.\n", ""},
        {kFull, true, ERROR_INVALID_PARAMETER, ERROR_SUCCESS, 1,
         "stub-unit-test.exe: error: MsiEnableLogW failed\n", ""},
    };
    auto fReachesInstall = [](const auto &t) {
        return t.uPrevLevel != INSTALLUILEVEL_NOCHANGE && t.uLogResult == ERROR_SUCCESS;
    };
    for (const auto &t : s_aTests) {
        SCOPED_TRACE(testing::Message()
                     << "row " << &t - s_aTests << ": installer result " << t.uInstallResult
                     << ", previous UI level " << t.uPrevLevel << ", log result " << t.uLogResult);
        g_Msi = MSIFAKE{t.uPrevLevel,
                        t.uLogResult,
                        t.uInstallResult,
                        INSTALLUILEVEL_NOCHANGE,
                        0,
                        0,
                        L"",
                        L"",
                        L"",
                        0};
        TestStream Out{"msi-out"}, Err{"msi-err"};
        StdStreamsRedirect Redirect{Out.get(), Err.get()};
        STUBMSIRUN Run;
        Run.pszProps = "A=1";
        Run.fLogging = t.fLogging;
        EXPECT_EQ(t.rcExpected, stubInstallMsi("C:\\work\\extract\\a.msi", &Run));
        // What Windows Installer answered, or 0 when the installer failed before asking it.
        EXPECT_EQ(fReachesInstall(t) ? t.uInstallResult : 0u, Run.uMsiResult);
        EXPECT_EQ(t.pszErr, Err.contents());
        EXPECT_EQ(t.pszOut, Out.contents());
        EXPECT_EQ(INSTALLUILEVEL_NONE, g_Msi.uLevelSet); // silent: no installer UI
        if (t.fLogging) {
            EXPECT_EQ(L"C:\\work\\extract\\TolvInstallLog.txt", g_Msi.wstrLogPath);
            EXPECT_EQ(0x1000u, g_Msi.fLogMode); // verbose
            EXPECT_EQ(2u, g_Msi.fLogAttrs);     // flush each line, no append
        }
        EXPECT_EQ(fReachesInstall(t) ? 1u : 0u, g_Msi.cInstalls);
        if (fReachesInstall(t)) {
            EXPECT_EQ(L"C:\\work\\extract\\a.msi", g_Msi.wstrPackage);
            EXPECT_EQ(L"A=1", g_Msi.wstrProps);
        }
    }
}

/* --- The driver with a fake Windows Installer ------------------------------------------------- */

/** Runs the installer's main routine on the blank-separated words of pszArgs, with the fake
 *  Windows Installer answering auResults in turn (then success) and pauses recorded. The
 *  container carries two cabinets, plain.msi, two packages for no host and other.msi. */
class StubDriver : public StubUnit
{
protected:
    void SetUp() override
    {
        StubUnit::SetUp();
        g_StubGlobals.cVerboseLevel = 0;
        g_acMsPauses.clear();
        RTDirDeleteTree("C:\\work\\logs", 0);
    }

    int run(const std::string &strArgs, std::vector<UINT> auResults = {},
            UINT uLogResult = ERROR_SUCCESS)
    {
        g_Msi = MSIFAKE{INSTALLUILEVEL_FULL, uLogResult, ERROR_SUCCESS, INSTALLUILEVEL_NOCHANGE};
        g_Msi.auResults = std::move(auResults);
        std::vector<std::string> astrWords = {"stub-unit-test.exe"};
        for (size_t off = 0; off < strArgs.size();) {
            size_t offEnd = strArgs.find(' ', off);
            if (offEnd == std::string::npos)
                offEnd = strArgs.size();
            astrWords.push_back(strArgs.substr(off, offEnd - off));
            off = offEnd + 1;
        }
        std::vector<char *> apszArgs;
        for (std::string &str : astrWords)
            apszArgs.push_back(str.data());
        apszArgs.push_back(nullptr);
        RTSysCallOverride Ui(g_pfnMsiSetInternalUISlot, fakeSetInternalUI);
        RTSysCallOverride Log(g_pfnMsiEnableLogWSlot, fakeEnableLog);
        RTSysCallOverride Install(g_pfnMsiInstallProductWSlot, fakeInstall);
        RTSysCallOverride Icc(g_pfnInitCommonControlsExSlot, fakeInitCommonControls);
        RTSysCallOverride Pause(g_rtWinCalls.Sleep, recordPause);
        return stubMain((int)astrWords.size(), apszArgs.data());
    }
};

TEST_F(StubDriver, ExitCodesFollowTheFailingPackageWhenAsked)
{
    constexpr UINT kBusy = ERROR_INSTALL_ALREADY_RUNNING;
    static const struct
    {
        const char *pszArgs;
        std::vector<UINT> auResults;
        int rcExpected;
        unsigned cInstalls;
        std::vector<DWORD> acMsPauses;
    } s_aTests[] = {
        {"", {1603}, 1, 1, {}},
        {"--msi-exit-codes", {1603}, 1603, 1, {}},
        {"--MSI-Exit-Codes", {1602}, 1602, 1, {}}, // the user cancelled: no message, its code
        {"/msi-exit-codes", {1638}, 1638, 1, {}},
        {"--msi-exit-codes", {3010, 0}, 3010, 2, {}},
        {"--msi-exit-codes --ignore-reboot", {3010, 0}, 0, 2, {}},
        {"--msi-exit-codes --ignore-reboot", {3010, 1603}, 1603, 2, {}},
        {"--msi-exit-codes", {0, 1625}, 1625, 2, {}},
        // Busy: without waiting one attempt; with it growing pauses until the time is used.
        {"--msi-exit-codes", {kBusy}, 1618, 1, {}},
        {"--wait-busy 30",
         {kBusy, kBusy, kBusy, kBusy, kBusy, kBusy},
         0,
         8,
         {1000, 2000, 4000, 8000, 10000, 5000}},
        {"-wait-busy=3", {kBusy, kBusy, kBusy, kBusy}, 1, 3, {1000, 2000}},
        {"/Wait-Busy 3 --msi-exit-codes", {kBusy, kBusy, kBusy, kBusy}, 1618, 3, {1000, 2000}},
        {"--wait-busy 0 --msi-exit-codes", {kBusy}, 1618, 1, {}},
    };
    for (size_t iRow = 0; iRow < RT_ELEMENTS(s_aTests); iRow++) {
        const auto &t = s_aTests[iRow];
        SCOPED_TRACE("row " + std::to_string(iRow)); // several rows share their arguments
        g_acMsPauses.clear();
        TestStream Out{"drv-out"}, Err{"drv-err"};
        StdStreamsRedirect Redirect{Out.get(), Err.get()};
        EXPECT_EQ(t.rcExpected,
                  run(std::string("--silent -c --path ") + g_szDir + " " + t.pszArgs, t.auResults))
            << t.pszArgs;
        EXPECT_EQ(t.cInstalls, g_Msi.cInstalls) << t.pszArgs;
        EXPECT_EQ(t.acMsPauses, g_acMsPauses) << t.pszArgs;
        // One information line per pause; a failure is reported as ever.
        std::string strOut = Out.contents();
        size_t cInfo = 0;
        for (size_t off = 0; (off = strOut.find("info: Another installation is in progress; "
                                                "trying C:\\work\\extract\\plain.msi again in ",
                                                off))
                             != std::string::npos;
             off++)
            cInfo++;
        EXPECT_EQ(t.acMsPauses.size(), cInfo) << t.pszArgs << "\n" << strOut;
        bool const fReported = t.rcExpected != 0 && t.rcExpected != 3010 && t.rcExpected != 1602;
        EXPECT_EQ(fReported,
                  Err.contents().find("error: Installation failed! Error: ") != std::string::npos)
            << t.pszArgs << "\n"
            << Err.contents();
        EXPECT_FALSE(exists(g_szDir)) << t.pszArgs;
    }
}

TEST_F(StubDriver, OwnFailuresStayOne)
{
    // The log cannot be enabled: Windows Installer was never asked, so there is no result of its
    // own to pass on.
    EXPECT_EQ(1, run(std::string("--silent -c --logging --msi-exit-codes --path ") + g_szDir, {},
                     ERROR_INVALID_PARAMETER));
    EXPECT_EQ(0u, g_Msi.cInstalls);
    EXPECT_EQ("stub-unit-test.exe: error: MsiEnableLogW failed\n", m_Err.contents());
}

TEST_F(StubDriver, SecondCopySaysBusyOnlyWhenAsked)
{
    HANDLE hMutex = CreateMutexA(nullptr, FALSE, "TolvStubInstaller");
    ASSERT_NE(nullptr, hMutex);
    static const struct
    {
        const char *pszArgs;
        int rcExpected;
    } s_aTests[] = {
        {"--silent", 1},
        {"--silent --msi-exit-codes", 1618},
        {"--silent P=1 --path=C:\\x --msiparams A=1 b -MSI-EXIT-CODES", 1618},
        // As far as a run's parse gets: not past help, version or a refused argument.
        {"--silent --version --msi-exit-codes", 1},
        {"--silent --bogus --msi-exit-codes", 1},
        {"--silent notaproperty --msi-exit-codes", 1},
    };
    for (const auto &t : s_aTests) {
        EXPECT_EQ(t.rcExpected, run(t.pszArgs)) << t.pszArgs;
        EXPECT_EQ(0u, g_Msi.cInstalls) << t.pszArgs;
    }
    CloseHandle(hMutex);
    EXPECT_EQ("", m_Out.contents() + m_Err.contents());
}

TEST_F(StubDriver, EveryPackageLogsIntoOneFile)
{
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\logs", 0755, 0));
    char szCwd[RT_PATH_BUFFER_SIZE];
    ASSERT_EQ(SUCCESS, RTPathCurrentDir(szCwd, sizeof(szCwd)));
    std::string strRel =
        std::string(szCwd) + (szCwd[strlen(szCwd) - 1] == '\\' ? "" : "\\") + "relative.log";
    static const struct
    {
        const char *pszArgs;
        std::string strLog;
        bool fDirKept;
    } s_aTests[] = {
        {"--logging", path("TolvInstallLog.txt"), true},
        {"--log C:\\logs\\run.log", "C:\\logs\\run.log", false},
        {"/L*V C:/logs/run.log", "C:\\logs\\run.log", false},
        {"-log=relative.log", strRel, false},
        {"--logging /log C:\\logs\\run.log", "C:\\logs\\run.log", true},
    };
    for (const auto &t : s_aTests) {
        RTDirDeleteTree(g_szDir, 0);
        EXPECT_EQ(0, run(std::string("--silent -c --path ") + g_szDir + " " + t.pszArgs))
            << t.pszArgs;
        // The first package starts the file afresh, the second adds to it.
        EXPECT_EQ(
            (std::vector<DWORD>{INSTALLLOGATTRIBUTES_FLUSHEACHLINE,
                                INSTALLLOGATTRIBUTES_FLUSHEACHLINE | INSTALLLOGATTRIBUTES_APPEND}),
            g_Msi.afLogAttrs)
            << t.pszArgs;
        std::wstring wstrLog(t.strLog.begin(), t.strLog.end());
        EXPECT_EQ((std::vector<std::wstring>{wstrLog, wstrLog}), g_Msi.awstrLogPaths) << t.pszArgs;
        EXPECT_EQ(t.fDirKept, exists(g_szDir)) << t.pszArgs;
    }
    EXPECT_EQ("", m_Err.contents());

    // A log whose directory is missing is refused before anything is extracted.
    EXPECT_EQ(1,
              run(std::string("--silent -c --path ") + g_szDir + " --log C:\\work\\nodir\\x.log"));
    EXPECT_EQ(0u, g_Msi.cInstalls);
    EXPECT_EQ("stub-unit-test.exe: error: The directory of the log file 'C:\\work\\nodir\\x.log' "
              "does not exist.\n",
              m_Err.contents());
}

TEST_F(StubDriver, EarlierSessionsSurviveAServiceThatStartsTheLogAfresh)
{
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\work\\logs", 0755, 0));
    for (FAKELOG Mode : {FAKELOG::Afresh, FAKELOG::Honoured}) {
        g_FakeLog = Mode;
        int rc =
            run(std::string("--silent -c --path ") + g_szDir + " --log C:\\work\\logs\\run.log");
        g_FakeLog = FAKELOG::None;
        EXPECT_EQ(0, rc) << (int)Mode;
        HANDLE h = CreateFileW(L"C:\\work\\logs\\run.log", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               0, nullptr);
        char ach[256] = "";
        DWORD cb = 0;
        ReadFile(h, ach, sizeof(ach) - 1, &cb, nullptr);
        CloseHandle(h);
        EXPECT_STREQ("session of plain.msi\nsession of other.msi\n", ach) << (int)Mode;
        EXPECT_FALSE(exists("C:\\work\\logs\\run.log.earlier")) << (int)Mode;
    }
    EXPECT_EQ("", m_Err.contents());
}

/** The whole of a small file, or "<none>" when it cannot be opened. */
std::string readSmallFile(const wchar_t *pwszPath)
{
    HANDLE h = CreateFileW(pwszPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "<none>";
    char ach[256] = "";
    DWORD cb = 0;
    ReadFile(h, ach, sizeof(ach) - 1, &cb, nullptr);
    CloseHandle(h);
    return ach;
}

BOOL WINAPI failArmedRead(HANDLE h, void *pv, DWORD cb, DWORD *pcbRead, OVERLAPPED *pOv)
{
    if (g_JoinFault.fArmed && g_JoinFault.fRead) {
        g_JoinFault.fArmed = false;
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    return g_rtWinCallsNative.ReadFile(h, pv, cb, pcbRead, pOv);
}

BOOL WINAPI failArmedWrite(HANDLE h, const void *pv, DWORD cb, DWORD *pcbWritten, OVERLAPPED *pOv)
{
    if (g_JoinFault.fArmed && !g_JoinFault.fRead) {
        g_JoinFault.fArmed = false;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return g_rtWinCallsNative.WriteFile(h, pv, cb, pcbWritten, pOv);
}

TEST_F(StubDriver, FailedLogJoinKeepsEverySessionAndNamesTheSideFile)
{
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\work\\logs", 0755, 0));
    for (bool fRead : {true, false}) {
        SCOPED_TRACE(fRead ? "read fails" : "write fails");
        RTFileRemove("C:\\work\\logs\\run.log");
        RTFileRemove("C:\\work\\logs\\run.log.earlier");
        size_t const offErr = m_Err.contents().size();
        g_JoinFault = JOINFAULT{fRead, true, false};
        g_FakeLog = FAKELOG::Afresh;
        int rc;
        {
            RTSysCallOverride Read(g_rtWinCalls.ReadFile, failArmedRead);
            RTSysCallOverride Write(g_rtWinCalls.WriteFile, failArmedWrite);
            rc = run(std::string("--silent -c --path ") + g_szDir
                     + " --log C:\\work\\logs\\run.log");
        }
        g_FakeLog = FAKELOG::None;
        g_JoinFault.fArmAfterSecond = false;
        EXPECT_FALSE(g_JoinFault.fArmed) << "the fault was never hit";
        EXPECT_EQ(0, rc); // both packages are installed; only the joining failed
        // Nothing moved over the log: it holds the last session, the side file the first.
        EXPECT_EQ("session of other.msi\n", readSmallFile(L"C:\\work\\logs\\run.log"));
        EXPECT_EQ("session of plain.msi\n", readSmallFile(L"C:\\work\\logs\\run.log.earlier"));
        EXPECT_NE(std::string::npos,
                  m_Err.contents().find("stub-unit-test.exe: error: Failed to join the installer "
                                        "logs: the earlier ones are in "
                                        "'C:\\work\\logs\\run.log.earlier' (",
                                        offErr))
            << m_Err.contents();
    }
}

TEST_F(StubDriver, SideFileNeverReplacesAFileOfTheSameName)
{
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\work\\logs", 0755, 0));
    static const struct
    {
        std::vector<const wchar_t *> apwszTaken; ///< unrelated files beside the log
    } s_aCases[] = {{{L"C:\\work\\logs\\run.log.earlier"}},
                    {{L"C:\\work\\logs\\run.log.earlier", L"C:\\work\\logs\\run.log.earlier-2"}}};
    for (size_t iCase = 0; iCase < RT_ELEMENTS(s_aCases); iCase++) {
        SCOPED_TRACE("row " + std::to_string(iCase));
        RTFileRemove("C:\\work\\logs\\run.log");
        for (const wchar_t *pwsz : s_aCases[iCase].apwszTaken) {
            HANDLE h = CreateFileW(pwsz, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD cb = 0;
            WriteFile(h, "unrelated\n", 10, &cb, nullptr);
            CloseHandle(h);
        }
        g_FakeLog = FAKELOG::Afresh;
        int rc =
            run(std::string("--silent -c --path ") + g_szDir + " --log C:\\work\\logs\\run.log");
        g_FakeLog = FAKELOG::None;
        EXPECT_EQ(0, rc);
        EXPECT_EQ("session of plain.msi\nsession of other.msi\n",
                  readSmallFile(L"C:\\work\\logs\\run.log"));
        for (const wchar_t *pwsz : s_aCases[iCase].apwszTaken)
            EXPECT_EQ("unrelated\n", readSmallFile(pwsz));
        EXPECT_EQ("<none>", readSmallFile(L"C:\\work\\logs\\run.log.earlier-3"));
        EXPECT_EQ("", m_Err.contents());
    }
}

TEST_F(StubDriver, CommandLineWordsOfWindowsInstaller)
{
    static const struct
    {
        const char *pszArgs;
        INSTALLUILEVEL uLevel;
        const wchar_t *pwszProps;
    } s_aTests[] = {
        {"--silent", INSTALLUILEVEL_NONE, L""},
        {"/SILENT", INSTALLUILEVEL_NONE, L""},
        {"--Silent", INSTALLUILEVEL_NONE, L""},
        {"/quiet", INSTALLUILEVEL_NONE, L""},
        {"/QN", INSTALLUILEVEL_NONE, L""},
        {"/q", INSTALLUILEVEL_NONE, L""},
        {"/Q", INSTALLUILEVEL_NONE, L""}, // msiexec reads every switch without regard to case
        {"/qn+", INSTALLUILEVEL_NONE, L""},
        {"/QB", (INSTALLUILEVEL)(INSTALLUILEVEL_BASIC | INSTALLUILEVEL_PROGRESSONLY), L""},
        {"/qr", (INSTALLUILEVEL)(INSTALLUILEVEL_BASIC | INSTALLUILEVEL_PROGRESSONLY), L""},
        {"/Passive", (INSTALLUILEVEL)(INSTALLUILEVEL_BASIC | INSTALLUILEVEL_PROGRESSONLY), L""},
        {"/passive", (INSTALLUILEVEL)(INSTALLUILEVEL_BASIC | INSTALLUILEVEL_PROGRESSONLY), L""},
        {"/q /norestart", INSTALLUILEVEL_NONE, L"REBOOT=ReallySuppress"},
        // Property assignments in command-line order, also before any other property text.
        {"P=1 /q", INSTALLUILEVEL_NONE, L"P=1"},
        {"/q P=1 --reinstall _X.Y=2 --msiparams A=3 /norestart B=", INSTALLUILEVEL_NONE,
         L"P=1 REINSTALLMODE=vomus REINSTALL=ALL _X.Y=2 A=3 "
         L"REBOOT=ReallySuppress B="},
    };
    for (const auto &t : s_aTests) {
        g_StubGlobals.fSilentMode = false; // the words themselves must make the run silent
        EXPECT_EQ(0, run(std::string("-c --path ") + g_szDir + " " + t.pszArgs)) << t.pszArgs;
        EXPECT_TRUE(g_StubGlobals.fSilentMode) << t.pszArgs;
        EXPECT_EQ((std::vector<INSTALLUILEVEL>{t.uLevel, t.uLevel}), g_Msi.auLevels) << t.pszArgs;
        EXPECT_EQ(t.pwszProps, g_Msi.wstrProps) << t.pszArgs;
    }
    EXPECT_EQ("", m_Out.contents() + m_Err.contents());

    // Other bare words, and single letters in the other case, are refused as ever.
    static const struct
    {
        const char *pszArgs;
        const char *pszErr;
    } s_aRefused[] = {
        {"notaproperty", "Invalid parameter: notaproperty\n"
                         "stub-unit-test.exe: error: Parameter parsing error: INF_NOT_AN_OPTION\n"},
        {"1X=2", "Invalid parameter: 1X=2\n"
                 "stub-unit-test.exe: error: Parameter parsing error: INF_NOT_AN_OPTION\n"},
        {"p=1", "Invalid parameter: p=1\n"
                "stub-unit-test.exe: error: Parameter parsing error: INF_NOT_AN_OPTION\n"},
        {"=1", "Invalid parameter: =1\n"
               "stub-unit-test.exe: error: Parameter parsing error: INF_NOT_AN_OPTION\n"},
        // A switch after property text is refused as it is before any.
        {"P=1 /forcerestart", "Invalid parameter: /forcerestart\n"
                              "stub-unit-test.exe: error: Parameter parsing error: "
                              "INF_NOT_AN_OPTION\n"},
        {"-C", "Unknown option: '-C'\n"
               "stub-unit-test.exe: error: Unknown option \"-C\"\n"},
    };
    for (const auto &t : s_aRefused) {
        TestStream Err{"drv-err"};
        StdStreamsRedirect Redirect{m_Out.get(), Err.get()};
        EXPECT_EQ(1, run(std::string("--silent --path ") + g_szDir + " " + t.pszArgs)) << t.pszArgs;
        EXPECT_EQ(0u, g_Msi.cInstalls) << t.pszArgs;
        std::string strErr = Err.contents();
        EXPECT_EQ(0u, strErr.find(std::string("stub-unit-test.exe: error: ") + t.pszErr))
            << t.pszArgs << "\n"
            << strErr;
    }
}

/* --- Certificates ---------------------------------------------------------------------------- */

/** What the fake certificate store answers (0: success, else the last error of the failing
 *  call), and what it was asked. */
struct CERTFAKE
{
    DWORD uCreateError, uOpenError, uAddError;
    unsigned cCreates;
    DWORD fCreateEncoding, cbCreate;
    uintptr_t uProvider;
    DWORD fOpenEncoding, fOpenFlags;
    std::wstring wstrStore;
    DWORD fDisposition, fCloseFlags;
    unsigned cFrees, cCloses;
} g_Cert;

int g_iDummyCert, g_iDummyStore; // addresses that stand for the context and the store

PCCERT_CONTEXT WINAPI fakeCreateContext(DWORD fEncoding, const BYTE *, DWORD cb)
{
    g_Cert.cCreates++;
    g_Cert.fCreateEncoding = fEncoding;
    g_Cert.cbCreate = cb;
    SetLastError(g_Cert.uCreateError);
    return g_Cert.uCreateError ? nullptr : reinterpret_cast<PCCERT_CONTEXT>(&g_iDummyCert);
}

HCERTSTORE WINAPI fakeOpenStore(LPCSTR pszProvider, DWORD fEncoding, HCRYPTPROV_LEGACY,
                                DWORD fFlags, const void *pvName)
{
    g_Cert.uProvider = reinterpret_cast<uintptr_t>(pszProvider);
    g_Cert.fOpenEncoding = fEncoding;
    g_Cert.fOpenFlags = fFlags;
    g_Cert.wstrStore = static_cast<const wchar_t *>(pvName);
    SetLastError(g_Cert.uOpenError);
    return g_Cert.uOpenError ? nullptr : &g_iDummyStore;
}

BOOL WINAPI fakeAdd(HCERTSTORE, PCCERT_CONTEXT, DWORD fDisposition, PCCERT_CONTEXT *)
{
    g_Cert.fDisposition = fDisposition;
    SetLastError(g_Cert.uAddError);
    return g_Cert.uAddError == 0;
}

BOOL WINAPI fakeCloseStore(HCERTSTORE, DWORD fFlags)
{
    g_Cert.cCloses++;
    g_Cert.fCloseFlags = fFlags;
    return TRUE;
}

BOOL WINAPI fakeFreeContext(PCCERT_CONTEXT)
{
    g_Cert.cFrees++;
    return TRUE;
}

TEST_F(StubUnit, CertificateFailuresPrintTheSystemErrorSigned)
{
    RTSysCallOverride Create(g_pfnCertCreateCertificateContextSlot, fakeCreateContext);
    RTSysCallOverride Open(g_pfnCertOpenStoreSlot, fakeOpenStore);
    RTSysCallOverride Add(g_pfnCertAddCertificateContextToStoreSlot, fakeAdd);
    RTSysCallOverride Close(g_pfnCertCloseStoreSlot, fakeCloseStore);
    RTSysCallOverride Free(g_pfnCertFreeCertificateContextSlot, fakeFreeContext);
    static const struct
    {
        DWORD uCreateError, uOpenError, uAddError;
        bool fInstalled;
        const char *pszErr;
        unsigned cOpens, cFrees, cCloses;
    } s_aTests[] = {
        {0, 0, 0, true, "", 1, 1, 1},
        {ERROR_INVALID_DATA, 0, 0, false,
         "stub-unit-test.exe: error: Unable to get certificate context: 13\n", 0, 0, 0},
        {0, ERROR_ACCESS_DENIED, 0, false,
         "stub-unit-test.exe: error: Unable to open certificates store: 5\n", 1, 1, 0},
        {0, 0, (DWORD)E_ACCESSDENIED, false,
         "stub-unit-test.exe: error: Unable to install certificate: -2147024891\n", 1, 1, 1},
    };
    for (const auto &t : s_aTests) {
        SCOPED_TRACE(testing::Message() << "row " << &t - s_aTests << ": errors " << t.uCreateError
                                        << "/" << t.uOpenError << "/" << t.uAddError);
        g_Cert = CERTFAKE{t.uCreateError, t.uOpenError, t.uAddError, 0};
        TestStream Err{"cert-err"};
        StdStreamsRedirect Redirect{m_Out.get(), Err.get()};
        static const uint8_t s_abCert[] = {0x30, 0x03, 0x02, 0x01, 0x00};
        // The open-existing bit is dropped: a store that is missing is created.
        EXPECT_EQ(t.fInstalled,
                  stubInstallCert(STUB_CERT_STORE_LOCATION | CERT_STORE_OPEN_EXISTING_FLAG,
                                  STUB_CERT_STORE_NAME, s_abCert, sizeof(s_abCert)));
        EXPECT_EQ(t.pszErr, Err.contents());
        EXPECT_EQ(0x10001u, g_Cert.fCreateEncoding); // X.509 and PKCS #7
        EXPECT_EQ(sizeof(s_abCert), g_Cert.cbCreate);
        EXPECT_EQ(t.cFrees, g_Cert.cFrees);
        EXPECT_EQ(t.cCloses, g_Cert.cCloses);
        if (t.cOpens) {
            EXPECT_EQ(10u, g_Cert.uProvider); // the system store provider, wide name
            EXPECT_EQ(0x10001u, g_Cert.fOpenEncoding);
            EXPECT_EQ(0x20000u, g_Cert.fOpenFlags); // the local machine's stores
            EXPECT_EQ(L"TrustedPublisher", g_Cert.wstrStore);
        }
        if (t.cCloses) {
            EXPECT_EQ(3u, g_Cert.fDisposition); // replace an existing copy
            EXPECT_EQ(2u, g_Cert.fCloseFlags);  // check flag
        }
    }
}

/* --- Message boxes --------------------------------------------------------------------------- */

/** One box the fakes were asked to show. */
struct BOXSEEN
{
    bool fWide;
    HWND hOwner;
    std::string strText, strCaption;
    UINT fStyle;
    bool operator==(const BOXSEEN &o) const
    {
        return fWide == o.fWide && hOwner == o.hOwner && strText == o.strText
               && strCaption == o.strCaption && fStyle == o.fStyle;
    }
};

std::ostream &operator<<(std::ostream &os, const BOXSEEN &b)
{
    return os << (b.fWide ? "W" : "A") << " owner=" << b.hOwner << " style=" << std::hex << b.fStyle
              << std::dec << " caption='" << b.strCaption << "' text='" << b.strText << "'";
}

std::vector<BOXSEEN> g_aBoxes;
HWND const g_hFakeDesktop = reinterpret_cast<HWND>(0x1234);

HWND WINAPI fakeDesktop(void)
{
    return g_hFakeDesktop;
}

std::string narrow(const wchar_t *pwsz)
{
    char *psz = nullptr;
    std::string str = RT_SUCCESS(RTUtf16ConvToUtf8(pwsz, &psz, "test")) ? psz : "<bad UTF-16>";
    RTStrRelease(psz);
    return str;
}

int WINAPI fakeBoxW(HWND hOwner, LPCWSTR pwszText, LPCWSTR pwszCaption, UINT fStyle)
{
    g_aBoxes.push_back({true, hOwner, narrow(pwszText), narrow(pwszCaption), fStyle});
    return IDOK;
}

int WINAPI fakeBoxA(HWND hOwner, LPCSTR pszText, LPCSTR pszCaption, UINT fStyle)
{
    g_aBoxes.push_back({false, hOwner, pszText, pszCaption, fStyle});
    return IDOK;
}

/** Interactive mode with the user32 calls faked: the boxes are recorded, not shown. */
class StubBoxes : public StubUnit
{
protected:
    void SetUp() override
    {
        StubUnit::SetUp();
        g_StubGlobals.fSilentMode = false;
        g_aBoxes.clear();
    }
    RTSysCallOverride<decltype(&fakeBoxW)> m_BoxW{g_pfnMessageBoxWSlot, fakeBoxW};
    RTSysCallOverride<decltype(&fakeBoxA)> m_BoxA{g_pfnMessageBoxASlot, fakeBoxA};
    RTSysCallOverride<decltype(&fakeDesktop)> m_Desktop{g_pfnGetDesktopWindowSlot, fakeDesktop};
};

TEST_F(StubBoxes, ErrorsAndInformationHaveTheirOwnIcon)
{
    // Text that is not UTF-8 cannot be made UTF-16: it goes to the narrow box as it is, with
    // the same icon.
    stubReportError("broken %d", 1);
    stubReportInfo("told %d", 2);
    stubReportError("%s", "bad \xff");
    stubReportInfo("%s", "bad \xfe");
    std::vector<BOXSEEN> const aExpected = {
        {true, g_hFakeDesktop, "broken 1", "Tolvane Installer", MB_ICONERROR},
        {true, g_hFakeDesktop, "told 2", "Tolvane Installer", MB_ICONINFORMATION},
        {false, g_hFakeDesktop, "bad \xff", "Tolvane Installer", MB_ICONERROR},
        {false, g_hFakeDesktop, "bad \xfe", "Tolvane Installer", MB_ICONINFORMATION},
    };
    EXPECT_EQ(aExpected, g_aBoxes);
    EXPECT_EQ("", m_Err.contents());
    EXPECT_EQ("", m_Out.contents());
}

/* --- The host query and whole runs --------------------------------------------------------- */

/** How the fakes make the host look: the query missing, failing, or reporting either way. */
enum class HOSTKIND
{
    NoQuery,
    QueryFails,
    Reports32,
    Reports64
};
HOSTKIND g_enmHost;

BOOL WINAPI fakeIsWow64(HANDLE, PBOOL pfWow64)
{
    if (g_enmHost == HOSTKIND::QueryFails) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *pfWow64 = g_enmHost == HOSTKIND::Reports64;
    return TRUE;
}

FARPROC WINAPI fakeGetProcAddress(HMODULE hMod, LPCSTR pszName)
{
    if (HIWORD(reinterpret_cast<uintptr_t>(pszName)) && strcmp(pszName, "IsWow64Process") == 0) {
        if (g_enmHost == HOSTKIND::NoQuery) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(fakeIsWow64));
    }
    return g_rtWinCallsNative.GetProcAddress(hMod, pszName);
}

TEST(StubHost, WithoutTheQueryTheHostIs32Bit)
{
    static const struct
    {
        HOSTKIND enmHost;
        bool fWow64;
    } s_aTests[] = {
        {HOSTKIND::NoQuery, false}, // every 64-bit Windows has it
        {HOSTKIND::QueryFails, false},
        {HOSTKIND::Reports32, false},
        {HOSTKIND::Reports64, true},
    };
    RTSysCallOverride Lookup(g_rtWinCalls.GetProcAddress, fakeGetProcAddress);
    for (const auto &t : s_aTests) {
        g_enmHost = t.enmHost;
        EXPECT_EQ(t.fWow64, stubHostIsWow64()) << "host kind " << int(t.enmHost);
    }
}

TEST_F(StubUnit, EmptyPackageDataIsAnExtractionError)
{
    // The seventh package, beyond the manifest's count, has an empty data resource.
    bool fCreated = false;
    EXPECT_EQ(1, stubExtractPackages(7, g_szDir, true, &fCreated));
    EXPECT_FALSE(exists(path("empty.cab")));
    // The container is checked before anything is written.
    EXPECT_FALSE(exists(path("other.msi")));
    EXPECT_EQ("stub-unit-test.exe: error: Error extracting package #6: ERR_NO_DATA_AVAILABLE\n",
              m_Err.contents());
}

TEST_F(StubUnit, UnknownArchitecturesAreWrittenOnlyByExtractOnly)
{
    static const char *const s_apszAll[] = {"first.cab", "second.cab", "plain.msi", "odd3.msi",
                                            "odd255.msi"};
    RTSysCallOverride Lookup(g_rtWinCalls.GetProcAddress, fakeGetProcAddress);
    for (HOSTKIND enmHost : {HOSTKIND::Reports32, HOSTKIND::Reports64})
        for (bool fExtractOnly : {false, true}) {
            g_enmHost = enmHost;
            RTDirDeleteTree(g_szDir, 0);
            bool fCreated = false;
            ASSERT_EQ(0, stubExtractPackages(5, g_szDir, fExtractOnly, &fCreated));
            for (const char *pszName : s_apszAll) {
                bool const fOdd = strncmp(pszName, "odd", 3) == 0;
                EXPECT_EQ(fExtractOnly || !fOdd, exists(path(pszName)))
                    << pszName << (fExtractOnly ? " extract-only" : " normal") << " on a "
                    << (enmHost == HOSTKIND::Reports64 ? "64" : "32") << "-bit host";
            }
            stubReleaseTempItems();
        }
    EXPECT_EQ("", m_Err.contents());
}

/** One run of the installer's main routine with Windows Installer, the certificate store, the
 *  message boxes and the host query faked. */
class StubRun : public StubBoxes
{
protected:
    void SetUp() override
    {
        StubBoxes::SetUp();
        g_Msi = MSIFAKE{INSTALLUILEVEL_FULL, 0, 0, INSTALLUILEVEL_NOCHANGE, 0, 0, L"", L"", L"", 0};
        g_awstrInstalled.clear();
        g_Cert = CERTFAKE{};
    }
    static int run(std::vector<const char *> apszArgs)
    {
        apszArgs.insert(apszArgs.begin(), "TolvSetup.exe");
        apszArgs.push_back(nullptr);
        return stubMain(int(apszArgs.size() - 1), const_cast<char **>(apszArgs.data()));
    }
    RTSysCallOverride<decltype(&fakeGetProcAddress)> m_Lookup{g_rtWinCalls.GetProcAddress,
                                                              fakeGetProcAddress};
    RTSysCallOverride<decltype(&fakeSetInternalUI)> m_Ui{g_pfnMsiSetInternalUISlot,
                                                         fakeSetInternalUI};
    RTSysCallOverride<decltype(&fakeEnableLog)> m_Log{g_pfnMsiEnableLogWSlot, fakeEnableLog};
    RTSysCallOverride<decltype(&fakeInstall)> m_Install{g_pfnMsiInstallProductWSlot, fakeInstall};
    RTSysCallOverride<decltype(&fakeInitCommonControls)> m_Icc{g_pfnInitCommonControlsExSlot,
                                                               fakeInitCommonControls};
    RTSysCallOverride<decltype(&fakeCreateContext)> m_CertCreate{
        g_pfnCertCreateCertificateContextSlot, fakeCreateContext};
    RTSysCallOverride<decltype(&fakeOpenStore)> m_CertOpen{g_pfnCertOpenStoreSlot, fakeOpenStore};
    RTSysCallOverride<decltype(&fakeAdd)> m_CertAdd{g_pfnCertAddCertificateContextToStoreSlot,
                                                    fakeAdd};
    RTSysCallOverride<decltype(&fakeCloseStore)> m_CertClose{g_pfnCertCloseStoreSlot,
                                                             fakeCloseStore};
    RTSysCallOverride<decltype(&fakeFreeContext)> m_CertFree{g_pfnCertFreeCertificateContextSlot,
                                                             fakeFreeContext};
};

TEST_F(StubRun, WhatTheRunDoesFollowsTheOptionsAndTheHost)
{
    static const char s_szPlain[] = "C:\\work\\extract\\plain.msi";
    static const char s_szOther[] = "C:\\work\\extract\\other.msi";
    static const struct
    {
        const char *pszWhat;
        std::vector<const char *> apszArgs;
        bool fSilent;
        HOSTKIND enmHost;
        DWORD uCertCreateError;
        int rcExit;
        std::vector<const char *> apszInstalled; ///< the odd architectures never are
        const char *pszProps;
        unsigned cCertsTried;
        const char *pszErr;
        const char *pszOut;
        std::vector<BOXSEEN> aBoxes;
        bool fExtracted; ///< every package, the odd ones too, is in the directory
    } s_aTests[] = {
        {"reinstall",
         {"--silent", "--reinstall"},
         true,
         HOSTKIND::Reports64,
         0,
         0,
         {s_szPlain, s_szOther},
         "REINSTALLMODE=vomus REINSTALL=ALL",
         2,
         "",
         "",
         {},
         false},
        {"reinstall twice, then properties",
         {"--silent", "--reinstall", "-reinstall", "--msiparams", "A=1", "B=2"},
         true,
         HOSTKIND::Reports64,
         0,
         0,
         {s_szPlain, s_szOther},
         "REINSTALLMODE=vomus REINSTALL=ALL REINSTALLMODE=vomus REINSTALL=ALL A=1 B=2",
         2,
         "",
         "",
         {},
         false},
        // The first certificate fails: one message of its own and one of the driver; the second
        // is never tried and nothing is installed.
        {"first certificate fails",
         {"--silent"},
         true,
         HOSTKIND::Reports64,
         ERROR_INVALID_DATA,
         1,
         {},
         nullptr,
         1,
         "stub-unit-test.exe: error: Unable to get certificate context: 13\n"
         "stub-unit-test.exe: error: Failed to construct install certificate.\n",
         "",
         {},
         false},
        // After a parse error the verbose option opens no console and prints no settings.
        {"verbose, then a parse error",
         {"--silent", "--verbose", "--bogus"},
         true,
         HOSTKIND::Reports64,
         0,
         1,
         {},
         nullptr,
         0,
         "stub-unit-test.exe: error: Unknown option: '--bogus'\n"
         "stub-unit-test.exe: error: Unknown option \"--bogus\"\n"
         "stub-unit-test.exe: error: Please refer to the command line help by specifying \"/?\"\n"
         "stub-unit-test.exe: error: to get more information.\n",
         "",
         {},
         false},
        // The host check is for installing: a 32-bit host extracts interactively.
        {"interactive extract on a 32-bit host",
         {"--extract"},
         false,
         HOSTKIND::NoQuery,
         0,
         0,
         {},
         nullptr,
         0,
         "",
         "",
         {{true, g_hFakeDesktop, "Files were extracted to: C:\\work\\extract", "Tolvane Installer",
           MB_ICONINFORMATION}},
         true},
        {"interactive install on a 32-bit host",
         {},
         false,
         HOSTKIND::Reports32,
         0,
         1,
         {},
         nullptr,
         0,
         "",
         "",
         {{true, g_hFakeDesktop, "32-bit Windows hosts are not supported by this Tolvane release.",
           "Tolvane Installer", MB_ICONERROR}},
         false},
    };
    for (const auto &t : s_aTests) {
        SCOPED_TRACE(t.pszWhat);
        RTDirDeleteTree(g_szDir, 0);
        g_StubGlobals.fSilentMode = t.fSilent;
        g_StubGlobals.cVerboseLevel = 0;
        g_enmHost = t.enmHost;
        g_Cert = CERTFAKE{t.uCertCreateError, 0, 0, 0};
        g_awstrInstalled.clear();
        g_aBoxes.clear();
        TestStream Out{"run-out"}, Err{"run-err"};
        StdStreamsRedirect Redirect{Out.get(), Err.get()};
        std::vector<const char *> apszArgs = t.apszArgs;
        apszArgs.insert(apszArgs.begin(), {"--path", g_szDir});
        EXPECT_EQ(t.rcExit, run(apszArgs));
        std::vector<std::wstring> awstrInstalled;
        for (const char *psz : t.apszInstalled)
            awstrInstalled.push_back(std::wstring(psz, psz + strlen(psz)));
        EXPECT_EQ(awstrInstalled, g_awstrInstalled);
        if (t.pszProps) {
            EXPECT_EQ(std::wstring(t.pszProps, t.pszProps + strlen(t.pszProps)), g_Msi.wstrProps);
        }
        EXPECT_EQ(t.cCertsTried, g_Cert.cCreates);
        EXPECT_EQ(t.pszErr, Err.contents());
        EXPECT_EQ(t.pszOut, Out.contents());
        EXPECT_EQ(t.aBoxes, g_aBoxes);
        for (const char *pszName :
             {"first.cab", "second.cab", "plain.msi", "odd3.msi", "odd255.msi", "other.msi"})
            EXPECT_EQ(t.fExtracted, exists(path(pszName))) << pszName;
    }
}

/* --- Paths ----------------------------------------------------------------------------------- */

TEST(StubPathCutToDir, KeepsRootsAndDrives)
{
    static const struct
    {
        const char *pszPath;
        const char *pszDir;
    } s_aTests[] = {
        {"C:\\dir\\pkg.msi", "C:\\dir"},               // ordinary
        {"C:\\pkg.msi", "C:\\"},                       // the root stays whole
        {"pkg.msi", "."},                              // a bare name
        {"C:pkg.msi", "C:"},                           // drive-relative
        {"C:/dir/sub/pkg.msi", "C:/dir/sub"},          // forward separators
        {"\\pkg.msi", "\\"},                           // the current drive's root
        {"dir\\pkg.msi", "dir"},                       // relative
        {"\\\\srv\\share\\pkg.msi", "\\\\srv\\share"}, // UNC
    };
    for (const auto &t : s_aTests) {
        char szBuf[RT_PATH_BUFFER_SIZE];
        strcpy(szBuf, t.pszPath);
        RTPathCutToDir(szBuf);
        EXPECT_STREQ(t.pszDir, szBuf) << t.pszPath;
    }
}

BOOL WINAPI readFails(HANDLE, LPVOID, DWORD, LPDWORD pcbRead, LPOVERLAPPED)
{
    *pcbRead = 0;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST_F(StubUnit, PackageThatCannotBeReadBackIsRefused)
{
    bool fCreated = false;
    int rcExit;
    {
        RTSysCallOverride Fault(g_rtWinCalls.ReadFile, readFails);
        rcExit = stubExtractPackages(2, g_szDir, false, &fCreated);
    }
    EXPECT_EQ(1, rcExit);
    EXPECT_EQ("stub-unit-test.exe: error: Error extracting package #0: ERR_PERMISSION_DENIED\n",
              m_Err.contents());
    EXPECT_TRUE(registryEmpty());
    EXPECT_FALSE(exists(g_szDir));
}

} // namespace
