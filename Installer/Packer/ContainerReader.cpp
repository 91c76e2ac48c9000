// Installer/Packer/ContainerReader.cpp: tolvpack --list's reader: the view of the container
// filled from the image's resource leaves, then the packer's own checks (architecture words,
// target-name rules, duplicate names, headers beyond the count) and the hashes.
#include "ContainerReader.h"

#include "ContainerLayout.h"
#include "PackageArgs.h"
#include "PeImage.h"
#include "ResourceTree.h"
#include "VersionBlock.h"

#include "TolvStubContainerView.h"
#include "TolvStubHashes.h"

#include <zema/err.h>
#include <zema/sha256.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

namespace tolvpack {

namespace {

/** What the view's find-record callback reads from: the image's leaves, and the bytes of every
 *  small record it loaded, which live as long as the view. */
struct LeafFinder
{
    ByteSource &src;
    const PeImage &img;
    const std::vector<ResLeaf> &aLeaves;
    std::deque<std::vector<uint8_t>> aLoaded;
};

/** The installer looks up with language 0, which takes any language; the first found wins. */
const ResLeaf *findLeaf(const std::vector<ResLeaf> &aLeaves, const ResName &type,
                        const ResName &name)
{
    for (const ResLeaf &leaf : aLeaves)
        if (leaf.type == type && leaf.name == name)
            return &leaf;
    return nullptr;
}

int findRecord(void *pvUser, const char *pszName, bool fPackageData, STUBRECORD *pRecord)
{
    LeafFinder &finder = *static_cast<LeafFinder *>(pvUser);
    // The installer converts the name to UTF-16 for its lookup; a name the converter refuses
    // finds nothing.
    ResName name;
    if (!ResName::fromUtf8(pszName, name))
        return ERR_GENERAL_IO_FAILURE;
    const ResLeaf *pLeaf = findLeaf(finder.aLeaves, ResName::id(STUB_RESTYPE_RCDATA), name);
    if (!pLeaf)
        return ERR_GENERAL_IO_FAILURE;
    uint64_t off;
    if (!finder.img.rvaToFileOffset(pLeaf->uDataRva, pLeaf->cbData, off))
        return ERR_BAD_EXECUTABLE_FORMAT;
    if (!pLeaf->cbData)
        return ERR_NO_DATA_AVAILABLE;
    pRecord->cbData = pLeaf->cbData;
    pRecord->pvReader = pLeaf;
    if (fPackageData)
        return SUCCESS; // hashed from the file, chunk by chunk
    std::vector<uint8_t> &ab = finder.aLoaded.emplace_back();
    if (!loadLeaf(finder.src, finder.img, *pLeaf, ab))
        return ERR_BAD_EXECUTABLE_FORMAT;
    pRecord->pvData = ab.data();
    return SUCCESS;
}

std::string digestHex(RTSHA256CONTEXT &sha)
{
    uint8_t abHash[RTSHA256_HASH_SIZE];
    char szHex[RTSHA256_DIGEST_LEN];
    RTSha256Final(&sha, abHash);
    RTSha256ToString(abHash, szHex);
    return szHex;
}

/** Hashes a package's data from the file, handing every chunk to onData too. */
bool hashPackage(ByteSource &src, ListedPackage &pkg, const PackageDataSink &onData)
{
    RTSHA256CONTEXT sha;
    RTSha256Init(&sha);
    std::vector<uint8_t> abBuf(static_cast<size_t>(std::min<uint64_t>(pkg.cbData, kCopyChunk)));
    for (uint64_t off = 0; off < pkg.cbData;) {
        size_t cb = static_cast<size_t>(std::min<uint64_t>(pkg.cbData - off, abBuf.size()));
        if (!src.read(pkg.offData + off, abBuf.data(), cb))
            return false;
        RTSha256Update(&sha, abBuf.data(), cb);
        if (onData)
            onData(pkg, off, abBuf.data(), cb);
        off += cb;
    }
    pkg.strSha256 = digestHex(sha);
    return true;
}

/** The manifest's facts: the view checked it holds the count; shorter than the whole record it
 *  reads as zeros beyond its end, as before. */
void readManifest(const STUBCONTAINERVIEW &view, ContainerListing &listing)
{
    uint8_t ab[sizeof(STUBMANIFEST)] = {};
    memcpy(ab, view.pManifest, std::min<size_t>(view.cbManifest, sizeof(ab)));
    for (size_t i = 0; i < sizeof(((STUBMANIFEST *)0)->szSignature) && ab[i]; i++)
        listing.strSignature += (ab[i] >= 0x20 && ab[i] < 0x7f) ? char(ab[i]) : '?';
    listing.uFormatVersion = getU32(&ab[offsetof(STUBMANIFEST, uFormatVersion)]);
    listing.cPackages = view.cPackages;
}

/** One package of the view into the listing, with every problem it shows. */
void listPackage(ByteSource &src, const PeImage &img, const STUBVIEWPACKAGE &vp, bool fHash,
                 const PackageDataSink &onData, ContainerListing &listing)
{
    const std::string strIndex = "package " + std::to_string(vp.iPackage);
    ListedPackage pkg;
    pkg.uIndex = vp.iPackage;
    pkg.strHdrName = resNameOf(STUB_RESNAME_HDR_FMT, vp.iPackage);
    if (vp.rcHeader == ERR_GENERAL_IO_FAILURE) {
        listing.aProblems.push_back(strIndex + ": no header " + pkg.strHdrName);
        return;
    }
    if (RT_FAILURE(vp.rcHeader)) {
        listing.aProblems.push_back(strIndex + ": header " + pkg.strHdrName
                                    + " is missing its data or shorter than "
                                    + std::to_string(sizeof(STUBPACKAGEHDR)) + " bytes");
        return;
    }
    const STUBPACKAGEHDR &hdr = *vp.pHdr;
    pkg.uArch = hdr.uArch;
    if (!memchr(hdr.szResName, 0, sizeof(hdr.szResName))
        || !memchr(hdr.szTargetName, 0, sizeof(hdr.szTargetName))) {
        listing.aProblems.push_back(strIndex + ": header " + pkg.strHdrName
                                    + " has an unterminated name");
        return;
    }
    pkg.strResName = hdr.szResName;
    pkg.strTargetName = hdr.szTargetName;
    if (pkg.uArch > STUBARCH_AMD64)
        listing.aProblems.push_back(strIndex + ": unknown architecture "
                                    + std::to_string(pkg.uArch));
    if (std::string strWhy = checkTargetName(pkg.strTargetName); !strWhy.empty())
        listing.aProblems.push_back(strIndex + ": " + strWhy);
    for (const ListedPackage &other : listing.aPackages)
        if (sameTargetName(other.strTargetName, pkg.strTargetName))
            listing.aProblems.push_back(strIndex + ": the same file name as package "
                                        + std::to_string(other.uIndex));
    // A target the installer would refuse (directory part, device name) has its problem above;
    // the view does not look its data up, so neither is it listed.
    if (RT_SUCCESS(vp.rcNames)) {
        if (RT_FAILURE(vp.rcData)) {
            listing.aProblems.push_back(strIndex + ": its data " + pkg.strResName
                                        + " is missing, empty or outside the file");
        } else {
            const ResLeaf &leaf = *static_cast<const ResLeaf *>(vp.Data.pvReader);
            img.rvaToFileOffset(leaf.uDataRva, leaf.cbData, pkg.offData); // checked by the find
            pkg.cbData = vp.Data.cbData;
            if (fHash && !hashPackage(src, pkg, onData))
                listing.aProblems.push_back(strIndex + ": cannot read its data");
        }
    }
    listing.aPackages.push_back(pkg);
}

/** The hash table's problems, in the words of the listing, and every hashed package against
 *  its digest. */
void checkHashes(const STUBCONTAINERVIEW &view, ContainerListing &listing)
{
    listing.fHasHashes = view.fHasHashes;
    if (!view.fHasHashes)
        return;
    if (view.rcHashes == ERR_NO_DATA_AVAILABLE) {
        listing.aProblems.push_back("the HASHES resource is 0 bytes, shorter than its header");
        return;
    }
    if (RT_FAILURE(view.rcHashes) && view.enmHashesCheck == STUBHASHESCHECK_OK) {
        listing.aProblems.push_back("the HASHES resource lies outside the file");
        return;
    }
    const uint8_t *pab = static_cast<const uint8_t *>(view.Hashes.pvData);
    const std::string strSize = std::to_string(view.Hashes.cbData);
    switch (view.enmHashesCheck) {
    case STUBHASHESCHECK_OK:
        break;
    case STUBHASHESCHECK_TOO_SHORT:
        listing.aProblems.push_back("the HASHES resource is " + strSize
                                    + " bytes, shorter than its header");
        return;
    case STUBHASHESCHECK_BAD_SIGNATURE:
        listing.aProblems.push_back(
            "the HASHES resource does not begin with \"" STUB_HASHES_SIGNATURE "\"");
        return;
    case STUBHASHESCHECK_BAD_VERSION:
        listing.aProblems.push_back(
            "the HASHES resource has format version "
            + std::to_string(getU32(&pab[offsetof(STUBHASHESHDR, uFormatVersion)])) + ", not "
            + std::to_string(STUB_HASHES_FORMAT_VERSION));
        return;
    case STUBHASHESCHECK_BAD_COUNT:
        listing.aProblems.push_back(
            "the HASHES resource counts " + std::to_string(pab[offsetof(STUBHASHESHDR, cPackages)])
            + " packages, the manifest " + std::to_string(listing.cPackages));
        return;
    case STUBHASHESCHECK_BAD_SIZE:
        listing.aProblems.push_back("the HASHES resource is " + strSize + " bytes, not "
                                    + std::to_string(stubHashesSize(listing.cPackages)));
        return;
    }
    for (ListedPackage &pkg : listing.aPackages) {
        const uint8_t *pabDigest = view.aPackages[pkg.uIndex].pabDigest;
        if (pkg.strSha256.empty() || !pabDigest)
            continue; // its data is missing (a problem already) or was not hashed
        char szHex[RTSHA256_DIGEST_LEN];
        RTSha256ToString(pabDigest, szHex);
        pkg.strHashCheck = pkg.strSha256 == szHex ? "ok" : "DAMAGED";
        if (pkg.strHashCheck != "ok")
            listing.aProblems.push_back("package " + std::to_string(pkg.uIndex) + " ("
                                        + pkg.strTargetName
                                        + ") is DAMAGED: its data does not match its SHA-256 "
                                          "in the HASHES resource");
    }
}

/** Headers beyond the count are left over from a damaged or hand-edited container. */
void checkStrayHeaders(const std::vector<ResLeaf> &aLeaves, ContainerListing &listing)
{
    const ResName rcdata = ResName::id(STUB_RESTYPE_RCDATA);
    for (const ResLeaf &leaf : aLeaves) {
        if (!(leaf.type == rcdata) || !isContainerName(leaf.name)
            || leaf.name.str.compare(0, 4, u"HDR_") != 0)
            continue;
        unsigned long uIndex = std::stoul(leaf.name.toUtf8().substr(4).substr(0, 9));
        if (uIndex >= listing.cPackages
            || leaf.name.toUtf8() != resNameOf(STUB_RESNAME_HDR_FMT, unsigned(uIndex)))
            listing.aProblems.push_back("header " + leaf.name.toUtf8()
                                        + " beyond the manifest's count of "
                                        + std::to_string(listing.cPackages));
    }
}

} // namespace

bool readContainer(ByteSource &src, bool fHash, ContainerListing &listing, std::string &strError,
                   const PackageDataSink &onData)
{
    listing = ContainerListing();
    PeImage img;
    std::vector<ResLeaf> aLeaves;
    if (!parsePeImage(src, img, strError) || !readResourceLeaves(src, img, aLeaves, strError))
        return false;

    std::vector<uint8_t> ab;
    if (const ResLeaf *pVersion = findLeaf(aLeaves, ResName::id(kRtVersion), ResName::id(1));
        pVersion && loadLeaf(src, img, *pVersion, ab)) {
        listing.strStubVersion = versionFromBlock(ab);
        if (VersionNode root; parseVersionBlock(ab, root)) {
            VersionFacts version = versionFactsOf(root);
            listing.strProductName = version.strProductName;
            listing.strProductVersion = version.strProductVersionText;
            listing.strProductFixed = version.strProductVersion;
        }
    }

    LeafFinder finder{src, img, aLeaves, {}};
    // The view is too large for the stack of a fuzzing thread.
    auto pView = std::make_unique<STUBCONTAINERVIEW>();
    // The host does not matter here: the listing shows every package's architecture instead.
    stubContainerViewInit(pView.get(), findRecord, &finder, false);
    const STUBCONTAINERVIEW &view = *pView;
    if (view.rcManifest == ERR_GENERAL_IO_FAILURE) {
        for (const ResLeaf &leaf : aLeaves)
            if (leaf.type == ResName::id(STUB_RESTYPE_RCDATA) && isContainerName(leaf.name))
                listing.aProblems.push_back("resource " + leaf.name.toUtf8()
                                            + " without a MANIFEST");
        return true;
    }
    listing.fHasContainer = true;
    if (RT_FAILURE(view.rcManifest)) {
        listing.aProblems.push_back("the MANIFEST is missing its data or shorter than "
                                    + std::to_string(sizeof(STUBMANIFEST)) + " bytes");
        return true;
    }
    readManifest(view, listing);
    for (unsigned i = 0; i < view.cPackages; i++)
        listPackage(src, img, view.aPackages[i], fHash, onData, listing);
    checkStrayHeaders(aLeaves, listing);
    checkHashes(view, listing);
    return true;
}

} // namespace tolvpack
