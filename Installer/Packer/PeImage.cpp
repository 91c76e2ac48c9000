// Installer/Packer/PeImage.cpp: PE32 header reader and the image checksum.
#include "PeImage.h"

#include <algorithm>
#include <cstring>

namespace tolvpack {

namespace {

constexpr uint32_t kMaxHeaders = 1u << 20;  // far beyond any linker's output
constexpr uint16_t kMaxSections = 96;       // the loader's own limit
constexpr uint32_t kFileHeaderSize = 20;

bool isPowerOfTwo(uint32_t u)
{
    return u && !(u & (u - 1));
}

} // namespace

int PeImage::sectionOfRva(uint32_t uRva) const
{
    for (size_t i = 0; i < aSections.size(); i++) {
        const PeSection &s = aSections[i];
        uint32_t cbSpan = s.cbVirtual ? s.cbVirtual : s.cbRaw;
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
    if (offInSection + cb > s.cbRaw)
        return false;
    off = s.offRaw + offInSection;
    return off + cb <= cbFile;
}

bool parsePeImage(ByteSource &src, PeImage &img, std::string &strError)
{
    img = PeImage();
    img.cbFile = src.size();
    uint8_t abDos[64];
    if (!src.read(0, abDos, sizeof(abDos)) || abDos[0] != 'M' || abDos[1] != 'Z') {
        strError = "not a PE image (no MZ header)";
        return false;
    }
    img.offPeHeader = getU32(&abDos[60]);
    uint8_t abPe[4 + kFileHeaderSize];
    if (!src.read(img.offPeHeader, abPe, sizeof(abPe)) || memcmp(abPe, "PE\0\0", 4) != 0) {
        strError = "not a PE image (no PE signature)";
        return false;
    }
    const uint8_t *pbFile = &abPe[4];
    img.uMachine = getU16(&pbFile[0]);
    uint16_t cSections = getU16(&pbFile[2]);
    img.uTimeDateStamp = getU32(&pbFile[4]);
    img.offSymbolTable = getU32(&pbFile[8]);
    img.cSymbols = getU32(&pbFile[12]);
    uint16_t cbOptional = getU16(&pbFile[16]);
    if (img.uMachine != kMachineI386) {
        strError = "not an i386 image";
        return false;
    }
    img.offOptionalHeader = img.offPeHeader + 4 + kFileHeaderSize;
    uint8_t abOpt[PeImage::kOffDataDirs + 16 * 8] = {};
    if (cbOptional < PeImage::kOffDataDirs || !src.read(img.offOptionalHeader, abOpt, std::min<size_t>(cbOptional, sizeof(abOpt)))
        || getU16(abOpt) != kOptionalMagicPe32) {
        strError = "not a PE32 image (no 32-bit optional header)";
        return false;
    }
    img.cbInitializedData = getU32(&abOpt[PeImage::kOffSizeOfInitData]);
    img.uSectionAlignment = getU32(&abOpt[32]);
    img.uFileAlignment = getU32(&abOpt[36]);
    img.cbImage = getU32(&abOpt[PeImage::kOffSizeOfImage]);
    img.cbHeaders = getU32(&abOpt[60]);
    img.uCheckSum = getU32(&abOpt[PeImage::kOffCheckSum]);
    img.uSubsystem = getU16(&abOpt[68]);
    img.cDataDirs = getU32(&abOpt[92]);
    if (img.cDataDirs > 16)
        img.cDataDirs = 16;
    if (PeImage::kOffDataDirs + 8ull * img.cDataDirs > cbOptional) {
        strError = "malformed optional header (data directories do not fit)";
        return false;
    }
    for (uint32_t i = 0; i < img.cDataDirs; i++) {
        img.aDataDirs[i].uRva = getU32(&abOpt[PeImage::kOffDataDirs + 8 * i]);
        img.aDataDirs[i].cb = getU32(&abOpt[PeImage::kOffDataDirs + 8 * i + 4]);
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
        memcpy(s.achName, pb, 8);
        s.cbVirtual = getU32(&pb[8]);
        s.uRva = getU32(&pb[12]);
        s.cbRaw = getU32(&pb[16]);
        s.offRaw = getU32(&pb[20]);
        s.fCharacteristics = getU32(&pb[36]);
        if (uint64_t(s.uRva) + std::max(s.cbVirtual, s.cbRaw) > UINT32_MAX
            || uint64_t(s.offRaw) + s.cbRaw > UINT32_MAX) {
            strError = "malformed section table (a section overflows the address space)";
            return false;
        }
        img.aSections.push_back(s);
    }
    return true;
}

void PeChecksum::add(const void *pv, size_t cb)
{
    const uint8_t *pb = static_cast<const uint8_t *>(pv);
    m_cbTotal += cb;
    if (cb && m_fOdd) {
        m_uSum += m_bLow | uint32_t(pb[0]) << 8;
        m_fOdd = false;
        pb++;
        cb--;
    }
    // Wide partial sums: a 64-bit total of 16-bit words cannot overflow for any file size the
    // format allows, so the carries are folded once at the end.
    uint64_t uSum = 0;
    size_t cWords = cb / 2;
    for (size_t i = 0; i < cWords; i++)
        uSum += uint32_t(pb[2 * i]) | uint32_t(pb[2 * i + 1]) << 8;
    m_uSum += uSum;
    if (cb & 1) {
        m_bLow = pb[cb - 1];
        m_fOdd = true;
    }
}

uint32_t PeChecksum::finish() const
{
    uint64_t uSum = m_uSum + (m_fOdd ? m_bLow : 0);
    while (uSum >> 16)
        uSum = (uSum & 0xffff) + (uSum >> 16);
    return static_cast<uint32_t>(uSum + m_cbTotal);
}

} // namespace tolvpack
