// tests/format/format-test.cpp: the format engine, the number formatter and the printf functions.
#include <algorithm>
#include <string>
#include <vector>

#include <zema/err.h>
#include <zema/format.h>
#include <zema/utf8.h>

#include "../string/textpath-testutil.h"
#include "format-test-util.h"
#include "internal/format.h"
#include "internal/mem.h"

namespace {
::testing::Environment *const g_pTextPathEnv =
    ::testing::AddGlobalTestEnvironment(new zematest::TextPathEnvironment);
}

TEST(Format, IntegersFollowWidthPrecisionAndFlags)
{
    const FmtCase aCases[] = {
        FMT_CASE("    007", "%5.3d", 7),           // precision zeros not counted against the width
        FMT_CASE("7    |", "%-5d|", 7),            // left-justified
        FMT_CASE("-0007", "%05d", -7),             // zero padding after the sign
        FMT_CASE("   -7", "%5d", -7),              // spaces before the sign
        FMT_CASE("+7 -7", "%+d %+d", 7, -7),       // plus only before non-negative values
        FMT_CASE(" 7", "% d", 7),                  // blank flag
        FMT_CASE("1 234 567", "%'d", 1234567),     // grouping with spaces
        FMT_CASE("123", "%'d", 123),               // no separator for three digits
        FMT_CASE("12d687", "%'x", 1234567),        // grouping is decimal only
        FMT_CASE("0001234567", "%'010d", 1234567), // zero padding drops grouping
        FMT_CASE("0xff 0XFF 010", "%#x %#X %#o", 255, 255, 8), // alternate forms
        FMT_CASE("0", "%.0d", 0),                              // zero prints even with precision 0
        FMT_CASE("-2147483648", "%d", INT32_MIN),              // most negative 32-bit value
        FMT_CASE("-9223372036854775808", "%lld", (long long)INT64_MIN), // and 64-bit
        FMT_CASE("18446744073709551615", "%llu", ~0ull),
        FMT_CASE("4294967295", "%u", -1),            // 32-bit unsigned, zero-extended
        FMT_CASE("18446744073709551615", "%hu", -1), // h reads an int, sign-extended, no narrowing
        FMT_CASE("70000", "%hd", 70000),             // not narrowed to 16 bits
        FMT_CASE("300", "%hhd", 300),                // nor to 8
        FMT_CASE("ffffffff", "%x", -1),
        FMT_CASE("123456789abc", "%I64x", 0x123456789abcull), // I64 is 64 bits
        FMT_CASE("42", "%I32d", 42),                          // I32 is no prefix
        FMT_CASE("1 2", "%jd %qd", (intmax_t)1, (long long)2),
        FMT_CASE("  42", "%*d", 4, 42),    // width from the arguments
        FMT_CASE("42  |", "%*d|", -4, 42), // negative width means left
        FMT_CASE("042", "%.*d", 3, 42),    // precision from the arguments
        FMT_CASE("42", "%.*d", -3, 42),    // negative precision is 0
        FMT_CASE("42", "%.d", 42),         // '.' alone is precision 0
        FMT_CASE("   0x2a", "%#7x", 42),   // prefix moves right with the padding
        FMT_CASE("0x00002a", "%#08x", 42), // zeros go after the prefix
        FMT_CASE("0x2a   |", "%-#7x|", 42),
        FMT_CASE("00000042", "%08X", 0x42),
        FMT_CASE("100%", "%d%%", 100),
    };
    CheckFmtCases(aCases, RT_ELEMENTS(aCases));
}

TEST(Format, SizePrefixesFollowTheTargetWidths)
{
    // z and t are pointer-sized, l is C long; on the 32-bit product all read 32 bits.
    EXPECT_EQ(sizeof(void *) == 4 ? "4294967295" : "18446744073709551615", Fmt("%zu", (size_t)-1));
    EXPECT_EQ("-1", Fmt("%zd", (size_t)-1));                      // the sign comes from the top bit
    EXPECT_EQ("18446744073709551615", Fmt("%tu", (ptrdiff_t)-1)); // t sign-extends, like h
    EXPECT_EQ("-5", Fmt("%ld", -5L));
    EXPECT_EQ("123456", Fmt("%lu", 123456UL));
    if (sizeof(void *) == 4) {
        EXPECT_EQ("00001234", Fmt("%p", (void *)0x1234));
        EXPECT_EQ("ffffffff", Fmt("%p", (void *)~(uintptr_t)0));
    } else
        EXPECT_EQ("0000000000001234", Fmt("%p", (void *)0x1234));
    EXPECT_EQ("001234", Fmt("%6p", (void *)0x1234)); // a given width replaces the default
}

TEST(Format, CharactersAndStrings)
{
    const FmtCase aCases[] = {
        FMT_CASE("a", "%c", 'a'),
        FMT_CASE("  a|a  |", "%3c|%-3c|", 'a', 'a'), // padded either way
        FMT_CASE("ab", "%.2s", "abc"),               // precision cuts
        FMT_CASE("||", "|%.*s|", -1, "ab"),          // a negative precision argument is 0
        FMT_CASE("a|", "%.*s|", 1, "ab"),
        FMT_CASE("ab  |", "%-4s|", "ab"),
        FMT_CASE("  ab", "%4s", "ab"),
        FMT_CASE("abc", "%1s", "abc"), // width below the length
        FMT_CASE("<NULL>", "%s", (const char *)nullptr),
        FMT_CASE("    <NULL>", "%10s", (const char *)nullptr), // markers are padded like text
        FMT_CASE("<NULL>  |", "%-8s|", (const char *)nullptr),
        FMT_CASE("\xc3", "%.1s", "\xc3\xa9"), // precision may cut a character
        FMT_CASE("x", "%S", "x"),             // S is s
        FMT_CASE("", "%s", ""),
    };
    CheckFmtCases(aCases, RT_ELEMENTS(aCases));
}

TEST(Format, BadPointersAreNotRead)
{
    std::string strDigits(sizeof(void *) * 2 - 2, '0');
    EXPECT_EQ("<" + strDigits + "10!BadStr>", Fmt("%s", (const char *)0x10));
    EXPECT_EQ("<" + strDigits + "10!BadStrW>", Fmt("%ls", (const RTUTF16 *)0x10));
    EXPECT_EQ("<" + strDigits + "10!BadStrU>", Fmt("%Ls", (const RTUNICP *)0x10));
    // The top 4096 bytes of the address space are refused too.
    std::string strTop = Fmt("%s", (const char *)(~(uintptr_t)0 - 15));
    EXPECT_EQ(std::string("<") + std::string(sizeof(void *) * 2 - 2, 'f') + "f0!BadStr>", strTop);
    std::string strEdge = Fmt("%s", (const char *)(~(uintptr_t)0 - 4095));
    EXPECT_NE(std::string::npos, strEdge.find("!BadStr>"));
    if (sizeof(void *) == 4) {
        EXPECT_EQ("<00000010!BadStr>", Fmt("%s", (const char *)0x10));
        EXPECT_EQ("<fffff000!BadStr>", Fmt("%s", (const char *)0xfffff000));
    }
}

TEST(Format, WideStringsBecomeUtf8)
{
    static const RTUTF16 s_awsz[] = {'a', 0xe9, 0xd83d, 0xde00, 'z', 0};
    static const RTUTF16 s_awszBad[] = {'a', 0xdc00, 'b', 0}; // lone low surrogate
    static const RTUTF16 s_awszNonChar[] = {'a', 0xfffe, 0};  // noncharacter stops counting
    static const RTUNICP s_auc[] = {'a', 0xe9, 0x1f600, 0};
    const FmtCase aCases[] = {
        FMT_CASE("a\xc3\xa9\xf0\x9f\x98\x80z", "%ls", s_awsz),
        FMT_CASE("a\xc3\xa9", "%.2ls", s_awsz),                   // precision counts code points
        FMT_CASE("a\xc3\xa9\xf0\x9f\x98\x80", "%.3ls", s_awsz),   // a pair is one
        FMT_CASE("  a\xc3\xa9\xf0\x9f\x98\x80z", "%6ls", s_awsz), // width counts code points too
        FMT_CASE("a\xc3\xa9\xf0\x9f\x98\x80z  |", "%-6ls|", s_awsz),
        FMT_CASE("a", "%ls", s_awszBad), // stops at the invalid unit
        FMT_CASE("a", "%ls", s_awszNonChar),
        FMT_CASE("a\xc3\xa9\xf0\x9f\x98\x80", "%Ls", s_auc),
        FMT_CASE(" a\xc3\xa9", "%3.2Ls", s_auc),
    };
    CheckFmtCases(aCases, RT_ELEMENTS(aCases));
}

TEST(Format, DirectivesTheEngineDoesNotKnowAreDropped)
{
    const FmtCase aCases[] = {
        FMT_CASE("ab7", "a%yb%d", 7),  // %y consumes no argument
        FMT_CASE("1", "%d%f", 1, 2.0), // no floating point
        FMT_CASE("text", "text%"),     // a lone % at the end stops
        FMT_CASE("x", "x%-08"),        // so does a format ending in flags and width
        FMT_CASE("x", "x%.5"),         // or precision
        FMT_CASE("x", "x%ll"),         // or prefix
        FMT_CASE("x", "x%R"),          // or right after R
        FMT_CASE("ab", "a%Zb"),
    };
    CheckFmtCases(aCases, RT_ELEMENTS(aCases));
}

TEST(Format, NestedFormats)
{
    auto withList = [](const char *pszFormat, ...) {
        va_list args;
        va_start(args, pszFormat);
        std::string str = Fmt("<%N|%d>", pszFormat, &args, 99);
        // The caller's list is not advanced by %N: it still yields its first argument.
        EXPECT_EQ(1, va_arg(args, int));
        va_end(args);
        return str;
    };
    EXPECT_EQ("<1-two|99>", withList("%d-%s", 1, "two"));
    // %M abandons the rest of the format and carries on with the same arguments.
    EXPECT_EQ("a1-2", Fmt("a%Mignored %d", "%d-%d", 1, 2));
    EXPECT_EQ("a1-2b", Fmt("a%M", "%d-%Mx", 1, "%db", 2));
    EXPECT_EQ("a", Fmt("a%Mb", (const char *)nullptr)); // a bad format ends the output
}

namespace {
struct Piece
{
    std::vector<std::string> astr;
    unsigned cEnd = 0;
};

size_t RecordOutput(void *pv, const char *pach, size_t cch)
{
    Piece *p = (Piece *)pv;
    if (!pach && !cch)
        p->cEnd++;
    else
        p->astr.emplace_back(pach, cch);
    return cch * 10; // the engine must add up what the sink returns, not the lengths
}

size_t Extension(void *pvArg, PFNFMTOUTPUT pfnOutput, void *pvOutput, const char **ppszFormat,
                 va_list *pArgs, int cchWidth, int cchPrecision, uint32_t fFlags, char chArgSize)
{
    int *pcCalls = (int *)pvArg;
    ++*pcCalls;
    // "%<w>.<p>lk" consumes two characters (k and the one after) and one int.
    EXPECT_EQ('k', **ppszFormat);
    char sz[64];
    int i = va_arg(*pArgs, int);
    size_t cch = RTStrBufPrintf(sz, sizeof(sz), "[%d w%d p%d f%x %c%c]", i, cchWidth, cchPrecision,
                                fFlags & (FMT_WIDTH | FMT_PRECISION | FMT_LEFT),
                                chArgSize ? chArgSize : '-', (*ppszFormat)[1]);
    *ppszFormat += 2;
    return pfnOutput(pvOutput, sz, cch);
}

std::string FormatWithExtension(int *pcCalls, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    Piece pieces;
    size_t cch = RTFormatV(RecordOutput, &pieces, Extension, pcCalls, pszFormat, args);
    va_end(args);
    std::string str;
    for (auto &s : pieces.astr)
        str += s;
    EXPECT_EQ(str.size() * 10, cch);
    EXPECT_EQ(1u, pieces.cEnd);
    return str;
}
} // namespace

TEST(Format, SinkSeesRunsAndOneEndCall)
{
    Piece pieces;
    size_t cch = RTFormat(RecordOutput, &pieces, nullptr, nullptr, "ab%dcd%%e", 5);
    ASSERT_EQ(5u, pieces.astr.size());
    EXPECT_EQ("ab", pieces.astr[0]);
    EXPECT_EQ("5", pieces.astr[1]);
    EXPECT_EQ("cd", pieces.astr[2]);
    EXPECT_EQ("%", pieces.astr[3]);
    EXPECT_EQ("e", pieces.astr[4]);
    EXPECT_EQ(70u, cch);
    EXPECT_EQ(1u, pieces.cEnd);

    // A nested format ends with its own end call.
    pieces = Piece();
    auto nested = [&](const char *pszFormat, ...) {
        va_list args;
        va_start(args, pszFormat);
        RTFormat(RecordOutput, &pieces, nullptr, nullptr, "%N", pszFormat, &args);
        va_end(args);
    };
    nested("%d", 1);
    EXPECT_EQ(2u, pieces.cEnd);
}

TEST(Format, StreamPrintingWritesWhatTheBufferPrinterStores)
{
    // The stream printer gathers pieces in a buffer of 1024 bytes: texts that fit it, fill it
    // exactly, pass it by one, and a piece longer than the buffer (written around it).
    for (size_t cchArg : {0, 5, 1018, 1019, 1020, 3000}) {
        std::string strArg;
        for (size_t i = 0; i < cchArg; i++)
            strArg += (char)('a' + i % 26);
        // A file of this process's own: the runs of this program for each text path share the
        // working directory and run side by side.
        FILE *pFile = tmpfile();
        ASSERT_NE(nullptr, pFile);
        size_t cch = rtStrFilePrintf(pFile, "<%s|%d>", strArg.c_str(), -42);
        std::string strWant = "<" + strArg + "|-42>";
        EXPECT_EQ(strWant.size(), cch) << cchArg;
        rewind(pFile);
        std::string strHave(strWant.size() + 8, '\0');
        strHave.resize(fread(&strHave[0], 1, strHave.size(), pFile));
        fclose(pFile);
        EXPECT_EQ(strWant, strHave) << cchArg;
    }
}

TEST(Format, ExtensionTakesUnknownConversions)
{
    int cCalls = 0;
    EXPECT_EQ("a[7 w5 p2 f180 lz]b9", FormatWithExtension(&cCalls, "a%5.2lkzb%d", 7, 9));
    EXPECT_EQ(1, cCalls);
    EXPECT_EQ("[3 w-1 p-1 f0 -!]", FormatWithExtension(&cCalls, "%k!", 3));
}

TEST(FormatNumber, FollowsTheNumberRules)
{
    char sz[RTFORMAT_NUMBER_BUFFER];
    memset(sz, 'X', sizeof(sz));
    EXPECT_EQ(4, RTFormatNumber(sz, 0xbeef, 16, -1, -1, FMT_UPPER));
    EXPECT_STREQ("BEEF", sz);
    // The upper half decides the width when FMT_64BIT is absent.
    EXPECT_EQ(2, RTFormatNumber(sz, 0xffffffffu, 10, -1, -1, FMT_SIGNED));
    EXPECT_STREQ("-1", sz);
    EXPECT_EQ(10, RTFormatNumber(sz, 0xffffffffu, 10, -1, -1, FMT_SIGNED | FMT_64BIT));
    EXPECT_STREQ("4294967295", sz);
    // The field never passes 63 characters (right-justified spaces stop one short).
    EXPECT_EQ(62, RTFormatNumber(sz, 1, 10, 200, -1, 0));
    EXPECT_EQ(63, RTFormatNumber(sz, 1, 10, 200, -1, FMT_LEFT));
    EXPECT_EQ(63, RTFormatNumber(sz, 1, 10, 200, -1, FMT_ZEROPAD));
    EXPECT_EQ(63, RTFormatNumber(sz, 1, 10, -1, 200, 0));
    EXPECT_EQ(63u, strlen(sz));
    EXPECT_EQ(0, RTFormatNumber(sz, 5, 7, -1, -1, 0)); // unsupported base
    EXPECT_STREQ("", sz);
}

TEST(FormatNumber, CallerBuffersReportTruncation)
{
    char sz[80];
    memset(sz, 'X', sizeof(sz));
    EXPECT_EQ(4, RTFormatU32(sz, 5, 1234, 10, -1, -1, 0));
    EXPECT_STREQ("1234", sz);
    memset(sz, 'X', sizeof(sz));
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTFormatU32(sz, 4, 1234, 10, -1, -1, 0));
    EXPECT_STREQ("123", sz);
    memset(sz, 'X', sizeof(sz));
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTFormatU32(sz, 0, 1234, 10, -1, -1, 0));
    EXPECT_EQ('X', sz[0]);
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTFormatU64(sz, 1, 1, 10, -1, -1, 0));
    EXPECT_EQ('\0', sz[0]);
    // Only the low 11 flags count: FMT_64BIT of the caller is dropped by the 32-bit form...
    EXPECT_EQ(2, RTFormatU32(sz, sizeof(sz), 0xffffffffu, 10, -1, -1, FMT_SIGNED | FMT_64BIT));
    EXPECT_STREQ("-1", sz);
    // ...and the 64-bit form always computes in 64 bits.
    EXPECT_EQ(10, RTFormatU64(sz, sizeof(sz), 0xffffffffu, 10, -1, -1, FMT_SIGNED));
    EXPECT_STREQ("4294967295", sz);
    // Above 63 bytes the number goes straight in.
    EXPECT_EQ(20, RTFormatU64(sz, sizeof(sz), ~0ull, 10, -1, -1, 0));
    EXPECT_STREQ("18446744073709551615", sz);
}

TEST(StrBufPrintf, TruncatesAtEveryBufferSize)
{
    const char *pszFormat = "%s-%d|%5s";
    const std::string strFull = Fmt(pszFormat, "h\xc3\xa9llo", 42, "ab");
    ASSERT_EQ("h\xc3\xa9llo-42|   ab", strFull);
    for (size_t cb = 0; cb <= strFull.size() + 2; cb++) {
        char sz[64];
        memset(sz, 'X', sizeof(sz));
        size_t cch = RTStrBufPrintf(sz, cb, pszFormat, "h\xc3\xa9llo", 42, "ab");
        size_t cchWant = cb ? std::min(cb - 1, strFull.size()) : 0;
        EXPECT_EQ(cchWant, cch) << "buffer size " << cb;
        if (cb) {
            EXPECT_EQ(strFull.substr(0, cchWant), std::string(sz)) << "buffer size " << cb;
        }
        EXPECT_EQ('X', sz[cb]) << "wrote past a buffer of " << cb;
    }
    char sz[4];
    EXPECT_EQ(3u, RTStrBufPrintf(sz, sizeof(sz), "%s", "hello"));
    EXPECT_STREQ("hel", sz);
}

TEST(StrAllocPrintf, GrowsPastTheStackBufferAndOneMebibyte)
{
    // Lengths around the 2047 usable stack bytes, a piece far larger than the doubling step, and
    // many small pieces passing 1 MiB.
    for (size_t cch : {0u, 1u, 2046u, 2047u, 2048u, 5000u, 3u << 20}) {
        std::string str(cch, 'q');
        char *psz = nullptr;
        int cchGot = RTStrAllocPrintf(&psz, "tests/format", "%s", str.c_str());
        ASSERT_EQ((int)cch, cchGot);
        ASSERT_NE(nullptr, psz);
        EXPECT_EQ(str, std::string(psz)) << "length " << cch;
        RTMemBlockFree(psz);
    }
    // Padding arrives in small pieces: thousands of growths, past the 1 MiB step cap.
    char *psz = nullptr;
    int cch = RTStrAllocPrintf(&psz, "tests/format", "%*s|", 3 << 20, "x");
    ASSERT_EQ((3 << 20) + 1, cch);
    EXPECT_EQ(0, memcmp(psz + cch - 3, " x|", 4));
    RTMemBlockFree(psz);
    std::string strPiece(1000, 'z');
    std::string strBig = strPiece;
    while (strBig.size() < (1u << 20) + 4096)
        strBig += strBig;
    psz = nullptr;
    cch = RTStrAllocPrintf(&psz, "tests/format", "%s|%s|%s", strBig.c_str(), strBig.c_str(), "end");
    ASSERT_EQ((int)(strBig.size() * 2 + 5), cch);
    EXPECT_EQ(0, memcmp(psz + cch - 4, "|end", 5));
    RTMemBlockFree(psz);
}

TEST(StrAllocPrintf, FailsCleanlyWhenMemoryRunsOut)
{
    std::string strLong(5000, 'a');
    struct
    {
        uint32_t cAllocs;
        const char *pszArg;
        bool fOk;
    } aCases[] = {
        {0, "short", false},         // the exact-size copy of a stack text fails
        {0, strLong.c_str(), false}, // the first heap growth fails
        {1, strLong.c_str(), true},  // growth works; a failing shrink keeps the larger block
    };
    for (auto &t : aCases) {
        char *psz = (char *)0x1;
        rtMemBlockFailAfter(t.cAllocs);
        int cch = RTStrAllocPrintf(&psz, "tests/format", "%s", t.pszArg);
        rtMemBlockFailAfter(UINT32_MAX);
        if (t.fOk) {
            EXPECT_EQ((int)strlen(t.pszArg), cch) << "allocations allowed: " << t.cAllocs;
            ASSERT_NE(nullptr, psz);
            EXPECT_STREQ(t.pszArg, psz);
            RTMemBlockFree(psz);
        } else {
            EXPECT_EQ(-1, cch) << "allocations allowed: " << t.cAllocs;
            EXPECT_EQ(nullptr, psz);
        }
    }
    // A later growth failing frees the earlier block (the sanitizer build sees any leak).
    std::string strHuge(10000, 'b');
    char *psz = (char *)0x1;
    rtMemBlockFailAfter(1);
    int cch = RTStrAllocPrintf(&psz, "tests/format", "%s%s", strLong.c_str(), strHuge.c_str());
    rtMemBlockFailAfter(UINT32_MAX);
    EXPECT_EQ(-1, cch);
    EXPECT_EQ(nullptr, psz);
}

namespace {
/** Formats through a stage of cbStage bytes; records the pieces its sink receives. */
Piece FormatStaged(size_t cbStage, int *pcCalls, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    Piece pieces;
    std::vector<char> vecStage(cbStage);
    RTFMTSTAGE Stage = {vecStage.data(), cbStage, 0, RecordOutput, &pieces};
    rtFormatStagedV(&Stage, Extension, pcCalls, pszFormat, &args);
    va_end(args);
    return pieces;
}
} // namespace

TEST(FormatStaged, SameBytesInPiecesOfTheStageSize)
{
    static const char s_szLong[] = "a string longer than the larger stages of this table, to pass";
    static const uint8_t s_abDump[20] = {1, 2, 3};
    // Literal runs, numbers, padding, strings, a %R printer and an extension that print through
    // the sink form, a nested format.
    static const char s_szFormat[] = "lit %5u|%-8d|%s|%Rrc|%.20Rhxs|%5.2lkz|%N%%\n";
    for (size_t cbStage : {1, 2, 3, 7, 16, 64, 256}) {
        int cCalls = 0;
        auto nested = [&](const char *pszFormat, ...) {
            va_list args;
            va_start(args, pszFormat);
            Piece Result = FormatStaged(cbStage, &cCalls, s_szFormat, 42u, -7, s_szLong,
                                        ERR_BAD_POINTER, s_abDump, 9, pszFormat, &args);
            va_end(args);
            return Result;
        };
        Piece Staged = nested("%03d.", 5);
        std::string strStaged;
        size_t cbLongest = 0;
        for (auto &str : Staged.astr) {
            strStaged += str;
            cbLongest = std::max(cbLongest, str.size());
        }
        auto nestedDirect = [&](const char *pszFormat, ...) {
            va_list args;
            va_start(args, pszFormat);
            Piece Direct;
            RTFormat(RecordOutput, &Direct, Extension, &cCalls, s_szFormat, 42u, -7, s_szLong,
                     ERR_BAD_POINTER, s_abDump, 9, pszFormat, &args);
            va_end(args);
            std::string str;
            for (auto &strPiece : Direct.astr)
                str += strPiece;
            return str;
        };
        std::string strDirect = nestedDirect("%03d.", 5);
        EXPECT_EQ(strDirect, strStaged) << "stage " << cbStage;
        EXPECT_EQ(1u, Staged.cEnd) << "stage " << cbStage; // nested end calls are not passed on
        // Only a single piece that fills the stage by itself passes at once.
        EXPECT_LE(cbLongest, std::max(cbStage, sizeof(s_szLong) - 1)) << "stage " << cbStage;
        if (strDirect.size() < cbStage) {
            EXPECT_EQ(1u, Staged.astr.size()) << "stage " << cbStage;
        }
    }
}

TEST(Format, ShortIntegersAgreeWithTheNumberFormatter)
{
    // The 32-bit directives take a path of their own, built in place where the output has room:
    // every digit count, padding kind and output kind must give RTFormatNumber's text.
    const uint32_t auValues[] = {
        0,          1,          9,          10,        99,        100,        999,
        1000,       9999,       10000,      99999,     100000,    999999,     1000000,
        9999999,    10000000,   99999999,   100000000, 999999999, 1000000000, 0x7fffffff,
        0x80000000, 0xfffffff6, 0xffffffff, 0xf,       0x10,      0xabcdef};
    struct Conv
    {
        char ch;
        unsigned uBase;
        uint32_t fFlags;
    };
    const Conv aConvs[] = {{'d', 10, FMT_SIGNED}, {'u', 10, 0}, {'x', 16, 0}, {'X', 16, FMT_UPPER}};
    const char *const apszFlags[] = {"", "0", "-"};
    const int aiWidths[] = {-1, 1, 5, 11, 32};
    for (uint32_t u : auValues)
        for (const Conv &conv : aConvs)
            for (const char *pszFlag : apszFlags)
                for (int iWidth : aiWidths) {
                    std::string strFormat = std::string("<%") + pszFlag;
                    if (iWidth >= 0)
                        strFormat += std::to_string(iWidth);
                    strFormat += conv.ch;
                    strFormat += '>';
                    uint32_t fFlags = conv.fFlags | FMT_32BIT | (iWidth >= 0 ? FMT_WIDTH : 0)
                                      | (*pszFlag == '0' ? FMT_ZEROPAD : 0)
                                      | (*pszFlag == '-' ? FMT_LEFT : 0);
                    char szNum[RTFORMAT_NUMBER_BUFFER];
                    RTFormatNumber(szNum, u, conv.uBase, iWidth, -1, fFlags);
                    std::string const strWant = std::string("<") + szNum + ">";
                    const char *pszFormat = strFormat.c_str();
                    EXPECT_EQ(strWant, Fmt(pszFormat, u)) << pszFormat << " of " << u;
                    Piece Direct;
                    RTFormat(RecordOutput, &Direct, nullptr, nullptr, pszFormat, u);
                    std::string strDirect;
                    for (auto &str : Direct.astr)
                        strDirect += str;
                    EXPECT_EQ(strWant, strDirect) << pszFormat << " of " << u << ", sink";
                    // Stages too small for the number, just large enough, and large.
                    for (size_t cbStage : {1, 4, 12, 64}) {
                        Piece Staged = FormatStaged(cbStage, nullptr, pszFormat, u);
                        std::string strStaged;
                        for (auto &str : Staged.astr)
                            strStaged += str;
                        EXPECT_EQ(strWant, strStaged)
                            << pszFormat << " of " << u << ", stage " << cbStage;
                    }
                }
}

#if defined(__i386__) || defined(__x86_64__)
namespace {

/** The line formatter out of line: it inlines only into code built for SSE2. */
__attribute__((target("sse2"))) char *formatLine(char *pchOut, size_t cbMax, const char *pszFormat,
                                                 va_list *pArgs)
{
    bool fLineEnd = true;
    char *pchEnd = rtFormatLineSse2(pchOut, cbMax, pszFormat, pArgs, &fLineEnd);
    // The line end it reports is the text's last byte.
    EXPECT_EQ(pchEnd && pchEnd > pchOut && pchEnd[-1] == '\n', fLineEnd) << pszFormat;
    return pchEnd;
}

/** What rtFormatLineSse2 gives for a format, or "(general)" when it leaves the format to the
 *  general engine; the room behind the text it may scribble on is guarded. */
std::string FmtLineV(size_t cbMax, const char *pszFormat, va_list args)
{
    std::vector<char> abBuf(cbMax + RTFMT_LINE_SLACK + 16, 'X');
    va_list argsCopy;
    va_copy(argsCopy, args);
    char *pchEnd = formatLine(abBuf.data(), cbMax, pszFormat, &argsCopy);
    va_end(argsCopy);
    for (size_t i = cbMax + RTFMT_LINE_SLACK; i < abBuf.size(); i++)
        EXPECT_EQ('X', abBuf[i]) << "format: " << pszFormat << ", byte " << i;
    if (!pchEnd)
        return "(general)";
    EXPECT_LE((size_t)(pchEnd - abBuf.data()), cbMax) << "format: " << pszFormat;
    return std::string(abBuf.data(), pchEnd);
}

std::string FmtLine(size_t cbMax, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    std::string str = FmtLineV(cbMax, pszFormat, args);
    va_end(args);
    return str;
}

/** One line formatter row: the engine's text and the line formatter's (room cbMax). */
struct LineCase
{
    const char *pszFormat;
    std::string strEngine;
    std::string strLine;
    bool fTaken; ///< the line formatter must take the format (else it must leave it)
};
#define LINE_CASE(taken, cbMax, fmt, ...)                                                          \
    LineCase                                                                                       \
    {                                                                                              \
        fmt, Fmt(fmt, ##__VA_ARGS__), FmtLine(cbMax, fmt, ##__VA_ARGS__), taken                    \
    }

} // namespace

TEST(FormatLine, TakesPlainLinesAndPrintsWhatTheEngineDoes)
{
    if (!rtTextHaveSse2())
        GTEST_SKIP() << "no SSE2 on this processor";
    static const char s_szLong[] = "a string that runs over two blocks of sixteen bytes";
    const LineCase aCases[] = {
        LINE_CASE(true, 256, "Extracting package %u of %u: %s\n", 7u, 9u, "data1.cab"),
        LINE_CASE(true, 256, "%u|%u|%u", 0u, 4294967295u, 1000000000u), // digit counts at the ends
        LINE_CASE(true, 256, "100%% done\n"),                           // the percent sign
        LINE_CASE(true, 256, "%s", ""),                                 // nothing at all
        LINE_CASE(true, 256, "\n"),                                     // only the line end
        LINE_CASE(true, 256, "no line feed"),                           // a line left open
        LINE_CASE(true, 256, "%s%s|%s\n", s_szLong, s_szLong, ""),      // strings over blocks
        LINE_CASE(true, 256, "a literal run of more than thirty-two bytes, %u\n", 5u),
        LINE_CASE(true, 16, "0123456789abcde\n"), // exactly the room
        LINE_CASE(true, 16, "%s%u", "0123456789abcd", 99u),
        LINE_CASE(false, 16, "0123456789abcdef\n"),           // one byte past the room: literal,
        LINE_CASE(false, 16, "%s\n", "0123456789abcdef"),     // string,
        LINE_CASE(false, 16, "0123456789abcde%u", 10u),       // number,
        LINE_CASE(false, 16, "0123456789abcdef%%"),           // percent sign
        LINE_CASE(false, 256, "two\nlines\n"),                // a line feed before the end
        LINE_CASE(false, 256, "%s\n", "arg\nwith line feed"), // one in an argument
        LINE_CASE(false, 256, "%s", "ends in a line feed\n"), // even at its end
        LINE_CASE(false, 256, "%5u", 7u),                     // a width,
        LINE_CASE(false, 256, "%-u", 7u),                     // a flag,
        LINE_CASE(false, 256, "%lu", 7ul),                    // a size,
        LINE_CASE(false, 256, "%d %x %c", 1, 2u, 'c'),        // other conversions
        LINE_CASE(false, 256, "%Rrc", ERR_BAD_POINTER),       // runtime types
        LINE_CASE(false, 256, "cut off %"),                   // a directive cut off
        LINE_CASE(false, 256, "%s", (const char *)nullptr),   // a marker instead of text
    };
    for (const auto &c : aCases) {
        if (c.fTaken)
            EXPECT_EQ(c.strEngine, c.strLine) << "format: " << c.pszFormat;
        else
            EXPECT_EQ("(general)", c.strLine) << "format: " << c.pszFormat;
    }
    // Every digit count of %u.
    for (uint32_t u = 1, uPrev = 0; u > uPrev; uPrev = u, u = u * 10 + 9)
        for (uint32_t uValue : {u - 1, u, u + 1})
            EXPECT_EQ(Fmt("<%u>", uValue), FmtLine(64, "<%u>", uValue)) << uValue;
}

TEST(FormatLine, ReadsNoBlockAcrossTheEndOfAPage)
{
    if (!rtTextHaveSse2())
        GTEST_SKIP() << "no SSE2 on this processor";
    zematest::GuardedPage Page;
    ASSERT_TRUE(Page.ok());
    // Formats and strings of every length up to past two blocks, ending at an inaccessible
    // page: the blocks must stop before it, the text must be the engine's.
    for (size_t cch = 0; cch <= 40; cch++) {
        std::string strText;
        for (size_t i = 0; i < cch; i++)
            strText += (char)('a' + i % 26);
        const char *pszAtEnd = Page.place(strText.c_str(), cch + 1);
        EXPECT_EQ(Fmt("%s", pszAtEnd), FmtLine(256, pszAtEnd)) << cch << " bytes of format";
        EXPECT_EQ(Fmt("<%s>", pszAtEnd), FmtLine(256, "<%s>", pszAtEnd))
            << cch << " bytes of string";
        std::string strFormat = strText + "%u\n";
        const char *pszFormatAtEnd = Page.place(strFormat.c_str(), strFormat.size() + 1);
        EXPECT_EQ(Fmt(pszFormatAtEnd, 42u), FmtLine(256, pszFormatAtEnd, 42u))
            << cch << " bytes before a directive";
    }
}
#endif
