// Installer/Packer/PeFormat.h: the PE32 records tolvpack reads and writes, laid out as the file
// holds them, with the field names of the platform's documentation. The one place for PE field
// offsets: the reader and the writer take them from offsetof() on these records. No Windows
// headers: the packer builds on Linux too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvpack {

#pragma pack(push, 1)

/** The MS-DOS header: only its magic and the offset of the PE signature matter here. */
struct PeDosHeader
{
    uint16_t e_magic; // "MZ"
    uint8_t abUnused[58];
    uint32_t e_lfanew; // file offset of "PE\0\0"
};

/** The COFF file header after the PE signature. */
struct PeFileHeader
{
    uint16_t Machine;
    uint16_t NumberOfSections;
    uint32_t TimeDateStamp;
    uint32_t PointerToSymbolTable;
    uint32_t NumberOfSymbols;
    uint16_t SizeOfOptionalHeader;
    uint16_t Characteristics;
};

struct PeDataDirectory
{
    uint32_t VirtualAddress;
    uint32_t Size;
};

/** The number of data directories the 32-bit optional header has room for. */
constexpr unsigned kPeNumberOfDirectoryEntries = 16;

/** The optional header of a PE32 (32-bit) image. */
struct PeOptionalHeader32
{
    uint16_t Magic;
    uint8_t MajorLinkerVersion;
    uint8_t MinorLinkerVersion;
    uint32_t SizeOfCode;
    uint32_t SizeOfInitializedData;
    uint32_t SizeOfUninitializedData;
    uint32_t AddressOfEntryPoint;
    uint32_t BaseOfCode;
    uint32_t BaseOfData;
    uint32_t ImageBase;
    uint32_t SectionAlignment;
    uint32_t FileAlignment;
    uint16_t MajorOperatingSystemVersion;
    uint16_t MinorOperatingSystemVersion;
    uint16_t MajorImageVersion;
    uint16_t MinorImageVersion;
    uint16_t MajorSubsystemVersion;
    uint16_t MinorSubsystemVersion;
    uint32_t Win32VersionValue;
    uint32_t SizeOfImage;
    uint32_t SizeOfHeaders;
    uint32_t CheckSum;
    uint16_t Subsystem;
    uint16_t DllCharacteristics;
    uint32_t SizeOfStackReserve;
    uint32_t SizeOfStackCommit;
    uint32_t SizeOfHeapReserve;
    uint32_t SizeOfHeapCommit;
    uint32_t LoaderFlags;
    uint32_t NumberOfRvaAndSizes;
    PeDataDirectory DataDirectory[kPeNumberOfDirectoryEntries];
};

struct PeSectionHeader
{
    uint8_t Name[8];
    uint32_t VirtualSize;
    uint32_t VirtualAddress;
    uint32_t SizeOfRawData;
    uint32_t PointerToRawData;
    uint32_t PointerToRelocations;
    uint32_t PointerToLinenumbers;
    uint16_t NumberOfRelocations;
    uint16_t NumberOfLinenumbers;
    uint32_t Characteristics;
};

/** One node of the resource tree: its entries follow it, the named ones first. */
struct PeResourceDirectory
{
    uint32_t Characteristics;
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint16_t NumberOfNamedEntries;
    uint16_t NumberOfIdEntries;
};

struct PeResourceDirectoryEntry
{
    uint32_t Name;         // an id, or kResourceHighBit | offset of a counted UTF-16 string
    uint32_t OffsetToData; // kResourceHighBit | offset of a directory, or of a data entry
};

struct PeResourceDataEntry
{
    uint32_t OffsetToData; // an RVA, despite the name
    uint32_t Size;
    uint32_t CodePage;
    uint32_t Reserved;
};

#pragma pack(pop)

/** Size of the "PE\0\0" signature before the file header. */
constexpr uint32_t kPeSignatureSize = 4;

constexpr uint16_t kMachineI386 = 0x014c;       // IMAGE_FILE_MACHINE_I386
constexpr uint16_t kOptionalMagicPe32 = 0x010b; // IMAGE_NT_OPTIONAL_HDR32_MAGIC
constexpr uint16_t kSubsystemWindowsGui = 2;    // IMAGE_SUBSYSTEM_WINDOWS_GUI
constexpr unsigned kDirResource = 2;            // IMAGE_DIRECTORY_ENTRY_RESOURCE
constexpr unsigned kDirSecurity = 4;            // IMAGE_DIRECTORY_ENTRY_SECURITY
constexpr uint32_t kSectionHeaderSize = 40;     // IMAGE_SIZEOF_SECTION_HEADER
/** Characteristics of the section the packer adds: IMAGE_SCN_CNT_INITIALIZED_DATA and
 *  IMAGE_SCN_MEM_READ. */
constexpr uint32_t kScnInitializedDataRead = 0x00000040u | 0x40000000u;
/** IMAGE_RESOURCE_NAME_IS_STRING in a directory entry's Name, IMAGE_RESOURCE_DATA_IS_DIRECTORY
 *  in its OffsetToData. */
constexpr uint32_t kResourceHighBit = 0x80000000u;
constexpr uint16_t kRtVersion = 16;                         // RT_VERSION
constexpr uint32_t kVsFixedFileInfoSignature = 0xfeef04bdu; // VS_FIXEDFILEINFO::dwSignature

static_assert(offsetof(PeDosHeader, e_lfanew) == 60, "the MS-DOS header's PE offset");
static_assert(sizeof(PeDosHeader) == 64, "the MS-DOS header is 64 bytes");
static_assert(sizeof(PeFileHeader) == 20, "the file header is 20 bytes");
static_assert(offsetof(PeOptionalHeader32, SizeOfInitializedData) == 8, "PE32 layout");
static_assert(offsetof(PeOptionalHeader32, SectionAlignment) == 32, "PE32 layout");
static_assert(offsetof(PeOptionalHeader32, SizeOfImage) == 56, "PE32 layout");
static_assert(offsetof(PeOptionalHeader32, CheckSum) == 64, "PE32 layout");
static_assert(offsetof(PeOptionalHeader32, Subsystem) == 68, "PE32 layout");
static_assert(offsetof(PeOptionalHeader32, NumberOfRvaAndSizes) == 92, "PE32 layout");
static_assert(offsetof(PeOptionalHeader32, DataDirectory) == 96, "PE32 layout");
static_assert(sizeof(PeOptionalHeader32) == 224, "the PE32 optional header is 224 bytes");
static_assert(sizeof(PeSectionHeader) == kSectionHeaderSize, "a section header is 40 bytes");
static_assert(offsetof(PeSectionHeader, Characteristics) == 36, "section header layout");
static_assert(sizeof(PeResourceDirectory) == 16, "a resource directory is 16 bytes");
static_assert(sizeof(PeResourceDirectoryEntry) == 8, "a resource entry is 8 bytes");
static_assert(sizeof(PeResourceDataEntry) == 16, "a resource data entry is 16 bytes");

/** The optional header's data directory entry i, as offsets within the optional header. */
constexpr uint32_t peDataDirectoryOffset(unsigned i)
{
    return offsetof(PeOptionalHeader32, DataDirectory) + i * sizeof(PeDataDirectory);
}

} // namespace tolvpack
