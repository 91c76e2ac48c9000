// tests/packer/product-facts-test.cpp: what tolvpack reads from the packages (wixl-built test
// packages): each pack-time refusal with its exact line, exit code 1 and no output; the warnings
// and --strict; the listing's product and cabinet facts, the JSON ones read back with a JSON
// parser; the version block that carries the product.
#include "ContainerReader.h"
#include "PackIo.h"
#include "PackWriter.h"
#include "VersionBlock.h"
#include "test-stub.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace tolvpack;

namespace {

using Bytes = std::vector<uint8_t>;

struct CliRun
{
    int iExit = -1;
    std::string strOut, strErr;
};

std::string readText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProductFacts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path()
                / ("tolvpack-facts-" + std::to_string(getpid()) + "-"
                   + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        Bytes ab = test::makeTestStub();
        std::ofstream(m_dir / "TolvStub.exe", std::ios::binary)
            .write(reinterpret_cast<const char *>(ab.data()), std::streamsize(ab.size()));
        // Files the packages cannot be read as: the signatures the packer checks, and no more.
        std::ofstream(m_dir / "fake.msi", std::ios::binary)
            << "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1 and then no compound file";
        std::ofstream(m_dir / "fake.cab", std::ios::binary) << "MSCF and then no cabinet";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    /** tolvpack with its arguments (each quoted by the caller where needed), run in the
     *  package directory, so the lines name the packages as given. */
    CliRun run(const std::string &strArgs)
    {
        std::string strCmd = "cd '" + std::string(ZEMA_PACKAGE_DIR) + "' && '" ZEMA_TOLVPACK "' "
                             + strArgs + " >'" + (m_dir / "out.txt").string() + "' 2>'"
                             + (m_dir / "err.txt").string() + "'";
        int iStatus = system(strCmd.c_str());
        CliRun r;
        r.iExit = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
        r.strOut = readText(m_dir / "out.txt");
        r.strErr = readText(m_dir / "err.txt");
        return r;
    }
    std::string packArgs(const std::string &strPackages)
    {
        return "-q -o '" + (m_dir / "out.exe").string() + "' --stub '"
               + (m_dir / "TolvStub.exe").string() + "' " + strPackages;
    }
    std::string fake(const char *pszName) { return "'" + (m_dir / pszName).string() + "'"; }

    fs::path m_dir;
};

const std::string kProductCode = "{6E8A0C2D-4F1B-4D3A-9C5E-7B9D1F3A5C20}";
const std::string kHelloCode = "{7A3F2E4C-9B1D-4E6A-8C2F-1D5E7B9A0C31}";

TEST_F(ProductFacts, InstallersThatCannotWorkAreRefusedWithTheirLine)
{
    const struct
    {
        const char *pszPackages;
        std::string strLine; // the one line on standard error
    } aTests[] = {
        // An external cabinet the Media table names, not packed.
        {"extcab.msi",
         "tolvpack: 'extcab.msi': its Media table names the external cabinet 'data1.cab', which "
         "is not packed: add data1.cab to the packages"},
        // A 64-bit package with no prefix, under any: and under x86:.
        {"hello64.msi",
         "tolvpack: 'hello64.msi': a 64-bit package (Template 'x64;1033') with no prefix would "
         "be tried on 32-bit Windows, where it can only fail: give it the amd64: prefix"},
        {"ANY:hello64.msi",
         "tolvpack: 'ANY:hello64.msi': a 64-bit package (Template 'x64;1033') under any: would "
         "be tried on 32-bit Windows, where it can only fail: give it the amd64: prefix"},
        {"x86:hello64.msi",
         "tolvpack: 'x86:hello64.msi': a 64-bit package (Template 'x64;1033') under x86: would "
         "be tried on 32-bit Windows only, where it can only fail: give it the amd64: prefix"},
        // Two builds of one product that one Windows would both install.
        {"product1.msi product2.msi",
         "tolvpack: 'product2.msi': the same ProductCode " + kProductCode
             + " as 'product1.msi', and 32-bit Windows would install both: pack one build of "
               "the product"},
        {"hello.msi amd64:hello64.msi",
         "tolvpack: 'amd64:hello64.msi': the same ProductCode " + kHelloCode
             + " as 'hello.msi', and 64-bit Windows would install both: pack one build of the "
               "product"},
    };
    for (const auto &t : aTests) {
        CliRun r = run(packArgs(t.pszPackages));
        EXPECT_EQ(1, r.iExit) << t.pszPackages;
        EXPECT_EQ(t.strLine + "\n", r.strErr) << t.pszPackages;
        EXPECT_FALSE(fs::exists(m_dir / "out.exe")) << t.pszPackages;
    }
    // A database libmsi cannot open: libmsi's own words stay out of the line, which is one.
    CliRun r = run(packArgs(fake("fake.msi")));
    EXPECT_EQ(1, r.iExit);
    EXPECT_EQ("tolvpack: " + fake("fake.msi")
                  + ": not a Windows Installer database libmsi can read (it does not open as a "
                    "database): pack the package Windows Installer is to install\n",
              r.strErr);
    EXPECT_FALSE(fs::exists(m_dir / "out.exe"));
}

TEST_F(ProductFacts, WhatCanWorkIsPacked)
{
    for (const char *pszPackages : {
             "extcab.msi data1.cab",                  // the cabinet beside its package
             "extcab.msi --name DATA1.CAB data1.cab", // names compared as the installer does
             "amd64:hello64.msi",                     // 64-bit only
             "amd64:hello.msi",                       // a 32-bit package installs on 64-bit too
             "x86:product1.msi amd64:product2.msi",   // one product, never both on one Windows
             "x86:hello.msi --name hello64.msi x64:hello64.msi",
         }) {
        CliRun r = run(packArgs(pszPackages));
        EXPECT_EQ(0, r.iExit) << pszPackages << ": " << r.strErr;
        EXPECT_TRUE(fs::exists(m_dir / "out.exe")) << pszPackages;
        fs::remove(m_dir / "out.exe");
    }
}

TEST_F(ProductFacts, WarningsPackAndStrictRefuses)
{
    const struct
    {
        std::string strPackages;
        std::string strWarning; // without "tolvpack: warning: "
    } aTests[] = {
        {"hello.msi spare.cab",
         "'spare.cab': no packed .msi names this cabinet in its Media table (it is extracted "
         "and never used)"},
        {"hello.msi amd64:extcab.msi x86:data1.cab",
         "'x86:data1.cab': 'amd64:extcab.msi' installs from this cabinet on 64-bit Windows, "
         "which does not get it: give the cabinet any: or the package's prefix"},
        {"hello.msi " + fake("fake.cab"),
         fake("fake.cab") + ": not a cabinet libgcab can read (Unexpected early end-of-stream)"},
    };
    for (const auto &t : aTests) {
        CliRun r = run(packArgs(t.strPackages));
        EXPECT_EQ(0, r.iExit) << t.strPackages << ": " << r.strErr;
        EXPECT_EQ("tolvpack: warning: " + t.strWarning + "\n", r.strErr) << t.strPackages;
        EXPECT_TRUE(fs::exists(m_dir / "out.exe")) << t.strPackages;
        fs::remove(m_dir / "out.exe");
        r = run(packArgs("--strict " + t.strPackages));
        EXPECT_EQ(1, r.iExit) << t.strPackages;
        EXPECT_EQ("tolvpack: " + t.strWarning + " (refused: --strict)\n", r.strErr)
            << t.strPackages;
        EXPECT_FALSE(fs::exists(m_dir / "out.exe")) << t.strPackages;
    }
}

TEST_F(ProductFacts, ListingShowsWhatEachPackageSays)
{
    CliRun r = run(packArgs("hello.msi amd64:extcab.msi data1.cab product2.msi"));
    ASSERT_EQ(0, r.iExit) << r.strErr;
    r = run("--list '" + (m_dir / "out.exe").string() + "'");
    EXPECT_EQ(0, r.iExit) << r.strErr;
    const char *apszLines[] = {
        "product (version block): Tolvane Test Hello 1.0.0 (fixed 1.0.0.0)\n",
        "products:\n"
        "  #  file          product               version  product code                        "
        "    template         cabinets\n"
        "  0  hello.msi     Tolvane Test Hello    1.0.0    {7A3F2E4C-9B1D-4E6A-8C2F-1D5E7B9A0C31}"
        "  Intel;1033       #hello.cab\n"
        "  1  extcab.msi    Tolvane Test Cabinet  1.0.0    {3E9B7C1A-5D2F-4B8E-9A6C-0F4D2E8B1C57}"
        "  Intel;1033       data1.cab\n"
        "  3  product2.msi  Tolvane Test Product  1.1.0.7  {6E8A0C2D-4F1B-4D3A-9C5E-7B9D1F3A5C20}"
        "  Intel;1033,1031  #product.cab\n"
        "cabinets:\n"
        "  #  file       files\n"
        "  2  data1.cab  CabTxt\n",
    };
    for (const char *psz : apszLines)
        EXPECT_NE(std::string::npos, r.strOut.find(psz)) << psz << "\nin:\n" << r.strOut;

    // The JSON facts through a JSON parser, one line per package.
    r = run(
        "--list --json '" + (m_dir / "out.exe").string()
        + "' | python3 -c '"
          "import json, sys\n"
          "d = json.load(sys.stdin)\n"
          "print(d[\"facts\"], d[\"product_name\"], d[\"product_version\"], "
          "d[\"product_version_fixed\"], d[\"stub_version\"])\n"
          "for p in d[\"packages\"]:\n"
          "    m = p.get(\"msi\")\n"
          "    if m: print(p[\"index\"], m[\"problem\"], m[\"product_name\"], "
          "m[\"product_version\"], m[\"product_code\"], m[\"upgrade_code\"], m[\"manufacturer\"], "
          "m[\"platform\"], \",\".join(m[\"languages\"]), m[\"cabinets\"])\n"
          "    else: print(p[\"index\"], p[\"cab\"])\n"
          "'");
    EXPECT_EQ(0, r.iExit) << r.strErr;
    EXPECT_EQ("True Tolvane Test Hello 1.0.0 1.0.0.0 1.2.3.4\n"
              "0 None Tolvane Test Hello 1.0.0 "
                  + kHelloCode
                  + " {2C8E4B6A-1F3D-4A5B-9E7C-6D0F2B4A8E13} Tolvane Intel 1033 "
                    "{'embedded': ['hello.cab'], 'external': []}\n"
                    "1 None Tolvane Test Cabinet 1.0.0 {3E9B7C1A-5D2F-4B8E-9A6C-0F4D2E8B1C57} "
                    "{8B2D6F0A-4C1E-4D7B-B3A9-5E7C9F1D3B64} Tolvane Intel 1033 "
                    "{'embedded': [], 'external': ['data1.cab']}\n"
                    "2 {'problem': None, 'files': ['CabTxt']}\n"
                    "3 None Tolvane Test Product 1.1.0.7 "
                  + kProductCode
                  + " {5B1D3F7A-9C2E-4A6B-8D0F-2E4A6C8B0D19} Tolvane Intel 1033,1031 "
                    "{'embedded': ['product.cab'], 'external': []}\n",
              r.strOut);
}

TEST_F(ProductFacts, UnreadablePackagesInAnInstallerAreListedNotBroken)
{
    // Packed by an older packer, or by hand: the container is sound, the packages are not.
    PackRequest req;
    req.strStub = (m_dir / "TolvStub.exe").string();
    req.strOutput = (m_dir / "out.exe").string();
    for (const std::string &str : {std::string(ZEMA_PACKAGE_DIR "/hello.msi"),
                                   (m_dir / "fake.msi").string(), (m_dir / "fake.cab").string()})
        req.aPackages.push_back(parsePackageArg(str));
    std::string strError;
    ASSERT_TRUE(packInstaller(req, nullptr, strError)) << strError;
    CliRun r = run("--list '" + (m_dir / "out.exe").string() + "'");
    EXPECT_EQ(0, r.iExit) << r.strErr;
    EXPECT_EQ("", r.strErr);
    for (const char *psz : {"\n  1  fake.msi   (cannot read: it does not open as a database)\n",
                            "\n  2  fake.cab  (cannot read: Unexpected early end-of-stream)\n"})
        EXPECT_NE(std::string::npos, r.strOut.find(psz)) << psz << "\nin:\n" << r.strOut;
}

TEST_F(ProductFacts, AReaderThatCrashesCostsOnlyThePackagesFacts)
{
    // One byte of hello.msi changed where libmsi follows it without a check: it crashes on the
    // file. The packer reads every package in a child process, so the crash is the package's
    // problem: the pack is refused with its line, the listing of an installer that carries it
    // shows it and ends as any other.
    std::string strMsi = readText(fs::path(ZEMA_PACKAGE_DIR) / "hello.msi");
    ASSERT_GT(strMsi.size(), 6273u);
    strMsi[6273] = char(204);
    std::ofstream(m_dir / "crash.msi", std::ios::binary) << strMsi;
    const std::string strWhy = "its reader crashed on it (signal 11)";
    CliRun r = run(packArgs(fake("crash.msi")));
    EXPECT_EQ(1, r.iExit);
    EXPECT_EQ("tolvpack: " + fake("crash.msi")
                  + ": not a Windows Installer database libmsi can "
                    "read ("
                  + strWhy + "): pack the package Windows Installer is to install\n",
              r.strErr);

    PackRequest req;
    req.strStub = (m_dir / "TolvStub.exe").string();
    req.strOutput = (m_dir / "out.exe").string();
    req.aPackages.push_back(parsePackageArg((m_dir / "crash.msi").string()));
    req.aPackages.push_back(parsePackageArg(ZEMA_PACKAGE_DIR "/data1.cab"));
    std::string strError;
    ASSERT_TRUE(packInstaller(req, nullptr, strError)) << strError;
    r = run("--list --json '" + (m_dir / "out.exe").string()
            + "' | python3 -c '"
              "import json, sys\n"
              "d = json.load(sys.stdin)\n"
              "print(d[\"problems\"], d[\"packages\"][0][\"msi\"][\"problem\"], "
              "d[\"packages\"][1][\"cab\"][\"files\"])\n"
              "'");
    EXPECT_EQ("[] " + strWhy + " ['CabTxt']\n", r.strOut) << r.strErr;
}

TEST_F(ProductFacts, VersionBlockCarriesTheProduct)
{
    const struct
    {
        const char *pszArgs;
        const char *pszName, *pszVersion, *pszFixed;
    } aTests[] = {
        {"hello.msi product2.msi", "Tolvane Test Hello", "1.0.0", "1.0.0.0"}, // the first .msi
        {"--product-version 2.3.4.5 hello.msi", "Tolvane Test Hello", "2.3.4.5", "2.3.4.5"},
        {"--product-name 'Acme Suite' --product-version 7.1.65535 data1.cab", "Acme Suite",
         "7.1.65535", "7.1.65535.0"},
        {"data1.cab", "", "", "0.0.0.0"}, // nothing to name: the stub's block as it is
    };
    for (const auto &t : aTests) {
        CliRun r = run(packArgs(t.pszArgs));
        ASSERT_TRUE(fs::exists(m_dir / "out.exe")) << t.pszArgs << ": " << r.strErr;
        // Read back independently of the packer's own tree: the block's UTF-16 strings and the
        // fixed info at its place.
        std::string strImage = readText(m_dir / "out.exe");
        MemorySource src(strImage.data(), strImage.size());
        ContainerListing listing;
        std::string strError;
        ASSERT_TRUE(readContainer(src, false, listing, strError)) << strError;
        EXPECT_EQ(t.pszName, listing.strProductName) << t.pszArgs;
        EXPECT_EQ(t.pszVersion, listing.strProductVersion) << t.pszArgs;
        EXPECT_EQ(t.pszFixed, listing.strProductFixed) << t.pszArgs;
        EXPECT_EQ("1.2.3.4", listing.strStubVersion) << t.pszArgs << ": the file version stays";
        fs::remove(m_dir / "out.exe");
    }
    CliRun r = run(packArgs("--product-version 1.2.65536 hello.msi"));
    EXPECT_EQ(1, r.iExit);
    EXPECT_EQ("tolvpack: '--product-version 1.2.65536': not X.Y.Z[.W] (numbers up to 65535)\n",
              r.strErr);
}

TEST(VersionBlock, WritesBackWhatItReadsAndSetsOnlyTheProduct)
{
    // A block as resource compilers write it: fixed info, one string table, the translation.
    VersionNode root;
    root.strKey = u"VS_VERSION_INFO";
    root.abValue = test::makeVersionBlock(1, 2, 3, 4);
    root.abValue.erase(root.abValue.begin(), root.abValue.begin() + 40);
    root.abValue.resize(52);
    VersionNode info{u"StringFileInfo", true, u"", {}, {}};
    VersionNode table{u"040904B0", true, u"", {}, {}};
    table.aChildren.push_back({u"FileVersion", true, u"1.2.3.4", {}, {}});
    table.aChildren.push_back({u"ProductName", true, u"Tolvane", {}, {}});
    info.aChildren.push_back(table);
    root.aChildren.push_back(info);
    root.aChildren.push_back({u"VarFileInfo",
                              true,
                              u"",
                              {},
                              {{u"Translation", false, u"", {0x09, 0x04, 0xb0, 0x04}, {}}}});
    Bytes ab = writeVersionBlock(root);
    EXPECT_EQ(ab.size(), size_t(getU16(ab.data())));
    VersionNode back;
    ASSERT_TRUE(parseVersionBlock(ab, back));
    EXPECT_EQ(ab, writeVersionBlock(back));
    VersionFacts facts = versionFactsOf(back);
    EXPECT_EQ("1.2.3.4", facts.strFileVersion);
    EXPECT_EQ("Tolvane", facts.strProductName);

    const uint16_t auVersion[4] = {9, 8, 7, 6};
    setVersionProduct(back, "Acme \xc3\x84", "9.8.7.6", auVersion);
    ASSERT_TRUE(parseVersionBlock(writeVersionBlock(back), back));
    facts = versionFactsOf(back);
    EXPECT_EQ("1.2.3.4", facts.strFileVersion);
    EXPECT_EQ("9.8.7.6", facts.strProductVersion);
    EXPECT_EQ("Acme \xc3\x84", facts.strProductName);
    EXPECT_EQ("9.8.7.6", facts.strProductVersionText);
    const VersionNode &strings = back.aChildren[0].aChildren[0];
    ASSERT_EQ(3u, strings.aChildren.size()); // FileVersion kept, ProductVersion added
    EXPECT_EQ(u"1.2.3.4", strings.aChildren[0].strText);
    EXPECT_EQ(u"ProductVersion", strings.aChildren[2].strKey);
    EXPECT_EQ(4u, back.aChildren[1].aChildren[0].abValue.size());

    // Cut anywhere, a block is refused or read within its bytes (ASan watches the reads).
    for (size_t cb = 0; cb < ab.size(); cb++) {
        Bytes abCut(ab.begin(), ab.begin() + cb);
        VersionNode cut;
        parseVersionBlock(abCut, cut);
    }
}

TEST(VersionNumber, XYZOrXYZWOfSixteenBitParts)
{
    static const struct
    {
        const char *psz;
        bool fOk;
        uint16_t au[4];
    } s_aTests[] = {
        {"1.2.3", true, {1, 2, 3, 0}},   // a Windows Installer ProductVersion
        {"1.2.3.4", true, {1, 2, 3, 4}}, // four parts
        {"65535.0.65535.1", true, {65535, 0, 65535, 1}},
        {"1.2", false, {}},        // too few
        {"1.2.3.4.5", false, {}},  // too many
        {"1.2.65536", false, {}},  // a part past 16 bits
        {"1..3", false, {}},       // an empty part
        {"1.2.3-beta", false, {}}, // not a number
        {"", false, {}},
    };
    for (const auto &t : s_aTests) {
        uint16_t au[4] = {0xaaaa, 0xaaaa, 0xaaaa, 0xaaaa};
        EXPECT_EQ(t.fOk, parseVersionNumber(t.psz, au)) << t.psz;
        if (t.fOk)
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(t.au[i], au[i]) << t.psz << " part " << i;
        else
            EXPECT_EQ(0xaaaa, au[0]) << t.psz << ": untouched";
    }
}

} // namespace
