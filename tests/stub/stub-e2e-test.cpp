// tests/stub/stub-e2e-test.cpp: the installer end to end under Wine. Every test builds its own
// installers from a copy of TolvStub.exe (the container written with the resource update calls,
// which also make the broken containers no packer would write), starts them with exact command
// lines and checks what a person or a deployment script would see: exit codes, the lines on the
// standard streams, the files and registry values the packages installed, and what is left on
// disk. ctest runs each test in a prefix of its own (tools/wine-run).
#include "stub-launch.h"

#include "../winhostpath.h"

#include <aclapi.h>
#include <commctrl.h>
#include <wincrypt.h>

#include "../../Installer/common/TolvStubContainer.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

/** Upper bound for one installer run; a Windows Installer run in a warm prefix takes seconds. */
constexpr DWORD s_cMsRun = 120 * 1000;

std::wstring toWide(const std::string &str)
{
    int cwc = MultiByteToWideChar(CP_UTF8, 0, str.c_str(), (int)str.size(), nullptr, 0);
    std::wstring wstr(cwc, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, str.c_str(), (int)str.size(), wstr.data(), cwc);
    return wstr;
}

std::string toUtf8(const std::wstring &wstr)
{
    int cch = WideCharToMultiByte(CP_UTF8, 0, wstr.c_str(), (int)wstr.size(), nullptr, 0, nullptr,
                                  nullptr);
    std::string str(cch, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wstr.c_str(), (int)wstr.size(), str.data(), cch, nullptr,
                        nullptr);
    return str;
}

/** A Linux path from the environment as Wine's Z: drive shows it. */
std::wstring hostPath(const char *pszVar)
{
    const char *psz = getenv(pszVar);
    if (!psz || !*psz)
        return std::wstring();
    std::wstring wstr = L"Z:" + toWide(psz);
    for (auto &wc : wstr)
        if (wc == L'/')
            wc = L'\\';
    return wstr;
}

std::string readFile(const std::wstring &wstrPath)
{
    std::string str;
    HANDLE h = CreateFileW(wstrPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return str;
    str = stublaunch::readAll(h);
    CloseHandle(h);
    return str;
}

bool writeFile(const std::wstring &wstrPath, const std::string &strData)
{
    HANDLE h = CreateFileW(wstrPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD cbWritten = 0;
    bool fOk = WriteFile(h, strData.data(), (DWORD)strData.size(), &cbWritten, nullptr)
               && cbWritten == strData.size();
    CloseHandle(h);
    return fOk;
}

bool exists(const std::wstring &wstrPath)
{
    return GetFileAttributesW(wstrPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isDir(const std::wstring &wstrPath)
{
    DWORD fAttr = GetFileAttributesW(wstrPath.c_str());
    return fAttr != INVALID_FILE_ATTRIBUTES && (fAttr & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring envVar(const wchar_t *pwszName)
{
    wchar_t wsz[MAX_PATH * 2];
    DWORD cwc = GetEnvironmentVariableW(pwszName, wsz, MAX_PATH * 2);
    return cwc && cwc < MAX_PATH * 2 ? std::wstring(wsz, cwc) : std::wstring();
}

/** Where a 32-bit per-machine package lands: "Program Files (x86)" on a 64-bit host. */
std::wstring programFiles()
{
    return envVar(L"ProgramFiles");
}

std::string package(const char *pszName)
{
    std::string str = readFile(hostPath("ZEMA_PACKAGE_DIR") + L"\\" + toWide(pszName));
    EXPECT_FALSE(str.empty()) << "test package " << pszName << " missing";
    return str;
}

/** One package of a test installer. */
struct PKG
{
    uint8_t uArch = STUBARCH_ANY;
    std::string strTarget; ///< file name in the extraction directory
    std::string strData;   ///< the bytes
    bool fNoData = false;  ///< header only, its data resource missing
    std::string strHdrRaw; ///< non-empty: these bytes (any size) are the header as stored
};

/** A copy of TolvStub.exe (or of the stub pszStubVar names) at wstrExe carrying the packages;
 *  cManifest overrides the count, and cbManifest the manifest's size (0: no manifest at all). */
bool makeInstaller(const std::wstring &wstrExe, const std::vector<PKG> &aPkgs, int cManifest = -1,
                   size_t cbManifest = sizeof(STUBMANIFEST),
                   const char *pszStubVar = "ZEMA_TOLVSTUB")
{
    if (!CopyFileW(hostPath(pszStubVar).c_str(), wstrExe.c_str(), FALSE))
        return false;
    HANDLE hUpd = BeginUpdateResourceW(wstrExe.c_str(), FALSE);
    if (!hUpd)
        return false;
    bool fOk = true;
    if (cbManifest) {
        STUBMANIFEST Manifest = {};
        strcpy(Manifest.szSignature, STUB_MANIFEST_SIGNATURE);
        Manifest.uFormatVersion = STUB_MANIFEST_FORMAT_VERSION;
        Manifest.cPackages = (uint8_t)(cManifest >= 0 ? cManifest : (int)aPkgs.size());
        fOk &= UpdateResourceW(hUpd, RT_RCDATA, L"MANIFEST", STUB_RESLANG_DEFAULT, &Manifest,
                               (DWORD)cbManifest)
               != FALSE;
    }
    for (size_t i = 0; i < aPkgs.size(); i++) {
        wchar_t wszHdr[32], wszBin[32];
        swprintf(wszHdr, 32, L"HDR_%02u", (unsigned)i);
        swprintf(wszBin, 32, L"BIN_%02u", (unsigned)i);
        STUBPACKAGEHDR Hdr = {};
        Hdr.uArch = aPkgs[i].uArch;
        snprintf(Hdr.szResName, sizeof(Hdr.szResName), "BIN_%02u", (unsigned)i);
        snprintf(Hdr.szTargetName, sizeof(Hdr.szTargetName), "%s", aPkgs[i].strTarget.c_str());
        std::string strHdr = aPkgs[i].strHdrRaw.empty()
                                 ? std::string(reinterpret_cast<const char *>(&Hdr), sizeof(Hdr))
                                 : aPkgs[i].strHdrRaw;
        fOk &= UpdateResourceW(hUpd, RT_RCDATA, wszHdr, STUB_RESLANG_DEFAULT, strHdr.data(),
                               (DWORD)strHdr.size())
               != FALSE;
        if (!aPkgs[i].fNoData)
            fOk &= UpdateResourceW(hUpd, RT_RCDATA, wszBin, STUB_RESLANG_DEFAULT,
                                   (void *)aPkgs[i].strData.data(), (DWORD)aPkgs[i].strData.size())
                   != FALSE;
    }
    return EndUpdateResourceW(hUpd, !fOk) && fOk;
}

/** The SHA-256 digest of strData, from the system's cryptographic provider. */
std::string sha256(const std::string &strData)
{
    std::string strDigest(STUB_SHA256_SIZE, '\0');
    HCRYPTPROV hProv = 0;
    HCRYPTHASH hHash = 0;
    DWORD cbDigest = STUB_SHA256_SIZE;
    bool fOk = CryptAcquireContextW(&hProv, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)
               && CryptCreateHash(hProv, CALG_SHA_256, 0, 0, &hHash)
               && CryptHashData(hHash, reinterpret_cast<const BYTE *>(strData.data()),
                                (DWORD)strData.size(), 0)
               && CryptGetHashParam(hHash, HP_HASHVAL, reinterpret_cast<BYTE *>(strDigest.data()),
                                    &cbDigest, 0);
    EXPECT_TRUE(fOk) << "SHA-256 from the system: error " << GetLastError();
    if (hHash)
        CryptDestroyHash(hHash);
    if (hProv)
        CryptReleaseContext(hProv, 0);
    return strDigest;
}

/** The package hash table of aPkgs as the packer writes it. */
std::string hashTable(const std::vector<PKG> &aPkgs)
{
    STUBHASHESHDR Hdr = {};
    strcpy(Hdr.szSignature, STUB_HASHES_SIGNATURE);
    Hdr.uFormatVersion = STUB_HASHES_FORMAT_VERSION;
    Hdr.cPackages = (uint8_t)aPkgs.size();
    std::string str(reinterpret_cast<const char *>(&Hdr), sizeof(Hdr));
    for (const PKG &Pkg : aPkgs)
        str += sha256(Pkg.strData);
    return str;
}

/** Adds the "HASHES" record strTable to the installer wstrExe. */
bool addHashes(const std::wstring &wstrExe, const std::string &strTable)
{
    HANDLE hUpd = BeginUpdateResourceW(wstrExe.c_str(), FALSE);
    if (!hUpd)
        return false;
    bool fOk = UpdateResourceW(hUpd, RT_RCDATA, L"HASHES", STUB_RESLANG_DEFAULT,
                               (void *)strTable.data(), (DWORD)strTable.size())
               != FALSE;
    return EndUpdateResourceW(hUpd, !fOk) && fOk;
}

std::string fromTextMode(const std::string &str)
{
    std::string strLf;
    for (size_t i = 0; i < str.size(); i++)
        if (!(str[i] == '\r' && i + 1 < str.size() && str[i + 1] == '\n'))
            strLf.push_back(str[i]);
    int cwc = MultiByteToWideChar(CP_ACP, 0, strLf.data(), (int)strLf.size(), nullptr, 0);
    std::wstring wstr(cwc, L'\0');
    MultiByteToWideChar(CP_ACP, 0, strLf.data(), (int)strLf.size(), wstr.data(), cwc);
    return toUtf8(wstr);
}

/** Runs the installer wstrExe with the argument text wstrArgs; fnStop as for stubLaunch. */
STUBLAUNCHRESULT runStub(const std::wstring &wstrExe, const std::wstring &wstrArgs,
                         bool fDetached = false, const std::function<bool()> &fnStop = {})
{
    std::wstring wstrCmd = L"\"" + wstrExe + L"\"";
    if (!wstrArgs.empty())
        wstrCmd += L" " + wstrArgs;
    STUBLAUNCHRESULT Res = stubLaunch(wstrCmd, nullptr, s_cMsRun, false, fDetached, fnStop);
    EXPECT_TRUE(Res.fStarted) << "error " << Res.uError;
    EXPECT_FALSE(Res.fTimedOut);
    // A redirected stream in text mode gets line ends as CR LF and text in the ANSI code page.
    Res.strOut = fromTextMode(Res.strOut);
    Res.strErr = fromTextMode(Res.strErr);
    return Res;
}

std::string regString(const wchar_t *pwszKey, const wchar_t *pwszName)
{
    wchar_t wsz[1024];
    DWORD cb = sizeof(wsz);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, pwszKey, pwszName, RRF_RT_REG_SZ, nullptr, wsz, &cb)
        != ERROR_SUCCESS)
        return "<none>";
    return toUtf8(wsz);
}

/** Certificates in the local machine's TrustedPublisher store, as the registry holds them. */
DWORD trustedPublisherCount()
{
    HKEY hKey;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"Software\\Microsoft\\SystemCertificates\\TrustedPublisher\\Certificates", 0,
                      KEY_READ, &hKey)
        != ERROR_SUCCESS)
        return 0;
    DWORD cSubKeys = 0;
    RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, &cSubKeys, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(hKey);
    return cSubKeys;
}

/** The program name every silent error line starts with. */
std::string errLines(std::initializer_list<const char *> aLines)
{
    std::string str;
    for (const char *psz : aLines)
        str += std::string("TolvSetup.exe: error: ") + psz + "\n";
    return str;
}

/** Every test works in its own directory of the prefix's C: drive. */
class StubTest : public testing::Test
{
public:
    void SetUp() override
    {
        const testing::TestInfo *pInfo = testing::UnitTest::GetInstance()->current_test_info();
        m_wstrDir = L"C:\\e2e-" + toWide(pInfo->test_suite_name()) + L"-" + toWide(pInfo->name());
        for (auto &wc : m_wstrDir)
            if (wc == L'/')
                wc = L'-';
        CreateDirectoryW(m_wstrDir.c_str(), nullptr);
        ASSERT_TRUE(isDir(m_wstrDir));
        ASSERT_FALSE(hostPath("ZEMA_TOLVSTUB").empty()) << "ZEMA_TOLVSTUB not set";
        // The default extraction directory follows ZEMA_TMPDIR first; keep it per test.
        m_wstrTmp = m_wstrDir + L"\\tmp";
        CreateDirectoryW(m_wstrTmp.c_str(), nullptr);
        SetEnvironmentVariableW(L"ZEMA_TMPDIR", m_wstrTmp.c_str());
    }

    std::wstring path(const std::wstring &wstrName) const { return m_wstrDir + L"\\" + wstrName; }

    /** An installer named TolvSetup.exe in a directory of its own. */
    std::wstring installer(const std::vector<PKG> &aPkgs, const std::wstring &wstrSub = L"setup")
    {
        std::wstring wstrSetupDir = path(wstrSub);
        CreateDirectoryW(wstrSetupDir.c_str(), nullptr);
        std::wstring wstrExe = wstrSetupDir + L"\\TolvSetup.exe";
        EXPECT_TRUE(makeInstaller(wstrExe, aPkgs)) << "cannot make " << toUtf8(wstrExe);
        return wstrExe;
    }

    /** installer() made from the stub that pauses before every file write, with the package
     *  hash table: its extraction lasts long enough for its progress window to be watched. */
    std::wstring slowInstaller(const std::vector<PKG> &aPkgs, const std::wstring &wstrSub)
    {
        std::wstring wstrSetupDir = path(wstrSub);
        CreateDirectoryW(wstrSetupDir.c_str(), nullptr);
        std::wstring wstrExe = wstrSetupDir + L"\\TolvSetup.exe";
        EXPECT_TRUE(makeInstaller(wstrExe, aPkgs, -1, sizeof(STUBMANIFEST), "ZEMA_TOLVSTUB_SLOW"))
            << "cannot make " << toUtf8(wstrExe);
        EXPECT_TRUE(addHashes(wstrExe, hashTable(aPkgs)));
        return wstrExe;
    }

    /** installer() whose container carries the hash table strTable (default: the right one). */
    std::wstring verifiedInstaller(const std::vector<PKG> &aPkgs, const std::wstring &wstrSub,
                                   std::optional<std::string> strTable = std::nullopt)
    {
        std::wstring wstrExe = installer(aPkgs, wstrSub);
        EXPECT_TRUE(addHashes(wstrExe, strTable ? *strTable : hashTable(aPkgs)))
            << "cannot add the hashes to " << toUtf8(wstrExe);
        return wstrExe;
    }

    /** The deployment's .custom beside installer(): a subdirectory "süb" and the files given
     *  (names relative to .custom). */
    void makeCustomDir(const std::vector<std::pair<std::wstring, std::string>> &aFiles)
    {
        std::wstring wstrCustom = path(L"setup\\.custom");
        ASSERT_TRUE(CreateDirectoryW(wstrCustom.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((wstrCustom + L"\\süb").c_str(), nullptr));
        for (const auto &File : aFiles)
            ASSERT_TRUE(writeFile(wstrCustom + L"\\" + File.first, File.second));
    }

    std::wstring m_wstrDir;
    std::wstring m_wstrTmp;
};

/* --- Reading message boxes from outside ------------------------------------------------------ */

/** One box as another process shows it. */
struct BOX
{
    std::string strCaption, strText;
};

/** Reads every box (dialog) other processes show until stopped, at most 60 s: its caption and
 *  text, then gives the box and its process to pfnWhileShown, if any, then presses OK. */
class BOXREADER
{
public:
    using PFNWHILESHOWN = std::function<void(const BOX &Box, DWORD idProcess)>;
    explicit BOXREADER(PFNWHILESHOWN pfnWhileShown = nullptr)
        : m_pfnWhileShown(std::move(pfnWhileShown)), m_Thread(&BOXREADER::run, this)
    {}
    /** Stops reading and returns the boxes in the order they appeared. */
    std::vector<BOX> stop()
    {
        m_fStop = true;
        m_Thread.join();
        return m_aBoxes;
    }

private:
    void run()
    {
        std::vector<HWND> ahSeen;
        for (DWORD msStart = GetTickCount(); !m_fStop && GetTickCount() - msStart < 60000;
             Sleep(50)) {
            for (HWND hBox = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); hBox;
                 hBox = FindWindowExW(nullptr, hBox, L"#32770", nullptr)) {
                DWORD idProcess = 0;
                GetWindowThreadProcessId(hBox, &idProcess);
                if (idProcess == GetCurrentProcessId() || !IsWindowVisible(hBox)
                    || std::find(ahSeen.begin(), ahSeen.end(), hBox) != ahSeen.end())
                    continue;
                ahSeen.push_back(hBox);
                wchar_t wszCaption[256], wszText[4096] = L"";
                GetWindowTextW(hBox, wszCaption, 256);
                SendMessageW(GetDlgItem(hBox, 0xFFFF), WM_GETTEXT, 4096, (LPARAM)wszText);
                m_aBoxes.push_back({toUtf8(wszCaption), toUtf8(wszText)});
                if (m_pfnWhileShown)
                    m_pfnWhileShown(m_aBoxes.back(), idProcess);
                PostMessageW(hBox, WM_COMMAND, IDOK, 0);
            }
        }
    }

    std::vector<BOX> m_aBoxes;
    PFNWHILESHOWN m_pfnWhileShown;
    std::atomic<bool> m_fStop{false};
    std::thread m_Thread;
};

/** The lines on the console of process idProcess up to its cursor, blanks at their ends dropped.
 *  Only a process without a console may attach to another's, so this one gives up its own for
 *  good. */
std::vector<std::string> currentConsoleLines();

std::vector<std::string> consoleLines(DWORD idProcess)
{
    FreeConsole();
    if (!AttachConsole(idProcess))
        return {"<cannot attach: error " + std::to_string(GetLastError()) + ">"};
    std::vector<std::string> aLines = currentConsoleLines();
    FreeConsole();
    return aLines;
}

/** The lines on this process's console up to its cursor, blanks at their ends dropped. */
std::vector<std::string> currentConsoleLines()
{
    std::vector<std::string> aLines;
    HANDLE hCon =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO Info = {};
    if (hCon != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(hCon, &Info))
        for (SHORT y = 0; y < Info.dwCursorPosition.Y; y++) {
            std::wstring wstrRow(Info.dwSize.X, L' ');
            DWORD cwcRead = 0;
            ReadConsoleOutputCharacterW(hCon, wstrRow.data(), (DWORD)wstrRow.size(), COORD{0, y},
                                        &cwcRead);
            wstrRow.resize(cwcRead);
            wstrRow.erase(wstrRow.find_last_not_of(L' ') + 1);
            aLines.push_back(toUtf8(wstrRow));
        }
    if (hCon != INVALID_HANDLE_VALUE)
        CloseHandle(hCon);
    return aLines;
}

/** Runs the installer interactively, expecting exactly one box of its own with wstrText. */
void expectOneBox(const std::wstring &wstrExe, const std::wstring &wstrArgs,
                  const std::wstring &wstrText, DWORD uExit)
{
    BOXREADER Reader;
    STUBLAUNCHRESULT Res = runStub(wstrExe, wstrArgs);
    std::vector<BOX> aBoxes = Reader.stop();
    ASSERT_EQ(1u, aBoxes.size()) << toUtf8(wstrArgs);
    EXPECT_EQ("Tolvane Installer", aBoxes[0].strCaption);
    EXPECT_EQ(toUtf8(wstrText), aBoxes[0].strText);
    EXPECT_EQ(uExit, Res.uExitCode);
    EXPECT_EQ("", Res.strOut + Res.strErr);
}

/* --- Silent and interactive installs ------------------------------------------------------- */

TEST_F(StubTest, SilentInstallsPackagesAndCertificatesAndLeavesNothing)
{
    std::wstring wstrExe = installer({{STUBARCH_ANY, "hello.msi", package("hello.msi")}});
    std::wstring wstrHello = programFiles() + L"\\TolvaneTestHello\\hello.txt";

    // The option that keeps the certificates out.
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent --no-silent-cert");
    EXPECT_EQ(0u, Res.uExitCode);
    EXPECT_EQ("", Res.strOut);
    EXPECT_EQ("", Res.strErr);
    EXPECT_TRUE(exists(wstrHello)) << toUtf8(wstrHello);
    EXPECT_EQ(0u, trustedPublisherCount());

    Res = runStub(wstrExe, L"--silent");
    EXPECT_EQ(0u, Res.uExitCode);
    EXPECT_EQ("", Res.strOut);
    EXPECT_EQ("", Res.strErr);
    EXPECT_EQ(2u, trustedPublisherCount());
    // Default directory "Tolvane" under the temporary directory: made, and gone again.
    EXPECT_TRUE(isDir(m_wstrTmp));
    EXPECT_FALSE(exists(m_wstrTmp + L"\\Tolvane"));

    // Installing the same certificates again replaces them.
    Res = runStub(wstrExe, L"/silent");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ(2u, trustedPublisherCount());
}

TEST_F(StubTest, InteractiveInstallsAtFullUiWithoutCertificates)
{
    std::wstring wstrExe = installer({{STUBARCH_ANY, "hello.msi", package("hello.msi")}});
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"");
    EXPECT_EQ(0u, Res.uExitCode);
    EXPECT_EQ("", Res.strOut + Res.strErr);
    EXPECT_TRUE(exists(programFiles() + L"\\TolvaneTestHello\\hello.txt"));
    EXPECT_EQ(0u, trustedPublisherCount());
    EXPECT_FALSE(exists(m_wstrTmp + L"\\Tolvane"));
}

TEST_F(StubTest, UiLevelFollowsTheSilentOption)
{
    // A refused package: at full UI Windows Installer shows the launch condition's text itself
    // before the installer's own box; without UI nobody shows anything.
    std::wstring wstrExe = installer({{STUBARCH_ANY, "refuse.msi", package("refuse.msi")}});
    BOXREADER Reader;
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"");
    std::vector<BOX> aBoxes = Reader.stop();
    EXPECT_EQ(1u, Res.uExitCode);
    ASSERT_EQ(2u, aBoxes.size());
    EXPECT_EQ("This test package never installs.", aBoxes[0].strText);
    EXPECT_EQ("Tolvane Installer", aBoxes[1].strCaption);
    EXPECT_EQ(0u, aBoxes[1].strText.find("Installation failed! Error: ")) << aBoxes[1].strText;

    BOXREADER Silent;
    Res = runStub(wstrExe, L"--silent --no-silent-cert");
    EXPECT_EQ(1u, Res.uExitCode);
    EXPECT_EQ(0u, Silent.stop().size());
}

/* --- Command line ---------------------------------------------------------------------------- */

const char s_szHelp[] =
    "-- Tolvane Installer v1.0.0.0 --\n"
    "\n"
    "Command Line Parameters:\n"
    "\n"
    "--extract                - Extract file contents to temporary directory\n"
    "--help                   - Print this help and exit\n"
    "--logging                - Enables installer logging\n"
    "--msiparams <parameters> - Specifies extra parameters for the MSI installers\n"
    "--no-silent-cert         - Do not install Tolvane Certificate automatically when --silent "
    "option is specified\n"
    "--path                   - Sets the path of the extraction directory\n"
    "--reinstall              - Forces Tolvane to get re-installed\n"
    "--ignore-reboot          - Don't set exit code to 3010 if a reboot is required\n"
    "--silent                 - Enables silent mode installation\n"
    "--version                - Print version number and exit\n"
    "--log <file>             - Writes every package's verbose installer log to <file> (also "
    "/l*v <file>, or /l with any of msiexec's logging letters)\n"
    "--msi-exit-codes         - Exits with the Windows Installer result of a failed package, "
    "1618 if another copy runs\n"
    "--wait-busy <seconds>    - Retries a package while another installation is in progress, "
    "up to <seconds>\n"
    "/quiet, /qn, /q, /qn+, /qn- - Same as --silent\n"
    "/passive, /qb, /qb-, /qb!, /qb+, /qr - Silent mode with Windows Installer's progress bar\n"
    "/qf                      - The normal interactive run\n"
    "/norestart               - Passes REBOOT=ReallySuppress to the MSI installers\n"
    "NAME=VALUE               - Passes the public property NAME to the MSI installers (quoted "
    "for them when VALUE holds blanks or quotes)\n"
    "--uninstall, /x          - Removes the products of the packages instead of installing "
    "them\n"
    "Every /word is read without regard to case.\n"
    "\n"
    "Examples:\n"
    "%s --msiparams INSTALLDIR=C:\\Tolv\n"
    "%s --extract -path C:\\Tolv\n";

TEST_F(StubTest, CommandLine)
{
    // An installer without packages: every run stops after parsing or extracts nothing.
    std::wstring wstrExe = installer({});
    std::string strExe = toUtf8(wstrExe);
    char szHelp[sizeof(s_szHelp) + 2 * MAX_PATH];
    snprintf(szHelp, sizeof(szHelp), s_szHelp, strExe.c_str(), strExe.c_str());
    std::string strVersion = "Version: 1.0.0.0\n";
    const std::string strUsage = "Please refer to the command line help by specifying \"/?\"\n"
                                 "to get more information.";
    auto unknown = [&](const char *pszArg) {
        return errLines({(std::string("Unknown option: '") + pszArg + "'").c_str()})
               + errLines({(std::string("Unknown option \"") + pszArg + "\"").c_str(),
                           "Please refer to the command line help by specifying \"/?\"",
                           "to get more information."});
    };
    auto parseError = [&](const char *pszParserLine, const char *pszStatus) {
        return errLines({pszParserLine,
                         (std::string("Parameter parsing error: ") + pszStatus).c_str(),
                         "Please refer to the command line help by specifying \"/?\"",
                         "to get more information."});
    };
    auto extracted = [&](const char *pszDir) {
        return std::string("Files were extracted to: ") + pszDir + "\n";
    };
    (void)strUsage;
    std::string strLong4062(4062, 'L');
    std::string strA2047 = "A=" + std::string(2045, 'a');
    std::string strM4095 = "M=" + std::string(4093, 'm');
    std::string strPath4099 = "C:\\" + std::string(4096, 'p');
    std::string strPath4100 = "C:\\" + std::string(4097, 'p');

    static const char *const s_apszExtract[] = {"--extract", "-extract", "/extract", "-x"};
    static const char *const s_apszVersion[] = {"--version", "-version", "/version", "-v", "-V"};
    static const char *const s_apszHelp[] = {"--help", "-help", "/help", "/?", "-?", "-h"};
    static const char *const s_apszSilent[] = {"--silent", "-silent", "/silent", "-s"};
    static const char *const s_apszReinstall[] = {"--reinstall", "-reinstall", "/reinstall", "-f"};
    static const char *const s_apszMsiParams[] = {"--msiparams", "-msiparams", "-m"};
    static const char *const s_apszPath[] = {"--path", "-path", "/path", "-p"};
    static const char *const s_apszVerbose[] = {"--verbose", "-verbose", "/verbose", "-vv"};

    struct CASE
    {
        std::string strArgs;
        DWORD uExit;
        std::string strOut;
        std::string strErr;
    };
    std::vector<CASE> aCases = {
        // Help and version texts, exactly, and what stops after them.
        {"--silent --help --bogus", 0, szHelp, ""},
        {"--silent --version --help", 0, strVersion, ""},
        {"--silent --version --msiparams", 0, strVersion, ""}, // even an error is not handled
        {"--silent --bogus --help", 1, "", unknown("--bogus")},
        // A bare word before any property text is refused unless it assigns a public property.
        {"--silent notaproperty --msiparams A=1", 1, "",
         parseError("Invalid parameter: notaproperty", "INF_NOT_AN_OPTION")},
        {"--silent 1X=2 --msiparams A=1", 1, "",
         parseError("Invalid parameter: 1X=2", "INF_NOT_AN_OPTION")},
        {"--silent -x --path C:\\b0 B=2 --msiparams A=1", 0, extracted("C:\\b0"), ""},
        // Long words in any case; single letters only in their own.
        {"--SILENT --Version", 0, strVersion, ""},
        {"/Silent /HELP", 0, szHelp, ""},
        {"--silent -X", 1, "", unknown("-X")},
        {"--silent --msiparams", 1, "",
         parseError("--msiparams: The option requires a value", "ERR_OPTION_VALUE_MISSING")},
        // Property text: 4095 characters fit, 4096 do not, also when it accumulates.
        {"--silent -x --path C:\\b1 --msiparams " + strM4095, 0, extracted("C:\\b1"), ""},
        {"--silent -x --path C:\\b2 --msiparams " + strM4095 + "m", 1, "",
         errLines({"MSI parameters are too long."})},
        {"--silent -x --path C:\\b3 --msiparams " + strA2047 + " " + strA2047, 0,
         extracted("C:\\b3"), ""},
        {"--silent -x --path C:\\b4 --msiparams " + strA2047 + " " + strA2047 + "a", 1, "",
         errLines({"MSI parameters are too long."})},
        // The extraction path: 4099 characters fit (and then cannot be made), 4100 do not.
        {"--silent -x --path " + strPath4100, 1, "", errLines({"Extraction path is too long."})},
        // Paths: as given, the last one wins, '/' becomes '\', no "Tolvane" appended.
        {"--silent -x --path C:\\p0 --path=C:/p1", 0, extracted("C:\\p1"), ""},
        {"--silent -x", 0, extracted((toUtf8(m_wstrTmp) + "\\Tolvane").c_str()), ""},
    };
    for (const char *psz : s_apszVersion)
        aCases.push_back({std::string("--silent ") + psz, 0, strVersion, ""});
    for (const char *psz : s_apszHelp)
        aCases.push_back({std::string("--silent ") + psz, 0, szHelp, ""});
    for (const char *psz : s_apszSilent)
        aCases.push_back({std::string(psz) + " --version", 0, strVersion, ""});
    for (const char *psz : s_apszExtract)
        aCases.push_back({std::string("--silent --path C:\\x ") + psz, 0, extracted("C:\\x"), ""});
    for (const char *psz : s_apszPath)
        aCases.push_back({std::string("--silent -x ") + psz + " C:\\y", 0, extracted("C:\\y"), ""});
    // The reinstall text is 33 characters: after 4062 more, one blank and it, 4096 do not fit.
    for (const char *psz : s_apszReinstall)
        aCases.push_back({"--silent -x --path C:\\r --msiparams " + strLong4062 + " " + psz, 1, "",
                          errLines({"MSI parameters are too long."})});
    for (const char *psz : s_apszMsiParams)
        aCases.push_back({"--silent -x --path C:\\m " + std::string(psz) + " " + strM4095 + "m", 1,
                          "", errLines({"MSI parameters are too long."})});
    // The verbose console: this test's console is inherited, so allocating one fails (error 5)
    // and the report goes where the streams lead, here to the files they were redirected to.
    for (const char *psz : s_apszVerbose)
        aCases.push_back({std::string("--silent -x --path C:\\v ") + psz, 0,
                          "Silent installation      : true\n"
                          "Logging enabled          : false\n"
                          "Certificate installation : true\n"
                          "Additional MSI parameters: <None>\n"
                          "Action                   : extract\n"
                          "Installs certificates    : false\n"
                          "Extraction directory     : C:\\v\n"
                          "Log file                 : <None>\n"
                          "Exit codes               : 0, 1, 3010\n"
                          "Wait while busy          : 0 s\n"
                              + extracted("C:\\v"),
                          ""});
    // The report tells what the run will do: a log file of the user's is logging, the
    // certificate line of an extraction or an uninstall is the option, not what happens.
    aCases.push_back({"--silent --verbose -x --path C:/vl --log C:\\vl.log --msi-exit-codes "
                      "--wait-busy 7 P=1",
                      0,
                      "Silent installation      : true\n"
                      "Logging enabled          : true\n"
                      "Certificate installation : true\n"
                      "Additional MSI parameters: P=1\n"
                      "Action                   : extract\n"
                      "Installs certificates    : false\n"
                      "Extraction directory     : C:\\vl\n"
                      "Log file                 : C:\\vl.log\n"
                      "Exit codes               : Windows Installer's results\n"
                      "Wait while busy          : 7 s\n"
                          + extracted("C:\\vl"),
                      ""});

    for (const CASE &c : aCases) {
        STUBLAUNCHRESULT Res = runStub(wstrExe, toWide(c.strArgs));
        std::string strShort = c.strArgs.substr(0, 80);
        EXPECT_EQ(c.uExit, Res.uExitCode) << strShort;
        EXPECT_EQ(c.strOut, Res.strOut) << strShort;
        EXPECT_EQ(c.strErr, Res.strErr) << strShort;
    }

    // 4099 characters are taken as the path; making it fails further on.
    STUBLAUNCHRESULT Res = runStub(wstrExe, toWide("--silent -x --path " + strPath4099));
    EXPECT_EQ(1u, Res.uExitCode);
    EXPECT_EQ(0u,
              Res.strErr.find("TolvSetup.exe: error: Failed to create extraction path 'C:\\ppp"))
        << Res.strErr.substr(0, 120);

    // Detached from our console, the verbose console is allocated and the run goes on.
    Res = runStub(wstrExe, L"--silent -x --path C:\\vd --verbose", true);
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_TRUE(isDir(L"C:\\vd"));

    // Each spelling of the no-certificate option keeps the store empty in a silent run, which
    // otherwise installs the certificates even without packages.
    for (const char *psz : {"--no-silent-cert", "-no-silent-cert", "/no-silent-cert", "-c"}) {
        Res = runStub(wstrExe, toWide(std::string("--silent ") + psz));
        EXPECT_EQ(0u, Res.uExitCode) << psz << ": " << Res.strErr;
        EXPECT_EQ(0u, trustedPublisherCount()) << psz;
    }
    // Each spelling of the logging option keeps the extraction directory; without it, a
    // directory the run made is removed.
    int iDir = 0;
    for (const char *psz : {"--logging", "-logging", "/logging", "-l", ""}) {
        std::wstring wstrDir = L"C:\\log" + std::to_wstring(iDir++);
        Res = runStub(wstrExe,
                      toWide(std::string("--silent -c --path ") + toUtf8(wstrDir) + " " + psz));
        EXPECT_EQ(0u, Res.uExitCode) << psz << ": " << Res.strErr;
        EXPECT_EQ(*psz != '\0', isDir(wstrDir)) << psz;
    }
    Res = runStub(wstrExe, L"--silent");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ(2u, trustedPublisherCount());
}

TEST_F(StubTest, PropertiesReachThePackageInCommandLineOrder)
{
    std::wstring wstrExe = installer({{STUBARCH_ANY, "props.msi", package("props.msi")}});
    const wchar_t *pwszKey = L"Software\\Tolvane\\TestProps";
    // A later assignment of the same property wins: the text kept the command line's order, and
    // a bare argument after --msiparams joins the text.
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent --msiparams P=first P=second");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ("second", regString(pwszKey, L"P"));
    // Reinstalling rewrites the value with the new text.
    Res = runStub(wstrExe, L"--silent --reinstall --msiparams \"P=\\\"thïrd one\\\"\"");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ("thïrd one", regString(pwszKey, L"P"));
}

/* --- Exit codes ------------------------------------------------------------------------------ */

struct EXITCASE
{
    const char *pszName;
    std::vector<const char *> apszPackages;
    const char *pszArgs;
    DWORD uExit;
    bool fHelloInstalled;
};

void PrintTo(const EXITCASE &c, std::ostream *pOs)
{
    *pOs << c.pszName;
}

class StubExitCode : public StubTest, public testing::WithParamInterface<EXITCASE>
{};

TEST_P(StubExitCode, FollowsThePackages)
{
    const EXITCASE &c = GetParam();
    std::vector<PKG> aPkgs;
    for (const char *psz : c.apszPackages)
        aPkgs.push_back({STUBARCH_ANY, psz, package(psz)});
    // At full UI the boxes are Windows Installer's own or ours; only the silent rows run without
    // a display.
    bool const fSilent = strstr(c.pszArgs, "--silent") != nullptr;
    std::optional<BOXREADER> Reader;
    if (!fSilent)
        Reader.emplace();
    STUBLAUNCHRESULT Res = runStub(installer(aPkgs), toWide(c.pszArgs));
    EXPECT_EQ(c.uExit, Res.uExitCode);
    EXPECT_EQ(c.fHelloInstalled, exists(programFiles() + L"\\TolvaneTestHello\\hello.txt"));
    // The certificates went in before the first package, whatever became of the packages; an
    // interactive run installs none.
    EXPECT_EQ(fSilent ? 2u : 0u, trustedPublisherCount());
    if (Reader) {
        for (const BOX &Box : Reader->stop())
            EXPECT_NE("Tolvane Installer", Box.strCaption) << Box.strText;
    }
    bool fReboot = false, fRefused = false;
    for (const char *psz : c.apszPackages) { // the first failure ends the run
        fReboot |= !fRefused && !strcmp(psz, "reboot.msi");
        fRefused |= !strcmp(psz, "refuse.msi");
    }
    // The failure's system text, as the system gives it (with its line ending).
    if (fRefused) {
        EXPECT_EQ(0u, Res.strErr.find("TolvSetup.exe: error: Installation failed! Error: "))
            << Res.strErr;
    } else {
        EXPECT_EQ("", Res.strErr);
    }
    // The reboot line is for a deployment script; at full UI the installer adds nothing.
    if (fReboot && fSilent) {
        EXPECT_NE(std::string::npos, Res.strOut.find("TolvSetup.exe: info: Reboot required (by "))
            << Res.strOut;
    } else {
        EXPECT_EQ("", Res.strOut);
    }
    EXPECT_FALSE(exists(m_wstrTmp + L"\\Tolvane"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StubExitCode,
    testing::Values(
        EXITCASE{"Reboot", {"reboot.msi"}, "--silent", 3010, false},
        EXITCASE{"RebootInteractive", {"reboot.msi"}, "", 3010, false},
        EXITCASE{"RebootIgnored", {"reboot.msi"}, "--silent --ignore-reboot", 0, false},
        EXITCASE{"RebootSurvivesSuccess", {"reboot.msi", "hello.msi"}, "--silent", 3010, true},
        EXITCASE{"Refused", {"refuse.msi"}, "--silent --ignore-reboot", 1, false},
        EXITCASE{"FailureStops", {"refuse.msi", "hello.msi"}, "--silent", 1, false},
        EXITCASE{"FailureAfterReboot", {"reboot.msi", "refuse.msi"}, "--silent", 1, false}),
    [](const testing::TestParamInfo<EXITCASE> &Info) { return std::string(Info.param.pszName); });

/* --- For deployment tools -------------------------------------------------------------------- */

/** Where each product's session starts in a Windows Installer log (npos: not there). */
std::vector<size_t> sessionsIn(const std::string &strLog,
                               std::initializer_list<const char *> aNames)
{
    std::vector<size_t> aoff;
    for (const char *psz : aNames)
        aoff.push_back(strLog.find(std::string("Argument: ") + psz));
    return aoff;
}

TEST_F(StubTest, EveryPackageLogsIntoOneFileInOrder)
{
    std::wstring wstrExe = installer({{STUBARCH_ANY, "hello.msi", package("hello.msi")},
                                      {STUBARCH_ANY, "props.msi", package("props.msi")},
                                      {STUBARCH_ANY, "record.msi", package("record.msi")}});
    auto expectInOrder = [](const std::string &strLog, const char *pszWhat) {
        std::vector<size_t> aoff = sessionsIn(
            strLog, {"Tolvane Test Hello", "Tolvane Test Properties", "Tolvane Test Record"});
        for (size_t off : aoff)
            EXPECT_NE(std::string::npos, off) << pszWhat;
        EXPECT_TRUE(std::is_sorted(aoff.begin(), aoff.end())) << pszWhat;
    };
    // An old log in the directory is started afresh by the first package.
    std::wstring wstrDir = path(L"kept");
    ASSERT_TRUE(CreateDirectoryW(wstrDir.c_str(), nullptr));
    ASSERT_TRUE(writeFile(wstrDir + L"\\TolvInstallLog.txt", "an older run's log\n"));
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent -c --logging --path " + wstrDir);
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    std::string strLog = readFile(wstrDir + L"\\TolvInstallLog.txt");
    expectInOrder(strLog, "--logging");
    EXPECT_EQ(std::string::npos, strLog.find("an older run's log"));

    // A log of the user's elsewhere: the same sessions, and the extraction directory goes.
    std::wstring wstrLogs = path(L"logs");
    ASSERT_TRUE(CreateDirectoryW(wstrLogs.c_str(), nullptr));
    std::wstring wstrOut = path(L"out");
    Res = runStub(wstrExe, L"--silent -c --reinstall --path " + wstrOut + L" --log " + wstrLogs
                               + L"\\run.log");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    expectInOrder(readFile(wstrLogs + L"\\run.log"), "--log");
    EXPECT_FALSE(exists(wstrOut));
    // msiexec's spelling, with --logging keeping the directory, which holds no log of its own.
    Res = runStub(wstrExe, L"/qn -c --reinstall --logging --path " + wstrOut + L" /L*V " + wstrLogs
                               + L"\\msiexec.log");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    expectInOrder(readFile(wstrLogs + L"\\msiexec.log"), "/L*V");
    EXPECT_TRUE(isDir(wstrOut));
    EXPECT_FALSE(exists(wstrOut + L"\\TolvInstallLog.txt"));

    // A log whose directory is missing: refused before anything is extracted.
    std::wstring wstrNew = path(L"new");
    Res = runStub(wstrExe, L"--silent -c --path " + wstrNew + L" --log " + path(L"none\\x.log"));
    EXPECT_EQ(1u, Res.uExitCode);
    EXPECT_EQ(errLines({("The directory of the log file '" + toUtf8(path(L"none\\x.log"))
                         + "' does not exist.")
                            .c_str()}),
              Res.strErr);
    EXPECT_FALSE(exists(wstrNew));
}

TEST_F(StubTest, ExitCodesForDeploymentTools)
{
    std::wstring wstrRefuse = installer({{STUBARCH_ANY, "refuse.msi", package("refuse.msi")}});
    std::wstring wstrReboot =
        installer({{STUBARCH_ANY, "reboot.msi", package("reboot.msi")}}, L"reboot");
    static const struct
    {
        bool fRefuse;
        const wchar_t *pwszArgs;
        DWORD uExit;
    } s_aCases[] = {
        {true, L"--silent -c", 1},
        {true, L"--silent -c --msi-exit-codes", 1603},
        {true, L"--silent -c --msi-exit-codes --ignore-reboot", 1603},
        {false, L"--silent -c --msi-exit-codes", 3010},
        {false, L"--silent -c --msi-exit-codes --reinstall --ignore-reboot", 0},
        // Suppressing the reboot leaves the request in the exit code.
        {false, L"--silent -c --msi-exit-codes --reinstall /norestart", 3010},
    };
    for (const auto &c : s_aCases) {
        STUBLAUNCHRESULT Res = runStub(c.fRefuse ? wstrRefuse : wstrReboot, c.pwszArgs);
        EXPECT_EQ(c.uExit, Res.uExitCode) << toUtf8(c.pwszArgs);
        EXPECT_EQ(c.fRefuse ? 0u : std::string::npos,
                  Res.strErr.find("TolvSetup.exe: error: Installation failed! Error: "))
            << toUtf8(c.pwszArgs) << ": " << Res.strErr;
    }

    // Another copy holds the single-instance mutex: 1618 only when asked, and then a silent run
    // says why; quiet without the option.
    HANDLE hMutex = CreateMutexA(nullptr, FALSE, "TolvStubInstaller");
    ASSERT_NE(nullptr, hMutex);
    STUBLAUNCHRESULT Res = runStub(wstrRefuse, L"--silent --msi-exit-codes");
    EXPECT_EQ(1618u, Res.uExitCode);
    EXPECT_EQ(errLines({"Another Tolvane installer is running."}), Res.strOut + Res.strErr);
    Res = runStub(wstrRefuse, L"--silent");
    EXPECT_EQ(1u, Res.uExitCode);
    EXPECT_EQ("", Res.strOut + Res.strErr);
    // With --wait-busy the second copy waits for the first: the whole time when it stays...
    ULONGLONG const uStart = GetTickCount64();
    Res = runStub(wstrRefuse, L"--silent --wait-busy 2 --msi-exit-codes");
    EXPECT_EQ(1618u, Res.uExitCode);
    EXPECT_GE(GetTickCount64() - uStart, 1900u);
    EXPECT_EQ(errLines({"Another Tolvane installer is running."}), Res.strErr);
    // ...and goes on as the first copy when it ends in time (this package then fails, 1603).
    std::thread Holder([hMutex] {
        Sleep(500);
        CloseHandle(hMutex);
    });
    Res = runStub(wstrRefuse, L"--silent -c --wait-busy 60 --msi-exit-codes");
    Holder.join();
    EXPECT_EQ(1603u, Res.uExitCode) << Res.strErr;
}

TEST_F(StubTest, PropertyValuesWithBlanksAndQuotesReachThePackage)
{
    std::wstring wstrExe = installer({{STUBARCH_ANY, "record.msi", package("record.msi")}});
    const wchar_t *pwszKey = L"Software\\Tolvane\\TestRecord";
    static const struct
    {
        const wchar_t *pwszArgs;
        const char *pszP, *pszMode, *pszDir;
    } s_aCases[] = {
        // Two properties, one a directory with blanks, as an administrator writes them.
        {L"/qn -c \"INSTALLDIR=C:\\Program Files\\Acme Test\" \"P=a b\"", "a b", "",
         "C:\\Program Files\\Acme Test\\"},
        {L"/qn -c --reinstall \"ACMEMODE=two words\" P=1", "1", "two words", nullptr},
        {L"/qn -c --reinstall \"P=say \\\"hi\\\" now\"", "say \"hi\" now", "", nullptr},
        {L"/qn -c --reinstall --msiparams A=1 \"P=c\td\"", "c\td", "", nullptr},
        // The value of --msiparams is the caller's own quoting, passed as it is.
        {L"/qn -c --reinstall --msiparams \"P=\"\"a b\"\"\"", "a b", "", nullptr},
    };
    for (const auto &c : s_aCases) {
        STUBLAUNCHRESULT Res = runStub(wstrExe, c.pwszArgs);
        EXPECT_EQ(0u, Res.uExitCode) << toUtf8(c.pwszArgs) << ": " << Res.strErr;
        EXPECT_EQ(c.pszP, regString(pwszKey, L"P")) << toUtf8(c.pwszArgs);
        EXPECT_EQ(c.pszMode, regString(pwszKey, L"ACMEMODE")) << toUtf8(c.pwszArgs);
        if (c.pszDir)
            EXPECT_EQ(c.pszDir, regString(pwszKey, L"INSTALLDIR")) << toUtf8(c.pwszArgs);
    }
    // A switch that is no option is refused before anything is extracted, wherever it stands.
    for (const wchar_t *pwszArgs : {L"/qn /forcerestart P=1", L"/qn P=1 /forcerestart"}) {
        STUBLAUNCHRESULT Res = runStub(wstrExe, pwszArgs);
        EXPECT_EQ(1u, Res.uExitCode) << toUtf8(pwszArgs);
        EXPECT_EQ(errLines({"Invalid parameter: /forcerestart",
                            "Parameter parsing error: INF_NOT_AN_OPTION",
                            "Please refer to the command line help by specifying \"/?\"",
                            "to get more information."}),
                  Res.strErr)
            << toUtf8(pwszArgs);
        EXPECT_FALSE(exists(m_wstrTmp + L"\\Tolvane")) << toUtf8(pwszArgs);
    }
}

TEST_F(StubTest, WindowsInstallerWordsReachThePackage)
{
    std::wstring wstrExe = installer({{STUBARCH_ANY, "record.msi", package("record.msi")}});
    const wchar_t *pwszKey = L"Software\\Tolvane\\TestRecord";
    static const struct
    {
        const wchar_t *pwszArgs;
        const char *pszUiLevel, *pszReboot, *pszP;
    } s_aCases[] = {
        {L"P=1 /SILENT -c", "2", "", "1"},
        {L"--Silent -c --reinstall P=2", "2", "", "2"},
        {L"/quiet -c --reinstall /norestart", "2", "ReallySuppress", "unset"},
        {L"/qn -c P=4 --reinstall", "2", "", "4"},
        {L"/q -c --reinstall P=5", "2", "", "5"},
        {L"/passive -c --reinstall P=6", "3", "", "6"},
    };
    for (const auto &c : s_aCases) {
        STUBLAUNCHRESULT Res = runStub(wstrExe, c.pwszArgs);
        EXPECT_EQ(0u, Res.uExitCode) << toUtf8(c.pwszArgs) << ": " << Res.strErr;
        EXPECT_EQ("", Res.strOut + Res.strErr) << toUtf8(c.pwszArgs);
        EXPECT_EQ(c.pszUiLevel, regString(pwszKey, L"UILevel")) << toUtf8(c.pwszArgs);
        EXPECT_EQ(c.pszReboot, regString(pwszKey, L"REBOOT")) << toUtf8(c.pwszArgs);
        EXPECT_EQ(c.pszP, regString(pwszKey, L"P")) << toUtf8(c.pwszArgs);
    }
}

/** Starts wstrExe with wstrArgs without any standard handles, sharing this process's console
 *  unless fDetached, and returns its exit code; a start that fails or a run past the time bound
 *  fails the test with what happened. */
DWORD runWithoutStreams(const std::wstring &wstrExe, const std::wstring &wstrArgs,
                        bool fDetached = false)
{
    TESTCHILDRESULT Res = testRunChild({.wstrCmdLine = L"\"" + wstrExe + L"\" " + wstrArgs,
                                        .cMsTimeout = s_cMsRun,
                                        .enmStreams = TestChildStreams::None,
                                        .fDetached = fDetached});
    if (!Res.fStarted)
        ADD_FAILURE() << "the installer did not start: error " << Res.uError;
    else if (Res.fTimedOut)
        ADD_FAILURE() << "the installer was still running after " << s_cMsRun << " ms; killed";
    return Res.fStarted ? Res.uExitCode : 0xBAD0000 | Res.uError;
}

TEST_F(StubTest, ConsoleShowsARunWithoutStreams)
{
    // This process gets a console of its own and starts the installer on it without standard
    // handles, as a console's command interpreter starts a GUI program.
    std::wstring wstrExe = installer({});
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    EXPECT_EQ(1u, runWithoutStreams(wstrExe, L"--silent --bogus"));
    // The verbose report: the process has a console already, so it goes there.
    EXPECT_EQ(0u, runWithoutStreams(wstrExe, L"/qn -vv -x --path C:\\cv"));
    // Redirected streams stay as they are: nothing of this run on the console.
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent --bogus");
    EXPECT_EQ(1u, Res.uExitCode);
    EXPECT_EQ(std::string("TolvSetup.exe: error: Unknown option: '--bogus'\n"),
              Res.strErr.substr(0, Res.strErr.find('\n') + 1));
    std::vector<std::string> aExpected = {
        "TolvSetup.exe: error: Unknown option: '--bogus'",
        "TolvSetup.exe: error: Unknown option \"--bogus\"",
        "TolvSetup.exe: error: Please refer to the command line help by specifying \"/?\"",
        "TolvSetup.exe: error: to get more information.",
        "Silent installation      : true",
        "Logging enabled          : false",
        "Certificate installation : true",
        "Additional MSI parameters: <None>",
        "Action                   : extract",
        "Installs certificates    : false",
        "Extraction directory     : C:\\cv",
        "Log file                 : <None>",
        "Exit codes               : 0, 1, 3010",
        "Wait while busy          : 0 s",
        "Files were extracted to: C:\\cv",
    };
    EXPECT_EQ(aExpected, currentConsoleLines());
    FreeConsole();
}

TEST_F(StubTest, OneRedirectedStreamLeavesTheOtherOnTheConsole)
{
    // A deployment tool that captures one stream and leaves the other to the console it started
    // the installer on: each stream's lines go where that stream leads, errors included.
    std::wstring wstrExe = installer({});
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    auto run = [&](TestChildStreams enmStreams, const std::wstring &wstrArgs) {
        TESTCHILDRESULT Res = testRunChild({.wstrCmdLine = L"\"" + wstrExe + L"\" " + wstrArgs,
                                            .cMsTimeout = s_cMsRun,
                                            .enmStreams = enmStreams});
        EXPECT_TRUE(Res.fStarted && !Res.fTimedOut) << toUtf8(wstrArgs);
        Res.strOut = fromTextMode(Res.strOut);
        Res.strErr = fromTextMode(Res.strErr);
        return Res;
    };
    std::string const strFirstError = "TolvSetup.exe: error: Unknown option: '--bogus'\n";
    // Standard output captured: the errors reach the console, the information the capture.
    TESTCHILDRESULT Res = run(TestChildStreams::OutOnly, L"--silent --bogus");
    EXPECT_EQ(1u, Res.uExitCode);
    EXPECT_EQ("", Res.strOut);
    Res = run(TestChildStreams::OutOnly, L"--silent -x --path C:\\o1");
    EXPECT_EQ(0u, Res.uExitCode);
    EXPECT_EQ("Files were extracted to: C:\\o1\n", Res.strOut);
    // Standard error captured: the errors reach the capture, the information the console.
    Res = run(TestChildStreams::ErrOnly, L"--silent --bogus");
    EXPECT_EQ(1u, Res.uExitCode);
    EXPECT_EQ(strFirstError, Res.strErr.substr(0, Res.strErr.find('\n') + 1));
    Res = run(TestChildStreams::ErrOnly, L"--silent -x --path C:\\o2");
    EXPECT_EQ(0u, Res.uExitCode);
    EXPECT_EQ("", Res.strErr);
    std::vector<std::string> aExpected = {
        "TolvSetup.exe: error: Unknown option: '--bogus'",
        "TolvSetup.exe: error: Unknown option \"--bogus\"",
        "TolvSetup.exe: error: Please refer to the command line help by specifying \"/?\"",
        "TolvSetup.exe: error: to get more information.",
        "Files were extracted to: C:\\o2",
    };
    EXPECT_EQ(aExpected, currentConsoleLines());
    FreeConsole();
}

/* --- Extraction ------------------------------------------------------------------------------ */

TEST_F(StubTest, ExtractOnlyWritesEveryPackageByteForByte)
{
    std::string strBig;
    for (uint32_t u = 1; strBig.size() < (3u << 20) + 7; u = u * 1103515245 + 12345)
        strBig.push_back((char)(u >> 16));
    std::vector<PKG> aPkgs = {
        {STUBARCH_ANY, "any.msi", package("hello.msi")},
        {STUBARCH_X86, "x86.cab", strBig},
        {STUBARCH_AMD64, "amd64.cab", std::string("\0\x01\x02zero\0bytes", 13)},
        {7, "unknown-arch.cab", "never fits a host"},
    };
    std::wstring wstrExe = installer(aPkgs);
    // Non-ASCII and longer than MAX_PATH.
    std::wstring wstrBase = path(L"tölvané-ünïcødé");
    ASSERT_TRUE(CreateDirectoryW(wstrBase.c_str(), nullptr));
    std::wstring wstrDir = wstrBase;
    for (int i = 0; i < 2; i++) {
        wstrDir += L"\\" + std::wstring(150, L'd') + std::to_wstring(i);
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + wstrDir).c_str(), nullptr));
    }
    wstrDir += L"\\out";
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent --extract --path \"" + wstrDir + L"\"");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ("Files were extracted to: " + toUtf8(wstrDir) + "\n", Res.strOut);
    for (const PKG &Pkg : aPkgs)
        EXPECT_TRUE(readFile(L"\\\\?\\" + wstrDir + L"\\" + toWide(Pkg.strTarget)) == Pkg.strData)
            << Pkg.strTarget;
    // Extract-only installs nothing and removes nothing.
    EXPECT_FALSE(exists(programFiles() + L"\\TolvaneTestHello"));
}

TEST_F(StubTest, ExistingDirectoryIsReusedAndKept)
{
    std::wstring wstrExe = installer({{STUBARCH_ANY, "data.cab", "cabinet bytes"}});
    // The default directory holds the installer's own earlier files: they are replaced.
    std::wstring wstrDefault = m_wstrTmp + L"\\Tolvane";
    ASSERT_TRUE(CreateDirectoryW(wstrDefault.c_str(), nullptr));
    ASSERT_TRUE(writeFile(wstrDefault + L"\\mine.txt", "not the installer's"));
    ASSERT_TRUE(writeFile(wstrDefault + L"\\data.cab", "an older file of the same name"));
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ("", Res.strOut + Res.strErr);
    EXPECT_TRUE(isDir(wstrDefault));
    EXPECT_EQ("not the installer's", readFile(wstrDefault + L"\\mine.txt"));
    EXPECT_FALSE(exists(wstrDefault + L"\\data.cab"));

    // A directory of the user's is used beside the user's files ...
    std::wstring wstrDir = path(L"keep");
    ASSERT_TRUE(CreateDirectoryW(wstrDir.c_str(), nullptr));
    ASSERT_TRUE(writeFile(wstrDir + L"\\mine.txt", "not the installer's"));
    Res = runStub(wstrExe, L"--silent --path " + wstrDir);
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ("", Res.strOut + Res.strErr);
    EXPECT_TRUE(isDir(wstrDir));
    EXPECT_EQ("not the installer's", readFile(wstrDir + L"\\mine.txt"));
    EXPECT_FALSE(exists(wstrDir + L"\\data.cab"));
    // ... but a file of the user's at a package's name is neither overwritten nor deleted: the
    // run stops before it writes anything (it used to replace the file and delete it after).
    ASSERT_TRUE(writeFile(wstrDir + L"\\data.cab", "the user's file of the same name"));
    for (const wchar_t *pwszMode : {L"--silent", L"--silent --uninstall"}) {
        Res = runStub(wstrExe, std::wstring(pwszMode) + L" --path " + wstrDir);
        EXPECT_EQ(1u, Res.uExitCode) << toUtf8(pwszMode);
        EXPECT_EQ(errLines({("'" + toUtf8(wstrDir)
                             + "\\data.cab' already exists; choose an empty directory with --path.")
                                .c_str()}),
                  Res.strErr)
            << toUtf8(pwszMode);
        EXPECT_EQ("the user's file of the same name", readFile(wstrDir + L"\\data.cab"));
    }
    // Extract-only replaces, as it always did.
    Res = runStub(wstrExe, L"--silent -x --path " + wstrDir);
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ("cabinet bytes", readFile(wstrDir + L"\\data.cab"));
}

/** Whether the access list of wstrPath lets Everyone add files, as Wine derives it from the
 *  host's permission bits. */
bool everyoneMayWrite(const std::wstring &wstrPath)
{
    PACL pDacl = nullptr;
    PSECURITY_DESCRIPTOR pSd = nullptr;
    if (GetNamedSecurityInfoW(wstrPath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &pDacl, nullptr, &pSd)
        != ERROR_SUCCESS)
        return false;
    bool fWrite = false;
    SID_IDENTIFIER_AUTHORITY const World = SECURITY_WORLD_SID_AUTHORITY;
    for (DWORD i = 0; pDacl && i < pDacl->AceCount; i++) {
        ACCESS_ALLOWED_ACE *pAce = nullptr;
        if (GetAce(pDacl, i, (void **)&pAce) && pAce->Header.AceType == ACCESS_ALLOWED_ACE_TYPE
            && !memcmp(GetSidIdentifierAuthority(&pAce->SidStart), &World, sizeof(World)))
            fWrite |= (pAce->Mask & FILE_ADD_FILE) != 0;
    }
    LocalFree(pSd);
    return fWrite;
}

/** Makes the host permission bits of wstrPath 0777 (fOpen) or 0755. */
void hostChmod(const std::wstring &wstrPath, bool fOpen)
{
    std::string const strUnix = testUnixPathOf(wstrPath.c_str());
    ASSERT_FALSE(strUnix.empty()) << "not under Wine";
    ASSERT_TRUE(testRunOnHost("/bin/chmod", (fOpen ? "0777 " : "0755 ") + strUnix,
                              [&] { return everyoneMayWrite(wstrPath) == fOpen; }));
}

TEST_F(StubTest, DirectoryOtherAccountsMayWriteIsNeverUsed)
{
    std::wstring wstrExe = installer({{STUBARCH_ANY, "hello.msi", package("hello.msi")}});
    // The default directory, made by "another account": Wine's Everyone entry follows the host's
    // permission bits, and 0777 lets everybody write.
    std::wstring wstrDefault = m_wstrTmp + L"\\Tolvane";
    ASSERT_TRUE(CreateDirectoryW(wstrDefault.c_str(), nullptr));
    ASSERT_TRUE(writeFile(wstrDefault + L"\\hello.msi", "planted"));
    ASSERT_NO_FATAL_FAILURE(hostChmod(wstrDefault, true));
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent --verbose");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_TRUE(exists(programFiles() + L"\\TolvaneTestHello\\hello.txt"));
    // Left alone: the planted file is neither used nor removed, and the run's own directory (a
    // unique name beside it) is gone.
    EXPECT_EQ("planted", readFile(wstrDefault + L"\\hello.msi"));
    std::vector<std::wstring> aLeft;
    WIN32_FIND_DATAW Find;
    HANDLE hFind = FindFirstFileW((m_wstrTmp + L"\\*").c_str(), &Find);
    if (hFind != INVALID_HANDLE_VALUE) {
        do
            if (Find.cFileName[0] != L'.')
                aLeft.push_back(Find.cFileName);
        while (FindNextFileW(hFind, &Find));
        FindClose(hFind);
    }
    EXPECT_EQ(std::vector<std::wstring>{L"Tolvane"}, aLeft);
    // The verbose report names the directory the run used.
    EXPECT_NE(std::string::npos, Res.strOut.find(toUtf8(m_wstrTmp) + "\\Tolvane-")) << Res.strOut;

    // A directory of the user's that others may write stops the run before anything is written.
    std::wstring wstrDir = path(L"open");
    ASSERT_TRUE(CreateDirectoryW(wstrDir.c_str(), nullptr));
    ASSERT_NO_FATAL_FAILURE(hostChmod(wstrDir, true));
    for (const wchar_t *pwszMode : {L"--silent", L"--silent -x"}) {
        Res = runStub(wstrExe, std::wstring(pwszMode) + L" --path " + wstrDir);
        EXPECT_EQ(1u, Res.uExitCode) << toUtf8(pwszMode);
        EXPECT_EQ(errLines({("The extraction directory '" + toUtf8(wstrDir)
                             + "' is not safe to use (other accounts may write to it); remove it "
                               "or choose another with --path.")
                                .c_str()}),
                  Res.strErr)
            << toUtf8(pwszMode);
        EXPECT_FALSE(exists(wstrDir + L"\\hello.msi")) << toUtf8(pwszMode);
    }
    // Made private again, it is used.
    ASSERT_NO_FATAL_FAILURE(hostChmod(wstrDir, false));
    Res = runStub(wstrExe, L"--silent -x --path " + wstrDir);
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_TRUE(exists(wstrDir + L"\\hello.msi"));
}

TEST_F(StubTest, PlantedLinksAtPackageNamesAreNeverWrittenThrough)
{
    std::vector<PKG> aPkgs = {{STUBARCH_ANY, "hard.cab", "first package"},
                              {STUBARCH_ANY, "soft.cab", "second package"}};
    std::wstring wstrExe = verifiedInstaller(aPkgs, L"setup");
    std::wstring wstrPlainExe = installer(aPkgs, L"plain");
    // Files outside the extraction directory, and links to them at the packages' names: a hard
    // link made here, a symbolic link made on the host side (Wine shows it as a plain file, and
    // follows it for every write, rename and delete by name).
    std::wstring const wstrHardTarget = path(L"hard-target.txt"),
                       wstrSoftTarget = path(L"soft-target.txt");
    auto plant = [&](const std::wstring &wstrDir) {
        ASSERT_TRUE(writeFile(wstrHardTarget, "hard target"));
        ASSERT_TRUE(writeFile(wstrSoftTarget, "soft target"));
        DeleteFileW((wstrDir + L"\\hard.cab").c_str());
        ASSERT_TRUE(
            CreateHardLinkW((wstrDir + L"\\hard.cab").c_str(), wstrHardTarget.c_str(), nullptr));
        std::string const strSoft = testUnixPathOf((wstrDir + L"\\soft.cab").c_str());
        ASSERT_FALSE(strSoft.empty()) << "not under Wine";
        ASSERT_TRUE(testRunOnHost(
            "/bin/ln", "-sf " + testUnixPathOf(wstrSoftTarget.c_str()) + " " + strSoft,
            [&] { return readFile(wstrDir + L"\\soft.cab") == "soft target"; }))
            << "the link is not there";
    };
    auto targetsUnchanged = [&](const char *pszWhat) {
        EXPECT_EQ("hard target", readFile(wstrHardTarget)) << pszWhat;
        EXPECT_EQ("soft target", readFile(wstrSoftTarget)) << pszWhat;
    };

    // Install into the default directory, which reuses what stands there, then clean up.
    std::wstring wstrDefault = m_wstrTmp + L"\\Tolvane";
    ASSERT_TRUE(CreateDirectoryW(wstrDefault.c_str(), nullptr));
    for (const std::wstring &wstrSetup : {wstrExe, wstrPlainExe}) {
        ASSERT_NO_FATAL_FAILURE(plant(wstrDefault));
        STUBLAUNCHRESULT Res = runStub(wstrSetup, L"--silent");
        EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
        targetsUnchanged(toUtf8(wstrSetup).c_str());
        EXPECT_FALSE(exists(wstrDefault + L"\\hard.cab"));
        EXPECT_FALSE(exists(wstrDefault + L"\\soft.cab"));
    }

    // Extract-only replaces the links with the packages.
    std::wstring wstrDir = path(L"out");
    ASSERT_TRUE(CreateDirectoryW(wstrDir.c_str(), nullptr));
    ASSERT_NO_FATAL_FAILURE(plant(wstrDir));
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent -x --path " + wstrDir);
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    targetsUnchanged("extract-only");
    EXPECT_EQ("first package", readFile(wstrDir + L"\\hard.cab"));
    EXPECT_EQ("second package", readFile(wstrDir + L"\\soft.cab"));

    // An install into a directory of the user's refuses names that stand already, links too.
    ASSERT_NO_FATAL_FAILURE(plant(wstrDir));
    Res = runStub(wstrExe, L"--silent --path " + wstrDir);
    EXPECT_EQ(1u, Res.uExitCode);
    EXPECT_EQ(errLines({("'" + toUtf8(wstrDir)
                         + "\\hard.cab' already exists; choose an empty directory with --path.")
                            .c_str()}),
              Res.strErr);
    targetsUnchanged("install into --path");
    // No file of the run's is left beside them.
    EXPECT_FALSE(exists(wstrDir + L"\\hard.cab.0.part"));
}

TEST_F(StubTest, PathMakesTheWholeTreeAndRemovesOnlyItsLevels)
{
    std::wstring wstrExe = installer({{STUBARCH_ANY, "hello.msi", package("hello.msi")}});
    std::wstring wstrBase = path(L"base");
    ASSERT_TRUE(CreateDirectoryW(wstrBase.c_str(), nullptr));
    std::wstring wstrDeep = wstrBase + L"\\new\\nested\\deep";
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent --path " + wstrDeep);
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_TRUE(exists(programFiles() + L"\\TolvaneTestHello\\hello.txt"));
    // Every level the run made is gone; the one that stood before stays.
    EXPECT_FALSE(exists(wstrBase + L"\\new"));
    EXPECT_TRUE(isDir(wstrBase));

    // Extract-only leaves the files and so the whole tree; every level made is owner-only: Wine
    // shows no access for Everyone on it (0700 on the host side).
    Res = runStub(wstrExe, L"--silent -x --path " + wstrDeep);
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_TRUE(exists(wstrDeep + L"\\hello.msi"));
    for (const wchar_t *pwszLevel : {L"\\new", L"\\new\\nested", L"\\new\\nested\\deep"}) {
        PACL pDacl = nullptr;
        PSECURITY_DESCRIPTOR pSd = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, GetNamedSecurityInfoW((wstrBase + pwszLevel).c_str(),
                                                       SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                                       nullptr, nullptr, &pDacl, nullptr, &pSd));
        bool fEveryone = false;
        for (DWORD i = 0; pDacl && i < pDacl->AceCount; i++) {
            ACCESS_ALLOWED_ACE *pAce = nullptr;
            GetAce(pDacl, i, (void **)&pAce);
            SID_IDENTIFIER_AUTHORITY const World = SECURITY_WORLD_SID_AUTHORITY;
            PSID pSid = &pAce->SidStart;
            fEveryone |= !memcmp(GetSidIdentifierAuthority(pSid), &World, sizeof(World));
        }
        LocalFree(pSd);
        EXPECT_FALSE(fEveryone) << toUtf8(pwszLevel);
    }

    // With the log the directory stays, and so do the levels above it.
    std::wstring wstrLogged = wstrBase + L"\\logged\\deep";
    Res = runStub(wstrExe, L"--silent --reinstall --logging --path " + wstrLogged);
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_TRUE(exists(wstrLogged + L"\\TolvInstallLog.txt"));
    EXPECT_FALSE(exists(wstrLogged + L"\\hello.msi"));
}

TEST_F(StubTest, ExternalCabinetIsExtractedBesideThePackage)
{
    std::wstring wstrInstalled = programFiles() + L"\\TolvaneTestCabinet\\cabinet.txt";
    // Without the cabinet Windows Installer cannot find the file: the run fails.
    STUBLAUNCHRESULT Res = runStub(
        installer({{STUBARCH_ANY, "extcab.msi", package("extcab.msi")}}, L"nocab"), L"--silent");
    EXPECT_EQ(1u, Res.uExitCode);
    EXPECT_FALSE(exists(wstrInstalled));

    Res = runStub(installer({{STUBARCH_ANY, "data1.cab", package("data1.cab")},
                             {STUBARCH_ANY, "extcab.msi", package("extcab.msi")}}),
                  L"--silent");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ("", Res.strErr);
    EXPECT_TRUE(exists(wstrInstalled));
    EXPECT_FALSE(exists(m_wstrTmp + L"\\Tolvane"));
}

/** Which of an x86-only and an amd64-only package a normal run installs on this host. */
void checkHostArchitecture(StubTest *pTest, bool fWow64)
{
    std::wstring wstrExe = pTest->installer({{STUBARCH_X86, "hello.msi", package("hello.msi")},
                                             {STUBARCH_AMD64, "props.msi", package("props.msi")}});
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent --msiparams P=amd64");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ(!fWow64, exists(programFiles() + L"\\TolvaneTestHello\\hello.txt"));
    EXPECT_EQ(fWow64 ? "amd64" : "<none>", regString(L"Software\\Tolvane\\TestProps", L"P"));
}

TEST_F(StubTest, Wow64HostInstallsOnlyWhatFits)
{
    checkHostArchitecture(this, true);
}

/** With a hash table, each package that fits is checked against its own digest, also when a
 *  package before it does not fit and is skipped (the checks follow the run's order, not the
 *  container's). */
TEST_F(StubTest, VerifiedContainerChecksEveryFittingPackageAgainstItsOwnDigest)
{
    std::vector<PKG> aPkgs = {{STUBARCH_X86, "a.msi", package("hello.msi")},
                              {STUBARCH_AMD64, "b.msi", package("props.msi")},
                              {STUBARCH_ANY, "c.cab", std::string(70000, 'c')}};
    STUBLAUNCHRESULT Res =
        runStub(verifiedInstaller(aPkgs, L"setup"), L"--silent --msiparams P=fits");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ("", Res.strOut + Res.strErr);
    EXPECT_EQ("fits", regString(L"Software\\Tolvane\\TestProps", L"P"));
    EXPECT_FALSE(exists(programFiles() + L"\\TolvaneTestHello\\hello.txt"));
    EXPECT_FALSE(exists(m_wstrTmp + L"\\Tolvane"));
}

/* --- Clean-up and custom files --------------------------------------------------------------- */

TEST_F(StubTest, LoggingKeepsTheDirectoryWithTheLog)
{
    std::wstring wstrExe = installer({{STUBARCH_ANY, "hello.msi", package("hello.msi")},
                                      {STUBARCH_ANY, "props.msi", package("props.msi")}});
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent --logging");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    std::wstring wstrDir = m_wstrTmp + L"\\Tolvane";
    EXPECT_TRUE(isDir(wstrDir));
    // Both packages log into the same file; the packages themselves are gone.
    std::string strLog = readFile(wstrDir + L"\\TolvInstallLog.txt");
    EXPECT_FALSE(strLog.empty());
    EXPECT_FALSE(exists(wstrDir + L"\\hello.msi"));
    EXPECT_FALSE(exists(wstrDir + L"\\props.msi"));
}

TEST_F(StubTest, CustomDirIsThereDuringTheInstallAndGoneAfter)
{
    // The package copies .custom\marker.txt out of the extraction directory while it installs.
    std::wstring wstrExe = installer({{STUBARCH_ANY, "customdir.msi", package("customdir.msi")}});
    ASSERT_NO_FATAL_FAILURE(makeCustomDir(
        {{L"marker.txt", "from the deployment"}, {L"süb\\ñame.txt", "non-ASCII names inside"}}));
    std::wstring wstrDir = path(L"out");
    STUBLAUNCHRESULT Res =
        runStub(wstrExe, L"--silent --path " + wstrDir + L" --msiparams CUSTOMSRC=" + wstrDir
                             + L"\\.custom SEENTO=" + path(L"seen.txt"));
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ("", Res.strOut + Res.strErr);
    EXPECT_EQ("from the deployment", readFile(path(L"seen.txt")));
    EXPECT_FALSE(exists(wstrDir));

    // With logging the directory stays, but the copy, registered last, is removed first.
    Res = runStub(wstrExe, L"--silent --reinstall --logging --path " + wstrDir
                               + L" --msiparams CUSTOMSRC=" + wstrDir + L"\\.custom SEENTO="
                               + path(L"seen2.txt"));
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ("from the deployment", readFile(path(L"seen2.txt")));
    EXPECT_TRUE(exists(wstrDir + L"\\TolvInstallLog.txt"));
    EXPECT_FALSE(exists(wstrDir + L"\\.custom"));
}

TEST_F(StubTest, CustomDirIsCopiedAndHeldFilesAreReportedOnce)
{
    // The deployment's .custom beside the installer, with non-ASCII names inside.
    std::wstring wstrExe = installer({{STUBARCH_ANY, "held.cab", "cabinet bytes"}});
    ASSERT_NO_FATAL_FAILURE(
        makeCustomDir({{L"ñame.txt", "custom content"}, {L"süb\\ïnner.txt", "inner content"}}));

    // Another process holds a file of the copy: it may be written (so the copy works) but not
    // deleted. The default directory is reused with what stands in it.
    std::wstring wstrDir = m_wstrTmp + L"\\Tolvane";
    ASSERT_TRUE(CreateDirectoryW(wstrDir.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((wstrDir + L"\\.custom").c_str(), nullptr));
    ASSERT_TRUE(writeFile(wstrDir + L"\\.custom\\ñame.txt", "old"));
    HANDLE hHeld =
        CreateFileW((wstrDir + L"\\.custom\\ñame.txt").c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    DWORD msStart = GetTickCount();
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent");
    DWORD msTaken = GetTickCount() - msStart;
    EXPECT_EQ(0u, Res.uExitCode); // clean-up failures leave the exit code alone
    EXPECT_EQ("custom content", stublaunch::readAll(hHeld));
    // Five passes with 9.1 s of pauses, then one message for the item that stayed.
    EXPECT_GE(msTaken, 9000u);
    EXPECT_EQ(errLines({("Failed to delete temporary directory '" + toUtf8(wstrDir)
                         + "\\.custom': ERR_SHARING_CONFLICT")
                            .c_str()}),
              Res.strErr);
    CloseHandle(hHeld);
    EXPECT_FALSE(exists(wstrDir + L"\\held.cab"));

    // A file at a package's name that another process holds cannot be replaced as an entry: the
    // run stops at it and leaves it as it was (it used to be written in place). Windows and Wine
    // both refuse to rename over an open file with access denied.
    ASSERT_TRUE(writeFile(wstrDir + L"\\held.cab", "held"));
    HANDLE hHeldPkg =
        CreateFileW((wstrDir + L"\\held.cab").c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeldPkg);
    Res = runStub(wstrExe, L"--silent");
    EXPECT_EQ(1u, Res.uExitCode);
    EXPECT_EQ(errLines({"Error extracting package #0: ERR_PERMISSION_DENIED"}), Res.strErr);
    CloseHandle(hHeldPkg);
    EXPECT_EQ("held", readFile(wstrDir + L"\\held.cab"));
    EXPECT_FALSE(exists(wstrDir + L"\\held.cab.0.part"));

    // A plain file named .custom is not a directory to copy.
    std::wstring wstrExe2 = installer({{STUBARCH_ANY, "plain.cab", "cabinet bytes"}}, L"plain");
    ASSERT_TRUE(writeFile(path(L"plain\\.custom"), "a file"));
    Res = runStub(wstrExe2, L"--silent --logging --path " + path(L"plainout"));
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ("", Res.strErr);
    EXPECT_FALSE(exists(path(L"plainout\\.custom")));
}

TEST_F(StubTest, SecondInstanceEndsQuietly)
{
    std::wstring wstrExe = installer({});
    HANDLE hMutex = CreateMutexA(nullptr, FALSE, "TolvStubInstaller");
    ASSERT_NE(nullptr, hMutex);
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent --version");
    EXPECT_EQ(1u, Res.uExitCode);
    EXPECT_EQ("", Res.strOut + Res.strErr);
    CloseHandle(hMutex);
    Res = runStub(wstrExe, L"--silent --version");
    EXPECT_EQ(0u, Res.uExitCode);
}

/* --- Broken containers ----------------------------------------------------------------------- */

TEST_F(StubTest, BrokenContainersAreRefused)
{
    auto rawHdr = [](const std::string &strRes, const std::string &strTarget) {
        std::string str(sizeof(STUBPACKAGEHDR), '\0');
        memcpy(&str[1], strRes.data(), std::min<size_t>(strRes.size(), STUB_NAME_FIELD_SIZE));
        memcpy(&str[1 + STUB_NAME_FIELD_SIZE], strTarget.data(),
               std::min<size_t>(strTarget.size(), STUB_NAME_FIELD_SIZE));
        return str;
    };
    std::string strFull(STUB_NAME_FIELD_SIZE, 'n'); // no terminator within the field
    struct CASE
    {
        const char *pszName;
        std::vector<PKG> aPkgs;
        int cManifest;
        size_t cbManifest;
        std::string strErr;
    };
    std::vector<CASE> aCases = {
        {"nomanifest",
         {},
         -1,
         0,
         "Internal package error: Manifest not found (ERR_GENERAL_IO_FAILURE)"},
        {"shortmanifest",
         {},
         -1,
         16,
         "Internal package error: Manifest not found (ERR_BAD_EXECUTABLE_FORMAT)"},
        {"shortheader",
         {{STUBARCH_ANY, "", "x", false, std::string("\0BIN_00\0a.cab", 14)}},
         -1,
         sizeof(STUBMANIFEST),
         "Internal error: Could not find package header #0: ERR_BAD_EXECUTABLE_FORMAT"},
        {"countbeyond",
         {{STUBARCH_ANY, "a.cab", "a"}},
         2,
         sizeof(STUBMANIFEST),
         "Internal error: Could not find package header #1: ERR_GENERAL_IO_FAILURE"},
        {"nodata",
         {{STUBARCH_ANY, "a.cab", "a", true}},
         -1,
         sizeof(STUBMANIFEST),
         "Error extracting package #0: ERR_GENERAL_IO_FAILURE"},
        {"unknownkind",
         {{STUBARCH_ANY, "a.txt", "a"}},
         -1,
         sizeof(STUBMANIFEST),
         "Internal error: Do not know how to handle file 'a.txt'."},
    };
    for (const std::string &strTarget :
         {std::string(""), std::string("."), std::string(".."), std::string("..\\escaped.cab"),
          std::string("sub/escaped.cab"), std::string("C:escaped.cab"),
          std::string("C:\\escaped.cab"), std::string("NUL.cab"), std::string("com1 .msi"),
          strFull})
        aCases.push_back({"badtarget",
                          {{STUBARCH_ANY, "", "x", false, rawHdr("BIN_00", strTarget)}},
                          -1,
                          sizeof(STUBMANIFEST),
                          "Error extracting package #0: ERR_BAD_NAME"});
    aCases.push_back({"badres",
                      {{STUBARCH_ANY, "", "x", false, rawHdr(strFull, "ok.cab")}},
                      -1,
                      sizeof(STUBMANIFEST),
                      "Error extracting package #0: ERR_BAD_NAME"});

    int iCase = 0;
    for (const CASE &c : aCases) {
        std::wstring wstrSub = L"bad" + std::to_wstring(iCase++);
        CreateDirectoryW(path(wstrSub).c_str(), nullptr);
        std::wstring wstrExe = path(wstrSub + L"\\TolvSetup.exe");
        ASSERT_TRUE(makeInstaller(wstrExe, c.aPkgs, c.cManifest, c.cbManifest)) << c.pszName;
        std::wstring wstrOut = path(wstrSub + L"\\out");
        STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent --path " + wstrOut);
        EXPECT_EQ(1u, Res.uExitCode) << c.pszName;
        EXPECT_EQ(errLines({c.strErr.c_str()}), Res.strErr) << c.pszName << " " << iCase;
        EXPECT_FALSE(exists(path(wstrSub + L"\\escaped.cab"))) << c.pszName;
        EXPECT_FALSE(exists(L"C:\\escaped.cab")) << c.pszName;
        EXPECT_FALSE(exists(wstrOut + L"\\sub")) << c.pszName;
    }
}

/** The file offset of the resource data entry of the RCDATA record pwszName in the image
 *  strImage, or 0. */
size_t rcDataEntryOffset(const std::string &strImage, const wchar_t *pwszName)
{
    auto at = [&](size_t off) { return reinterpret_cast<const uint8_t *>(strImage.data()) + off; };
    const IMAGE_DOS_HEADER *pDos = reinterpret_cast<const IMAGE_DOS_HEADER *>(at(0));
    const IMAGE_NT_HEADERS32 *pNt =
        reinterpret_cast<const IMAGE_NT_HEADERS32 *>(at(pDos->e_lfanew));
    uint32_t const uRsrcRva =
        pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE].VirtualAddress;
    const IMAGE_SECTION_HEADER *paSect = IMAGE_FIRST_SECTION(pNt);
    size_t offRsrc = 0;
    for (unsigned i = 0; i < pNt->FileHeader.NumberOfSections; i++)
        if (uRsrcRva >= paSect[i].VirtualAddress
            && uRsrcRva < paSect[i].VirtualAddress + paSect[i].SizeOfRawData)
            offRsrc = paSect[i].PointerToRawData + (uRsrcRva - paSect[i].VirtualAddress);
    if (!offRsrc)
        return 0;
    // Root -> RT_RCDATA -> the name -> the first language -> the data entry.
    auto find = [&](uint32_t offDir, auto fnMatch) -> uint32_t {
        const IMAGE_RESOURCE_DIRECTORY *pDir =
            reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY *>(at(offRsrc + offDir));
        const IMAGE_RESOURCE_DIRECTORY_ENTRY *paEntries =
            reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY_ENTRY *>(pDir + 1);
        for (unsigned i = 0; i < pDir->NumberOfNamedEntries + pDir->NumberOfIdEntries; i++)
            if (fnMatch(paEntries[i]))
                return paEntries[i].OffsetToData & 0x7fffffffu;
        return 0;
    };
    uint32_t offType = find(0, [](const IMAGE_RESOURCE_DIRECTORY_ENTRY &e) {
        return !(e.Name & 0x80000000u) && e.Name == (ULONG_PTR)RT_RCDATA;
    });
    uint32_t offName =
        offType
            ? find(offType,
                   [&](const IMAGE_RESOURCE_DIRECTORY_ENTRY &e) {
                       if (!(e.Name & 0x80000000u))
                           return false;
                       const uint16_t *pu =
                           reinterpret_cast<const uint16_t *>(at(offRsrc + (e.Name & 0x7fffffffu)));
                       return std::wstring(reinterpret_cast<const wchar_t *>(pu + 1), pu[0])
                              == pwszName;
                   })
            : 0;
    uint32_t offLang =
        offName ? find(offName, [](const IMAGE_RESOURCE_DIRECTORY_ENTRY &) { return true; }) : 0;
    return offLang ? offRsrc + offLang : 0;
}

TEST_F(StubTest, RecordsOutsideTheImageAreABrokenContainerNeverACrash)
{
    std::vector<PKG> aPkgs = {{STUBARCH_ANY, "a.cab", std::string(5000, 'a')},
                              {STUBARCH_ANY, "b.cab", std::string(3000, 'b')}};
    std::wstring wstrGood = verifiedInstaller(aPkgs, L"good");
    std::string strGood = readFile(wstrGood);
    static const struct
    {
        const wchar_t *pwszRecord;
        size_t offField; ///< in the data entry: 0 the address, 4 the size
        uint32_t uValue;
        const char *pszErr;
    } s_aCases[] = {
        {L"MANIFEST", 0, 0x7fff0000u,
         "Internal package error: Manifest not found (ERR_BAD_EXECUTABLE_FORMAT)"},
        {L"HASHES", 0, 0x00010000u,
         "Internal package error: Package hashes are malformed (ERR_BAD_EXECUTABLE_FORMAT)"},
        {L"HDR_01", 0, 0x80001000u,
         "Internal error: Could not find package header #1: ERR_BAD_EXECUTABLE_FORMAT"},
        {L"BIN_00", 0, 0x40000000u, "Error extracting package #0: ERR_BAD_EXECUTABLE_FORMAT"},
        {L"BIN_01", 4, 0x7fffffffu, "Error extracting package #1: ERR_BAD_EXECUTABLE_FORMAT"},
        // A table of size zero (the resource update calls cannot write one) is there and
        // broken, never a container without a table.
        {L"HASHES", 4, 0,
         "Internal package error: Package hashes are malformed (ERR_NO_DATA_AVAILABLE)"},
    };
    int iCase = 0;
    for (const auto &c : s_aCases) {
        size_t offEntry = rcDataEntryOffset(strGood, c.pwszRecord);
        ASSERT_NE(0u, offEntry) << toUtf8(c.pwszRecord);
        std::string strBad = strGood;
        memcpy(&strBad[offEntry + c.offField], &c.uValue, sizeof(c.uValue));
        std::wstring wstrSub = path(L"outside" + std::to_wstring(iCase++));
        CreateDirectoryW(wstrSub.c_str(), nullptr);
        ASSERT_TRUE(writeFile(wstrSub + L"\\TolvSetup.exe", strBad));
        for (const wchar_t *pwszMode : {L"--silent", L"--silent --extract"}) {
            STUBLAUNCHRESULT Res =
                runStub(wstrSub + L"\\TolvSetup.exe",
                        std::wstring(pwszMode) + L" --path " + wstrSub + L"\\out");
            EXPECT_EQ(1u, Res.uExitCode) << toUtf8(c.pwszRecord) << " " << toUtf8(pwszMode);
            EXPECT_EQ(errLines({c.pszErr}), Res.strErr) << toUtf8(c.pwszRecord);
            EXPECT_FALSE(exists(wstrSub + L"\\out")) << toUtf8(c.pwszRecord);
        }
    }
}

/* --- Verified packages ----------------------------------------------------------------------- */

TEST_F(StubTest, VerifiedPackagesInstallAndDamagedOnesAreRefused)
{
    std::vector<PKG> aPkgs = {{STUBARCH_ANY, "props.msi", package("props.msi")},
                              {STUBARCH_ANY, "hello.msi", package("hello.msi")}};
    std::string strTable = hashTable(aPkgs);
    const std::wstring wstrHello = programFiles() + L"\\TolvaneTestHello\\hello.txt";
    const wchar_t *pwszKey = L"Software\\Tolvane\\TestProps";

    // A package changed in the container after packing: nothing of the run is installed, not
    // even the package before it, and nothing stays behind.
    std::vector<PKG> aDamaged = aPkgs;
    aDamaged[1].strData[aDamaged[1].strData.size() / 2] ^= 0x20;
    std::wstring wstrExe = verifiedInstaller(aDamaged, L"damaged", strTable);
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent --msiparams P=damaged");
    EXPECT_EQ(1u, Res.uExitCode);
    EXPECT_EQ(errLines({"Package #1 (hello.msi) is damaged: SHA-256 mismatch."}), Res.strErr);
    EXPECT_FALSE(exists(wstrHello));
    EXPECT_EQ("<none>", regString(pwszKey, L"P"));
    EXPECT_EQ(0u, trustedPublisherCount()); // not even the certificates
    EXPECT_FALSE(exists(m_wstrTmp + L"\\Tolvane"));
    // Extract-only checks too; the damaged file is not left for anyone to install.
    std::wstring wstrOut = path(L"damaged-out");
    Res = runStub(wstrExe, L"--silent --extract --path " + wstrOut);
    EXPECT_EQ(1u, Res.uExitCode);
    EXPECT_EQ(errLines({"Package #1 (hello.msi) is damaged: SHA-256 mismatch."}), Res.strErr);
    EXPECT_EQ(aPkgs[0].strData, readFile(wstrOut + L"\\props.msi"));
    EXPECT_FALSE(exists(wstrOut + L"\\hello.msi"));

    // Extract-only leaves every good package, whichever one is damaged.
    std::vector<PKG> aFive;
    for (char ch = 'a'; ch <= 'e'; ch++)
        aFive.push_back({STUBARCH_ANY, std::string(1, ch) + ".cab", std::string(4096, ch)});
    std::string strFiveTable = hashTable(aFive);
    for (size_t iDamaged : {size_t(0), size_t(2)}) {
        std::vector<PKG> aFiveDamaged = aFive;
        aFiveDamaged[iDamaged].strData[100] ^= 0x01;
        std::wstring wstrSub = L"five" + std::to_wstring(iDamaged);
        std::wstring wstrFiveOut = path(wstrSub + L"-out");
        Res = runStub(verifiedInstaller(aFiveDamaged, wstrSub, strFiveTable),
                      L"--silent --extract --path " + wstrFiveOut);
        EXPECT_EQ(1u, Res.uExitCode) << iDamaged;
        std::string strLine = "Package #" + std::to_string(iDamaged) + " ("
                              + aFive[iDamaged].strTarget + ") is damaged: SHA-256 mismatch.";
        EXPECT_EQ(errLines({strLine.c_str()}), Res.strErr) << iDamaged;
        for (size_t i = 0; i < aFive.size(); i++) {
            std::wstring wstrFile = wstrFiveOut + L"\\" + toWide(aFive[i].strTarget.c_str());
            if (i == iDamaged)
                EXPECT_FALSE(exists(wstrFile)) << iDamaged << " " << i;
            else
                EXPECT_EQ(aFive[i].strData, readFile(wstrFile)) << iDamaged << " " << i;
        }
    }

    // A table that is not exactly the table of this container is a broken container.
    std::string strShort = strTable.substr(0, strTable.size() - 1);
    std::string strBadSig = strTable;
    strBadSig[0] = 'T';
    std::string strBadVersion = strTable;
    strBadVersion[offsetof(STUBHASHESHDR, uFormatVersion)] = 2;
    std::string strBadCount = hashTable({aPkgs[0]});
    int iCase = 0;
    for (const std::string *pstr : {&strShort, &strBadSig, &strBadVersion, &strBadCount}) {
        std::wstring wstrSub = L"malformed" + std::to_wstring(iCase++);
        Res = runStub(verifiedInstaller(aPkgs, wstrSub, *pstr), L"--silent");
        EXPECT_EQ(1u, Res.uExitCode) << iCase;
        EXPECT_EQ(errLines({"Internal package error: Package hashes are malformed "
                            "(ERR_BAD_EXECUTABLE_FORMAT)"}),
                  Res.strErr)
            << iCase;
        EXPECT_FALSE(exists(m_wstrTmp + L"\\Tolvane")) << iCase;
    }
    EXPECT_EQ("<none>", regString(pwszKey, L"P"));

    // The right table: Windows Installer reads the packages the installer holds.
    Res = runStub(verifiedInstaller(aPkgs, L"verified"), L"--silent --msiparams P=verified");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ("", Res.strOut + Res.strErr);
    EXPECT_EQ("Hello from a Tolvane test package.\n", readFile(wstrHello));
    EXPECT_EQ("verified", regString(pwszKey, L"P"));
    EXPECT_FALSE(exists(m_wstrTmp + L"\\Tolvane"));
    // Windows Installer also reads an external cabinet the installer holds.
    Res = runStub(verifiedInstaller({{STUBARCH_ANY, "data1.cab", package("data1.cab")},
                                     {STUBARCH_ANY, "extcab.msi", package("extcab.msi")}},
                                    L"cabinet"),
                  L"--silent");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_TRUE(exists(programFiles() + L"\\TolvaneTestCabinet\\cabinet.txt"));
}

/** stub-attacker.exe, built beside this test. */
std::wstring attackerPath()
{
    wchar_t wsz[MAX_PATH];
    DWORD cwc = GetModuleFileNameW(nullptr, wsz, MAX_PATH);
    std::wstring wstr(wsz, cwc);
    return wstr.substr(0, wstr.find_last_of(L'\\') + 1) + L"stub-attacker.exe";
}

TEST_F(StubTest, HeldPackagesCannotBeRewrittenRenamedOrDeleted)
{
    // While the first package installs, its custom action starts another process that goes for
    // the second package in the extraction directory, a directory that existed before the run.
    std::vector<PKG> aPkgs = {{STUBARCH_ANY, "attack.msi", package("attack.msi")},
                              {STUBARCH_ANY, "hello.msi", package("hello.msi")}};
    std::wstring wstrAttacker = path(L"stub-attacker.exe");
    ASSERT_TRUE(CopyFileW(attackerPath().c_str(), wstrAttacker.c_str(), FALSE))
        << toUtf8(attackerPath());
    const std::wstring wstrHello = programFiles() + L"\\TolvaneTestHello\\hello.txt";
    struct CASE
    {
        const wchar_t *pwszSub;
        bool fVerified;
        DWORD uExit;
        const char *pszAttack;
        bool fHelloInstalled;
    };
    // Without the hashes nothing holds the packages: the attack goes through and the second
    // package never installs. That control, first, shows the attack runs when the test means it
    // to; with the hashes it fails (32: sharing violation) and the container's package installs.
    static const CASE s_aCases[] = {
        {L"open", false, 1, "write=0 rename=0 delete=0", false},
        {L"held", true, 0, "write=32 rename=32 delete=32", true},
    };
    for (const CASE &c : s_aCases) {
        std::wstring wstrDir = path(std::wstring(c.pwszSub) + L"-out");
        ASSERT_TRUE(CreateDirectoryW(wstrDir.c_str(), nullptr));
        std::wstring wstrExe =
            c.fVerified ? verifiedInstaller(aPkgs, c.pwszSub) : installer(aPkgs, c.pwszSub);
        STUBLAUNCHRESULT Res =
            runStub(wstrExe, L"--silent --path " + wstrDir + L" --msiparams ATTACKER="
                                 + wstrAttacker + L" ATTACKDIR=" + wstrDir);
        EXPECT_EQ(c.uExit, Res.uExitCode) << toUtf8(c.pwszSub) << ": " << Res.strErr;
        EXPECT_EQ(c.pszAttack, readFile(wstrDir + L".attack.txt")) << toUtf8(c.pwszSub);
        EXPECT_EQ(c.fHelloInstalled, exists(wstrHello)) << toUtf8(c.pwszSub);
        if (c.fHelloInstalled) {
            EXPECT_EQ("Hello from a Tolvane test package.\n", readFile(wstrHello));
        }
    }
}

/* --- Uninstall ------------------------------------------------------------------------------- */

TEST_F(StubTest, UninstallNeverAddsTheCertificates)
{
    // A fresh machine: the store has none of them, and a silent removal adds none.
    ASSERT_EQ(0u, trustedPublisherCount());
    std::wstring wstrExe = installer({{STUBARCH_ANY, "props.msi", package("props.msi")}});
    for (const wchar_t *pwszArgs : {L"--silent --uninstall", L"/qn /x"}) {
        STUBLAUNCHRESULT Res = runStub(wstrExe, pwszArgs);
        EXPECT_EQ(0u, Res.uExitCode) << toUtf8(pwszArgs) << Res.strErr;
        EXPECT_EQ(0u, trustedPublisherCount()) << toUtf8(pwszArgs);
    }
}

TEST_F(StubTest, UninstallRemovesInReverseOrder)
{
    std::vector<PKG> aPkgs = {{STUBARCH_ANY, "hello.msi", package("hello.msi")},
                              {STUBARCH_ANY, "props.msi", package("props.msi")}};
    std::wstring wstrExe = verifiedInstaller(aPkgs, L"setup");
    const std::wstring wstrHello = programFiles() + L"\\TolvaneTestHello\\hello.txt";
    const wchar_t *pwszKey = L"Software\\Tolvane\\TestProps";
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--silent --msiparams P=installed");
    ASSERT_EQ(0u, Res.uExitCode) << Res.strErr;
    ASSERT_TRUE(exists(wstrHello));
    ASSERT_EQ("installed", regString(pwszKey, L"P"));
    ASSERT_EQ(2u, trustedPublisherCount());

    std::wstring wstrDir = path(L"un");
    Res = runStub(wstrExe, L"--silent --uninstall --logging --path " + wstrDir);
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ("", Res.strOut + Res.strErr);
    EXPECT_FALSE(exists(wstrHello));
    EXPECT_EQ("<none>", regString(pwszKey, L"P"));
    EXPECT_EQ(2u, trustedPublisherCount()); // the certificates stay
    // The run's log holds both sessions, the second package's first: the removal went from the
    // last package to the first.
    std::string strLog = readFile(wstrDir + L"\\TolvInstallLog.txt");
    size_t offHello = strLog.find("Argument: Tolvane Test Hello");
    size_t offProps = strLog.find("Argument: Tolvane Test Properties");
    ASSERT_NE(std::string::npos, offHello) << strLog.substr(0, 400);
    ASSERT_NE(std::string::npos, offProps) << strLog.substr(0, 400);
    EXPECT_LT(offProps, offHello);
    EXPECT_FALSE(exists(wstrDir + L"\\hello.msi"));

    // Products that are not installed count as removed, in every spelling of the option; a
    // silent run says so for each package, and with the msiexec exit codes the run is 1605.
    for (const wchar_t *pwsz :
         {L"--uninstall", L"-uninstall", L"/uninstall", L"/x", L"/X", L"-u"}) {
        Res = runStub(wstrExe, std::wstring(L"--silent ") + pwsz);
        EXPECT_EQ(0u, Res.uExitCode) << toUtf8(pwsz) << ": " << Res.strErr;
        EXPECT_EQ(
            "TolvSetup.exe: info: Package #1 (props.msi): not installed, nothing to remove.\n"
            "TolvSetup.exe: info: Package #0 (hello.msi): not installed, nothing to remove.\n",
            Res.strOut)
            << toUtf8(pwsz);
        EXPECT_EQ("", Res.strErr) << toUtf8(pwsz);
    }
    Res = runStub(wstrExe, L"/qn /x --msi-exit-codes");
    EXPECT_EQ(1605u, Res.uExitCode) << Res.strErr;
    EXPECT_FALSE(exists(m_wstrTmp + L"\\Tolvane"));

    // Extracting only and removing do not go together, in either order.
    auto refused = [](const char *pszOption) {
        return errLines({(std::string(pszOption) + ": Invalid flag combination").c_str(),
                         "Parameter parsing error: ERR_BAD_FLAGS",
                         "Please refer to the command line help by specifying \"/?\"",
                         "to get more information."});
    };
    static const struct
    {
        const wchar_t *pwszArgs;
        const char *pszRefused;
    } s_aRefused[] = {
        {L"--silent --extract --uninstall", "--uninstall"},
        {L"--silent /x -x", "--extract"}, // a letter is named by the option's first name
        {L"--silent -uninstall /extract --help", "/extract"}, // parsing stops at the error
        {L"--silent --reinstall --uninstall", "--uninstall"}, // nor do reinstalling and removing
        {L"--silent /x -f", "--reinstall"},
    };
    for (const auto &c : s_aRefused) {
        Res = runStub(wstrExe, c.pwszArgs);
        EXPECT_EQ(1u, Res.uExitCode) << toUtf8(c.pwszArgs);
        EXPECT_EQ("", Res.strOut) << toUtf8(c.pwszArgs);
        EXPECT_EQ(refused(c.pszRefused), Res.strErr) << toUtf8(c.pwszArgs);
    }
}

TEST_F(StubTest, UninstallRemovesOtherBuildsAndGoesOnAfterAFailure)
{
    const std::wstring wstrHello = programFiles() + L"\\TolvaneTestHello\\hello.txt";
    const std::wstring wstrStubborn = programFiles() + L"\\TolvaneTestStubborn\\stubborn.txt";
    const wchar_t *pwszKey = L"Software\\Tolvane\\TestProps";
    // Build A installed; the installer of build B (new product code, same upgrade code) removes
    // it: a removal front-end removes the product, whichever of its builds is there.
    STUBLAUNCHRESULT Res = runStub(
        installer({{STUBARCH_ANY, "hello.msi", package("hello.msi")}}, L"buildA"), L"/qn -c");
    ASSERT_EQ(0u, Res.uExitCode) << Res.strErr;
    ASSERT_TRUE(exists(wstrHello));
    std::wstring wstrB = installer({{STUBARCH_ANY, "hello.msi", package("hello2.msi")}}, L"buildB");
    Res = runStub(wstrB, L"/qn /x --msi-exit-codes");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ("", Res.strOut + Res.strErr);
    EXPECT_FALSE(exists(wstrHello));
    // Nothing is left of either build: a second removal finds nothing.
    Res = runStub(wstrB, L"/qn /x --msi-exit-codes");
    EXPECT_EQ(1605u, Res.uExitCode) << Res.strErr;

    // Three packages, the middle one's removal fails: the other two are removed all the same,
    // and the run's code is the failure's.
    std::vector<PKG> aThree = {{STUBARCH_ANY, "hello.msi", package("hello.msi")},
                               {STUBARCH_ANY, "stubborn.msi", package("stubborn.msi")},
                               {STUBARCH_ANY, "props.msi", package("props.msi")}};
    std::wstring wstrThree = installer(aThree, L"three");
    Res = runStub(wstrThree, L"/qn -c --msiparams P=three");
    ASSERT_EQ(0u, Res.uExitCode) << Res.strErr;
    ASSERT_TRUE(exists(wstrHello) && exists(wstrStubborn));
    Res = runStub(wstrThree, L"/qn /x --msi-exit-codes");
    EXPECT_NE(0u, Res.uExitCode);
    EXPECT_NE(1u, Res.uExitCode); // Windows Installer's own result
    EXPECT_EQ(0u, Res.strErr.find("TolvSetup.exe: error: Removal failed! Error: ")) << Res.strErr;
    EXPECT_NE(std::string::npos,
              Res.strErr.find("TolvSetup.exe: error: Package #1 (stubborn.msi) failed with Windows "
                              "Installer result "
                              + std::to_string(Res.uExitCode) + "."))
        << Res.strErr;
    EXPECT_FALSE(exists(wstrHello));
    EXPECT_EQ("<none>", regString(pwszKey, L"P"));
    // Without the option the failure is 1, as every reported failure (Wine has removed the
    // stubborn package's registration with its file, so it is installed again first).
    Res = runStub(wstrThree, L"/qn -c --msiparams P=again");
    ASSERT_EQ(0u, Res.uExitCode) << Res.strErr;
    Res = runStub(wstrThree, L"/qn /x");
    EXPECT_EQ(1u, Res.uExitCode) << Res.strErr;
    EXPECT_EQ("<none>", regString(pwszKey, L"P"));
}

TEST_F(StubTest, NoPackageForThisWindowsIsAFailure)
{
    // A 64-bit host, and only a 32-bit .msi: nothing would be installed.
    std::wstring wstrExe = installer({{STUBARCH_X86, "hello.msi", package("hello.msi")},
                                      {STUBARCH_ANY, "data1.cab", package("data1.cab")}});
    for (const auto &c :
         {std::make_pair(L"/qn", 1u), std::make_pair(L"/qn --msi-exit-codes", 1633u),
          std::make_pair(L"/qn /x --msi-exit-codes", 1633u)}) {
        STUBLAUNCHRESULT Res = runStub(wstrExe, c.first);
        EXPECT_EQ(c.second, Res.uExitCode) << toUtf8(c.first);
        EXPECT_EQ(errLines({"No package of this installer fits this Windows (64-bit)."}),
                  Res.strErr)
            << toUtf8(c.first);
        EXPECT_FALSE(exists(m_wstrTmp + L"\\Tolvane")) << toUtf8(c.first);
    }
    // Extracting only still writes every package; a container without a .msi still passes.
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"/qn -x --path " + path(L"x"));
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    EXPECT_TRUE(exists(path(L"x\\hello.msi")));
    Res = runStub(installer({{STUBARCH_X86, "data1.cab", package("data1.cab")}}, L"cab"), L"/qn");
    EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
}

/* --- Message boxes --------------------------------------------------------------------------- */

TEST_F(StubTest, MessageBoxesShowTheText)
{
    std::wstring wstrExe = installer({});
    expectOneBox(wstrExe, L"--bogüs",
                 L"Unknown option \"--bogüs\"\nPlease refer to the command line help by "
                 L"specifying \"/?\"\nto get more information.",
                 1);
    expectOneBox(wstrExe, L"--extract --path C:\\dïr", L"Files were extracted to: C:\\dïr", 0);
    // Parsing stops at the error, so a later --silent is never seen: the error is a box.
    expectOneBox(wstrExe, L"--bogus --silent",
                 L"Unknown option \"--bogus\"\nPlease refer to the command line help by "
                 L"specifying \"/?\"\nto get more information.",
                 1);
}

TEST_F(StubTest, VerboseReportIsOnItsOwnConsole)
{
    // Started detached, the installer can allocate a console of its own. It still gets files as
    // standard streams: under Wine, reopening a C stream onto the console fails for a stream that
    // never had a file behind it, which is how a GUI program started without handles begins. The
    // console lives only as long as the installer, so the runs are interactive (a silent one
    // would be gone before it could be read) and their box holds the installer while the box
    // reader attaches to the console and reads its screen back. That leaves this process without
    // a console, so the case comes last of the cases that share its process.
    std::wstring wstrExe = installer({});
    struct CASE
    {
        const wchar_t *pwszArgs;
        std::vector<std::string> aLines;
    };
    const CASE aCases[] = {
        {L"--verbose --extract --path C:\\vb --msiparams A=ü B=2",
         {"Silent installation      : false", "Logging enabled          : false",
          "Certificate installation : true", "Additional MSI parameters: A=ü B=2",
          "Action                   : extract", "Installs certificates    : false",
          "Extraction directory     : C:\\vb", "Log file                 : <None>",
          "Exit codes               : 0, 1, 3010", "Wait while busy          : 0 s"}},
        {L"-vv -x -l -c --path C:\\vb",
         {"Silent installation      : false", "Logging enabled          : true",
          "Certificate installation : false", "Additional MSI parameters: <None>",
          "Action                   : extract", "Installs certificates    : false",
          "Extraction directory     : C:\\vb",
          "Log file                 : C:\\vb\\TolvInstallLog.txt",
          "Exit codes               : 0, 1, 3010", "Wait while busy          : 0 s"}},
    };
    for (const CASE &c : aCases) {
        std::vector<std::string> aLines;
        BOXREADER Reader([&](const BOX &, DWORD idProcess) { aLines = consoleLines(idProcess); });
        STUBLAUNCHRESULT Res = runStub(wstrExe, c.pwszArgs, true);
        std::vector<BOX> aBoxes = Reader.stop();
        EXPECT_EQ(0u, Res.uExitCode) << toUtf8(c.pwszArgs);
        ASSERT_EQ(1u, aBoxes.size()) << toUtf8(c.pwszArgs);
        EXPECT_EQ("Files were extracted to: C:\\vb", aBoxes[0].strText);
        EXPECT_EQ(c.aLines, aLines) << toUtf8(c.pwszArgs);
        // Nothing went to the streams the installer was given.
        EXPECT_EQ("", Res.strOut + Res.strErr) << toUtf8(c.pwszArgs);
    }
    // Without any standard handles, as a double-clicked installer starts: Wine's C runtime will
    // not reopen such a stream, and the report still reaches the console.
    std::vector<std::string> aLines;
    BOXREADER Reader([&](const BOX &, DWORD idProcess) { aLines = consoleLines(idProcess); });
    EXPECT_EQ(0u, runWithoutStreams(wstrExe, aCases[0].pwszArgs, true));
    std::vector<BOX> aBoxes = Reader.stop();
    ASSERT_EQ(1u, aBoxes.size());
    EXPECT_EQ(aCases[0].aLines, aLines);
}

TEST_F(StubTest, Win32HostRefusesInteractiveInstall)
{
    checkHostArchitecture(this, false);
    // A product only for 64-bit Windows installs nothing here, and says so.
    std::wstring wstr64 =
        installer({{STUBARCH_AMD64, "props.msi", package("props.msi")}}, L"only64");
    STUBLAUNCHRESULT Res64 = runStub(wstr64, L"/qn --msi-exit-codes");
    EXPECT_EQ(1633u, Res64.uExitCode);
    EXPECT_EQ(errLines({"No package of this installer fits this Windows (32-bit)."}), Res64.strErr);
    EXPECT_EQ(0u, runStub(wstr64, L"/qn --extract --path " + path(L"x64")).uExitCode);
    std::wstring wstrExe = installer({}, L"interactive");
    expectOneBox(wstrExe, L"", L"32-bit Windows hosts are not supported by this Tolvane release.",
                 1);
    // A parse error still gets the host check: two boxes.
    BOXREADER Reader;
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--bogus");
    std::vector<BOX> aBoxes = Reader.stop();
    EXPECT_EQ(1u, Res.uExitCode);
    ASSERT_EQ(2u, aBoxes.size());
    EXPECT_EQ(0u, aBoxes[0].strText.find("Unknown option \"--bogus\"")) << aBoxes[0].strText;
    EXPECT_EQ("32-bit Windows hosts are not supported by this Tolvane release.", aBoxes[1].strText);
}

/* --- Planted libraries ----------------------------------------------------------------------- */

TEST_F(StubTest, PlantedLibrariesAreNeverLoaded)
{
    static const wchar_t *const s_apwszLibs[] = {L"msi.dll",    L"crypt32.dll",  L"shell32.dll",
                                                 L"user32.dll", L"comctl32.dll", L"version.dll"};
    std::wstring wstrExe = installer({{STUBARCH_ANY, "hello.msi", package("hello.msi")}});
    std::wstring wstrSetup = path(L"setup");
    wchar_t wszCwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, wszCwd);
    std::wstring wstrPlanted = hostPath("ZEMA_PLANTED_DIR");
    for (const wchar_t *pwsz : s_apwszLibs)
        for (const std::wstring &wstrTo : {wstrSetup, std::wstring(wszCwd)})
            ASSERT_TRUE(CopyFileW((wstrPlanted + L"\\" + pwsz).c_str(),
                                  (wstrTo + L"\\" + pwsz).c_str(), FALSE))
                << toUtf8(pwsz);
    // ctest's WINEDLLOVERRIDES for this case prefers them over the libraries Wine carries.
    const std::wstring wstrLog = L"C:\\planted-loaded.txt";
    // UTF-16 lines, one per load.
    auto loaded = [&] {
        std::string strRaw = readFile(wstrLog);
        return toUtf8(
            std::wstring(reinterpret_cast<const wchar_t *>(strRaw.data()), strRaw.size() / 2));
    };
    // A planted library that was loaded fails its load, which may leave the installer waiting
    // on an error box: it is stopped as soon as the first load is written.
    auto plantedLoaded = [&] { return !readFile(wstrLog).empty(); };

    for (const wchar_t *pwszArgs : {L"--silent", L"--reinstall"}) {
        STUBLAUNCHRESULT Res = runStub(wstrExe, pwszArgs, false, plantedLoaded);
        ASSERT_EQ("", loaded()) << "the installer (" << toUtf8(pwszArgs)
                                << ") loaded a planted library";
        EXPECT_EQ(0u, Res.uExitCode) << Res.strErr;
    }
    EXPECT_EQ(2u, trustedPublisherCount());
    EXPECT_TRUE(exists(programFiles() + L"\\TolvaneTestHello\\hello.txt"));

    // The control: a program that loads the libraries by bare name picks up the planted copies.
    std::wstring wstrProbe = wstrSetup + L"\\planted-probe.exe";
    ASSERT_TRUE(
        CopyFileW((wstrPlanted + L"\\planted-probe.exe").c_str(), wstrProbe.c_str(), FALSE));
    std::wstring wstrCmd = L"\"" + wstrProbe + L"\"";
    for (const wchar_t *pwsz : s_apwszLibs)
        wstrCmd += std::wstring(L" ") + pwsz;
    stubLaunch(wstrCmd, nullptr, s_cMsRun);
    std::string const strLoaded = loaded();
    EXPECT_NE(std::string::npos, strLoaded.find("setup\\version.dll")) << strLoaded;
}

/* --- The progress window ------------------------------------------------------------------- */

/** A cabinet of cb bytes that repeats nowhere: its signature, then a counter's pattern. */
std::string bigCabinet(size_t cb)
{
    std::string str(cb, '\0');
    uint32_t u = 0x9E3779B9u;
    for (size_t i = 0; i < cb; i++) {
        u = u * 1664525u + 1013904223u;
        str[i] = static_cast<char>(u >> 24);
    }
    memcpy(str.data(), "MSCF", 4);
    return str;
}

/** The installer's top-level windows titled like its boxes, whatever their class, visible or not:
 *  what another process shows under the installer's name. */
std::vector<HWND> windowsTitledLikeTheInstaller(DWORD idExcept = GetCurrentProcessId())
{
    std::vector<HWND> ahWnds;
    for (HWND hWnd = FindWindowExW(nullptr, nullptr, nullptr, L"Tolvane Installer"); hWnd;
         hWnd = FindWindowExW(nullptr, hWnd, nullptr, L"Tolvane Installer")) {
        DWORD idProcess = 0;
        GetWindowThreadProcessId(hWnd, &idProcess);
        if (idProcess != idExcept)
            ahWnds.push_back(hWnd);
    }
    return ahWnds;
}

std::wstring className(HWND hWnd)
{
    wchar_t wsz[128] = L"";
    GetClassNameW(hWnd, wsz, 128);
    return wsz;
}

std::string windowText(HWND hWnd)
{
    wchar_t wsz[512] = L"";
    GetWindowTextW(hWnd, wsz, 512);
    return toUtf8(wsz);
}

/** The progress window another process shows: titled like the installer's boxes, not a box. */
HWND findProgressWindow()
{
    for (HWND hWnd : windowsTitledLikeTheInstaller())
        if (className(hWnd) != L"#32770" && IsWindowVisible(hWnd))
            return hWnd;
    return nullptr;
}

/** Takes a picture of the whole screen into the file pszName of ZEMA_SCREENSHOT_DIR (a Linux
 *  directory) with ImageMagick's import, started on the Linux side through Wine's start /unix.
 *  Returns whether the picture was written. */
bool screenshot(const char *pszName)
{
    const char *pszDir = getenv("ZEMA_SCREENSHOT_DIR");
    if (!pszDir || !*pszDir)
        return false;
    std::wstring wstrDir = hostPath("ZEMA_SCREENSHOT_DIR");
    CreateDirectoryW(wstrDir.c_str(), nullptr);
    std::wstring wstrPng = wstrDir + L"\\" + toWide(pszName);
    DeleteFileW(wstrPng.c_str());
    std::wstring wstrCmd = L"start.exe /unix /usr/bin/import -window root \"" + toWide(pszDir)
                           + L"/" + toWide(pszName) + L"\"";
    stubLaunch(wstrCmd, nullptr, 30 * 1000);
    // import writes the file once it has the picture; a size that stays is a finished file.
    DWORD cbLast = 0;
    for (int i = 0; i < 100; i++, Sleep(100)) {
        WIN32_FILE_ATTRIBUTE_DATA Attr;
        if (!GetFileAttributesExW(wstrPng.c_str(), GetFileExInfoStandard, &Attr))
            continue;
        if (Attr.nFileSizeLow && Attr.nFileSizeLow == cbLast)
            return true;
        cbLast = Attr.nFileSizeLow;
    }
    return false;
}

/** One way a person stops the installer from its progress window. */
typedef void FNCANCEL(HWND hWnd, HWND hButton);

/** The control with the keyboard focus in the window's thread, else the button. */
HWND focusOf(HWND hWnd, HWND hButton)
{
    GUITHREADINFO Info = {};
    Info.cbSize = sizeof(Info);
    if (GetGUIThreadInfo(GetWindowThreadProcessId(hWnd, nullptr), &Info) && Info.hwndFocus)
        return Info.hwndFocus;
    return hButton;
}

void pressKey(HWND hTarget, UINT uVk, bool fAlt)
{
    UINT const uScan = MapVirtualKeyW(uVk, MAPVK_VK_TO_VSC);
    LPARAM const fAltDown = fAlt ? (LPARAM)KF_ALTDOWN << 16 : 0;
    PostMessageW(hTarget, fAlt ? WM_SYSKEYDOWN : WM_KEYDOWN, uVk, 1 | (uScan << 16) | fAltDown);
    PostMessageW(hTarget, fAlt ? WM_SYSKEYUP : WM_KEYUP, uVk,
                 1 | (uScan << 16) | fAltDown | (LPARAM)(KF_REPEAT | KF_UP) << 16);
}

void cancelByClick(HWND, HWND hButton)
{
    PostMessageW(hButton, BM_CLICK, 0, 0);
}
void cancelByEsc(HWND hWnd, HWND hButton)
{
    pressKey(focusOf(hWnd, hButton), VK_ESCAPE, false);
}
void cancelByEnter(HWND hWnd, HWND hButton)
{
    pressKey(focusOf(hWnd, hButton), VK_RETURN, false);
}
void cancelBySpace(HWND hWnd, HWND hButton)
{
    pressKey(focusOf(hWnd, hButton), VK_SPACE, false);
}
void cancelByAltF4(HWND hWnd, HWND hButton)
{
    pressKey(focusOf(hWnd, hButton), VK_F4, true);
}

/** What the watcher saw of the progress window while the installer ran. */
struct PROGRESSSEEN
{
    bool fFound = false;
    int iPosFirst = -1, iPosLater = -1;
    std::string strLine, strButton;
    bool fHasIcon = false;
    bool fScreenshot = false;
    bool fCancelled = false;
};

/** Interactive runs of a slowed installer: the window appears, names the package, its bar
 *  moves; each way to cancel stops the run cleanly (exit code, nothing on disk, nothing
 *  installed, no other box). The first run's screen is kept as a picture. */
TEST_F(StubTest, ProgressWindowShowsAndEveryWayToCancelIsClean)
{
    // 32 pieces of 4 MiB, each write paused: about five seconds of extraction.
    std::wstring wstrExe = slowInstaller({{STUBARCH_ANY, "hello.msi", package("hello.msi")},
                                          {STUBARCH_ANY, "big.cab", bigCabinet(128u << 20)}},
                                         L"setup");
    std::wstring const wstrHello = programFiles() + L"\\TolvaneTestHello\\hello.txt";
    std::wstring const wstrKept = path(L"kept");
    static const struct
    {
        const char *pszWay;
        FNCANCEL *pfnCancel;
        const wchar_t *pwszArgs;
        DWORD uExit;
    } s_aCases[] = {
        {"Cancel button", cancelByClick, L"", 1},
        {"Esc", cancelByEsc, L"--msi-exit-codes", 1602},
        {"Enter", cancelByEnter, L"", 1},
        {"Space", cancelBySpace, L"/norestart", 1},
        {"Alt+F4", cancelByAltF4, L"--extract --path C:\\e2e-cancelled-extract", 1},
    };
    bool fFirst = true;
    for (const auto &c : s_aCases) {
        PROGRESSSEEN Seen;
        DWORD msFound = 0;
        auto watch = [&] {
            HWND hWnd = findProgressWindow();
            if (!hWnd || Seen.fCancelled)
                return false;
            HWND hBar = FindWindowExW(hWnd, nullptr, PROGRESS_CLASSW, nullptr);
            HWND hButton = FindWindowExW(hWnd, nullptr, L"Button", nullptr);
            if (!Seen.fFound) {
                Seen.fFound = true;
                msFound = GetTickCount();
                Seen.iPosFirst = (int)SendMessageW(hBar, PBM_GETPOS, 0, 0);
                return false;
            }
            if (GetTickCount() - msFound < 1000)
                return false;
            Seen.iPosLater = (int)SendMessageW(hBar, PBM_GETPOS, 0, 0);
            for (HWND hChild = FindWindowExW(hWnd, nullptr, L"Static", nullptr); hChild;
                 hChild = FindWindowExW(hWnd, hChild, L"Static", nullptr))
                if ((GetWindowLongW(hChild, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                    Seen.fHasIcon = SendMessageW(hChild, STM_GETICON, 0, 0) != 0;
                else
                    Seen.strLine = windowText(hChild);
            Seen.strButton = windowText(hButton);
            if (fFirst)
                Seen.fScreenshot = screenshot("progress-window.png");
            c.pfnCancel(hWnd, hButton);
            Seen.fCancelled = true;
            return false;
        };
        BOXREADER Reader;
        STUBLAUNCHRESULT Res = runStub(wstrExe, c.pwszArgs, false, watch);
        std::vector<BOX> aBoxes = Reader.stop();
        ASSERT_TRUE(Seen.fFound) << c.pszWay << ": no progress window";
        EXPECT_TRUE(Seen.fCancelled) << c.pszWay;
        EXPECT_LT(Seen.iPosFirst, Seen.iPosLater) << c.pszWay << ": the bar did not move";
        EXPECT_EQ(0u, Seen.strLine.find("Preparing big.cab")) << c.pszWay << ": " << Seen.strLine;
        EXPECT_EQ("Cancel", Seen.strButton) << c.pszWay;
        EXPECT_TRUE(Seen.fHasIcon) << c.pszWay;
        if (fFirst)
            EXPECT_TRUE(Seen.fScreenshot) << "no picture of the screen";
        fFirst = false;
        EXPECT_EQ(c.uExit, Res.uExitCode) << c.pszWay;
        EXPECT_EQ(0u, aBoxes.size())
            << c.pszWay << ": " << (aBoxes.empty() ? "" : aBoxes[0].strText);
        EXPECT_EQ("", Res.strOut + Res.strErr) << c.pszWay;
        EXPECT_FALSE(exists(m_wstrTmp + L"\\Tolvane")) << c.pszWay;
        EXPECT_FALSE(exists(L"C:\\e2e-cancelled-extract")) << c.pszWay;
        EXPECT_FALSE(exists(wstrHello)) << c.pszWay;
        EXPECT_TRUE(windowsTitledLikeTheInstaller().empty()) << c.pszWay;
    }
}

/** The window follows the manifest's per-monitor DPI awareness: at 144 DPI (the prefix's
 *  setting, read by every process that starts after it) its client area is one and a half times
 *  its size at 96 DPI, 372 by 118 pixels. */
TEST_F(StubTest, ProgressWindowScalesWithTheDpi)
{
    HKEY hKey;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0,
                                             nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr));
    DWORD const uDpi = 144;
    RegSetValueExW(hKey, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&uDpi),
                   sizeof(uDpi));
    RegCloseKey(hKey);
    // Measured in physical pixels: this process must not see the window through a DPI
    // virtualisation of its own.
    typedef BOOL(WINAPI * PFNSETCONTEXT)(HANDLE);
    auto pfnSetContext = reinterpret_cast<PFNSETCONTEXT>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext"));
    if (pfnSetContext)
        pfnSetContext(reinterpret_cast<HANDLE>(-4) /* per-monitor v2 */);

    std::wstring wstrExe =
        slowInstaller({{STUBARCH_ANY, "big.cab", bigCabinet(64u << 20)}}, L"setup");
    RECT rcClient = {};
    bool fCancelled = false;
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"", false, [&] {
        HWND hWnd = findProgressWindow();
        if (hWnd && !fCancelled) {
            GetClientRect(hWnd, &rcClient);
            PostMessageW(FindWindowExW(hWnd, nullptr, L"Button", nullptr), BM_CLICK, 0, 0);
            fCancelled = true;
        }
        return false;
    });
    ASSERT_TRUE(fCancelled) << "no progress window";
    EXPECT_EQ(558, rcClient.right - rcClient.left);
    EXPECT_EQ(177, rcClient.bottom - rcClient.top);
    EXPECT_EQ(1u, Res.uExitCode);
}

/** A run that is done within half a second never makes the window: while its extract-only
 *  report is up, the installer has no other window titled like it. */
TEST_F(StubTest, FastRunShowsNoProgressWindow)
{
    std::wstring wstrExe = verifiedInstaller({{STUBARCH_ANY, "hello.msi", package("hello.msi")},
                                              {STUBARCH_ANY, "data.cab", bigCabinet(1u << 20)}},
                                             L"setup");
    std::vector<std::wstring> aClasses;
    BOXREADER Reader([&](const BOX &, DWORD idProcess) {
        for (HWND hWnd : windowsTitledLikeTheInstaller()) {
            DWORD idOwner = 0;
            GetWindowThreadProcessId(hWnd, &idOwner);
            if (idOwner == idProcess && className(hWnd) != L"#32770")
                aClasses.push_back(className(hWnd));
        }
    });
    STUBLAUNCHRESULT Res = runStub(wstrExe, L"--extract --path C:\\e2e-fast");
    std::vector<BOX> aBoxes = Reader.stop();
    EXPECT_EQ(0u, Res.uExitCode);
    ASSERT_EQ(1u, aBoxes.size());
    EXPECT_EQ("Files were extracted to: C:\\e2e-fast", aBoxes[0].strText);
    EXPECT_TRUE(aClasses.empty()) << toUtf8(aClasses[0]);
}

/** Silent and passive runs as long as the slowed interactive ones never make the window. */
TEST_F(StubTest, SilentAndPassiveRunsNeverShowTheProgressWindow)
{
    std::wstring wstrExe =
        slowInstaller({{STUBARCH_ANY, "big.cab", bigCabinet(32u << 20)}}, L"setup");
    for (const wchar_t *pwszArgs :
         {L"--silent --extract --path C:\\e2e-quiet", L"/passive --extract --path C:\\e2e-quiet"}) {
        bool fSeen = false;
        STUBLAUNCHRESULT Res = runStub(wstrExe, pwszArgs, false, [&] {
            fSeen |= !windowsTitledLikeTheInstaller().empty();
            return false;
        });
        EXPECT_EQ(0u, Res.uExitCode) << toUtf8(pwszArgs) << Res.strErr;
        EXPECT_FALSE(fSeen) << toUtf8(pwszArgs);
        EXPECT_EQ(bigCabinet(32u << 20), readFile(L"C:\\e2e-quiet\\big.cab")) << toUtf8(pwszArgs);
    }
}

} // namespace
