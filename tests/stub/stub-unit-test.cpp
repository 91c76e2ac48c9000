// tests/stub/stub-unit-test.cpp: the installer's extraction, clean-up and path cutting inside
// one process, where the file layer's system calls can be made to fail: a full disk while a
// package is written, a file that cannot be removed. The program carries a small container of
// its own (make-test-container.py), so the installer's resource lookups find it.
#include "../../Installer/win/Stub/TolvStub.h"

#include "internal/syscalls-win.h"
#include "../stream/stream-testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char g_szDir[] = "C:\\work\\extract";

/** Silent mode, standard error captured, an empty registry, no extraction directory. */
class StubUnit : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(SUCCESS, RTR3InitProgram(0, nullptr, 0));
        g_StubGlobals.fSilentMode = true;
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
    // A directory that exists is reused and reported as not created.
    ASSERT_EQ(0, stubExtractPackages(2, g_szDir, true, &fCreated));
    EXPECT_FALSE(fCreated);
    stubRemoveTempItems(g_szDir);
    EXPECT_TRUE(registryEmpty());
    EXPECT_FALSE(exists(g_szDir));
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

} // namespace
