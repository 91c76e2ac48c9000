// Installer/Packer/tolvpack.cpp: the packer's command line.
#include "ContainerReader.h"
#include "Listing.h"
#include "PackWriter.h"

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
    "Usage: tolvpack -o OUT.exe [--stub STUB.exe] [-q] [x86:|amd64:|any:]FILE...\n"
    "       tolvpack --list INSTALLER.exe\n"
    "       tolvpack --help | --version\n"
    "\n"
    "Makes an installer: copies the bare stub and adds each FILE (.msi or .cab) as a package.\n"
    "A prefix names the Windows the package is for: x86: 32-bit only, amd64: 64-bit only,\n"
    "any: (the default) every Windows. The file's name is the name it is extracted under.\n"
    "x64: is another name for amd64:, and prefixes are taken regardless of case.\n"
    "\n"
    "  -o, --output OUT   the installer to write (replaced only when complete)\n"
    "  --stub STUB        the bare stub (default: the release stub, TolvStub.exe beside\n"
    "                     tolvpack, in ../share/tolvpack, or in the release build's bin)\n"
    "  -q, --quiet        no progress output\n"
    "  --list FILE        print the stub version and the packages FILE carries, check them\n"
    "  --json             with --list (--list --json FILE): the same facts as one JSON\n"
    "                     document\n"
    "  -n, --name NAME    extract the next FILE under NAME instead of its own file name\n"
    "  -h, --help         this text\n"
    "  -V, --version      the packer's version\n"
    "\n"
    "Sign the installer after packing; a signed stub is refused.\n";

int fail(const std::string &strMsg)
{
    fprintf(stderr, "tolvpack: %s\n", strMsg.c_str());
    return 1;
}

/** The release stub: beside the program, where the package installs it (<prefix>/bin/tolvpack,
 *  <prefix>/share/tolvpack/TolvStub.exe), else the release build's beside this build
 *  (build/host/bin and build/release/bin; build/win32/native/bin and build/win32/release/bin). */
std::string defaultStub(const std::string &strArgv0)
{
    std::string strDir = programDirectory(strArgv0);
    if (strDir.empty())
        return "TolvStub.exe";
    for (const char *pszWhere : {"/TolvStub.exe", "/../share/tolvpack/TolvStub.exe"}) {
        uint64_t cb;
        std::string strWhy;
        if (queryRegularFileSize(strDir + pszWhere, cb, strWhy))
            return strDir + pszWhere;
    }
    return strDir + "/../../release/bin/TolvStub.exe";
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
        unsigned uPercent = static_cast<unsigned>(cbDone * 100 / cbTotal);
        if (uPercent == m_uLast)
            return;
        m_uLast = uPercent;
        fprintf(stderr, "\rtolvpack: %3u%% of %llu MiB", uPercent,
                static_cast<unsigned long long>(cbTotal >> 20));
        if (cbDone == cbTotal)
            fputc('\n', stderr);
        fflush(stderr);
    }

private:
    static constexpr uint64_t kMinTotal = 64ull << 20;
    bool m_fQuiet;
    unsigned m_uLast = ~0u;
};

int listInstaller(const std::string &strFile, bool fJson)
{
    FileSource src;
    std::string strWhy;
    if (!src.open(strFile, strWhy))
        return fail("'" + strFile + "': cannot read: " + strWhy);
    ContainerListing listing;
    if (!readContainer(src, true, listing, strWhy))
        return fail("'" + strFile + "': " + strWhy);
    fputs((fJson ? formatListingJson(strFile, listing) : formatListing(strFile, listing)).c_str(),
          stdout);
    fflush(stdout);
    for (const std::string &strProblem : listing.aProblems)
        fprintf(stderr, "tolvpack: '%s': broken container: %s\n", strFile.c_str(),
                strProblem.c_str());
    return listing.aProblems.empty() ? 0 : 1;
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
};

constexpr RTOPTIONDEF kOptions[] = {
    {"--output", kOptOutput, RTOPT_KIND_STRING}, {"--stub", kOptStub, RTOPT_KIND_STRING},
    {"--list", kOptList, RTOPT_KIND_STRING},     {"--name", kOptName, RTOPT_KIND_STRING},
    {"--json", kOptJson, RTOPT_KIND_NOTHING},    {"--quiet", kOptQuiet, RTOPT_KIND_NOTHING},
    {"--help", kOptHelp, RTOPT_KIND_NOTHING},    {"--version", kOptVersion, RTOPT_KIND_NOTHING},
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
    bool fQuiet = false, fJson = false;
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
            return fail("'" + std::string(pszArg) + "' needs a file name");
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
            fQuiet = true;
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
                fJson = fListNext = true; // the parser took the option for the value
                break;
            }
            [[fallthrough]];
        case kOptOutput:
        case kOptStub: {
            std::string &strOut = rc == kOptOutput ? req.strOutput
                                  : rc == kOptStub ? req.strStub
                                                   : strList;
            strOut = value.pszText;
            if (strOut.empty())
                return fail("'" + std::string(pszArg) + "' needs a file name");
            break;
        }
        }
    }
    if (!strName.empty())
        return fail("'" + strNameArg + "' is not followed by a package");
    if (fListNext)
        return fail("'--list' needs a file name");
    if (!strList.empty()) {
        if (!req.strOutput.empty() || !req.aPackages.empty())
            return fail("--list takes one installer and nothing else");
        return listInstaller(strList, fJson);
    }
    if (fJson)
        return fail("--json goes with --list (see tolvpack --help)");
    if (req.strOutput.empty())
        return fail("no output file: give -o OUT.exe (see tolvpack --help)");
    if (req.strStub.empty())
        req.strStub = defaultStub(strArgv0);
    Progress progress(fQuiet);
    std::string strError;
    if (!packInstaller(req, std::ref(progress), strError))
        return fail(strError);
    if (std::string strWarning = packWarning(req); !strWarning.empty())
        fprintf(stderr, "tolvpack: %s\n", strWarning.c_str());
    return 0;
}

} // namespace

#ifdef _WIN32
// The wide entry point: the arguments arrive as UTF-16 and become UTF-8 here, so file names
// outside the ANSI code page survive.
int wmain(int argc, wchar_t **wargv)
{
    std::vector<std::string> aArgs;
    for (int i = 0; i < argc; i++) {
        char *psz = nullptr;
        if (RTUtf16ConvToUtf8(reinterpret_cast<const RTUTF16 *>(wargv[i]), &psz, "tolvpack")
            != SUCCESS)
            return fail("argument " + std::to_string(i) + " is not valid UTF-16");
        aArgs.emplace_back(psz);
        RTStrRelease(psz);
    }
    std::string strArgv0 = aArgs.empty() ? std::string() : aArgs.front();
    if (!aArgs.empty())
        aArgs.erase(aArgs.begin());
    return run(strArgv0, aArgs);
}
#else
int main(int argc, char **argv)
{
    return run(argc ? argv[0] : "", std::vector<std::string>(argv + (argc ? 1 : 0), argv + argc));
}
#endif
