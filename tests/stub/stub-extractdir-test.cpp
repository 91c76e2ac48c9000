// tests/stub/stub-extractdir-test.cpp: the extraction directory: where a SYSTEM run goes, what
// an unsafe directory does to a run (owners and reparse points Wine cannot show, through the
// system-call table), the tree --path makes and what the clean-up takes of it.
#include "stub-unit-test.h"

#include "../../Installer/win/Stub/TolvStubExtractDir.h"

#include "../win/secfakes-win.h"

namespace {

/** The run's default directory lies under g_szDir\tmp, which stands in for %TEMP%. */
class StubExtractDir : public StubUnit
{
protected:
    void SetUp() override
    {
        StubUnit::SetUp();
        ASSERT_TRUE(CreateDirectoryA(g_szDir, nullptr));
        ASSERT_TRUE(CreateDirectoryA(path("tmp").c_str(), nullptr));
        setTempDir(path("tmp"));
    }
    void TearDown() override
    {
        setTempDir("");
        StubUnit::TearDown();
    }
    /** The runtime reads the C runtime's copy of the environment, which SetEnvironmentVariable
     *  does not change once it is built; _putenv changes both. Empty: unset. */
    static void setTempDir(const std::string &str) { _putenv(("ZEMA_TMPDIR=" + str).c_str()); }
    static STUBCONTAINERVIEW *view()
    {
        static STUBCONTAINERVIEW s_View;
        stubOpenContainerView(&s_View);
        s_View.cPackages = 2;
        return &s_View;
    }
};

TEST_F(StubExtractDir, SystemRunsUseSystemTempAndNeverTheVariables)
{
    STUBEXTRACTDIR Dir;
    ASSERT_EQ(0, stubResolveExtractDir("", &Dir));
    EXPECT_EQ(path("tmp\\Tolvane"), Dir.szPath);
    EXPECT_TRUE(Dir.fDefault);

    RTSysCallOverride Token(g_rtNtCalls.NtQueryInformationToken, secfakes::fakeSystemToken);
    secfakes::g_pwszWindowsDir = L"C:\\work\\extract\\windows";
    RTSysCallOverride WinDir(g_rtWinCalls.GetSystemWindowsDirectoryW, secfakes::fakeWindowsDir);
    // Where Windows has no SystemTemp, SYSTEM keeps the temporary directory.
    ASSERT_EQ(0, stubResolveExtractDir("", &Dir));
    EXPECT_EQ(path("tmp\\Tolvane"), Dir.szPath);
    ASSERT_TRUE(CreateDirectoryA(path("windows").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(path("windows\\SystemTemp").c_str(), nullptr));
    ASSERT_EQ(0, stubResolveExtractDir("", &Dir));
    EXPECT_EQ(path("windows\\SystemTemp\\Tolvane"), Dir.szPath);
    // The option still decides.
    ASSERT_EQ(0, stubResolveExtractDir(path("mine").c_str(), &Dir));
    EXPECT_EQ(path("mine"), Dir.szPath);
    EXPECT_FALSE(Dir.fDefault);
    EXPECT_EQ("", m_Err.contents());
}

TEST_F(StubExtractDir, UnsafeDirectoryIsLeftAloneOrStopsTheRun)
{
    std::string const strDefault = path("tmp\\Tolvane"), strMine = path("mine");
    ASSERT_TRUE(CreateDirectoryA(strDefault.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(strMine.c_str(), nullptr));
    static const struct
    {
        const wchar_t *pwszSddl; // null: a junction, with the real descriptor
        const char *pszReason;
    } s_aCases[] = {
        {L"O:BUD:P(A;;FA;;;SY)(A;;FA;;;BU)", "another account owns it"},
        {L"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;SY)", "another account owns it"},
        {L"O:SYD:P(A;;FA;;;SY)(A;;0x2;;;AU)", "other accounts may write to it"},
        {nullptr, "it is a link or another reparse point"},
    };
    for (const auto &c : s_aCases) {
        secfakes::g_wstrSddl = c.pwszSddl ? c.pwszSddl : L"";
        TestStream Err{"unsafe-err"};
        StdStreamsRedirect Redirect{m_Out.get(), Err.get()};
        STUBEXTRACTDIR Dir, DirMine;
        int rcDefault, rcMine;
        {
            RTSysCallOverride Security(g_rtNtCalls.NtQuerySecurityObject,
                                       c.pwszSddl ? secfakes::fakeQuerySecurity
                                                  : g_rtNtCalls.NtQuerySecurityObject);
            RTSysCallOverride Attr(g_rtNtCalls.NtQueryInformationFile,
                                   c.pwszSddl ? g_rtNtCalls.NtQueryInformationFile
                                              : secfakes::fakeReparsePoint);
            rcDefault = stubResolveExtractDir("", &Dir);
            rcMine = stubResolveExtractDir(strMine.c_str(), &DirMine);
        }
        // The default is left alone: a new directory beside it, owner-only, made by the run.
        EXPECT_EQ(0, rcDefault) << c.pszReason;
        EXPECT_TRUE(Dir.fUnique) << c.pszReason;
        EXPECT_EQ(path("tmp\\Tolvane-"), std::string(Dir.szPath).substr(0, strDefault.size() + 1))
            << Dir.szPath;
        EXPECT_EQ(strDefault.size() + 9, strlen(Dir.szPath)) << Dir.szPath;
        ASSERT_EQ(0, stubMakeExtractDir(&Dir, view(), false)) << c.pszReason;
        EXPECT_TRUE(Dir.fCreated);
        uint32_t uVerdict = 0xDEAD;
        EXPECT_EQ(SUCCESS, RTDirQueryTrust(Dir.szPath, &uVerdict));
        EXPECT_EQ(RTDIRTRUST_PRIVATE, uVerdict);
        stubRemoveMadeLevels(&Dir, true);
        EXPECT_FALSE(exists(Dir.szPath));
        EXPECT_TRUE(exists(strDefault));
        // --path stops the run.
        EXPECT_EQ(1, rcMine) << c.pszReason;
        EXPECT_EQ("stub-unit-test.exe: error: The extraction directory '" + strMine
                      + "' is not safe to use (" + c.pszReason
                      + "); remove it or choose another with --path.\n",
                  Err.contents());
    }
}

/** CreateDirectoryW as Windows answers it for a level the caller may pass but not write in (a
 *  share's root, a profile's parent): access denied, though the directory exists. */
BOOL WINAPI deniedWhereItExists(LPCWSTR pwszPath, LPSECURITY_ATTRIBUTES pSa)
{
    DWORD const fAttr = GetFileAttributesW(pwszPath);
    if (fAttr != INVALID_FILE_ATTRIBUTES && (fAttr & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return g_rtWinCallsNative.CreateDirectoryW(pwszPath, pSa);
}

/** How many unique names another account takes just before the run makes them. */
unsigned g_cUniqueTaken = 0;
std::vector<std::wstring> g_awstrTried;

BOOL WINAPI uniqueNamesTaken(LPCWSTR pwszPath, LPSECURITY_ATTRIBUTES pSa)
{
    if (wcsstr(pwszPath, L"\\Tolvane-")) {
        g_awstrTried.push_back(pwszPath);
        if (g_awstrTried.size() <= g_cUniqueTaken) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
    }
    return g_rtWinCallsNative.CreateDirectoryW(pwszPath, pSa);
}

TEST_F(StubExtractDir, UniqueNameTakenMeanwhileGetsAnotherAndTheTriesEnd)
{
    ASSERT_TRUE(CreateDirectoryA(path("tmp\\Tolvane").c_str(), nullptr));
    secfakes::g_wstrSddl = L"O:BUD:P(A;;FA;;;SY)";
    STUBEXTRACTDIR Dir;
    {
        RTSysCallOverride Security(g_rtNtCalls.NtQuerySecurityObject, secfakes::fakeQuerySecurity);
        ASSERT_EQ(0, stubResolveExtractDir("", &Dir));
    }
    RTSysCallOverride Taken(g_rtWinCalls.CreateDirectoryW, uniqueNamesTaken);
    g_cUniqueTaken = 3;
    g_awstrTried.clear();
    ASSERT_EQ(0, stubMakeExtractDir(&Dir, view(), false));
    ASSERT_EQ(4u, g_awstrTried.size());
    for (size_t i = 1; i < g_awstrTried.size(); i++)
        EXPECT_NE(g_awstrTried[i - 1], g_awstrTried[i]) << "the same name tried again";
    EXPECT_TRUE(RTDirIsPresent(Dir.szPath));
    stubRemoveMadeLevels(&Dir, true);
    EXPECT_EQ("", m_Err.contents());
    // Every name taken: the run gives up after a bounded number of tries.
    g_cUniqueTaken = ~0u;
    g_awstrTried.clear();
    {
        RTSysCallOverride Security(g_rtNtCalls.NtQuerySecurityObject, secfakes::fakeQuerySecurity);
        ASSERT_EQ(0, stubResolveExtractDir("", &Dir));
    }
    EXPECT_EQ(1, stubMakeExtractDir(&Dir, view(), false));
    EXPECT_EQ(32u, g_awstrTried.size());
    EXPECT_EQ("stub-unit-test.exe: error: Failed to create extraction path '"
                  + std::string(Dir.szPath) + "': ERR_EXISTS_ALREADY\n",
              m_Err.contents());
}

TEST_F(StubExtractDir, PathTreeIsMadeOwnerOnlyAndOnlyItsLevelsRemoved)
{
    // Only the missing levels are made: the ones that stand are never created again.
    RTSysCallOverride Denied(g_rtWinCalls.CreateDirectoryW, deniedWhereItExists);
    static const struct
    {
        const char *pszGiven;   // under g_szDir
        const char *pszRemoved; // the shallowest level the clean-up takes
    } s_aCases[] = {
        {"one", "one"},          {"a\\b\\c", "a"},
        {"a/b\\c\\", "a"},       // forward slashes, a trailing separator
        {"a\\\\b\\c", "a"},      // a doubled separator
        {"tmp\\x\\y", "tmp\\x"}, // only the levels that were missing
    };
    for (const auto &c : s_aCases) {
        std::string const strGiven = path(c.pszGiven);
        STUBEXTRACTDIR Dir;
        ASSERT_EQ(0, stubResolveExtractDir(strGiven.c_str(), &Dir)) << c.pszGiven;
        ASSERT_EQ(0, stubMakeExtractDir(&Dir, view(), false)) << c.pszGiven;
        EXPECT_TRUE(Dir.fCreated) << c.pszGiven;
        EXPECT_TRUE(RTDirIsPresent(strGiven.c_str())) << c.pszGiven;
        // Every level made is owner-only: no access for Everyone (Wine: host bits 0700).
        char szLevel[RT_PATH_BUFFER_SIZE];
        RTStrCopyBounded(szLevel, sizeof(szLevel), Dir.szPath);
        RTPathTrimSeparators(szLevel);
        for (; strlen(szLevel) >= path(c.pszRemoved).size(); RTPathCutToDir(szLevel)) {
            uint32_t uVerdict = 0xDEAD;
            EXPECT_EQ(SUCCESS, RTDirQueryTrust(szLevel, &uVerdict)) << szLevel;
            EXPECT_EQ(RTDIRTRUST_PRIVATE, uVerdict) << szLevel;
        }
        // Something left inside keeps every level; once it is gone, all go, but no further.
        std::string const strLeft = strGiven + "\\left.txt";
        HANDLE h = CreateFileA(strLeft.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        CloseHandle(h);
        stubRemoveMadeLevels(&Dir, true);
        EXPECT_TRUE(exists(strLeft)) << c.pszGiven;
        DeleteFileA(strLeft.c_str());
        stubRemoveMadeLevels(&Dir, false);
        EXPECT_TRUE(exists(Dir.szPath)) << c.pszGiven << ": the directory stays without fWithDir";
        stubRemoveMadeLevels(&Dir, true);
        EXPECT_FALSE(exists(path(c.pszRemoved))) << c.pszGiven;
        EXPECT_TRUE(exists(g_szDir));
        EXPECT_TRUE(exists(path("tmp"))) << c.pszGiven;
    }
    EXPECT_EQ("", m_Err.contents());
}

TEST_F(StubExtractDir, TargetsStandingInTheUsersDirectoryStopAnInstall)
{
    std::string const strMine = path("mine");
    ASSERT_TRUE(CreateDirectoryA(strMine.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((strMine + "\\second.cab").c_str(), nullptr)); // any kind
    for (bool fExtractOnly : {false, true}) {
        STUBEXTRACTDIR Dir;
        ASSERT_EQ(0, stubResolveExtractDir(strMine.c_str(), &Dir));
        EXPECT_EQ(fExtractOnly ? 0 : 1, stubMakeExtractDir(&Dir, view(), fExtractOnly));
        EXPECT_FALSE(Dir.fCreated);
    }
    EXPECT_EQ("stub-unit-test.exe: error: '" + strMine
                  + "\\second.cab' already exists; choose an empty directory with --path.\n",
              m_Err.contents());
}

TEST_F(StubExtractDir, WhatStandsAtTheNameInsteadOfADirectory)
{
    auto makeFile = [](const std::string &str) {
        CloseHandle(CreateFileA(str.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    };
    // A file at the default's name would block every run: a unique directory instead.
    makeFile(path("tmp\\Tolvane"));
    STUBEXTRACTDIR Dir;
    ASSERT_EQ(0, stubResolveExtractDir("", &Dir));
    EXPECT_TRUE(Dir.fUnique);
    ASSERT_EQ(0, stubMakeExtractDir(&Dir, view(), false));
    EXPECT_TRUE(RTDirIsPresent(Dir.szPath));
    // A file at the user's name fails to be made, as it always did.
    makeFile(path("file"));
    ASSERT_EQ(0, stubResolveExtractDir(path("file").c_str(), &Dir));
    EXPECT_EQ(1, stubMakeExtractDir(&Dir, view(), false));
    // The default is made alone, in the temporary directory as found.
    setTempDir(path("missing"));
    ASSERT_EQ(0, stubResolveExtractDir("", &Dir));
    EXPECT_EQ(path("missing\\Tolvane"), Dir.szPath);
    EXPECT_EQ(1, stubMakeExtractDir(&Dir, view(), false)) << Dir.szPath;
    EXPECT_FALSE(exists(path("missing")));
    EXPECT_EQ("stub-unit-test.exe: error: Failed to create extraction path '" + path("file")
                  + "': ERR_EXISTS_ALREADY\nstub-unit-test.exe: error: Failed to create extraction "
                    "path '"
                  + path("missing\\Tolvane") + "': ERR_NO_SUCH_PATH\n",
              m_Err.contents());
}

} // namespace
