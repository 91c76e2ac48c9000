// tests/installer/container-view-test.cpp: the container checked once into a view, through a
// reader callback over a table of records, as the installer and the packer fill it.
#include "TolvStubContainerView.h"
#include "TolvStubHashes.h"

#include <zema/zema.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string.h>
#include <vector>

namespace {

/** The records of a container by name, and which names the view asked for. */
struct RECORDS
{
    std::map<std::string, std::string> mapRecords;
    std::vector<std::string> aAsked;
    std::string strOutside; // a record whose entry points outside the image
};

int findRecord(void *pvUser, const char *pszName, bool fPackageData, STUBRECORD *pRecord)
{
    RECORDS *pRecords = static_cast<RECORDS *>(pvUser);
    pRecords->aAsked.push_back(pszName);
    if (pRecords->strOutside == pszName)
        return ERR_BAD_EXECUTABLE_FORMAT;
    auto it = pRecords->mapRecords.find(pszName);
    if (it == pRecords->mapRecords.end())
        return ERR_GENERAL_IO_FAILURE;
    if (it->second.empty())
        return ERR_NO_DATA_AVAILABLE;
    // Package data is not loaded, as the packer does it: the view must not read it.
    pRecord->pvData = fPackageData ? nullptr : it->second.data();
    pRecord->cbData = (uint32_t)it->second.size();
    pRecord->pvReader = &it->second;
    return SUCCESS;
}

std::string manifest(unsigned cPackages)
{
    STUBMANIFEST Manifest = {};
    memcpy(Manifest.szSignature, STUB_MANIFEST_SIGNATURE, sizeof(STUB_MANIFEST_SIGNATURE) - 1);
    Manifest.uFormatVersion = STUB_MANIFEST_FORMAT_VERSION;
    Manifest.cPackages = (uint8_t)cPackages;
    return std::string(reinterpret_cast<const char *>(&Manifest), sizeof(Manifest));
}

std::string header(unsigned uArch, const char *pszRes, const char *pszTarget)
{
    STUBPACKAGEHDR Hdr = {};
    Hdr.uArch = (uint8_t)uArch;
    strncpy(Hdr.szResName, pszRes, sizeof(Hdr.szResName));
    strncpy(Hdr.szTargetName, pszTarget, sizeof(Hdr.szTargetName));
    return std::string(reinterpret_cast<const char *>(&Hdr), sizeof(Hdr));
}

std::string hashTable(const std::vector<std::string> &aDigests)
{
    STUBHASHESHDR Hdr;
    stubInitHashesHeader(&Hdr, (unsigned)aDigests.size());
    std::string str(reinterpret_cast<const char *>(&Hdr), sizeof(Hdr));
    for (const std::string &strDigest : aDigests)
        str += strDigest;
    return str;
}

/** x86:a.msi amd64:b.msi c.cab, with a table of three distinct digests. */
RECORDS goodContainer()
{
    RECORDS r;
    r.mapRecords = {
        {"MANIFEST", manifest(3)},
        {"HDR_00", header(STUBARCH_X86, "BIN_00", "a.msi")},
        {"HDR_01", header(STUBARCH_AMD64, "BIN_01", "b.msi")},
        {"HDR_02", header(STUBARCH_ANY, "BIN_02", "c.cab")},
        {"BIN_00", "aaaa"},
        {"BIN_01", "bb"},
        {"BIN_02", "c"},
        {"HASHES", hashTable({std::string(32, 'A'), std::string(32, 'B'), std::string(32, 'C')})}};
    return r;
}

TEST(ContainerView, GoodContainerIsReadOnceWithEachPackagesOwnDigestAndFit)
{
    RECORDS r = goodContainer();
    STUBCONTAINERVIEW View;
    stubContainerViewInit(&View, findRecord, &r, true);
    EXPECT_EQ(SUCCESS, View.rcManifest);
    EXPECT_EQ(3u, View.cPackages);
    EXPECT_TRUE(View.fHasHashes);
    EXPECT_EQ(SUCCESS, View.rcHashes);
    static const struct
    {
        const char *pszTarget;
        uint32_t cbData;
        char chDigest;
        bool fFits; // on 64-bit Windows
    } s_aWant[] = {{"a.msi", 4, 'A', false}, {"b.msi", 2, 'B', true}, {"c.cab", 1, 'C', true}};
    for (unsigned i = 0; i < 3; i++) {
        const STUBVIEWPACKAGE &Pkg = View.aPackages[i];
        EXPECT_EQ(i, Pkg.iPackage);
        ASSERT_EQ(SUCCESS, Pkg.rcHeader) << i;
        EXPECT_STREQ(s_aWant[i].pszTarget, Pkg.pHdr->szTargetName);
        EXPECT_EQ(SUCCESS, Pkg.rcNames) << i;
        EXPECT_EQ(SUCCESS, Pkg.rcData) << i;
        EXPECT_EQ(s_aWant[i].cbData, Pkg.Data.cbData) << i;
        EXPECT_EQ(nullptr, Pkg.Data.pvData) << i; // package data stays the reader's
        EXPECT_NE(nullptr, Pkg.Data.pvReader) << i;
        // Package i's digest, whichever packages fit: checks go by package, not by order of
        // the packages a run writes.
        ASSERT_NE(nullptr, Pkg.pabDigest) << i;
        EXPECT_EQ(std::string(32, s_aWant[i].chDigest),
                  std::string(reinterpret_cast<const char *>(Pkg.pabDigest), 32))
            << i;
        EXPECT_EQ(s_aWant[i].fFits, Pkg.fFitsHost) << i;
    }
    int rc = 12345;
    unsigned iPackage = 12345;
    EXPECT_EQ(STUBVIEWPROBLEM_NONE, stubContainerViewProblem(&View, false, &rc, &iPackage));
    EXPECT_EQ(12345, rc);
    EXPECT_EQ(12345u, iPackage);
    // Every record once, nothing looked up again.
    std::vector<std::string> aAsked = r.aAsked;
    std::sort(aAsked.begin(), aAsked.end());
    EXPECT_EQ(std::adjacent_find(aAsked.begin(), aAsked.end()), aAsked.end());
    EXPECT_EQ(8u, aAsked.size());

    stubContainerViewInit(&View, findRecord, &r, false); // a 32-bit host
    EXPECT_TRUE(View.aPackages[0].fFitsHost);
    EXPECT_FALSE(View.aPackages[1].fFitsHost);
}

TEST(ContainerView, BrokenContainersNameTheirFirstProblem)
{
    std::string strFull(STUB_NAME_FIELD_SIZE, 'n'); // no terminator within the field
    static const std::string s_strDigests = hashTable({std::string(32, 'A')});
    struct CASE
    {
        const char *pszWhat;
        std::map<std::string, std::string> mapChanges; // a value of "-" removes the record
        const char *pszOutside;                        // a record outside the image
        bool fAllPackages;
        STUBVIEWPROBLEM enmWant;
        int rcWant;
        unsigned iPackageWant;
    };
    const std::vector<CASE> aCases = {
        {"no manifest",
         {{"MANIFEST", "-"}},
         "",
         false,
         STUBVIEWPROBLEM_MANIFEST,
         ERR_GENERAL_IO_FAILURE,
         0},
        {"manifest without its count",
         {{"MANIFEST", manifest(1).substr(0, 16)}},
         "",
         false,
         STUBVIEWPROBLEM_MANIFEST,
         ERR_BAD_EXECUTABLE_FORMAT,
         0},
        {"manifest outside the image",
         {},
         "MANIFEST",
         false,
         STUBVIEWPROBLEM_MANIFEST,
         ERR_BAD_EXECUTABLE_FORMAT,
         0},
        {"short header",
         {{"HDR_00", std::string("\0BIN_00", 7)}},
         "",
         false,
         STUBVIEWPROBLEM_HEADER,
         ERR_BAD_EXECUTABLE_FORMAT,
         0},
        {"count beyond the headers",
         {{"MANIFEST", manifest(2)}, {"HASHES", "-"}},
         "",
         false,
         STUBVIEWPROBLEM_HEADER,
         ERR_GENERAL_IO_FAILURE,
         1},
        {"header outside the image",
         {},
         "HDR_00",
         false,
         STUBVIEWPROBLEM_HEADER,
         ERR_BAD_EXECUTABLE_FORMAT,
         0},
        {"no data", {{"BIN_00", "-"}}, "", false, STUBVIEWPROBLEM_DATA, ERR_GENERAL_IO_FAILURE, 0},
        {"empty data", {{"BIN_00", ""}}, "", false, STUBVIEWPROBLEM_DATA, ERR_NO_DATA_AVAILABLE, 0},
        {"data outside the image",
         {},
         "BIN_00",
         false,
         STUBVIEWPROBLEM_DATA,
         ERR_BAD_EXECUTABLE_FORMAT,
         0},
        {"target with a directory",
         {{"HDR_00", header(STUBARCH_ANY, "BIN_00", "..\\a.cab")}},
         "",
         false,
         STUBVIEWPROBLEM_NAMES,
         ERR_BAD_NAME,
         0},
        {"resource name past its field",
         {{"HDR_00", header(STUBARCH_ANY, "", "a.cab")}},
         "",
         false,
         STUBVIEWPROBLEM_NONE,
         0,
         0}, // replaced below
        {"empty hash table",
         {{"HASHES", ""}},
         "",
         false,
         STUBVIEWPROBLEM_HASHES,
         ERR_NO_DATA_AVAILABLE,
         0},
        {"hash table of another count",
         {{"HASHES", hashTable({})}},
         "",
         false,
         STUBVIEWPROBLEM_HASHES,
         ERR_BAD_EXECUTABLE_FORMAT,
         0},
        {"hash table outside the image",
         {},
         "HASHES",
         false,
         STUBVIEWPROBLEM_HASHES,
         ERR_BAD_EXECUTABLE_FORMAT,
         0},
        // The data of a package that does not fit is never written, so it is no problem...
        {"no data, not for this host",
         {{"HDR_00", header(STUBARCH_X86, "BIN_00", "a.cab")}, {"BIN_00", "-"}},
         "",
         false,
         STUBVIEWPROBLEM_NONE,
         0,
         0},
        // ...unless the run writes every package.
        {"no data, extract-only",
         {{"HDR_00", header(STUBARCH_X86, "BIN_00", "a.cab")}, {"BIN_00", "-"}},
         "",
         true,
         STUBVIEWPROBLEM_DATA,
         ERR_GENERAL_IO_FAILURE,
         0},
        // The hash table is the manifest's business before any package's.
        {"bad table and bad header",
         {{"HDR_00", "x"}, {"HASHES", hashTable({})}},
         "",
         false,
         STUBVIEWPROBLEM_HASHES,
         ERR_BAD_EXECUTABLE_FORMAT,
         0},
    };
    for (CASE c : aCases) {
        if (!strcmp(c.pszWhat, "resource name past its field")) {
            std::string strHdr = header(STUBARCH_ANY, "", "a.cab");
            memcpy(&strHdr[1], strFull.data(), STUB_NAME_FIELD_SIZE);
            c.mapChanges["HDR_00"] = strHdr;
            c.enmWant = STUBVIEWPROBLEM_NAMES;
            c.rcWant = ERR_BAD_NAME;
        }
        RECORDS r;
        r.mapRecords = {{"MANIFEST", manifest(1)},
                        {"HDR_00", header(STUBARCH_ANY, "BIN_00", "a.cab")},
                        {"BIN_00", "data"},
                        {"HASHES", s_strDigests}};
        for (const auto &change : c.mapChanges)
            if (change.second == "-")
                r.mapRecords.erase(change.first);
            else
                r.mapRecords[change.first] = change.second;
        r.strOutside = c.pszOutside;
        STUBCONTAINERVIEW View;
        stubContainerViewInit(&View, findRecord, &r, true);
        int rc = 12345;
        unsigned iPackage = 0;
        EXPECT_EQ(c.enmWant, stubContainerViewProblem(&View, c.fAllPackages, &rc, &iPackage))
            << c.pszWhat;
        if (c.enmWant != STUBVIEWPROBLEM_NONE) {
            EXPECT_EQ(c.rcWant, rc) << c.pszWhat;
            EXPECT_EQ(c.iPackageWant, iPackage) << c.pszWhat;
        }
    }
}

TEST(ContainerView, ContainerWithoutHashTableIsSound)
{
    RECORDS r = goodContainer();
    r.mapRecords.erase("HASHES");
    STUBCONTAINERVIEW View;
    stubContainerViewInit(&View, findRecord, &r, true);
    EXPECT_FALSE(View.fHasHashes);
    EXPECT_EQ(SUCCESS, View.rcHashes);
    for (unsigned i = 0; i < View.cPackages; i++)
        EXPECT_EQ(nullptr, View.aPackages[i].pabDigest) << i;
    int rc = 0;
    unsigned iPackage = 0;
    EXPECT_EQ(STUBVIEWPROBLEM_NONE, stubContainerViewProblem(&View, true, &rc, &iPackage));
}

} // namespace
