// tests/winhostpath.h: a file ctest names by its host path, as a Windows program under Wine sees
// it (the host's root is drive Z:).
#pragma once

#include <stdlib.h>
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
