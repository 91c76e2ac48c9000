// Installer/Packer/PackageArgs.cpp: package arguments and their target-name rules, on the one
// name rule of Installer/common.
#include "PackageArgs.h"

#include "TolvStubContainer.h"
#include "TolvStubNames.h"

#include <zema/path.h>
#include <zema/string.h>

#include <algorithm>

namespace tolvpack {

namespace {

constexpr size_t kMaxTargetName = STUB_NAME_FIELD_SIZE - 1;

/** A word that can only be meant as an architecture: not a one-letter drive, no path
 *  characters. */
bool isPrefixWord(const std::string &strWord)
{
    return strWord.size() > 1 && std::all_of(strWord.begin(), strWord.end(), [](char ch) {
               return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')
                      || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
           });
}

} // namespace

PackageArg parsePackageArg(const std::string &strArg)
{
    static constexpr struct
    {
        const char *pszWord;
        unsigned uArch;
    } kPrefixes[] = {
        {"x86", STUBARCH_X86},
        {"amd64", STUBARCH_AMD64},
        {"x64", STUBARCH_AMD64}, // the name other Windows tools give 64-bit packages
        {"any", STUBARCH_ANY},
    };
    PackageArg arg;
    arg.strArg = strArg;
    arg.strPath = strArg;
    size_t offColon = strArg.find(':');
    if (offColon == std::string::npos)
        return arg;
    std::string strWord = strArg.substr(0, offColon);
    for (const auto &p : kPrefixes)
        if (RTStrCompareAsciiNoCase(strWord.c_str(), p.pszWord) == 0) {
            arg.uArch = p.uArch;
            arg.strPath = strArg.substr(offColon + 1);
            // "any:x64:F.msi": a second word is no part of a file name either.
            if (size_t offNext = arg.strPath.find(':');
                offNext != std::string::npos && isPrefixWord(arg.strPath.substr(0, offNext)))
                arg.strProblem = "unknown architecture '" + strArg.substr(0, offColon + 1 + offNext)
                                 + "' (one prefix per package: x86:, amd64: or any:)";
            return arg;
        }
    // A drive ("C:\pkg.msi") or a path with a colon further on stays a path; a word of its own
    // before the colon can only be a mistyped architecture.
    if (isPrefixWord(strWord))
        arg.strProblem = "unknown architecture '" + strWord + "' (use x86:, amd64: or any:)";
    return arg;
}

std::string targetNameOf(const PackageArg &arg)
{
    return arg.strName.empty() ? baseName(arg.strPath) : arg.strName;
}

std::string baseName(const std::string &strPath)
{
#ifdef _WIN32
    size_t off = strPath.find_last_of("/\\:");
#else
    size_t off = strPath.find_last_of('/');
#endif
    return off == std::string::npos ? strPath : strPath.substr(off + 1);
}

std::string checkTargetName(const std::string &strName)
{
    switch (stubCheckTargetName(strName.c_str(), strName.size())) {
    case STUBNAMECHECK_OK:
        return std::string();
    case STUBNAMECHECK_TOO_LONG:
        return "the file name is longer than " + std::to_string(kMaxTargetName) + " bytes";
    case STUBNAMECHECK_NOT_UTF8:
        return "the file name is not valid UTF-8";
    case STUBNAMECHECK_DIR_PART:
        return "the file name has a directory or drive part";
    case STUBNAMECHECK_BAD_CHAR:
        return "the file name has a character Windows does not allow in file names";
    case STUBNAMECHECK_DEVICE_NAME:
        return "the file name is a device name Windows reserves";
    case STUBNAMECHECK_BAD_SUFFIX:
        break;
    }
    return "the file name does not end in .msi or .cab";
}

bool sameTargetName(const std::string &strName1, const std::string &strName2)
{
    return stubSameTargetName(strName1.c_str(), strName2.c_str());
}

const char *archName(unsigned uArch)
{
    switch (uArch) {
    case STUBARCH_ANY:
        return "any";
    case STUBARCH_X86:
        return "x86";
    case STUBARCH_AMD64:
        return "amd64";
    default:
        return "unknown";
    }
}

bool isMsiName(const std::string &strName)
{
    const char *pszExt = RTPathExtension(strName.c_str());
    return pszExt && RTStrCompareAsciiNoCase(pszExt, ".msi") == 0;
}

} // namespace tolvpack
