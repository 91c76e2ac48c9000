// tests/stub/stub-container-test.cpp: the host query that picks the packages, and the path rule of
// the log beside a package.
#include "stub-unit-test.h"

namespace {

/* --- The host query and whole runs --------------------------------------------------------- */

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
