// tests/stub/stub-tempitems-test.cpp: the temporary-item registry's clean-up: retries, reports,
// items already gone.
#include "stub-unit-test.h"

#include "../winhostpath.h"

namespace {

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

/** What another process put at a registered file's name since the run wrote it (a symbolic link
 *  or a hard link to a file outside, made on the host side, where Windows' sharing rules do not
 *  hold) is not the run's: the clean-up leaves it and the file it leads to. */
TEST_F(StubUnit, CleanUpNeverDeletesWhatWasPutInThePlaceOfARunsFile)
{
    bool fCreated = false;
    ASSERT_EQ(0, stubExtractPackages(2, g_szDir, false, &fCreated));
    std::string const strOutside1 = "C:\\work\\outside1.txt",
                      strOutside2 = "C:\\work\\outside2.txt";
    for (const std::string &str : {strOutside1, strOutside2}) {
        HANDLE h = CreateFileA(str.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD cb = 0;
        WriteFile(h, "outside", 7, &cb, nullptr);
        CloseHandle(h);
    }
    auto unixOf = [](const std::string &str) {
        return testUnixPathOf(std::wstring(str.begin(), str.end()).c_str());
    };
    auto contents = [](const std::string &str) {
        char ach[16] = "";
        HANDLE h = CreateFileA(str.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD cb = 0;
        ReadFile(h, ach, sizeof(ach) - 1, &cb, nullptr);
        CloseHandle(h);
        return std::string(ach, cb);
    };
    ASSERT_FALSE(unixOf(strOutside1).empty()) << "not under Wine";
    ASSERT_TRUE(testRunOnHost("/bin/ln",
                              "-sf " + unixOf(strOutside1) + " " + unixOf(path("first.cab")),
                              [&] { return contents(path("first.cab")) == "outside"; }));
    ASSERT_TRUE(testRunOnHost("/bin/ln",
                              "-f " + unixOf(strOutside2) + " " + unixOf(path("second.cab")),
                              [&] { return contents(path("second.cab")) == "outside"; }));
    {
        RTSysCallOverride Pause(g_rtWinCalls.Sleep, recordPause);
        stubRemoveTempItems(g_szDir);
    }
    g_acMsPauses.clear();
    EXPECT_TRUE(registryEmpty());
    EXPECT_EQ("outside", contents(strOutside1));
    EXPECT_EQ("outside", contents(strOutside2));
    // Left where they stand, so the directory, not empty, stays.
    EXPECT_TRUE(exists(path("first.cab")));
    EXPECT_TRUE(exists(path("second.cab")));
    EXPECT_EQ("", m_Err.contents());
    // Wine cannot remove the link by its name without deleting what it leads to: the host does.
    EXPECT_TRUE(
        testRunOnHost("/bin/rm", "-rf " + unixOf(g_szDir), [] { return !exists(g_szDir); }));
    DeleteFileA(strOutside1.c_str());
    DeleteFileA(strOutside2.c_str());
}

} // namespace
