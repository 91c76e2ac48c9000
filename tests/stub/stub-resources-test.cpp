// The installer's own resources, read the way Windows reads them: the icon group, the version
// block and the application manifest.
#include <windows.h>

#include <zema/init.h>

#include <gtest/gtest.h>

#include "../winhostpath.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

/** The program links the runtime, whose lazy imports take its user32 calls (DestroyIcon) too;
 *  they need the runtime started. */
class RuntimeStarted : public testing::Environment
{
    void SetUp() override { ASSERT_EQ(SUCCESS, RTR3InitProgram(0, nullptr, 0)); }
};
testing::Environment *const g_pRuntime = testing::AddGlobalTestEnvironment(new RuntimeStarted);

/** The installer under test, as a Windows path. */
std::wstring stubPath()
{
    return testHostPathFromEnv("ZEMA_TOLVSTUB");
}

class StubResources : public ::testing::Test
{
protected:
    // A fatal assertion here makes googletest skip the test body but still run TearDown, so the
    // tests can rely on a loaded module.
    void SetUp() override
    {
        m_wstrPath = stubPath();
        ASSERT_FALSE(m_wstrPath.empty()) << "ZEMA_TOLVSTUB is not set";
        // Maps the installer for resource lookups only: none of its code runs. The handle must not
        // be used for calling into it.
        m_hModule = LoadLibraryExW(m_wstrPath.c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(nullptr, m_hModule) << "error " << GetLastError();
    }
    void TearDown() override
    {
        // Still null when SetUp stopped before or at the load.
        if (m_hModule)
            FreeLibrary(m_hModule);
    }

    /** The bytes of one resource, empty when it is missing. */
    std::string resource(LPCWSTR pwszName, LPCWSTR pwszType)
    {
        // Neither handle is freed: the data belongs to the mapped module and lasts until
        // FreeLibrary. The returned string is a copy.
        HRSRC hRsrc = FindResourceW(m_hModule, pwszName, pwszType);
        if (!hRsrc)
            return std::string();
        HGLOBAL hData = LoadResource(m_hModule, hRsrc);
        const char *pb = hData ? static_cast<const char *>(LockResource(hData)) : nullptr;
        // The explicit length matters because binary resources can contain zero bytes, which would
        // cut the string short.
        return pb ? std::string(pb, SizeofResource(m_hModule, hRsrc)) : std::string();
    }

    std::wstring m_wstrPath;
    HMODULE m_hModule = nullptr;
};

#pragma pack(push, 2)
// Packing to 2 keeps this at 14 bytes, as stored in the resource. Default alignment would pad it
// to 16 and shift every entry after the first.
struct ICONGROUPENTRY
{
    BYTE bWidth, bHeight, bColorCount, bReserved;
    WORD wPlanes, wBitCount;
    DWORD cbBytesInRes;
    WORD nId;
};
struct ICONGROUPHEADER
{
    WORD idReserved, idType, idCount;
};
#pragma pack(pop)

/** The icon as Windows draws it at cPixels: onto a DIB of the background colour crBack
 *  (0x00RRGGBB), its pixels top-down as 0x00RRGGBB; empty when drawing fails. */
std::vector<DWORD> drawIcon(HICON hIcon, int cPixels, DWORD crBack)
{
    BITMAPINFO Info = {};
    Info.bmiHeader.biSize = sizeof(Info.bmiHeader);
    Info.bmiHeader.biWidth = cPixels;
    Info.bmiHeader.biHeight = -cPixels; // top-down
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 32;
    Info.bmiHeader.biCompression = BI_RGB;
    void *pvBits = nullptr;
    HDC hDc = CreateCompatibleDC(nullptr);
    HBITMAP hBmp = CreateDIBSection(hDc, &Info, DIB_RGB_COLORS, &pvBits, nullptr, 0);
    std::vector<DWORD> aPixels;
    if (hDc && hBmp && pvBits) {
        HGDIOBJ hOld = SelectObject(hDc, hBmp);
        DWORD *pPixels = static_cast<DWORD *>(pvBits);
        std::fill(pPixels, pPixels + cPixels * cPixels, crBack);
        if (DrawIconEx(hDc, 0, 0, hIcon, cPixels, cPixels, 0, nullptr, DI_NORMAL)) {
            GdiFlush();
            for (int i = 0; i < cPixels * cPixels; i++)
                aPixels.push_back(pPixels[i] & 0xffffff);
        }
        SelectObject(hDc, hOld);
    }
    if (hBmp)
        DeleteObject(hBmp);
    if (hDc)
        DeleteDC(hDc);
    return aPixels;
}

/** Every image is PNG (a bitmap's pixels in a fraction of its bytes); Windows makes an icon of
 *  each at its size, which draws the picture: the same colours at every size, in the right
 *  channels, and no colour where the rounded square leaves its corner free. */
TEST_F(StubResources, IconGroup101HoldsTenPngImagesFrom16To256Pixels)
{
    std::string strGroup = resource(MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    ASSERT_GE(strGroup.size(), sizeof(ICONGROUPHEADER));
    auto *pHdr = reinterpret_cast<const ICONGROUPHEADER *>(strGroup.data());
    EXPECT_EQ(1, pHdr->idType);
    ASSERT_EQ(10, pHdr->idCount);
    ASSERT_EQ(sizeof(ICONGROUPHEADER) + 10 * sizeof(ICONGROUPENTRY), strGroup.size());
    auto *paEntries = reinterpret_cast<const ICONGROUPENTRY *>(pHdr + 1);
    // Where the drawing has which colour, as fractions of the size, and the test of a pixel
    // there (0x00RRGGBB; small sizes blend neighbouring areas, so the tests are loose).
    static const struct
    {
        double x, y;
        const char *pszWhat;
        bool (*pfnOk)(DWORD crPixel, DWORD crBack);
    } s_aProbes[] = {
        {0.0, 0.0, "the corner shows the background",
         [](DWORD cr, DWORD crBack) { return cr == crBack; }},
        {0.2, 0.55, "the square is blue (#1d5c96)",
         [](DWORD cr, DWORD) { return (cr & 0xff) > (cr >> 16) + 64; }},
        {0.5, 0.6, "the letter's stem is near white (#f2f5f8)",
         [](DWORD cr, DWORD) {
             return (cr >> 16) > 0xc0 && ((cr >> 8) & 0xff) > 0xc0 && (cr & 0xff) > 0xc0;
         }},
        {0.69, 0.71, "the triangle is orange (#f5a623)",
         [](DWORD cr, DWORD) { return (cr >> 16) > (cr & 0xff) + 64; }},
    };
    std::set<int> setSizes;
    for (int i = 0; i < 10; i++) {
        int cPixels = paEntries[i].bWidth ? paEntries[i].bWidth : 256; // 0 stands for 256
        setSizes.insert(cPixels);
        std::string strImage = resource(MAKEINTRESOURCEW(paEntries[i].nId), RT_ICON);
        EXPECT_EQ(paEntries[i].cbBytesInRes, strImage.size()) << "image " << paEntries[i].nId;
        static const char s_abPng[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
        EXPECT_EQ(0, strImage.compare(0, 8, s_abPng, 8)) << cPixels << " pixels: not PNG";
        constexpr DWORD kIconFormatVersion = 0x00030000; // of icon resources since Windows 3
        HICON hIcon = CreateIconFromResourceEx(reinterpret_cast<BYTE *>(strImage.data()),
                                               (DWORD)strImage.size(), TRUE, kIconFormatVersion,
                                               cPixels, cPixels, 0);
        EXPECT_NE(nullptr, hIcon) << cPixels << " pixels, error " << GetLastError();
        if (!hIcon)
            continue;
        for (DWORD crBack : {0x000000u, 0xffffffu}) {
            std::vector<DWORD> aPixels = drawIcon(hIcon, cPixels, crBack);
            ASSERT_EQ(size_t(cPixels * cPixels), aPixels.size()) << cPixels << " pixels";
            for (const auto &t : s_aProbes) {
                int x = int(t.x * cPixels), y = int(t.y * cPixels);
                DWORD cr = aPixels[size_t(y) * cPixels + x];
                EXPECT_TRUE(t.pfnOk(cr, crBack))
                    << cPixels << " pixels, background " << std::hex << crBack << ": " << t.pszWhat
                    << ", but (" << std::dec << x << "," << y << ") is " << std::hex << cr;
            }
        }
        DestroyIcon(hIcon);
    }
    EXPECT_EQ((std::set<int>{16, 20, 24, 32, 40, 48, 64, 96, 128, 256}), setSizes);
}

TEST_F(StubResources, VersionBlockCarriesProductVersionAndDescription)
{
    DWORD dwHandle = 0;
    DWORD cb = GetFileVersionInfoSizeW(m_wstrPath.c_str(), &dwHandle);
    ASSERT_NE(0u, cb) << "error " << GetLastError();
    std::vector<BYTE> abInfo(cb);
    ASSERT_TRUE(GetFileVersionInfoW(m_wstrPath.c_str(), 0, cb, abInfo.data()));

    VS_FIXEDFILEINFO *pFixed = nullptr;
    UINT cbFixed = 0;
    // VerQueryValueW returns pointers into abInfo, so the buffer must outlive them and nothing is
    // freed separately.
    ASSERT_TRUE(VerQueryValueW(abInfo.data(), L"\\", (void **)&pFixed, &cbFixed));
    static const unsigned s_auParts[] = {TOLVSTUB_VERSION_PARTS};
    // Two 16-bit parts share each DWORD: parts 1, 2, 3, 4 would give 0x00010002 here and
    // 0x00030004 below.
    EXPECT_EQ((s_auParts[0] << 16) | s_auParts[1], pFixed->dwFileVersionMS);
    EXPECT_EQ((s_auParts[2] << 16) | s_auParts[3], pFixed->dwFileVersionLS);
    EXPECT_EQ(pFixed->dwFileVersionMS, pFixed->dwProductVersionMS);
    EXPECT_EQ(pFixed->dwFileVersionLS, pFixed->dwProductVersionLS);

    // The empty wide literal before TOLVSTUB_VERSION makes the joined string wide.
    static const struct
    {
        const wchar_t *pwszKey, *pwszValue;
    } s_aStrings[] = {
        {L"FileDescription", L"Tolvane Installer"},
        {L"ProductVersion", L"" TOLVSTUB_VERSION},
        {L"FileVersion", L"" TOLVSTUB_VERSION},
    };
    for (const auto &t : s_aStrings) {
        std::wstring wstrQuery = std::wstring(L"\\StringFileInfo\\040904B0\\") + t.pwszKey;
        wchar_t *pwsz = nullptr;
        UINT cch = 0;
        ASSERT_TRUE(VerQueryValueW(abInfo.data(), wstrQuery.c_str(), (void **)&pwsz, &cch))
            << "missing version string";
        EXPECT_STREQ(t.pwszValue, pwsz);
    }
}

TEST_F(StubResources, ManifestAsksForCommonControls6AndPerMonitorDpiV2)
{
    std::string strManifest = resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_FALSE(strManifest.empty());
    size_t offCc = strManifest.find("name=\"Microsoft.Windows.Common-Controls\"");
    ASSERT_NE(std::string::npos, offCc);
    // Limits the version search to the same element, so another assembly's version cannot satisfy
    // it. The version attribute has to follow the name.
    size_t offEnd = strManifest.find("/>", offCc);
    EXPECT_NE(std::string::npos,
              strManifest.substr(offCc, offEnd - offCc).find("version=\"6.0.0.0\""));
    // Matches only when PerMonitorV2 is the element's whole text; a list such as "PerMonitorV2,
    // PerMonitor" would fail.
    EXPECT_NE(std::string::npos, strManifest.find(">PerMonitorV2<"));
}

} // namespace
