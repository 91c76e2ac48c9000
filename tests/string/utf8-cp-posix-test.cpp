// tests/string/utf8-cp-posix-test.cpp: the host build's current code page is UTF-8, so the
// code-page conversions only validate and copy.
#include <zema/err.h>
#include <zema/string.h>
#include <zema/utf8.h>

#include <gtest/gtest.h>

namespace {

const char g_szTag[] = "tests/string/utf8-cp-posix-test";

} // namespace

TEST(CurrentCodePage, HostOnlyValidatesAndCopies)
{
    static const struct
    {
        const char *psz;
        int rc;
    } s_aTests[] = {
        {"", SUCCESS},                                 // empty copy
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", SUCCESS},     // copied as it is
        {"caf\xE9", ERR_MALFORMED_UTF8},               // a 1252 byte is no UTF-8
        {"\xEF\xBF\xBF", ERR_NONCHARACTER_CODE_POINT}, // validated fully
    };
    for (const auto &t : s_aTests) {
        for (int iDir = 0; iDir < 2; iDir++) {
            char *psz = reinterpret_cast<char *>(&psz);
            int rc = iDir == 0 ? RTStrFromCurrentCP(&psz, t.psz, g_szTag)
                               : RTStrToCurrentCP(&psz, t.psz, g_szTag);
            EXPECT_EQ(t.rc, rc) << (iDir ? "to " : "from ") << t.psz;
            if (t.rc == SUCCESS) {
                ASSERT_NE(nullptr, psz);
                EXPECT_NE(t.psz, psz) << "a copy, not the input";
                EXPECT_STREQ(t.psz, psz);
            } else
                EXPECT_EQ(nullptr, psz);
            RTStrRelease(psz);
        }
    }
}
