// tests/winhostpath.h: a file ctest names by its host path, as a Windows program under Wine sees
// it (the host's root is drive Z:).
#pragma once

#include <stdlib.h>

#include <functional>
#include <string>

/** The Windows path of the host path in environment variable pszVar; empty when it is unset. */
inline std::wstring testHostPathFromEnv(const char *pszVar)
{
    const char *pszHost = getenv(pszVar);
    if (!pszHost)
        return std::wstring();
    std::wstring wstr = L"Z:";
    for (const char *psz = pszHost; *psz; psz++)
        wstr += *psz == '/' ? L'\\' : (wchar_t)(unsigned char)*psz;
    return wstr;
}

#ifdef _WIN32
#include <windows.h>

/** The host path of the Windows path pwszPath, from Wine's own converter; empty when the
 *  program does not run under Wine. */
inline std::string testUnixPathOf(const wchar_t *pwszPath)
{
    typedef char *(__cdecl * PFNUNIXNAME)(const wchar_t *);
    auto pfn = reinterpret_cast<PFNUNIXNAME>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char *psz = pfn ? pfn(pwszPath) : nullptr;
    std::string str = psz ? psz : "";
    if (psz)
        HeapFree(GetProcessHeap(), 0, psz);
    return str;
}

/** Starts the host program pszProgram (an absolute host path) with the arguments strArgs (no
 *  quoting), as Wine starts a host program for CreateProcessW, and waits until fnDone says its
 *  effect is there, at most 10 s: what the prefix's files can only get from the host side
 *  (permission bits, symbolic links). Wine hands back no usable handle of a host process (waits
 *  on it fail with ERROR_INVALID_HANDLE), so the effect is all there is to wait for. Returns
 *  whether fnDone said so in time. */
inline bool testRunOnHost(const char *pszProgram, const std::string &strArgs,
                          const std::function<bool()> &fnDone)
{
    std::wstring wstrApp = L"Z:";
    for (const char *psz = pszProgram; *psz; psz++)
        wstrApp += *psz == '/' ? L'\\' : (wchar_t)(unsigned char)*psz;
    std::string const strCmd = std::string(pszProgram) + " " + strArgs;
    std::wstring wstrCmd(strCmd.begin(), strCmd.end());
    STARTUPINFOW Si = {sizeof(Si)};
    PROCESS_INFORMATION Pi = {};
    if (!CreateProcessW(wstrApp.c_str(), wstrCmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &Si, &Pi))
        return false;
    for (DWORD msStart = GetTickCount(); GetTickCount() - msStart < 10000; Sleep(20))
        if (fnDone())
            return true;
    return false;
}
#endif
