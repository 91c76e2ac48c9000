// Installer/Packer/PeImage.cpp: PE32 header reader and the image checksum.
#include "PeImage.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tolvpack {

namespace {

constexpr uint32_t kMaxHeaders = 1u << 20; // far beyond any linker's output
constexpr uint16_t kMaxSections = 96;      // the loader's own limit

bool isPowerOfTwo(uint32_t u)
{
    // Clearing the lowest set bit leaves zero only for a power of two: 0x1000 & 0x0fff is 0, but
    // 0x600 & 0x5ff is 0x400. Zero is refused separately because it would pass the mask test.
    return u && !(u & (u - 1));
}

} // namespace

int PeImage::sectionOfRva(uint32_t uRva) const
{
    for (size_t i = 0; i < aSections.size(); i++) {
        const PeSection &s = aSections[i];
        // A section with a zero virtual size is taken to span its raw size.
        uint32_t cbSpan = s.cbVirtual ? s.cbVirtual : s.cbRaw;
        // Subtracting after the >= test cannot wrap, and it avoids computing the section's end.
        if (uRva >= s.uRva && uRva - s.uRva < cbSpan)
            return static_cast<int>(i);
    }
    return -1;
}

bool PeImage::rvaToFileOffset(uint32_t uRva, uint32_t cb, uint64_t &off) const
{
    int iSection = sectionOfRva(uRva);
    if (iSection < 0)
        return false;
    const PeSection &s = aSections[iSection];
    uint64_t offInSection = uRva - s.uRva;
    // An RVA can lie in the section's virtual span yet past its raw data. With cbRaw 0x200, 16
    // bytes at section offset 0x1f8 end at 0x208 and are refused.
    if (offInSection + cb > s.cbRaw)
        return false;
    off = s.offRaw + offInSection;
    return off + cb <= cbFile;
}

bool parsePeImage(ByteSource &src, PeImage &img, std::string &strError)
{
    img = PeImage();
    img.cbFile = src.size();
    uint8_t abDos[sizeof(PeDosHeader)];
    if (!src.read(0, abDos, sizeof(abDos)) || abDos[0] != 'M' || abDos[1] != 'Z') {
        strError = "not a PE image (no MZ header)";
        return false;
    }
    img.offPeHeader = getU32(&abDos[offsetof(PeDosHeader, e_lfanew)]);
    uint8_t abPe[kPeSignatureSize + sizeof(PeFileHeader)];
    if (!src.read(img.offPeHeader, abPe, sizeof(abPe)) || memcmp(abPe, "PE\0\0", 4) != 0) {
        strError = "not a PE image (no PE signature)";
        return false;
    }
    const uint8_t *pbFile = &abPe[kPeSignatureSize];
    img.uMachine = getU16(&pbFile[offsetof(PeFileHeader, Machine)]);
    uint16_t cSections = getU16(&pbFile[offsetof(PeFileHeader, NumberOfSections)]);
    img.uTimeDateStamp = getU32(&pbFile[offsetof(PeFileHeader, TimeDateStamp)]);
    img.offSymbolTable = getU32(&pbFile[offsetof(PeFileHeader, PointerToSymbolTable)]);
    img.cSymbols = getU32(&pbFile[offsetof(PeFileHeader, NumberOfSymbols)]);
    uint16_t cbOptional = getU16(&pbFile[offsetof(PeFileHeader, SizeOfOptionalHeader)]);
    if (img.uMachine != kMachineI386) {
        strError = "not an i386 image";
        return false;
    }
    img.offOptionalHeader = img.offPeHeader + kPeSignatureSize + sizeof(PeFileHeader);
    constexpr size_t offDataDirs = offsetof(PeOptionalHeader32, DataDirectory);
    uint8_t abOpt[sizeof(PeOptionalHeader32)] = {};
    if (cbOptional < offDataDirs
        || !src.read(img.offOptionalHeader, abOpt, std::min<size_t>(cbOptional, sizeof(abOpt)))
        || getU16(&abOpt[offsetof(PeOptionalHeader32, Magic)]) != kOptionalMagicPe32) {
        strError = "not a PE32 image (no 32-bit optional header)";
        return false;
    }
    img.cbInitializedData = getU32(&abOpt[offsetof(PeOptionalHeader32, SizeOfInitializedData)]);
    img.uSectionAlignment = getU32(&abOpt[offsetof(PeOptionalHeader32, SectionAlignment)]);
    img.uFileAlignment = getU32(&abOpt[offsetof(PeOptionalHeader32, FileAlignment)]);
    img.cbImage = getU32(&abOpt[offsetof(PeOptionalHeader32, SizeOfImage)]);
    img.cbHeaders = getU32(&abOpt[offsetof(PeOptionalHeader32, SizeOfHeaders)]);
    img.uCheckSum = getU32(&abOpt[offsetof(PeOptionalHeader32, CheckSum)]);
    img.uSubsystem = getU16(&abOpt[offsetof(PeOptionalHeader32, Subsystem)]);
    img.cDataDirs = getU32(&abOpt[offsetof(PeOptionalHeader32, NumberOfRvaAndSizes)]);
    if (img.cDataDirs > kPeNumberOfDirectoryEntries)
        img.cDataDirs = kPeNumberOfDirectoryEntries;
    if (offDataDirs + sizeof(PeDataDirectory) * uint64_t(img.cDataDirs) > cbOptional) {
        strError = "malformed optional header (data directories do not fit)";
        return false;
    }
    for (uint32_t i = 0; i < img.cDataDirs; i++) {
        const uint8_t *pbDir = &abOpt[peDataDirectoryOffset(i)];
        img.aDataDirs[i].uRva = getU32(&pbDir[offsetof(PeDataDirectory, VirtualAddress)]);
        img.aDataDirs[i].cb = getU32(&pbDir[offsetof(PeDataDirectory, Size)]);
    }
    if (!isPowerOfTwo(img.uFileAlignment) || img.uFileAlignment < 512 || img.uFileAlignment > 65536
        || !isPowerOfTwo(img.uSectionAlignment) || img.uSectionAlignment < img.uFileAlignment) {
        strError = "malformed optional header (bad file or section alignment)";
        return false;
    }
    img.offSectionTable = img.offOptionalHeader + cbOptional;
    uint64_t offTableEnd = img.offSectionTable + uint64_t(cSections) * kSectionHeaderSize;
    if (cSections == 0 || cSections > kMaxSections || offTableEnd > img.cbHeaders
        || img.cbHeaders > kMaxHeaders || img.cbHeaders > img.cbFile) {
        strError = "malformed section table";
        return false;
    }
    img.abHeaders.resize(img.cbHeaders);
    if (!src.read(0, img.abHeaders.data(), img.cbHeaders)) {
        strError = "cannot read the image headers";
        return false;
    }
    for (uint16_t i = 0; i < cSections; i++) {
        const uint8_t *pb = &img.abHeaders[img.offSectionTable + i * kSectionHeaderSize];
        PeSection s;
        memcpy(s.achName, &pb[offsetof(PeSectionHeader, Name)], sizeof(s.achName));
        s.cbVirtual = getU32(&pb[offsetof(PeSectionHeader, VirtualSize)]);
        s.uRva = getU32(&pb[offsetof(PeSectionHeader, VirtualAddress)]);
        s.cbRaw = getU32(&pb[offsetof(PeSectionHeader, SizeOfRawData)]);
        s.offRaw = getU32(&pb[offsetof(PeSectionHeader, PointerToRawData)]);
        s.fCharacteristics = getU32(&pb[offsetof(PeSectionHeader, Characteristics)]);
        if (uint64_t(s.uRva) + std::max(s.cbVirtual, s.cbRaw) > UINT32_MAX
            || uint64_t(s.offRaw) + s.cbRaw > UINT32_MAX) {
            strError = "malformed section table (a section overflows the address space)";
            return false;
        }
        img.aSections.push_back(s);
    }
    return true;
}

namespace {

/** Sum of cWords little-endian 16-bit words at pb, without folding. Four words at a time in the
 *  32-bit halves of a 64-bit accumulator: each half gains under 2^17 per step, so a block of
 *  2^14 steps cannot carry from one half into the other. */
uint64_t sumWords(const uint8_t *pb, size_t cWords)
{
    uint64_t uTotal = 0;
    size_t iWord = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kLowWords = 0x0000ffff0000ffffull;
        constexpr size_t kStepsPerBlock = size_t(1) << 14;
        size_t cSteps = cWords / 4;
        for (size_t iStep = 0; iStep < cSteps;) {
            size_t iEnd = std::min(cSteps, iStep + kStepsPerBlock);
            uint64_t uLanes = 0;
            for (; iStep < iEnd; iStep++) {
                // memcpy allows any alignment of pb, which can be odd after PeChecksum::add has
                // used up one byte.
                uint64_t u;
                memcpy(&u, pb + 8 * iStep, 8);
                uLanes += (u & kLowWords) + ((u >> 16) & kLowWords);
            }
            uTotal += (uLanes & 0xffffffffu) + (uLanes >> 32);
        }
        iWord = cSteps * 4;
    }
    // Adds the up to three words left over, or all of them on a big-endian host.
    for (; iWord < cWords; iWord++)
        uTotal += uint32_t(pb[2 * iWord]) | uint32_t(pb[2 * iWord + 1]) << 8;
    return uTotal;
}

} // namespace

void PeChecksum::add(const void *pv, size_t cb)
{
    const uint8_t *pb = static_cast<const uint8_t *>(pv);
    m_cbTotal += cb;
    // Completes the word whose low byte ended the previous call, so the split into calls does not
    // matter. Feeding 01 02 03 and then 04 adds 0x0201 and 0x0403, as one call with four bytes
    // would.
    if (cb && m_fOdd) {
        m_uSum += m_bLow | uint32_t(pb[0]) << 8;
        m_fOdd = false;
        pb++;
        cb--;
    }
    m_uSum += sumWords(pb, cb / 2);
    if (cb & 1) {
        m_bLow = pb[cb - 1];
        m_fOdd = true;
    }
}

void PeChecksum::addOverZeros(const void *pv, size_t cb)
{
    const uint8_t *pb = static_cast<const uint8_t *>(pv);
    m_uSum += sumWords(pb, cb / 2);
    if (cb & 1)
        m_uSum += pb[cb - 1];
}

void PeChecksum::append(const PeChecksum &next)
{
    m_uSum += next.m_uSum;
    m_cbTotal += next.m_cbTotal;
    m_fOdd = next.m_fOdd;
    m_bLow = next.m_bLow;
}

uint32_t PeChecksum::finish() const
{
    uint64_t uSum = m_uSum + (m_fOdd ? m_bLow : 0);
    // Carries are folded only here, which gives the same one's-complement sum as folding after
    // each word: 0x1fffe becomes 0xfffe + 1 = 0xffff. The state is not changed.
    while (uSum >> 16)
        uSum = (uSum & 0xffff) + (uSum >> 16);
    return static_cast<uint32_t>(uSum + m_cbTotal);
}

} // namespace tolvpack
