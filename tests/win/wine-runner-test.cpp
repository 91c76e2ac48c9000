// What every Windows test relies on from tools/wine-run: the host architecture it asked for, a
// fresh empty working directory, and nothing left behind by earlier runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(WineRunner, GivesTheRequestedHostArchitecture)
{
    const char *pszArch = getenv("ZEMA_WINE_ARCH");
    ASSERT_NE(nullptr, pszArch);
    BOOL fWow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &fWow64));
    // A 32-bit program is a WoW64 process exactly when the prefix is 64-bit.
    EXPECT_EQ(strcmp(pszArch, "win64") == 0, fWow64 != FALSE) << pszArch;
}

TEST(WineRunner, StartsInAFreshEmptyWorkingDirectory)
{
    wchar_t wszCwd[MAX_PATH];
    ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, wszCwd));
    EXPECT_STREQ(L"C:\\work", wszCwd);

    WIN32_FIND_DATAW Data;
    HANDLE hFind = FindFirstFileW(L"C:\\work\\*", &Data);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFind);
    int cEntries = 0;
    do {
        if (wcscmp(Data.cFileName, L".") && wcscmp(Data.cFileName, L".."))
            cEntries++;
    } while (FindNextFileW(hFind, &Data));
    FindClose(hFind);
    EXPECT_EQ(0, cEntries) << "an earlier run left files behind";
}

TEST(WineRunner, KeepsNoStateBetweenRuns)
{
    // Both the win64 and the win32 run of this program write the same marker into the prefix
    // and the registry; neither may see the other's (or an earlier run's).
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"C:\\windows\\temp\\zema-marker"));
    HANDLE h = CreateFileW(L"C:\\windows\\temp\\zema-marker", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);

    HKEY hKey;
    EXPECT_NE(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\ZemaMarker", 0, KEY_READ, &hKey));
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\ZemaMarker", 0, nullptr,
                                             0, KEY_WRITE, nullptr, &hKey, nullptr));
    RegCloseKey(hKey);
}

TEST(WineRunner, OffersADisplayOnlyWhenAsked)
{
    const char *pszDisplay = getenv("ZEMA_WINE_DISPLAY");
    if (pszDisplay && !strcmp(pszDisplay, "1"))
        EXPECT_EQ(1280, GetSystemMetrics(SM_CXSCREEN)); // the runner's Xvfb screen
    else
        EXPECT_EQ(nullptr, getenv("DISPLAY"));
}

} // namespace
