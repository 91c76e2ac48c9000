// Installer/common/TolvStubNames.h: the rules for the names the container carries and the paths
// the installer derives from them; portable (no Windows headers), so they are fuzzed on the host.
#pragma once

#include "TolvStubContainer.h"

/** Why stubCheckTargetName refuses a package's target name. */
typedef enum STUBNAMECHECK
{
    STUBNAMECHECK_OK = 0,
    STUBNAMECHECK_TOO_LONG,    /**< more than STUB_NAME_FIELD_SIZE - 1 bytes */
    STUBNAMECHECK_NOT_UTF8,    /**< not valid UTF-8 */
    STUBNAMECHECK_DIR_PART,    /**< holds '\', '/' or ':' */
    STUBNAMECHECK_BAD_CHAR,    /**< a control character or one of <>"|?* */
    STUBNAMECHECK_DEVICE_NAME, /**< a device name Windows reserves (stubIsDeviceName) */
    STUBNAMECHECK_BAD_SUFFIX   /**< the extension is not .msi or .cab, case aside */
} STUBNAMECHECK;

/** Whether Windows takes the file name pszName for a device: CON, PRN, AUX, NUL, COM1-COM9,
 *  LPT1-LPT9 or COM/LPT with a superscript 1, 2 or 3, case aside, alone or before blanks, a
 *  period and anything. */
bool stubIsDeviceName(const char *pszName);

/** The rule a packer applies to a target name (cchName bytes at pchName, no NUL needed): at most
 *  259 bytes of UTF-8, a plain file name Windows can create, ending in ".msi" or ".cab" after at
 *  least one other character (the suffix the installer dispatches on). Checks in the order of the
 *  enumeration and returns the first problem. */
STUBNAMECHECK stubCheckTargetName(const char *pchName, size_t cchName);

/** Whether two target names name the same file to Windows: equal after the Unicode simple case
 *  mappings. */
bool stubSameTargetName(const char *pszName1, const char *pszName2);

/** SUCCESS when both names of the header end within their fields and the target is a plain file
 *  name (not empty, ".", "..", a device name, nor with a directory or drive part); ERR_BAD_NAME
 * otherwise. */
int stubCheckPackageHeader(const STUBPACKAGEHDR *pHdr);

/** Cuts the UTF-8 path in place back to its directory, keeping a root ("C:\", "\") whole;
 *  a bare file name becomes ".". */
void RTPathCutToDir(char *pszPath);
