// Installer/Packer/tolvpack.cpp: the packer's command line.
#include "ContainerReader.h"
#include "ListFacts.h"
#include "Listing.h"
#include "PackChecks.h"
#include "PackWriter.h"
#include "ProductFacts.h"
#include "VersionBlock.h"

#include "TolvStubContainer.h"

#include <zema/err.h>
#include <zema/getopt.h>
#include <zema/string.h>
#include <zema/utf8.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef TOLVPACK_VERSION
#error "TOLVPACK_VERSION comes from the build"
#endif

using namespace tolvpack;

namespace {

constexpr char kUsage[] =
    "Usage: tolvpack -o OUT.exe [--stub STUB.exe] [-q] [--strict] [--product-name NAME]\n"
    "                [--product-version X.Y.Z[.W]] [[-n NAME] [x86:|amd64:|any:]FILE]...\n"
    "       tolvpack --list [--json] INSTALLER.exe\n"
    "       tolvpack --help | --version\n"
    "\n"
    "Makes an installer: copies the bare stub and adds each FILE (.msi or .cab) as a package.\n"
    "A prefix names the Windows the package is for: x86: 32-bit only, amd64: 64-bit only,\n"
    "any: (the default) every Windows. The file's name is the name it is extracted under.\n"
    "x64: is another name for amd64:, and prefixes are taken regardless of case.\n"
    "Each .msi is read: one that cannot work (unreadable, an external cabinet not packed, a\n"
    "64-bit package without amd64:, a ProductCode twice) is refused; its product goes into the\n"
    "installer's version block.\n"
    "\n"
    "  -o, --output OUT   the installer to write (replaced only when complete)\n"
    "  --stub STUB        the bare stub (default: the release stub, TolvStub.exe beside\n"
    "                     tolvpack, in ../share/tolvpack, or in the release build's bin)\n"
    "  -q, --quiet        no progress output\n"
    "  --strict           every warning refuses the installer (nothing is written)\n"
    "  --product-name NAME        the version block's ProductName (default: the first\n"
    "                             .msi's)\n"
    "  --product-version X.Y.Z[.W]  its ProductVersion (default: the first .msi's)\n"
    "  --list FILE        print the stub version, the product and the packages FILE carries,\n"
    "                     with what each says of itself; check them\n"
    "  --json             with --list (--list --json FILE): the same facts as one JSON\n"
    "                     document\n"
    "  -n, --name NAME    extract the next FILE under NAME instead of its own file name\n"
    "  -h, --help         this text\n"
    "  -V, --version      the packer's version\n"
    "\n"
    "Sign the installer after packing; a signed stub is refused.\n";

// Returns the exit code, so callers can report and leave in one statement.
int fail(const std::string &strMsg)
{
    fprintf(stderr, "tolvpack: %s\n", strMsg.c_str());
    return 1;
}

/** The release stub: beside the program, where the package installs it (<prefix>/bin/tolvpack,
 *  <prefix>/share/tolvpack/TolvStub.exe), else the release build's beside this build
 *  (build/host/bin and build/release/bin; build/win32/native/bin and build/win32/release/bin).
 *  With none there, strError names every place tried, for when the stub is read. */
std::string defaultStub(const std::string &strArgv0, std::string &strError)
{
    std::string strDir = programDirectory(strArgv0);
    if (strDir.empty())
        return "TolvStub.exe";
    std::string strTried;
    for (const char *pszWhere :
         {"/TolvStub.exe", "/../share/tolvpack/TolvStub.exe", "/../../release/bin/TolvStub.exe"}) {
        uint64_t cb;
        std::string strWhy, strPath = normalPath(strDir + pszWhere);
        if (queryRegularFileSize(strPath, cb, strWhy))
            return strPath;
        strTried += (strTried.empty() ? "'" : ", '") + strPath + "'";
    }
    // The packages are still checked first: their problems come before the stub's.
    strError = "no stub found (tried " + strTried + "): give --stub STUB.exe";
    return normalPath(strDir + "/../../release/bin/TolvStub.exe");
}

class Progress
{
public:
    // A log or a pipe gets no carriage-return animation: only a terminal shows progress.
    explicit Progress(bool fQuiet) : m_fQuiet(fQuiet || !isTerminal(stderr)) {}

    void operator()(uint64_t cbDone, uint64_t cbTotal)
    {
        // Small payloads finish before anyone would look.
        if (m_fQuiet || cbTotal < kMinTotal)
            return;
        // The size check above also keeps a zero total away from this division. Rounding down
        // means 100 appears only once cbDone reaches cbTotal, so 199 of 200 still shows 99.
        unsigned uPercent = static_cast<unsigned>(cbDone * 100 / cbTotal);
        if (uPercent == m_uLast)
            return;
        m_uLast = uPercent;
        fprintf(stderr, "\rtolvpack: %3u%% of %llu MiB", uPercent,
                static_cast<unsigned long long>(cbTotal >> 20));
        // The carriage return keeps redrawing the same line; the final newline moves later output
        // off it.
        if (cbDone == cbTotal)
            fputc('\n', stderr);
        fflush(stderr);
    }

private:
    static constexpr uint64_t kMinTotal = 64ull << 20;
    bool m_fQuiet;
    // No percentage equals this value, so the first call draws even at 0%.
    unsigned m_uLast = ~0u;
};

int listInstaller(const std::string &strFile, bool fJson)
{
    FileSource src;
    ContainerListing listing;
    std::string strWhy;
    if (!src.open(strFile, strWhy))
        strWhy = "cannot read: " + strWhy;
    else if (readContainerFacts(src, listing, strWhy))
        strWhy.clear();
    if (!strWhy.empty()) {
        if (fJson) {
            // Scripts parse the answer whatever it is: the refusal is a document too.
            listing = ContainerListing();
            listing.aProblems.push_back(strWhy);
            fputs(formatListingJson(strFile, listing).c_str(), stdout);
            fflush(stdout);
        }
        return fail("'" + strFile + "': " + strWhy);
    }
    fputs((fJson ? formatListingJson(strFile, listing) : formatListing(strFile, listing)).c_str(),
          stdout);
    fflush(stdout);
    for (const std::string &strProblem : listing.aProblems)
        fprintf(stderr, "tolvpack: '%s': broken container: %s\n", strFile.c_str(),
                strProblem.c_str());
    return listing.aProblems.empty() ? 0 : 1;
}

/** What the command line asks of a pack beyond the request itself. */
struct PackOptions
{
    bool fQuiet = false;
    bool fStrict = false;
    std::string strProductName;
    std::string strProductVersion;
    std::string strNoStub; // why no default stub was found, empty when one was or --stub given
};

/** The product of the version block: the options, else the first readable .msi's. */
PackProduct productOf(const PackRequest &req, const std::vector<PackageFacts> &aFacts,
                      const PackOptions &opts, std::vector<std::string> &aWarnings)
{
    PackProduct product;
    std::string strFrom = "--product-version";
    for (size_t i = 0; i < aFacts.size(); i++)
        if (aFacts[i].fMsi && aFacts[i].msi.strProblem.empty()) {
            product.strName = aFacts[i].msi.strProductName;
            product.strVersion = aFacts[i].msi.strProductVersion;
            strFrom = "'" + req.aPackages[i].strArg + "': ProductVersion";
            break;
        }
    if (!opts.strProductName.empty())
        product.strName = opts.strProductName;
    if (!opts.strProductVersion.empty()) {
        product.strVersion = opts.strProductVersion;
        strFrom = "--product-version";
    }
    if (!product.strVersion.empty()) {
        product.fFixed = parseVersionNumber(product.strVersion, product.auVersion);
        if (!product.fFixed)
            aWarnings.push_back("warning: " + strFrom + " '" + product.strVersion
                                + "' is not X.Y.Z[.W]: the version block keeps the stub's fixed "
                                  "product version");
    }
    return product;
}

int packOrRefuse(PackRequest &req, const PackOptions &opts)
{
    std::string strError;
    StubFacts stub;
    if (!checkPackRequest(req, stub, strError)) {
        if (!opts.strNoStub.empty() && strError.rfind("'" + req.strStub + "': cannot read", 0) == 0)
            strError = opts.strNoStub;
        return fail(strError);
    }
    std::vector<std::string> aWarnings;
    std::vector<PackageFacts> aFacts;
    if (productFactsAvailable()) {
        for (const PackageArg &arg : req.aPackages)
            aFacts.push_back(readPackageFacts(arg.strPath, isMsiName(targetNameOf(arg))));
        PackVerdict verdict = checkPackageFacts(req, aFacts);
        for (const std::string &strRefusal : verdict.aRefusals)
            fail(strRefusal);
        if (!verdict.aRefusals.empty())
            return 1;
        aWarnings = verdict.aWarnings;
    }
    req.product = productOf(req, aFacts, opts, aWarnings);
    if (stub.cbDebugSections)
        aWarnings.push_back("warning: '" + req.strStub + "': the stub carries "
                            + std::to_string((stub.cbDebugSections + 1023) >> 10)
                            + " KiB of debug sections: ship installers packed on the release "
                              "stub");
    if (std::string strWarning = packWarning(req); !strWarning.empty())
        aWarnings.push_back(strWarning);
    if (opts.fStrict && !aWarnings.empty()) {
        for (const std::string &strWarning : aWarnings)
            fail(strWarning.substr(strlen("warning: ")) + " (refused: --strict)");
        return 1;
    }
    Progress progress(opts.fQuiet);
    if (!packInstaller(req, std::ref(progress), strError))
        return fail(strError);
    for (const std::string &strWarning : aWarnings)
        fprintf(stderr, "tolvpack: %s\n", strWarning.c_str());
    return 0;
}

enum
{
    kOptOutput = 'o',
    kOptQuiet = 'q',
    kOptHelp = 'h',
    kOptVersion = 'V',
    kOptName = 'n',
    kOptStub = 1000,
    kOptList,
    kOptJson,
    kOptStrict,
    kOptProductName,
    kOptProductVersion,
};

constexpr RTOPTIONDEF kOptions[] = {
    {"--output", kOptOutput, RTOPT_KIND_STRING},
    {"--stub", kOptStub, RTOPT_KIND_STRING},
    {"--list", kOptList, RTOPT_KIND_STRING},
    {"--name", kOptName, RTOPT_KIND_STRING},
    {"--json", kOptJson, RTOPT_KIND_NOTHING},
    {"--quiet", kOptQuiet, RTOPT_KIND_NOTHING},
    {"--help", kOptHelp, RTOPT_KIND_NOTHING},
    {"--version", kOptVersion, RTOPT_KIND_NOTHING},
    {"--strict", kOptStrict, RTOPT_KIND_NOTHING},
    {"--product-name", kOptProductName, RTOPT_KIND_STRING},
    {"--product-version", kOptProductVersion, RTOPT_KIND_STRING},
};

/** Whether pszArg is a spelling tolvpack takes for pDef: the long name, "-" and the letter, or
 *  for a value the long name, '=' and the value. The parser also knows "--name:value", "-ovalue"
 *  and clusters such as "-qo", which tolvpack has always refused as unknown options. */
bool isOwnSpelling(const char *pszArg, const RTOPTIONDEF *pDef)
{
    if (!strcmp(pszArg, pDef->pszName))
        return true;
    if (pDef->iId < 0x80 && pszArg[0] == '-' && pszArg[1] == static_cast<char>(pDef->iId)
        && !pszArg[2])
        return true;
    size_t cchName = strlen(pDef->pszName);
    return (pDef->fFlags & RTOPT_KIND_MASK) != RTOPT_KIND_NOTHING
           && !strncmp(pszArg, pDef->pszName, cchName) && pszArg[cchName] == '=';
}

int run(const std::string &strArgv0, std::vector<std::string> aArgs)
{
    PackRequest req;
    PackOptions opts;
    bool fJson = false;
    bool fListNext = false; // "--list --json FILE": the next non-option is the installer
    std::string strList, strName, strNameArg;
    std::vector<char *> apszArgs;
    for (std::string &str : aArgs)
        apszArgs.push_back(str.data());
    RTOPTIONSTATE state;
    RTOptParseInit(&state, static_cast<int>(apszArgs.size()), apszArgs.data(), kOptions,
                   sizeof(kOptions) / sizeof(kOptions[0]), 0, RTOPTINIT_NO_STANDARD);
    for (;;) {
        // Nothing is set aside in the default mode: the argument read next is at the cursor.
        const int iArg = state.iCursor;
        const char *pszArg = iArg < static_cast<int>(apszArgs.size()) ? apszArgs[iArg] : "";
        RTOPTIONVALUE value;
        int rc = RTOptParseNext(&state, &value);
        if (rc == 0)
            break;
        if (rc == INF_NOT_AN_OPTION || (rc == ERR_OPTION_UNKNOWN && !strcmp(value.pszText, "-"))) {
            if (fListNext) {
                strList = value.pszText;
                fListNext = false;
                if (strList.empty())
                    return fail("'--list' needs a file name");
                continue;
            }
            req.aPackages.push_back(parsePackageArg(value.pszText)); // "-" is a file name too
            req.aPackages.back().strName = strName;
            strName.clear();
            continue;
        }
        if (rc == ERR_OPTION_VALUE_MISSING)
            return fail("'" + std::string(pszArg) + "' needs "
                        + (strncmp(pszArg, "--product-", 10) ? "a file name" : "a value"));
        if (rc < 0 || !isOwnSpelling(pszArg, state.pLastDef) || state.pszCluster)
            return fail("'" + std::string(pszArg) + "': unknown option (see tolvpack --help)");
        switch (rc) {
        case kOptHelp:
            fputs(kUsage, stdout);
            return 0;
        case kOptVersion:
            printf("tolvpack %s\n", TOLVPACK_VERSION);
            return 0;
        case kOptQuiet:
            opts.fQuiet = true;
            break;
        case kOptStrict:
            opts.fStrict = true;
            break;
        case kOptJson:
            fJson = true;
            break;
        case kOptName:
            if (!strName.empty())
                return fail("'" + strNameArg + "' is not followed by a package");
            strName = value.pszText;
            strNameArg = std::string(pszArg)
                         + (strcmp(pszArg, "-n") && strcmp(pszArg, "--name") ? std::string()
                                                                             : " " + strName);
            if (strName.empty())
                return fail("'" + std::string(pszArg) + "' needs a file name");
            break;
        case kOptList:
            if (!strcmp(pszArg, "--list") && !strcmp(value.pszText, "--json")) {
                if (!strList.empty() || fListNext)
                    return fail("'--list' given twice: list one installer at a time");
                fJson = fListNext = true; // the parser took the option for the value
                break;
            }
            [[fallthrough]];
        case kOptOutput:
        case kOptStub:
        case kOptProductName:
        case kOptProductVersion: {
            std::string &strOut = rc == kOptOutput           ? req.strOutput
                                  : rc == kOptStub           ? req.strStub
                                  : rc == kOptProductName    ? opts.strProductName
                                  : rc == kOptProductVersion ? opts.strProductVersion
                                                             : strList;
            // The last of two would win silently: an installer written where nobody looks.
            if (!strOut.empty() || (rc == kOptList && fListNext))
                return fail("'" + std::string(state.pLastDef->pszName) + "' given twice ('" + strOut
                            + "', then '" + value.pszText + "'): give it once");
            strOut = value.pszText;
            if (strOut.empty())
                return fail("'" + std::string(pszArg) + "' needs "
                            + (rc == kOptProductName || rc == kOptProductVersion ? "a value"
                                                                                 : "a file name"));
            break;
        }
        }
    }
    if (!strName.empty())
        return fail("'" + strNameArg + "' is not followed by a package");
    if (fListNext)
        return fail("'--list' needs a file name");
    if (!strList.empty()) {
        if (!req.strOutput.empty() || !req.aPackages.empty() || opts.fStrict
            || !opts.strProductName.empty() || !opts.strProductVersion.empty())
            return fail("--list takes one installer and nothing else");
        return listInstaller(strList, fJson);
    }
    if (fJson)
        return fail("--json goes with --list (see tolvpack --help)");
    if (req.strOutput.empty())
        return fail("no output file: give -o OUT.exe (see tolvpack --help)");
    if (uint16_t au[4];
        !opts.strProductVersion.empty() && !parseVersionNumber(opts.strProductVersion, au))
        return fail("'--product-version " + opts.strProductVersion
                    + "': not X.Y.Z[.W] (numbers up to 65535)");
    if (req.strStub.empty())
        req.strStub = defaultStub(strArgv0, opts.strNoStub);
    return packOrRefuse(req, opts);
}

} // namespace

#ifdef _WIN32
// The wide entry point: the arguments arrive as UTF-16 and become UTF-8 here, so file names
// outside the ANSI code page survive.
int wmain(int argc, wchar_t **wargv)
{
    std::vector<std::string> aArgs;
    // The program name is converted too, so the index in the error message counts it as argument
    // 0.
    for (int i = 0; i < argc; i++) {
        char *psz = nullptr;
        if (RTUtf16ConvToUtf8(reinterpret_cast<const RTUTF16 *>(wargv[i]), &psz, "tolvpack")
            != SUCCESS)
            return fail("argument " + std::to_string(i) + " is not valid UTF-16");
        // The string is copied into the vector before the converted buffer is released.
        aArgs.emplace_back(psz);
        RTStrRelease(psz);
    }
    std::string strArgv0 = aArgs.empty() ? std::string() : aArgs.front();
    // run expects only the real arguments; the name was copied out above because erasing destroys
    // it.
    if (!aArgs.empty())
        aArgs.erase(aArgs.begin());
    return run(strArgv0, aArgs);
}
#else
int main(int argc, char **argv)
{
    // With argc 0 both iterators equal argv, giving an empty vector, and argv[0] is not read.
    return run(argc ? argv[0] : "", std::vector<std::string>(argv + (argc ? 1 : 0), argv + argc));
}
#endif
