// Installer/Packer/PackageArgs.h: a package argument of the command line as a value, and the
// rules its target name must pass before anything is written.
#pragma once

#include <string>

namespace tolvpack {

/** A package argument, "[x86:|amd64:|x64:|any:]FILE" (prefixes regardless of case). */
struct PackageArg
{
    unsigned uArch = 0;     // STUBARCH_*
    std::string strPath;    // FILE
    std::string strArg;     // the argument as given, for messages
    std::string strName;    // the name to extract it under (--name), empty: FILE's own name
    std::string strProblem; // why the argument is refused (an unknown prefix), empty if it is not
};

/** Splits the architecture prefix off a package argument (no prefix: STUBARCH_ANY). A word
 *  before the first colon that is not a one-letter drive and no prefix sets strProblem. */
PackageArg parsePackageArg(const std::string &strArg);

/** The name a package is extracted under: its --name, else its file's name. */
std::string targetNameOf(const PackageArg &arg);

/** Checks a target name as the installer will use it: at most 259 bytes, valid UTF-8, no
 *  directory or drive part, suffix ".msi" or ".cab". Returns an empty text or the reason. */
std::string checkTargetName(const std::string &strName);

/** The file name part of a path (after the last '/', and '\' on Windows). */
std::string baseName(const std::string &strPath);

/** Whether two target names are the same name to Windows, case aside. */
bool sameTargetName(const std::string &strName1, const std::string &strName2);

/** Whether a target name is a Windows Installer package (".msi", case aside), not a cabinet. */
bool isMsiName(const std::string &strName);

/** The prefix word of an architecture: "any", "x86", "amd64", or "unknown". */
const char *archName(unsigned uArch);

} // namespace tolvpack
