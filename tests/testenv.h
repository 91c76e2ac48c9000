// tests/testenv.h: setting the C runtime's process environment from tests, in both builds.
#pragma once

#include <stdlib.h>
#include <string>

/** Sets variable pszName to pszValue (ASCII only), or removes it when pszValue is null. On
 *  Windows the runtime reads the wide environment, so the wide copy is written. */
inline void testSetEnv(const char *pszName, const char *pszValue)
{
#ifdef _WIN32
    std::wstring wstr;
    for (const char *psz = pszName; *psz; psz++)
        wstr += static_cast<wchar_t>(*psz);
    wstr += L'=';
    for (const char *psz = pszValue ? pszValue : ""; *psz; psz++)
        wstr += static_cast<wchar_t>(*psz);
    _wputenv(wstr.c_str()); // "NAME=" removes the variable
#else
    if (pszValue)
        setenv(pszName, pszValue, 1);
    else
        unsetenv(pszName);
#endif
}

/** Current value of pszName as the tests saw it at the start, for restoring. */
struct TestSavedEnv
{
    std::string strName, strValue;
    bool fSet;
    explicit TestSavedEnv(const char *pszName) : strName(pszName)
    {
        const char *psz = getenv(pszName);
        fSet = psz != nullptr;
        if (psz)
            strValue = psz;
    }
    ~TestSavedEnv() { testSetEnv(strName.c_str(), fSet ? strValue.c_str() : nullptr); }
};
