// tests/stub/stub-extractdir-test.cpp: the extraction directory: where a SYSTEM run goes, what
// an unsafe directory does to a run (owners and reparse points Wine cannot show, through the
// system-call table), the tree --path makes and what the clean-up takes of it.
#include "stub-unit-test.h"

#include "../../Installer/win/Stub/TolvStubExtractDir.h"

#include <sddl.h>

namespace {

/** The descriptor the fake security query hands back, as SDDL text. */
const wchar_t *g_pwszSddl = L"";

NTSTATUS NTAPI fakeQuerySecurity(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR pSd, ULONG cb,
                                 PULONG pcbNeeded)
{
    PSECURITY_DESCRIPTOR pSdMade = nullptr;
    ULONG cbMade = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(g_pwszSddl, SDDL_REVISION_1, &pSdMade,
                                                              &cbMade))
        return STATUS_INVALID_PARAMETER;
    *pcbNeeded = cbMade;
    NTSTATUS rcNt = STATUS_BUFFER_TOO_SMALL;
    if (cbMade <= cb) {
        memcpy(pSd, pSdMade, cbMade);
        rcNt = STATUS_SUCCESS;
    }
    LocalFree(pSdMade);
    return rcNt;
}

/** The directory's basic information with the reparse-point attribute: a junction. */
NTSTATUS NTAPI fakeJunction(HANDLE h, PIO_STATUS_BLOCK pIos, PVOID pv, ULONG cb,
                            FILE_INFORMATION_CLASS enmClass)
{
    NTSTATUS rcNt = g_rtNtCallsNative.NtQueryInformationFile(h, pIos, pv, cb, enmClass);
    if (NT_SUCCESS(rcNt) && enmClass == FileBasicInformation)
        ((FILE_BASIC_INFORMATION *)pv)->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return rcNt;
}

/** A token whose user is SYSTEM (S-1-5-18). */
NTSTATUS NTAPI fakeSystemToken(HANDLE h, TOKEN_INFORMATION_CLASS enmClass, PVOID pv, ULONG cb,
                               PULONG pcbRet)
{
    if (enmClass != TokenUser)
        return g_rtNtCallsNative.NtQueryInformationToken(h, enmClass, pv, cb, pcbRet);
    struct
    {
        TOKEN_USER User;
        SID Sid;
    } Answer = {};
    Answer.Sid = {SID_REVISION, 1, SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID}};
    if (cb < sizeof(Answer))
        return STATUS_BUFFER_TOO_SMALL;
    memcpy(pv, &Answer, sizeof(Answer));
    ((TOKEN_USER *)pv)->User.Sid = (PSID)((uint8_t *)pv + offsetof(decltype(Answer), Sid));
    *pcbRet = sizeof(Answer);
    return STATUS_SUCCESS;
}

UINT WINAPI fakeWindowsDir(LPWSTR pwsz, UINT cwc)
{
    static const wchar_t s_wszDir[] = L"C:\\work\\extract\\windows";
    if (cwc < RT_ELEMENTS(s_wszDir))
        return RT_ELEMENTS(s_wszDir);
    wcscpy(pwsz, s_wszDir);
    return RT_ELEMENTS(s_wszDir) - 1;
}

/** The run's default directory lies under g_szDir\tmp, which stands in for %TEMP%. */
class StubExtractDir : public StubUnit
{
protected:
    void SetUp() override
    {
        StubUnit::SetUp();
        ASSERT_TRUE(CreateDirectoryA(g_szDir, nullptr));
        ASSERT_TRUE(CreateDirectoryA(path("tmp").c_str(), nullptr));
        SetEnvironmentVariableA("ZEMA_TMPDIR", path("tmp").c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("ZEMA_TMPDIR", nullptr);
        StubUnit::TearDown();
    }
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

    RTSysCallOverride Token(g_rtNtCalls.NtQueryInformationToken, fakeSystemToken);
    RTSysCallOverride WinDir(g_rtWinCalls.GetSystemWindowsDirectoryW, fakeWindowsDir);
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
        g_pwszSddl = c.pwszSddl ? c.pwszSddl : L"";
        TestStream Err{"unsafe-err"};
        StdStreamsRedirect Redirect{m_Out.get(), Err.get()};
        STUBEXTRACTDIR Dir, DirMine;
        int rcDefault, rcMine;
        {
            RTSysCallOverride Security(g_rtNtCalls.NtQuerySecurityObject,
                                       c.pwszSddl ? fakeQuerySecurity
                                                  : g_rtNtCalls.NtQuerySecurityObject);
            RTSysCallOverride Attr(g_rtNtCalls.NtQueryInformationFile,
                                   c.pwszSddl ? g_rtNtCalls.NtQueryInformationFile : fakeJunction);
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

TEST_F(StubExtractDir, PathTreeIsMadeOwnerOnlyAndOnlyItsLevelsRemoved)
{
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

} // namespace
