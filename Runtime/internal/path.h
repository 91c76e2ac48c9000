// Runtime/internal/path.h: what the path functions share between their portable parts and the
// back ends.
#pragma once

#include <zema/path.h>

/** True for both DOS separators. */
inline bool rtPathIsSep(char ch)
{
    return ch == '\\' || ch == '/';
}

/** True for an ASCII letter, the only characters accepted as drive letters. */
inline bool rtPathIsDriveLetter(char ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

/** True when psz starts with a drive specification ("C:"). */
inline bool rtPathStartsWithDrive(const char *psz)
{
    return rtPathIsDriveLetter(psz[0]) && psz[1] == ':';
}

/** Makes sure the path in pszPath (cbPath bytes) ends with a separator or colon, writing ".\"
 *  for an empty path. Returns the new length, or 0 when it does not fit. */
size_t rtPathAddSeparator(char *pszPath, size_t cbPath);

/** The drive part of a current directory pszDir, as RTPathGetCurrentDrive reports it: "C:" or
 *  "\\server\share" (or "\\server"). Stores its length in *pcchDrive and returns SUCCESS, or
 *  ERR_INCONSISTENT_4 when the directory has no drive part. */
int rtPathCurrentDriveFromDir(const char *pszDir, size_t *pcchDrive);

/** RTPathJoinComponents that also reports the full result length in *pcchResult (on
 *  ERR_BUFFER_TOO_SMALL too), which the 16-bit normalLength cannot hold for a path of 65535
 *  bytes that gains a trailing separator. */
int rtPathJoinComponents(const char *pszSrc, RTPATHCOMPONENTS *pParsed, uint32_t fFlags,
                         char *pszDst, size_t cbDst, size_t *pcchResult);
