// tests/stub/stub-driver-test.cpp: the driver end to end in one process, with Windows Installer and
// the certificate store faked.
#include "stub-unit-test.h"

namespace {

/* --- The driver with a fake Windows Installer ------------------------------------------------- */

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
    static const char s_szRunning[] = "stub-unit-test.exe: error: Another Tolvane installer is "
                                      "running.\n";
    static const struct
    {
        const char *pszArgs;
        int rcExpected;
        bool fSays; ///< the silent run names the reason: it was given a deployment option
    } s_aTests[] = {
        {"--silent", 1, false},
        {"", 1, false},
        {"--msi-exit-codes", 1618, false}, // not silent: no box either
        {"--silent --msi-exit-codes", 1618, true},
        {"--silent --wait-busy 0", 1, true},
        {"--silent P=1 --path=C:\\x --msiparams A=1 b -MSI-EXIT-CODES", 1618, true},
        {"--silent --msiparams A=1 word --msi-exit-codes", 1618, true},
        // As far as a run's parse gets: not past help, version or a refused argument.
        {"--silent --version --msi-exit-codes", 1, false},
        {"--silent --bogus --msi-exit-codes", 1, false},
        {"--silent notaproperty --msi-exit-codes", 1, false},
    };
    for (const auto &t : s_aTests) {
        TestStream Out{"second-out"}, Err{"second-err"};
        StdStreamsRedirect Redirect{Out.get(), Err.get()};
        EXPECT_EQ(t.rcExpected, run(t.pszArgs)) << t.pszArgs;
        EXPECT_EQ(0u, g_Msi.cInstalls) << t.pszArgs;
        EXPECT_EQ(t.fSays ? s_szRunning : "", Err.contents()) << t.pszArgs;
        EXPECT_EQ("", Out.contents()) << t.pszArgs;
        EXPECT_TRUE(g_acMsPauses.empty()) << t.pszArgs;
    }
    CloseHandle(hMutex);
}

/** The fake pause that lets the other copy go after its third call. */
HANDLE g_hOtherCopy = nullptr;
void WINAPI otherCopyEndsAfterThreePauses(DWORD cMs)
{
    g_acMsPauses.push_back(cMs);
    if (g_acMsPauses.size() == 3 && g_hOtherCopy) {
        CloseHandle(g_hOtherCopy);
        g_hOtherCopy = nullptr;
    }
}

TEST_F(StubDriver, WaitBusyWaitsForTheOtherCopy)
{
    // The other copy stays: the run waits its seconds in small pauses, then ends as a second
    // copy does, having said both why it waits and why it ends.
    g_hOtherCopy = CreateMutexA(nullptr, FALSE, "TolvStubInstaller");
    ASSERT_NE(nullptr, g_hOtherCopy);
    EXPECT_EQ(1618, run("--silent --wait-busy 2 --msi-exit-codes"));
    EXPECT_EQ(0u, g_Msi.cInstalls);
    DWORD cMsWaited = 0;
    for (DWORD cMs : g_acMsPauses)
        cMsWaited += cMs;
    EXPECT_EQ(2000u, cMsWaited);
    EXPECT_EQ(8u, g_acMsPauses.size());
    EXPECT_EQ("stub-unit-test.exe: info: Another Tolvane installer is running; waiting up to 2 s "
              "for it to end.\n",
              m_Out.contents());
    EXPECT_EQ("stub-unit-test.exe: error: Another Tolvane installer is running.\n",
              m_Err.contents());

    // The other copy ends in time: the run goes on as the first copy and installs.
    g_acMsPauses.clear();
    TestStream Out{"wait-out"}, Err{"wait-err"};
    StdStreamsRedirect Redirect{Out.get(), Err.get()};
    EXPECT_EQ(0, run(std::string("--silent -c --wait-busy 30 --path ") + g_szDir, {}, ERROR_SUCCESS,
                     otherCopyEndsAfterThreePauses));
    EXPECT_EQ(nullptr, g_hOtherCopy);
    EXPECT_EQ(3u, g_acMsPauses.size());
    EXPECT_EQ(2u, g_Msi.cInstalls);
    EXPECT_EQ("", Err.contents());
}

TEST_F(StubDriver, LogFileThatIsADirectoryIsRefusedBeforeExtraction)
{
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\work\\logs", 0755, 0));
    EXPECT_EQ(1, run(std::string("--silent -c --log C:\\work\\logs --path ") + g_szDir));
    EXPECT_EQ("stub-unit-test.exe: error: The log file 'C:\\work\\logs' is a directory.\n",
              m_Err.contents());
    EXPECT_EQ(0u, g_Msi.cInstalls);
    EXPECT_FALSE(exists(g_szDir));
}

TEST_F(StubDriver, FailedPackageIsNamedInASilentRun)
{
    static const struct
    {
        std::vector<UINT> auResults;
        const char *pszNamed; ///< the line after the report, empty for none
    } s_aTests[] = {
        {{1603}, "Package #2 (plain.msi) failed with Windows Installer result 1603."},
        {{0, 1625}, "Package #5 (other.msi) failed with Windows Installer result 1625."},
        {{1633}, "Package #2 (plain.msi) failed with Windows Installer result 1633."},
        {{1602}, ""}, // the user's own cancel: no report, no name
    };
    for (const auto &t : s_aTests) {
        TestStream Err{"named-err"};
        StdStreamsRedirect Redirect{m_Out.get(), Err.get()};
        EXPECT_EQ(1, run(std::string("--silent -c --path ") + g_szDir, t.auResults));
        std::string strErr = Err.contents();
        std::string strNamed = std::string("stub-unit-test.exe: error: ") + t.pszNamed + "\n";
        if (*t.pszNamed) {
            // Last, after the Part's own report of the result.
            ASSERT_GT(strErr.size(), strNamed.size()) << strErr;
            EXPECT_EQ(strNamed, strErr.substr(strErr.size() - strNamed.size())) << strErr;
            EXPECT_EQ(0u, strErr.find("stub-unit-test.exe: error: ")) << strErr;
        } else
            EXPECT_EQ("", strErr);
    }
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

} // namespace
