// Installer/Packer/PackWriter.cpp: the packer proper: the inputs checked, the new resource
// section planned beside or in place of the stub's, and the installer written and renamed into
// place.
#include "PackWriter.h"

#include "ContainerLayout.h"
#include "PackageCopier.h"
#include "PeImage.h"
#include "ResourceTree.h"
#include "VersionBlock.h"

#include "TolvStubContainer.h"
#include "TolvStubHashes.h"

#include <zema/sha256.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tolvpack {

namespace {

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
    bool fMsi = isMsiName(strTarget);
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

/** The stub's version block with the product set; false when the leaf is no version block
 *  (it is then kept as it is). */
bool stampProduct(StubImage &stub, const ResLeaf &leaf, const PackProduct &product,
                  std::vector<uint8_t> &abOut)
{
    std::vector<uint8_t> ab;
    VersionNode root;
    if (!loadLeaf(stub.file, stub.img, leaf, ab) || !parseVersionBlock(ab, root))
        return false;
    setVersionProduct(root, product.strName, product.strVersion,
                      product.fFixed ? product.auVersion : nullptr);
    abOut = writeVersionBlock(root);
    return true;
}

/** The raw bytes of the stub's debug sections; a name longer than eight bytes is "/offset"
 *  into the COFF string table after the symbols. */
uint64_t debugSectionBytes(StubImage &stub)
{
    constexpr size_t kSymbolSize = 18;
    const PeImage &img = stub.img;
    uint64_t cb = 0;
    for (const PeSection &sect : img.aSections) {
        std::string strName(sect.achName, strnlen(sect.achName, sizeof(sect.achName)));
        if (strName.size() > 1 && strName[0] == '/' && img.offSymbolTable) {
            char szLong[32] = {};
            uint64_t off = uint64_t(img.offSymbolTable) + uint64_t(img.cSymbols) * kSymbolSize
                           + std::strtoul(strName.c_str() + 1, nullptr, 10);
            uint64_t cbRead = std::min<uint64_t>(
                sizeof(szLong) - 1, stub.file.size() - std::min(off, stub.file.size()));
            if (cbRead && stub.file.read(off, szLong, static_cast<size_t>(cbRead)))
                strName = szLong;
        }
        if (strName.compare(0, 6, ".debug") == 0)
            cb += sect.cbRaw;
    }
    return cb;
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
        if (fInFile && req.product.isSet() && old.type == ResName::id(kRtVersion)
            && stampProduct(stub, old, req.product, leaf.abData)) {
            aLeaves.push_back(std::move(leaf));
            continue;
        }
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

bool checkPackRequest(const PackRequest &req, StubFacts &stubFacts, std::string &strError)
{
    PackagePlan packages;
    StubImage stub;
    if (!checkInputs(req, packages, strError) || !loadStub(req.strStub, stub, strError))
        return false;
    stubFacts.cbDebugSections = debugSectionBytes(stub);
    return true;
}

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

std::string packWarning(const PackRequest &req)
{
    bool fOn32 = false, fOn64 = false;
    for (const PackageArg &arg : req.aPackages) {
        if (!isMsiName(targetNameOf(arg)))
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
