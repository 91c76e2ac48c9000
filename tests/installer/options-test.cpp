// tests/installer/options-test.cpp: the installer's command line into options, as a table of
// argument lists and what each gives: the action, the options, the property text or the fault.
#include "TolvStubOptions.h"

#include <zema/zema.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/** Parses the words as the installer's arguments (the program name first). */
struct PARSED
{
    std::vector<std::string> astrWords;
    std::vector<char *> apszArgs;
    STUBOPTIONS Opts;
    STUBACTION enmAction;

    explicit PARSED(const std::vector<std::string> &astrArgs)
    {
        astrWords.push_back("TolvSetup.exe");
        astrWords.insert(astrWords.end(), astrArgs.begin(), astrArgs.end());
        for (std::string &str : astrWords)
            apszArgs.push_back(str.data());
        apszArgs.push_back(nullptr);
        enmAction = stubParseCommandLine((int)astrWords.size(), apszArgs.data(), &Opts);
    }
};

std::string describe(const std::vector<std::string> &astrArgs)
{
    std::string str;
    for (const std::string &strArg : astrArgs)
        str += "[" + strArg + "] ";
    return str;
}

TEST(StubOptions, PropertyTextAsWindowsInstallerReadsIt)
{
    static const struct
    {
        std::vector<std::string> astrArgs;
        const char *pszProps;
    } s_aTests[] = {
        // A value with a blank, a tab or a quote is quoted, its quotes doubled.
        {{"/qn", "P=a b"}, "P=\"a b\""},
        {{"INSTALLDIR=C:\\Program Files\\Acme Test"},
         "INSTALLDIR=\"C:\\Program Files\\Acme Test\""},
        {{"ACMEMODE=two words", "P=say \"hi\" now"},
         "ACMEMODE=\"two words\" P=\"say \"\"hi\"\" now\""},
        {{"P=a\tb"}, "P=\"a\tb\""},
        // Without them it goes as it is, also an empty value.
        {{"P=1", "B="}, "P=1 B="},
        // After --msiparams too, which itself stays exactly as given (its callers quote).
        {{"--msiparams", "P=\"\"a b\"\"", "Q=c d"}, "P=\"\"a b\"\" Q=\"c d\""},
        {{"--msiparams", "P=\"a b\""}, "P=\"a b\""},
        // Bare words of another form after property text go as they are.
        {{"P=1", "word", "x y"}, "P=1 word x y"},
        {{"p=1 2", "--msiparams", "A=1"}, nullptr}, // a lower-case name is no property: refused
        // Command-line order, the options' own text among them; an uninstall ends it.
        {{"--reinstall", "--msiparams", "A=1", "B=2"}, "REINSTALLMODE=vomus REINSTALL=ALL A=1 B=2"},
        {{"/norestart", "P=1", "--uninstall", "--msiparams", "REMOVE=F"},
         "REBOOT=ReallySuppress P=1 REMOVE=F REMOVE=ALL"},
        // After "--" every argument is a bare one, switches too.
        {{"P=1", "--", "/bogus", "-x"}, "P=1 /bogus -x"},
    };
    for (const auto &t : s_aTests) {
        PARSED p(t.astrArgs);
        if (!t.pszProps) {
            EXPECT_EQ(STUBACTION_PARSE_ERROR, p.enmAction) << describe(t.astrArgs);
            continue;
        }
        ASSERT_EQ(STUBACTION_RUN, p.enmAction) << describe(t.astrArgs) << p.Opts.enmFault;
        EXPECT_STREQ(t.pszProps, p.Opts.szMsiProps) << describe(t.astrArgs);
    }
}

TEST(StubOptions, MsiexecSpellingsInAnyCase)
{
    static const struct
    {
        std::vector<std::string> astrArgs;
        bool fSilent, fPassive, fUninstall;
        const char *pszLog;
    } s_aTests[] = {
        {{"/qn"}, true, false, false, ""},
        {{"/QN"}, true, false, false, ""},
        {{"/Q"}, true, false, false, ""},
        {{"/qn+"}, true, false, false, ""},
        {{"/qn-"}, true, false, false, ""},
        {{"/Quiet"}, true, false, false, ""},
        {{"/qb"}, true, true, false, ""},
        {{"/qb-"}, true, true, false, ""},
        {{"/QB!"}, true, true, false, ""},
        {{"/qb+"}, true, true, false, ""},
        {{"/qr"}, true, true, false, ""},
        {{"/Passive"}, true, true, false, ""},
        {{"/qf"}, false, false, false, ""},
        {{"/X"}, false, false, true, ""},
        {{"/x", "/q"}, true, false, true, ""},
        // "/l" with any of the logging letters and modifiers, and a file: the run's log.
        {{"/l*v", "C:\\a.log"}, false, false, false, "C:\\a.log"},
        {{"/L*V", "C:\\a.log"}, false, false, false, "C:\\a.log"},
        {{"/l*vx", "a.log"}, false, false, false, "a.log"},
        {{"/lv", "a.log"}, false, false, false, "a.log"},
        {{"/l*", "a.log"}, false, false, false, "a.log"},
        {{"/l", "a.log"}, false, false, false, "a.log"},
        {{"/liwearucmopvx+!*", "a.log"}, false, false, false, "a.log"},
        {{"/Log", "a.log"}, false, false, false, "a.log"},
        {{"--LOG=a.log"}, false, false, false, "a.log"},
    };
    for (const auto &t : s_aTests) {
        PARSED p(t.astrArgs);
        ASSERT_EQ(STUBACTION_RUN, p.enmAction) << describe(t.astrArgs) << p.Opts.enmFault;
        EXPECT_EQ(t.fSilent, p.Opts.fSilent) << describe(t.astrArgs);
        EXPECT_EQ(t.fPassive, p.Opts.fPassive) << describe(t.astrArgs);
        EXPECT_EQ(t.fUninstall, p.Opts.fUninstall) << describe(t.astrArgs);
        EXPECT_STREQ(t.pszLog, p.Opts.szLogFile) << describe(t.astrArgs);
    }
}

TEST(StubOptions, FaultsStopTheParseWhereTheyAre)
{
    static const struct
    {
        std::vector<std::string> astrArgs;
        STUBPARSEFAULT enmFault;
        int rcParse;
        const char *pszArg; ///< the argument the fault names, if any
        bool fSilent;       ///< silent as far as the parse got
    } s_aTests[] = {
        {{"--bogus"}, STUBPARSEFAULT_UNKNOWN_OPTION, ERR_OPTION_UNKNOWN, "--bogus", false},
        {{"--silent", "-C"}, STUBPARSEFAULT_UNKNOWN_OPTION, ERR_OPTION_UNKNOWN, "-C", true},
        {{"-C", "--silent"}, STUBPARSEFAULT_UNKNOWN_OPTION, ERR_OPTION_UNKNOWN, "-C", false},
        {{"notaproperty"}, STUBPARSEFAULT_BAD_ARGUMENT, INF_NOT_AN_OPTION, "notaproperty", false},
        {{"/bogus"}, STUBPARSEFAULT_BAD_ARGUMENT, INF_NOT_AN_OPTION, "/bogus", false},
        // A switch after property text is refused as before it, never property text.
        {{"P=1", "/forcerestart"},
         STUBPARSEFAULT_BAD_ARGUMENT,
         INF_NOT_AN_OPTION,
         "/forcerestart",
         false},
        {{"--msiparams", "A=1", "/bogus"},
         STUBPARSEFAULT_BAD_ARGUMENT,
         INF_NOT_AN_OPTION,
         "/bogus",
         false},
        {{"P=1", "-bogus"}, STUBPARSEFAULT_UNKNOWN_OPTION, ERR_OPTION_UNKNOWN, "-bogus", false},
        {{"/l*v"}, STUBPARSEFAULT_BAD_ARGUMENT, ERR_OPTION_VALUE_MISSING, nullptr, false},
        {{"--log", ""}, STUBPARSEFAULT_LOG_NAME_EMPTY, ERR_BAD_ARGUMENT, nullptr, false},
        {{"--path", std::string(RT_PATH_BUFFER_SIZE, 'p')},
         STUBPARSEFAULT_PATH_TOO_LONG,
         ERR_BUFFER_TOO_SMALL,
         nullptr,
         false},
        {{"--msiparams", std::string(STUB_MSI_PROPS_SIZE, 'm')},
         STUBPARSEFAULT_PROPS_TOO_LONG,
         ERR_BUFFER_TOO_SMALL,
         nullptr,
         false},
        // Quoting doubles a value: what no longer fits is refused, never cut.
        {{"P=" + std::string(2100, '"')},
         STUBPARSEFAULT_PROPS_TOO_LONG,
         ERR_BUFFER_TOO_SMALL,
         nullptr,
         false},
        {{"--extract", "--uninstall"}, STUBPARSEFAULT_BAD_ARGUMENT, ERR_BAD_FLAGS, nullptr, false},
        {{"--reinstall", "--uninstall"},
         STUBPARSEFAULT_BAD_ARGUMENT,
         ERR_BAD_FLAGS,
         nullptr,
         false},
        {{"/x", "-f"}, STUBPARSEFAULT_BAD_ARGUMENT, ERR_BAD_FLAGS, nullptr, false},
        // A bare word after --uninstall is one before any property text: refused.
        {{"--uninstall", "word"}, STUBPARSEFAULT_BAD_ARGUMENT, INF_NOT_AN_OPTION, "word", false},
        // Not a public property name: lower case.
        {{"Foo=1"}, STUBPARSEFAULT_BAD_ARGUMENT, INF_NOT_AN_OPTION, "Foo=1", false},
        {{"/x", "-x"}, STUBPARSEFAULT_BAD_ARGUMENT, ERR_BAD_FLAGS, nullptr, false},
        {{"--wait-busy", "soon"},
         STUBPARSEFAULT_BAD_ARGUMENT,
         ERR_OPTION_VALUE_MALFORMED,
         nullptr,
         false},
    };
    for (const auto &t : s_aTests) {
        PARSED p(t.astrArgs);
        ASSERT_EQ(STUBACTION_PARSE_ERROR, p.enmAction) << describe(t.astrArgs);
        EXPECT_EQ(t.enmFault, p.Opts.enmFault) << describe(t.astrArgs);
        EXPECT_EQ(t.rcParse, p.Opts.rcParse) << describe(t.astrArgs);
        if (t.pszArg)
            EXPECT_STREQ(t.pszArg, p.Opts.pszArg) << describe(t.astrArgs);
        EXPECT_EQ(t.fSilent, p.Opts.fSilent) << describe(t.astrArgs);
    }
}

TEST(StubOptions, ActionsAndTheSecondCopysAnswer)
{
    static const struct
    {
        std::vector<std::string> astrArgs;
        STUBACTION enmAction;
        bool fMsiExitCodes; ///< a second copy answers 1618
        bool fSilent;
    } s_aTests[] = {
        {{}, STUBACTION_RUN, false, false},
        {{"--version"}, STUBACTION_VERSION, false, false},
        {{"-v"}, STUBACTION_VERSION, false, false},
        {{"-vv"}, STUBACTION_RUN, false, false}, // verbose twice
        {{"/?"}, STUBACTION_HELP, false, false},
        {{"-?"}, STUBACTION_HELP, false, false},
        {{"--help", "--bogus"}, STUBACTION_HELP, false, false}, // nothing after help is read
        {{"--version", "--silent"}, STUBACTION_VERSION, false, false},
        {{"--silent", "--version"}, STUBACTION_VERSION, false, true},
        // The second copy's answer: the option as far as the parse gets.
        {{"--silent", "--msi-exit-codes"}, STUBACTION_RUN, true, true},
        {{"--msiparams", "A=1", "word", "--msi-exit-codes"}, STUBACTION_RUN, true, false},
        {{"P=1", "--path=C:\\x", "-MSI-EXIT-CODES"}, STUBACTION_RUN, true, false},
        {{"--version", "--msi-exit-codes"}, STUBACTION_VERSION, false, false},
        {{"--bogus", "--msi-exit-codes"}, STUBACTION_PARSE_ERROR, false, false},
        {{"notaproperty", "--msi-exit-codes"}, STUBACTION_PARSE_ERROR, false, false},
        {{"--msi-exit-codes", "--bogus"}, STUBACTION_PARSE_ERROR, true, false},
    };
    for (const auto &t : s_aTests) {
        PARSED p(t.astrArgs);
        EXPECT_EQ(t.enmAction, p.enmAction) << describe(t.astrArgs);
        EXPECT_EQ(t.enmAction, p.Opts.enmAction) << describe(t.astrArgs);
        EXPECT_EQ(t.fMsiExitCodes, p.Opts.fMsiExitCodes) << describe(t.astrArgs);
        EXPECT_EQ(t.fSilent, p.Opts.fSilent) << describe(t.astrArgs);
    }
    PARSED Verbose({"-vv", "--verbose", "-c", "-x", "-l", "-r", "--path", "C:\\d"});
    EXPECT_EQ(3, Verbose.Opts.cVerbose);
    EXPECT_FALSE(Verbose.Opts.fInstallCerts);
    EXPECT_TRUE(Verbose.Opts.fExtractOnly && Verbose.Opts.fLoggingWanted
                && Verbose.Opts.fIgnoreReboot);
    EXPECT_STREQ("C:\\d", Verbose.Opts.szExtractDir);
    PARSED Defaults({});
    EXPECT_TRUE(Defaults.Opts.fInstallCerts);
    EXPECT_EQ(0u, Defaults.Opts.cSecWaitBusy);
    EXPECT_STREQ("", Defaults.Opts.szMsiProps);
}

} // namespace
