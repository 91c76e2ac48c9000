// Installer/Packer/VersionBlock.cpp: reading and writing VS_VERSIONINFO trees.
#include "VersionBlock.h"

#include "PeImage.h"
#include "ResourceTree.h"

#include <cstdio>
#include <cstdlib>

namespace tolvpack {

namespace {

// Every node: wLength, wValueLength, wType, then its key (UTF-16, terminated), the value and the
// children, each at a 32-bit boundary.
constexpr size_t kNodeHeader = 6;
constexpr uint16_t kTypeText = 1;
constexpr size_t kFixedInfoSize = 52;
// VS_FIXEDFILEINFO: dwSignature, dwStrucVersion, dwFileVersionMS/LS, dwProductVersionMS/LS.
constexpr size_t kFixedOffFileMS = 8, kFixedOffFileLS = 12, kFixedOffProductMS = 16,
                 kFixedOffProductLS = 20;
constexpr size_t kMaxDepth = 8; // root, StringFileInfo, table, string: more is not a version block

size_t align4(size_t off)
{
    return (off + 3) & ~size_t(3);
}

bool parseNode(const std::vector<uint8_t> &ab, size_t off, size_t offLimit, size_t uDepth,
               VersionNode &node, size_t &offEnd)
{
    if (uDepth > kMaxDepth || off + kNodeHeader > offLimit)
        return false;
    size_t cbNode = getU16(&ab[off]);
    size_t cchValue = getU16(&ab[off + 2]);
    node.fText = getU16(&ab[off + 4]) == kTypeText;
    if (cbNode < kNodeHeader || off + cbNode > offLimit)
        return false;
    offEnd = off + cbNode;
    size_t offKey = off + kNodeHeader;
    for (;; offKey += 2) {
        if (offKey + 2 > offEnd)
            return false;
        char16_t wc = static_cast<char16_t>(getU16(&ab[offKey]));
        if (!wc)
            break;
        node.strKey += wc;
    }
    size_t offValue = align4(offKey + 2);
    size_t cbValue = node.fText ? cchValue * 2 : cchValue;
    if (offValue > offEnd)
        offValue = offEnd; // a node with neither value nor children may end right after its key
    if (cbValue > offEnd - offValue)
        cbValue = offEnd - offValue; // some writers count bytes for text: take what is there
    if (node.fText) {
        for (size_t i = 0; i + 1 < cbValue; i += 2) {
            char16_t wc = static_cast<char16_t>(getU16(&ab[offValue + i]));
            if (!wc)
                break;
            node.strText += wc;
        }
    } else
        node.abValue.assign(ab.begin() + offValue, ab.begin() + offValue + cbValue);
    for (size_t offChild = align4(offValue + cbValue); offChild + kNodeHeader <= offEnd;) {
        VersionNode child;
        size_t offChildEnd;
        if (!parseNode(ab, offChild, offEnd, uDepth + 1, child, offChildEnd))
            return false;
        node.aChildren.push_back(std::move(child));
        offChild = align4(offChildEnd);
    }
    return true;
}

void putU16At(std::vector<uint8_t> &ab, size_t off, size_t u)
{
    putU16(&ab[off], static_cast<uint16_t>(u));
}

void writeNode(const VersionNode &node, std::vector<uint8_t> &ab)
{
    size_t off = ab.size();
    ab.resize(off + kNodeHeader);
    for (char16_t wc : node.strKey)
        ab.push_back(static_cast<uint8_t>(wc)), ab.push_back(static_cast<uint8_t>(wc >> 8));
    ab.push_back(0), ab.push_back(0);
    ab.resize(align4(ab.size()));
    size_t cchValue;
    if (node.fText) {
        // Text values are counted in characters, their terminator included.
        cchValue = node.strText.size() + 1;
        for (char16_t wc : node.strText)
            ab.push_back(static_cast<uint8_t>(wc)), ab.push_back(static_cast<uint8_t>(wc >> 8));
        ab.push_back(0), ab.push_back(0);
    } else {
        cchValue = node.abValue.size();
        ab.insert(ab.end(), node.abValue.begin(), node.abValue.end());
    }
    for (const VersionNode &child : node.aChildren) {
        ab.resize(align4(ab.size()));
        writeNode(child, ab);
    }
    putU16At(ab, off, ab.size() - off);
    putU16At(ab, off + 2, cchValue);
    putU16At(ab, off + 4, node.fText ? kTypeText : 0);
}

std::string utf8Of(const std::u16string &str)
{
    ResName name;
    name.fIsId = false;
    name.str = str;
    return name.toUtf8();
}

std::u16string utf16Of(const std::string &str)
{
    ResName name;
    return ResName::fromUtf8(str, name) ? name.str : std::u16string();
}

std::string fixedVersion(const std::vector<uint8_t> &ab, size_t offMS, size_t offLS)
{
    uint32_t uMs = getU32(&ab[offMS]), uLs = getU32(&ab[offLS]);
    char sz[48];
    snprintf(sz, sizeof(sz), "%u.%u.%u.%u", uMs >> 16, uMs & 0xffff, uLs >> 16, uLs & 0xffff);
    return sz;
}

VersionNode textNode(const char16_t *pwszKey, const std::u16string &strText)
{
    VersionNode node;
    node.strKey = pwszKey;
    node.fText = true;
    node.strText = strText;
    return node;
}

void setString(VersionNode &table, const char16_t *pwszKey, const std::u16string &strText)
{
    for (VersionNode &node : table.aChildren)
        if (node.strKey == pwszKey) {
            node.fText = true;
            node.strText = strText;
            return;
        }
    table.aChildren.push_back(textNode(pwszKey, strText));
}

} // namespace

bool parseVersionBlock(const std::vector<uint8_t> &ab, VersionNode &root)
{
    root = VersionNode();
    size_t offEnd;
    return parseNode(ab, 0, ab.size(), 0, root, offEnd) && root.strKey == u"VS_VERSION_INFO"
           && root.abValue.size() == kFixedInfoSize
           && getU32(root.abValue.data()) == kVsFixedFileInfoSignature;
}

std::vector<uint8_t> writeVersionBlock(const VersionNode &root)
{
    std::vector<uint8_t> ab;
    writeNode(root, ab);
    return ab;
}

bool parseVersionNumber(const std::string &str, uint16_t auParts[4])
{
    uint16_t au[4] = {};
    size_t cParts = 0, off = 0;
    for (;;) {
        size_t offEnd = off;
        while (offEnd < str.size() && str[offEnd] >= '0' && str[offEnd] <= '9')
            offEnd++;
        if (offEnd == off || offEnd - off > 5 || cParts == 4)
            return false;
        unsigned long u = std::strtoul(str.substr(off, offEnd - off).c_str(), nullptr, 10);
        if (u > 0xffff)
            return false;
        au[cParts++] = static_cast<uint16_t>(u);
        if (offEnd == str.size())
            break;
        if (str[offEnd] != '.')
            return false;
        off = offEnd + 1;
    }
    if (cParts < 3)
        return false;
    for (int i = 0; i < 4; i++)
        auParts[i] = au[i];
    return true;
}

VersionFacts versionFactsOf(const VersionNode &root)
{
    VersionFacts facts;
    facts.strFileVersion = fixedVersion(root.abValue, kFixedOffFileMS, kFixedOffFileLS);
    facts.strProductVersion = fixedVersion(root.abValue, kFixedOffProductMS, kFixedOffProductLS);
    for (const VersionNode &info : root.aChildren) {
        if (info.strKey != u"StringFileInfo" || info.aChildren.empty())
            continue;
        for (const VersionNode &node : info.aChildren.front().aChildren) {
            if (node.strKey == u"ProductName")
                facts.strProductName = utf8Of(node.strText);
            else if (node.strKey == u"ProductVersion")
                facts.strProductVersionText = utf8Of(node.strText);
        }
        break;
    }
    return facts;
}

void setVersionProduct(VersionNode &root, const std::string &strName, const std::string &strVersion,
                       const uint16_t *pauVersion)
{
    if (pauVersion) {
        putU32(&root.abValue[kFixedOffProductMS], uint32_t(pauVersion[0]) << 16 | pauVersion[1]);
        putU32(&root.abValue[kFixedOffProductLS], uint32_t(pauVersion[2]) << 16 | pauVersion[3]);
    }
    VersionNode *pInfo = nullptr;
    for (VersionNode &node : root.aChildren)
        if (node.strKey == u"StringFileInfo")
            pInfo = &node;
    if (!pInfo) {
        // Before VarFileInfo, where resource compilers put it.
        VersionNode info;
        info.strKey = u"StringFileInfo";
        info.fText = true;
        root.aChildren.insert(root.aChildren.begin(), std::move(info));
        pInfo = &root.aChildren.front();
    }
    if (pInfo->aChildren.empty()) {
        VersionNode table;
        table.strKey = u"040904B0"; // U.S. English, Unicode
        table.fText = true;
        pInfo->aChildren.push_back(std::move(table));
    }
    for (VersionNode &table : pInfo->aChildren) {
        if (!strName.empty())
            setString(table, u"ProductName", utf16Of(strName));
        if (!strVersion.empty())
            setString(table, u"ProductVersion", utf16Of(strVersion));
    }
}

} // namespace tolvpack
