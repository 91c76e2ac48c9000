// tests/stream/message-test.cpp: program messages and the option parser's error line, read back
// from the standard streams pointed at files.
#include <gtest/gtest.h>

#include "internal/mem.h"
#include "internal/procinfo.h"
#include "stream-testutil.h"

#include <zema/err.h>
#include <zema/getopt.h>
#include <zema/message.h>

#include <string>

namespace {

// Points the standard streams at two files for the length of each test, so that expectations can
// compare the exact bytes printed.
class ProgMsg : public ::testing::Test
{
protected:
    // Later tests expect lines starting with a bare colon, which holds only while no executable
    // name is recorded.
    void TearDown() override { rtProcInfoSetExePath(""); }

    // Member order matters: the redirect takes both streams, so they must be constructed before it
    // and, as destruction runs in reverse, outlive it.
    TestStream m_Out{"msg-out.txt"};
    TestStream m_Err{"msg-err.txt"};
    StdStreamsRedirect m_Redirect{m_Out.get(), m_Err.get()};
};

TEST_F(ProgMsg, ErrorLinesBeforeInitialisationHaveAnEmptyName)
{
    static const struct
    {
        const char *pszText, *pszExpected;
    } s_aCases[] = {
        {"a", ": error: a\n"},
        {"a\nb", ": error: a\n: error: b\n"},     // one line per text line
        {"a\n\nb", ": error: a\n\n: error: b\n"}, // an empty line is bare
        {"a\n", ": error: a\n"},                  // a final line feed adds nothing
        {"a\n\n", ": error: a\n\n"},
        {"\na", "\n: error: a\n"},
        {"\n", "\n"}, // one bare empty line
        {"", ""},     // formatted to nothing: no line at all
    };
    // The file is never emptied between rows, so the expected text grows as well: after two rows
    // it holds the line of the first and both lines of the second.
    std::string strExpected;
    for (const auto &t : s_aCases) {
        EXPECT_EQ(0, RTProgMsgError("%s", t.pszText));
        strExpected += t.pszExpected;
        EXPECT_EQ(strExpected, m_Err.contents()) << "text: [" << t.pszText << "]";
    }
    EXPECT_EQ("", m_Out.contents());
}

TEST_F(ProgMsg, FormatIsTheTextNotTheArgument)
{
    // Splitting into lines happens after formatting: the last call yields three prefixed lines,
    // one break coming from the format and one from the argument. The first three calls together
    // give one prefixed line and two bare line feeds.
    EXPECT_EQ(0, RTProgMsgError("one\n"));
    EXPECT_EQ(0, RTProgMsgError("\n"));
    EXPECT_EQ(0, RTProgMsgError(""));
    EXPECT_EQ(0, RTProgMsgError("%d%%\n%s", 50, "x\ny"));
    EXPECT_EQ(": error: one\n\n\n: error: 50%\n: error: x\n: error: y\n", m_Err.contents());
}

TEST_F(ProgMsg, UnformattableTextStillReachesTheUser)
{
    RTStreamPrintf(m_Err.get(), "%s", ""); // the print lock exists before memory runs out
    // From here on the message cannot be formatted into memory, so it goes out unsplit. The prefix
    // therefore appears once, the c gets none, and since the first text already contains a line
    // feed, the second message follows directly after the c.
    rtMemBlockFailAfter(0);
    RTProgMsgError("a%sb\nc", "X"); // the raw output, which has its own line feed
    RTProgMsgError("x");            // one is added
    // Lifts the limit again, so that it does not carry over into later tests.
    rtMemBlockFailAfter(UINT32_MAX);
    EXPECT_EQ(": error: aXb\nc: error: x\n", m_Err.contents());
}

TEST_F(ProgMsg, InfoGoesToStandardOutput)
{
    EXPECT_EQ(0, RTProgMsgInfo("reboot %s\nlater", "now"));
    EXPECT_EQ(": info: reboot now\n: info: later\n", m_Out.contents());
    EXPECT_EQ("", m_Err.contents());
}

TEST_F(ProgMsg, NameIsTheExecutablesFileName)
{
    // Only the part after the last separator is used, and it is repeated on each line of a
    // message.
    ASSERT_EQ(SUCCESS, rtProcInfoSetExePath("C:\\Program Files\\setup.exe"));
    RTProgMsgError("a\nb");
    RTProgMsgInfo("c");
    EXPECT_EQ("setup.exe: error: a\nsetup.exe: error: b\n", m_Err.contents());
    EXPECT_EQ("setup.exe: info: c\n", m_Out.contents());
}

TEST_F(ProgMsg, InitFailedAlwaysGivesThree)
{
    // Without a recorded name the line starts directly with "fatal error", with no leading colon
    // as in the other messages. A path ending in a separator has an empty name part and gives the
    // same form. The status changes the text but not the result of 3.
    EXPECT_EQ(3, RTProgMsgInitFailed(ERR_OUT_OF_MEMORY));
    ASSERT_EQ(SUCCESS, rtProcInfoSetExePath("C:\\dir\\setup.exe"));
    EXPECT_EQ(3, RTProgMsgInitFailed(ERR_WRONG_STATE));
    ASSERT_EQ(SUCCESS, rtProcInfoSetExePath("C:\\dir\\")); // a path without a name part
    EXPECT_EQ(3, RTProgMsgInitFailed(ERR_BAD_FLAGS));
    EXPECT_EQ("fatal error: RTR3Init: ERR_OUT_OF_MEMORY\n"
              "setup.exe: fatal error: RTR3Init: ERR_WRONG_STATE\n"
              "fatal error: RTR3Init: ERR_BAD_FLAGS\n",
              m_Err.contents());
}

TEST_F(ProgMsg, OptParsePrintErrorLines)
{
    RTOPTIONDEF Def = {"--path", 'p', RTOPT_KIND_STRING};
    RTOPTIONDEF Nameless = {nullptr, 'z', RTOPT_KIND_UINT8};
    static char s_szBare[] = "B=2", s_szBogus[] = "--bogus";
    static const struct
    {
        int rc;
        // Selects what the value holds when the error is printed, since the text depends on both
        // the code and the matched definition.
        int iValue; // 0: text, 1: Def, 2: Nameless, 3: nothing
        const char *pszExpected;
    } s_aCases[] = {
        {INF_NOT_AN_OPTION, 0, "Invalid parameter: B=2"},
        {'x', 3, "Unhandled option: -x"}, // printable identifiers as letters
        {'!', 3, "Unhandled option: -!"},
        {'~', 3, "Unhandled option: -~"},
        {' ', 3, "Unhandled option: 32 (0x20)"}, // the blank is not printable here
        {127, 3, "Unhandled option: 127 (0x7f)"},
        {1000, 3, "Unhandled option: 1000 (0x3e8)"},
        {ERR_OPTION_UNKNOWN, 0, "Unknown option: '--bogus'"},
        {ERR_OPTION_VALUE_MISSING, 3, "The option requires a value"}, // no definition
        {0, 3, "Success"},
        {ERR_OPTION_VALUE_MALFORMED, 1, "The value given '--path' has an invalid format."},
        {ERR_OPTION_VALUE_MISSING, 1, "--path: The option requires a value"},
        {ERR_OPTION_INDEX_MISSING, 1, "--path: The option requires an index"},
        {ERR_INCONSISTENT, 1, "--path: Internal error"},
        {ERR_INCONSISTENT, 2, "<NULL>: Internal error"}, // a short-only definition
    };
    // Collects the expected lines of all rows so far, as the error file does.
    std::string strExpected;
    for (const auto &t : s_aCases) {
        // Zeroed for each row, so kind 3 really has no definition and nothing remains from the
        // previous row.
        RTOPTIONVALUE Value = {};
        if (t.iValue == 0)
            Value.pszText = t.rc == INF_NOT_AN_OPTION ? s_szBare : s_szBogus;
        else if (t.iValue == 1)
            Value.pMatchedDef = &Def;
        else if (t.iValue == 2)
            Value.pMatchedDef = &Nameless;
        // The result is 2 for every row, even for status 0, which prints "Success".
        EXPECT_EQ(2, RTOptParsePrintError(t.rc, &Value));
        strExpected += std::string(": error: ") + t.pszExpected + "\n";
        EXPECT_EQ(strExpected, m_Err.contents()) << "result " << t.rc;
    }
}

// Runs the parser and the printer together, where the table above fills in the value by hand.
TEST_F(ProgMsg, PathAsLastArgumentPrintsNameAndStatusText)
{
    ASSERT_EQ(SUCCESS, rtProcInfoSetExePath("C:\\x\\TolvStub.exe"));
    static const RTOPTIONDEF s_aDefs[] = {{"--path", 'p', RTOPT_KIND_STRING}};
    char szProg[] = "TolvStub.exe", szPath[] = "--path";
    char *apszArgs[] = {szProg, szPath, nullptr};
    RTOPTIONSTATE State;
    // Parsing starts after the program name, so the option is the first argument read and nothing
    // follows it that could serve as its value.
    ASSERT_EQ(SUCCESS, RTOptParseInit(&State, 2, apszArgs, s_aDefs, 1, 1, 0));
    RTOPTIONVALUE Value;
    int rc = RTOptParseNext(&State, &Value);
    EXPECT_EQ(ERR_OPTION_VALUE_MISSING, rc);
    // The name in the line comes from the definition the parser left in the value despite failing,
    // so the same value must be passed on unchanged.
    EXPECT_EQ(2, RTOptParsePrintError(rc, &Value));
    EXPECT_EQ("TolvStub.exe: error: --path: The option requires a value\n", m_Err.contents());
}

} // namespace
