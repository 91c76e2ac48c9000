// tests/getopt/getopt-test.cpp: the option parser, driven by tables of argument vectors and the
// rendered sequence of results they must give.
#include <gtest/gtest.h>

#include <zema/err.h>
#include <zema/getopt.h>

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

/** The installer's table, in its order. */
const RTOPTIONDEF g_aInstallerDefs[] = {
    {"--extract", 'x', RTOPT_KIND_NOTHING},
    {"-extract", 'x', RTOPT_KIND_NOTHING},
    {"/extract", 'x', RTOPT_KIND_NOTHING},
    {"--silent", 's', RTOPT_KIND_NOTHING},
    {"-silent", 's', RTOPT_KIND_NOTHING},
    {"/silent", 's', RTOPT_KIND_NOTHING},
    {"--no-silent-cert", 'c', RTOPT_KIND_NOTHING},
    {"-no-silent-cert", 'c', RTOPT_KIND_NOTHING},
    {"/no-silent-cert", 'c', RTOPT_KIND_NOTHING},
    {"--logging", 'l', RTOPT_KIND_NOTHING},
    {"-logging", 'l', RTOPT_KIND_NOTHING},
    {"/logging", 'l', RTOPT_KIND_NOTHING},
    {"--path", 'p', RTOPT_KIND_STRING},
    {"-path", 'p', RTOPT_KIND_STRING},
    {"/path", 'p', RTOPT_KIND_STRING},
    {"--msiparams", 'm', RTOPT_KIND_STRING},
    {"-msiparams", 'm', RTOPT_KIND_STRING},
    {"--reinstall", 'f', RTOPT_KIND_NOTHING},
    {"-reinstall", 'f', RTOPT_KIND_NOTHING},
    {"/reinstall", 'f', RTOPT_KIND_NOTHING},
    {"--ignore-reboot", 'r', RTOPT_KIND_NOTHING},
    {"--verbose", 'v', RTOPT_KIND_NOTHING},
    {"-verbose", 'v', RTOPT_KIND_NOTHING},
    {"/verbose", 'v', RTOPT_KIND_NOTHING},
    {"--version", 'V', RTOPT_KIND_NOTHING},
    {"-version", 'V', RTOPT_KIND_NOTHING},
    {"/version", 'V', RTOPT_KIND_NOTHING},
    {"-v", 'V', RTOPT_KIND_NOTHING},
    {"--help", 'h', RTOPT_KIND_NOTHING},
    {"-help", 'h', RTOPT_KIND_NOTHING},
    {"/help", 'h', RTOPT_KIND_NOTHING},
    {"/?", 'h', RTOPT_KIND_NOTHING},
};
// Entries that share an id are spellings of one option, and a short form reports the first of
// them: `-m` without a value gives "missing --msiparams". The entry `-v` carries the id 'V', not
// 'v', which several cases in InstallerTable depend on. The count is checked at compile time, so
// adding or dropping an entry has to be a deliberate change here as well.
static_assert(RT_ELEMENTS(g_aInstallerDefs) == 32, "the installer passes 32 entries");

/** A table with value kinds, indexes, case folding and a short-only entry. */
const RTOPTIONDEF g_aRichDefs[] = {
    {"--out", 'o', RTOPT_KIND_STRING},
    {"--count", 'n', RTOPT_KIND_UINT32},
    {"--flag", 'F', RTOPT_KIND_BOOL},
    {"--xa", 'x', RTOPT_KIND_NOTHING},
    {"--ya", 'y', RTOPT_KIND_NOTHING},
    {"--za", 'z', RTOPT_KIND_NOTHING},
    {"--disk", 'd', RTOPT_KIND_STRING | RTOPT_INDEXED},
    {"--nic", 1000, RTOPT_KIND_NOTHING | RTOPT_INDEXED},
    {"--Case", 'C', RTOPT_KIND_NOTHING | RTOPT_CASE_INSENSITIVE},
    {"--ci", 'I', RTOPT_KIND_STRING | RTOPT_CASE_INSENSITIVE},
    {nullptr, 'q', RTOPT_KIND_NOTHING},
    {"--range", 'R', RTOPT_KIND_UINT32_OPTPAIR},
};

// Labels a definition in failure results. An entry without a long name falls back to its numeric
// id, so the short-only 'q' entry would read "#113".
std::string renderDefName(const RTOPTIONDEF *pDef)
{
    // A null definition becomes visible text, so a failure result that names no definition shows
    // up as a mismatch in the comparison instead of crashing the test program.
    if (!pDef)
        return "<no def>";
    // Both branches become std::string, because the literal joined with to_string already is one.
    return pDef->pszName ? pDef->pszName : "#" + std::to_string(pDef->iId);
}

// Reads just the member of the value that the kind selects. The mask strips the index, case and
// base bits first, so `RTOPT_KIND_NOTHING | RTOPT_INDEXED` still renders as a value-less option.
// The leading "=" keeps an empty value apart from no value at all.
std::string renderValue(uint32_t fFlags, const RTOPTIONVALUE &Value)
{
    // Large enough for every format below: the longest is the 64-bit pair with 34 characters,
    // counting the equals sign, the comma and the terminating null.
    char sz[96];
    switch (fFlags & RTOPT_KIND_MASK) {
    case RTOPT_KIND_NOTHING:
        // A value-less option adds no text; parseAll checks separately that its value refers back
        // to the definition.
        return "";
    case RTOPT_KIND_STRING:
        // The text must not be null here. An empty one is fine and gives a bare "=", as in "p="
        // for `--path=`.
        return std::string("=") + Value.pszText;
    case RTOPT_KIND_INT8:
        return "=" + std::to_string(Value.v8s);
    case RTOPT_KIND_UINT8:
        return "=" + std::to_string(Value.v8u);
    case RTOPT_KIND_INT16:
        return "=" + std::to_string(Value.v16s);
    case RTOPT_KIND_UINT16:
        return "=" + std::to_string(Value.v16u);
    case RTOPT_KIND_INT32:
        return "=" + std::to_string(Value.v32s);
    case RTOPT_KIND_UINT32:
        return "=" + std::to_string(Value.v32u);
    case RTOPT_KIND_INT64:
        return "=" + std::to_string(Value.v64s);
    case RTOPT_KIND_UINT64:
        return "=" + std::to_string(Value.v64u);
    case RTOPT_KIND_IPV4ADDR:
        // The four bytes are printed in array order, so this also checks that the first part of
        // the address is stored first.
        snprintf(sz, sizeof(sz), "=%u.%u.%u.%u", Value.Ipv4.ab[0], Value.Ipv4.ab[1],
                 Value.Ipv4.ab[2], Value.Ipv4.ab[3]);
        return sz;
    case RTOPT_KIND_IPV4CIDR:
        // Address and mask are printed as whole numbers in hex, which makes the bits easy to
        // compare: 10/8 gives "0a000000/ff000000", with the first part in the top byte.
        snprintf(sz, sizeof(sz), "=%08" PRIx32 "/%08" PRIx32, Value.Ipv4Net.uNetAddr,
                 Value.Ipv4Net.uNetMask);
        return sz;
    case RTOPT_KIND_MACADDR:
        snprintf(sz, sizeof(sz), "=%02x:%02x:%02x:%02x:%02x:%02x", Value.Mac.ab[0], Value.Mac.ab[1],
                 Value.Mac.ab[2], Value.Mac.ab[3], Value.Mac.ab[4], Value.Mac.ab[5]);
        return sz;
    case RTOPT_KIND_UUID: {
        // Prints three dash-separated fields and then the remaining bytes in one run. The expected
        // strings therefore lack the dash that the input has after its fourth group:
        // "...-0123-456789abcdef" comes back as "...-0123456789abcdef".
        const RTOPTUUID &U = Value.UuidVal;
        snprintf(sz, sizeof(sz), "=%08" PRIx32 "-%04x-%04x-", U.u32First, U.u16Second, U.u16Third);
        std::string str = sz;
        for (uint8_t b : U.abRest) {
            // The buffer can be reused for each byte because the prefix has already been copied
            // into the string.
            snprintf(sz, sizeof(sz), "%02x", b);
            str += sz;
        }
        return str;
    }
    case RTOPT_KIND_BOOL_ONOFF:
    case RTOPT_KIND_BOOL:
        // Both boolean kinds store into the same member, so they share one rendering.
        return Value.fBool ? "=1" : "=0";
    case RTOPT_KIND_UINT32_PAIR:
    case RTOPT_KIND_UINT32_OPTPAIR:
        // Pairs are printed in hex without a prefix, unlike the single integers: 0x10:0x20 gives
        // "10,20". An omitted second number shows as "ffffffff".
        snprintf(sz, sizeof(sz), "=%" PRIx32 ",%" PRIx32, Value.Pair32.uLeft, Value.Pair32.uRight);
        return sz;
    // Takes the two 64-bit pair kinds. A kind added without its own case would also land here and
    // be rendered as a pair, so give each new kind a case above.
    default:
        snprintf(sz, sizeof(sz), "=%" PRIx64 ",%" PRIx64, Value.Pair64.uLeft, Value.Pair64.uRight);
        return sz;
    }
}

/** One parser result as text: "x=value", "x[3]", "arg text", "unknown text", "missing --name",
 *  "malformed --name", "noindex --name", "inconsistent --name", "end". */
std::string renderResult(int rc, const RTOPTIONVALUE &Value, const RTOPTIONSTATE &State)
{
    // The end, the plain argument and the known failures are picked out first, because whatever
    // gets past this switch and the sign test below is taken for an option id.
    switch (rc) {
    case 0:
        return "end";
    case INF_NOT_AN_OPTION:
        return std::string("arg ") + Value.pszText;
    case ERR_OPTION_UNKNOWN:
        return std::string("unknown ") + Value.pszText;
    case ERR_OPTION_VALUE_MISSING:
        // Failures are named through the value and not through the state, whose last definition is
        // null after a failure.
        return "missing " + renderDefName(Value.pMatchedDef);
    case ERR_OPTION_VALUE_MALFORMED:
        return "malformed " + renderDefName(Value.pMatchedDef);
    case ERR_OPTION_INDEX_MISSING:
        return "noindex " + renderDefName(Value.pMatchedDef);
    case ERR_INCONSISTENT:
        return "inconsistent " + renderDefName(Value.pMatchedDef);
    default:
        break;
    }
    // Any other failure keeps its number in the text, so an unexpected status can be read straight
    // from the mismatch message.
    if (rc < 0)
        return "status " + std::to_string(rc);
    // Ids from 33 to 126 are printable ASCII and appear as their character, others as a number:
    // 's' gives "s", 1000 gives "#1000".
    std::string str = rc >= 33 && rc <= 126 ? std::string(1, (char)rc) : "#" + std::to_string(rc);
    // UINT32_MAX stands for "no index", so `--disk3=a` gives "d[3]=a" while `--path=x` has no
    // brackets.
    if (State.uOptIndex != UINT32_MAX)
        str += "[" + std::to_string(State.uOptIndex) + "]";
    // The kind comes from the definition that matched, so value and definition must belong to the
    // same call of the parser.
    if (State.pLastDef)
        str += renderValue(State.pLastDef->fFlags, Value);
    return str;
}

/** An argument vector with "prog" in front, whose strings the test owns. */
class ARGV
{
public:
    // Copies the arguments and then builds the pointer array over the copies. A copied object
    // would hold pointers into the strings of its source, so pass this class by reference.
    explicit ARGV(const std::vector<std::string> &vecArgs)
    {
        // Takes the place of the program name at index 0; parseAll starts the parser at index 1 to
        // skip it.
        m_vecStrings.push_back("prog");
        m_vecStrings.insert(m_vecStrings.end(), vecArgs.begin(), vecArgs.end());
        // The pointers are taken after the last string has been added. Growing the vector moves
        // the strings, and a short one may keep its characters inside the object, so earlier
        // pointers could dangle.
        for (std::string &str : m_vecStrings)
            m_vecPtrs.push_back(str.data());
        // Remembers the order before parsing, as the parser may rearrange the pointer array.
        m_vecOriginal = m_vecPtrs;
    }

    // Includes the program name. The array has no terminating null entry, so this count is its
    // only bound.
    int count() const { return (int)m_vecPtrs.size(); }
    char **array() { return m_vecPtrs.data(); }

    /** True when psz points into one of the argument strings. */
    bool pointsIntoInput(const char *psz) const
    {
        // The end is inclusive because an empty value points at the terminating null of its
        // argument: for `--path=` the text starts right behind the last character. A text copied
        // to another buffer is not found.
        for (const std::string &str : m_vecStrings)
            if (psz >= str.data() && psz <= str.data() + str.size())
                return true;
        return false;
    }

    /** The array after parsing, joined with blanks, program name included. */
    std::string joined() const
    {
        std::string str;
        // The program name is the first entry and gets no blank in front; each later entry gets
        // one.
        for (const char *psz : m_vecPtrs)
            str += (str.empty() ? "" : " ") + std::string(psz);
        return str;
    }

    // Compares the pointers, not the texts, so losing one of two equal arguments and repeating the
    // other is still noticed, as with `--reinstall --reinstall`.
    bool isPermutation() const
    {
        // Sorts copies, so the order that joined reports afterwards is left alone.
        std::vector<char *> vecA = m_vecPtrs, vecB = m_vecOriginal;
        std::sort(vecA.begin(), vecA.end());
        std::sort(vecB.begin(), vecB.end());
        return vecA == vecB;
    }

private:
    // Owns the characters. It must not change after construction, since both pointer vectors refer
    // into it.
    std::vector<std::string> m_vecStrings;
    // The array handed to the parser, which may reorder it in place.
    std::vector<char *> m_vecPtrs;
    std::vector<char *> m_vecOriginal;
};

/** Runs the parser to the end or to its first failure and renders every result, joined by " | ".
 *  Checks on the way that texts point into the input, that a success names its definition, and
 *  that the array stays a permutation of the input. */
std::string parseAll(ARGV &Argv, const RTOPTIONDEF *paDefs, uint32_t cDefs, uint32_t fFlags)
{
    RTOPTIONSTATE State;
    // Expectations are used instead of assertions because a fatal assertion needs a function that
    // returns void, and this one returns the text.
    EXPECT_EQ(SUCCESS,
              RTOptParseInit(&State, Argv.count(), Argv.array(), paDefs, cDefs, 1, fFlags));
    std::string strResult;
    // The limit stops a parser that never reaches the end. Such a run yields a text without a
    // final "end" or failure, so it does not match the expected one.
    for (int iCall = 0; iCall < 64; iCall++) {
        RTOPTIONVALUE Value;
        // Refilled before each call so that nothing left from the previous result can pass for a
        // new one.
        memset(&Value, 0xa5, sizeof(Value));
        int rc = RTOptParseNext(&State, &Value);
        // For an unknown option the text can start inside an argument: `-xQ` reports "Q", and
        // `--flag=maybe` reports "maybe".
        if (rc == INF_NOT_AN_OPTION || rc == ERR_OPTION_UNKNOWN) {
            EXPECT_TRUE(Argv.pointsIntoInput(Value.pszText)) << "result " << rc;
        }
        // What remains above zero is an option id, so the state must name the definition that
        // matched and carry the same id. This holds for the built-in options too, which come from
        // no table entry.
        if (rc > 0 && rc != INF_NOT_AN_OPTION) {
            EXPECT_NE(nullptr, State.pLastDef);
            // A failed expectation does not leave the function, so each later use checks for null
            // again.
            uint32_t fKind = State.pLastDef ? State.pLastDef->fFlags & RTOPT_KIND_MASK : 0;
            EXPECT_EQ(rc, State.pLastDef ? State.pLastDef->iId : 0);
            if (State.pLastDef && fKind == RTOPT_KIND_NOTHING) {
                // A value-less option hands back its definition in the value, where other kinds
                // have their converted data.
                EXPECT_EQ(State.pLastDef, Value.pMatchedDef);
            }
            if (State.pLastDef && fKind == RTOPT_KIND_STRING) {
                EXPECT_TRUE(Argv.pointsIntoInput(Value.pszText));
            }
        } else {
            // The end, a plain argument and a failure must clear the last definition, or a caller
            // could read the one of an earlier option.
            EXPECT_EQ(nullptr, State.pLastDef) << "result " << rc;
        }
        // Appended before the loop can end, so the final "end" or failure is part of the text.
        strResult += (strResult.empty() ? "" : " | ") + renderResult(rc, Value, State);
        // A plain argument lets the loop go on. A failure has to end it, because the parser may
        // give the same failure again on the next call, as UnknownLetterInClusterRepeats shows.
        if (rc == 0 || RT_FAILURE(rc))
            break;
    }
    // Checked for every run, with or without reordering and also after a failure: the parser may
    // move arguments but not drop or repeat any.
    EXPECT_TRUE(Argv.isPermutation());
    return strResult;
}

// One row of a table for runCases. A row whose result ends in a failure has no "end", since
// parseAll stops there.
struct PARSECASE
{
    std::vector<std::string> vecArgs; ///< after the program name
    const char *pszExpected;          ///< rendered results
    const char *pszArray;             ///< the array afterwards (program name first), or null
};

void runCases(const RTOPTIONDEF *paDefs, uint32_t cDefs, uint32_t fFlags,
              std::initializer_list<PARSECASE> Cases)
{
    for (const PARSECASE &Case : Cases) {
        std::string strArgs;
        // The brackets show where each argument begins and ends, which matters for rows with a
        // trailing blank such as "--range=7 ".
        for (const std::string &str : Case.vecArgs)
            strArgs += "[" + str + "] ";
        // Each row gets its own vector, so reordering in one row cannot reach the next.
        ARGV Argv(Case.vecArgs);
        EXPECT_EQ(Case.pszExpected, parseAll(Argv, paDefs, cDefs, fFlags)) << "args: " << strArgs;
        // Without an expected array the row leaves the order open; parseAll still checks that it
        // is a permutation.
        if (Case.pszArray) {
            EXPECT_EQ(Case.pszArray, Argv.joined()) << "args: " << strArgs;
        }
    }
}

// A whole-argument match against the long names comes before the short forms. `-v` equals a table
// entry and gives 'V', whereas `-vv` equals none, is read letter by letter and gives 'v' twice. A
// change to that order would swap verbose and version without any failure being reported.
TEST(OptParse, InstallerTable)
{
    runCases(
        g_aInstallerDefs, RT_ELEMENTS(g_aInstallerDefs), 0,
        {
            {{}, "end", nullptr},                             // no arguments at all
            {{"-v"}, "V | end", nullptr},                     // the long entry -v wins
            {{"-vv"}, "v | v | end", "prog -vv"},             // a cluster: verbose twice
            {{"-vvv", "-v"}, "v | v | v | V | end", nullptr}, // cluster, then version
            {{"/?"}, "h | end", nullptr},                     // the table's own entry
            {{"-?"}, "h | end", nullptr},                     // the built-in short form
            {{"-h"}, "h | end", nullptr},                     // the table's first 'h' entry
            {{"--help"}, "h | end", nullptr},
            {{"/version", "-version"}, "V | V | end", nullptr},
            {{"-V"}, "V | end", nullptr},                    // short form of --version
            {{"--path=C:\\x"}, "p=C:\\x | end", nullptr},    // '=' separator
            {{"--path:C:\\x"}, "p=C:\\x | end", nullptr},    // ':' separator
            {{"--path", "C:\\x"}, "p=C:\\x | end", nullptr}, // value in the next argument
            {{"/path", "C:\\x"}, "p=C:\\x | end", nullptr},
            {{"-p", "C:\\x"}, "p=C:\\x | end", nullptr},       // short, next argument
            {{"-pC:\\x"}, "p=C:\\x | end", nullptr},           // short, attached
            {{"--path="}, "p= | end", nullptr},                // an empty value is a value
            {{"--pathC:\\x"}, "unknown --pathC:\\x", nullptr}, // no separator: no match
            {{"--path"}, "missing --path", nullptr},           // last argument
            {{"-m"}, "missing --msiparams", nullptr},          // short form names the entry
            {{"a", "--silent", "b"}, "arg a | s | arg b | end", "prog a --silent b"},
            {{"--silent", "--", "--path", "x"}, "s | arg --path | arg x | end", nullptr},
            {{"--"}, "end", nullptr}, // "--" is never returned
            {{"--msiparams", "A=1", "B=2"}, "m=A=1 | arg B=2 | end", nullptr},
            {{"--reinstall", "--reinstall"}, "f | f | end", nullptr},
            {{"--help", "--bogus"}, "h | unknown --bogus", nullptr},
            {{"--bogus", "--help"}, "unknown --bogus", nullptr},
            {{"-"}, "unknown -", nullptr},               // a lone dash
            {{"/bogus"}, "arg /bogus | end", nullptr},   // only '-' marks an option
            {{"--SILENT"}, "unknown --SILENT", nullptr}, // names are case-sensitive
            {{"-xs"}, "x | s | end", nullptr},
            {{"-xQ"}, "x | unknown Q", nullptr}, // the rest of the cluster
            {{"-sp", "dir", "b"}, "s | p=dir | arg b | end", nullptr},
            {{"-spdir"}, "s | p=dir | end", nullptr},
            {{"-sp"}, "s | missing --path", nullptr},
            {{"--ignore-reboot", "-r"}, "r | r | end", nullptr},
            {{"--verbose", "-verbose", "/verbose"}, "v | v | v | end", nullptr},
            {{"-extract", "/no-silent-cert", "-logging"}, "x | c | l | end", nullptr},
            {{"--extract=1"}, "unknown --extract=1", nullptr}, // value-less names match exactly
        });
}

// The table spells `/?` but has no `-?`, so the question mark with a dash depends on the
// built-ins. The help entries of the table itself must keep working when those are turned off.
TEST(OptParse, InstallerTableWithoutBuiltIns)
{
    runCases(g_aInstallerDefs, RT_ELEMENTS(g_aInstallerDefs), RTOPTINIT_NO_STANDARD,
             {
                 {{"-?"}, "unknown -?", nullptr},  // only the built-ins know '?'
                 {{"--help"}, "h | end", nullptr}, // the table's own entry remains
                 {{"-h"}, "h | end", nullptr},
             });
}

TEST(OptParse, BuiltIns)
{
    // A null table with zero entries is valid input, which leaves the built-ins as the sole source
    // of matches.
    runCases(nullptr, 0, 0,
             {
                 {{"--help", "-help", "--version", "-version"}, "h | h | V | V | end", nullptr},
                 {{"-h", "-V", "-?"}, "h | V | h | end", nullptr},
                 {{"-hV"}, "h | V | end", nullptr}, // built-ins cluster like any short option
                 {{"--HELP"}, "unknown --HELP", nullptr},
             });
    // Each spelling has a row of its own because the first failure ends a run; in one row the
    // later ones would not be tried.
    runCases(nullptr, 0, RTOPTINIT_NO_STANDARD,
             {
                 {{"--help"}, "unknown --help", nullptr},
                 {{"-h"}, "unknown -h", nullptr},
                 {{"-?"}, "unknown -?", nullptr},
                 {{"-version"}, "unknown -version", nullptr},
             });
}

// An index is the run of digits right behind the name and is read before the value: `--disk12:a`
// gives index 12 and the text "a". A missing index, bad digits and a missing value are three
// different failures. Just one separator is dropped, so `-o==x` keeps "=x" as its value.
TEST(OptParse, RichTable)
{
    runCases(
        g_aRichDefs, RT_ELEMENTS(g_aRichDefs), 0,
        {
            {{"-xyz"}, "x | y | z | end", "prog -xyz"}, // one argument, three options
            {{"-xofile"}, "x | o=file | end", nullptr}, // the value ends the cluster
            {{"-xo", "file", "b"}, "x | o=file | arg b | end", nullptr},
            {{"-xo"}, "x | missing --out", nullptr},
            {{"-o=file", "-o:file"}, "o=file | o=file | end", nullptr}, // one separator dropped
            {{"-o==x"}, "o==x | end", nullptr},                         // only one
            {{"--count=42", "-n", "7"}, "n=42 | n=7 | end", nullptr},
            {{"--count=abc"}, "malformed --count", nullptr},
            {{"--count", "-1"}, "malformed --count", nullptr}, // the next argument is the value
            {{"--flag=maybe"}, "unknown maybe", nullptr},      // a word that is no boolean
            {{"--flag=YES", "--flag:0"}, "F=1 | F=0 | end", nullptr},
            {{"--disk3=a"}, "d[3]=a | end", nullptr},
            {{"--disk12:a"}, "d[12]=a | end", nullptr},
            {{"--disk3", "a"}, "d[3]=a | end", nullptr}, // value in the next argument
            {{"--disk"}, "noindex --disk", nullptr},
            {{"--disk="}, "malformed --disk", nullptr}, // separator but no digits
            {{"--disk3"}, "missing --disk", nullptr},
            {{"--disk99999999999=a"}, "malformed --disk", nullptr}, // index beyond 32 bits
            {{"--diskx"}, "unknown --diskx", nullptr},
            {{"--nic7"}, "#1000[7] | end", nullptr},
            {{"--nic"}, "noindex --nic", nullptr},
            {{"--nic7x"}, "unknown --nic7x", nullptr},   // digits must end the text
            {{"--nic7=1"}, "unknown --nic7=1", nullptr}, // a value-less entry
            {{"--case", "--CASE", "--CaSe"}, "C | C | C | end", nullptr},
            {{"--cases"}, "unknown --cases", nullptr},
            {{"--CI=v", "--Ci", "w"}, "I=v | I=w | end", nullptr},
            {{"-q"}, "q | end", nullptr}, // short-only entry
            {{"--q"}, "unknown --q", nullptr},
            {{"--range=7"}, "R=7,ffffffff | end", nullptr},
            {{"--range=7 "}, "malformed --range", nullptr},
            {{"--range", "1:2"}, "R=1,2 | end", nullptr},
            {{"a", "--", "-x"}, "arg a | arg -x | end", "prog a -- -x"},
        });
}

// Plain arguments are set aside until the options are done, and an option moves forward together
// with its value. For `a b --path p c` the parser returns the path first and leaves `--path p a b
// c`. The marker `--` also moves ahead of `a`, but what follows it stays a plain argument even
// when it starts with a dash.
TEST(OptParse, OptionsFirstReordersTheArray)
{
    runCases(g_aInstallerDefs, RT_ELEMENTS(g_aInstallerDefs), RTOPTINIT_OPTIONS_FIRST,
             {
                 {{"a", "--silent", "b"}, "s | arg a | arg b | end", "prog --silent a b"},
                 {{"a", "b", "--path", "p", "c"},
                  "p=p | arg a | arg b | arg c | end",
                  "prog --path p a b c"},                      // the value follows its option
                 {{"a", "--path"}, "missing --path", nullptr}, // set-aside ones are no value
                 {{"a", "-sp", "x", "b"}, "s | p=x | arg a | arg b | end", "prog -sp x a b"},
                 {{"a", "-vv", "b"}, "v | v | arg a | arg b | end", "prog -vv a b"},
                 {{"a", "--", "-s"}, "arg a | arg -s | end", "prog -- a -s"},
                 {{"a", "--bogus"}, "unknown --bogus", nullptr},
                 {{"a", "b"}, "arg a | arg b | end", "prog a b"},
                 {{"--silent"}, "s | end", nullptr},
             });
}

/** Each value text through one definition of the given flags, as "--k=<text>". */
struct VALUECASE
{
    // The kind together with any base bit; it becomes the flags of the single definition.
    uint32_t fFlags;
    // Placed directly behind the equals sign, so blanks at either end reach the converter
    // unchanged.
    const char *pszValue;
    const char *pszExpected; ///< "k=<rendered>", or the failure rendering
};

// A one-entry table and a single argument make the outcome depend on the conversion alone. A
// success first reads like "k=255 | end" and loses the last six characters, so rows can list just
// "k=255"; a failure has no such ending and is compared whole.
void runValueCases(std::initializer_list<VALUECASE> Cases)
{
    for (const VALUECASE &Case : Cases) {
        // Must outlive the parsing, since the state and the value hold pointers to it.
        RTOPTIONDEF Def = {"--k", 'k', Case.fFlags};
        ARGV Argv({std::string("--k=") + Case.pszValue});
        std::string str = parseAll(Argv, &Def, 1, 0);
        // Drop the final " | end" of a success.
        if (str.size() > 6 && str.compare(str.size() - 6, 6, " | end") == 0)
            str.resize(str.size() - 6);
        // The flags are shown in hex, where kind and modifier bits are easier to tell apart, and
        // the brackets make blanks in the value visible.
        EXPECT_EQ(Case.pszExpected, str)
            << "flags " << std::hex << Case.fFlags << " value [" << Case.pszValue << "]";
    }
}

// Checks both sides of the limits of most widths: 255 fits eight unsigned bits, and 256 must fail
// instead of wrapping to 0. With no base bit, "010" is decimal 10 and "0xff" is hex; with the
// octal bit the same "010" is 8. Two base bits at once are refused even for "1", which reads the
// same in either base.
TEST(OptParseValue, Integers)
{
    runValueCases({
        {RTOPT_KIND_UINT8, "255", "k=255"},
        {RTOPT_KIND_UINT8, "0xff", "k=255"}, // hex prefix, second try
        {RTOPT_KIND_UINT8, "0XFF", "k=255"},
        {RTOPT_KIND_UINT8, "010", "k=10"},          // no octal without the base bit
        {RTOPT_KIND_UINT8, "256", "malformed --k"}, // too large for the width
        {RTOPT_KIND_UINT8, "-1", "malformed --k"},  // negative for an unsigned kind
        {RTOPT_KIND_UINT8, " 5", "malformed --k"},  // leading blank
        {RTOPT_KIND_UINT8, "5 ", "malformed --k"},  // trailing blank
        {RTOPT_KIND_UINT8, "", "malformed --k"},
        {RTOPT_KIND_UINT8, "0x", "malformed --k"},
        {RTOPT_KIND_INT8, "-128", "k=-128"},
        {RTOPT_KIND_INT8, "128", "malformed --k"},
        {RTOPT_KIND_INT8, "0x7f", "k=127"},
        {RTOPT_KIND_INT16, "-32768", "k=-32768"},
        {RTOPT_KIND_UINT16, "65535", "k=65535"},
        {RTOPT_KIND_UINT16, "65536", "malformed --k"},
        {RTOPT_KIND_INT32, "-2147483648", "k=-2147483648"},
        {RTOPT_KIND_INT32, "2147483648", "malformed --k"},
        {RTOPT_KIND_UINT32, "0xFFFFFFFF", "k=4294967295"},
        {RTOPT_KIND_UINT32, "4294967296", "malformed --k"},
        {RTOPT_KIND_INT64, "-9223372036854775808", "k=-9223372036854775808"},
        {RTOPT_KIND_UINT64, "18446744073709551615", "k=18446744073709551615"},
        {RTOPT_KIND_UINT64, "18446744073709551616", "malformed --k"},
        {RTOPT_KIND_UINT8 | RTOPT_BASE_OCT, "010", "k=8"},
        {RTOPT_KIND_UINT8 | RTOPT_BASE_OCT, "8", "malformed --k"},
        {RTOPT_KIND_UINT8 | RTOPT_BASE_HEX, "ff", "k=255"},
        {RTOPT_KIND_UINT8 | RTOPT_BASE_HEX, "0xff", "k=255"},
        {RTOPT_KIND_UINT8 | RTOPT_BASE_DEC, "0x10", "malformed --k"}, // strictly decimal
        {RTOPT_KIND_UINT32 | RTOPT_BASE_HEX | RTOPT_BASE_OCT, "1", "inconsistent --k"},
    });
}

// These fail because of the definition, not the text, hence "inconsistent" and not "malformed".
// The value "1" would be a good boolean, yet the base bit on a boolean kind is still refused.
TEST(OptParseValue, UnsupportedKinds)
{
    runValueCases({
        {12, "x", "inconsistent --k"}, // unassigned kinds
        {13, "x", "inconsistent --k"},
        {22, "x", "inconsistent --k"},
        {31, "x", "inconsistent --k"},
        {RTOPT_KIND_STRING | RTOPT_BASE_HEX, "x", "inconsistent --k"}, // base bit, no number
        {RTOPT_KIND_BOOL | RTOPT_BASE_DEC, "1", "inconsistent --k"},
        {RTOPT_KIND_STRING, "", "k="},
    });
}

// Case does not matter, but the whole text must match a listed word, so "yes " with its blank
// fails. The failure is reported as unknown and carries the rejected word instead of the
// definition, which is why these rows show the value and not `--k`.
TEST(OptParseValue, Booleans)
{
    runValueCases({
        {RTOPT_KIND_BOOL, "true", "k=1"},
        {RTOPT_KIND_BOOL, "T", "k=1"},
        {RTOPT_KIND_BOOL, "YES", "k=1"},
        {RTOPT_KIND_BOOL, "y", "k=1"},
        {RTOPT_KIND_BOOL, "Enabled", "k=1"},
        {RTOPT_KIND_BOOL, "enable", "k=1"},
        {RTOPT_KIND_BOOL, "en", "k=1"},
        {RTOPT_KIND_BOOL, "E", "k=1"},
        {RTOPT_KIND_BOOL, "On", "k=1"},
        {RTOPT_KIND_BOOL, "1", "k=1"},
        {RTOPT_KIND_BOOL, "false", "k=0"},
        {RTOPT_KIND_BOOL, "F", "k=0"},
        {RTOPT_KIND_BOOL, "no", "k=0"},
        {RTOPT_KIND_BOOL, "N", "k=0"},
        {RTOPT_KIND_BOOL, "DISABLED", "k=0"},
        {RTOPT_KIND_BOOL, "disable", "k=0"},
        {RTOPT_KIND_BOOL, "dis", "k=0"},
        {RTOPT_KIND_BOOL, "d", "k=0"},
        {RTOPT_KIND_BOOL, "OFF", "k=0"},
        {RTOPT_KIND_BOOL, "0", "k=0"},
        {RTOPT_KIND_BOOL, "maybe", "unknown maybe"},
        {RTOPT_KIND_BOOL, "01", "unknown 01"}, // the digits are exact
        {RTOPT_KIND_BOOL, "", "unknown "},
        {RTOPT_KIND_BOOL, "yes ", "unknown yes "},
        {RTOPT_KIND_BOOL_ONOFF, "ON", "k=1"},
        {RTOPT_KIND_BOOL_ONOFF, "off", "k=0"},
        {RTOPT_KIND_BOOL_ONOFF, "yes", "unknown yes"}, // only on and off
        {RTOPT_KIND_BOOL_ONOFF, "1", "unknown 1"},
    });
}

// In a network address the given parts fill from the left: "10.1/16" is 0x0a010000 with the mask
// 0xffff0000. With /8 the mask is 0xff000000, the 1 in the second byte falls outside it and the
// text is refused. The prefix also sets how many parts must be written, so "10/9" fails for want
// of a second one. White space rules differ by kind: a trailing newline is accepted after a MAC
// address but not after an IPv4 address.
TEST(OptParseValue, Addresses)
{
    runValueCases({
        {RTOPT_KIND_IPV4ADDR, "10.0.0.1", "k=10.0.0.1"},
        {RTOPT_KIND_IPV4ADDR, " \t\n1.2.3.4 \t", "k=1.2.3.4"}, // white space around
        {RTOPT_KIND_IPV4ADDR, "255.255.255.255", "k=255.255.255.255"},
        {RTOPT_KIND_IPV4ADDR, "1.2.3", "malformed --k"},
        {RTOPT_KIND_IPV4ADDR, "1.2.3.256", "malformed --k"},
        {RTOPT_KIND_IPV4ADDR, "1.2.3.4x", "malformed --k"},
        {RTOPT_KIND_IPV4ADDR, "1.2.3.4\n", "malformed --k"}, // only spaces and tabs after
        {RTOPT_KIND_IPV4ADDR, "1..2.3", "malformed --k"},
        {RTOPT_KIND_IPV4ADDR, "1.2.3.4.5", "malformed --k"},
        {RTOPT_KIND_IPV4ADDR, "-1.2.3.4", "malformed --k"},
        {RTOPT_KIND_IPV4CIDR, "10.0.0.0/8", "k=0a000000/ff000000"},
        {RTOPT_KIND_IPV4CIDR, "10/8", "k=0a000000/ff000000"}, // missing parts are zero
        {RTOPT_KIND_IPV4CIDR, "10.1/16", "k=0a010000/ffff0000"},
        {RTOPT_KIND_IPV4CIDR, "192.168.1.1", "k=c0a80101/ffffffff"},    // no prefix: /32
        {RTOPT_KIND_IPV4CIDR, "192.168.1.1/32", "k=c0a80101/ffffffff"}, // the same, given
        {RTOPT_KIND_IPV4CIDR, "192.168.1/32", "malformed --k"},         // /32 needs four parts
        {RTOPT_KIND_IPV4CIDR, "0.0.0.0/32", "malformed --k"},           // as without the prefix
        {RTOPT_KIND_IPV4CIDR, "0/0", "k=00000000/00000000"},
        {RTOPT_KIND_IPV4CIDR, "10.1/8", "malformed --k"},    // a bit outside the mask
        {RTOPT_KIND_IPV4CIDR, "10/9", "malformed --k"},      // /9 needs two parts
        {RTOPT_KIND_IPV4CIDR, "10.0.0/25", "malformed --k"}, // /25 needs four
        {RTOPT_KIND_IPV4CIDR, "0.0.0.0", "malformed --k"},   // zero address, full mask
        {RTOPT_KIND_IPV4CIDR, "0.1/16", "malformed --k"},    // first part 0, rest not
        {RTOPT_KIND_IPV4CIDR, "10.0.0.0/33", "malformed --k"},
        {RTOPT_KIND_IPV4CIDR, "10.0.0.0/8x", "malformed --k"},
        {RTOPT_KIND_IPV4CIDR, "10.0.0.0/", "malformed --k"},
        {RTOPT_KIND_IPV4CIDR, "1.2.3.4.5", "malformed --k"},
        {RTOPT_KIND_IPV4CIDR, "", "malformed --k"},
        {RTOPT_KIND_MACADDR, "01:23:45:67:89:ab", "k=01:23:45:67:89:ab"},
        {RTOPT_KIND_MACADDR, "0123456789AB", "k=01:23:45:67:89:ab"}, // bare digits
        {RTOPT_KIND_MACADDR, "0123456789AB \n", "k=01:23:45:67:89:ab"},
        {RTOPT_KIND_MACADDR, "0123456789ABC", "malformed --k"},
        {RTOPT_KIND_MACADDR, "1:2:3:4:5:6", "k=01:02:03:04:05:06"},
        {RTOPT_KIND_MACADDR, "01::03:04:05:06", "k=01:00:03:04:05:06"}, // empty inner field
        {RTOPT_KIND_MACADDR, " 01:02:03:04:05:06\t", "k=01:02:03:04:05:06"},
        {RTOPT_KIND_MACADDR, ":02:03:04:05:06", "malformed --k"},    // empty first field
        {RTOPT_KIND_MACADDR, "01:02:03:04:05:", "malformed --k"},    // empty last field
        {RTOPT_KIND_MACADDR, "100:02:03:04:05:06", "malformed --k"}, // above FF
        {RTOPT_KIND_MACADDR, "01:02:03:04:05:06:07", "malformed --k"},
        {RTOPT_KIND_MACADDR, "01-02-03-04-05-06", "malformed --k"},
        {RTOPT_KIND_MACADDR, "01:02:03:04:05", "malformed --k"},
    });
}

// Braces around a UUID must come as a pair with nothing after them. In a pair with the octal bit,
// "10:0x10" gives "8,10": the first number is octal 10, which is 8, while the second still honours
// its hex prefix and is sixteen, printed in hex. An optional second number that is left out
// becomes all ones in the width of the pair.
TEST(OptParseValue, UuidsAndPairs)
{
    runValueCases({
        {RTOPT_KIND_UUID, "01234567-89ab-CDEF-0123-456789ABCDEF",
         "k=01234567-89ab-cdef-0123456789abcdef"},
        {RTOPT_KIND_UUID, "{01234567-89ab-cdef-0123-456789abcdef}",
         "k=01234567-89ab-cdef-0123456789abcdef"},
        {RTOPT_KIND_UUID, "{01234567-89ab-cdef-0123-456789abcdef} ", "malformed --k"},
        {RTOPT_KIND_UUID, "{01234567-89ab-cdef-0123-456789abcdef", "malformed --k"},
        {RTOPT_KIND_UUID, "01234567-89ab-cdef-0123-456789abcdef0", "malformed --k"},
        {RTOPT_KIND_UUID, "0123456x-89ab-cdef-0123-456789abcdef", "malformed --k"},
        {RTOPT_KIND_UUID, "012345678-9ab-cdef-0123-456789abcdef", "malformed --k"},
        {RTOPT_KIND_UINT32_PAIR, "5:6", "k=5,6"},
        {RTOPT_KIND_UINT32_PAIR, "5 / 6", "k=5,6"},
        {RTOPT_KIND_UINT32_PAIR, "5 6", "k=5,6"},
        {RTOPT_KIND_UINT32_PAIR, "5|6", "k=5,6"},
        {RTOPT_KIND_UINT32_PAIR, "0x10:0x20", "k=10,20"},
        {RTOPT_KIND_UINT32_PAIR, "5", "malformed --k"}, // the second is required
        {RTOPT_KIND_UINT32_PAIR, "5:", "malformed --k"},
        {RTOPT_KIND_UINT32_PAIR, "5:6 ", "malformed --k"}, // nothing after the second
        {RTOPT_KIND_UINT32_PAIR, "5::6", "malformed --k"}, // one separator at most
        {RTOPT_KIND_UINT32_PAIR, "-1:2", "malformed --k"},
        {RTOPT_KIND_UINT32_PAIR, "4294967296:1", "malformed --k"},
        {RTOPT_KIND_UINT32_PAIR | RTOPT_BASE_HEX, "a:b", "k=a,b"},
        {RTOPT_KIND_UINT32_PAIR | RTOPT_BASE_OCT, "10:0x10", "k=8,10"},
        {RTOPT_KIND_UINT32_OPTPAIR, "7", "k=7,ffffffff"},
        {RTOPT_KIND_UINT32_OPTPAIR, "7 ", "malformed --k"}, // a separator needs a second
        {RTOPT_KIND_UINT32_OPTPAIR, "7x", "malformed --k"}, // not the number 7
        {RTOPT_KIND_UINT64_OPTPAIR, "7", "k=7,ffffffffffffffff"},
        {RTOPT_KIND_UINT64_PAIR, "18446744073709551615:0", "k=ffffffffffffffff,0"},
    });
}

TEST(OptParse, InitRejectsUnknownFlagsAndLeavesStateUntouched)
{
    RTOPTIONSTATE State;
    // A known pattern makes any write to the state visible.
    memset(&State, 0xaa, sizeof(State));
    char *apszArgs[] = {nullptr};
    // The last argument, 4, is the flag value that must be refused. A null table with no entries
    // is not the cause, as BuiltIns passes one successfully.
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTOptParseInit(&State, 0, apszArgs, nullptr, 0, 0, 4));
    // Samples two fields of the state; both must still hold the fill pattern.
    EXPECT_EQ(0xaaaaaaaau, State.uOptIndex);
    // The cursor is signed, so the pattern is cast to compare as the same negative number.
    EXPECT_EQ((int32_t)0xaaaaaaaa, State.iCursor);
}

// A caller may go on asking after the end: each further call must return 0 again and not run past
// the array.
TEST(OptParse, EndIsSticky)
{
    ARGV Argv({"-s"});
    RTOPTIONSTATE State;
    ASSERT_EQ(SUCCESS, RTOptParseInit(&State, Argv.count(), Argv.array(), g_aInstallerDefs,
                                      RT_ELEMENTS(g_aInstallerDefs), 1, 0));
    RTOPTIONVALUE Value;
    EXPECT_EQ('s', RTOptParseNext(&State, &Value));
    for (int i = 0; i < 3; i++) {
        // Refilled on each round, so the zeros below must have been written by this very call.
        memset(&Value, 0x5a, sizeof(Value));
        EXPECT_EQ(0, RTOptParseNext(&State, &Value));
        // Both halves are checked because the end result has to clear the value, not just leave it
        // as it was.
        EXPECT_EQ(0u, Value.Pair64.uLeft);
        EXPECT_EQ(0u, Value.Pair64.uRight);
    }
}

// An unknown letter is not skipped. After 's' the parser stands at 'Q' and stays there, so the
// valid 'x' behind it is not reached, and a loop that ignores failures would not end.
TEST(OptParse, UnknownLetterInClusterRepeats)
{
    ARGV Argv({"-sQx"});
    RTOPTIONSTATE State;
    ASSERT_EQ(SUCCESS, RTOptParseInit(&State, Argv.count(), Argv.array(), g_aInstallerDefs,
                                      RT_ELEMENTS(g_aInstallerDefs), 1, 0));
    RTOPTIONVALUE Value;
    EXPECT_EQ('s', RTOptParseNext(&State, &Value));
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(ERR_OPTION_UNKNOWN, RTOptParseNext(&State, &Value));
        // The text is the rest of the cluster from the unknown letter on, without the dash and the
        // letters already handled.
        EXPECT_STREQ("Qx", Value.pszText);
    }
}

TEST(OptParse, FailedConversionKeepsTheDefinition)
{
    // The error printer reads the definition back from the value, so a number parser that
    // stores into its target before it fails must not have touched it.
    RTOPTIONDEF Def = {"--byte", 'b', RTOPT_KIND_UINT8};
    // The text is all digits, so 300 fails purely because it exceeds 255, the limit of the
    // eight-bit kind.
    ARGV Argv({"--byte=300"});
    RTOPTIONSTATE State;
    ASSERT_EQ(SUCCESS, RTOptParseInit(&State, Argv.count(), Argv.array(), &Def, 1, 1, 0));
    RTOPTIONVALUE Value;
    EXPECT_EQ(ERR_OPTION_VALUE_MALFORMED, RTOptParseNext(&State, &Value));
    // Compares the address, so an equal but different definition or a partly overwritten pointer
    // would not pass.
    EXPECT_EQ(&Def, Value.pMatchedDef);
}

} // namespace
