// tests/getopt/cmdline-test.cpp: splitting a command string in both quoting styles, in place and
// copying.
#include <gtest/gtest.h>

#include "internal/mem.h"

#include <zema/err.h>
#include <zema/getopt.h>
#include <zema/mem.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

/** Splits pszCmdLine both ways, checks that both give the same arguments and that every
 *  argument of the copy lies in its one block, and returns them joined as "[a][b]". */
std::string split(const char *pszCmdLine, uint32_t fStyle, const char *pszSeparators = nullptr)
{
    std::string strResult[2];
    for (int iPass = 0; iPass < 2; iPass++) {
        uint32_t const fFlags = fStyle | (iPass ? RTCMDLINE_F_IN_PLACE : 0);
        std::vector<char> vecBuf(pszCmdLine, pszCmdLine + strlen(pszCmdLine) + 1);
        char **papszArgs = nullptr;
        int cArgs = -1;
        int rc = RTCmdLineSplit(&papszArgs, &cArgs, vecBuf.data(), fFlags, pszSeparators);
        if (rc != SUCCESS)
            return "status " + std::to_string(rc);
        EXPECT_EQ(nullptr, papszArgs[cArgs]);
        const char *pchBlock = iPass ? vecBuf.data() : (cArgs ? papszArgs[0] : nullptr);
        for (int i = 0; i < cArgs; i++) {
            strResult[iPass] += "[" + std::string(papszArgs[i]) + "]";
            EXPECT_GE(papszArgs[i], pchBlock);
            EXPECT_LE(papszArgs[i] + strlen(papszArgs[i]), pchBlock + strlen(pszCmdLine));
        }
        if (cArgs > 0) {
            EXPECT_EQ(pchBlock, papszArgs[0]) << "the first argument starts the block";
        }
        if (!iPass && cArgs > 0)
            RTMemBlockFree(papszArgs[0]);
        RTMemBlockFree(papszArgs);
    }
    EXPECT_EQ(strResult[0], strResult[1]) << "in place and copying differ for: " << pszCmdLine;
    return strResult[0];
}

TEST(CmdLineSplit, BourneShellStyle)
{
    static const struct
    {
        const char *pszIn, *pszOut;
    } s_aCases[] = {
        {"a 'b c' \"d\\\"e\" f\\ g", "[a][b c][d\"e][f g]"}, // quotes and escapes
        {"\"x\\qy\"", "[x\\qy]"},                            // unknown escape in "" is kept
        {"'x\\qy'", "[x\\qy]"},                              // '' copies everything
        {"\"a\\$b\\`c\\\\d\"", "[a$b`c\\d]"},                // the escapes "" knows
        {"x\\", "[x]"},                                      // backslash at the very end
        {"a\\\\b", "[a\\b]"},
        {"''", "[]"},           // an empty argument
        {"'a'\"b\"c", "[abc]"}, // sections join one argument
        {"'open", "[open]"},    // unterminated quote
        {"\"a\\", "[a\\]"},
        {"  a\t\tb\r\n", "[a][b]"},
        {"\xc3\xa4 \\\xc3\xb6", "[\xc3\xa4][\xc3\xb6]"}, // escaped multi-byte character
    };
    for (const auto &t : s_aCases)
        EXPECT_EQ(t.pszOut, split(t.pszIn, RTCMDLINE_STYLE_BOURNE)) << "input: " << t.pszIn;
}

TEST(CmdLineSplit, MicrosoftStyle)
{
    static const struct
    {
        const char *pszIn, *pszOut;
    } s_aCases[] = {
        {"\"a b\" c", "[a b][c]"},
        {"a\\\\\\\"b", "[a\\\"b]"},         // three backslashes, quote: one plus a literal quote
        {"a\\\\\\\\\"b c\"", "[a\\\\b c]"}, // four backslashes, quote: two and a quote
        {"\"a\"\"b\"", "[a\"b]"},           // a doubled quote inside quotes
        {"a\\b", "[a\\b]"},                 // backslashes without a quote stay
        {"a\\\\", "[a\\\\]"},
        {"\\\"", "[\"]"},
        {"\"\"", "[]"},
        {"\"a b", "[a b]"}, // unterminated quote
        {"C:\\Program Files\\x.exe --path \"C:\\a b\\\\\"",
         "[C:\\Program][Files\\x.exe][--path][C:\\a b\\]"},
        {"a\"b c\"d", "[ab cd]"},
    };
    for (const auto &t : s_aCases)
        EXPECT_EQ(t.pszOut, split(t.pszIn, RTCMDLINE_STYLE_MS)) << "input: " << t.pszIn;
}

TEST(CmdLineSplit, SeparatorsAndEmptyInput)
{
    EXPECT_EQ("[a][b][c]", split("a,b,,c", RTCMDLINE_STYLE_MS, ","));
    EXPECT_EQ("[a b][c]", split("a b,c", RTCMDLINE_STYLE_BOURNE, ","));
    EXPECT_EQ("[a][b]", split("a\xc2\xb7"
                              "b",
                              RTCMDLINE_STYLE_MS, "\xc2\xb7")); // U+00B7
    EXPECT_EQ("[a\xc2\xb7][c]", split("a\xc2\xb7\xe2\x80\x83"
                                      "c",
                                      RTCMDLINE_STYLE_MS,
                                      "\xe2\x80\x83")); // U+2003 only
    EXPECT_EQ("", split("", RTCMDLINE_STYLE_MS));
    EXPECT_EQ("", split(" \t\r\n ", RTCMDLINE_STYLE_BOURNE));

    char **papszArgs = nullptr;
    int cArgs = -1;
    ASSERT_EQ(SUCCESS, RTCmdLineSplit(&papszArgs, &cArgs, "   ", RTCMDLINE_STYLE_MS, nullptr));
    EXPECT_EQ(0, cArgs);
    ASSERT_NE(nullptr, papszArgs);
    EXPECT_EQ(nullptr, papszArgs[0]);
    RTMemBlockFree(papszArgs);
}

TEST(CmdLineSplit, FillsAndGrowsTheArgumentArray)
{
    // The array holds 32 entries and grows by 32: exactly full, one short and one over, each
    // with its terminating null (split checks it).
    for (int cArgs : {31, 32, 33, 63, 64, 65, 100}) {
        std::string strIn, strExpected;
        for (int i = 0; i < cArgs; i++) {
            strIn += "a" + std::to_string(i) + " ";
            strExpected += "[a" + std::to_string(i) + "]";
        }
        EXPECT_EQ(strExpected, split(strIn.c_str(), RTCMDLINE_STYLE_MS)) << cArgs;
        EXPECT_EQ(strExpected, split(strIn.c_str(), RTCMDLINE_STYLE_BOURNE)) << cArgs;
    }
}

TEST(CmdLineSplit, RejectsBadArgumentsAndInvalidUtf8)
{
    char **papszArgs = (char **)0x1234;
    int cArgs = 77;
    EXPECT_EQ(ERR_BAD_FLAGS, RTCmdLineSplit(&papszArgs, &cArgs, "a", 2, nullptr));
    EXPECT_EQ(ERR_BAD_FLAGS, RTCmdLineSplit(&papszArgs, &cArgs, "a", 3, nullptr));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTCmdLineSplit(&papszArgs, &cArgs, "a", 0, ""));
    EXPECT_EQ(nullptr, papszArgs);
    EXPECT_EQ(0, cArgs);

    // Invalid UTF-8 after a good argument: the decoder's status, and in place the input is left
    // as it was. (Leaks would show under the sanitizers.)
    char szIn[] = "good \"x\" \xc3(";
    char szCopy[sizeof(szIn)];
    memcpy(szCopy, szIn, sizeof(szIn));
    for (uint32_t fFlags : {0u, 1u, 4u, 5u}) {
        papszArgs = (char **)0x1234;
        EXPECT_EQ(ERR_MALFORMED_UTF8, RTCmdLineSplit(&papszArgs, &cArgs, szIn, fFlags, nullptr))
            << "flags " << fFlags;
        EXPECT_EQ(nullptr, papszArgs);
        EXPECT_EQ(0, memcmp(szIn, szCopy, sizeof(szIn)));
    }
}

TEST(CmdLineSplit, OutOfMemoryFreesEverything)
{
    std::string strIn;
    for (int i = 0; i < 40; i++)
        strIn += "x ";
    char **papszArgs;
    int cArgs;
    rtMemBlockFailAfter(0); // the copy
    EXPECT_EQ(ERR_NO_MEMORY_FOR_UTF8,
              RTCmdLineSplit(&papszArgs, &cArgs, strIn.c_str(), 0, nullptr));
    rtMemBlockFailAfter(1); // the first array
    EXPECT_EQ(ERR_OUT_OF_MEMORY, RTCmdLineSplit(&papszArgs, &cArgs, strIn.c_str(), 0, nullptr));
    rtMemBlockFailAfter(2); // the growth past 32
    EXPECT_EQ(ERR_OUT_OF_MEMORY, RTCmdLineSplit(&papszArgs, &cArgs, strIn.c_str(), 0, nullptr));
    rtMemBlockFailAfter(0); // in place: the array only
    std::vector<char> vecBuf(strIn.begin(), strIn.end());
    vecBuf.push_back('\0');
    EXPECT_EQ(ERR_OUT_OF_MEMORY,
              RTCmdLineSplit(&papszArgs, &cArgs, vecBuf.data(), RTCMDLINE_F_IN_PLACE, nullptr));
    rtMemBlockFailAfter(UINT32_MAX);
    EXPECT_EQ(nullptr, papszArgs);
}

} // namespace
