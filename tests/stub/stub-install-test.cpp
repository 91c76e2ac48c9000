// tests/stub/stub-install-test.cpp: one package handed to a fake Windows Installer: its results as
// exit codes and texts.
#include "stub-unit-test.h"

namespace {

/* --- Windows Installer results ------------------------------------------------------------- */

TEST_F(StubUnit, InstallerResultsMapToExitCodeAndText)
{
    // The four overrides stand outside the loop, so one set of fakes serves every row. All the
    // variation comes from g_Msi, which the fakes read for their answers and fill with what they
    // were asked.
    RTSysCallOverride Ui(g_pfnMsiSetInternalUISlot, fakeSetInternalUI);
    RTSysCallOverride Log(g_pfnMsiEnableLogWSlot, fakeEnableLog);
    RTSysCallOverride Install(g_pfnMsiInstallProductWSlot, fakeInstall);
    RTSysCallOverride Icc(g_pfnInitCommonControlsExSlot, fakeInitCommonControls);
    constexpr INSTALLUILEVEL kFull = INSTALLUILEVEL_FULL;
    // The install result counts only in rows that get that far. In the NOCHANGE row and the
    // ERROR_INVALID_PARAMETER row it is ERROR_SUCCESS, yet the exit code is 1, because an earlier
    // call failed.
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
    // Mirrors the order the calls are expected in: UI level, then log, then install. It does not
    // look at fLogging, so a row without logging must keep uLogResult at 0 or the expected install
    // count would be wrong.
    auto fReachesInstall = [](const auto &t) {
        return t.uPrevLevel != INSTALLUILEVEL_NOCHANGE && t.uLogResult == ERROR_SUCCESS;
    };
    for (const auto &t : s_aTests) {
        // The row number is a pointer difference, which works only while t is a reference into
        // s_aTests and not a copy.
        SCOPED_TRACE(testing::Message()
                     << "row " << &t - s_aTests << ": installer result " << t.uInstallResult
                     << ", previous UI level " << t.uPrevLevel << ", log result " << t.uLogResult);
        // The level set starts as NOCHANGE, so finding NONE later proves the call was made. The
        // vectors left out here become empty, and with auResults empty fakeInstall answers
        // uInstallResult.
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
        // New streams for each row keep one row's text out of the next comparison. The redirect is
        // declared after them, so it is destroyed before the streams it points at.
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
        // Holds for failing rows too: fakeSetInternalUI records the requested level before it
        // returns uPrevLevel.
        EXPECT_EQ(INSTALLUILEVEL_NONE, g_Msi.uLevelSet); // silent: no installer UI
        // Includes the row where enabling the log fails, since fakeEnableLog stores its arguments
        // before it answers.
        if (t.fLogging) {
            EXPECT_EQ(L"C:\\work\\extract\\TolvInstallLog.txt", g_Msi.wstrLogPath);
            EXPECT_EQ(0x1000u, g_Msi.fLogMode); // verbose
            EXPECT_EQ(2u, g_Msi.fLogAttrs);     // flush each line, no append
        }
        // Exactly one install also shows that none of these results leads to a second attempt.
        EXPECT_EQ(fReachesInstall(t) ? 1u : 0u, g_Msi.cInstalls);
        if (fReachesInstall(t)) {
            EXPECT_EQ(L"C:\\work\\extract\\a.msi", g_Msi.wstrPackage);
            EXPECT_EQ(L"A=1", g_Msi.wstrProps);
        }
    }
}

} // namespace
