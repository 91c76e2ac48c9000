// Installer/Packer/PeImage.h: the parts of a PE32 image the packer reads and rewrites, and the
// image checksum.
#pragma once

#include "PackIo.h"
#include "PeFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvpack {

struct PeSection
{
    char achName[8];
    uint32_t cbVirtual;
    uint32_t uRva;
    uint32_t cbRaw;
    uint32_t offRaw;
    uint32_t fCharacteristics;
};

struct PeDataDir
{
    uint32_t uRva = 0;
    uint32_t cb = 0;
};

/** A parsed PE32 image; offsets are file offsets. */
struct PeImage
{
    uint64_t cbFile = 0;
    uint32_t offPeHeader = 0; // "PE\0\0"
    uint32_t offOptionalHeader = 0;
    uint32_t offSectionTable = 0;
    uint16_t uMachine = 0;
    uint16_t uSubsystem = 0;
    uint32_t uTimeDateStamp = 0;
    uint32_t offSymbolTable = 0;
    uint32_t cSymbols = 0;
    uint32_t uFileAlignment = 0;
    uint32_t uSectionAlignment = 0;
    uint32_t cbImage = 0;
    uint32_t cbHeaders = 0;
    uint32_t cbInitializedData = 0;
    uint32_t uCheckSum = 0;
    uint32_t cDataDirs = 0;
    PeDataDir aDataDirs[kPeNumberOfDirectoryEntries];
    std::vector<PeSection> aSections;
    /** The file's first cbHeaders bytes (headers and section table). */
    std::vector<uint8_t> abHeaders;

    /** File offset of the optional header's CheckSum field. */
    uint32_t offCheckSum() const
    {
        return offOptionalHeader + offsetof(PeOptionalHeader32, CheckSum);
    }
    /** Index of the section holding the RVA, or -1. */
    int sectionOfRva(uint32_t uRva) const;
    /** File offset of cb bytes at uRva, all within one section's raw data and the file. */
    bool rvaToFileOffset(uint32_t uRva, uint32_t cb, uint64_t &off) const;
};

/** Reads and checks the headers: a PE32 image for i386 with a sane section table. On failure
 *  strError says what is wrong ("not a PE image", ...). */
bool parsePeImage(ByteSource &src, PeImage &img, std::string &strError);

/** Running PE image checksum: the 16-bit one's-complement sum of the file (checksum field zero)
 *  plus the file length. Feed every byte of the file in order. */
class PeChecksum
{
public:
    void add(const void *pv, size_t cb);
    /** Adds bytes written later over zeros already fed at an even file offset (their length is
     *  already counted). */
    void addOverZeros(const void *pv, size_t cb);
    uint32_t finish() const;
    /** Appends the sum of the bytes that follow, begun afresh; this one must end at an even
     *  offset. */
    void append(const PeChecksum &next);

private:
    uint64_t m_uSum = 0;
    uint64_t m_cbTotal = 0;
    bool m_fOdd = false; // the last byte fed sits at an even offset: it is a word's low half
    uint8_t m_bLow = 0;
};

inline uint32_t alignUp(uint32_t u, uint32_t uAlign)
{
    return (u + uAlign - 1) & ~(uAlign - 1);
}
inline uint64_t alignUp64(uint64_t u, uint64_t uAlign)
{
    return (u + uAlign - 1) & ~(uAlign - 1);
}
inline uint16_t getU16(const uint8_t *pb)
{
    return static_cast<uint16_t>(pb[0] | pb[1] << 8);
}
inline uint32_t getU32(const uint8_t *pb)
{
    return pb[0] | pb[1] << 8 | pb[2] << 16 | static_cast<uint32_t>(pb[3]) << 24;
}
inline void putU16(uint8_t *pb, uint16_t u)
{
    pb[0] = static_cast<uint8_t>(u);
    pb[1] = static_cast<uint8_t>(u >> 8);
}
inline void putU32(uint8_t *pb, uint32_t u)
{
    for (int i = 0; i < 4; i++)
        pb[i] = static_cast<uint8_t>(u >> (8 * i));
}

} // namespace tolvpack
