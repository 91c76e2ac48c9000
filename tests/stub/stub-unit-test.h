// tests/stub/stub-unit-test.h: the installer's extraction, clean-up and path cutting inside
// one process, where the file layer's system calls can be made to fail: a full disk while a
// package is written, a file that cannot be removed. The program carries a small container of
// its own (make-test-container.py), so the installer's resource lookups find it. The Windows
// Installer and certificate calls go through the runtime's lazy import slots, which the tests
// point at fakes: their results map to the installer's texts and exit codes.
#pragma once

#include "../../Installer/win/Stub/TolvStub.h"
#include "../../Installer/win/Stub/TolvStubCertUtil.h"
#include "../../Installer/win/Stub/TolvStubContainer.h"
#include "../../Installer/win/Stub/TolvStubDriver.h"
#include "../../Installer/win/Stub/TolvStubExtract.h"
#include "../../Installer/win/Stub/TolvStubInstall.h"
#include "../../Installer/win/Stub/TolvStubMessages.h"
#include "../../Installer/win/Stub/TolvStubPayload.h"
#include "../../Installer/win/Stub/TolvStubTempItems.h"
#include "../../Installer/win/Stub/TolvStubVerify.h"
#include "../../Installer/common/TolvStubNames.h"

#include <commctrl.h>
#include <msi.h>
#include <wincrypt.h>

#include "internal/syscalls-win.h"
#include "../stream/stream-testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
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

inline const char g_szDir[] = "C:\\work\\extract";

/** The test container with a manifest that counts s_cCounted packages and no hash table (the
 *  table counts the manifest's six). */
inline unsigned g_cCounted = 0;
inline int findCounted(void *pvUser, const char *pszName, bool fPackageData, STUBRECORD *pRecord)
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
inline int stubExtractPackages(unsigned cPackages, const char *pszDir, bool fExtractOnly,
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

/* --- Fakes shared by the units' tests ------------------------------------------------------ */

/** The pauses between removal passes, recorded instead of waited (the end-to-end test waits). */
inline std::vector<DWORD> g_acMsPauses;

inline void WINAPI recordPause(DWORD cMs)
{
    g_acMsPauses.push_back(cMs);
}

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
};
inline MSIFAKE g_Msi;

inline INSTALLUILEVEL WINAPI fakeSetInternalUI(INSTALLUILEVEL uLevel, HWND *)
{
    g_Msi.uLevelSet = uLevel;
    g_Msi.auLevels.push_back(uLevel);
    return g_Msi.uPrevLevel;
}

inline UINT WINAPI fakeEnableLog(DWORD fMode, LPCWSTR pwszPath, DWORD fAttrs)
{
    g_Msi.fLogMode = fMode;
    g_Msi.wstrLogPath = pwszPath;
    g_Msi.fLogAttrs = fAttrs;
    g_Msi.afLogAttrs.push_back(fAttrs);
    g_Msi.awstrLogPaths.push_back(pwszPath);
    return g_Msi.uLogResult;
}

/** Every package the fake was asked to install, in order (the table above keeps the last). */
inline std::vector<std::wstring> g_awstrInstalled;

/** How the fake writes the log it was pointed at: not at all, starting it afresh at every
 *  install whatever the attributes say (as Wine does), or honouring the append attribute. */
enum class FAKELOG
{
    None,
    Afresh,
    Honoured
};
inline FAKELOG g_FakeLog = FAKELOG::None;

/** The next read or write after the second package's installation fails (the one joining the
 *  logs); every other call goes through. */
struct JOINFAULT
{
    bool fRead = false;
    bool fArmAfterSecond = false; ///< the fake installer arms it after the second package
    bool fArmed = false;
};
inline JOINFAULT g_JoinFault;

inline void fakeWriteLog(LPCWSTR pwszPackage)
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

inline UINT WINAPI fakeInstall(LPCWSTR pwszPackage, LPCWSTR pwszProps)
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

inline BOOL WINAPI fakeInitCommonControls(const INITCOMMONCONTROLSEX *)
{
    return TRUE;
}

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
};
inline CERTFAKE g_Cert;

inline int g_iDummyCert, g_iDummyStore; // addresses that stand for the context and the store

inline PCCERT_CONTEXT WINAPI fakeCreateContext(DWORD fEncoding, const BYTE *, DWORD cb)
{
    g_Cert.cCreates++;
    g_Cert.fCreateEncoding = fEncoding;
    g_Cert.cbCreate = cb;
    SetLastError(g_Cert.uCreateError);
    return g_Cert.uCreateError ? nullptr : reinterpret_cast<PCCERT_CONTEXT>(&g_iDummyCert);
}

inline HCERTSTORE WINAPI fakeOpenStore(LPCSTR pszProvider, DWORD fEncoding, HCRYPTPROV_LEGACY,
                                       DWORD fFlags, const void *pvName)
{
    g_Cert.uProvider = reinterpret_cast<uintptr_t>(pszProvider);
    g_Cert.fOpenEncoding = fEncoding;
    g_Cert.fOpenFlags = fFlags;
    g_Cert.wstrStore = static_cast<const wchar_t *>(pvName);
    SetLastError(g_Cert.uOpenError);
    return g_Cert.uOpenError ? nullptr : &g_iDummyStore;
}

inline BOOL WINAPI fakeAdd(HCERTSTORE, PCCERT_CONTEXT, DWORD fDisposition, PCCERT_CONTEXT *)
{
    g_Cert.fDisposition = fDisposition;
    SetLastError(g_Cert.uAddError);
    return g_Cert.uAddError == 0;
}

inline BOOL WINAPI fakeCloseStore(HCERTSTORE, DWORD fFlags)
{
    g_Cert.cCloses++;
    g_Cert.fCloseFlags = fFlags;
    return TRUE;
}

inline BOOL WINAPI fakeFreeContext(PCCERT_CONTEXT)
{
    g_Cert.cFrees++;
    return TRUE;
}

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

inline std::ostream &operator<<(std::ostream &os, const BOXSEEN &b)
{
    return os << (b.fWide ? "W" : "A") << " owner=" << b.hOwner << " style=" << std::hex << b.fStyle
              << std::dec << " caption='" << b.strCaption << "' text='" << b.strText << "'";
}

inline std::vector<BOXSEEN> g_aBoxes;
inline HWND const g_hFakeDesktop = reinterpret_cast<HWND>(0x1234);

inline HWND WINAPI fakeDesktop(void)
{
    return g_hFakeDesktop;
}

inline std::string narrow(const wchar_t *pwsz)
{
    char *psz = nullptr;
    std::string str = RT_SUCCESS(RTUtf16ConvToUtf8(pwsz, &psz, "test")) ? psz : "<bad UTF-16>";
    RTStrRelease(psz);
    return str;
}

inline int WINAPI fakeBoxW(HWND hOwner, LPCWSTR pwszText, LPCWSTR pwszCaption, UINT fStyle)
{
    g_aBoxes.push_back({true, hOwner, narrow(pwszText), narrow(pwszCaption), fStyle});
    return IDOK;
}

inline int WINAPI fakeBoxA(HWND hOwner, LPCSTR pszText, LPCSTR pszCaption, UINT fStyle)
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

/** How the fakes make the host look: the query missing, failing, or reporting either way. */
enum class HOSTKIND
{
    NoQuery,
    QueryFails,
    Reports32,
    Reports64
};
inline HOSTKIND g_enmHost;

inline BOOL WINAPI fakeIsWow64(HANDLE, PBOOL pfWow64)
{
    if (g_enmHost == HOSTKIND::QueryFails) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *pfWow64 = g_enmHost == HOSTKIND::Reports64;
    return TRUE;
}

inline FARPROC WINAPI fakeGetProcAddress(HMODULE hMod, LPCSTR pszName)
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

/** Runs the installer's main routine on the blank-separated words of pszArgs, with the fake
 *  Windows Installer answering auResults in turn (then success) and pauses recorded (by
 *  pfnPause). The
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

    static int run(const std::string &strArgs, std::vector<UINT> auResults = {},
                   UINT uLogResult = ERROR_SUCCESS, decltype(&recordPause) pfnPause = recordPause)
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
        RTSysCallOverride Pause(g_rtWinCalls.Sleep, pfnPause);
        return stubMain((int)astrWords.size(), apszArgs.data());
    }
};
