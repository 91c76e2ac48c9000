// tests/stub/stub-extract-test.cpp: extraction and verification: writing failures, packages held
// and checked, what a damaged container leaves.
#include "stub-unit-test.h"

#include "internal/sha256.h"

namespace {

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
    stubRemoveTempItems(g_szDir);
    EXPECT_TRUE(registryEmpty());
    EXPECT_FALSE(exists(g_szDir));
    // A directory that exists is reused and reported as not created.
    ASSERT_TRUE(CreateDirectoryA(g_szDir, nullptr));
    ASSERT_EQ(0, stubExtractPackages(2, g_szDir, true, &fCreated));
    EXPECT_FALSE(fCreated);
    EXPECT_TRUE(exists(path("second.cab")));
    EXPECT_EQ("", m_Err.contents());
}

/* --- Verified packages ----------------------------------------------------------------------- */

/** What another process can do to a package file: each answer is the Windows error, 0 for done. */
struct TAMPERING
{
    DWORD uWrite, uRename, uDelete;
    bool operator==(const TAMPERING &) const = default;
};

void PrintTo(const TAMPERING &t, std::ostream *pOs)
{
    *pOs << "write " << t.uWrite << ", rename " << t.uRename << ", delete " << t.uDelete;
}

/** Tries to rewrite, rename (and rename back) and delete pszPath, as an attacker would. */
TAMPERING tamper(const std::string &strPath)
{
    TAMPERING t = {};
    HANDLE h = g_rtWinCallsNative.CreateFileW(
        std::wstring(strPath.begin(), strPath.end()).c_str(), GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        t.uWrite = GetLastError();
    else {
        DWORD cb = 0;
        g_rtWinCallsNative.WriteFile(h, "tampered", 8, &cb, nullptr);
        CloseHandle(h);
    }
    std::string strMoved = strPath + ".moved";
    if (!MoveFileExA(strPath.c_str(), strMoved.c_str(), 0))
        t.uRename = GetLastError();
    else
        MoveFileExA(strMoved.c_str(), strPath.c_str(), 0);
    if (!DeleteFileA(strPath.c_str()))
        t.uDelete = GetLastError();
    return t;
}

TEST_F(StubUnit, VerifiedPackagesAreHeldUntilTheCleanUp)
{
    bool fCreated = false;
    ASSERT_EQ(0, stubExtractPackages(2, g_szDir, false, &fCreated));
    // Windows Installer reads with read sharing only; that works while the installer holds them.
    HANDLE hReader = CreateFileA(path("first.cab").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, hReader);
    CloseHandle(hReader);
    const TAMPERING Refused = {ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION,
                               ERROR_SHARING_VIOLATION};
    for (const char *psz : {"first.cab", "second.cab"})
        EXPECT_EQ(Refused, tamper(path(psz))) << psz;
    stubRemoveTempItems(g_szDir);
    EXPECT_TRUE(registryEmpty());
    EXPECT_FALSE(exists(g_szDir));

    // An extract-only run checks the packages and lets them go.
    ASSERT_EQ(0, stubExtractPackages(2, g_szDir, true, &fCreated));
    EXPECT_EQ(TAMPERING{}, tamper(path("first.cab")));
    EXPECT_EQ("", m_Err.contents());
}

/** The package whose hold open is intercepted, and what the fake does to it first, as another
 *  process could between the installer's write and its hold. */
const char *g_pszRewriteBeforeHold = nullptr;
enum class REWRITE
{
    Overwrite,    // other bytes at the start, same size
    OverwriteEnd, // other bytes at the end, same size
    Append,       // the package's bytes, then more
    Truncate,     // the package's first bytes only
};
REWRITE g_enmRewrite = REWRITE::Overwrite;

HANDLE WINAPI rewriteBeforeHold(LPCWSTR pwszPath, DWORD fAccess, DWORD fShare,
                                LPSECURITY_ATTRIBUTES pSa, DWORD uDisposition, DWORD fFlags,
                                HANDLE hTemplate)
{
    std::wstring wstrName(g_pszRewriteBeforeHold,
                          g_pszRewriteBeforeHold + strlen(g_pszRewriteBeforeHold));
    if (uDisposition == OPEN_EXISTING && !(fAccess & GENERIC_WRITE) && !(fAccess & FILE_WRITE_DATA)
        && wcsstr(pwszPath, wstrName.c_str())) {
        HANDLE h = g_rtWinCallsNative.CreateFileW(pwszPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                  OPEN_EXISTING, 0, nullptr);
        DWORD cb = 0;
        if (g_enmRewrite == REWRITE::Append)
            SetFilePointer(h, 0, nullptr, FILE_END);
        else if (g_enmRewrite == REWRITE::OverwriteEnd)
            SetFilePointer(h, -8, nullptr, FILE_END);
        else if (g_enmRewrite == REWRITE::Truncate) {
            SetFilePointer(h, GetFileSize(h, nullptr) / 2, nullptr, FILE_BEGIN);
            SetEndOfFile(h);
        }
        if (g_enmRewrite != REWRITE::Truncate)
            g_rtWinCallsNative.WriteFile(h, "tampered", 8, &cb, nullptr);
        CloseHandle(h);
    }
    return g_rtWinCallsNative.CreateFileW(pwszPath, fAccess, fShare, pSa, uDisposition, fFlags,
                                          hTemplate);
}

/** A file that differs from the container is damaged, though the container's bytes match their
 *  digest: the file is compared with them, byte for byte and to its end, also when the
 *  comparison is cut into many pieces that several threads take. */
TEST_F(StubUnit, PackageRewrittenBeforeTheHoldIsRefusedAndNothingStays)
{
    static const struct
    {
        const char *pszName;
        REWRITE enmRewrite;
        const char *pszErr;
    } s_aCases[] = {
        {"first.cab", REWRITE::Overwrite, "Package #0 (first.cab) is damaged: SHA-256 mismatch."},
        {"first.cab", REWRITE::OverwriteEnd,
         "Package #0 (first.cab) is damaged: SHA-256 mismatch."},
        {"first.cab", REWRITE::Append, "Package #0 (first.cab) is damaged: SHA-256 mismatch."},
        {"first.cab", REWRITE::Truncate, "Package #0 (first.cab) is damaged: SHA-256 mismatch."},
        // The first package, checked and held already, goes with the run.
        {"second.cab", REWRITE::Overwrite, "Package #1 (second.cab) is damaged: SHA-256 mismatch."},
        {"second.cab", REWRITE::Append, "Package #1 (second.cab) is damaged: SHA-256 mismatch."},
    };
    // The installer's own ways (this small payload checked by the run's own thread), and pieces
    // of 4 KiB + 1 on the checking threads (first.cab is 64 KiB).
    for (uint64_t cbPiece : {0u, 4097u})
        for (const auto &c : s_aCases) {
            stubVerifyPieceSize(cbPiece);
            std::string strCase = std::string(c.pszName) + " rewrite "
                                  + std::to_string((int)c.enmRewrite) + " piece "
                                  + std::to_string(cbPiece);
            RTDirDeleteTree(g_szDir, 0);
            TestStream Err{"tamper-err"};
            StdStreamsRedirect Redirect{m_Out.get(), Err.get()};
            g_pszRewriteBeforeHold = c.pszName;
            g_enmRewrite = c.enmRewrite;
            bool fCreated = false;
            int rcExit;
            {
                RTSysCallOverride Fault(g_rtWinCalls.CreateFileW, rewriteBeforeHold);
                rcExit = stubExtractPackages(2, g_szDir, false, &fCreated);
            }
            EXPECT_EQ(1, rcExit) << strCase;
            EXPECT_EQ(std::string("stub-unit-test.exe: error: ") + c.pszErr + "\n", Err.contents())
                << strCase;
            EXPECT_TRUE(registryEmpty()) << strCase;
            EXPECT_FALSE(exists(g_szDir)) << strCase;
        }
    // Untouched, the same pieces extract.
    stubVerifyPieceSize(4097);
    bool fCreated = false;
    EXPECT_EQ(0, stubExtractPackages(2, g_szDir, false, &fCreated));
    stubVerifyPieceSize(0);
    EXPECT_EQ("", m_Err.contents());
}

/** The container's bytes of package iPackage, made writable for as long as the object lives. */
/** Packages read from the mapped image for the scope, so that bytes changed there are what the
 *  extraction reads (as for an installer whose file cannot be proven to be its image). */
struct FORCEIMAGE
{
    FORCEIMAGE() { stubPayloadForceImage(true); }
    ~FORCEIMAGE() { stubPayloadForceImage(false); }
};

class WritablePackageData
{
public:
    explicit WritablePackageData(unsigned iPackage)
    {
        char szName[16];
        snprintf(szName, sizeof(szName), "BIN_%02u", iPackage);
        HRSRC hRes = FindResourceExA(nullptr, MAKEINTRESOURCEA(10), szName, 1033);
        m_pb = hRes ? static_cast<uint8_t *>(LockResource(LoadResource(nullptr, hRes))) : nullptr;
        m_cb = hRes ? SizeofResource(nullptr, hRes) : 0;
        if (m_pb && !VirtualProtect(m_pb, m_cb, PAGE_READWRITE, &m_fOldProtect))
            m_pb = nullptr;
    }
    ~WritablePackageData()
    {
        DWORD fIgnored;
        if (m_pb)
            VirtualProtect(m_pb, m_cb, m_fOldProtect, &fIgnored);
    }
    uint8_t *data() const { return m_pb; }
    size_t size() const { return m_cb; }

private:
    uint8_t *m_pb = nullptr;
    size_t m_cb = 0;
    DWORD m_fOldProtect = 0;
};

/** Bytes in the container that do not hash to their digest are damaged, though the file on disk
 *  is exactly those bytes. The bytes are changed in the mapped image, so the packages are read
 *  from it (as for an installer whose file cannot be proven to be its image); the bytes read
 *  from the installer's file are checked end to end, on installers with damaged tables. */
TEST_F(StubUnit, ContainerBytesThatDoNotMatchTheirDigestAreRefused)
{
    FORCEIMAGE ForceImage;
    static const struct
    {
        unsigned iPackage;
        size_t offByte; // the byte flipped
        const char *pszErr;
    } s_aCases[] = {
        {0, 0, "Package #0 (first.cab) is damaged: SHA-256 mismatch."},
        {0, 64 * 1024 - 1, "Package #0 (first.cab) is damaged: SHA-256 mismatch."},
        {1, 3, "Package #1 (second.cab) is damaged: SHA-256 mismatch."},
    };
    for (const auto &c : s_aCases) {
        std::string strCase =
            "package " + std::to_string(c.iPackage) + " byte " + std::to_string(c.offByte);
        RTDirDeleteTree(g_szDir, 0);
        TestStream Err{"container-err"};
        StdStreamsRedirect Redirect{m_Out.get(), Err.get()};
        WritablePackageData Data(c.iPackage);
        ASSERT_NE(nullptr, Data.data()) << strCase;
        ASSERT_LT(c.offByte, Data.size()) << strCase;
        Data.data()[c.offByte] ^= 0x5A;
        bool fCreated = false;
        int rcExit = stubExtractPackages(2, g_szDir, false, &fCreated);
        Data.data()[c.offByte] ^= 0x5A;
        EXPECT_EQ(1, rcExit) << strCase;
        EXPECT_EQ(std::string("stub-unit-test.exe: error: ") + c.pszErr + "\n", Err.contents())
            << strCase;
        EXPECT_TRUE(registryEmpty()) << strCase;
        EXPECT_FALSE(exists(g_szDir)) << strCase;
    }
    // The same container, restored, extracts.
    bool fCreated = false;
    EXPECT_EQ(0, stubExtractPackages(2, g_szDir, false, &fCreated));
    EXPECT_EQ("", m_Err.contents());
}

/** The installer's checks on each block function the digest has: the processor's SHA
 *  instructions are taken whenever it has them, so without the switch a verified extraction
 *  would never run the scalar form on such a machine. */
TEST_F(StubUnit, VerifiedExtractionOnEveryBlockPath)
{
    FORCEIMAGE ForceImage; // the damaged byte below is the mapped image's
    for (RTSHA256PATH enmPath : {RTSHA256PATH_SCALAR, RTSHA256PATH_SHANI}) {
        if (!rtSha256ForcePath(enmPath)) {
            EXPECT_NE(RTSHA256PATH_SCALAR, enmPath) << "the scalar form is always there";
            continue;
        }
        std::string const strPath = enmPath == RTSHA256PATH_SCALAR ? "scalar" : "SHA instructions";
        RTDirDeleteTree(g_szDir, 0);
        bool fCreated = false;
        EXPECT_EQ(0, stubExtractPackages(2, g_szDir, false, &fCreated)) << strPath;
        EXPECT_TRUE(exists(path("second.cab"))) << strPath;
        stubRemoveTempItems(g_szDir);
        // A byte changed in the container is found on this path too, past the first block.
        WritablePackageData Data(0);
        ASSERT_NE(nullptr, Data.data());
        ASSERT_LT(64u * 1024 - 1, Data.size());
        Data.data()[64 * 1024 - 1] ^= 0x01;
        EXPECT_EQ(1, stubExtractPackages(2, g_szDir, false, &fCreated)) << strPath;
        Data.data()[64 * 1024 - 1] ^= 0x01;
        EXPECT_FALSE(exists(path("first.cab"))) << strPath;
    }
    rtSha256ForcePath(RTSHA256PATH_AUTO);
    std::string const strLine =
        "stub-unit-test.exe: error: Package #0 (first.cab) is damaged: SHA-256 mismatch.\n";
    EXPECT_EQ(strLine, m_Err.contents().substr(0, strLine.size()));
}

TEST_F(StubUnit, EmptyPackageDataIsAnExtractionError)
{
    // The seventh package, beyond the manifest's count, has an empty data resource.
    bool fCreated = false;
    EXPECT_EQ(1, stubExtractPackages(7, g_szDir, true, &fCreated));
    EXPECT_FALSE(exists(path("empty.cab")));
    // The container is checked before anything is written.
    EXPECT_FALSE(exists(path("other.msi")));
    EXPECT_EQ("stub-unit-test.exe: error: Error extracting package #6: ERR_NO_DATA_AVAILABLE\n",
              m_Err.contents());
}

TEST_F(StubUnit, UnknownArchitecturesAreWrittenOnlyByExtractOnly)
{
    static const char *const s_apszAll[] = {"first.cab", "second.cab", "plain.msi", "odd3.msi",
                                            "odd255.msi"};
    RTSysCallOverride Lookup(g_rtWinCalls.GetProcAddress, fakeGetProcAddress);
    for (HOSTKIND enmHost : {HOSTKIND::Reports32, HOSTKIND::Reports64})
        for (bool fExtractOnly : {false, true}) {
            g_enmHost = enmHost;
            RTDirDeleteTree(g_szDir, 0);
            bool fCreated = false;
            ASSERT_EQ(0, stubExtractPackages(5, g_szDir, fExtractOnly, &fCreated));
            for (const char *pszName : s_apszAll) {
                bool const fOdd = strncmp(pszName, "odd", 3) == 0;
                EXPECT_EQ(fExtractOnly || !fOdd, exists(path(pszName)))
                    << pszName << (fExtractOnly ? " extract-only" : " normal") << " on a "
                    << (enmHost == HOSTKIND::Reports64 ? "64" : "32") << "-bit host";
            }
            stubReleaseTempItems();
        }
    EXPECT_EQ("", m_Err.contents());
}

/** One run of the installer's main routine with Windows Installer, the certificate store, the
 *  message boxes and the host query faked. */
BOOL WINAPI readFails(HANDLE, LPVOID, DWORD, LPDWORD pcbRead, LPOVERLAPPED)
{
    *pcbRead = 0;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST_F(StubUnit, PackageThatCannotBeReadBackIsRefused)
{
    bool fCreated = false;
    int rcExit;
    {
        RTSysCallOverride Fault(g_rtWinCalls.ReadFile, readFails);
        rcExit = stubExtractPackages(2, g_szDir, false, &fCreated);
    }
    EXPECT_EQ(1, rcExit);
    EXPECT_EQ("stub-unit-test.exe: error: Error extracting package #0: ERR_PERMISSION_DENIED\n",
              m_Err.contents());
    EXPECT_TRUE(registryEmpty());
    EXPECT_FALSE(exists(g_szDir));
}

} // namespace

/** The packages' bytes read from views of the program's own file are the bytes of its mapped
 *  image, at every offset and in pieces of any size (views replaced as the reads move on); a
 *  record that does not lie in the image's file bytes is used where it lies, and so is every
 *  record once the file is closed or kept out. */
TEST(StubPayload, FileBytesAreTheImageBytes)
{
    static STUBCONTAINERVIEW s_View;
    stubOpenContainerView(&s_View);
    ASSERT_EQ(SUCCESS, s_View.rcManifest);
    ASSERT_TRUE(stubPayloadOpen());
    EXPECT_TRUE(stubPayloadFromFile());
    unsigned cChecked = 0;
    for (unsigned i = 0; i < s_View.cPackages; i++) {
        const STUBRECORD &Data = s_View.aPackages[i].Data;
        if (RT_FAILURE(s_View.aPackages[i].rcData) || !Data.pvData)
            continue;
        const uint8_t *pbImage = static_cast<const uint8_t *>(Data.pvData);
        for (size_t cbPiece : {size_t(1), size_t(4095), size_t(65536)}) {
            STUBPAYLOADVIEW View(STUBPAYLOADVIEW::kcbSmall);
            for (size_t off = 0, cb = 0; off < Data.cbData; off += cb) {
                int rc = SUCCESS;
                const uint8_t *pb = static_cast<const uint8_t *>(
                    View.bytes(&Data, off, std::min(cbPiece, Data.cbData - off), &cb, &rc));
                ASSERT_NE(nullptr, pb) << "package " << i << " offset " << off << ": " << rc;
                ASSERT_TRUE(cb > 0 && cb <= cbPiece) << "package " << i << " offset " << off;
                ASSERT_NE(pbImage + off, pb) << "package " << i << ": read from the image";
                ASSERT_EQ(0, memcmp(pb, pbImage + off, cb)) << "package " << i << " offset " << off;
                // Read into a buffer of the caller's, as the checking threads take them.
                std::vector<uint8_t> abBuf(cb, 0xA5);
                ASSERT_EQ(static_cast<const void *>(abBuf.data()),
                          stubPayloadRead(&Data, off, cb, abBuf.data(), &rc))
                    << "package " << i << " offset " << off;
                ASSERT_EQ(0, memcmp(abBuf.data(), pbImage + off, cb))
                    << "package " << i << " offset " << off;
            }
        }
        cChecked++;
        // A copy outside the image, as a reader may hand out, is used in place.
        std::vector<uint8_t> abCopy(pbImage, pbImage + Data.cbData);
        STUBRECORD Copy = Data;
        Copy.pvData = abCopy.data();
        STUBPAYLOADVIEW View(STUBPAYLOADVIEW::kcbSmall);
        int rc = SUCCESS;
        size_t cb = 0;
        EXPECT_EQ(abCopy.data() + 1, View.bytes(&Copy, 1, 1, &cb, &rc));
        EXPECT_EQ(1u, cb);
        uint8_t bBuf = 0;
        EXPECT_EQ(abCopy.data() + 1, stubPayloadRead(&Copy, 1, 1, &bBuf, &rc));
    }
    EXPECT_GE(cChecked, 2u);

    stubPayloadClose();
    EXPECT_FALSE(stubPayloadFromFile());
    const STUBRECORD &First = s_View.aPackages[0].Data;
    {
        STUBPAYLOADVIEW View(STUBPAYLOADVIEW::kcbSmall);
        int rc = SUCCESS;
        size_t cb = 0;
        EXPECT_EQ(static_cast<const uint8_t *>(First.pvData) + 2,
                  View.bytes(&First, 2, 1, &cb, &rc));
        uint8_t bBuf = 0;
        EXPECT_EQ(static_cast<const uint8_t *>(First.pvData) + 2,
                  stubPayloadRead(&First, 2, 1, &bBuf, &rc));
    }
    stubPayloadForceImage(true);
    EXPECT_FALSE(stubPayloadOpen());
    stubPayloadForceImage(false);
}
