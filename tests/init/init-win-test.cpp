// Runtime initialisation and the lazy imports under Wine: the UTF-8 argument vector, the rules of
// repeated calls, the program path limit and the process settings, each in a child process built
// like the installer (init-child-win); the first call through an import block, in this process;
// a lazy import failure; and the planted-library run.
#include <zema/init.h>
#include <zema/ldr.h>

#include "internal/win.h"

#include <gtest/gtest.h>

#include "../childrun-win.h"
#include "../winhostpath.h"

#include <stdlib.h>

#include <string>
#include <vector>

extern "C" int WINAPI ZemaProbe(int iValue, void *pRec);
extern "C" void *g_pfnZemaProbeSlot __asm__("__imp__ZemaProbe@8");

namespace {

/** What the probe saw on entry. */
struct TESTPROBEREC
{
    uint32_t uEax, uEcx, uEdx, uEbx, uEsi, uEdi, uEbp, uEsp, uRetAddr, iValue;
};

/** What the caller saw around the call. */
struct TESTCALLREC
{
    uint32_t uFrame, uEspAtCall, uRetAddr, uEbx, uEsi, uEdi, uEbp, uEspAfter;
};

} // namespace

extern "C" int testLazyProbeCall(unsigned cbMisalign, int iValue, TESTPROBEREC *pRec,
                                 TESTCALLREC *pCall);

namespace {

/** How long one child may take. */
constexpr DWORD kcMsChildLimit = 30000;

struct ChildResult
{
    DWORD uExitCode = 0;
    std::string strOutput;
};

/** Runs pwszExe with the command line tail pwszArgs in pwszCwd (null: ours), standard output
 *  and error into one capture; waits at most kcMsChildLimit. */
ChildResult RunChild(const std::wstring &strExe, const std::wstring &strArgs,
                     const wchar_t *pwszCwd = nullptr)
{
    TESTCHILDRESULT const Run = testRunChild({.wstrCmdLine = L"\"" + strExe + L"\" " + strArgs,
                                              .pwszApplication = strExe.c_str(),
                                              .pwszCwd = pwszCwd,
                                              .cMsTimeout = kcMsChildLimit,
                                              .enmStreams = TestChildStreams::Merged});
    EXPECT_TRUE(Run.fStarted) << "CreateProcessW: " << Run.uError;
    EXPECT_FALSE(Run.fTimedOut) << "the child did not end within " << kcMsChildLimit << " ms";
    ChildResult Res;
    Res.uExitCode = Run.uExitCode;
    // The C runtime's standard error is in text mode.
    for (size_t i = 0; i < Run.strOut.size(); i++)
        if (Run.strOut[i] != '\r' || i + 1 >= Run.strOut.size() || Run.strOut[i + 1] != '\n')
            Res.strOutput += Run.strOut[i];
    return Res;
}

class InitChild : public testing::Test
{
protected:
    void SetUp() override
    {
        std::wstring const strBuilt = testHostPathFromEnv("ZEMA_INIT_CHILD");
        ASSERT_FALSE(strBuilt.empty()) << "ZEMA_INIT_CHILD is not set";
        // A copy in this run's own directory: the tests put files beside it, and the build
        // tree is shared with the runs on the other architecture.
        WCHAR wszCwd[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, wszCwd);
        std::wstring const strDir = std::wstring(wszCwd) + L"\\child";
        CreateDirectoryW(strDir.c_str(), nullptr);
        m_strChild = strDir + L"\\init-child.exe";
        ASSERT_TRUE(CopyFileW(strBuilt.c_str(), m_strChild.c_str(), FALSE)) << GetLastError();
    }
    ChildResult Run(const std::wstring &strArgs) { return RunChild(m_strChild, strArgs); }
    std::wstring m_strChild;
};

} // namespace

TEST_F(InitChild, NonAsciiArgumentsArriveAsUtf8)
{
    // Accents, CJK, a character outside the BMP, an argument with a space, an empty one.
    ChildResult Res = Run(L"args \u00e9t\u00e9 \u4e2d\u6587 \U0001F600 \"a b\" \"\"");
    EXPECT_EQ(0u, Res.uExitCode);
    EXPECT_EQ("init=SUCCESS\n"
              "count=7\n"
              "arg=c3a974c3a9\n"
              "arg=e4b8ade69687\n"
              "arg=f09f9880\n"
              "arg=612062\n"
              "arg=\n"
              "terminated=true\n",
              Res.strOutput);
}

TEST_F(InitChild, OwnVectorIsConvertedFromTheCodePage)
{
    ChildResult Res = Run(L"own");
    EXPECT_EQ("init=SUCCESS\nreplaced=true\ncount=3\narg=c3a974c3a9\nterminated=true\n",
              Res.strOutput);
}

TEST_F(InitChild, CountMismatchKeepsTheStartupVector)
{
    // The start-up code splits at blanks and tabs only, the rebuild at line feeds as well: the
    // two counts differ, and the start-up vector, converted, is the one that agrees with argc.
    ChildResult Res = Run(L"mismatch a\nb \u00e9");
    EXPECT_EQ("init=SUCCESS\ncount=4\narg=610a62\narg=c3a9\nterminated=true\n", Res.strOutput);
}

TEST_F(InitChild, RepeatedCallsNeedTheReturnedVector)
{
    ChildResult Res = Run(L"repeat x");
    EXPECT_EQ("first=SUCCESS\n"
              "again=SUCCESS\n"
              "same=true\n"
              "startup=ERR_WRONG_STATE\n"
              "unchanged=true\n"
              "count=ERR_WRONG_STATE\n"
              "none=SUCCESS\n"
              "users=5\n", // a failed repeated call still counts
              Res.strOutput);
}

TEST_F(InitChild, ProgramPathLimit)
{
    ChildResult Res = Run(L"path");
    EXPECT_EQ("path4068=ERR_BUFFER_TOO_SMALL\n"
              "users=0\n" // the failed first call gave its count back
              "path4067=SUCCESS\n"
              "length=4067 name=3 dir=3\n",
              Res.strOutput);
}

TEST_F(InitChild, NoProcessSetupThenLateSetup)
{
    // Copies of the marker library beside the program: the search order decides whether a bare
    // name finds them.
    std::wstring const strMarker = testHostPathFromEnv("ZEMA_MARKER_DLL");
    std::wstring const strDir = m_strChild.substr(0, m_strChild.find_last_of(L'\\'));
    std::wstring const astrCopies[] = {strDir + L"\\zemamarker1.dll",
                                       strDir + L"\\zemamarker2.dll"};
    for (const auto &str : astrCopies)
        ASSERT_TRUE(CopyFileW(strMarker.c_str(), str.c_str(), FALSE)) << GetLastError();

    ChildResult Res = Run(L"noprocsetup");
    EXPECT_EQ("init=SUCCESS\n"
              "errormode=0x0\n"
              "filter-ours=false\n"
              "beside=true\n"
              "version=true sockets=true\n"
              "late=SUCCESS\n"
              "errormode=0x8001\n"
              "filter-ours=true\n"
              "previous=true\n"
              "beside=false\n",
              Res.strOutput);
    // The marker works: the copy that was loaded left its file, the other did not.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((astrCopies[0] + L".loaded").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((astrCopies[1] + L".loaded").c_str()));
    for (const auto &str : astrCopies) {
        DeleteFileW(str.c_str());
        DeleteFileW((str + L".loaded").c_str());
    }
}

TEST_F(InitChild, SearchOrderFollowsVersionCodeAndFlags)
{
    // One library beside the program, one in a directory of PATH; the default search finds both.
    std::wstring const strMarker = testHostPathFromEnv("ZEMA_MARKER_DLL");
    std::wstring const strDir = m_strChild.substr(0, m_strChild.find_last_of(L'\\'));
    std::wstring const strPathDir = strDir + L"\\pathdir";
    CreateDirectoryW(strPathDir.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(strMarker.c_str(), (strDir + L"\\zemamarker-app.dll").c_str(), FALSE));
    ASSERT_TRUE(
        CopyFileW(strMarker.c_str(), (strPathDir + L"\\zemamarker-path.dll").c_str(), FALSE));
    WCHAR wszPath[32768];
    DWORD cwcPath = GetEnvironmentVariableW(L"PATH", wszPath, RT_ELEMENTS(wszPath));
    std::wstring const strSavedPath(wszPath, cwcPath);
    SetEnvironmentVariableW(L"PATH", (strSavedPath + L";" + strPathDir).c_str());

    static const struct
    {
        const wchar_t *pwszArgs;
        const char *pszExpected;
    } s_aTests[] = {
        // Vista: no default directories; PATH still searched.
        {L"search 108 0", "late=SUCCESS app=true path=true\n"},
        // Server 2008 and later: the system and the program's directory only.
        {L"search 109 0", "late=SUCCESS app=true path=false\n"},
        {L"search 116 0", "late=SUCCESS app=true path=false\n"},
        // System libraries only, whatever the version.
        {L"search 105 4", "late=SUCCESS app=false path=false\n"},
    };
    for (const auto &t : s_aTests)
        EXPECT_EQ(t.pszExpected, Run(t.pwszArgs).strOutput) << t.pwszArgs;
    SetEnvironmentVariableW(L"PATH", strSavedPath.c_str());
}

TEST_F(InitChild, LazyImportFailureEndsTheProcess)
{
    static const struct
    {
        const wchar_t *pwszMode;
        const char *pszText;
    } s_aTests[] = {
        {L"lazy-lib", "Lazy loader failed to load \"ZEMANOLIB.DLL\": ERR_NO_SUCH_MODULE\n"},
        {L"lazy-sym", "Lazy loader failed to resolve symbol \"ZemaNoSuchFunction\" in "
                      "\"KERNEL32.DLL\": ERR_NO_SUCH_SYMBOL\n"},
    };
    for (const auto &t : s_aTests) {
        // The child continues the breakpoint as a debugger would; the call still never returns.
        ChildResult Res = Run(t.pwszMode);
        EXPECT_EQ(RTLDRLAZY_EXIT_CODE, Res.uExitCode);
        EXPECT_NE(std::string::npos, Res.strOutput.find(t.pszText)) << Res.strOutput;
        // Only the explanation: no expression and place come before it.
        EXPECT_EQ(std::string::npos, Res.strOutput.find("!!Assertion Failed!!")) << Res.strOutput;
        EXPECT_NE(std::string::npos, Res.strOutput.find("breakpoint\n")) << Res.strOutput;
        EXPECT_EQ(std::string::npos, Res.strOutput.find("returned")) << Res.strOutput;
    }
}

TEST_F(InitChild, LoaderBeforeTheBootstrapAsserts)
{
    ChildResult Res = Run(L"guard");
    EXPECT_EQ(0u, Res.uExitCode);
    EXPECT_NE(std::string::npos, Res.strOutput.find("Expression: g_hModKernel32\n"))
        << Res.strOutput;
    EXPECT_NE(
        std::string::npos,
        Res.strOutput.find("rtldrNativeLoadSystem(msi,,) is called before ZEMA has "
                           "configured the windows loader!\nbreakpoint\nrc=ERR_WRONG_STATE\n"))
        << Res.strOutput;
}

TEST(LazyImport, FirstCallIsTransparentAtEveryMisalignment)
{
    ASSERT_EQ(SUCCESS, RTR3InitProgram(0, nullptr, 0));
    // The probe library goes into the system directory, the only place the blocks load from.
    std::wstring const strProbe = testHostPathFromEnv("ZEMA_PROBE_DLL");
    WCHAR wszSys[MAX_PATH];
    GetSystemDirectoryW(wszSys, MAX_PATH);
    std::wstring const strInstalled = std::wstring(wszSys) + L"\\ZEMAPROBE.DLL";
    ASSERT_TRUE(CopyFileW(strProbe.c_str(), strInstalled.c_str(), FALSE)) << GetLastError();

    void *const pvStub = g_pfnZemaProbeSlot;
    void *pvReal = nullptr;
    for (unsigned cbMisalign = 0; cbMisalign < 16; cbMisalign++) {
        for (int iCall = 0; iCall < 2; iCall++) { // the first call, then straight through
            if (iCall == 0)
                g_pfnZemaProbeSlot = pvStub;
            TESTPROBEREC Probe;
            TESTCALLREC Call;
            memset(&Probe, 0xEE, sizeof(Probe));
            memset(&Call, 0xEE, sizeof(Call));
            int const iValue = 1000 + cbMisalign;
            // Not SCOPED_TRACE: its first use on a thread starts googletest's thread-exit
            // watcher thread, and this test runs last, milliseconds before the process exits.
            // Under load that thread was now and then still starting when the exit ended it,
            // and Wine's signal handler then faulted in it: the process died with SIGSEGV
            // (exit 139) after every test had passed.
            std::string const strWhere =
                "misalignment " + std::to_string(cbMisalign) + " call " + std::to_string(iCall);
            EXPECT_EQ(iValue * 3 + 1, testLazyProbeCall(cbMisalign, iValue, &Probe, &Call))
                << strWhere;
            // On entry the function sees the caller's registers and stack.
            EXPECT_EQ(0x11111111u, Probe.uEax) << strWhere;
            EXPECT_EQ(0x22222222u, Probe.uEcx) << strWhere;
            EXPECT_EQ(0x33333333u, Probe.uEdx) << strWhere;
            EXPECT_EQ(0x44444444u, Probe.uEbx) << strWhere;
            EXPECT_EQ(0x55555555u, Probe.uEsi) << strWhere;
            EXPECT_EQ(0x66666666u, Probe.uEdi) << strWhere;
            EXPECT_EQ(0x77777777u, Probe.uEbp) << strWhere;
            EXPECT_EQ(Call.uEspAtCall - 4, Probe.uEsp) << strWhere;
            EXPECT_EQ(Call.uRetAddr, Probe.uRetAddr) << strWhere;
            EXPECT_EQ(uint32_t(iValue), Probe.iValue) << strWhere;
            // After it the caller finds what a direct call leaves.
            EXPECT_EQ(0x44444444u, Call.uEbx) << strWhere;
            EXPECT_EQ(0x55555555u, Call.uEsi) << strWhere;
            EXPECT_EQ(0x66666666u, Call.uEdi) << strWhere;
            EXPECT_EQ(0x77777777u, Call.uEbp) << strWhere;
            EXPECT_EQ(Call.uEspAtCall + 8, Call.uEspAfter) << strWhere;
            if (!pvReal)
                pvReal = g_pfnZemaProbeSlot;
            EXPECT_EQ(pvReal, g_pfnZemaProbeSlot) << "the slot holds the function, " << strWhere;
        }
    }
    HMODULE hProbe = GetModuleHandleW(L"ZEMAPROBE.DLL");
    ASSERT_NE(nullptr, hProbe);
    EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(hProbe, "ZemaProbe")), pvReal);
    // A plain (not dllimport) call reaches the same function through the block's thunk.
    TESTPROBEREC Probe;
    EXPECT_EQ(7, ZemaProbe(2, &Probe));
}

TEST_F(InitChild, PlantedLibrariesAreNeverLoaded)
{
    // The program, and copies of the marker library under every name it could be tricked with,
    // beside it and in its working directory; Wine is told to prefer such copies.
    std::wstring const strMarker = testHostPathFromEnv("ZEMA_MARKER_DLL");
    WCHAR wszCwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, wszCwd);
    std::wstring const strDir = std::wstring(wszCwd) + L"\\planted";
    std::wstring const strWork = strDir + L"\\cwd";
    ASSERT_TRUE(CreateDirectoryW(strDir.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(strWork.c_str(), nullptr));
    std::wstring const strExe = strDir + L"\\setup.exe";
    ASSERT_TRUE(CopyFileW(m_strChild.c_str(), strExe.c_str(), FALSE));
    static const wchar_t *const s_apwszNames[] = {L"msi.dll",      L"MSI.DLL",    L"version.dll",
                                                  L"crypt32.dll",  L"user32.dll", L"shell32.dll",
                                                  L"comctl32.dll", L"ws2_32.dll"};
    for (const wchar_t *pwszName : s_apwszNames)
        for (const std::wstring *pstr : {&strDir, &strWork})
            CopyFileW(strMarker.c_str(), (*pstr + L"\\" + pwszName).c_str(), FALSE);

    SetEnvironmentVariableW(L"WINEDLLOVERRIDES",
                            L"mscoree,mshtml=;msi,version,crypt32,user32,shell32,comctl32,"
                            L"ws2_32=n,b");
    ChildResult Res = RunChild(strExe, L"planted", strWork.c_str());
    SetEnvironmentVariableW(L"WINEDLLOVERRIDES", L"mscoree,mshtml=");

    std::string strSys;
    WCHAR wszSys[MAX_PATH];
    for (UINT i = 0, cwc = GetSystemDirectoryW(wszSys, MAX_PATH); i < cwc; i++)
        strSys += static_cast<char>(towlower(wszSys[i]));
    EXPECT_EQ(0u, Res.uExitCode);
    std::string const strDirLine = "dir=" + strSys + "\n";
    std::string strExpected = "init=SUCCESS\nuser32=true\nshell32=2\ncrypt32=true\nmsi=true\n"
                              "ws2_32=10061\ncomctl32=true\nversion=true\n";
    for (int i = 0; i < 6; i++)
        strExpected += strDirLine;
    // The manifest's common controls come from the side-by-side store under the Windows
    // directory.
    EXPECT_EQ(strExpected, Res.strOutput.substr(0, strExpected.size()));
    EXPECT_NE(std::string::npos, Res.strOutput.find("\\winsxs\\", strExpected.size()))
        << Res.strOutput;

    WIN32_FIND_DATAW Fd;
    for (const std::wstring *pstr : {&strDir, &strWork}) {
        HANDLE hFind = FindFirstFileW((*pstr + L"\\*.loaded").c_str(), &Fd);
        EXPECT_EQ(INVALID_HANDLE_VALUE, hFind) << "a planted library was loaded";
        if (hFind != INVALID_HANDLE_VALUE)
            FindClose(hFind);
    }
}
