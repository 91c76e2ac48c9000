// Installers made by the native packer, read the way Windows reads them: the container through
// FindResourceExW with language 0, the stub's own resources unchanged, the image checksum as
// imagehlp computes it. pack-fixture.sh makes the installers before this program runs.
#include "../../Installer/common/TolvStubContainer.h"
#include "../../Installer/common/TolvStubHashes.h"
#include "../testfile.h"

#include <zema/sha256.h>

#include <windows.h>
#include <imagehlp.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

/** A host path from the environment as a Windows path: Wine shows the host under drive Z:. */
std::wstring hostPath(const char *pszVar, const std::string &strTail = std::string())
{
    // An unset variable gives an empty path even when there is a tail, so callers can test for it.
    // The value must be an absolute path: "/a/b" becomes "Z:\a\b", while "a/b" would be relative
    // to the current directory of Z:.
    const char *pszHost = getenv(pszVar);
    if (!pszHost)
        return std::wstring();
    std::string str = std::string(pszHost) + strTail;
    std::wstring wstr = L"Z:";
    // The step through unsigned char keeps a byte above 0x7f from being sign-extended into a
    // different wide character.
    for (char ch : str)
        wstr += ch == '/' ? L'\\' : (wchar_t)(unsigned char)ch;
    return wstr;
}

/** A module loaded as an image resource file, freed at the end of the scope. */
class ResourceModule
{
public:
    // Both flags map the file for reading resources only: no code of the installer runs, and its
    // imports are not loaded.
    explicit ResourceModule(const std::wstring &wstrPath)
        : m_hModule(LoadLibraryExW(wstrPath.c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {}
    ~ResourceModule()
    {
        if (m_hModule)
            FreeLibrary(m_hModule);
    }
    // Null when the file could not be loaded. Check this before calling find(), because
    // FindResourceExW searches the test program itself when the module is null.
    HMODULE get() const { return m_hModule; }

    /** The bytes of a resource looked up with language 0, as the installer does; false when it
     *  is missing. */
    bool find(LPCWSTR pwszType, LPCWSTR pwszName, std::string &str) const
    {
        HRSRC hRsrc = FindResourceExW(m_hModule, pwszType, pwszName, 0);
        if (!hRsrc)
            return false;
        DWORD cb = SizeofResource(m_hModule, hRsrc);
        HGLOBAL hData = LoadResource(m_hModule, hRsrc);
        const char *pb = hData ? static_cast<const char *>(LockResource(hData)) : nullptr;
        if (!pb)
            return false;
        // The locked bytes belong to the module, so they are copied and outlive it. The explicit
        // size keeps zero bytes inside the data. On failure str keeps its former content.
        str.assign(pb, cb);
        return true;
    }

private:
    HMODULE m_hModule;
};

// Widens byte by byte without decoding, so it suits ASCII text such as the resource names of the
// container.
std::wstring widen(const std::string &str)
{
    return std::wstring(str.begin(), str.end());
}

// The position in the list counts: entry i is compared with header i, data resource i and digest
// i.
struct ExpectedPackage
{
    unsigned uArch;
    std::wstring wstrFile; // the package file the bytes must equal
    std::string strTarget;
};

/** Checks the manifest, every header, the exact bytes of every package and its SHA-256 in the
 *  hash table. */
void expectContainer(const std::wstring &wstrInstaller, const std::vector<ExpectedPackage> &aPkgs)
{
    // The ASSERT macros return from this function only, not from the test that called it, so both
    // callers make it their last step.
    ResourceModule mod(wstrInstaller);
    ASSERT_NE(nullptr, mod.get()) << "error " << GetLastError();
    std::string str;
    // The empty wide literal in front turns the narrow name macro into a wide string by literal
    // concatenation.
    ASSERT_TRUE(mod.find(RT_RCDATA, L"" STUB_RESNAME_MANIFEST, str));
    ASSERT_EQ(sizeof(STUBMANIFEST), str.size());
    STUBMANIFEST manifest;
    memcpy(&manifest, str.data(), sizeof(manifest));
    // Compares all 12 bytes, the eight characters and the four zeros after them; a string
    // comparison would stop at the first zero.
    EXPECT_EQ(0, memcmp(manifest.szSignature, "tolv$tub\0\0\0\0", 12));
    EXPECT_EQ(STUB_MANIFEST_FORMAT_VERSION, manifest.uFormatVersion);
    // Fatal, since the loop below uses the size of aPkgs to index the headers and the digests.
    ASSERT_EQ(aPkgs.size(), manifest.cPackages);
    std::string strHashes;
    ASSERT_TRUE(mod.find(RT_RCDATA, L"" STUB_RESNAME_HASHES, strHashes));
    // Receives a pointer into strHashes. That is why the table has a string of its own: str is
    // overwritten several times in each round of the loop.
    const uint8_t *pabDigests = nullptr;
    ASSERT_EQ(STUBHASHESCHECK_OK,
              stubCheckHashes(strHashes.data(), strHashes.size(), manifest.cPackages, &pabDigests));
    for (unsigned i = 0; i < aPkgs.size(); i++) {
        char szHdr[32], szBin[32];
        snprintf(szHdr, sizeof(szHdr), STUB_RESNAME_HDR_FMT, i);
        snprintf(szBin, sizeof(szBin), STUB_RESNAME_BIN_FMT, i);
        ASSERT_TRUE(mod.find(RT_RCDATA, widen(szHdr).c_str(), str)) << szHdr;
        ASSERT_EQ(sizeof(STUBPACKAGEHDR), str.size()) << szHdr;
        STUBPACKAGEHDR hdr;
        memcpy(&hdr, str.data(), sizeof(hdr));
        EXPECT_EQ(aPkgs[i].uArch, hdr.uArch) << szHdr;
        EXPECT_STREQ(szBin, hdr.szResName) << szHdr;
        EXPECT_EQ(aPkgs[i].strTarget, hdr.szTargetName) << szHdr;
        // The data is looked up by the name stored in the header, so the link from header to data
        // is tested as well.
        ASSERT_TRUE(mod.find(RT_RCDATA, widen(hdr.szResName).c_str(), str)) << hdr.szResName;
        std::string strFile = testReadFileW(aPkgs[i].wstrFile);
        // Two empty strings would compare equal, so an unreadable package file must stop the check
        // here.
        ASSERT_FALSE(strFile.empty()) << "cannot read the package file of " << szBin;
        // A plain comparison inside EXPECT_TRUE keeps the contents of whole packages out of the
        // failure message.
        EXPECT_TRUE(strFile == str) << szBin << " differs from " << aPkgs[i].strTarget;
        uint8_t abHash[RTSHA256_HASH_SIZE];
        RTSha256(str.data(), str.size(), abHash);
        // The digests lie back to back in package order: the one for i = 2 starts at 2 *
        // STUB_SHA256_SIZE.
        EXPECT_EQ(0, memcmp(abHash, pabDigests + i * STUB_SHA256_SIZE, sizeof(abHash)))
            << szBin << ": its digest in the hash table";
    }
}

// Identifies one resource by value, so that a resource listed from the stub can be looked up again
// in the packed installer.
struct ResourceRef
{
    std::wstring wstrType, wstrName; // "#n" for numbers
    WORD wLang;
};

std::wstring refName(LPCWSTR pwsz)
{
    // A numeric id arrives as a small number in the pointer itself and must not be read as a
    // string: id 14 becomes "#14". Real names are copied, as the enumeration's pointers need not
    // last beyond the callback.
    return IS_INTRESOURCE(pwsz) ? L"#" + std::to_wstring((ULONG_PTR)pwsz) : std::wstring(pwsz);
}

// Reverses refName(): "#101" becomes the id 101. For a real name the result points into wstr, so
// the string must outlive its use.
LPCWSTR refPtr(const std::wstring &wstr)
{
    return wstr[0] == L'#' ? MAKEINTRESOURCEW(_wtoi(wstr.c_str() + 1)) : wstr.c_str();
}

// The innermost of three nested callbacks: types call onName, names call this one, and it adds one
// entry per language. The list travels through lParam, and returning TRUE keeps each enumeration
// going.
BOOL CALLBACK onLanguage(HMODULE, LPCWSTR pwszType, LPCWSTR pwszName, WORD wLang, LONG_PTR lParam)
{
    reinterpret_cast<std::vector<ResourceRef> *>(lParam)->push_back(
        {refName(pwszType), refName(pwszName), wLang});
    return TRUE;
}

BOOL CALLBACK onName(HMODULE hModule, LPCWSTR pwszType, LPWSTR pwszName, LONG_PTR lParam)
{
    EnumResourceLanguagesW(hModule, pwszType, pwszName, onLanguage, lParam);
    return TRUE;
}

BOOL CALLBACK onType(HMODULE hModule, LPWSTR pwszType, LONG_PTR lParam)
{
    EnumResourceNamesW(hModule, pwszType, onName, lParam);
    return TRUE;
}

/** Every resource of a module, through the enumeration functions. */
std::vector<ResourceRef> enumerateResources(HMODULE hModule)
{
    std::vector<ResourceRef> aRefs;
    // The callbacks run before this call returns, so passing the address of a local list is valid.
    EnumResourceTypesW(hModule, onType, reinterpret_cast<LONG_PTR>(&aRefs));
    return aRefs;
}

std::string resourceBytes(HMODULE hModule, const ResourceRef &ref)
{
    HRSRC hRsrc = FindResourceExW(hModule, refPtr(ref.wstrType), refPtr(ref.wstrName), ref.wLang);
    HGLOBAL hData = hRsrc ? LoadResource(hModule, hRsrc) : nullptr;
    const char *pb = hData ? static_cast<const char *>(LockResource(hData)) : nullptr;
    // The marker text makes a resource missing from the packed installer differ from the stub's
    // bytes instead of passing as empty.
    return pb ? std::string(pb, SizeofResource(hModule, hRsrc)) : std::string("<missing>");
}

// The parameter is a file name in ZEMA_PACKED_DIR; each TEST_P below runs once for every installer
// named at the instantiation.
class PackedInstaller : public ::testing::TestWithParam<const char *>
{
protected:
    std::wstring installer() const
    {
        return hostPath("ZEMA_PACKED_DIR", std::string("/") + GetParam());
    }
};

TEST_P(PackedInstaller, CarriesEveryPackageByteForByte)
{
    ASSERT_FALSE(hostPath("ZEMA_PACKED_DIR").empty()) << "ZEMA_PACKED_DIR is not set";
    expectContainer(installer(),
                    {
                        {STUBARCH_ANY, hostPath("ZEMA_PACKAGE_DIR", "/hello.msi"), "hello.msi"},
                        {STUBARCH_AMD64, hostPath("ZEMA_PACKAGE_DIR", "/extcab.msi"), "extcab.msi"},
                        {STUBARCH_X86, hostPath("ZEMA_PACKAGE_DIR", "/data1.cab"), "data1.cab"},
                    });
}

TEST_P(PackedInstaller, KeepsEveryResourceOfTheStub)
{
    ResourceModule stub(hostPath("ZEMA_TOLVSTUB")), packed(installer());
    ASSERT_NE(nullptr, stub.get());
    ASSERT_NE(nullptr, packed.get());
    std::vector<ResourceRef> aStub = enumerateResources(stub.get());
    // At least the icon group, its images, the version block and the manifest.
    ASSERT_GE(aStub.size(), 13u);
    // These flags show that the stub really had the resources in question; the loop alone would
    // also pass on a stub without them.
    bool fIconGroup = false, fVersion = false, fManifest = false;
    for (const ResourceRef &ref : aStub) {
        fIconGroup |= ref.wstrType == L"#14" && ref.wstrName == L"#101";
        fVersion |= ref.wstrType == L"#16";
        fManifest |= ref.wstrType == L"#24";
        if (ref.wstrType == L"#16")
            continue; // it carries the product now (PackedVersionBlock)
        EXPECT_TRUE(resourceBytes(stub.get(), ref) == resourceBytes(packed.get(), ref))
            << "resource " << std::string(ref.wstrType.begin(), ref.wstrType.end()) << "/"
            << std::string(ref.wstrName.begin(), ref.wstrName.end()) << " changed";
    }
    // The 3 in the count below is the number of packages in CarriesEveryPackageByteForByte and has
    // to change with it. A stub with 13 resources gives 13 + 2 + 6 = 21.
    EXPECT_TRUE(fIconGroup && fVersion && fManifest);
    // The packed installer holds the stub's resources plus the container (the manifest, the hash
    // table, a header and the data of each package), nothing else.
    EXPECT_EQ(aStub.size() + 2 + 2 * 3, enumerateResources(packed.get()).size());
}

// A signature is stored outside the resource section, so the same expectations, the exact resource
// count included, apply to both files.
INSTANTIATE_TEST_SUITE_P(UnsignedAndSigned, PackedInstaller,
                         ::testing::Values("packed.exe", "signed.exe"));

/** A string of a file's version block, as Windows reads it; empty when there is none. */
std::wstring versionString(const std::vector<char> &ab, const wchar_t *pwszName)
{
    // Only the 040904B0 string table is searched; a string present just in another language's
    // table comes back empty.
    std::wstring wstrPath = std::wstring(L"\\StringFileInfo\\040904B0\\") + pwszName;
    void *pv = nullptr;
    UINT cch = 0;
    if (!VerQueryValueW(ab.data(), wstrPath.c_str(), &pv, &cch) || !pv)
        return std::wstring();
    return std::wstring(static_cast<const wchar_t *>(pv));
}

std::vector<char> versionBlock(const std::wstring &wstrPath)
{
    DWORD cb = GetFileVersionInfoSizeW(wstrPath.c_str(), nullptr);
    std::vector<char> ab(cb);
    // The size is 0 when the file has no version block. That and a failed read both end in an
    // empty vector, which the test checks before it queries anything.
    if (!cb || !GetFileVersionInfoW(wstrPath.c_str(), 0, cb, ab.data()))
        ab.clear();
    return ab;
}

TEST_P(PackedInstaller, VersionBlockCarriesTheFirstPackagesProduct)
{
    std::vector<char> abStub = versionBlock(hostPath("ZEMA_TOLVSTUB")),
                      abPacked = versionBlock(installer());
    ASSERT_FALSE(abStub.empty());
    ASSERT_FALSE(abPacked.empty());
    // Both pointers will point into the two vectors above, which must stay alive and unchanged
    // while they are used.
    VS_FIXEDFILEINFO *pStub = nullptr, *pPacked = nullptr;
    UINT cb = 0;
    ASSERT_TRUE(VerQueryValueW(abStub.data(), L"\\", (void **)&pStub, &cb) && pStub);
    ASSERT_TRUE(VerQueryValueW(abPacked.data(), L"\\", (void **)&pPacked, &cb) && pPacked);
    // hello.msi, the first package: "Tolvane Test Hello" 1.0.0.
    EXPECT_EQ(L"Tolvane Test Hello", versionString(abPacked, L"ProductName"));
    EXPECT_EQ(L"1.0.0", versionString(abPacked, L"ProductVersion"));
    // The high word is the major and the low word the minor number, so 1.0 is 0x00010000; the
    // remaining parts are in the LS half.
    EXPECT_EQ(0x00010000u, pPacked->dwProductVersionMS);
    EXPECT_EQ(0u, pPacked->dwProductVersionLS);
    // The file stays the stub's.
    EXPECT_EQ(pStub->dwFileVersionMS, pPacked->dwFileVersionMS);
    EXPECT_EQ(pStub->dwFileVersionLS, pPacked->dwFileVersionLS);
    EXPECT_EQ(versionString(abStub, L"FileVersion"), versionString(abPacked, L"FileVersion"));
    EXPECT_EQ(versionString(abStub, L"CompanyName"), versionString(abPacked, L"CompanyName"));
    EXPECT_EQ(versionString(abStub, L"OriginalFilename"),
              versionString(abPacked, L"OriginalFilename"));
    // Shows that the product name was really replaced: the match above would prove nothing if the
    // stub had the same name.
    EXPECT_NE(versionString(abStub, L"ProductName"), versionString(abPacked, L"ProductName"));
}

TEST(PackedChecksum, EqualsWhatImagehlpComputes)
{
    for (const char *pszName : {"packed.exe", "many.exe", "starts.exe"}) {
        DWORD dwHeaderSum = 0, dwCheckSum = 0;
        std::wstring wstr = hostPath("ZEMA_PACKED_DIR", std::string("/") + pszName);
        // Yields the checksum stored in the header and the one computed from the file; the
        // computation leaves out the stored field itself.
        ASSERT_EQ((DWORD)CHECKSUM_SUCCESS,
                  MapFileAndCheckSumW(wstr.c_str(), &dwHeaderSum, &dwCheckSum))
            << pszName;
        // Rules out the case where both sums are zero, which the comparison below would accept.
        EXPECT_NE(0u, dwCheckSum) << pszName;
        EXPECT_EQ(dwCheckSum, dwHeaderSum) << pszName;
    }
}

TEST(PackedMany, HundredAndOnePackagesUpToHdr100)
{
    std::vector<ExpectedPackage> aPkgs;
    // The bound is included: 0 to 100 makes 101 packages, p000.cab to p100.cab, so the last index
    // has three digits. Each name serves both as the source file and as the expected target name.
    for (unsigned i = 0; i <= 100; i++) {
        char szName[16];
        snprintf(szName, sizeof(szName), "p%03u.cab", i);
        aPkgs.push_back(
            {STUBARCH_ANY, hostPath("ZEMA_PACKED_DIR", std::string("/many/") + szName), szName});
    }
    expectContainer(hostPath("ZEMA_PACKED_DIR", "/many.exe"), aPkgs);
}

} // namespace
