// Installer/Packer/Container.cpp: the packer proper (stub + packages -> installer) and the
// container reader behind --list.
#include "Container.h"

#include "PackageCopier.h"
#include "PeImage.h"
#include "ResourceTree.h"

#include "TolvStubContainer.h"
#include "TolvStubHashes.h"
#include "TolvStubNames.h"

#include <zema/sha256.h>

#include <zema/err.h>
#include <zema/path.h>
#include <zema/string.h>
#include <zema/utf8.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tolvpack {

namespace {

constexpr size_t kCopyChunk = 1u << 18;
constexpr size_t kMaxTargetName = STUB_NAME_FIELD_SIZE - 1;
// VS_VERSIONINFO: wLength, wValueLength, wType, then the key; the fixed info follows the key
// (with its NUL, ending at 38) at the next 32-bit boundary.
constexpr size_t kVersionInfoOffKey = 6, kVersionInfoOffFixed = 40;
// VS_FIXEDFILEINFO: dwSignature, dwStrucVersion, dwFileVersionMS, dwFileVersionLS.
constexpr size_t kFixedInfoOffFileVersionMS = 8, kFixedInfoOffFileVersionLS = 12;

std::string quoted(const std::string &str)
{
    return "'" + str + "'";
}

// The format must take a single unsigned. The result is cut to 31 characters, which leaves room
// for the NUL in the buffer.
std::string resNameOf(const char *pszFormat, unsigned uIndex)
{
    char sz[32];
    snprintf(sz, sizeof(sz), pszFormat, uIndex);
    return sz;
}

/** True for the names an earlier run of the packer wrote: MANIFEST, HASHES, HDR_<digits>,
 *  BIN_<digits>. */
bool isContainerName(const ResName &name)
{
    if (name.fIsId)
        return false;
    if (name.isString(STUB_RESNAME_MANIFEST) || name.isString(STUB_RESNAME_HASHES))
        return true;
    if (name.str.size() < 5)
        return false;
    std::u16string strPrefix = name.str.substr(0, 4);
    if (strPrefix != u"HDR_" && strPrefix != u"BIN_")
        return false;
    return std::all_of(name.str.begin() + 4, name.str.end(),
                       [](char16_t wc) { return wc >= '0' && wc <= '9'; });
}

/** Streams cb bytes from src at off to the output, feeding the checksum. */
bool copyRange(ByteSource &src, uint64_t off, uint64_t cb, File &out, PeChecksum &sum,
               std::vector<uint8_t> &abBuf)
{
    // The buffer must not be empty, or the chunk size would be 0 and the loop would not advance.
    // With a 256 KiB buffer, 600 KiB are copied as 256, 256 and 88.
    while (cb) {
        size_t cbChunk = static_cast<size_t>(std::min<uint64_t>(cb, abBuf.size()));
        if (!src.read(off, abBuf.data(), cbChunk) || !out.write(abBuf.data(), cbChunk))
            return false;
        sum.add(abBuf.data(), cbChunk);
        off += cbChunk;
        cb -= cbChunk;
    }
    return true;
}

bool writeZeros(uint64_t cb, File &out, PeChecksum &sum)
{
    static constexpr uint8_t kZeros[4096] = {};
    while (cb) {
        size_t cbChunk = static_cast<size_t>(std::min<uint64_t>(cb, sizeof(kZeros)));
        if (!out.write(kZeros, cbChunk))
            return false;
        sum.add(kZeros, cbChunk);
        cb -= cbChunk;
    }
    return true;
}

/** The fixed file version of a version block: VS_VERSIONINFO, its key, then the fixed info
 *  starting with the signature 0xFEEF04BD. */
std::string versionFromBlock(const std::vector<uint8_t> &ab)
{
    static constexpr char16_t kVersionKey[] = u"VS_VERSION_INFO";
    constexpr size_t offFixed = kVersionInfoOffFixed;
    if (ab.size() < offFixed + kFixedInfoOffFileVersionLS + 4
        || getU32(&ab[offFixed]) != kVsFixedFileInfoSignature)
        return std::string();
    for (size_t i = 0; i < sizeof(kVersionKey) / 2; i++)
        if (getU16(&ab[kVersionInfoOffKey + 2 * i]) != kVersionKey[i])
            return std::string();
    uint32_t uMs = getU32(&ab[offFixed + kFixedInfoOffFileVersionMS]),
             uLs = getU32(&ab[offFixed + kFixedInfoOffFileVersionLS]);
    char sz[48];
    snprintf(sz, sizeof(sz), "%u.%u.%u.%u", uMs >> 16, uMs & 0xffff, uLs >> 16, uLs & 0xffff);
    return sz;
}

// Replaces the contents of ab with the resource's data. On false ab may already have been resized
// and must not be used as data.
bool loadLeaf(ByteSource &src, const PeImage &img, const ResLeaf &leaf, std::vector<uint8_t> &ab)
{
    uint64_t off;
    if (!img.rvaToFileOffset(leaf.uDataRva, leaf.cbData, off))
        return false;
    ab.resize(leaf.cbData);
    return src.read(off, ab.data(), ab.size());
}

/** The packer's own checks of the stub: what it must be, and what it must not carry yet. */
bool checkStub(const PeImage &img, std::string &strError)
{
    if (img.uSubsystem != kSubsystemWindowsGui) {
        strError = "not a Windows GUI image";
        return false;
    }
    // The directory count is tested before the entry is looked at, since an image may declare
    // fewer directories than the array has places for. Either a non-zero address or a non-zero
    // size counts as a signature.
    if (img.cDataDirs > kDirSecurity
        && (img.aDataDirs[kDirSecurity].uRva || img.aDataDirs[kDirSecurity].cb)) {
        strError = "it carries an Authenticode signature (sign after packing)";
        return false;
    }
    // packInstaller later uses the index of the section holding the resource directory without
    // testing it again, so a directory that falls in no section has to be refused here.
    if (img.cDataDirs <= kDirResource || !img.aDataDirs[kDirResource].uRva
        || img.sectionOfRva(img.aDataDirs[kDirResource].uRva) < 0) {
        strError = "it has no resource section";
        return false;
    }
    return true;
}

} // namespace

PackageArg parsePackageArg(const std::string &strArg)
{
    static constexpr struct
    {
        const char *pszWord;
        unsigned uArch;
    } kPrefixes[] = {
        {"x86", STUBARCH_X86},
        {"amd64", STUBARCH_AMD64},
        {"x64", STUBARCH_AMD64}, // the name other Windows tools give 64-bit packages
        {"any", STUBARCH_ANY},
    };
    PackageArg arg;
    arg.strArg = strArg;
    arg.strPath = strArg;
    size_t offColon = strArg.find(':');
    if (offColon == std::string::npos)
        return arg;
    std::string strWord = strArg.substr(0, offColon);
    for (const auto &p : kPrefixes)
        if (RTStrCompareAsciiNoCase(strWord.c_str(), p.pszWord) == 0) {
            arg.uArch = p.uArch;
            arg.strPath = strArg.substr(offColon + 1);
            return arg;
        }
    // A drive ("C:\pkg.msi") or a path with a colon further on stays a path; a word of its own
    // before the colon can only be a mistyped architecture.
    bool fWord = strWord.size() > 1 && std::all_of(strWord.begin(), strWord.end(), [](char ch) {
                     return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')
                            || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
                 });
    if (fWord)
        arg.strProblem = "unknown architecture '" + strWord + "' (use x86:, amd64: or any:)";
    return arg;
}

std::string targetNameOf(const PackageArg &arg)
{
    return arg.strName.empty() ? baseName(arg.strPath) : arg.strName;
}

std::string baseName(const std::string &strPath)
{
#ifdef _WIN32
    size_t off = strPath.find_last_of("/\\:");
#else
    size_t off = strPath.find_last_of('/');
#endif
    // A path that ends in a separator gives an empty name, which checkTargetName then refuses for
    // its missing suffix.
    return off == std::string::npos ? strPath : strPath.substr(off + 1);
}

std::string checkTargetName(const std::string &strName)
{
    switch (stubCheckTargetName(strName.c_str(), strName.size())) {
    case STUBNAMECHECK_OK:
        return std::string();
    case STUBNAMECHECK_TOO_LONG:
        return "the file name is longer than " + std::to_string(kMaxTargetName) + " bytes";
    case STUBNAMECHECK_NOT_UTF8:
        return "the file name is not valid UTF-8";
    case STUBNAMECHECK_DIR_PART:
        return "the file name has a directory or drive part";
    case STUBNAMECHECK_BAD_CHAR:
        return "the file name has a character Windows does not allow in file names";
    case STUBNAMECHECK_DEVICE_NAME:
        return "the file name is a device name Windows reserves";
    case STUBNAMECHECK_BAD_SUFFIX:
        break;
    }
    return "the file name does not end in .msi or .cab";
}

bool sameTargetName(const std::string &strName1, const std::string &strName2)
{
    return stubSameTargetName(strName1.c_str(), strName2.c_str());
}

// The default case matters for listings, where the value is a byte taken straight from a package
// header.
const char *archName(unsigned uArch)
{
    switch (uArch) {
    case STUBARCH_ANY:
        return "any";
    case STUBARCH_X86:
        return "x86";
    case STUBARCH_AMD64:
        return "amd64";
    default:
        return "unknown";
    }
}

namespace {

/** What the check of the inputs found out about the packages. */
struct PackagePlan
{
    std::vector<std::string> aTargets; // the name each package is extracted under
    std::vector<uint64_t> acbPackages;
    uint64_t cbPayload = 0;
};

/** The stub as read: the file, its headers and its resources. */
struct StubImage
{
    FileSource file;
    PeImage img;
    std::vector<ResLeaf> aOld;
};

/** Where the new resource section goes and what of the stub is copied before it. */
struct SectionPlan
{
    int iRsrc = -1;        // the stub's resource section
    bool fReplace = false; // the new section takes its place (else it is appended)
    size_t iSect = 0;      // the new section's index in the section table
    PeSection sect = {};
    uint64_t cbKeep = 0;   // bytes of the stub copied before the new section's raw data
    uint32_t cbOldRaw = 0; // raw size of the section replaced
    uint64_t cbRaw = 0;    // the new section's raw size
    uint64_t cbImage = 0;
    uint64_t cbInitData = 0;
    size_t iHashesLeaf = 0; // the hash table among the new leaves
    ResSectionLayout layout;
};

/** The installer hands a .msi to Windows Installer and keeps a .cab for the packages that use it:
 *  what the name promises, the bytes must begin as. */
bool checkPackageSignature(const PackageArg &arg, const std::string &strTarget, File &file,
                           std::string &strError)
{
    static constexpr uint8_t kCompoundFileSignature[] = {0xd0, 0xcf, 0x11, 0xe0,
                                                         0xa1, 0xb1, 0x1a, 0xe1};
    static constexpr uint8_t kCabinetSignature[] = {'M', 'S', 'C', 'F'};
    const char *pszExt = RTPathExtension(strTarget.c_str());
    bool fMsi = pszExt && RTStrCompareAsciiNoCase(pszExt, ".msi") == 0;
    const uint8_t *pbWant = fMsi ? kCompoundFileSignature : kCabinetSignature;
    size_t cbWant = fMsi ? sizeof(kCompoundFileSignature) : sizeof(kCabinetSignature);
    uint8_t abHead[sizeof(kCompoundFileSignature)] = {};
    size_t cbHead = std::fread(abHead, 1, cbWant, file.get());
    if (cbHead == cbWant && memcmp(abHead, pbWant, cbWant) == 0)
        return true;
    strError = quoted(arg.strArg)
               + (fMsi ? ": not a Windows Installer package (no compound-file signature)"
                       : ": not a cabinet (no MSCF signature)");
    return false;
}

/** Every package argument is checked before anything is written. */
bool checkInputs(const PackRequest &req, PackagePlan &plan, std::string &strError)
{
    if (req.aPackages.empty()) {
        strError = "no package: give at least one .msi or .cab FILE (see tolvpack --help)";
        return false;
    }
    if (req.aPackages.size() > STUB_MAX_PACKAGES) {
        strError = quoted(req.aPackages[STUB_MAX_PACKAGES].strArg) + ": more than "
                   + std::to_string(STUB_MAX_PACKAGES) + " packages";
        return false;
    }
    for (size_t i = 0; i < req.aPackages.size(); i++) {
        const PackageArg &arg = req.aPackages[i];
        if (!arg.strProblem.empty()) {
            strError = quoted(arg.strArg) + ": " + arg.strProblem;
            return false;
        }
        std::string strTarget = targetNameOf(arg);
        std::string strWhy = checkTargetName(strTarget);
        if (!strWhy.empty()) {
            strError = quoted(arg.strArg) + ": "
                       + (arg.strName.empty() ? "" : "--name " + quoted(arg.strName) + ": ")
                       + strWhy;
            return false;
        }
        for (size_t j = 0; j < i; j++)
            if (sameTargetName(plan.aTargets[j], strTarget)) {
                strError = quoted(arg.strArg) + ": the same file name as "
                           + quoted(req.aPackages[j].strArg);
                return false;
            }
        uint64_t cb;
        File probe; // unreadable files are found before anything is written
        if (!queryRegularFileSize(arg.strPath, cb, strWhy)
            || !probe.open(arg.strPath, "rb", strWhy)) {
            strError = quoted(arg.strArg) + ": cannot read: " + strWhy;
            return false;
        }
        if (cb == 0) {
            strError = quoted(arg.strArg) + ": the file is empty";
            return false;
        }
        if (cb > UINT32_MAX) {
            strError = quoted(arg.strArg) + ": the file is 4 GiB or larger";
            return false;
        }
        if (!checkPackageSignature(arg, strTarget, probe, strError))
            return false;
        if (isSameFile(arg.strPath, req.strOutput)) {
            strError = quoted(req.strOutput) + ": the output is also an input";
            return false;
        }
        plan.aTargets.push_back(strTarget);
        plan.acbPackages.push_back(cb);
        plan.cbPayload += cb;
    }
    if (isSameFile(req.strStub, req.strOutput)) {
        strError = quoted(req.strOutput) + ": the output is also the stub";
        return false;
    }
    return true;
}

bool loadStub(const std::string &strStub, StubImage &stub, std::string &strError)
{
    std::string strWhy;
    if (!stub.file.open(strStub, strWhy)) {
        strError = quoted(strStub) + ": cannot read: " + strWhy;
        return false;
    }
    if (!parsePeImage(stub.file, stub.img, strWhy) || !checkStub(stub.img, strWhy)
        || !readResourceLeaves(stub.file, stub.img, stub.aOld, strWhy)) {
        strError = quoted(strStub) + ": not a usable stub: " + strWhy;
        return false;
    }
    return true;
}

/** In place of the resource section when it is the image's last (a repack of our own output),
 *  else after everything the file holds, so no byte of the stub (debug sections, symbol table)
 *  moves. */
void chooseSectionPlace(const PeImage &img, SectionPlan &plan)
{
    plan.iRsrc = img.sectionOfRva(img.aDataDirs[kDirResource].uRva);
    const size_t cSections = img.aSections.size();
    const PeSection &r = img.aSections[plan.iRsrc];
    bool fReplace = size_t(plan.iRsrc) == cSections - 1 && r.cbRaw && r.offRaw >= img.cbHeaders
                    && uint64_t(r.offRaw) + r.cbRaw >= img.cbFile
                    && (!img.offSymbolTable || img.offSymbolTable < r.offRaw);
    for (size_t i = 0; fReplace && i + 1 < cSections; i++) {
        const PeSection &s = img.aSections[i];
        fReplace = s.uRva < r.uRva && (!s.cbRaw || s.offRaw + s.cbRaw <= r.offRaw);
    }
    plan.fReplace = fReplace;
}

NewLeaf &addRcData(std::vector<NewLeaf> &aLeaves, const std::string &strName)
{
    NewLeaf leaf;
    leaf.type = ResName::id(STUB_RESTYPE_RCDATA);
    leaf.name = ResName::ascii(strName.c_str());
    leaf.uLang = STUB_RESLANG_DEFAULT;
    aLeaves.push_back(std::move(leaf));
    return aLeaves.back();
}

template <typename T> void assignBytes(NewLeaf &leaf, const T &record)
{
    const uint8_t *pb = reinterpret_cast<const uint8_t *>(&record);
    leaf.abData.assign(pb, pb + sizeof(record));
}

/** The stub's resources but an earlier container, byte for byte, then the new container. */
bool buildLeaves(const PackRequest &req, const PackagePlan &packages, StubImage &stub,
                 SectionPlan &plan, std::vector<NewLeaf> &aLeaves, std::string &strError)
{
    const PeImage &img = stub.img;
    for (const ResLeaf &old : stub.aOld) {
        if (old.type == ResName::id(STUB_RESTYPE_RCDATA) && isContainerName(old.name))
            continue;
        NewLeaf leaf;
        leaf.type = old.type;
        leaf.name = old.name;
        leaf.uLang = old.uLang;
        leaf.uCodePage = old.uCodePage;
        // Data outside the section being replaced stays where it is, byte for byte; only what
        // lives in that section is copied into the new one.
        uint64_t offData;
        bool fInFile = img.rvaToFileOffset(old.uDataRva, old.cbData, offData);
        if (fInFile && old.cbData
            && (!plan.fReplace || img.sectionOfRva(old.uDataRva) != plan.iRsrc)) {
            leaf.uInPlaceRva = old.uDataRva;
            leaf.cbData = old.cbData;
        } else if (!fInFile || !loadLeaf(stub.file, img, old, leaf.abData)) {
            strError = quoted(req.strStub) + ": not a usable stub: the data of resource "
                       + old.type.toUtf8() + "/" + old.name.toUtf8() + " lies outside the file";
            return false;
        }
        aLeaves.push_back(std::move(leaf));
    }
    STUBMANIFEST manifest = {};
    memcpy(manifest.szSignature, STUB_MANIFEST_SIGNATURE, sizeof(STUB_MANIFEST_SIGNATURE) - 1);
    putU32(reinterpret_cast<uint8_t *>(&manifest.uFormatVersion), STUB_MANIFEST_FORMAT_VERSION);
    manifest.cPackages = static_cast<uint8_t>(req.aPackages.size());
    assignBytes(addRcData(aLeaves, STUB_RESNAME_MANIFEST), manifest);
    // The digests are zero here: they are known once the packages are copied, and written over
    // these zeros then.
    STUBHASHESHDR hashes;
    stubInitHashesHeader(&hashes, manifest.cPackages);
    plan.iHashesLeaf = aLeaves.size();
    NewLeaf &leafHashes = addRcData(aLeaves, STUB_RESNAME_HASHES);
    assignBytes(leafHashes, hashes);
    leafHashes.abData.resize(stubHashesSize(manifest.cPackages));
    for (size_t i = 0; i < req.aPackages.size(); i++) {
        STUBPACKAGEHDR hdr = {};
        hdr.uArch = static_cast<uint8_t>(req.aPackages[i].uArch);
        std::string strBin = resNameOf(STUB_RESNAME_BIN_FMT, static_cast<unsigned>(i));
        memcpy(hdr.szResName, strBin.c_str(), strBin.size());
        memcpy(hdr.szTargetName, packages.aTargets[i].c_str(), packages.aTargets[i].size());
        assignBytes(addRcData(aLeaves, resNameOf(STUB_RESNAME_HDR_FMT, static_cast<unsigned>(i))),
                    hdr);
        NewLeaf &leafBin = addRcData(aLeaves, strBin);
        leafBin.strSourcePath = req.aPackages[i].strPath;
        leafBin.cbData = packages.acbPackages[i];
    }
    return true;
}

/** Places the new section (the header slot, its address and file offset) and lays it out. */
bool planSection(const PackRequest &req, const PeImage &img, const std::vector<NewLeaf> &aLeaves,
                 SectionPlan &plan, std::string &strError)
{
    const size_t cSections = img.aSections.size();
    PeSection &sect = plan.sect;
    if (plan.fReplace) {
        sect = img.aSections[plan.iRsrc];
        plan.iSect = size_t(plan.iRsrc);
        plan.cbKeep = sect.offRaw;
        plan.cbOldRaw = sect.cbRaw;
    } else {
        uint64_t offTableEnd = img.offSectionTable + (cSections + 1) * uint64_t(kSectionHeaderSize);
        uint64_t offFirstRaw = img.cbHeaders;
        for (const PeSection &s : img.aSections)
            if (s.cbRaw)
                offFirstRaw = std::min<uint64_t>(offFirstRaw, s.offRaw);
        bool fRoom = offTableEnd <= offFirstRaw;
        for (uint64_t off = offTableEnd - kSectionHeaderSize; fRoom && off < offTableEnd; off++)
            fRoom = img.abHeaders[off] == 0;
        if (!fRoom) {
            strError =
                quoted(req.strStub) + ": not a usable stub: no room for another section header";
            return false;
        }
        uint64_t uRvaEnd = 0;
        for (const PeSection &s : img.aSections)
            uRvaEnd =
                std::max<uint64_t>(uRvaEnd, uint64_t(s.uRva) + std::max(s.cbVirtual, s.cbRaw));
        uRvaEnd = alignUp64(std::max<uint64_t>(uRvaEnd, img.cbImage), img.uSectionAlignment);
        uint64_t offRaw = alignUp64(img.cbFile, img.uFileAlignment);
        if (uRvaEnd > UINT32_MAX || offRaw > UINT32_MAX) {
            strError =
                quoted(req.strStub) + ": not a usable stub: the image fills the address space";
            return false;
        }
        sect = PeSection();
        memcpy(sect.achName, ".rsrc", 5);
        sect.uRva = static_cast<uint32_t>(uRvaEnd);
        sect.offRaw = static_cast<uint32_t>(offRaw);
        sect.fCharacteristics = kScnInitializedDataRead;
        plan.iSect = cSections;
        plan.cbKeep = img.cbFile;
    }

    std::string strWhy;
    if (!layoutResourceSection(aLeaves, sect.uRva, plan.layout, strWhy)) {
        strError = quoted(req.strOutput) + ": " + strWhy;
        return false;
    }
    plan.cbRaw = alignUp64(plan.layout.cbSection, img.uFileAlignment);
    plan.cbImage = alignUp64(uint64_t(sect.uRva) + plan.layout.cbSection, img.uSectionAlignment);
    plan.cbInitData = uint64_t(img.cbInitializedData)
                      - std::min(img.cbInitializedData, plan.cbOldRaw) + plan.cbRaw;
    if (plan.cbImage > UINT32_MAX || uint64_t(sect.offRaw) + plan.cbRaw > UINT32_MAX
        || plan.cbInitData > UINT32_MAX) {
        strError = quoted(req.strOutput) + ": the packages do not fit a 32-bit image (4 GiB)";
        return false;
    }
    // The largest image shown to start and extract (Wine, 64-bit and 32-bit Windows alike): the
    // image is one block under the system's own mappings below 2 GiB, large-address-aware or not.
    constexpr uint64_t kcbMaxImage = uint64_t(1984) << 20;
    if (plan.cbImage > kcbMaxImage) {
        strError = quoted(req.strOutput) + ": the installer would take "
                   + std::to_string(plan.cbImage >> 20)
                   + " MiB in memory, above the limit of 1984 MiB an installer can start with";
        return false;
    }
    sect.cbVirtual = static_cast<uint32_t>(plan.layout.cbSection);
    sect.cbRaw = static_cast<uint32_t>(plan.cbRaw);
    return true;
}

/** The stub's headers with the new section entry, the resource directory and the sizes; the
 *  checksum is zero here and written last, over the finished file. */
std::vector<uint8_t> patchHeaders(const PeImage &img, const SectionPlan &plan)
{
    std::vector<uint8_t> abHeaders = img.abHeaders;
    const PeSection &sect = plan.sect;
    uint8_t *pbSect = &abHeaders[img.offSectionTable + plan.iSect * kSectionHeaderSize];
    memcpy(&pbSect[offsetof(PeSectionHeader, Name)], sect.achName, sizeof(sect.achName));
    putU32(&pbSect[offsetof(PeSectionHeader, VirtualSize)], sect.cbVirtual);
    putU32(&pbSect[offsetof(PeSectionHeader, VirtualAddress)], sect.uRva);
    putU32(&pbSect[offsetof(PeSectionHeader, SizeOfRawData)], sect.cbRaw);
    putU32(&pbSect[offsetof(PeSectionHeader, PointerToRawData)], sect.offRaw);
    putU32(&pbSect[offsetof(PeSectionHeader, Characteristics)], sect.fCharacteristics);
    if (!plan.fReplace)
        putU16(&abHeaders[img.offPeHeader + kPeSignatureSize
                          + offsetof(PeFileHeader, NumberOfSections)],
               static_cast<uint16_t>(img.aSections.size() + 1));
    uint8_t *pbOpt = &abHeaders[img.offOptionalHeader];
    putU32(&pbOpt[offsetof(PeOptionalHeader32, SizeOfInitializedData)],
           static_cast<uint32_t>(plan.cbInitData));
    putU32(&pbOpt[offsetof(PeOptionalHeader32, SizeOfImage)], static_cast<uint32_t>(plan.cbImage));
    putU32(&pbOpt[offsetof(PeOptionalHeader32, CheckSum)], 0);
    uint8_t *pbDir = &pbOpt[peDataDirectoryOffset(kDirResource)];
    putU32(&pbDir[offsetof(PeDataDirectory, VirtualAddress)], sect.uRva);
    putU32(&pbDir[offsetof(PeDataDirectory, Size)], sect.cbVirtual);
    return abHeaders;
}

/** Worker threads for the package copies: a few, as many as the processors allow. */
unsigned hashThreads()
{
    unsigned cProcessors = std::thread::hardware_concurrency();
    return std::clamp(cProcessors > 1 ? cProcessors - 1 : 1u, 1u, 4u);
}

/** Writes the installer to a temporary file beside the output and renames it into place. */
bool writeInstaller(const PackRequest &req, const PackagePlan &packages, StubImage &stub,
                    const SectionPlan &plan, const std::vector<NewLeaf> &aLeaves,
                    const std::vector<uint8_t> &abHeaders, const PackProgress &progress,
                    std::string &strError)
{
    const PeImage &img = stub.img;
    const ResSectionLayout &layout = plan.layout;
    std::string strTemp = req.strOutput + ".tolvpack-tmp", strWhy;
    File out;
    if (!out.open(strTemp, "wb", strWhy)) {
        strError = quoted(req.strOutput) + ": cannot write: " + strWhy;
        return false;
    }
    auto fail = [&](const std::string &strMsg) {
        out.close();
        removeQuietly(strTemp);
        strError = strMsg;
        return false;
    };
    PeChecksum sum;
    std::vector<uint8_t> abBuf(kCopyChunk);
    std::string strWriteError = quoted(req.strOutput) + ": cannot write (disk full?)";
    if (!out.write(abHeaders.data(), abHeaders.size()))
        return fail(strWriteError);
    sum.add(abHeaders.data(), abHeaders.size());
    if (!copyRange(stub.file, abHeaders.size(), plan.cbKeep - abHeaders.size(), out, sum, abBuf))
        return fail(quoted(req.strStub) + ": cannot read the stub while copying it");
    if (!writeZeros(plan.sect.offRaw - plan.cbKeep, out, sum)
        || !out.write(layout.abHead.data(), layout.abHead.size()))
        return fail(strWriteError);
    sum.add(layout.abHead.data(), layout.abHead.size());
    // The streamed leaves are the packages, in package order; the workers write them at their
    // places, then the zeros between them are written here.
    std::vector<PackageCopier::Package> aToCopy;
    for (const ResSectionLayout::Streamed &piece : layout.aStreamed)
        aToCopy.push_back(
            {aLeaves[piece.iLeaf].strSourcePath, piece.cb, plan.sect.offRaw + piece.off});
    PackageCopier::Progress onCopied;
    if (progress)
        onCopied = [&](uint64_t cbDone) { progress(cbDone, packages.cbPayload); };
    PackageCopier copier(std::move(aToCopy), out, onCopied, hashThreads());
    if (!copier.wait(strWhy))
        return fail(strWhy.empty() ? strWriteError : strWhy);
    uint64_t off = layout.abHead.size();
    std::vector<uint8_t> abDigests;
    for (size_t i = 0; i < layout.aStreamed.size(); i++) {
        const ResSectionLayout::Streamed &piece = layout.aStreamed[i];
        if (!out.seek(plan.sect.offRaw + off) || !writeZeros(piece.off - off, out, sum))
            return fail(strWriteError);
        sum.append(copier.wordSum(i)); // the data starts at an even offset
        abDigests.insert(abDigests.end(), copier.digest(i), copier.digest(i) + RTSHA256_HASH_SIZE);
        off = piece.off + piece.cb;
    }
    if (!out.seek(plan.sect.offRaw + off))
        return fail(strWriteError);
    if (!writeZeros(plan.cbRaw - off, out, sum))
        return fail(strWriteError);
    // The digests over their zeros: the section and its data are aligned, so they start at an
    // even offset, as the checksum's patch needs.
    uint64_t offDigests =
        plan.sect.offRaw + layout.aoffData[plan.iHashesLeaf] + sizeof(STUBHASHESHDR);
    if (!abDigests.empty()
        && (!out.seek(offDigests) || !out.write(abDigests.data(), abDigests.size())))
        return fail(strWriteError);
    sum.addOverZeros(abDigests.data(), abDigests.size());
    uint8_t abSum[4];
    putU32(abSum, sum.finish());
    if (!out.seek(img.offCheckSum()) || !out.write(abSum, 4) || std::fflush(out.get()) != 0
        || !out.close())
        return fail(strWriteError);
    if (!renameReplace(strTemp, req.strOutput, strWhy))
        return fail(quoted(req.strOutput)
                    + ": cannot rename the finished file into place: " + strWhy);
    return true;
}

} // namespace

bool packInstaller(const PackRequest &req, const PackProgress &progress, std::string &strError)
{
    PackagePlan packages;
    StubImage stub;
    if (!checkInputs(req, packages, strError) || !loadStub(req.strStub, stub, strError))
        return false;
    SectionPlan plan;
    chooseSectionPlace(stub.img, plan);
    std::vector<NewLeaf> aLeaves;
    if (!buildLeaves(req, packages, stub, plan, aLeaves, strError)
        || !planSection(req, stub.img, aLeaves, plan, strError))
        return false;
    return writeInstaller(req, packages, stub, plan, aLeaves, patchHeaders(stub.img, plan),
                          progress, strError);
}

namespace {

std::string digestHex(RTSHA256CONTEXT &sha)
{
    uint8_t abHash[RTSHA256_HASH_SIZE];
    char szHex[RTSHA256_DIGEST_LEN];
    RTSha256Final(&sha, abHash);
    RTSha256ToString(abHash, szHex);
    return szHex;
}

/** Checks the hash table, when there is one, and every hashed package against it. */
void checkHashes(ByteSource &src, const PeImage &img, const ResLeaf *pHashes,
                 ContainerListing &listing)
{
    if (!pHashes)
        return;
    listing.fHasHashes = true;
    std::vector<uint8_t> ab;
    if (!loadLeaf(src, img, *pHashes, ab)) {
        listing.aProblems.push_back("the HASHES resource lies outside the file");
        return;
    }
    const uint8_t *pabDigests = nullptr;
    const std::string strSize = std::to_string(ab.size());
    const std::string strWanted = std::to_string(stubHashesSize(listing.cPackages));
    switch (stubCheckHashes(ab.data(), ab.size(), listing.cPackages, &pabDigests)) {
    case STUBHASHESCHECK_OK:
        break;
    case STUBHASHESCHECK_TOO_SHORT:
        listing.aProblems.push_back("the HASHES resource is " + strSize
                                    + " bytes, shorter than its header");
        return;
    case STUBHASHESCHECK_BAD_SIGNATURE:
        listing.aProblems.push_back(
            "the HASHES resource does not begin with \"" STUB_HASHES_SIGNATURE "\"");
        return;
    case STUBHASHESCHECK_BAD_VERSION:
        listing.aProblems.push_back(
            "the HASHES resource has format version "
            + std::to_string(getU32(&ab[offsetof(STUBHASHESHDR, uFormatVersion)])) + ", not "
            + std::to_string(STUB_HASHES_FORMAT_VERSION));
        return;
    case STUBHASHESCHECK_BAD_COUNT:
        listing.aProblems.push_back(
            "the HASHES resource counts " + std::to_string(ab[offsetof(STUBHASHESHDR, cPackages)])
            + " packages, the manifest " + std::to_string(listing.cPackages));
        return;
    case STUBHASHESCHECK_BAD_SIZE:
        listing.aProblems.push_back("the HASHES resource is " + strSize + " bytes, not "
                                    + strWanted);
        return;
    }
    for (ListedPackage &pkg : listing.aPackages) {
        if (pkg.strSha256.empty())
            continue; // its data is missing (a problem already) or was not hashed
        char szHex[RTSHA256_DIGEST_LEN];
        RTSha256ToString(pabDigests + size_t(pkg.uIndex) * STUB_SHA256_SIZE, szHex);
        pkg.strHashCheck = pkg.strSha256 == szHex ? "ok" : "DAMAGED";
        if (pkg.strHashCheck != "ok")
            listing.aProblems.push_back("package " + std::to_string(pkg.uIndex) + " ("
                                        + pkg.strTargetName
                                        + ") is DAMAGED: its data does not match its SHA-256 "
                                          "in the HASHES resource");
    }
}

} // namespace

bool readContainer(ByteSource &src, bool fHash, ContainerListing &listing, std::string &strError)
{
    listing = ContainerListing();
    PeImage img;
    std::vector<ResLeaf> aLeaves;
    if (!parsePeImage(src, img, strError) || !readResourceLeaves(src, img, aLeaves, strError))
        return false;

    // The installer looks up with language 0, which takes any language; the first found wins.
    auto find = [&](const ResName &type, const ResName &name) -> const ResLeaf * {
        for (const ResLeaf &leaf : aLeaves)
            if (leaf.type == type && leaf.name == name)
                return &leaf;
        return nullptr;
    };
    std::vector<uint8_t> ab;
    if (const ResLeaf *pVersion = find(ResName::id(kRtVersion), ResName::id(1));
        pVersion && loadLeaf(src, img, *pVersion, ab))
        listing.strStubVersion = versionFromBlock(ab);

    const ResName rcdata = ResName::id(STUB_RESTYPE_RCDATA);
    const ResLeaf *pManifest = find(rcdata, ResName::ascii(STUB_RESNAME_MANIFEST));
    if (!pManifest) {
        for (const ResLeaf &leaf : aLeaves)
            if (leaf.type == rcdata && isContainerName(leaf.name))
                listing.aProblems.push_back("resource " + leaf.name.toUtf8()
                                            + " without a MANIFEST");
        return true;
    }
    listing.fHasContainer = true;
    // The installer reads the count at offset 16; anything shorter is unusable.
    if (!loadLeaf(src, img, *pManifest, ab) || ab.size() < offsetof(STUBMANIFEST, cPackages) + 1) {
        listing.aProblems.push_back("the MANIFEST is missing its data or shorter than "
                                    + std::to_string(sizeof(STUBMANIFEST)) + " bytes");
        return true;
    }
    ab.resize(std::max(ab.size(), sizeof(STUBMANIFEST)));
    for (size_t i = 0; i < sizeof(((STUBMANIFEST *)0)->szSignature) && ab[i]; i++)
        listing.strSignature += (ab[i] >= 0x20 && ab[i] < 0x7f) ? char(ab[i]) : '?';
    listing.uFormatVersion = getU32(&ab[offsetof(STUBMANIFEST, uFormatVersion)]);
    listing.cPackages = ab[offsetof(STUBMANIFEST, cPackages)];

    for (unsigned i = 0; i < listing.cPackages; i++) {
        ListedPackage pkg;
        pkg.uIndex = i;
        pkg.strHdrName = resNameOf(STUB_RESNAME_HDR_FMT, i);
        const ResLeaf *pHdr = find(rcdata, ResName::ascii(pkg.strHdrName.c_str()));
        if (!pHdr) {
            listing.aProblems.push_back("package " + std::to_string(i) + ": no header "
                                        + pkg.strHdrName);
            continue;
        }
        if (!loadLeaf(src, img, *pHdr, ab) || ab.size() < sizeof(STUBPACKAGEHDR)) {
            listing.aProblems.push_back("package " + std::to_string(i) + ": header "
                                        + pkg.strHdrName + " is missing its data or shorter than "
                                        + std::to_string(sizeof(STUBPACKAGEHDR)) + " bytes");
            continue;
        }
        STUBPACKAGEHDR hdr;
        memcpy(&hdr, ab.data(), sizeof(hdr));
        pkg.uArch = hdr.uArch;
        if (!memchr(hdr.szResName, 0, sizeof(hdr.szResName))
            || !memchr(hdr.szTargetName, 0, sizeof(hdr.szTargetName))) {
            listing.aProblems.push_back("package " + std::to_string(i) + ": header "
                                        + pkg.strHdrName + " has an unterminated name");
            continue;
        }
        pkg.strResName = hdr.szResName;
        pkg.strTargetName = hdr.szTargetName;
        if (pkg.uArch > STUBARCH_AMD64)
            listing.aProblems.push_back("package " + std::to_string(i) + ": unknown architecture "
                                        + std::to_string(pkg.uArch));
        std::string strWhy = checkTargetName(pkg.strTargetName);
        if (!strWhy.empty())
            listing.aProblems.push_back("package " + std::to_string(i) + ": " + strWhy);
        for (const ListedPackage &other : listing.aPackages)
            if (sameTargetName(other.strTargetName, pkg.strTargetName))
                listing.aProblems.push_back("package " + std::to_string(i)
                                            + ": the same file name as package "
                                            + std::to_string(other.uIndex));
        // The installer converts the name to UTF-16 for its lookup; a name the converter
        // refuses finds nothing.
        const ResLeaf *pData = nullptr;
        if (ResName name; ResName::fromUtf8(pkg.strResName, name))
            pData = find(rcdata, name);
        uint64_t offData = 0;
        if (!pData || !pData->cbData
            || !img.rvaToFileOffset(pData->uDataRva, pData->cbData, offData)) {
            listing.aProblems.push_back("package " + std::to_string(i) + ": its data "
                                        + pkg.strResName
                                        + " is missing, empty or outside the file");
        } else {
            pkg.cbData = pData->cbData;
            if (fHash) {
                RTSHA256CONTEXT sha;
                RTSha256Init(&sha);
                std::vector<uint8_t> abBuf(
                    static_cast<size_t>(std::min<uint64_t>(pkg.cbData, kCopyChunk)));
                bool fOk = true;
                for (uint64_t cbLeft = pkg.cbData; fOk && cbLeft;) {
                    size_t cb = static_cast<size_t>(std::min<uint64_t>(cbLeft, abBuf.size()));
                    fOk = src.read(offData + (pkg.cbData - cbLeft), abBuf.data(), cb);
                    RTSha256Update(&sha, abBuf.data(), cb);
                    cbLeft -= cb;
                }
                if (fOk)
                    pkg.strSha256 = digestHex(sha);
                else
                    listing.aProblems.push_back("package " + std::to_string(i)
                                                + ": cannot read its data");
            }
        }
        listing.aPackages.push_back(pkg);
    }

    // Headers beyond the count are left over from a damaged or hand-edited container.
    for (const ResLeaf &leaf : aLeaves) {
        if (!(leaf.type == rcdata) || !isContainerName(leaf.name)
            || leaf.name.str.compare(0, 4, u"HDR_") != 0)
            continue;
        unsigned long uIndex = std::stoul(leaf.name.toUtf8().substr(4).substr(0, 9));
        if (uIndex >= listing.cPackages
            || leaf.name.toUtf8() != resNameOf(STUB_RESNAME_HDR_FMT, unsigned(uIndex)))
            listing.aProblems.push_back("header " + leaf.name.toUtf8()
                                        + " beyond the manifest's count of "
                                        + std::to_string(listing.cPackages));
    }
    checkHashes(src, img, find(rcdata, ResName::ascii(STUB_RESNAME_HASHES)), listing);
    return true;
}

namespace {

/** Control characters of a name shown as '?': the listing is one line per package. */
std::string printable(std::string str)
{
    std::replace_if(
        str.begin(), str.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }, '?');
    return str;
}

/** Width of a column of UTF-8 texts in code points (invalid bytes count one each). */
size_t textWidth(const std::string &str)
{
    size_t cCps = 0;
    for (unsigned char ch : str)
        cCps += (ch & 0xc0) != 0x80;
    return cCps;
}

std::string padRight(const std::string &str, size_t cWidth)
{
    size_t cHave = textWidth(str);
    return cHave >= cWidth ? str : str + std::string(cWidth - cHave, ' ');
}

std::string padLeft(const std::string &str, size_t cWidth)
{
    size_t cHave = textWidth(str);
    return cHave >= cWidth ? str : std::string(cWidth - cHave, ' ') + str;
}

/** A JSON string: quotes, backslashes and control characters escaped, and every byte that is
 *  not part of valid UTF-8 (non-characters included) shown as U+FFFD, so the document is always
 *  valid UTF-8. */
std::string jsonString(const std::string &str)
{
    std::string strOut = "\"";
    const char *psz = str.c_str();
    size_t cch = str.size();
    while (cch) {
        const char *pszStart = psz;
        RTUNICP cp;
        // The decoder is lenient (31-bit values); the validator is the strict rule.
        if (RTUtf8DecodeCpN(&psz, &cch, &cp) != SUCCESS
            || RTUtf8Validate(pszStart, size_t(psz - pszStart), RTUTF8_VALIDATE_F_EXACT_LENGTH)
                   != SUCCESS) {
            strOut += "\\ufffd";
            psz = pszStart + 1; // resynchronise at the next byte
            cch = str.size() - size_t(psz - str.c_str());
            continue;
        }
        if (cp == '"' || cp == '\\') {
            strOut += '\\';
            strOut += static_cast<char>(cp);
        } else if (cp < 0x20 || cp == 0x7f) {
            char sz[8];
            snprintf(sz, sizeof(sz), "\\u%04x", static_cast<unsigned>(cp));
            strOut += sz;
        } else
            strOut.append(pszStart, size_t(psz - pszStart));
    }
    return strOut + "\"";
}

} // namespace

std::string formatListing(const std::string &strFile, const ContainerListing &listing)
{
    std::string str = strFile + ": stub version "
                      + (listing.strStubVersion.empty() ? "(none)" : listing.strStubVersion) + "\n";
    if (!listing.fHasContainer) {
        str += "no package container (a bare stub)\n";
        return str;
    }
    char sz[512];
    snprintf(sz, sizeof(sz), "manifest: signature \"%s\", format %" PRIu32 ", %u package%s\n",
             listing.strSignature.c_str(), listing.uFormatVersion, listing.cPackages,
             listing.cPackages == 1 ? "" : "s");
    str += sz;
    str += listing.fHasHashes ? "hashes: a SHA-256 per package, checked below\n"
                              : "hashes: none in this container (packed without them): the "
                                "packages cannot be checked\n";

    // One row per package, every column as wide as its widest cell.
    std::vector<std::vector<std::string>> aRows = {
        {"#", "arch", "file", "resource", "size", "sha256", "check"}};
    for (const ListedPackage &pkg : listing.aPackages)
        aRows.push_back({std::to_string(pkg.uIndex), archName(pkg.uArch),
                         printable(pkg.strTargetName), printable(pkg.strResName),
                         std::to_string(pkg.cbData), pkg.strSha256.empty() ? "-" : pkg.strSha256,
                         pkg.strHashCheck.empty() ? "-" : pkg.strHashCheck});
    const size_t cColumns = aRows[0].size();
    std::vector<size_t> acWidths(cColumns, 0);
    for (const auto &aRow : aRows)
        for (size_t i = 0; i < cColumns; i++)
            acWidths[i] = std::max(acWidths[i], textWidth(aRow[i]));
    acWidths[0] = std::max<size_t>(acWidths[0], 3); // up to 255 packages
    acWidths[1] = std::max<size_t>(acWidths[1], 5); // "amd64"
    for (const auto &aRow : aRows) {
        std::string strLine;
        for (size_t i = 0; i < cColumns; i++) {
            bool fNumber = i == 0 || i == 4; // numbers to the right, texts to the left
            if (i)
                strLine += "  ";
            strLine += fNumber             ? padLeft(aRow[i], acWidths[i])
                       : i + 1 == cColumns ? aRow[i]
                                           : padRight(aRow[i], acWidths[i]);
        }
        str += strLine + "\n";
    }
    return str;
}

std::string formatListingJson(const std::string &strFile, const ContainerListing &listing)
{
    std::string str =
        "{\n  \"file\": " + jsonString(strFile) + ",\n  \"stub_version\": "
        + (listing.strStubVersion.empty() ? "null" : jsonString(listing.strStubVersion))
        + ",\n  \"container\": " + (listing.fHasContainer ? "true" : "false");
    if (listing.fHasContainer)
        str += ",\n  \"signature\": " + jsonString(listing.strSignature)
               + ",\n  \"format\": " + std::to_string(listing.uFormatVersion)
               + ",\n  \"package_count\": " + std::to_string(listing.cPackages)
               + ",\n  \"hashes\": " + (listing.fHasHashes ? "true" : "false");
    str += ",\n  \"packages\": [";
    for (size_t i = 0; i < listing.aPackages.size(); i++) {
        const ListedPackage &pkg = listing.aPackages[i];
        str += std::string(i ? "," : "") + "\n    {\"index\": " + std::to_string(pkg.uIndex)
               + ", \"arch\": " + jsonString(archName(pkg.uArch)) + ", \"target\": "
               + jsonString(pkg.strTargetName) + ", \"resource\": " + jsonString(pkg.strResName)
               + ", \"size\": " + std::to_string(pkg.cbData) + ", \"sha256\": "
               + (pkg.strSha256.empty() ? "null" : jsonString(pkg.strSha256)) + ", \"hash_check\": "
               + (pkg.strHashCheck.empty() ? "null" : jsonString(pkg.strHashCheck)) + "}";
    }
    str += std::string(listing.aPackages.empty() ? "" : "\n  ") + "],\n  \"problems\": [";
    for (size_t i = 0; i < listing.aProblems.size(); i++)
        str += std::string(i ? ", " : "") + jsonString(listing.aProblems[i]);
    str += "]\n}\n";
    return str;
}

std::string packWarning(const PackRequest &req)
{
    bool fOn32 = false, fOn64 = false;
    for (const PackageArg &arg : req.aPackages) {
        std::string strTarget = targetNameOf(arg);
        const char *pszExt = RTPathExtension(strTarget.c_str());
        if (!pszExt || RTStrCompareAsciiNoCase(pszExt, ".msi") != 0)
            continue; // a cabinet is only extracted, for the packages that use it
        fOn32 |= stubArchFitsHost(arg.uArch, false);
        fOn64 |= stubArchFitsHost(arg.uArch, true);
    }
    if (!fOn32 && !fOn64)
        return "warning: no package would be installed on any Windows (no .msi)";
    if (!fOn32)
        return "warning: no package would be installed on 32-bit Windows (every .msi is "
               "amd64:)";
    if (!fOn64)
        return "warning: no package would be installed on 64-bit Windows (every .msi is x86:)";
    return std::string();
}

} // namespace tolvpack
