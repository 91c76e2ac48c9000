// Installer/Packer/Listing.cpp: the listing as aligned text columns and as one JSON document.
#include "Listing.h"

#include "PackageArgs.h"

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
    std::replace_if(
        str.begin(), str.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }, '?');
    return str;
}

/** Width of a column of UTF-8 texts in code points (invalid bytes count one each). */
size_t textWidth(const std::string &str)
{
    size_t cCps = 0;
    for (unsigned char ch : str)
        cCps += (ch & 0xc0) != 0x80;
    return cCps;
}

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
        const char *pszStart = psz;
        RTUNICP cp;
        // The decoder is lenient (31-bit values); the validator is the strict rule.
        if (RTUtf8DecodeCpN(&psz, &cch, &cp) != SUCCESS
            || RTUtf8Validate(pszStart, size_t(psz - pszStart), RTUTF8_VALIDATE_F_EXACT_LENGTH)
                   != SUCCESS) {
            strOut += "\\ufffd";
            psz = pszStart + 1; // resynchronise at the next byte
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

} // namespace

std::string formatListing(const std::string &strFile, const ContainerListing &listing)
{
    std::string str = strFile + ": stub version "
                      + (listing.strStubVersion.empty() ? "(none)" : listing.strStubVersion) + "\n";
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

    // One row per package, every column as wide as its widest cell.
    std::vector<std::vector<std::string>> aRows = {
        {"#", "arch", "file", "resource", "size", "sha256", "check"}};
    for (const ListedPackage &pkg : listing.aPackages)
        aRows.push_back({std::to_string(pkg.uIndex), archName(pkg.uArch),
                         printable(pkg.strTargetName), printable(pkg.strResName),
                         std::to_string(pkg.cbData), pkg.strSha256.empty() ? "-" : pkg.strSha256,
                         pkg.strHashCheck.empty() ? "-" : pkg.strHashCheck});
    const size_t cColumns = aRows[0].size();
    std::vector<size_t> acWidths(cColumns, 0);
    for (const auto &aRow : aRows)
        for (size_t i = 0; i < cColumns; i++)
            acWidths[i] = std::max(acWidths[i], textWidth(aRow[i]));
    acWidths[0] = std::max<size_t>(acWidths[0], 3); // up to 255 packages
    acWidths[1] = std::max<size_t>(acWidths[1], 5); // "amd64"
    for (const auto &aRow : aRows) {
        std::string strLine;
        for (size_t i = 0; i < cColumns; i++) {
            bool fNumber = i == 0 || i == 4; // numbers to the right, texts to the left
            if (i)
                strLine += "  ";
            strLine += fNumber             ? padLeft(aRow[i], acWidths[i])
                       : i + 1 == cColumns ? aRow[i]
                                           : padRight(aRow[i], acWidths[i]);
        }
        str += strLine + "\n";
    }
    return str;
}

std::string formatListingJson(const std::string &strFile, const ContainerListing &listing)
{
    std::string str =
        "{\n  \"file\": " + jsonString(strFile) + ",\n  \"stub_version\": "
        + (listing.strStubVersion.empty() ? "null" : jsonString(listing.strStubVersion))
        + ",\n  \"container\": " + (listing.fHasContainer ? "true" : "false");
    if (listing.fHasContainer)
        str += ",\n  \"signature\": " + jsonString(listing.strSignature)
               + ",\n  \"format\": " + std::to_string(listing.uFormatVersion)
               + ",\n  \"package_count\": " + std::to_string(listing.cPackages)
               + ",\n  \"hashes\": " + (listing.fHasHashes ? "true" : "false");
    str += ",\n  \"packages\": [";
    for (size_t i = 0; i < listing.aPackages.size(); i++) {
        const ListedPackage &pkg = listing.aPackages[i];
        str += std::string(i ? "," : "") + "\n    {\"index\": " + std::to_string(pkg.uIndex)
               + ", \"arch\": " + jsonString(archName(pkg.uArch)) + ", \"target\": "
               + jsonString(pkg.strTargetName) + ", \"resource\": " + jsonString(pkg.strResName)
               + ", \"size\": " + std::to_string(pkg.cbData) + ", \"sha256\": "
               + (pkg.strSha256.empty() ? "null" : jsonString(pkg.strSha256)) + ", \"hash_check\": "
               + (pkg.strHashCheck.empty() ? "null" : jsonString(pkg.strHashCheck)) + "}";
    }
    str += std::string(listing.aPackages.empty() ? "" : "\n  ") + "],\n  \"problems\": [";
    for (size_t i = 0; i < listing.aProblems.size(); i++)
        str += std::string(i ? ", " : "") + jsonString(listing.aProblems[i]);
    str += "]\n}\n";
    return str;
}

} // namespace tolvpack
