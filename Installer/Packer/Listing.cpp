// Installer/Packer/Listing.cpp: the listing as aligned text columns and as one JSON document.
#include "Listing.h"

#include "PackageArgs.h"
#include "ProductFacts.h"

#include <zema/err.h>
#include <zema/utf8.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

namespace tolvpack {

namespace {

/** Control characters of a name shown as '?': the listing is one line per package. */
std::string printable(std::string str)
{
    // The cast matters where char is signed: bytes of 0x80 and above would be negative there,
    // compare below 0x20 and turn every non-ASCII letter into question marks.
    std::replace_if(
        str.begin(), str.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }, '?');
    return str;
}

/** Width of a column of UTF-8 texts in code points (invalid bytes count one each). */
size_t textWidth(const std::string &str)
{
    size_t cCps = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted. For "é", stored as c3
    // a9, c3 counts and a9 does not, so the width is 1 where size() gives 2.
    for (unsigned char ch : str)
        cCps += (ch & 0xc0) != 0x80;
    return cCps;
}

// Widths are in code points, so std::setw or printf padding, which count bytes, would misalign
// non-ASCII names. "ab" padded to 5 gets three spaces. Text already that wide is returned uncut,
// which also keeps the unsigned subtraction from wrapping.
std::string padRight(const std::string &str, size_t cWidth)
{
    size_t cHave = textWidth(str);
    return cHave >= cWidth ? str : str + std::string(cWidth - cHave, ' ');
}

std::string padLeft(const std::string &str, size_t cWidth)
{
    size_t cHave = textWidth(str);
    return cHave >= cWidth ? str : std::string(cWidth - cHave, ' ') + str;
}

/** A JSON string: quotes, backslashes and control characters escaped, and every byte that is
 *  not part of valid UTF-8 (non-characters included) shown as U+FFFD, so the document is always
 *  valid UTF-8. */
std::string jsonString(const std::string &str)
{
    std::string strOut = "\"";
    const char *psz = str.c_str();
    size_t cch = str.size();
    while (cch) {
        // The decoder advances psz and cch, so the start is kept for validating exactly the bytes
        // it consumed, for copying them, and for stepping back on failure.
        const char *pszStart = psz;
        RTUNICP cp;
        // The decoder is lenient (31-bit values); the validator is the strict rule.
        if (RTUtf8DecodeCpN(&psz, &cch, &cp) != SUCCESS
            || RTUtf8Validate(pszStart, size_t(psz - pszStart), RTUTF8_VALIDATE_F_EXACT_LENGTH)
                   != SUCCESS) {
            strOut += "\\ufffd";
            psz = pszStart + 1; // resynchronise at the next byte
            // The failed attempt may have moved both psz and cch, so the rest is recomputed from
            // the string's start. With a bad byte at offset 2 of 5, psz goes to offset 3 and cch
            // becomes 2. Advancing by one byte guarantees progress and loses no valid character
            // that follows.
            cch = str.size() - size_t(psz - str.c_str());
            continue;
        }
        if (cp == '"' || cp == '\\') {
            strOut += '\\';
            strOut += static_cast<char>(cp);
        } else if (cp < 0x20 || cp == 0x7f) {
            char sz[8];
            snprintf(sz, sizeof(sz), "\\u%04x", static_cast<unsigned>(cp));
            strOut += sz;
        } else
            strOut.append(pszStart, size_t(psz - pszStart));
    }
    return strOut + "\"";
}

/** Rows as aligned columns, every column as wide as its widest cell (at least acMinWidths[i]);
 *  the columns of afRight to the right, the last column unpadded. A row may have fewer cells. */
std::string renderColumns(const std::vector<std::vector<std::string>> &aRows,
                          std::vector<size_t> acWidths, const std::vector<bool> &afRight)
{
    // The first row is read unchecked and fixes the column count, so callers must pass a header
    // row, and no row may have more cells than it: the widths are indexed by cell below.
    const size_t cColumns = aRows[0].size();
    acWidths.resize(cColumns, 0);
    // The last cell of each row is not measured, since nothing follows it. This keeps a long
    // "(cannot read: ...)" cell, which ends its row early, from widening the product column for
    // every other row.
    for (const auto &aRow : aRows)
        for (size_t i = 0; i < aRow.size() && i + 1 < aRow.size(); i++)
            acWidths[i] = std::max(acWidths[i], textWidth(aRow[i]));
    std::string str;
    for (const auto &aRow : aRows) {
        std::string strLine;
        for (size_t i = 0; i < aRow.size(); i++) {
            if (i)
                strLine += "  ";
            // afRight may be shorter than the row; columns past its end are left-aligned.
            bool fRight = i < afRight.size() && afRight[i];
            strLine += fRight                 ? padLeft(aRow[i], acWidths[i])
                       : i + 1 == aRow.size() ? aRow[i]
                                              : padRight(aRow[i], acWidths[i]);
        }
        str += strLine + "\n";
    }
    return str;
}

// The prefix goes on every item: {"a.cab", "b.cab"} with "#" gives "#a.cab, #b.cab". An empty list
// gives "-", which formatFacts tests for when it joins two lists.
std::string joined(const std::vector<std::string> &a, const char *pszPrefix = "")
{
    std::string str;
    for (const std::string &s : a)
        str += (str.empty() ? "" : ", ") + std::string(pszPrefix) + printable(s);
    return str.empty() ? "-" : str;
}

// The text listing's mark for a missing value; jsonOrNull does the same for JSON.
std::string orDash(const std::string &str)
{
    return str.empty() ? "-" : printable(str);
}

/** The products and cabinets tables: what each package says of itself. */
std::string formatFacts(const ContainerListing &listing)
{
    if (!listing.fFactsRead) {
        // Only a build without the readers says so; a listing made without asking says nothing.
        std::string strWhy = productFactsAvailable() ? "" : productFactsUnavailableText();
        return strWhy.empty() ? strWhy : strWhy + "\n";
    }
    // Both tables start with their header row, so a size above 1 further down means that at least
    // one package was added, and a table with none is left out.
    std::vector<std::vector<std::string>> aMsis = {
        {"#", "file", "product", "version", "product code", "template", "cabinets"}};
    std::vector<std::vector<std::string>> aCabs = {{"#", "file", "files"}};
    for (const ListedPackage &pkg : listing.aPackages) {
        if (!pkg.fFacts)
            continue;
        const PackageFacts &facts = pkg.facts;
        // fMsi tells which half of the facts applies, for the problem text here as for the row and
        // the table chosen below.
        const std::string &strProblem = facts.fMsi ? facts.msi.strProblem : facts.cab.strProblem;
        std::vector<std::string> aRow = {std::to_string(pkg.uIndex), printable(pkg.strTargetName)};
        if (!strProblem.empty())
            aRow.push_back("(cannot read: " + printable(strProblem) + ")");
        else if (facts.fMsi) {
            const MsiFacts &msi = facts.msi;
            // Embedded cabinets are marked with "#", as in an .msi's Media table, and external
            // ones follow bare. With none embedded, the "-" is dropped if there are external ones:
            // "a.cab" alone, or "#x.cab, a.cab" for one of each.
            std::string strCabs = joined(msi.aEmbeddedCabinets, "#");
            if (!msi.aExternalCabinets.empty())
                strCabs = (strCabs == "-" ? "" : strCabs + ", ") + joined(msi.aExternalCabinets);
            aRow.insert(aRow.end(), {orDash(msi.strProductName), orDash(msi.strProductVersion),
                                     orDash(msi.strProductCode), orDash(msi.strTemplate), strCabs});
        } else
            aRow.push_back(joined(facts.cab.aFiles));
        (facts.fMsi ? aMsis : aCabs).push_back(aRow);
    }
    // The minimum width of 3 and the right alignment apply to the "#" column only. With no facts
    // in any package the result is empty and the listing ends after its main table.
    std::string str;
    if (aMsis.size() > 1)
        str += "products:\n" + renderColumns(aMsis, {3}, {true});
    if (aCabs.size() > 1)
        str += "cabinets:\n" + renderColumns(aCabs, {3}, {true});
    return str;
}

// Turns a missing value into null, so a reader of the JSON need not treat an empty string as a
// special case.
std::string jsonOrNull(const std::string &str)
{
    return str.empty() ? "null" : jsonString(str);
}

std::string jsonArray(const std::vector<std::string> &a)
{
    // An empty list gives "[]", never null.
    std::string str = "[";
    for (size_t i = 0; i < a.size(); i++)
        str += (i ? ", " : "") + jsonString(a[i]);
    return str + "]";
}

/** A package's facts as a JSON member, with its leading comma; empty when none were read. */
std::string jsonFacts(const ListedPackage &pkg)
{
    // The caller appends the result straight after "hash_check", so the member must bring its own
    // comma and an empty result must leave the object valid.
    if (!pkg.fFacts)
        return std::string();
    const PackageFacts &facts = pkg.facts;
    if (!facts.fMsi)
        return ", \"cab\": {\"problem\": " + jsonOrNull(facts.cab.strProblem)
               + ", \"files\": " + jsonArray(facts.cab.aFiles) + "}";
    // The keys are the same whether or not the package could be read: "problem" is null on
    // success, and on failure it holds the reason while values that are empty become null.
    const MsiFacts &msi = facts.msi;
    return ", \"msi\": {\"problem\": " + jsonOrNull(msi.strProblem)
           + ", \"product_name\": " + jsonOrNull(msi.strProductName)
           + ", \"product_version\": " + jsonOrNull(msi.strProductVersion)
           + ", \"product_code\": " + jsonOrNull(msi.strProductCode)
           + ", \"upgrade_code\": " + jsonOrNull(msi.strUpgradeCode) + ", \"manufacturer\": "
           + jsonOrNull(msi.strManufacturer) + ", \"template\": " + jsonOrNull(msi.strTemplate)
           + ", \"platform\": " + jsonOrNull(msi.strPlatform)
           + ", \"languages\": " + jsonArray(msi.aLanguages)
           + ", \"cabinets\": {\"embedded\": " + jsonArray(msi.aEmbeddedCabinets)
           + ", \"external\": " + jsonArray(msi.aExternalCabinets) + "}}";
}

} // namespace

// Leaves listing.aProblems out of the text; only formatListingJson renders that list.
std::string formatListing(const std::string &strFile, const ContainerListing &listing)
{
    std::string str = strFile + ": stub version "
                      + (listing.strStubVersion.empty() ? "(none)" : listing.strStubVersion) + "\n";
    if (!listing.strProductFixed.empty())
        str += "product (version block): " + orDash(listing.strProductName) + " "
               + orDash(listing.strProductVersion) + " (fixed " + listing.strProductFixed + ")\n";
    // Without a container the manifest, hash and package lines have nothing to show, so the text
    // ends here.
    if (!listing.fHasContainer) {
        str += "no package container (a bare stub)\n";
        return str;
    }
    char sz[512];
    snprintf(sz, sizeof(sz), "manifest: signature \"%s\", format %" PRIu32 ", %u package%s\n",
             listing.strSignature.c_str(), listing.uFormatVersion, listing.cPackages,
             listing.cPackages == 1 ? "" : "s");
    str += sz;
    str += listing.fHasHashes ? "hashes: a SHA-256 per package, checked below\n"
                              : "hashes: none in this container (packed without them): the "
                                "packages cannot be checked\n";

    // These seven headings set the column count for renderColumns, so a column added here needs a
    // cell in the row below and, if it holds numbers, a flag at its position: size is the fifth,
    // hence the fifth flag.
    std::vector<std::vector<std::string>> aRows = {
        {"#", "arch", "file", "resource", "size", "sha256", "check"}};
    for (const ListedPackage &pkg : listing.aPackages)
        aRows.push_back({std::to_string(pkg.uIndex), archName(pkg.uArch),
                         printable(pkg.strTargetName), printable(pkg.strResName),
                         std::to_string(pkg.cbData), pkg.strSha256.empty() ? "-" : pkg.strSha256,
                         pkg.strHashCheck.empty() ? "-" : pkg.strHashCheck});
    // Up to 255 packages; "amd64"; numbers to the right, texts to the left.
    str += renderColumns(aRows, {3, 5}, {true, false, false, false, true});
    return str + formatFacts(listing);
}

// Every member after the first writes its own leading comma, so a member can be left out without
// disturbing its neighbours. Strings go through jsonString or jsonOrNull, which do the escaping.
std::string formatListingJson(const std::string &strFile, const ContainerListing &listing)
{
    std::string str = "{\n  \"file\": " + jsonString(strFile)
                      + ",\n  \"stub_version\": " + jsonOrNull(listing.strStubVersion)
                      + ",\n  \"product_name\": " + jsonOrNull(listing.strProductName)
                      + ",\n  \"product_version\": " + jsonOrNull(listing.strProductVersion)
                      + ",\n  \"product_version_fixed\": " + jsonOrNull(listing.strProductFixed)
                      + ",\n  \"facts\": " + (listing.fFactsRead ? "true" : "false")
                      + ",\n  \"container\": " + (listing.fHasContainer ? "true" : "false");
    // These four keys are absent, not null, when there is no container, so a reader must look at
    // "container" first. "packages" and "problems" are present either way.
    if (listing.fHasContainer)
        str += ",\n  \"signature\": " + jsonString(listing.strSignature)
               + ",\n  \"format\": " + std::to_string(listing.uFormatVersion)
               + ",\n  \"package_count\": " + std::to_string(listing.cPackages)
               + ",\n  \"hashes\": " + (listing.fHasHashes ? "true" : "false");
    str += ",\n  \"packages\": [";
    for (size_t i = 0; i < listing.aPackages.size(); i++) {
        const ListedPackage &pkg = listing.aPackages[i];
        // The std::string wrapper is needed because two character pointers cannot be added. The
        // comma precedes every package but the first, since JSON allows none after the last.
        str += std::string(i ? "," : "") + "\n    {\"index\": " + std::to_string(pkg.uIndex)
               + ", \"arch\": " + jsonString(archName(pkg.uArch)) + ", \"target\": "
               + jsonString(pkg.strTargetName) + ", \"resource\": " + jsonString(pkg.strResName)
               + ", \"size\": " + std::to_string(pkg.cbData)
               + ", \"sha256\": " + jsonOrNull(pkg.strSha256)
               + ", \"hash_check\": " + jsonOrNull(pkg.strHashCheck) + jsonFacts(pkg) + "}";
    }
    // With no packages the bracket closes at once, as "[]"; otherwise it gets a line of its own.
    str += std::string(listing.aPackages.empty() ? "" : "\n  ")
           + "],\n  \"problems\": " + jsonArray(listing.aProblems) + "\n}\n";
    return str;
}

} // namespace tolvpack
