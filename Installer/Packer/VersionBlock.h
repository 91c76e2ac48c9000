// Installer/Packer/VersionBlock.h: the installer's version resource (VS_VERSIONINFO) as a tree
// of nodes, read, changed and written again, so the version block carries the product it packs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvpack {

/** One node of a version block: its key, its value (text or bytes) and its children. */
struct VersionNode
{
    std::u16string strKey;
    bool fText = false;           // wType 1: the value is text (strText), else bytes (abValue)
    std::u16string strText;       // without its terminator
    std::vector<uint8_t> abValue; // the root's is the VS_FIXEDFILEINFO
    std::vector<VersionNode> aChildren;
};

/** Parses a version block; false when ab is not one (lengths out of bounds, no
 *  "VS_VERSION_INFO" root with a fixed info of 52 bytes). */
bool parseVersionBlock(const std::vector<uint8_t> &ab, VersionNode &root);

/** Writes the tree back: lengths recomputed, every node and value 32-bit aligned. */
std::vector<uint8_t> writeVersionBlock(const VersionNode &root);

/** "X.Y.Z[.W]", each part a decimal number up to 65535, into its four parts (W 0 when absent);
 *  false for anything else. */
bool parseVersionNumber(const std::string &str, uint16_t auParts[4]);

/** What the installer's version block says of its product and its file. */
struct VersionFacts
{
    std::string strFileVersion;    // the fixed file version, "a.b.c.d"
    std::string strProductVersion; // the fixed product version, "a.b.c.d"
    std::string strProductName;    // the first string table's, empty when it has none
    std::string strProductVersionText;
};

/** Reads the facts of a parsed block. */
VersionFacts versionFactsOf(const VersionNode &root);

/** Sets the product: ProductName and ProductVersion in every string table (a table for
 *  U.S. English, Unicode, when there is none), and the fixed product version when pauVersion is
 *  given. The file version and every other string stay as they are. */
void setVersionProduct(VersionNode &root, const std::string &strName, const std::string &strVersion,
                       const uint16_t *pauVersion);

} // namespace tolvpack
