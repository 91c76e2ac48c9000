// Runtime/r3/win/path-win.cpp: the current directory and a drive's current directory from
// Windows; Win32 back end.
#include "internal/path.h"
#include "internal/utf8.h"
#include "internal/syscalls-win.h"
#include "internal/win.h"

namespace {

constexpr const char kszTag[] = "Runtime/r3/win/path-win";

/** Units of the wide buffers the queries fill (the path buffer size). */
constexpr DWORD kcwcQuery = RT_PATH_BUFFER_SIZE;

/** GetFullPathNameW of pwszPath, a lower-case drive letter upper-cased, as UTF-8 into the
 *  caller's buffer. */
int rtPathWinFullToUtf8(const WCHAR *pwszPath, char *pszPath, size_t cbPath)
{
    WCHAR wszFull[kcwcQuery];
    DWORD cwc = g_rtWinCalls.GetFullPathNameW(pwszPath, kcwcQuery, wszFull, nullptr);
    if (cwc == 0)
        return RTErrConvertFromWin32(GetLastError());
    // A result that does not fit comes back as the size it needs, with nothing written.
    if (cwc >= kcwcQuery)
        return ERR_NAME_TOO_LONG;
    if (wszFull[0] >= L'a' && wszFull[0] <= L'z' && wszFull[1] == L':')
        wszFull[0] = static_cast<WCHAR>(wszFull[0] - L'a' + L'A');
    char *psz = pszPath;
    int rc = RTUtf16ConvToUtf8Ex(wszFull, RTSTR_MAX, &psz, cbPath, nullptr, kszTag);
    return RT_SUCCESS(rc) ? SUCCESS : rc;
}

} // namespace

int RTPathCurrentDir(char *pszPath, size_t cbPath)
{
    if (!RT_VALID_PTR(pszPath))
        return ERR_BAD_POINTER;
    if (cbPath == 0)
        return ERR_BUFFER_TOO_SMALL;
    WCHAR wszCwd[kcwcQuery];
    DWORD cwc = g_rtWinCalls.GetCurrentDirectoryW(kcwcQuery, wszCwd);
    if (cwc == 0)
        return RTErrConvertFromWin32(GetLastError());
    if (cwc >= kcwcQuery)
        return ERR_NAME_TOO_LONG;
    return rtPathWinFullToUtf8(wszCwd, pszPath, cbPath);
}

int RTPathCurrentDirOnDrive(char chDrive, char *pszPath, size_t cbPath)
{
    if (!RT_VALID_PTR(pszPath))
        return ERR_BAD_POINTER;
    if (cbPath == 0)
        return ERR_BUFFER_TOO_SMALL;
    if (!rtPathIsDriveLetter(chDrive))
        return ERR_BAD_ARGUMENT;
    WCHAR const wszDrive[3] = {static_cast<WCHAR>(chDrive), L':', L'\0'};
    return rtPathWinFullToUtf8(wszDrive, pszPath, cbPath);
}
