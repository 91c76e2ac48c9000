// tests/packer/test-stub.h: a small PE32 GUI image shaped like the installer stub (code, a
// resource section that is not the last section, relocations, a trailing symbol table), built in
// memory so the packer's host tests and benchmark need no cross-built stub.
#pragma once

#include "PeImage.h"
#include "ResourceTree.h"

#include <cstring>
#include <string>
#include <vector>

namespace tolvpack::test {

constexpr uint16_t kRtIcon = 3, kRtRcData = 10, kRtGroupIcon = 14, kRtVersion = 16,
                   kRtManifest = 24;
constexpr uint32_t kTestFileAlignment = 0x200, kTestSectionAlignment = 0x1000;
constexpr uint32_t kTestOffOptional = 0x40 + kPeSignatureSize + sizeof(PeFileHeader);
constexpr uint32_t kTestOffSections = kTestOffOptional + sizeof(PeOptionalHeader32);
constexpr unsigned kDirBaseReloc = 5; // IMAGE_DIRECTORY_ENTRY_BASERELOC
/** Bytes of the trailing symbol table, which packing must leave in place. */
constexpr char kTestSymbolTable[] = "symbol-table-bytes";

/** A version block holding the fixed file version a.b.c.d. */
inline std::vector<uint8_t> makeVersionBlock(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    std::vector<uint8_t> ab(92, 0);
    putU16(&ab[0], static_cast<uint16_t>(ab.size()));
    putU16(&ab[2], 52); // the fixed info's size
    const char16_t *pwsz = u"VS_VERSION_INFO";
    for (size_t i = 0; pwsz[i]; i++)
        putU16(&ab[6 + 2 * i], pwsz[i]);
    putU32(&ab[40], 0xfeef04bdu);
    putU32(&ab[44], 0x00010000u);
    putU32(&ab[48], uint32_t(a) << 16 | b);
    putU32(&ab[52], uint32_t(c) << 16 | d);
    return ab;
}

/** The resources of the test stub; their bytes must survive packing unchanged. */
inline std::vector<NewLeaf> testStubResources()
{
    auto leaf = [](ResName type, ResName name, std::vector<uint8_t> ab) {
        NewLeaf l;
        l.type = std::move(type);
        l.name = std::move(name);
        l.uLang = 1033;
        l.uCodePage = 1252;
        l.abData = std::move(ab);
        return l;
    };
    std::vector<uint8_t> abIcon(777);
    for (size_t i = 0; i < abIcon.size(); i++)
        abIcon[i] = static_cast<uint8_t>(i * 7 + 3);
    std::string strManifest = "<?xml version=\"1.0\"?><assembly manifestVersion=\"1.0\"/>";
    std::vector<NewLeaf> a;
    a.push_back(leaf(ResName::id(kRtIcon), ResName::id(1), abIcon));
    a.push_back(leaf(ResName::id(kRtGroupIcon), ResName::id(101), {0, 0, 1, 0, 1, 0, 9, 9}));
    a.push_back(leaf(ResName::id(kRtVersion), ResName::id(1), makeVersionBlock(1, 2, 3, 4)));
    a.push_back(leaf(ResName::id(kRtManifest), ResName::id(1),
                     std::vector<uint8_t>(strManifest.begin(), strManifest.end())));
    // Raw data that only looks like a container name: kept.
    a.push_back(leaf(ResName::id(kRtRcData), ResName::ascii("HDR_X1"), {1, 2, 3}));
    // A named type, so string names are laid out at the first level too.
    a.push_back(leaf(ResName::ascii("TOLVDATA"), ResName::ascii("KEEP"), {4, 5, 6, 7, 8}));
    return a;
}

/** The whole test stub image. */
inline std::vector<uint8_t> makeTestStub()
{
    const uint32_t uRvaText = 0x1000, uRvaRsrc = 0x2000;
    const uint32_t offText = 0x400, cbText = 0x200, offRsrc = offText + cbText;
    ResSectionLayout layout;
    std::string strError;
    layoutResourceSection(testStubResources(), uRvaRsrc, layout, strError);
    uint32_t cbRsrc = static_cast<uint32_t>(layout.cbSection);
    uint32_t cbRsrcRaw = alignUp(cbRsrc, kTestFileAlignment);
    uint32_t uRvaReloc = alignUp(uRvaRsrc + cbRsrc, kTestSectionAlignment);
    uint32_t offReloc = offRsrc + cbRsrcRaw, cbReloc = 0x200;
    uint32_t offSymbols = offReloc + cbReloc;

    std::vector<uint8_t> ab(offSymbols + sizeof(kTestSymbolTable), 0);
    ab[0] = 'M';
    ab[1] = 'Z';
    putU32(&ab[offsetof(PeDosHeader, e_lfanew)], 0x40);
    memcpy(&ab[0x40], "PE\0\0", kPeSignatureSize);
    uint8_t *pbFile = &ab[0x40 + kPeSignatureSize];
#define FILE_FIELD(Field) (&pbFile[offsetof(PeFileHeader, Field)])
    putU16(FILE_FIELD(Machine), kMachineI386);
    putU16(FILE_FIELD(NumberOfSections), 3);
    putU32(FILE_FIELD(TimeDateStamp), 0x5f5e1000); // the stub's own time stamp: an input, kept
    putU32(FILE_FIELD(PointerToSymbolTable), offSymbols);
    putU32(FILE_FIELD(NumberOfSymbols), 1);
    putU16(FILE_FIELD(SizeOfOptionalHeader), sizeof(PeOptionalHeader32));
    putU16(FILE_FIELD(Characteristics), 0x0102); // executable, 32-bit machine
#undef FILE_FIELD
    uint8_t *pbOpt = &ab[kTestOffOptional];
#define OPT_FIELD(Field) (&pbOpt[offsetof(PeOptionalHeader32, Field)])
    putU16(OPT_FIELD(Magic), kOptionalMagicPe32);
    putU32(OPT_FIELD(SizeOfCode), cbText);
    putU32(OPT_FIELD(SizeOfInitializedData), cbRsrcRaw + cbReloc);
    putU32(OPT_FIELD(AddressOfEntryPoint), uRvaText);
    putU32(OPT_FIELD(BaseOfCode), uRvaText);
    putU32(OPT_FIELD(ImageBase), 0x400000);
    putU32(OPT_FIELD(SectionAlignment), kTestSectionAlignment);
    putU32(OPT_FIELD(FileAlignment), kTestFileAlignment);
    putU16(OPT_FIELD(MajorOperatingSystemVersion), 4);
    putU16(OPT_FIELD(MajorSubsystemVersion), 4);
    putU32(OPT_FIELD(SizeOfImage), uRvaReloc + kTestSectionAlignment);
    putU32(OPT_FIELD(SizeOfHeaders), offText);
    putU16(OPT_FIELD(Subsystem), kSubsystemWindowsGui);
    putU32(OPT_FIELD(SizeOfStackReserve), 0x100000);
    putU32(OPT_FIELD(SizeOfStackCommit), 0x1000);
    putU32(OPT_FIELD(SizeOfHeapReserve), 0x100000);
    putU32(OPT_FIELD(SizeOfHeapCommit), 0x1000);
    putU32(OPT_FIELD(NumberOfRvaAndSizes), kPeNumberOfDirectoryEntries);
#undef OPT_FIELD
    auto putDir = [&](unsigned iDir, uint32_t uRva, uint32_t cb) {
        putU32(&pbOpt[peDataDirectoryOffset(iDir) + offsetof(PeDataDirectory, VirtualAddress)],
               uRva);
        putU32(&pbOpt[peDataDirectoryOffset(iDir) + offsetof(PeDataDirectory, Size)], cb);
    };
    putDir(kDirResource, uRvaRsrc, cbRsrc);
    putDir(kDirBaseReloc, uRvaReloc, 8);
    struct
    {
        const char *pszName;
        uint32_t cbVirtual, uRva, cbRaw, offRaw, fFlags;
    } const aSections[] = {
        {".text", cbText, uRvaText, cbText, offText, 0x60000020},
        {".rsrc", cbRsrc, uRvaRsrc, cbRsrcRaw, offRsrc, 0xc0000040},
        {".reloc", 8, uRvaReloc, cbReloc, offReloc, 0x42000040},
    };
    for (size_t i = 0; i < 3; i++) {
        uint8_t *pb = &ab[kTestOffSections + kSectionHeaderSize * i];
        memcpy(&pb[offsetof(PeSectionHeader, Name)], aSections[i].pszName,
               strlen(aSections[i].pszName));
        putU32(&pb[offsetof(PeSectionHeader, VirtualSize)], aSections[i].cbVirtual);
        putU32(&pb[offsetof(PeSectionHeader, VirtualAddress)], aSections[i].uRva);
        putU32(&pb[offsetof(PeSectionHeader, SizeOfRawData)], aSections[i].cbRaw);
        putU32(&pb[offsetof(PeSectionHeader, PointerToRawData)], aSections[i].offRaw);
        putU32(&pb[offsetof(PeSectionHeader, Characteristics)], aSections[i].fFlags);
    }
    memset(&ab[offText], 0xc3, cbText);
    memcpy(&ab[offRsrc], layout.abHead.data(), layout.abHead.size());
    memcpy(&ab[offSymbols], kTestSymbolTable, sizeof(kTestSymbolTable));
    return ab;
}

} // namespace tolvpack::test
