// Runtime/r3/win/pathint-win.cpp: UTF-8 paths to the UTF-16 paths of the Win32 file calls, in
// their long-path form when the short form would not reach MAX_PATH; Win32 back end.
#include "internal/file.h"
#include "internal/ntpath.h"
#include "internal/syscalls-win.h"
#include "internal/win.h"

#include <zema/mem.h>
#include <zema/utf8.h>

#include <string.h>

namespace {

const char kszTag[] = "Runtime/r3/win/pathint-win";

inline bool isSep(RTUTF16 wc)
{
    return wc == '\\' || wc == '/';
}

inline bool isDriveLetter(RTUTF16 wc)
{
    return (wc >= 'A' && wc <= 'Z') || (wc >= 'a' && wc <= 'z');
}

/** Whether the short form of pwszPath (cwc units) is usable; a drive-relative path may be
 *  replaced by its full path in *ppwszPath. */
bool shortFormFits(RTUTF16 **ppwszPath, size_t cwc)
{
    RTUTF16 *pwsz = *ppwszPath;
    if (cwc > 243)
        return false;
    if (isDriveLetter(pwsz[0]) && pwsz[1] == ':') {
        if (isSep(pwsz[2]))
            return true;
        // Drive-relative: only the full path tells how long the path really is.
        WCHAR wszFull[261];
        DWORD const cwcFull =
            g_rtWinCalls.GetFullPathNameW(pwsz, RT_ELEMENTS(wszFull), wszFull, nullptr);
        if (cwcFull == 0 || cwcFull > 243)
            return false;
        RTUTF16 *pwszCopy = RTUtf16DupTagged(wszFull, kszTag);
        if (!pwszCopy)
            return false;
        RTUtf16Free(pwsz);
        *ppwszPath = pwszCopy;
        return true;
    }
    if (isSep(pwsz[0]) && isSep(pwsz[1])) {
        if (pwsz[2] == '?' && pwsz[3] != '\0' && !isSep(pwsz[3]))
            return true;
        if (pwsz[2] != '\0' && !isSep(pwsz[2]))
            return cwc <= 240;
    }
    if (isSep(pwsz[0]))
        return cwc <= 241;
    DWORD const cwcCwd = g_rtWinCalls.GetCurrentDirectoryW(0, nullptr); // includes the terminator
    return cwcCwd + cwc <= 242;
}

} // namespace

int rtPathToNativeWin(const char *pszPath, RTUTF16 **ppwszPath)
{
    *ppwszPath = nullptr;
    RTUTF16 *pwsz = nullptr;
    size_t cwc = 0;
    int rc = RTStrToUtf16Ex(pszPath, RTSTR_MAX, &pwsz, 0, &cwc, kszTag);
    if (RT_FAILURE(rc))
        return rc;
    if (shortFormFits(&pwsz, cwc)) {
        *ppwszPath = pwsz;
        return SUCCESS;
    }
    RTUtf16Free(pwsz);

    UNICODE_STRING NtName;
    HANDLE hRootDir = nullptr;
    rc = rtNtPathFromUtf8(&NtName, &hRootDir, pszPath);
    if (RT_FAILURE(rc))
        return rc;
    size_t const cwcNt = NtName.Length / sizeof(RTUTF16);
    // "\??\" becomes "\\?\"; any other NT name cannot be handed to the Win32 calls.
    if (hRootDir == nullptr && cwcNt >= 4 && NtName.Buffer[0] == '\\' && NtName.Buffer[1] == '?'
        && NtName.Buffer[2] == '?' && NtName.Buffer[3] == '\\' && NtName.Buffer[cwcNt] == '\0') {
        NtName.Buffer[1] = '\\';
        *ppwszPath = NtName.Buffer;
        return SUCCESS;
    }
    rtNtPathFree(&NtName);
    return ERR_NAME_TOO_LONG;
}

void rtPathFreeNativeWin(RTUTF16 *pwszPath)
{
    RTUtf16Free(pwszPath);
}
