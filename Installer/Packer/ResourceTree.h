// Installer/Packer/ResourceTree.h: reading a PE resource directory into its leaves, and laying
// out a new resource section from a list of leaves.
#pragma once

#include "PeImage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvpack {

/** A resource type or name: a 16-bit number or a UTF-16 string. */
struct ResName
{
    bool fIsId = true;
    uint16_t uId = 0;
    std::u16string str;

    static ResName id(uint16_t uId);
    static ResName ascii(const char *psz);
    bool isString(const char *pszAscii) const; // the exact ASCII string, for lookups
    std::string toUtf8() const;                // "#10" for numbers; control characters shown as '?'
    /** The string name a UTF-8 text converts to, as the installer converts it for its lookups;
     *  false when the text is not valid UTF-8 for the converter. */
    static bool fromUtf8(const std::string &strUtf8, ResName &name);
};

bool operator==(const ResName &a, const ResName &b);
/** Directory order: strings before numbers, strings by code unit, numbers ascending. */
bool operator<(const ResName &a, const ResName &b);

/** One resource of an image as found in its directory (data not loaded). */
struct ResLeaf
{
    ResName type;
    ResName name;
    uint16_t uLang = 0;
    uint32_t uCodePage = 0;
    uint32_t uDataRva = 0;
    uint32_t cbData = 0;
};

/** Walks the resource directory of img (three levels: type, name, language). Fails with
 *  strError on anything out of bounds, nested wrongly, shared between two parents or too big. */
bool readResourceLeaves(ByteSource &src, const PeImage &img, std::vector<ResLeaf> &aLeaves,
                        std::string &strError);

/** A leaf of the section to build: the bytes in memory, cbData bytes streamed from a file when
 *  the section is written (strSourcePath non-empty), or cbData bytes that stay where they are in
 *  the image (uInPlaceRva non-zero). */
struct NewLeaf
{
    ResName type;
    ResName name;
    uint16_t uLang = 0;
    uint32_t uCodePage = 0;
    std::vector<uint8_t> abData;
    std::string strSourcePath;
    uint64_t cbData = 0;
    uint32_t uInPlaceRva = 0;
};

/** A laid-out resource section: abHead holds the directory and every in-memory leaf; the
 *  streamed leaves follow at their offsets, padding between them is zero. */
struct ResSectionLayout
{
    struct Streamed
    {
        size_t iLeaf; // index into the leaves given to layoutResourceSection
        uint64_t off; // offset within the section
        uint64_t cb;
    };
    std::vector<uint8_t> abHead;
    std::vector<Streamed> aStreamed;
    std::vector<uint64_t> aoffData; // per leaf (caller's order): its data's offset in the section
    uint64_t cbSection = 0;         // the section's virtual size
};

/** Lays the leaves out for a section at uSectionRva. Leaves with the same type, name and
 *  language must not repeat. Fails when the section would pass 4 GiB of address space. */
bool layoutResourceSection(const std::vector<NewLeaf> &aLeaves, uint32_t uSectionRva,
                           ResSectionLayout &layout, std::string &strError);

} // namespace tolvpack
