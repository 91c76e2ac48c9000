// Installer/Packer/tolvpack.cpp: the packer's command line.
#include "Container.h"

#include "../common/TolvStubContainer.h"

#include <zema/string.h>
#include <zema/err.h>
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

const char s_szUsage[] =
    "Usage: tolvpack -o OUT.exe [--stub STUB.exe] [-q] [x86:|amd64:|any:]FILE...\n"
    "       tolvpack --list INSTALLER.exe\n"
    "       tolvpack --help | --version\n"
    "\n"
    "Makes an installer: copies the bare stub and adds each FILE (.msi or .cab) as a package.\n"
    "A prefix names the Windows the package is for: x86: 32-bit only, amd64: 64-bit only,\n"
    "any: (the default) every Windows. The file's name is the name it is extracted under.\n"
    "\n"
    "  -o, --output OUT   the installer to write (replaced only when complete)\n"
    "  --stub STUB        the bare stub (default: the release stub, TolvStub.exe beside\n"
    "                     tolvpack, in ../share/tolvpack, or in the release build's bin)\n"
    "  -q, --quiet        no progress output\n"
    "  --list FILE        print the stub version and the packages FILE carries, check them\n"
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
    explicit Progress(bool fQuiet) : m_fQuiet(fQuiet) {}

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

int listInstaller(const std::string &strFile)
{
    FileSource src;
    std::string strWhy;
    if (!src.open(strFile, strWhy))
        return fail("'" + strFile + "': cannot read: " + strWhy);
    ContainerListing listing;
    if (!readContainer(src, true, listing, strWhy))
        return fail("'" + strFile + "': " + strWhy);
    fputs(formatListing(strFile, listing).c_str(), stdout);
    fflush(stdout);
    for (const std::string &strProblem : listing.aProblems)
        fprintf(stderr, "tolvpack: '%s': broken container: %s\n", strFile.c_str(),
                strProblem.c_str());
    return listing.aProblems.empty() ? 0 : 1;
}

int run(const std::string &strArgv0, const std::vector<std::string> &aArgs)
{
    PackRequest req;
    bool fQuiet = false, fOptionsDone = false;
    std::string strList;
    auto value = [&](size_t &i, const std::string &strOpt, std::string &strOut) {
        if (i + 1 >= aArgs.size())
            return false;
        strOut = aArgs[++i];
        (void)strOpt;
        return true;
    };
    for (size_t i = 0; i < aArgs.size(); i++) {
        const std::string &str = aArgs[i];
        if (fOptionsDone || str.empty() || str[0] != '-' || str == "-") {
            req.aPackages.push_back(parsePackageArg(str));
            continue;
        }
        std::string strOpt = str, strInline;
        bool fInline = false;
        if (size_t off = str.find('='); str.compare(0, 2, "--") == 0 && off != std::string::npos) {
            strOpt = str.substr(0, off);
            strInline = str.substr(off + 1);
            fInline = true;
        }
        auto take = [&](std::string &strOut) {
            if (fInline) {
                strOut = strInline;
                return true;
            }
            return value(i, strOpt, strOut);
        };
        if (strOpt == "--") {
            fOptionsDone = true;
        } else if (strOpt == "-h" || strOpt == "--help") {
            fputs(s_szUsage, stdout);
            return 0;
        } else if (strOpt == "-V" || strOpt == "--version") {
            printf("tolvpack %s\n", TOLVPACK_VERSION);
            return 0;
        } else if (strOpt == "-q" || strOpt == "--quiet") {
            fQuiet = true;
        } else if (strOpt == "-o" || strOpt == "--output") {
            if (!take(req.strOutput) || req.strOutput.empty())
                return fail("'" + str + "' needs a file name");
        } else if (strOpt == "--stub") {
            if (!take(req.strStub) || req.strStub.empty())
                return fail("'" + str + "' needs a file name");
        } else if (strOpt == "--list") {
            if (!take(strList) || strList.empty())
                return fail("'" + str + "' needs a file name");
        } else {
            return fail("'" + str + "': unknown option (see tolvpack --help)");
        }
    }
    if (!strList.empty()) {
        if (!req.strOutput.empty() || !req.aPackages.empty())
            return fail("--list takes one installer and nothing else");
        return listInstaller(strList);
    }
    if (req.strOutput.empty())
        return fail("no output file: give -o OUT.exe (see tolvpack --help)");
    if (req.strStub.empty())
        req.strStub = defaultStub(strArgv0);
    Progress progress(fQuiet);
    std::string strError;
    if (!packInstaller(req, std::ref(progress), strError))
        return fail(strError);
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
