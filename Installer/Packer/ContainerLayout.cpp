// Installer/Packer/ContainerLayout.cpp: the container's record names and resource loading, shared
// by the packer's writer and reader.
#include "ContainerLayout.h"

#include "TolvStubContainer.h"

#include <algorithm>
#include <cstdio>

namespace tolvpack {

namespace {

// VS_VERSIONINFO: wLength, wValueLength, wType, then the key; the fixed info follows the key
// (with its NUL, ending at 38) at the next 32-bit boundary.
constexpr size_t kVersionInfoOffKey = 6, kVersionInfoOffFixed = 40;
// VS_FIXEDFILEINFO: dwSignature, dwStrucVersion, dwFileVersionMS, dwFileVersionLS.
constexpr size_t kFixedInfoOffFileVersionMS = 8, kFixedInfoOffFileVersionLS = 12;

} // namespace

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

bool loadLeaf(ByteSource &src, const PeImage &img, const ResLeaf &leaf, std::vector<uint8_t> &ab)
{
    uint64_t off;
    if (!img.rvaToFileOffset(leaf.uDataRva, leaf.cbData, off))
        return false;
    ab.resize(leaf.cbData);
    return src.read(off, ab.data(), ab.size());
}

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

} // namespace tolvpack
