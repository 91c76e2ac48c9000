// tests/win/utf8-win-test.cpp: the code-page conversions under the code page Wine reports, and the
// UTF-16 converters checked against the platform's own UTF-8 conversion.
#include <zema/err.h>
#include <zema/string.h>
#include <zema/utf8.h>

#include "internal/win.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

const char g_szTag[] = "tests/win/utf8-win-test";

} // namespace

// Wine derives the ANSI code page from the Unix locale; this test runs with LANG=C, for which
// Wine reports 1252, as real Windows does in a Western European setting.
TEST(CurrentCodePage, ConvertsThroughCodePage1252)
{
    ASSERT_EQ(1252u, ::GetACP()) << "the runner's locale should give Windows-1252";

    char *psz = nullptr;
    ASSERT_EQ(SUCCESS, RTStrFromCurrentCP(&psz, "caf\xE9 \x80", g_szTag));
    EXPECT_STREQ("caf\xC3\xA9 \xE2\x82\xAC", psz) << "é and the euro sign of 1252";
    RTStrRelease(psz);

    ASSERT_EQ(SUCCESS, RTStrToCurrentCP(&psz, "caf\xC3\xA9 \xE2\x82\xAC", g_szTag));
    EXPECT_STREQ("caf\xE9 \x80", psz);
    RTStrRelease(psz);

    // Cyrillic Zhe has no 1252 form: the system's default character takes its place.
    ASSERT_EQ(SUCCESS, RTStrToCurrentCP(&psz, "x\xD0\x96y", g_szTag));
    EXPECT_STREQ("x?y", psz);
    RTStrRelease(psz);

    ASSERT_EQ(SUCCESS, RTStrFromCurrentCP(&psz, "", g_szTag));
    EXPECT_STREQ("", psz);
    RTStrRelease(psz);

    psz = reinterpret_cast<char *>(&psz);
    EXPECT_EQ(ERR_SURROGATE_CODE_POINT, RTStrToCurrentCP(&psz, "\xED\xA0\x80", g_szTag));
    EXPECT_EQ(nullptr, psz) << "invalid UTF-8 is refused before the platform sees it";
}

TEST(Utf16Platform, AgreesWithMultiByteToWideChar)
{
    static const char *const s_apsz[] = {
        "plain ASCII text that is longer than one sixteen-byte block",
        "caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD\xE6\x96\x87", // two- and three-byte forms
        "\xF0\x9F\x98\x80 and \xF4\x8F\xBF\xBF",             // surrogate pairs
    };
    for (const char *psz : s_apsz) {
        WCHAR wszPlatform[128];
        int cwc = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, psz, -1, wszPlatform,
                                        (int)RT_ELEMENTS(wszPlatform));
        ASSERT_GT(cwc, 0) << psz;
        RTUTF16 *pwsz = nullptr;
        ASSERT_EQ(SUCCESS, RTStrToUtf16(psz, &pwsz, g_szTag)) << psz;
        EXPECT_EQ((size_t)cwc - 1, RTUtf16Len(pwsz)) << psz;
        EXPECT_EQ(0, memcmp(wszPlatform, pwsz, (size_t)cwc * sizeof(WCHAR))) << psz;

        char *pszBack = nullptr;
        ASSERT_EQ(SUCCESS, RTUtf16ConvToUtf8(wszPlatform, &pszBack, g_szTag)) << psz;
        EXPECT_STREQ(psz, pszBack);
        RTStrRelease(pszBack);
        RTUtf16Free(pwsz);
    }
}
