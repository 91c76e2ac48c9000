// The packer on the host: packing the in-memory test stub, reading the result back with the
// packer's own reader, repacking, and refusing bad input with no output left behind.
#include "ContainerReader.h"
#include "Listing.h"
#include "PackWriter.h"
#include "PeImage.h"
#include "ResourceTree.h"
#include "TolvStubHashes.h"
#include "test-stub.h"

#include "../../Installer/common/TolvStubContainer.h"

#include <zema/sha256.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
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

// Opening for output truncates, so a test can write the same path again: listExitCode reuses
// listed.exe for images of different lengths, and nothing of a longer earlier one stays behind.
void writeFile(const fs::path &path, const Bytes &ab)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(ab.data()), static_cast<std::streamsize>(ab.size()));
}

// A file that cannot be opened reads as an empty vector, the same as an empty file, so a test that
// has to tell the two apart asks fs::exists.
Bytes readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Hashes the whole buffer in one call and returns lower-case hex, the form in which the listing
// gives strSha256, so the two compare as plain strings.
std::string sha256(const Bytes &ab)
{
    uint8_t abHash[RTSHA256_HASH_SIZE];
    char szHex[RTSHA256_DIGEST_LEN];
    RTSha256(ab.data(), ab.size(), abHash);
    RTSha256ToString(abHash, szHex);
    return szHex;
}

/** The first bytes of a compound file (a .msi) and of a cabinet, which the packer checks. */
constexpr uint8_t kMsiSignature[] = {0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1};
// Spelled as four characters and not as a string literal: sizeof is then 4, with no terminating
// zero, and packageBytes takes it as the length to copy.
constexpr uint8_t kCabSignature[] = {'M', 'S', 'C', 'F'};

/** Package contents that differ per index and have odd sizes, to catch off-by-one padding; they
 *  begin with the signature their suffix needs (cut to the size when it is shorter). */
Bytes packageBytes(unsigned uIndex, size_t cb, bool fCab = false)
{
    Bytes ab(cb);
    // The term i >> 8 keeps the pattern from repeating after 256 bytes, so a block written at the
    // wrong place shows. Byte 300 of package 1 is 300 * 31 + 17 + 1 = 9318, which is 0x66 in its
    // low eight bits.
    for (size_t i = 0; i < cb; i++)
        ab[i] = static_cast<uint8_t>(i * 31 + uIndex * 17 + (i >> 8));
    const uint8_t *pbSig = fCab ? kCabSignature : kMsiSignature;
    size_t cbSig = fCab ? sizeof(kCabSignature) : sizeof(kMsiSignature);
    // The signature overwrites the pattern, so two packages of one kind and size differ only from
    // byte 8 (.msi) or byte 4 (.cab) on. The 9-byte .msi of the repack test has a single such
    // byte.
    memcpy(ab.data(), pbSig, std::min(cb, cbSig));
    return ab;
}

// Gives each test a directory of its own with a fresh stub in it, since packInstaller works on
// paths and not on buffers. The helpers build requests from arguments as a command line would give
// them, then read the results back through the packer's own parsers.
class Packer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test's name together keep test programs that run at the same time
        // out of each other's files.
        m_dir = fs::temp_directory_path()
                / ("tolvpack-test-" + std::to_string(getpid()) + "-"
                   + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left this directory behind, and process ids
        // come round again; old outputs would upset the checks that no file exists.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_stub = m_dir / "TolvStub.exe";
        writeFile(m_stub, test::makeTestStub());
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The name may hold folders, as in "a/Setup.msi", which are made when missing. An existing
    // file is overwritten, and the bytes need not be a package: the refusal test writes its
    // altered stubs through here too.
    fs::path addPackage(const std::string &strName, const Bytes &ab)
    {
        fs::path path = m_dir / strName;
        fs::create_directories(path.parent_path());
        writeFile(path, ab);
        return path;
    }

    // Each argument goes through parsePackageArg, so prefixes such as "x86:" work here as they do
    // for the tool. The null argument means that no progress is reported; a test that needs the
    // progress call has to use packInstaller directly.
    bool pack(const fs::path &out, const fs::path &stub, const std::vector<std::string> &aArgs,
              std::string &strError)
    {
        PackRequest req;
        req.strStub = stub.string();
        req.strOutput = out.string();
        for (const std::string &str : aArgs)
            req.aPackages.push_back(parsePackageArg(str));
        return packInstaller(req, nullptr, strError);
    }

    /** Packs "[ARCH:]FILE" arguments, each with the target name given beside it (empty: none). */
    bool packRenamed(const fs::path &out,
                     const std::vector<std::pair<std::string, std::string>> &aArgs,
                     std::string &strError)
    {
        PackRequest req;
        req.strStub = m_stub.string();
        req.strOutput = out.string();
        for (const auto &[strArg, strName] : aArgs) {
            req.aPackages.push_back(parsePackageArg(strArg));
            // Set after parsing, beside the path, so the file is still read from its own place. An
            // empty name leaves the file's own name in force, as the data.cab case of the rename
            // test shows.
            req.aPackages.back().strName = strName;
        }
        return packInstaller(req, nullptr, strError);
    }

    // Reads a container that must at least be readable. EXPECT is used because the ASSERT macros
    // work only in functions that return void; after a failed read the caller gets the listing as
    // far as it was filled. Faults inside a container do not fail here: they are in aProblems,
    // which the caller has to check.
    ContainerListing list(const fs::path &path)
    {
        Bytes ab = readFile(path);
        MemorySource src(ab.data(), ab.size());
        ContainerListing listing;
        std::string strError;
        EXPECT_TRUE(readContainer(src, true, listing, strError)) << strError;
        return listing;
    }

    /** The resources that are not the container, with their bytes. */
    std::vector<std::pair<ResLeaf, Bytes>> keptResources(const fs::path &path)
    {
        Bytes ab = readFile(path);
        MemorySource src(ab.data(), ab.size());
        PeImage img;
        std::vector<ResLeaf> aLeaves;
        std::string strError;
        EXPECT_TRUE(parsePeImage(src, img, strError)) << strError;
        EXPECT_TRUE(readResourceLeaves(src, img, aLeaves, strError)) << strError;
        std::vector<std::pair<ResLeaf, Bytes>> aKept;
        for (const ResLeaf &leaf : aLeaves) {
            // Names the container's own resources: MANIFEST, HASHES, and HDR_ or BIN_ followed by
            // a digit. The size test comes first because str[4] is read afterwards. One digit is
            // enough to match both HDR_00 and BIN_100, while a stub resource called HDR_X would
            // still count as the stub's own. On a stub without a container nothing is skipped.
            if (leaf.type == ResName::id(STUB_RESTYPE_RCDATA)
                && (leaf.name.isString("MANIFEST") || leaf.name.isString("HASHES")
                    || (leaf.name.str.size() > 4
                        && (leaf.name.str.substr(0, 4) == u"HDR_"
                            || leaf.name.str.substr(0, 4) == u"BIN_")
                        && leaf.name.str[4] >= '0' && leaf.name.str[4] <= '9')))
                continue;
            uint64_t off;
            EXPECT_TRUE(img.rvaToFileOffset(leaf.uDataRva, leaf.cbData, off));
            // The bytes are copied into the pair because ab is gone once this function returns.
            aKept.emplace_back(leaf, Bytes(ab.begin() + off, ab.begin() + off + leaf.cbData));
        }
        return aKept;
    }

    /** The exit code of `tolvpack --list` on an installer made of ab; -1 when it could not be
     *  run. */
    int listExitCode(const Bytes &ab)
    {
        fs::path const file = m_dir / "listed.exe";
        writeFile(file, ab);
        // The command goes through a shell, so the single quotes keep a blank in the temporary
        // directory's path from splitting it. The output is thrown away, as only the exit code
        // counts here.
        std::string const strCmd =
            "'" + std::string(ZEMA_TOLVPACK) + "' --list '" + file.string() + "' >/dev/null 2>&1";
        int const iStatus = system(strCmd.c_str());
        // system() returns a wait status, not an exit code, so it has to be unpacked: on Linux an
        // exit code of 1 arrives as 256. A process ended by a signal gives -1 here, and so does a
        // failed system(). A tool the shell cannot find gives the shell's own code, 127.
        return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
    }
    fs::path m_dir;
    fs::path m_stub;
};

/** The header fields the packer keeps consistent, checked on any packed image. */
void expectConsistentImage(const Bytes &ab)
{
    MemorySource src(ab.data(), ab.size());
    PeImage img;
    std::string strError;
    // A failed ASSERT leaves this function only, not the test that called it, so the caller goes
    // on with its own checks.
    ASSERT_TRUE(parsePeImage(src, img, strError)) << strError;
    // The checksum over the file with the checksum field taken as zero.
    Bytes abZeroed = ab;
    putU32(&abZeroed[img.offCheckSum()], 0);
    PeChecksum sum;
    sum.add(abZeroed.data(), abZeroed.size());
    EXPECT_EQ(sum.finish(), img.uCheckSum);

    const PeSection &last = img.aSections.back();
    // The name field is eight bytes padded with zeros and need not be terminated. The literal has
    // five characters and two written zeros, and its own terminator makes the eighth byte.
    EXPECT_EQ(0, memcmp(last.achName, ".rsrc\0\0", 8));
    // The resource directory entry has to cover exactly the .rsrc section, from its first byte to
    // its virtual size. When the section grows or shrinks in packing, both places must change
    // together.
    EXPECT_EQ(img.aDataDirs[kDirResource].uRva, last.uRva);
    EXPECT_EQ(img.aDataDirs[kDirResource].cb, last.cbVirtual);
    EXPECT_EQ(0u, last.offRaw % img.uFileAlignment);
    EXPECT_EQ(0u, last.uRva % img.uSectionAlignment);
    EXPECT_EQ(ab.size(), uint64_t(last.offRaw) + last.cbRaw) << "the section ends the file";
    // The image ends where its last section ends, rounded up to the section alignment. With a
    // section at 0x5000 of 0x1234 bytes and an alignment of 0x1000, 0x6234 becomes 0x7000. This
    // holds because .rsrc is also the last section in memory.
    EXPECT_EQ(alignUp(last.uRva + last.cbVirtual, img.uSectionAlignment), img.cbImage);
}

} // namespace

TEST(PeChecksum, MatchesTheWordSumRegardlessOfChunking)
{
    // 0x0201 + 0x0403 + 0x0005 (odd tail padded) = 0x0609, plus the length 5.
    const uint8_t ab[] = {1, 2, 3, 4, 5};
    PeChecksum whole;
    whole.add(ab, sizeof(ab));
    EXPECT_EQ(0x0609u + 5, whole.finish());
    // Cuts the five bytes into three pieces: cbFirst bytes, one byte, and the rest. With cbFirst =
    // 1 the pieces are 1, 1 and 3 bytes, so the second call starts in the middle of a word and has
    // to complete it with the byte held over from the first.
    for (size_t cbFirst = 0; cbFirst <= sizeof(ab); cbFirst++) {
        PeChecksum split;
        split.add(ab, cbFirst);
        // One byte, or none when cbFirst is 5 and nothing is left; the odd-looking condition is a
        // minimum of 1 and the remaining length.
        split.add(ab + cbFirst, 1 > sizeof(ab) - cbFirst ? sizeof(ab) - cbFirst : 1);
        // Without this test the subtraction would wrap round to a huge size at cbFirst = 5, where
        // the remaining length is 0 and one more is taken off.
        if (cbFirst + 1 < sizeof(ab))
            split.add(ab + cbFirst + 1, sizeof(ab) - cbFirst - 1);
        EXPECT_EQ(whole.finish(), split.finish()) << "split at " << cbFirst;
    }
    // A sum begun afresh at an even offset and appended equals the running one.
    for (size_t cbFirst : {size_t(0), size_t(2), size_t(4)}) {
        // Only even offsets, because the second sum pairs its bytes from its own start; begun at
        // an odd offset it would put them in the wrong halves of the words. At offset 2 the parts
        // are 0x0201 and 0x0403 + 0x0005 = 0x0408, together 0x0609, and the lengths 2 and 3 add up
        // to 5.
        PeChecksum first, second;
        first.add(ab, cbFirst);
        second.add(ab + cbFirst, sizeof(ab) - cbFirst);
        first.append(second);
        EXPECT_EQ(whole.finish(), first.finish()) << "appended at " << cbFirst;
    }
    // Carries fold back into the low 16 bits.
    const uint8_t abCarry[] = {0xff, 0xff, 0x02, 0x00};
    // 0xffff + 0x0002 is 0x10001; the carry is added back at the bottom, which gives 0x0002, and
    // the length 4 comes on top only after folding.
    PeChecksum carry;
    carry.add(abCarry, sizeof(abCarry));
    EXPECT_EQ(0x0002u + 4, carry.finish());
}

TEST(PeChecksum, MatchesAPlainWordLoopOnLargeBuffers)
{
    // Past one block of the four-word path (2^14 steps of 8 bytes), with all-ones runs that
    // would overflow a lane if a block were too long, and chunks at odd offsets.
    Bytes ab(400001);
    // A fixed seed and a simple generator make the data the same in every run, so a failure can be
    // repeated.
    uint32_t uSeed = 1;
    for (size_t i = 0; i < ab.size(); i++) {
        uSeed = uSeed * 1664525 + 1013904223;
        // The first 300000 bytes are all ones, which is more than two blocks of 131072 bytes, so
        // whole blocks are summed at their largest possible value. The rest takes the top byte of
        // the generator, whose high bits vary better than its low ones.
        ab[i] = i < 300000 ? 0xff : static_cast<uint8_t>(uSeed >> 24);
    }
    uint32_t uSum = 0;
    for (size_t i = 0; i < ab.size(); i += 2) {
        // The length is odd, so the last byte has no partner and counts as a word with a zero high
        // half.
        uSum += ab[i] | (i + 1 < ab.size() ? ab[i + 1] << 8 : 0);
        // Folding in every step keeps the sum within 16 bits: at most 0xffff + 0xffff = 0x1fffe,
        // which folds to 0xffff. This slow loop is the reference for the faster code under test.
        uSum = (uSum & 0xffff) + (uSum >> 16);
    }
    const uint32_t uExpected = uSum + static_cast<uint32_t>(ab.size());
    // The sizes are the whole buffer at once, exactly one block, and two odd lengths. With an odd
    // length successive chunks start at even and odd offsets in turn, so a byte has to be carried
    // over from one call to the next.
    for (size_t cbChunk : {size_t(ab.size()), size_t(131072), size_t(4097), size_t(7)}) {
        PeChecksum sum;
        for (size_t off = 0; off < ab.size(); off += cbChunk)
            sum.add(&ab[off], std::min(cbChunk, ab.size() - off));
        EXPECT_EQ(uExpected, sum.finish()) << "chunks of " << cbChunk;
    }
}

TEST(Sha256, KnownDigestsFedByteByByte)
{
    static const struct
    {
        std::string str;
        const char *pszDigest;
    } s_aTests[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // two blocks of padding
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    // The empty message reaches RTSha256Final with no update before it. The longest one has 56
    // bytes: with the padding byte and the 8-byte length it needs 65, one more than a block, so
    // the final step has to hash a second block.
    for (const auto &t : s_aTests) {
        RTSHA256CONTEXT sha;
        RTSha256Init(&sha);
        // Byte by byte, as the packer's callers may feed it.
        for (char ch : t.str)
            RTSha256Update(&sha, &ch, 1);
        uint8_t abHash[RTSHA256_HASH_SIZE];
        char szHex[RTSHA256_DIGEST_LEN];
        RTSha256Final(&sha, abHash);
        RTSha256ToString(abHash, szHex);
        EXPECT_STREQ(t.pszDigest, szHex) << t.str;
    }
}

TEST(PackerNames, TargetNameRules)
{
    // The limit of 259 leaves room for a terminating zero in the 260 bytes the package header has
    // for the target name, the field the broken-container test fills from offset 261.
    static const struct
    {
        std::string strName;
        bool fOk;
    } s_aTests[] = {
        {"setup.msi", true},
        {"DATA1.CAB", true},                     // suffix case does not matter
        {"Größe.msi", true},                     // UTF-8
        {std::string(255, 'a') + ".msi", true},  // 259 bytes, the limit
        {std::string(256, 'a') + ".msi", false}, // 260 bytes
        {"a\xff.msi", false},                    // not UTF-8
        {"dir\\a.msi", false},                   // a directory part
        {"c:a.msi", false},                      // a drive part
        {"a\nb.msi", false},                     // a control character
        {"what?.msi", false},                    // a character Windows refuses in file names
        {"a.txt", false},                        // not a package
        {".msi", false},                         // nothing before the suffix
        {"a.msix", false},
        // Device names Windows reserves, case aside, whatever follows the first period.
        {"CON.msi", false},
        {"nul.cab", false},
        {"Aux.msi", false},
        {"prn.x.msi", false},
        {"NUL .msi", false}, // blanks before the period still name the device
        {"con. .msi", false},
        {"COM1.cab", false},
        {"lpt9.msi", false},
        {"COM\xc2\xb9.msi", false}, // superscript digits count
        {"LPT\xc2\xb3.cab", false},
        {"COM0.msi", true}, // not devices
        {"COM10.msi", true},
        {"LPT\xc2\xb4.msi", true}, // acute accent, not a digit
        {"CONSOLE.msi", true},
        {"NULL.cab", true},
        {" CON.msi", true},
        {"con_1.msi", true},
    };
    // checkTargetName returns the reason for a refusal, so an empty string means the name is
    // accepted. This table checks only whether a name passes; the wording of several reasons is
    // checked in the test of refused input.
    for (const auto &t : s_aTests)
        EXPECT_EQ(t.fOk, checkTargetName(t.strName).empty()) << t.strName;
    // Windows takes names that differ only in case for the same file, so two packages with such
    // names would collide in one folder. The comparison has to cover letters beyond ASCII as well,
    // hence the umlaut and Cyrillic pairs below.
    EXPECT_TRUE(sameTargetName("Setup.MSI", "setup.msi"));
    // Case is compared letter by letter. A full case folding would turn ß into ss and make these
    // two names equal.
    EXPECT_TRUE(sameTargetName("GRÖSSE.msi", "größe.msi") == false); // ß has no one-letter capital
    EXPECT_TRUE(sameTargetName("ÄBC.msi", "äbc.msi"));
    EXPECT_TRUE(sameTargetName("ДАННЫЕ.cab", "данные.cab"));
    EXPECT_FALSE(sameTargetName("a.msi", "b.msi"));
}

TEST(PackerNames, ArchitecturePrefixes)
{
    static const struct
    {
        const char *pszArg;
        unsigned uArch;
        const char *pszPath;
    } s_aTests[] = {
        {"a.msi", STUBARCH_ANY, "a.msi"},
        {"any:a.msi", STUBARCH_ANY, "a.msi"},
        {"x86:dir/a.msi", STUBARCH_X86, "dir/a.msi"},
        {"amd64:a.cab", STUBARCH_AMD64, "a.cab"},
        {"X86:a.msi", STUBARCH_X86, "a.msi"},   // prefixes regardless of case
        {"x64:a.msi", STUBARCH_AMD64, "a.msi"}, // the other name of amd64
        {"AMD64:a.msi", STUBARCH_AMD64, "a.msi"},
        {"Any:a.msi", STUBARCH_ANY, "a.msi"},
        {"x86:C:\\a.msi", STUBARCH_X86, "C:\\a.msi"}, // only the first prefix
        {"C:\\a.msi", STUBARCH_ANY, "C:\\a.msi"},     // a drive letter is no architecture
        {"dir/a:b.msi", STUBARCH_ANY, "dir/a:b.msi"}, // a colon further on in a path
        {"arm64:a.msi", STUBARCH_ANY, "arm64:a.msi"}, // no prefix: refused below
    };
    for (const auto &t : s_aTests) {
        PackageArg arg = parsePackageArg(t.pszArg);
        EXPECT_EQ(t.uArch, arg.uArch) << t.pszArg;
        EXPECT_EQ(t.pszPath, arg.strPath) << t.pszArg;
        // strncmp gives 0 for the arm64 row alone, so there a problem text must be set, and for
        // the other rows it must be empty. A drive letter or a colon later in a path is thus no
        // error, while an unknown word before the colon is.
        EXPECT_EQ(!strncmp(t.pszArg, "arm64:", 6), !arg.strProblem.empty()) << t.pszArg;
    }
    EXPECT_EQ("unknown architecture 'arm64' (use x86:, amd64: or any:)",
              parsePackageArg("arm64:a.msi").strProblem);
}

TEST(ArchSelection, FitsHost)
{
    // An x86 package does not fit a 64-bit host, although 64-bit Windows runs 32-bit programs. So
    // an x86 and an amd64 package in one installer never both fit the same machine, and the cases
    // of packWarning follow the same rule.
    static const struct
    {
        unsigned uArch;
        bool fOn32, fOn64;
    } s_aTests[] = {
        {STUBARCH_ANY, true, true},    {STUBARCH_X86, true, false},
        {STUBARCH_AMD64, false, true}, {3, false, false}, // unknown values never fit
        {255, false, false},
    };
    for (const auto &t : s_aTests) {
        EXPECT_EQ(t.fOn32, stubArchFitsHost(t.uArch, false)) << t.uArch;
        EXPECT_EQ(t.fOn64, stubArchFitsHost(t.uArch, true)) << t.uArch;
    }
}

TEST_F(Packer, PacksAndReadsBackEveryPackage)
{
    // The sizes cover different padding: 12345 and 5 are odd and end between alignment steps, 4096
    // ends exactly on one. The cabinet is its four signature bytes and a single byte of pattern.
    Bytes abMsi = packageBytes(0, 12345), abCab = packageBytes(1, 5, true),
          abX86 = packageBytes(2, 4096);
    fs::path msi = addPackage("a/Setup.msi", abMsi), cab = addPackage("b/data1.cab", abCab),
             x86 = addPackage("c/x86only.msi", abX86);
    fs::path out = m_dir / "TolvSetup.exe";
    std::string strError;
    ASSERT_TRUE(
        pack(out, m_stub, {msi.string(), "amd64:" + cab.string(), "x86:" + x86.string()}, strError))
        << strError;

    Bytes ab = readFile(out);
    expectConsistentImage(ab);
    ContainerListing listing = list(out);
    // The streamed part is evaluated only when the check fails, and then the list has an element,
    // so front() is never called on an empty list.
    EXPECT_TRUE(listing.aProblems.empty()) << listing.aProblems.front();
    EXPECT_EQ("1.2.3.4", listing.strStubVersion);
    EXPECT_EQ("tolv$tub", listing.strSignature);
    EXPECT_EQ(1u, listing.uFormatVersion);
    ASSERT_EQ(3u, listing.aPackages.size());
    const struct
    {
        unsigned uArch;
        const char *pszTarget;
        // Refers to the local buffers above and does not copy them; the table must not outlive
        // them.
        const Bytes &ab;
    } aExpected[] = {
        {STUBARCH_ANY, "Setup.msi", abMsi},
        {STUBARCH_AMD64, "data1.cab", abCab},
        {STUBARCH_X86, "x86only.msi", abX86},
    };
    // The listing keeps the order of the arguments. The index is padded to two digits in the
    // resource names, so the literal "HDR_0" below would no longer fit from package 10 on.
    for (unsigned i = 0; i < 3; i++) {
        const ListedPackage &pkg = listing.aPackages[i];
        EXPECT_EQ(aExpected[i].uArch, pkg.uArch) << i;
        EXPECT_EQ(aExpected[i].pszTarget, pkg.strTargetName) << i;
        EXPECT_EQ("HDR_0" + std::to_string(i), pkg.strHdrName);
        EXPECT_EQ("BIN_0" + std::to_string(i), pkg.strResName);
        EXPECT_EQ(aExpected[i].ab.size(), pkg.cbData) << i;
        EXPECT_EQ(sha256(aExpected[i].ab), pkg.strSha256) << i;
    }

    // The stub's own resources are all there, byte for byte, and its bytes did not move: the
    // new section follows the old file, symbol table included.
    auto aBefore = keptResources(m_stub), aAfter = keptResources(out);
    ASSERT_EQ(aBefore.size(), aAfter.size());
    // Compares index by index, which also requires that packing keeps the order of the stub's
    // resources. The ASSERT on the sizes before it keeps aAfter[i] within range.
    for (size_t i = 0; i < aBefore.size(); i++) {
        EXPECT_TRUE(aBefore[i].first.type == aAfter[i].first.type);
        EXPECT_TRUE(aBefore[i].first.name == aAfter[i].first.name);
        EXPECT_EQ(aBefore[i].first.uLang, aAfter[i].first.uLang);
        EXPECT_EQ(aBefore[i].first.uCodePage, aAfter[i].first.uCodePage);
        EXPECT_EQ(aBefore[i].second, aAfter[i].second) << aBefore[i].first.name.toUtf8();
    }
    Bytes abStub = readFile(m_stub);
    // Has to hold before the comparison below, which reads as many bytes from ab as the stub has.
    ASSERT_GT(ab.size(), abStub.size());
    // The comparison starts behind the fourth section header. In front of that point packing does
    // change bytes: the checksum, the resource directory entry and the section table with its
    // added entry.
    const uint32_t offHeadersEnd = test::kTestOffSections + 4 * kSectionHeaderSize;
    EXPECT_TRUE(
        std::equal(abStub.begin() + offHeadersEnd, abStub.end(), ab.begin() + offHeadersEnd))
        << "a byte of the stub moved or changed";
    // 0x40 is where the PE signature of the test stub begins, with the file header right behind
    // it. The exclusive or is 0 only when the stamp is the expected one. A stamp taken from the
    // clock would also break the rule that the same inputs give the same bytes.
    EXPECT_EQ(0u, getU32(&ab[0x40 + kPeSignatureSize + offsetof(PeFileHeader, TimeDateStamp)])
                      ^ 0x5f5e1000u)
        << "the stub's time stamp is kept";

    // The name data1.cab has 9 characters and the longest, x86only.msi, has 11, so two blanks of
    // padding and two between the columns stand before BIN_01.
    std::string strText = formatListing("TolvSetup.exe", listing);
    // Aligned columns: the names padded to the longest (x86only.msi), sizes to the right.
    EXPECT_NE(std::string::npos, strText.find("\n  1  amd64  data1.cab    BIN_01        5  "
                                              + sha256(abCab) + "  ok\n"))
        << strText;
    for (unsigned i = 0; i < 3; i++)
        EXPECT_EQ("ok", listing.aPackages[i].strHashCheck) << i;
    EXPECT_TRUE(listing.fHasHashes);
}

// The two outputs have different names, so a result that contained its own file name would show up
// here as well.
TEST_F(Packer, SameInputsGiveTheSameBytes)
{
    fs::path msi = addPackage("p.msi", packageBytes(3, 5000));
    std::string strError;
    ASSERT_TRUE(pack(m_dir / "one.exe", m_stub, {msi.string()}, strError)) << strError;
    ASSERT_TRUE(pack(m_dir / "two.exe", m_stub, {msi.string()}, strError)) << strError;
    EXPECT_EQ(readFile(m_dir / "one.exe"), readFile(m_dir / "two.exe"));
}

TEST_F(Packer, RepackReplacesTheContainer)
{
    // The first container is far larger than the one that replaces it, 70000 and 333 bytes against
    // 9, so anything left over from the old section would show in the size of the file.
    fs::path first = addPackage("first.msi", packageBytes(4, 70000));
    fs::path second = addPackage("second.cab", packageBytes(5, 333, true));
    fs::path third = addPackage("third.msi", packageBytes(6, 9));
    std::string strError;
    fs::path once = m_dir / "once.exe", twice = m_dir / "twice.exe";
    ASSERT_TRUE(pack(once, m_stub, {first.string(), second.string()}, strError)) << strError;
    // The stub of the second run is an installer that already has a container, and none of its
    // packages may survive.
    ASSERT_TRUE(pack(twice, once, {"x86:" + third.string()}, strError)) << strError;

    Bytes abOnce = readFile(once), abTwice = readFile(twice);
    expectConsistentImage(abTwice);
    ContainerListing listing = list(twice);
    EXPECT_TRUE(listing.aProblems.empty());
    ASSERT_EQ(1u, listing.aPackages.size());
    EXPECT_EQ("third.msi", listing.aPackages[0].strTargetName);
    EXPECT_EQ(STUBARCH_X86, listing.aPackages[0].uArch);
    EXPECT_EQ(sha256(packageBytes(6, 9)), listing.aPackages[0].strSha256);

    // The resource section was replaced in place, not appended again.
    MemorySource srcOnce(abOnce.data(), abOnce.size()), srcTwice(abTwice.data(), abTwice.size());
    PeImage imgOnce, imgTwice;
    ASSERT_TRUE(parsePeImage(srcOnce, imgOnce, strError));
    ASSERT_TRUE(parsePeImage(srcTwice, imgTwice, strError));
    EXPECT_EQ(imgOnce.aSections.size(), imgTwice.aSections.size());
    EXPECT_EQ(imgOnce.aSections.back().offRaw, imgTwice.aSections.back().offRaw);
    EXPECT_LT(abTwice.size(), abOnce.size());
    // The header's total of initialized data counts the resource section too. Taking off its raw
    // size must leave the same rest in both images; if the repack added the new size without
    // removing the old one, the second rest would be larger.
    EXPECT_EQ(imgOnce.cbInitializedData - imgOnce.aSections.back().cbRaw,
              imgTwice.cbInitializedData - imgTwice.aSections.back().cbRaw);
    // Compared with the untouched stub and not with the first installer, so a resource damaged in
    // either of the two runs is found.
    auto aBefore = keptResources(m_stub), aAfter = keptResources(twice);
    ASSERT_EQ(aBefore.size(), aAfter.size());
    for (size_t i = 0; i < aBefore.size(); i++)
        EXPECT_EQ(aBefore[i].second, aAfter[i].second);

    // Repacking onto the packed stub's own name is refused like any output equal to an input.
    EXPECT_FALSE(pack(once, once, {third.string()}, strError));
}

// The index 100 needs a third digit. A PE resource directory is sorted by name, and there HDR_100
// stands before HDR_11, so the order of the directory is not the order of the packages: the reader
// has to go by the number in the name.
TEST_F(Packer, HundredAndOnePackages)
{
    std::vector<std::string> aArgs;
    for (unsigned i = 0; i < 101; i++)
        aArgs.push_back(
            addPackage("p" + std::to_string(i) + ".msi", packageBytes(i, 10 + i)).string());
    fs::path out = m_dir / "many.exe";
    std::string strError;
    ASSERT_TRUE(pack(out, m_stub, aArgs, strError)) << strError;
    expectConsistentImage(readFile(out));
    ContainerListing listing = list(out);
    EXPECT_TRUE(listing.aProblems.empty());
    ASSERT_EQ(101u, listing.aPackages.size());
    EXPECT_EQ("HDR_100", listing.aPackages[100].strHdrName);
    EXPECT_EQ("BIN_100", listing.aPackages[100].strResName);
    EXPECT_EQ("p100.msi", listing.aPackages[100].strTargetName);
    // Package i has 10 + i bytes, so the last one has 110; its size and digest together show that
    // the data belongs to the right index.
    EXPECT_EQ(sha256(packageBytes(100, 110)), listing.aPackages[100].strSha256);
    EXPECT_EQ("HDR_09", listing.aPackages[9].strHdrName);
}

TEST_F(Packer, TwoHundredAndFiftyFivePackagesAndNotOneMore)
{
    std::vector<std::string> aArgs;
    for (unsigned i = 0; i < 256; i++)
        aArgs.push_back(
            addPackage("q" + std::to_string(i) + ".cab", packageBytes(i, 16, true)).string());
    fs::path out = m_dir / "limit.exe";
    std::string strError;
    EXPECT_FALSE(pack(out, m_stub, aArgs, strError));
    // The message has to name the first argument over the limit, which is the 256th, index 255.
    EXPECT_NE(std::string::npos, strError.find("'" + aArgs[255] + "': more than 255")) << strError;
    aArgs.pop_back();
    // Uses the output path of the refused run again, so that run must have left nothing behind
    // that gets in the way.
    ASSERT_TRUE(pack(out, m_stub, aArgs, strError)) << strError;
    ContainerListing listing = list(out);
    EXPECT_TRUE(listing.aProblems.empty());
    ASSERT_EQ(255u, listing.aPackages.size());
    EXPECT_EQ("q254.cab", listing.aPackages[254].strTargetName);
}

TEST_F(Packer, RefusesBadInputAndLeavesNoOutput)
{
    fs::path good = addPackage("good.msi", packageBytes(0, 100));
    // Differs from good.msi in case and folder only, so it collides by target name and not by
    // path.
    fs::path same = addPackage("other/GOOD.MSI", packageBytes(1, 100));
    fs::path empty = addPackage("empty.msi", Bytes());
    // Used twice: as a package with the wrong suffix, and as a stub that is not a PE image.
    fs::path text = addPackage("text.exe", Bytes{'h', 'e', 'l', 'l', 'o'});
    // The host file system has no reserved names, so this file really exists and can be read. The
    // refusal therefore comes from the name rule alone.
    fs::path device = addPackage("Con.msi", packageBytes(2, 100));
    fs::create_directories(m_dir / "dir.msi");
    Bytes abStub = test::makeTestStub();
    // Patches a fresh copy of the stub and writes it under a new name, so each altered stub has a
    // single thing wrong and the reason reported can only be that one.
    auto variant = [&](const char *pszName, auto patch) {
        Bytes ab = abStub;
        patch(ab);
        return addPackage(pszName, ab);
    };
    uint32_t offOpt = test::kTestOffOptional;
    const uint32_t offMachine = 0x40 + kPeSignatureSize + offsetof(PeFileHeader, Machine);
    const uint32_t offSubsystem = offOpt + offsetof(PeOptionalHeader32, Subsystem);
    // Writes one entry of the data directory in the optional header: address first, then size.
    // Both as 0 means that the image has no such table.
    auto putDir = [&](Bytes &ab, unsigned iDir, uint32_t uRva, uint32_t cb) {
        putU32(
            &ab[offOpt + peDataDirectoryOffset(iDir) + offsetof(PeDataDirectory, VirtualAddress)],
            uRva);
        putU32(&ab[offOpt + peDataDirectoryOffset(iDir) + offsetof(PeDataDirectory, Size)], cb);
    };
    // 0x8664 is the machine value for amd64. The optional header stays the 32-bit one, so the
    // refusal has to come from the machine field.
    fs::path amd64Stub = variant("amd64.exe", [&](Bytes &ab) { putU16(&ab[offMachine], 0x8664); });
    // 3 is the console subsystem, where the packer wants a GUI program.
    fs::path consoleStub = variant("console.exe", [&](Bytes &ab) { putU16(&ab[offSubsystem], 3); });
    fs::path bareStub = variant("nores.exe", [&](Bytes &ab) { putDir(ab, kDirResource, 0, 0); });
    // For the security directory PE takes the address as a file offset, hence ab.size(). Nothing
    // is stored there, so the entry alone must be enough for the refusal.
    fs::path signedStub = variant("signed.exe", [&](Bytes &ab) {
        putDir(ab, kDirSecurity, static_cast<uint32_t>(ab.size()), 8);
    });
    // The same file 256 times breaks two rules at once, too many packages and equal names. The
    // table expects the reason "more than 255", so the count has to be checked before the names
    // are compared.
    std::vector<std::string> aMany(256, good.string());
    fs::path out = m_dir / "out.exe";

    // The files of the rows "long name", "not UTF-8" and "directory part" are never created. Their
    // expected reasons are about the name, not "cannot read", so the name must be checked before
    // the file is opened.
    const struct
    {
        const char *pszWhat;
        fs::path stub;
        std::vector<std::string> aArgs;
        fs::path out;
        // The message must also say which argument is at fault. For equal names it is enough to
        // look for "x86:", since only the second package has that prefix.
        std::string strArgInMessage;
        const char *pszReason;
    } aTests[] = {
        {"missing package",
         m_stub,
         {(m_dir / "none.msi").string()},
         out,
         "none.msi",
         "cannot read"},
        {"package is a directory",
         m_stub,
         {(m_dir / "dir.msi").string()},
         out,
         "dir.msi",
         "not a regular file"},
        {"empty package", m_stub, {empty.string()}, out, "empty.msi", "empty"},
        {"not a package suffix", m_stub, {text.string()}, out, "text.exe", ".msi or .cab"},
        {"long name",
         m_stub,
         {(m_dir / (std::string(256, 'n') + ".msi")).string()},
         out,
         "nnnn.msi",
         "longer than 259"},
        {"not UTF-8", m_stub, {(m_dir / "\xfe.msi").string()}, out, "\xfe.msi", "UTF-8"},
        {"device name",
         m_stub,
         {device.string()},
         out,
         "Con.msi",
         "a device name Windows reserves"},
        {"directory part",
         m_stub,
         {(m_dir / "a\\b.msi").string()},
         out,
         "a\\b.msi",
         "directory or drive"},
        {"same name",
         m_stub,
         {good.string(), "x86:" + same.string()},
         out,
         "x86:",
         "same file name"},
        {"too many", m_stub, aMany, out, "good.msi", "more than 255"},
        {"output is a package", m_stub, {good.string()}, good, "good.msi", "also an input"},
        {"output is the stub", m_stub, {good.string()}, m_stub, "TolvStub.exe", "also the stub"},
        {"missing stub", m_dir / "nostub.exe", {good.string()}, out, "nostub.exe", "cannot read"},
        {"stub is not PE", text, {good.string()}, out, "text.exe", "not a PE image"},
        {"stub for amd64", amd64Stub, {good.string()}, out, "amd64.exe", "i386"},
        {"console stub", consoleStub, {good.string()}, out, "console.exe", "GUI"},
        {"stub without resources",
         bareStub,
         {good.string()},
         out,
         "nores.exe",
         "no resource section"},
        {"signed stub", signedStub, {good.string()}, out, "signed.exe", "sign after packing"},
    };
    for (const auto &t : aTests) {
        // In two rows the output is an existing input, the package or the stub. Its bytes are kept
        // here so that the check after the refusal can show that it was not touched.
        Bytes abOutBefore = fs::exists(t.out) ? readFile(t.out) : Bytes();
        std::string strError;
        EXPECT_FALSE(pack(t.out, t.stub, t.aArgs, strError)) << t.pszWhat;
        EXPECT_NE(std::string::npos, strError.find(t.strArgInMessage))
            << t.pszWhat << ": " << strError;
        EXPECT_NE(std::string::npos, strError.find(t.pszReason)) << t.pszWhat << ": " << strError;
        EXPECT_EQ(std::string::npos, strError.find('\n')) << t.pszWhat;
        EXPECT_EQ(abOutBefore, fs::exists(t.out) ? readFile(t.out) : Bytes()) << t.pszWhat;
        // A half-written file under the temporary name counts as left behind too. The suffix has
        // to stay the same as the packer's own, or this check passes without testing anything.
        EXPECT_FALSE(fs::exists(t.out.string() + ".tolvpack-tmp")) << t.pszWhat;
    }
}

TEST_F(Packer, ListFindsBrokenContainers)
{
    fs::path msi = addPackage("p.msi", packageBytes(7, 9000));
    fs::path out = m_dir / "ok.exe";
    std::string strError;
    ASSERT_TRUE(pack(out, m_stub, {msi.string()}, strError)) << strError;
    Bytes ab = readFile(out);

    // The bare stub: no container, nothing wrong.
    ContainerListing bare = list(m_stub);
    EXPECT_FALSE(bare.fHasContainer);
    EXPECT_TRUE(bare.aProblems.empty());
    EXPECT_NE(std::string::npos, formatListing("s", bare).find("no package container"));

    // Where the packer put things, to damage them precisely.
    MemorySource src(ab.data(), ab.size());
    PeImage img;
    std::vector<ResLeaf> aLeaves;
    ASSERT_TRUE(parsePeImage(src, img, strError));
    ASSERT_TRUE(readResourceLeaves(src, img, aLeaves, strError));
    // Turns a resource name into the file offset of its data, so the table below can change single
    // bytes of a record. When the name is not found the test is marked as failed and goes on with
    // offset 0.
    auto offsetOf = [&](const char *pszName) {
        for (const ResLeaf &leaf : aLeaves)
            if (leaf.name.isString(pszName)) {
                uint64_t off = 0;
                img.rvaToFileOffset(leaf.uDataRva, leaf.cbData, off);
                return static_cast<size_t>(off);
            }
        ADD_FAILURE() << pszName;
        return size_t(0);
    };
    size_t offManifest = offsetOf("MANIFEST"), offHdr = offsetOf("HDR_00"),
           offBin = offsetOf("BIN_00");
    // A record's data entry (its address and size, side by side in the directory) sent outside
    // the image: the reader must refuse the record, never read where it points.
    auto sendOutside = [&](const char *pszName) {
        // The returned function runs later, when the parameter pszName is gone, so that one is
        // captured by value. aLeaves and img belong to the test and live long enough to be
        // captured by reference.
        return [&, pszName](Bytes &b) {
            // The entry is found by its content: from the start of the resource section, in steps
            // of four bytes, it looks for the data's address with its size right behind it.
            for (const ResLeaf &leaf : aLeaves)
                if (leaf.name.isString(pszName))
                    for (size_t off = img.aSections.back().offRaw; off + 8 <= b.size(); off += 4)
                        if (getU32(&b[off]) == leaf.uDataRva
                            && getU32(&b[off + 4]) == leaf.cbData) {
                            // Only the address is changed and the size stays. 0x7fff0000 is far
                            // beyond this small image, and adding the size does not pass 32 bits,
                            // so the address is out of range without any wrap-around.
                            putU32(&b[off], 0x7fff0000);
                            return;
                        }
            ADD_FAILURE() << "no data entry of " << pszName;
        };
    };

    // The offsets follow the records: the manifest has its count at 16; a header has the
    // architecture at 0, the data name from 1 and the target name from 261. A '9' written at 1 +
    // 4, right behind "BIN_", turns BIN_00 into BIN_90.
    const struct
    {
        const char *pszWhat;
        std::function<void(Bytes &)> damage;
        const char *pszProblem;
    } aTests[] = {
        {"truncated in the data", [&](Bytes &b) { b.resize(offBin + 100); }, "outside the file"},
        {"count above the headers", [&](Bytes &b) { b[offManifest + 16] = 2; }, "no header HDR_01"},
        {"count below the headers", [&](Bytes &b) { b[offManifest + 16] = 0; },
         "beyond the manifest"},
        {"unterminated target", [&](Bytes &b) { memset(&b[offHdr + 261], 'a', 260); },
         "unterminated"},
        {"data name points nowhere", [&](Bytes &b) { b[offHdr + 1 + 4] = '9'; },
         "BIN_90 is missing"},
        {"unknown architecture", [&](Bytes &b) { b[offHdr] = 7; }, "unknown architecture"},
        {"manifest entry outside", sendOutside("MANIFEST"), "the MANIFEST is missing its data"},
        {"header entry outside", sendOutside("HDR_00"), "header HDR_00 is missing its data"},
        {"data entry outside", sendOutside("BIN_00"), "BIN_00 is missing, empty or outside"},
        {"hash table entry outside", sendOutside("HASHES"), "HASHES resource lies outside"},
    };
    for (const auto &t : aTests) {
        Bytes abBad = ab;
        t.damage(abBad);
        MemorySource srcBad(abBad.data(), abBad.size());
        ContainerListing listing;
        // Reading still succeeds on a broken container, and the faults are listed in aProblems. A
        // false result is kept for files that cannot be read as an image, as in the last loop of
        // this test.
        ASSERT_TRUE(readContainer(srcBad, true, listing, strError))
            << t.pszWhat << ": " << strError;
        ASSERT_FALSE(listing.aProblems.empty()) << t.pszWhat;
        EXPECT_NE(std::string::npos, listing.aProblems[0].find(t.pszProblem))
            << t.pszWhat << ": " << listing.aProblems[0];
        // The tool itself must turn a listed problem into exit code 1, so that a script can rely
        // on it without reading the text.
        EXPECT_EQ(1, listExitCode(abBad)) << t.pszWhat;
    }
    EXPECT_EQ(0, listExitCode(ab)) << "the intact container";

    // Cut inside the headers or the directory: not readable as an image at all.
    for (size_t cb :
         {size_t(0), size_t(63), size_t(0x100), size_t(img.aSections.back().offRaw + 8)}) {
        // The same buffer with a smaller length. 63 is one byte less than a DOS header, and 8
        // bytes into the resource section is half of its 16-byte root directory. The tool needs a
        // real file, so for the exit code below the bytes are copied.
        MemorySource srcCut(ab.data(), cb);
        ContainerListing listing;
        EXPECT_FALSE(readContainer(srcCut, true, listing, strError)) << cb;
        EXPECT_FALSE(strError.empty());
        EXPECT_EQ(1, listExitCode(Bytes(ab.begin(), ab.begin() + cb))) << "cut at " << cb;
    }
}

/** File offset of the data of the resource named pszName (RT_RCDATA) in a packed image. */
size_t dataOffsetOf(const Bytes &ab, const char *pszName)
{
    MemorySource src(ab.data(), ab.size());
    PeImage img;
    std::vector<ResLeaf> aLeaves;
    std::string strError;
    // The resources are read only when the image was parsed, as readResourceLeaves works from img.
    EXPECT_TRUE(parsePeImage(src, img, strError) && readResourceLeaves(src, img, aLeaves, strError))
        << strError;
    for (const ResLeaf &leaf : aLeaves)
        if (leaf.name.isString(pszName)) {
            uint64_t off = 0;
            EXPECT_TRUE(img.rvaToFileOffset(leaf.uDataRva, leaf.cbData, off)) << pszName;
            return static_cast<size_t>(off);
        }
    ADD_FAILURE() << "no resource " << pszName;
    return 0;
}

// Like the fixture's list, but for bytes in memory, so a test can damage an image and read it
// without writing a file.
ContainerListing listBytes(const Bytes &ab)
{
    MemorySource src(ab.data(), ab.size());
    ContainerListing listing;
    std::string strError;
    EXPECT_TRUE(readContainer(src, true, listing, strError)) << strError;
    return listing;
}

TEST_F(Packer, PackageChangingWhilePackedNeverGetsAWrongDigest)
{
    // The package changes once its first chunk is written (the progress call): the digest in the
    // table must be of the bytes in the installer, whatever they are; a changed size is refused.
    const size_t cb = size_t(9) << 20, offChange = size_t(8) << 20;
    // The change lies 8 MiB into a file of 9 MiB. It has to be beyond what the packer has read at
    // its first progress call, or the swap comes too late to have an effect.
    const struct
    {
        const char *pszName;
        std::function<void(const fs::path &)> change;
        bool fPacks;
    } s_aTests[] = {
        {"two words swapped (the same word sum)",
         [&](const fs::path &path) {
             Bytes ab = readFile(path);
             // Swaps two neighbouring 16-bit words. The offset is even, so they are whole words of
             // the PE checksum, and a sum does not depend on their order: comparing checksums
             // could not notice this change, only the digest can.
             std::swap_ranges(&ab[offChange], &ab[offChange + 2], &ab[offChange + 2]);
             // Opened for reading and writing, because a plain output stream would cut the file to
             // nothing. Here the size must stay the same, and four bytes are overwritten in place.
             std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(static_cast<std::streamoff>(offChange));
             f.write(reinterpret_cast<const char *>(&ab[offChange]), 4);
         },
         true},
        {"cut short", [](const fs::path &path) { fs::resize_file(path, (size_t(5) << 20) + 1); },
         false},
        {"grown", [&](const fs::path &path) { fs::resize_file(path, cb + 7); }, false},
    };
    for (const auto &t : s_aTests) {
        Bytes abOrig = packageBytes(4, cb);
        abOrig[offChange] = 1; // words that differ, so the swap changes the bytes
        abOrig[offChange + 2] = 2;
        // Writes the package anew for each row, which undoes the change the row before made to it.
        fs::path msi = addPackage("changing.msi", abOrig), out = m_dir / "out.exe";
        PackRequest req;
        req.strStub = m_stub.string();
        req.strOutput = out.string();
        req.aPackages.push_back(parsePackageArg(msi.string()));
        bool fChanged = false;
        std::string strError;
        bool fOk = packInstaller(
            req,
            [&](uint64_t, uint64_t) {
                // The progress function is called repeatedly, but the change must happen once: a
                // second swap would put the two words back in their old order.
                if (!fChanged)
                    t.change(msi);
                fChanged = true;
            },
            strError);
        // Without a progress call the file never changed and the remaining checks would prove
        // nothing.
        EXPECT_TRUE(fChanged) << t.pszName;
        ASSERT_EQ(t.fPacks, fOk) << t.pszName << ": " << strError;
        if (!fOk) {
            EXPECT_EQ("'" + msi.string() + "': the file changed while packing", strError)
                << t.pszName;
            EXPECT_FALSE(fs::exists(out)) << t.pszName;
            continue;
        }
        const Bytes ab = readFile(out);
        const size_t offBin = dataOffsetOf(ab, "BIN_00");
        const Bytes abPacked(ab.begin() + offBin, ab.begin() + offBin + cb);
        ContainerListing listing = listBytes(ab);
        ASSERT_EQ(1u, listing.aPackages.size()) << t.pszName;
        EXPECT_EQ("ok", listing.aPackages[0].strHashCheck) << t.pszName;
        EXPECT_EQ(sha256(abPacked), listing.aPackages[0].strSha256) << t.pszName;
        // Either content is accepted, since it depends on how far the packer had read, but it must
        // be one of the two as a whole. The digest was compared above with the bytes in the
        // installer, not with the file.
        EXPECT_TRUE(abPacked == abOrig || abPacked == readFile(msi)) << t.pszName;
        // The rows that follow check that a refused run leaves no output, so the result of this
        // one has to go first.
        fs::remove(out);
    }
}

TEST_F(Packer, ArchitectureWordsAndRenames)
{
    // Two packages of one name in two folders, told apart by the names they get.
    fs::path p32 = addPackage("x86/Product.msi", packageBytes(1, 300));
    fs::path p64 = addPackage("x64/Product.msi", packageBytes(2, 301));
    fs::path cab = addPackage("data.cab", packageBytes(3, 302, true));
    fs::path out = m_dir / "out.exe";
    std::string strError;
    ASSERT_TRUE(packRenamed(out,
                            {{"X86:" + p32.string(), "Product32.msi"},
                             {"x64:" + p64.string(), "Product64.msi"},
                             {"Any:" + cab.string(), ""}},
                            strError))
        << strError;
    ContainerListing listing = list(out);
    ASSERT_TRUE(listing.aProblems.empty()) << listing.aProblems.front();
    ASSERT_EQ(3u, listing.aPackages.size());
    EXPECT_EQ(STUBARCH_X86, listing.aPackages[0].uArch);
    EXPECT_EQ("Product32.msi", listing.aPackages[0].strTargetName);
    EXPECT_EQ(STUBARCH_AMD64, listing.aPackages[1].uArch);
    EXPECT_EQ("Product64.msi", listing.aPackages[1].strTargetName);
    EXPECT_EQ(STUBARCH_ANY, listing.aPackages[2].uArch);
    EXPECT_EQ("data.cab", listing.aPackages[2].strTargetName);
    EXPECT_EQ(sha256(packageBytes(2, 301)), listing.aPackages[1].strSha256);

    // Without the names the two collide; a new name obeys the rules of a file's own name, and
    // the signature checked is the one the new name's suffix asks for.
    static const struct
    {
        const char *pszName32; // --name of the x86 package ("" none)
        const char *pszReason; // "" accepted
    } s_aTests[] = {
        {"", "the same file name as"},
        {"PRODUCT.MSI", "the same file name as"}, // case aside, still the same name
        {"Product32.txt", "--name 'Product32.txt': the file name does not end in .msi or .cab"},
        {"sub/Product32.msi", "directory or drive part"},
        {"Product32.cab", "not a cabinet (no MSCF signature)"},
        {"Product32.msi", ""},
    };
    for (const auto &t : s_aTests) {
        // Removed before each row, so that the check for a missing output speaks of this run and
        // not of an earlier success.
        fs::remove(out);
        bool fOk = packRenamed(
            out, {{"amd64:" + p64.string(), ""}, {"x86:" + p32.string(), t.pszName32}}, strError);
        // An empty reason stands for acceptance, so the expected result is true exactly for that
        // row. In the row Product32.cab the file still begins as an .msi, and the refusal shows
        // that the suffix of the new name decides which signature is looked for.
        EXPECT_EQ(!*t.pszReason, fOk) << t.pszName32 << ": " << strError;
        if (*t.pszReason) {
            EXPECT_NE(std::string::npos, strError.find(t.pszReason))
                << t.pszName32 << ": " << strError;
            EXPECT_FALSE(fs::exists(out)) << t.pszName32;
        }
    }
}

TEST(PackWarning, SaysWhichWindowsInstallsNothing)
{
    static const struct
    {
        std::vector<std::string> aArgs;
        const char *pszWarning; // "" none
    } s_aTests[] = {
        {{"a.msi"}, ""},
        {{"x86:a.msi", "amd64:b.msi"}, ""},
        {{"x86:a.msi", "amd64:c.cab"}, "on 64-bit Windows (every .msi is x86:)"},
        {{"x64:a.msi", "any:c.cab"}, "on 32-bit Windows (every .msi is amd64:)"},
        {{"c.cab"}, "on any Windows (no .msi)"},
        {{"x86:a.MSI"}, "on 64-bit Windows"}, // the suffix without regard to case
    };
    for (const auto &t : s_aTests) {
        // The request has no stub and none of the files exist: packWarning judges by the
        // architectures and the names alone.
        PackRequest req;
        std::string strArgs;
        for (const std::string &str : t.aArgs) {
            req.aPackages.push_back(parsePackageArg(str));
            strArgs += str + " ";
        }
        std::string strWarning = packWarning(req);
        // A cabinet does not count as something to install. With "x86:a.msi" and "amd64:c.cab" a
        // 64-bit machine matches only the cabinet, hence the warning.
        if (!*t.pszWarning)
            EXPECT_EQ("", strWarning) << strArgs;
        else {
            // A position of 0 means that the text begins with these words, not merely that it
            // contains them.
            EXPECT_EQ(0u, strWarning.find("warning: no package would be installed ")) << strArgs;
            EXPECT_NE(std::string::npos, strWarning.find(t.pszWarning)) << strArgs << strWarning;
        }
    }
    // A renamed package counts under its new name.
    PackRequest req;
    // If the old name counted, the request would have no .msi at all and the warning would say "on
    // any Windows", without "64-bit".
    req.aPackages.push_back(parsePackageArg("x86:a.cab"));
    req.aPackages.back().strName = "a.msi";
    EXPECT_NE(std::string::npos, packWarning(req).find("64-bit"));
}

TEST_F(Packer, ListChecksEveryPackageAgainstItsHash)
{
    fs::path a = addPackage("a.msi", packageBytes(1, 5000)),
             b = addPackage("b.cab", packageBytes(2, 777, true));
    fs::path out = m_dir / "out.exe";
    std::string strError;
    ASSERT_TRUE(pack(out, m_stub, {a.string(), b.string()}, strError)) << strError;
    const Bytes ab = readFile(out);
    const size_t offHashes = dataOffsetOf(ab, "HASHES"), offBin1 = dataOffsetOf(ab, "BIN_01");

    // Sound: every package ok.
    ContainerListing sound = listBytes(ab);
    EXPECT_TRUE(sound.aProblems.empty());
    EXPECT_TRUE(sound.fHasHashes);
    EXPECT_NE(std::string::npos,
              formatListing("x", sound)
                  .find("b.cab  BIN_01     777  " + sha256(packageBytes(2, 777, true)) + "  ok\n"))
        << formatListing("x", sound);

    // One byte of package 1 flipped after packing: that package is DAMAGED, the other is not.
    Bytes abFlipped = ab;
    // One flipped bit at byte 500 of 777. The PE checksum no longer matches either, yet the
    // listing reports a single problem, so it judges the package by its digest and not by the
    // checksum.
    abFlipped[offBin1 + 500] ^= 0x01;
    ContainerListing flipped = listBytes(abFlipped);
    ASSERT_EQ(2u, flipped.aPackages.size());
    EXPECT_EQ("ok", flipped.aPackages[0].strHashCheck);
    EXPECT_EQ("DAMAGED", flipped.aPackages[1].strHashCheck);
    ASSERT_EQ(1u, flipped.aProblems.size());
    EXPECT_NE(std::string::npos, flipped.aProblems[0].find("package 1 (b.cab) is DAMAGED"));
    EXPECT_NE(std::string::npos, formatListing("x", flipped).find("  DAMAGED\n"));
    EXPECT_NE(std::string::npos,
              formatListingJson("x", flipped).find("\"hash_check\": \"DAMAGED\""));

    // No hash table (a container of an older packer, here the table renamed away): valid, and
    // the listing says the packages cannot be checked.
    Bytes abNoHashes = ab;
    const std::u16string strHashes = u"HASHES";
    // Resource names are stored as UTF-16 with the low byte first, which is how a little-endian
    // host holds the string in memory. The length 12, six characters of two bytes, has to be given
    // because every second byte is zero.
    const std::string strNeedle(reinterpret_cast<const char *>(strHashes.data()), 12);
    auto it = std::search(abNoHashes.begin(), abNoHashes.end(), strNeedle.begin(), strNeedle.end());
    ASSERT_NE(abNoHashes.end(), it);
    // Byte 10 is the low half of the sixth character, so the final S becomes an X. The length of
    // the name and the rest of the directory stay as they were.
    it[10] = 'X'; // "HASHEX": not a name the reader looks for
    ContainerListing none = listBytes(abNoHashes);
    EXPECT_TRUE(none.aProblems.empty()) << none.aProblems.front();
    EXPECT_FALSE(none.fHasHashes);
    // An empty result means not checked, which is different from a failed check; the JSON form
    // gives it as null.
    EXPECT_EQ("", none.aPackages[0].strHashCheck);
    EXPECT_NE(std::string::npos, formatListing("x", none).find("hashes: none"));
    EXPECT_NE(std::string::npos, formatListingJson("x", none).find("\"hash_check\": null"));

    // A hash table that does not fit its manifest is a broken container.
    const struct
    {
        const char *pszWhat;
        // The hash table has its signature in the first 12 bytes, the version at 12, the count at
        // 16 and the digests of 32 bytes each from 20 on. So 20 + 32 is the first byte of the
        // digest of package 1.
        std::function<void(Bytes &)> damage;
        const char *pszProblem;
    } aTests[] = {
        {"signature", [&](Bytes &b) { b[offHashes + 3] = 'X'; }, "does not begin with"},
        {"version", [&](Bytes &b) { b[offHashes + 12] = 2; }, "format version 2, not 1"},
        {"count", [&](Bytes &b) { b[offHashes + 16] = 3; }, "counts 3 packages, the manifest 2"},
        {"digest", [&](Bytes &b) { b[offHashes + 20 + 32] ^= 0x80; },
         "package 1 (b.cab) is DAMAGED"},
    };
    for (const auto &t : aTests) {
        Bytes abBad = ab;
        t.damage(abBad);
        ContainerListing listing = listBytes(abBad);
        // Exactly one problem: a table that does not fit is reported once and not again for each
        // package.
        ASSERT_EQ(1u, listing.aProblems.size()) << t.pszWhat;
        EXPECT_NE(std::string::npos, listing.aProblems[0].find(t.pszProblem))
            << t.pszWhat << ": " << listing.aProblems[0];
    }
}

TEST(StubHashes, ChecksSizeSignatureVersionAndCount)
{
    std::vector<uint8_t> ab(stubHashesSize(2));
    stubInitHashesHeader(reinterpret_cast<STUBHASHESHDR *>(ab.data()), 2);
    const uint8_t *pabDigests = nullptr;
    EXPECT_EQ(STUBHASHESCHECK_OK, stubCheckHashes(ab.data(), ab.size(), 2, &pabDigests));
    // The digests are not copied: the pointer leads into the caller's buffer, right behind the
    // 20-byte header, so it is good only as long as that buffer is.
    EXPECT_EQ(ab.data() + 20, pabDigests);
    static const struct
    {
        // A good table for two packages has 20 + 2 * 32 = 84 bytes. In the row with count 3 the
        // size is wrong as well, since three would need 116, and BAD_COUNT is still expected: the
        // count is judged before the size.
        size_t cb;
        unsigned cPackages;
        size_t offPatch; // ~0: none
        STUBHASHESCHECK enmWant;
    } s_aTests[] = {
        {19, 2, ~size_t(0), STUBHASHESCHECK_TOO_SHORT},
        {20 + 64, 2, 11, STUBHASHESCHECK_BAD_SIGNATURE}, // the zero after the signature counts
        {20 + 64, 2, 13, STUBHASHESCHECK_BAD_VERSION},
        {20 + 64, 3, ~size_t(0), STUBHASHESCHECK_BAD_COUNT},
        {20 + 63, 2, ~size_t(0), STUBHASHESCHECK_BAD_SIZE},
        {20 + 65, 2, ~size_t(0), STUBHASHESCHECK_BAD_SIZE},
        {20 + 64, 2, 17, STUBHASHESCHECK_OK}, // padding is not checked
    };
    for (const auto &t : s_aTests) {
        // Takes at most the bytes there are; the resize below then adds zeros when the row asks
        // for more, as with 85 bytes, or changes nothing.
        std::vector<uint8_t> abTry(ab.begin(), ab.begin() + std::min(ab.size(), t.cb));
        abTry.resize(t.cb, 0);
        // The largest size_t marks a row without a patch. Otherwise one bit is flipped: at 13, the
        // second byte of the version, this makes version 1 into 257, while at 17 it only touches
        // padding.
        if (t.offPatch != ~size_t(0))
            abTry[t.offPatch] ^= 1;
        const uint8_t *pab = nullptr;
        EXPECT_EQ(t.enmWant, stubCheckHashes(abTry.data(), abTry.size(), t.cPackages, &pab))
            << "size " << t.cb << ", count " << t.cPackages << ", patch " << t.offPatch;
        // The pointer is set only on success, so a caller that gets an error has no digests to
        // read by mistake.
        EXPECT_EQ(t.enmWant == STUBHASHESCHECK_OK, pab != nullptr) << t.cb;
    }
}

// The listing is filled by hand because the packer refuses control characters and bytes that are
// not UTF-8 in target names, while the JSON output has to stay valid for names that contain them.
TEST(ListingJson, EscapesEveryNameIntoValidUtf8)
{
    ContainerListing listing;
    listing.fHasContainer = true;
    listing.strStubVersion = "1.0.0.0";
    listing.strSignature = "tolv$tub";
    listing.uFormatVersion = 1;
    listing.cPackages = 1;
    ListedPackage pkg;
    // quote, backslash, control, bad byte, ä, a 31-bit form only a lenient decoder takes
    pkg.strTargetName = "a\"b\\c\x01\xff\xc3\xa4\xf7\xbf\xbf\xbf.msi";
    pkg.strResName = "BIN_00";
    pkg.cbData = 9;
    listing.aPackages.push_back(pkg);
    std::string str = formatListingJson("dir\\T.exe", listing);
    // Each bad byte becomes a replacement character of its own, so the four bytes from 0xf7 on
    // give four of them. The valid two-byte ä passes through unchanged and is not escaped.
    EXPECT_NE(
        std::string::npos,
        str.find(
            "\"target\": \"a\\\"b\\\\c\\u0001\\ufffd\xc3\xa4\\ufffd\\ufffd\\ufffd\\ufffd.msi\""))
        << str;
    EXPECT_NE(std::string::npos, str.find("\"file\": \"dir\\\\T.exe\"")) << str;
    // The digest was never filled in, and an empty one comes out as null, not as an empty string.
    EXPECT_NE(std::string::npos, str.find("\"sha256\": null")) << str;
    EXPECT_NE(std::string::npos, str.find("\"hash_check\": null")) << str; // not checked
    EXPECT_NE(std::string::npos, str.find("\"stub_version\": \"1.0.0.0\"")) << str;
}
