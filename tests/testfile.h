// tests/testfile.h: whole-file reads for the tests' checks, in both builds.
#pragma once

#include <stdio.h>
#include <string>

/** Everything pFile holds from its position on; pFile stays open. */
inline std::string testReadStream(FILE *pFile)
{
    std::string str;
    char ach[16384];
    size_t cb;
    while ((cb = fread(ach, 1, sizeof(ach), pFile)) > 0)
        str.append(ach, cb);
    return str;
}

/** The whole content of pszPath, or pszMissing when it cannot be opened. */
inline std::string testReadFile(const char *pszPath, const char *pszMissing = "<missing>")
{
    FILE *pFile = fopen(pszPath, "rb");
    if (!pFile)
        return pszMissing;
    std::string str = testReadStream(pFile);
    fclose(pFile);
    return str;
}

#ifdef _WIN32
/** The same for a wide path (non-ASCII names, "\\?\" paths beyond MAX_PATH); an empty string when
 *  it cannot be opened. The file may still be open for writing elsewhere. */
inline std::string testReadFileW(const std::wstring &wstrPath)
{
    FILE *pFile = _wfopen(wstrPath.c_str(), L"rb");
    if (!pFile)
        return std::string();
    std::string str = testReadStream(pFile);
    fclose(pFile);
    return str;
}
#endif
