// Installer/Packer/Container.cpp: the packer proper (stub + packages -> installer) and the
// container reader behind --list.
#include "Container.h"

#include "PeImage.h"
#include "ResourceTree.h"
#include "Sha256.h"

#include "../common/TolvStubContainer.h"

#include <zema/err.h>
#include <zema/utf8.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tolvpack {

namespace {

constexpr uint16_t kRtVersion = 16;
constexpr size_t kCopyChunk = 1u << 18;
constexpr size_t kMaxTargetName = STUB_NAME_FIELD_SIZE - 1;

std::string quoted(const std::string &str)
{
    return "'" + str + "'";
}

std::string resNameOf(const char *pszFormat, unsigned uIndex)
{
    char sz[32];
    snprintf(sz, sizeof(sz), pszFormat, uIndex);
    return sz;
}

/** True for the names an earlier run of the packer wrote: MANIFEST, HDR_<digits>, BIN_<digits>. */
bool isContainerName(const ResName &name)
{
    if (name.fIsId)
        return false;
    if (name.isString(STUB_RESNAME_MANIFEST))
        return true;
    if (name.str.size() < 5)
        return false;
    std::u16string strPrefix = name.str.substr(0, 4);
    if (strPrefix != u"HDR_" && strPrefix != u"BIN_")
        return false;
    return std::all_of(name.str.begin() + 4, name.str.end(),
                       [](char16_t wc) { return wc >= '0' && wc <= '9'; });
}

/** Upper-cases the letters of the scripts file names commonly use (ASCII, Latin-1, Latin
 *  Extended-A, modern Greek with its accented vowels, the whole Cyrillic block); other code
 *  points compare exactly. */
uint32_t foldCodePoint(uint32_t cp)
{
    if (cp >= 'a' && cp <= 'z')
        return cp - 0x20;
    if (cp >= 0xe0 && cp <= 0xfe && cp != 0xf7)
        return cp - 0x20;
    if (cp == 0xff)
        return 0x178;
    if (cp >= 0x100 && cp <= 0x177 && cp != 0x130 && cp != 0x131 && cp != 0x138)
        return (cp >= 0x139 && cp <= 0x148) ? ((cp & 1) ? cp : cp - 1) : (cp & ~1u);
    if (cp >= 0x179 && cp <= 0x17e)
        return (cp & 1) ? cp : cp - 1;
    if (cp >= 0x3b1 && cp <= 0x3cb && cp != 0x3c2)
        return cp - 0x20;
    if (cp == 0x3ac) // the vowels with tonos
        return 0x386;
    if (cp >= 0x3ad && cp <= 0x3af)
        return cp - 0x25;
    if (cp == 0x3cc)
        return 0x38c;
    if (cp == 0x3cd || cp == 0x3ce)
        return cp - 0x3f;
    if (cp >= 0x430 && cp <= 0x44f)
        return cp - 0x20;
    if (cp >= 0x450 && cp <= 0x45f)
        return cp - 0x50;
    if ((cp >= 0x460 && cp <= 0x481) || (cp >= 0x48a && cp <= 0x4bf)
        || (cp >= 0x4d0 && cp <= 0x4ff))
        return cp & ~1u;
    if (cp >= 0x4c1 && cp <= 0x4ce)
        return (cp & 1) ? cp : cp - 1;
    if (cp == 0x4cf)
        return 0x4c0;
    return cp;
}

std::u32string foldName(const std::string &str)
{
    std::u32string strOut;
    const char *psz = str.c_str();
    size_t cch = str.size();
    RTUNICP cp;
    while (cch && RTUtf8DecodeCpN(&psz, &cch, &cp) == SUCCESS)
        strOut.push_back(foldCodePoint(cp));
    return strOut;
}

/** Streams cb bytes from src at off to the output, feeding the checksum. */
bool copyRange(ByteSource &src, uint64_t off, uint64_t cb, File &out, PeChecksum &sum,
               std::vector<uint8_t> &abBuf)
{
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
    static const uint8_t s_abZero[4096] = {};
    while (cb) {
        size_t cbChunk = static_cast<size_t>(std::min<uint64_t>(cb, sizeof(s_abZero)));
        if (!out.write(s_abZero, cbChunk))
            return false;
        sum.add(s_abZero, cbChunk);
        cb -= cbChunk;
    }
    return true;
}

/** The fixed file version of a version block: VS_VERSIONINFO, its key, then the fixed info
 *  starting with the signature 0xFEEF04BD. */
std::string versionFromBlock(const std::vector<uint8_t> &ab)
{
    static const char16_t s_wszKey[] = u"VS_VERSION_INFO";
    constexpr size_t offKey = 6, offFixed = 40; // the key (with NUL) ends at 38, padded to 40
    if (ab.size() < offFixed + 16 || getU32(&ab[offFixed]) != 0xfeef04bdu)
        return std::string();
    for (size_t i = 0; i < sizeof(s_wszKey) / 2; i++)
        if (getU16(&ab[offKey + 2 * i]) != s_wszKey[i])
            return std::string();
    uint32_t uMs = getU32(&ab[offFixed + 8]), uLs = getU32(&ab[offFixed + 12]);
    char sz[48];
    snprintf(sz, sizeof(sz), "%u.%u.%u.%u", uMs >> 16, uMs & 0xffff, uLs >> 16, uLs & 0xffff);
    return sz;
}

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
    if (img.cDataDirs > kDirSecurity
        && (img.aDataDirs[kDirSecurity].uRva || img.aDataDirs[kDirSecurity].cb)) {
        strError = "it carries an Authenticode signature (sign after packing)";
        return false;
    }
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
    static const struct
    {
        const char *pszPrefix;
        unsigned uArch;
    } s_aPrefixes[] = {
        {"x86:", STUBARCH_X86},
        {"amd64:", STUBARCH_AMD64},
        {"any:", STUBARCH_ANY},
    };
    PackageArg arg;
    arg.strArg = strArg;
    arg.strPath = strArg;
    for (const auto &p : s_aPrefixes)
        if (strArg.compare(0, strlen(p.pszPrefix), p.pszPrefix) == 0) {
            arg.uArch = p.uArch;
            arg.strPath = strArg.substr(strlen(p.pszPrefix));
            break;
        }
    return arg;
}

std::string baseName(const std::string &strPath)
{
#ifdef _WIN32
    size_t off = strPath.find_last_of("/\\:");
#else
    size_t off = strPath.find_last_of('/');
#endif
    return off == std::string::npos ? strPath : strPath.substr(off + 1);
}

std::string checkTargetName(const std::string &strName)
{
    if (strName.size() > kMaxTargetName)
        return "the file name is longer than " + std::to_string(kMaxTargetName) + " bytes";
    if (RTUtf8Validate(strName.c_str(), strName.size(), RTUTF8_VALIDATE_F_EXACT_LENGTH) != SUCCESS)
        return "the file name is not valid UTF-8";
    if (strName.find_first_of("\\/:") != std::string::npos)
        return "the file name has a directory or drive part";
    // Characters no Windows file name may hold: the installer could not write the file.
    if (std::any_of(strName.begin(), strName.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) < 0x20; })
        || strName.find_first_of("<>\"|?*") != std::string::npos)
        return "the file name has a character Windows does not allow in file names";
    std::u32string strFolded = foldName(strName);
    auto endsWith = [&](const std::u32string &strSuffix) {
        return strFolded.size() > strSuffix.size()
               && strFolded.compare(strFolded.size() - strSuffix.size(), strSuffix.size(),
                                    strSuffix)
                      == 0;
    };
    if (!endsWith(U".MSI") && !endsWith(U".CAB"))
        return "the file name does not end in .msi or .cab";
    return std::string();
}

bool sameTargetName(const std::string &strName1, const std::string &strName2)
{
    return foldName(strName1) == foldName(strName2);
}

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

bool packInstaller(const PackRequest &req, const PackProgress &progress, std::string &strError)
{
    // The packages first: every argument is checked before anything is written.
    if (req.aPackages.size() > STUB_MAX_PACKAGES) {
        strError = quoted(req.aPackages[STUB_MAX_PACKAGES].strArg) + ": more than "
                   + std::to_string(STUB_MAX_PACKAGES) + " packages";
        return false;
    }
    std::vector<std::string> aTargets;
    std::vector<uint64_t> acbPackages;
    uint64_t cbPayload = 0;
    for (size_t i = 0; i < req.aPackages.size(); i++) {
        const PackageArg &arg = req.aPackages[i];
        std::string strTarget = baseName(arg.strPath);
        std::string strWhy = checkTargetName(strTarget);
        if (!strWhy.empty()) {
            strError = quoted(arg.strArg) + ": " + strWhy;
            return false;
        }
        for (size_t j = 0; j < i; j++)
            if (sameTargetName(aTargets[j], strTarget)) {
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
        if (isSameFile(arg.strPath, req.strOutput)) {
            strError = quoted(req.strOutput) + ": the output is also an input";
            return false;
        }
        aTargets.push_back(strTarget);
        acbPackages.push_back(cb);
        cbPayload += cb;
    }
    if (isSameFile(req.strStub, req.strOutput)) {
        strError = quoted(req.strOutput) + ": the output is also the stub";
        return false;
    }

    FileSource stub;
    std::string strWhy;
    if (!stub.open(req.strStub, strWhy)) {
        strError = quoted(req.strStub) + ": cannot read: " + strWhy;
        return false;
    }
    PeImage img;
    std::vector<ResLeaf> aOld;
    if (!parsePeImage(stub, img, strWhy) || !checkStub(img, strWhy)
        || !readResourceLeaves(stub, img, aOld, strWhy)) {
        strError = quoted(req.strStub) + ": not a usable stub: " + strWhy;
        return false;
    }

    // Where the new section goes: in place of the resource section when it is the image's
    // last (a repack of our own output), else after everything the file holds, so no byte of
    // the stub (debug sections, symbol table) moves.
    int iRsrc = img.sectionOfRva(img.aDataDirs[kDirResource].uRva);
    const size_t cSections = img.aSections.size();
    bool fReplace = false;
    {
        const PeSection &r = img.aSections[iRsrc];
        fReplace = size_t(iRsrc) == cSections - 1 && r.cbRaw && r.offRaw >= img.cbHeaders
                   && uint64_t(r.offRaw) + r.cbRaw >= img.cbFile
                   && (!img.offSymbolTable || img.offSymbolTable < r.offRaw);
        for (size_t i = 0; fReplace && i + 1 < cSections; i++) {
            const PeSection &s = img.aSections[i];
            fReplace = s.uRva < r.uRva && (!s.cbRaw || s.offRaw + s.cbRaw <= r.offRaw);
        }
    }
    // Everything but an earlier container is kept byte for byte.
    std::vector<NewLeaf> aLeaves;
    for (const ResLeaf &old : aOld) {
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
        if (fInFile && old.cbData && (!fReplace || img.sectionOfRva(old.uDataRva) != iRsrc)) {
            leaf.uInPlaceRva = old.uDataRva;
            leaf.cbData = old.cbData;
        } else if (!fInFile || !loadLeaf(stub, img, old, leaf.abData)) {
            strError = quoted(req.strStub) + ": not a usable stub: the data of resource "
                       + old.type.toUtf8() + "/" + old.name.toUtf8() + " lies outside the file";
            return false;
        }
        aLeaves.push_back(std::move(leaf));
    }
    auto addRcData = [&](const std::string &strName) -> NewLeaf & {
        NewLeaf leaf;
        leaf.type = ResName::id(STUB_RESTYPE_RCDATA);
        leaf.name = ResName::ascii(strName.c_str());
        leaf.uLang = STUB_RESLANG_DEFAULT;
        aLeaves.push_back(std::move(leaf));
        return aLeaves.back();
    };
    STUBMANIFEST manifest = {};
    memcpy(manifest.szSignature, STUB_MANIFEST_SIGNATURE, sizeof(STUB_MANIFEST_SIGNATURE) - 1);
    putU32(reinterpret_cast<uint8_t *>(&manifest.uFormatVersion), STUB_MANIFEST_FORMAT_VERSION);
    manifest.cPackages = static_cast<uint8_t>(req.aPackages.size());
    NewLeaf &leafManifest = addRcData(STUB_RESNAME_MANIFEST);
    leafManifest.abData.assign(reinterpret_cast<uint8_t *>(&manifest),
                               reinterpret_cast<uint8_t *>(&manifest) + sizeof(manifest));
    for (size_t i = 0; i < req.aPackages.size(); i++) {
        STUBPACKAGEHDR hdr = {};
        hdr.uArch = static_cast<uint8_t>(req.aPackages[i].uArch);
        std::string strBin = resNameOf(STUB_RESNAME_BIN_FMT, static_cast<unsigned>(i));
        memcpy(hdr.szResName, strBin.c_str(), strBin.size());
        memcpy(hdr.szTargetName, aTargets[i].c_str(), aTargets[i].size());
        NewLeaf &leafHdr = addRcData(resNameOf(STUB_RESNAME_HDR_FMT, static_cast<unsigned>(i)));
        leafHdr.abData.assign(reinterpret_cast<uint8_t *>(&hdr),
                              reinterpret_cast<uint8_t *>(&hdr) + sizeof(hdr));
        NewLeaf &leafBin = addRcData(strBin);
        leafBin.strSourcePath = req.aPackages[i].strPath;
        leafBin.cbData = acbPackages[i];
    }

    PeSection sect;
    uint64_t cbKeep; // bytes of the stub copied before the new section's raw data
    uint32_t cbOldRaw = 0;
    if (fReplace) {
        sect = img.aSections[iRsrc];
        cbKeep = sect.offRaw;
        cbOldRaw = sect.cbRaw;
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
        memset(&sect, 0, sizeof(sect));
        memcpy(sect.achName, ".rsrc", 5);
        sect.uRva = static_cast<uint32_t>(uRvaEnd);
        sect.offRaw = static_cast<uint32_t>(offRaw);
        sect.fCharacteristics = kScnInitializedDataRead;
        cbKeep = img.cbFile;
    }

    ResSectionLayout layout;
    if (!layoutResourceSection(aLeaves, sect.uRva, layout, strWhy)) {
        strError = quoted(req.strOutput) + ": " + strWhy;
        return false;
    }
    uint64_t cbRaw = alignUp64(layout.cbSection, img.uFileAlignment);
    uint64_t cbImage = alignUp64(uint64_t(sect.uRva) + layout.cbSection, img.uSectionAlignment);
    uint64_t cbInitData =
        uint64_t(img.cbInitializedData) - std::min(img.cbInitializedData, cbOldRaw) + cbRaw;
    if (cbImage > UINT32_MAX || uint64_t(sect.offRaw) + cbRaw > UINT32_MAX
        || cbInitData > UINT32_MAX) {
        strError = quoted(req.strOutput) + ": the packages do not fit a 32-bit image (4 GiB)";
        return false;
    }
    sect.cbVirtual = static_cast<uint32_t>(layout.cbSection);
    sect.cbRaw = static_cast<uint32_t>(cbRaw);

    // The new headers: the section entry, the resource directory, the sizes; the checksum is
    // written last, over the finished file.
    std::vector<uint8_t> abHeaders = img.abHeaders;
    size_t iSect = fReplace ? size_t(iRsrc) : cSections;
    uint8_t *pbSect = &abHeaders[img.offSectionTable + iSect * kSectionHeaderSize];
    memcpy(pbSect, sect.achName, 8);
    putU32(&pbSect[8], sect.cbVirtual);
    putU32(&pbSect[12], sect.uRva);
    putU32(&pbSect[16], sect.cbRaw);
    putU32(&pbSect[20], sect.offRaw);
    putU32(&pbSect[36], sect.fCharacteristics);
    if (!fReplace)
        putU16(&abHeaders[img.offPeHeader + 6], static_cast<uint16_t>(cSections + 1));
    uint8_t *pbOpt = &abHeaders[img.offOptionalHeader];
    putU32(&pbOpt[PeImage::kOffSizeOfInitData], static_cast<uint32_t>(cbInitData));
    putU32(&pbOpt[PeImage::kOffSizeOfImage], static_cast<uint32_t>(cbImage));
    putU32(&pbOpt[PeImage::kOffCheckSum], 0);
    putU32(&pbOpt[PeImage::kOffDataDirs + 8 * kDirResource], sect.uRva);
    putU32(&pbOpt[PeImage::kOffDataDirs + 8 * kDirResource + 4], sect.cbVirtual);

    std::string strTemp = req.strOutput + ".tolvpack-tmp";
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
    if (!copyRange(stub, abHeaders.size(), cbKeep - abHeaders.size(), out, sum, abBuf))
        return fail(quoted(req.strStub) + ": cannot read the stub while copying it");
    if (!writeZeros(sect.offRaw - cbKeep, out, sum)
        || !out.write(layout.abHead.data(), layout.abHead.size()))
        return fail(strWriteError);
    sum.add(layout.abHead.data(), layout.abHead.size());
    uint64_t off = layout.abHead.size(), cbDone = 0;
    for (const ResSectionLayout::Streamed &piece : layout.aStreamed) {
        const NewLeaf &leaf = aLeaves[piece.iLeaf];
        if (!writeZeros(piece.off - off, out, sum))
            return fail(strWriteError);
        bool fOk = copyFileTo(
            leaf.strSourcePath, piece.cb, out,
            [&](const uint8_t *pb, size_t cb) {
                sum.add(pb, cb);
                cbDone += cb;
                if (progress)
                    progress(cbDone, cbPayload);
            },
            strWhy);
        if (!fOk)
            return fail(strWhy.empty() ? strWriteError
                                       : quoted(leaf.strSourcePath) + ": cannot read: " + strWhy);
        off = piece.off + piece.cb;
    }
    if (!writeZeros(cbRaw - off, out, sum))
        return fail(strWriteError);
    uint8_t abSum[4];
    putU32(abSum, sum.finish());
    if (!out.seek(img.offOptionalHeader + PeImage::kOffCheckSum) || !out.write(abSum, 4)
        || std::fflush(out.get()) != 0 || !out.close())
        return fail(strWriteError);
    if (!renameReplace(strTemp, req.strOutput, strWhy))
        return fail(quoted(req.strOutput)
                    + ": cannot rename the finished file into place: " + strWhy);
    return true;
}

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
        // A resource name the installer could look up is valid UTF-8.
        const ResLeaf *pData = nullptr;
        if (RTUtf8Validate(pkg.strResName.c_str(), pkg.strResName.size(), 0) == SUCCESS) {
            ResName name;
            name.fIsId = false;
            const char *psz = pkg.strResName.c_str();
            size_t cch = pkg.strResName.size();
            RTUNICP cp;
            while (cch && RTUtf8DecodeCpN(&psz, &cch, &cp) == SUCCESS) {
                if (cp >= 0x10000) {
                    name.str.push_back(static_cast<char16_t>(0xd800 + ((cp - 0x10000) >> 10)));
                    name.str.push_back(static_cast<char16_t>(0xdc00 + ((cp - 0x10000) & 0x3ff)));
                } else
                    name.str.push_back(static_cast<char16_t>(cp));
            }
            pData = find(rcdata, name);
        }
        uint64_t offData = 0;
        if (!pData || !pData->cbData
            || !img.rvaToFileOffset(pData->uDataRva, pData->cbData, offData)) {
            listing.aProblems.push_back("package " + std::to_string(i) + ": its data "
                                        + pkg.strResName
                                        + " is missing, empty or outside the file");
        } else {
            pkg.cbData = pData->cbData;
            if (fHash) {
                Sha256 sha;
                std::vector<uint8_t> abBuf(
                    static_cast<size_t>(std::min<uint64_t>(pkg.cbData, kCopyChunk)));
                bool fOk = true;
                for (uint64_t cbLeft = pkg.cbData; fOk && cbLeft;) {
                    size_t cb = static_cast<size_t>(std::min<uint64_t>(cbLeft, abBuf.size()));
                    fOk = src.read(offData + (pkg.cbData - cbLeft), abBuf.data(), cb);
                    sha.update(abBuf.data(), cb);
                    cbLeft -= cb;
                }
                if (fOk)
                    pkg.strSha256 = sha.finishHex();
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
            || leaf.name.isString(STUB_RESNAME_MANIFEST) || leaf.name.str[0] != 'H')
            continue;
        unsigned long uIndex = std::stoul(leaf.name.toUtf8().substr(4).substr(0, 9));
        if (uIndex >= listing.cPackages
            || leaf.name.toUtf8() != resNameOf(STUB_RESNAME_HDR_FMT, unsigned(uIndex)))
            listing.aProblems.push_back("header " + leaf.name.toUtf8()
                                        + " beyond the manifest's count of "
                                        + std::to_string(listing.cPackages));
    }
    return true;
}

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
    auto printable = [](std::string str) {
        std::replace_if(
            str.begin(), str.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; },
            '?');
        return str;
    };
    for (const ListedPackage &pkg : listing.aPackages) {
        snprintf(sz, sizeof(sz), "%3u  %-5s  %s  %s  %" PRIu64 "  %s\n", pkg.uIndex,
                 archName(pkg.uArch), printable(pkg.strTargetName).c_str(),
                 printable(pkg.strResName).c_str(), pkg.cbData,
                 pkg.strSha256.empty() ? "-" : pkg.strSha256.c_str());
        str += sz;
    }
    return str;
}

} // namespace tolvpack
