// tests/stub/stub-tempitems-test.cpp: the temporary-item registry's clean-up: retries, reports,
// items already gone.
#include "stub-unit-test.h"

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

} // namespace
