// Installer/Packer/ResourceTree.cpp: resource directory reader and section layout.
#include "ResourceTree.h"

#include <zema/err.h>
#include <zema/string.h>
#include <zema/utf8.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <set>
#include <tuple>

namespace tolvpack {

namespace {

constexpr uint32_t kDirHeaderSize = sizeof(PeResourceDirectory);
constexpr uint32_t kDirEntrySize = sizeof(PeResourceDirectoryEntry);
constexpr uint32_t kDataEntrySize = sizeof(PeResourceDataEntry);
// The flag has two uses: in an entry's Name field it marks the offset of a string instead of a
// number, and in its target it marks a subdirectory instead of a data entry.
constexpr uint32_t kHighBit = kResourceHighBit;
constexpr size_t kMaxEntries = 65536; // far more than any real image; bounds a hostile one
// Alignment of each data block, counted from the section's start.
constexpr uint64_t kDataAlignment = 8;

// Walks the directory tree depth first and appends one ResLeaf per language entry. Offsets are
// relative to the start of the resource directory, and readAt() bounds them by its size. One
// walker serves one walk, since the seen set and the entry count are never reset.
class DirectoryWalker
{
public:
    // Indexes the resource data directory without a check, so the caller must first make sure that
    // the image has one. The three references must outlive the walker.
    DirectoryWalker(ByteSource &src, const PeImage &img, std::vector<ResLeaf> &aLeaves)
        : m_Src(src), m_Img(img), m_aLeaves(aLeaves)
    {
        m_uRvaBase = img.aDataDirs[kDirResource].uRva;
        m_cbDir = img.aDataDirs[kDirResource].cb;
    }

    // Reads the directory at off and calls itself for subdirectories. The one leaf is scratch
    // space shared by all levels: each level overwrites its own part, and level 2 pushes a copy,
    // so type and name carry over to every language below them. On failure the leaves pushed so
    // far stay in the list.
    bool walk(uint32_t off, unsigned iLevel, ResLeaf &leaf, std::string &strError)
    {
        // Two entries sharing one directory would have its leaves listed twice, and nested sharing
        // would multiply the work.
        if (!m_setSeen.insert(off).second) {
            strError = "malformed resource directory (a directory is reached twice)";
            return false;
        }
        uint8_t abHdr[kDirHeaderSize];
        if (!readAt(off, abHdr, sizeof(abHdr))) {
            strError = "malformed resource directory (a directory lies outside the section)";
            return false;
        }
        // Widened before adding: two 16-bit counts can reach 131070, which a uint16_t would not
        // hold.
        uint32_t cEntries =
            uint32_t(getU16(&abHdr[offsetof(PeResourceDirectory, NumberOfNamedEntries)]))
            + getU16(&abHdr[offsetof(PeResourceDirectory, NumberOfIdEntries)]);
        // Counted over the whole tree and checked before any entry of this directory is read, so
        // many directories of moderate size meet the limit as one huge one does.
        m_cEntries += cEntries;
        if (m_cEntries > kMaxEntries) {
            strError = "malformed resource directory (too many entries)";
            return false;
        }
        for (uint32_t i = 0; i < cEntries; i++) {
            uint8_t abEntry[kDirEntrySize];
            // The sum cannot wrap: off has at most 31 bits, because the high bit was masked off,
            // and i stays below kMaxEntries.
            if (!readAt(off + kDirHeaderSize + i * kDirEntrySize, abEntry, sizeof(abEntry))) {
                strError = "malformed resource directory (an entry lies outside the section)";
                return false;
            }
            uint32_t uName = getU32(&abEntry[offsetof(PeResourceDirectoryEntry, Name)]);
            uint32_t uTarget = getU32(&abEntry[offsetof(PeResourceDirectoryEntry, OffsetToData)]);
            ResName name;
            if (!readName(uName, name)) {
                strError = "malformed resource directory (a name lies outside the section)";
                return false;
            }
            if (iLevel == 0)
                leaf.type = name;
            else if (iLevel == 1)
                leaf.name = name;
            else if (!name.fIsId) {
                strError = "malformed resource directory (a language given by name)";
                return false;
            } else
                leaf.uLang = name.uId;

            bool fIsDir = (uTarget & kHighBit) != 0;
            // Levels 0 and 1 must lead to directories and level 2 to data. This also ends the
            // recursion: a subdirectory at level 2 is refused, so walk() is never more than three
            // calls deep.
            if (fIsDir != (iLevel < 2)) {
                strError = "malformed resource directory (not three levels deep)";
                return false;
            }
            if (fIsDir) {
                if (!walk(uTarget & ~kHighBit, iLevel + 1, leaf, strError))
                    return false;
                continue;
            }
            uint8_t abData[kDataEntrySize];
            if (!readAt(uTarget, abData, sizeof(abData))) {
                strError = "malformed resource directory (a data entry lies outside the section)";
                return false;
            }
            // The data's address is an RVA of the image, unlike the directory offsets. It is
            // passed on as found; whether the data lies in the file is not checked here.
            leaf.uDataRva = getU32(&abData[offsetof(PeResourceDataEntry, OffsetToData)]);
            leaf.cbData = getU32(&abData[offsetof(PeResourceDataEntry, Size)]);
            leaf.uCodePage = getU32(&abData[offsetof(PeResourceDataEntry, CodePage)]);
            m_aLeaves.push_back(leaf);
        }
        return true;
    }

private:
    bool readAt(uint32_t off, void *pv, uint32_t cb)
    {
        // The order of the tests matters: once off is known not to pass m_cbDir, the subtraction
        // cannot wrap. With m_cbDir 100 and off 96, a read of 8 is refused because only 4 bytes
        // remain.
        if (off > m_cbDir || cb > m_cbDir - off)
            return false;
        uint64_t offFile;
        return m_Img.rvaToFileOffset(m_uRvaBase + off, cb, offFile) && m_Src.read(offFile, pv, cb);
    }

    // Decodes an entry's Name field: a plain number, or with the high bit set the offset of a
    // 16-bit length followed by that many UTF-16 units without a terminator.
    bool readName(uint32_t uField, ResName &name)
    {
        if (!(uField & kHighBit)) {
            // The cast drops the upper bits, so the return value must reject them: 0x10005 would
            // otherwise pass as id 5.
            name = ResName::id(static_cast<uint16_t>(uField));
            return uField <= 0xffff;
        }
        uint32_t off = uField & ~kHighBit;
        uint8_t abLen[2];
        if (!readAt(off, abLen, 2))
            return false;
        uint16_t cwc = getU16(abLen);
        // The length counts UTF-16 units, not bytes, so the buffer is at most 131070 bytes
        // whatever the image claims.
        std::vector<uint8_t> ab(size_t(cwc) * 2);
        if (!readAt(off + 2, ab.data(), static_cast<uint32_t>(ab.size())))
            return false;
        name.fIsId = false;
        name.str.resize(cwc);
        for (uint16_t i = 0; i < cwc; i++)
            name.str[i] = getU16(&ab[2 * i]);
        return true;
    }

    ByteSource &m_Src;
    const PeImage &m_Img;
    std::vector<ResLeaf> &m_aLeaves;
    uint32_t m_uRvaBase = 0;
    uint32_t m_cbDir = 0;
    // Offsets of the directories entered so far.
    std::set<uint32_t> m_setSeen;
    size_t m_cEntries = 0;
};

// Writes only the header; the entries must follow it with the cNamed string names first, then the
// cIds numbers.
void putDirHeader(uint8_t *pb, uint16_t cNamed, uint16_t cIds)
{
    memset(pb, 0, kDirHeaderSize); // no time stamp: the output depends on the inputs only
    putU16(&pb[offsetof(PeResourceDirectory, NumberOfNamedEntries)], cNamed);
    putU16(&pb[offsetof(PeResourceDirectory, NumberOfIdEntries)], cIds);
}

} // namespace

// Leaves fIsId at its default, so a default-constructed ResName has to be an id.
ResName ResName::id(uint16_t uId)
{
    ResName name;
    name.uId = uId;
    return name;
}

// Widens each byte to one UTF-16 unit. The detour through unsigned char keeps a byte such as 0xE9
// at 0x00E9 where char is signed, instead of 0xFFE9.
ResName ResName::ascii(const char *psz)
{
    ResName name;
    name.fIsId = false;
    for (; *psz; psz++)
        name.str.push_back(static_cast<char16_t>(static_cast<unsigned char>(*psz)));
    return name;
}

// The comparison is exact, including case, and an id never matches.
bool ResName::isString(const char *pszAscii) const
{
    return !fIsId && *this == ascii(pszAscii);
}

// For display only: an id 16 and a string name "#16" give the same text, so the result cannot
// serve as a key.
std::string ResName::toUtf8() const
{
    if (fIsId)
        return "#" + std::to_string(uId);
    // The text goes into one-line messages: control characters become '?'; what the converter
    // refuses (a lone surrogate, a non-character) shows as the replacement character.
    std::u16string strShown = str;
    // Each replacement is one unit for one unit, so the length holds. A NUL becomes '?' too, which
    // is why the converted text can be taken as a C string below.
    for (size_t i = 0; i < strShown.size(); i++) {
        char16_t &wc = strShown[i];
        // A high surrogate followed by a low one is a valid pair; both are kept, and the extra i++
        // stops the low half from being judged alone.
        bool fPaired = wc >= 0xd800 && wc < 0xdc00 && i + 1 < strShown.size()
                       && strShown[i + 1] >= 0xdc00 && strShown[i + 1] < 0xe000;
        if (fPaired)
            i++;
        else if (wc < 0x20 || wc == 0x7f)
            wc = u'?';
        else if ((wc >= 0xd800 && wc < 0xe000) || (wc >= 0xfdd0 && wc <= 0xfdef) || wc >= 0xfffe)
            wc = 0xfffd;
    }
    char *psz = nullptr;
    if (RTUtf16ConvToUtf8Ex(reinterpret_cast<const RTUTF16 *>(strShown.c_str()), strShown.size(),
                            &psz, 0, nullptr, "Installer/Packer/ResourceTree")
        != SUCCESS)
        return std::string(strShown.size(), '?'); // a supplementary non-character: rare enough
    std::string strOut(psz);
    RTStrRelease(psz);
    return strOut;
}

// The result is a string name even for digits or "#16". On failure name is left as it was.
bool ResName::fromUtf8(const std::string &strUtf8, ResName &name)
{
    RTUTF16 *pwsz = nullptr;
    size_t cwc = 0;
    if (RTStrToUtf16Ex(strUtf8.c_str(), strUtf8.size(), &pwsz, 0, &cwc,
                       "Installer/Packer/ResourceTree")
        != SUCCESS)
        return false;
    name.fIsId = false;
    name.str.assign(reinterpret_cast<const char16_t *>(pwsz), cwc);
    RTUtf16Free(pwsz);
    return true;
}

// Compares only the half in use: a string name may still carry an old uId, as fromUtf8() does not
// reset it.
bool operator==(const ResName &a, const ResName &b)
{
    return a.fIsId == b.fIsId && (a.fIsId ? a.uId == b.uId : a.str == b.str);
}

// Strings sort before ids, each group ascending, which is the order the PE format requires within
// a directory. Strings compare by UTF-16 unit, so "Z" comes before "a". layoutResourceSection()
// relies on this order.
bool operator<(const ResName &a, const ResName &b)
{
    if (a.fIsId != b.fIsId)
        return !a.fIsId;
    return a.fIsId ? a.uId < b.uId : a.str < b.str;
}

// Lists the leaves in the order of the image's directories. When it returns false after the walk
// has begun, aLeaves may hold part of them.
bool readResourceLeaves(ByteSource &src, const PeImage &img, std::vector<ResLeaf> &aLeaves,
                        std::string &strError)
{
    aLeaves.clear();
    if (img.cDataDirs <= kDirResource || !img.aDataDirs[kDirResource].uRva
        || !img.aDataDirs[kDirResource].cb) {
        strError = "no resource section";
        return false;
    }
    DirectoryWalker walker(src, img, aLeaves);
    ResLeaf leaf;
    return walker.walk(0, 0, leaf, strError);
}

// Plans the section in passes: sort the leaves, group them into a tree, assign offsets, then write
// abHead. Streamed leaves only get a place in aStreamed, and leaves with uInPlaceRva only a data
// entry pointing where their data already is. On failure layout may be partly filled.
bool layoutResourceSection(const std::vector<NewLeaf> &aLeaves, uint32_t uSectionRva,
                           ResSectionLayout &layout, std::string &strError)
{
    layout = ResSectionLayout();
    // Indices are sorted rather than the leaves, because aoffData and aStreamed refer to leaves by
    // the caller's index.
    std::vector<size_t> aOrder(aLeaves.size());
    std::iota(aOrder.begin(), aOrder.end(), 0);
    auto key = [&](size_t i) {
        return std::tie(aLeaves[i].type, aLeaves[i].name, aLeaves[i].uLang);
    };
    std::sort(aOrder.begin(), aOrder.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    // After sorting, equal keys are neighbours, so comparing each pair finds every duplicate.
    for (size_t i = 1; i < aOrder.size(); i++)
        if (key(aOrder[i - 1]) == key(aOrder[i])) {
            strError = "two resources of type " + aLeaves[aOrder[i]].type.toUtf8() + " named "
                       + aLeaves[aOrder[i]].name.toUtf8() + " with one language";
            return false;
        }

    // The tree as runs of the sorted order: one type node per distinct type, one name node per
    // distinct (type, name), one language entry per leaf.
    struct Node
    {
        // iFirst indexes aNames for a type node, and aOrder for a name node.
        size_t iFirst, cChildren;
    };
    std::vector<Node> aTypes, aNames; // aTypes' children are names, aNames' children are leaves
    // For the sorted leaves (16,1,1033), (16,2,1033), (24,1,1031), (24,1,1033), aNames becomes
    // {0,1}, {1,1}, {2,2} and aTypes {0,2}, {2,1}.
    for (size_t i = 0; i < aOrder.size(); i++) {
        const NewLeaf &leaf = aLeaves[aOrder[i]];
        bool fNewType = i == 0 || !(aLeaves[aOrder[i - 1]].type == leaf.type);
        // A new type always starts a new name, so the same name under two types gets two nodes.
        bool fNewName = fNewType || !(aLeaves[aOrder[i - 1]].name == leaf.name);
        if (fNewType)
            aTypes.push_back({aNames.size(), 0});
        if (fNewName) {
            aNames.push_back({i, 0});
            aTypes.back().cChildren++;
        }
        aNames.back().cChildren++;
    }

    // Offsets: the three directory levels, then the name strings, the data entries, the data.
    uint64_t off = kDirHeaderSize + kDirEntrySize * aTypes.size();
    // With headers of 16 bytes and entries of 8, two types having two and one names, and these
    // one, one and two languages: the root takes 32 bytes, the name directories start at 32 and
    // 64, the language directories at 88, 112 and 136, and the strings at 168.
    std::vector<uint64_t> aoffNameDir(aTypes.size()), aoffLangDir(aNames.size());
    for (size_t t = 0; t < aTypes.size(); t++) {
        aoffNameDir[t] = off;
        off += kDirHeaderSize + kDirEntrySize * aTypes[t].cChildren;
    }
    for (size_t n = 0; n < aNames.size(); n++) {
        aoffLangDir[n] = off;
        off += kDirHeaderSize + kDirEntrySize * aNames[n].cChildren;
    }
    // One string per string-named type node and name node.
    std::vector<uint64_t> aoffTypeStr(aTypes.size()), aoffNameStr(aNames.size());
    for (size_t t = 0; t < aTypes.size(); t++) {
        // From type to its first name, to that name's first sorted leaf, to the caller's leaf; all
        // leaves below a node share its type.
        const ResName &type = aLeaves[aOrder[aNames[aTypes[t].iFirst].iFirst]].type;
        if (!type.fIsId) {
            aoffTypeStr[t] = off;
            // Two bytes of length, then two per unit.
            off += 2 + 2 * type.str.size();
        }
    }
    for (size_t n = 0; n < aNames.size(); n++) {
        const ResName &name = aLeaves[aOrder[aNames[n].iFirst]].name;
        if (!name.fIsId) {
            aoffNameStr[n] = off;
            off += 2 + 2 * name.str.size();
        }
    }
    // Strings take an even number of bytes, so the end may be only 2-aligned, while data entries
    // hold 32-bit fields.
    off = alignUp64(off, 4);
    uint64_t offDataEntries = off;
    off += kDataEntrySize * aOrder.size();
    // Data: the in-memory leaves in tree order, then the streamed ones in the caller's order.
    std::vector<uint64_t> aoffData(aLeaves.size());
    for (size_t i : aOrder)
        if (aLeaves[i].strSourcePath.empty() && !aLeaves[i].uInPlaceRva) {
            off = alignUp64(off, kDataAlignment);
            aoffData[i] = off;
            off += aLeaves[i].abData.size();
        }
    // abHead ends here. Padding before the first streamed leaf is not part of it: if cbHead is
    // 237, that leaf starts at 240, and whoever writes the section must fill the gap.
    uint64_t cbHead = off;
    for (size_t i = 0; i < aLeaves.size(); i++)
        if (!aLeaves[i].strSourcePath.empty()) {
            // The data entry's Size field has 32 bits.
            if (aLeaves[i].cbData > UINT32_MAX) {
                strError = "a resource of 4 GiB or more";
                return false;
            }
            off = alignUp64(off, kDataAlignment);
            aoffData[i] = off;
            layout.aStreamed.push_back({i, off, aLeaves[i].cbData});
            off += aLeaves[i].cbData;
        }
    layout.cbSection = off;
    layout.aoffData = aoffData;
    // Added in 64 bits so that the sum cannot wrap. It must come before the writing below, which
    // narrows offsets to 32 bits.
    if (uint64_t(uSectionRva) + off > UINT32_MAX) {
        strError = "the resources pass the 4 GiB address space of a 32-bit image";
        return false;
    }

    std::vector<uint8_t> &ab = layout.abHead;
    // Zero-filled, so the alignment gaps have fixed contents.
    ab.assign(cbHead, 0);
    auto putString = [&](uint64_t offStr, const std::u16string &str) {
        putU16(&ab[offStr], static_cast<uint16_t>(str.size()));
        for (size_t i = 0; i < str.size(); i++)
            putU16(&ab[offStr + 2 + 2 * i], str[i]);
    };
    // offNameStr matters only for string names; for an id it is ignored.
    auto putEntry = [&](uint64_t offEntry, const ResName &name, uint64_t offNameStr,
                        uint32_t uTarget) {
        putU32(&ab[offEntry + offsetof(PeResourceDirectoryEntry, Name)],
               name.fIsId ? name.uId : kHighBit | static_cast<uint32_t>(offNameStr));
        putU32(&ab[offEntry + offsetof(PeResourceDirectoryEntry, OffsetToData)], uTarget);
    };
    // The header needs only the count, since sorting has already put the string names first.
    auto countNamed = [](auto first, auto last, auto nameOf) {
        return static_cast<uint16_t>(
            std::count_if(first, last, [&](const auto &x) { return !nameOf(x).fIsId; }));
    };

    // Level 1: types.
    uint16_t cNamedTypes = 0;
    for (const Node &t : aTypes)
        cNamedTypes += !aLeaves[aOrder[aNames[t.iFirst].iFirst]].type.fIsId;
    putDirHeader(&ab[0], cNamedTypes, static_cast<uint16_t>(aTypes.size() - cNamedTypes));
    for (size_t t = 0; t < aTypes.size(); t++) {
        const ResName &type = aLeaves[aOrder[aNames[aTypes[t].iFirst].iFirst]].type;
        putEntry(kDirHeaderSize + kDirEntrySize * t, type, aoffTypeStr[t],
                 kHighBit | static_cast<uint32_t>(aoffNameDir[t]));
        if (!type.fIsId)
            putString(aoffTypeStr[t], type.str);

        // Level 2: the type's names.
        const Node &nodeType = aTypes[t];
        // A type's names are contiguous in aNames, so this range covers exactly its children.
        auto firstName = aNames.begin() + nodeType.iFirst;
        uint16_t cNamed = countNamed(
            firstName, firstName + nodeType.cChildren,
            [&](const Node &n) -> const ResName & { return aLeaves[aOrder[n.iFirst]].name; });
        putDirHeader(&ab[aoffNameDir[t]], cNamed,
                     static_cast<uint16_t>(nodeType.cChildren - cNamed));
        for (size_t k = 0; k < nodeType.cChildren; k++) {
            size_t n = nodeType.iFirst + k;
            const ResName &name = aLeaves[aOrder[aNames[n].iFirst]].name;
            putEntry(aoffNameDir[t] + kDirHeaderSize + kDirEntrySize * k, name, aoffNameStr[n],
                     kHighBit | static_cast<uint32_t>(aoffLangDir[n]));
            if (!name.fIsId)
                putString(aoffNameStr[n], name.str);

            // Level 3: the name's languages, each pointing at its data entry.
            putDirHeader(&ab[aoffLangDir[n]], 0, static_cast<uint16_t>(aNames[n].cChildren));
            for (size_t l = 0; l < aNames[n].cChildren; l++) {
                size_t iSorted = aNames[n].iFirst + l;
                const NewLeaf &leaf = aLeaves[aOrder[iSorted]];
                // Data entries follow the sorted order, so the sorted position gives the entry's
                // offset. It goes into the language entry without the high bit, which marks it as
                // data.
                uint64_t offEntry = offDataEntries + kDataEntrySize * iSorted;
                putEntry(aoffLangDir[n] + kDirHeaderSize + kDirEntrySize * l,
                         ResName::id(leaf.uLang), 0, static_cast<uint32_t>(offEntry));
                bool fInMemory = leaf.strSourcePath.empty() && !leaf.uInPlaceRva;
                uint64_t cbData = fInMemory ? leaf.abData.size() : leaf.cbData;
                // This field takes an RVA, not a section offset: data at offset 0xE8 in a section
                // at 0x5000 gives 0x50E8. Data left in place keeps the RVA it has.
                putU32(&ab[offEntry + offsetof(PeResourceDataEntry, OffsetToData)],
                       leaf.uInPlaceRva
                           ? leaf.uInPlaceRva
                           : uSectionRva + static_cast<uint32_t>(aoffData[aOrder[iSorted]]));
                putU32(&ab[offEntry + offsetof(PeResourceDataEntry, Size)],
                       static_cast<uint32_t>(cbData));
                putU32(&ab[offEntry + offsetof(PeResourceDataEntry, CodePage)], leaf.uCodePage);
                // An empty leaf can have an offset equal to the size of abHead, where indexing
                // would be out of range.
                if (fInMemory && !leaf.abData.empty())
                    memcpy(&ab[aoffData[aOrder[iSorted]]], leaf.abData.data(), leaf.abData.size());
            }
        }
    }
    return true;
}

} // namespace tolvpack
