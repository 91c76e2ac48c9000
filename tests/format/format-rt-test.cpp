// tests/format/format-rt-test.cpp: the %R runtime type directives.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <zema/err.h>
#include <zema/errinfo.h>
#include <zema/format.h>
#include <zema/utf8.h>

#include "format-test-util.h"

// Each row holds the expected text, the format and its arguments. A literal or second directive
// after the one under test shows how many arguments were consumed: in "%RKv %d" the 7 comes out
// right only if the hidden value was still fetched.
TEST(FormatRt, TypedValues)
{
    // The offset comes first in the initializer and the selector second, but the output is
    // selector first: 001b:12345678.
    RTFAR32 far32 = {0x12345678, 0x1b};
    RTFAR64 far64 = {0x1122334455667788ull, 0x2b};
    // Narrowing depends on the type: 300 is 0x12c, so %RU8 keeps 0x2c and prints 44, while %RI8
    // prints 300 unchanged. %RTbool likewise looks at the low byte, which is 0 for 256. %RTfp16
    // takes one 32-bit value with the selector in the high half, so 0x00081234 becomes 0008:1234.
    const FmtCase aCases[] = {
        FMT_CASE("true|false|!2!", "%RTbool|%RTbool|%RTbool", 1, 0, 2),
        FMT_CASE("true |", "%#RTbool|", 1),        // as wide as "false"
        FMT_CASE("false", "%RTbool", 256),         // one byte is taken
        FMT_CASE("44 300", "%RU8 %RI8", 300, 300), // unsigned narrowed, signed not
        FMT_CASE("1f 001f 0x001f", "%RX16 %RTsel %#RTsel", 0x1f, 0x1f, 0x1f), // kind 1 pads
        FMT_CASE("deadbeef", "%RX32", 0xdeadbeef),
        FMT_CASE("-5 -1", "%RI16 %RGi", -5, (int64_t)-1),
        FMT_CASE("18446744073709551615", "%RU64", ~0ull),
        FMT_CASE("0000000000001234", "%RTptr", (uint64_t)0x1234), // Tptr is 8 bytes
        FMT_CASE("    1234", "%8RX32", 0x1234),
        FMT_CASE("XXXXXXXX 7", "%RKv %d", 0x1234, 7), // hidden, argument still taken
        FMT_CASE("0xXXXXXXXX", "%#RKv", 0x1234),
        FMT_CASE("0008:1234", "%RTfp16", 0x00081234),
        FMT_CASE("001b:12345678", "%RTfp32", far32),
        FMT_CASE("002b:1122334455667788", "%RTfp64", far64),
        FMT_CASE("000000e9", "%RTunicp", 0xe9), // kind 1: all digits of its size
        FMT_CASE("Tnope", "%RTnope"),           // unknown name: no argument
        FMT_CASE("Z", "%RZ"),                   // unknown family
    };
    CheckFmtCases(aCases, RT_ELEMENTS(aCases));
}

TEST(FormatRt, NetworkAddressesAndUuids)
{
    // Addresses are in network byte order, two bytes to a group. Leading zeros of a group are
    // dropped (0d b8 prints db8) and the five zero groups collapse into "::".
    static const uint8_t s_abDoc[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const uint8_t s_abZero[16] = {0};
    static const uint8_t s_abLoop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const uint8_t s_abOne0[16] = {0, 1, 0, 0, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7};
    static const uint8_t s_abMapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4};
    // Twelve leading zero bytes alone do not select the dotted form: s_abLoop has them too and
    // must print ::1, not ::0.0.0.1. Here the seventh group is 0x0102, so the last four bytes
    // print as 1.2.3.4.
    static const uint8_t s_abCompat[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    // The groups are 1,0,0,2,0,0,3,4. Only one run may become "::", since with two of them a
    // reader could not tell how many zeros each stands for.
    static const uint8_t s_abTie[16] = {0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3, 0, 4};
    static const uint8_t s_abTail[16] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    static const uint8_t s_abMac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    // The first three UUID fields are stored little-endian, so 78 56 34 12 prints as 12345678 and
    // bc 9a as 9abc. The last eight bytes print in memory order.
    static const uint8_t s_abUuid[16] = {0x78, 0x56, 0x34, 0x12, 0xbc, 0x9a, 0xf0, 0xde,
                                         0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    RTNETADDR addr4 = {{1, 2, 3, 4}, RTNETADDRTYPE_IPV4, 80};
    RTNETADDR addr4NoPort = {{1, 2, 3, 4}, RTNETADDRTYPE_IPV4, RTNETADDR_PORT_NA};
    // An IPv6 address with a port needs the brackets, as its own colons would otherwise run into
    // the one before 443.
    RTNETADDR addr6 = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, RTNETADDRTYPE_IPV6, 443};
    RTNETADDR addrMac = {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, RTNETADDRTYPE_MAC, 0};
    // A type the formatter does not know must give a readable marker with its number, not an
    // address guessed from the bytes.
    RTNETADDR addrOdd = {{0}, 9, 0};
    uint8_t abIpv4[4] = {192, 168, 1, 2};
    uint32_t uIpv4;
    // Copying the bytes, instead of writing a 32-bit constant, keeps 192 first in memory on hosts
    // of either byte order, which is the order %RTnaipv4 prints.
    memcpy(&uIpv4, abIpv4, 4);
    const FmtCase aCases[] = {
        FMT_CASE("2001:db8::1", "%RTnaipv6", s_abDoc),
        FMT_CASE("::", "%RTnaipv6", s_abZero),
        FMT_CASE("::1", "%RTnaipv6", s_abLoop),
        FMT_CASE("1:0:2:3:4:5:6:7", "%RTnaipv6", s_abOne0), // a single zero group stays
        FMT_CASE("::ffff:1.2.3.4", "%RTnaipv6", s_abMapped),
        FMT_CASE("::1.2.3.4", "%RTnaipv6", s_abCompat),
        FMT_CASE("1::2:0:0:3:4", "%RTnaipv6", s_abTie), // the first of two equal runs
        FMT_CASE("1::", "%RTnaipv6", s_abTail),
        FMT_CASE("<NULL>", "%RTnaipv6", (const void *)nullptr),
        FMT_CASE("192.168.1.2", "%RTnaipv4", uIpv4), // memory order
        FMT_CASE("00:1a:2b:3c:4d:5e", "%RTmac", s_abMac),
        FMT_CASE("1.2.3.4:80", "%RTnaddr", &addr4),
        FMT_CASE("1.2.3.4", "%RTnaddr", &addr4NoPort),
        FMT_CASE("[::1]:443", "%RTnaddr", &addr6),
        FMT_CASE("00:1a:2b:3c:4d:5e", "%RTnaddr", &addrMac),
        FMT_CASE("unsupported-netaddr-type=9", "%RTnaddr", &addrOdd),
        FMT_CASE("12345678-9abc-def0-1122-334455667788", "%RTuuid", s_abUuid),
        FMT_CASE("<NULL>", "%RTuuid", (const void *)nullptr),
        FMT_CASE("  <NULL>", "%8RTuuid", (const void *)nullptr),
    };
    CheckFmtCases(aCases, RT_ELEMENTS(aCases));
    // 0x20 is not null but is no usable address either, so the formatter has to report it without
    // reading six bytes from it. The pointer prints at full width, 14 zeros and then 20 on a
    // 64-bit build, so the expected text is computed here and not kept in the table.
    std::string strBad = Fmt("%RTmac", (const void *)0x20);
    EXPECT_EQ("<" + std::string(sizeof(void *) * 2 - 2, '0') + "20!BadMac>", strBad);
}

TEST(FormatRt, ErrorInformation)
{
    char szText[32];
    RTERRINFO info;
    RTErrInfoInit(&info, szText, sizeof(szText));
    EXPECT_EQ("", Fmt("%RTeic", &info)); // nothing recorded yet
    RTErrInfoSetF(&info, ERR_NO_SUCH_FILE, "gone %d", 7);
    memset(szText + 7, 'J', sizeof(szText) - 7); // junk after the terminator is not printed
    // "gone 7" has six characters and its terminator is at index 6, so this is a second zero and
    // the J bytes begin at index 8. They run to the end of the buffer, so a formatter that went by
    // the buffer size would print them.
    szText[7] = '\0';
    EXPECT_EQ("File not found: gone 7", Fmt("%RTeic", &info));
    EXPECT_EQ("File not found - gone 7", Fmt("%#RTeic", &info));
    EXPECT_EQ(": gone 7", Fmt("%RTeim", &info));
    RTERRINFO infoWrong = info;
    // The copy keeps the status and the message and differs only in its flags word, so the empty
    // output below can come only from the check of that word.
    infoWrong.fInfoFlags = 0x12340004;
    EXPECT_EQ("", Fmt("%RTeic", &infoWrong));
    EXPECT_EQ("|", Fmt("%RTeic|", (const void *)nullptr));
    // With no text buffer the message is dropped but the status is still recorded, and %RTeic
    // falls back to the status text alone.
    RTErrInfoInit(&info, nullptr, 0);
    RTErrInfoSetF(&info, ERR_TIMED_OUT, "ignored");
    EXPECT_EQ("ERR_TIMED_OUT", Fmt("%Rrc", info.rcInfo));
    // Only the nine characters of "Timed out" are compared; whatever follows them is left open.
    EXPECT_EQ("Timed out", Fmt("%RTeic", &info).substr(0, 9));
}

TEST(FormatRt, StatusCodes)
{
    // Unknown negative codes also show their 32-bit two's complement: 12345 is 0x3039, so -12345
    // is 0xffffcfc7. For the Windows forms, a value with facility 7 wraps a Win32 code in its low
    // 16 bits, so 0x80070000 is looked up as 0 and finds ERROR_SUCCESS, while 0x80080000 is not
    // unwrapped and stays a number.
    const FmtCase aCases[] = {
        FMT_CASE("ERR_NO_SUCH_FILE", "%Rrc", ERR_NO_SUCH_FILE),
        FMT_CASE("ERR_NO_SUCH_FILE (-102) - File not found", "%Rra", ERR_NO_SUCH_FILE),
        FMT_CASE("SUCCESS", "%Rrc", SUCCESS),
        FMT_CASE("-12345", "%Rrc", -12345),
        FMT_CASE("Unknown Status -12345 (0xffffcfc7)", "%Rrs", -12345),
        FMT_CASE("Unknown Status -12345 (0xffffcfc7)", "%Rrf", -12345),
        FMT_CASE("Unknown Status 12345 (0x3039)", "%Rra", 12345),
        FMT_CASE("ERR_INCONSISTENT ERR_INCONSISTENT_2 ERR_INCONSISTENT_3 ERR_INCONSISTENT_4",
                 "%Rrc %Rrc %Rrc %Rrc", -225, -226, -227, -228), // told apart
        FMT_CASE("z", "%Rrz"),                                   // unknown form, no argument
        FMT_CASE("ERROR_SUCCESS 0x5", "%Rwc %Rwc", 0, 5),
        FMT_CASE("ERROR_SUCCESS/0x80070000", "%Rwc", 0x80070000u), // facility 7
        FMT_CASE("ERROR_SUCCESS (0x0)", "%Rwa", 0),
        FMT_CASE("ERROR_SUCCESS (0x80070000)", "%Rwa", 0x80070000u),
        FMT_CASE("Unknown Status 0x5", "%Rwa", 5),
        FMT_CASE("0x80080000", "%Rwf", 0x80080000u), // another facility
        FMT_CASE("ERROR_SUCCESS Unknown Status 0x5", "%Rhrc %Rhra", 0, 5),
    };
    CheckFmtCases(aCases, RT_ELEMENTS(aCases));
}

TEST(FormatRt, HexDumps)
{
    static const uint8_t s_ab3[] = {1, 2, 3};
    const char *pszData = "0123456789ABCDEFGHIJ";
    // The precision is the number of bytes to dump. The %RhX forms take a second, 64-bit argument,
    // the address to show for the first byte; it must be passed as uint64_t because varargs do not
    // convert it.
    const FmtCase aCases[] = {
        FMT_CASE("01 02 03", "%.3Rhxs", s_ab3),
        FMT_CASE("01:02:03", "%'.3Rhxs", s_ab3),
        FMT_CASE("010203", "%#.3Rhxs", s_ab3),
        FMT_CASE("00001000: 01 02", "%.2RhXs", s_ab3, (uint64_t)0x1000),
        FMT_CASE("<null>", "%Rhxs", (const void *)nullptr),
        FMT_CASE("<null>", "%RhXd", (const void *)nullptr, (uint64_t)0),
    };
    CheckFmtCases(aCases, RT_ELEMENTS(aCases));

    // A short last line is filled with three spaces per missing byte.
    std::string strLine1 = "30 31 32 33 34 35 36 37-38 39 41 42 43 44 45 46 0123456789ABCDEF";
    // Four of sixteen bytes are present, so 12 * 3 spaces stand for the rest and one more
    // separates the text column. The four-byte lines below follow the same sum: two missing bytes
    // give 2 * 3 + 1 = 7 spaces.
    std::string strLine2 = "47 48 49 4a" + std::string(12 * 3 + 1, ' ') + "GHIJ";
    // Each line starts with address/offset: the second begins 16 bytes in, hence 00001010/0010.
    // The address width is chosen once for the whole dump: in the next check the first line starts
    // at 0xfffffff0, which fits in eight digits, yet it gets sixteen because the dump ends past 32
    // bits.
    EXPECT_EQ("00001000/0000: " + strLine1 + "\n00001010/0010: " + strLine2,
              Fmt("%.20RhXd", pszData, (uint64_t)0x1000));
    // Sixteen address digits once the end passes 32 bits.
    EXPECT_EQ("00000000fffffff0/0000: " + strLine1 + "\n0000000100000000/0010: " + strLine2,
              Fmt("%.20RhXd", pszData, (uint64_t)0xfffffff0));
    // The width sets the bytes per line.
    EXPECT_EQ("00000010/0000: 30 31 32 33 0123\n00000014/0004: 34 35" + std::string(7, ' ') + "45",
              Fmt("%4.6RhXd", "012345", (uint64_t)0x10));

    // The pointer itself is the address of %Rhxd.
    std::string str = Fmt("%.1Rhxd", pszData);
    char szAddr[32];
    // The expected prefix is built with the library's own %p, so it has the right number of digits
    // for 32-bit and 64-bit pointers alike.
    RTStrBufPrintf(szAddr, sizeof(szAddr), "%p/0000: 30", pszData);
    EXPECT_EQ(std::string(szAddr), str.substr(0, strlen(szAddr)));
}

TEST(FormatRt, HexDumpSuppressesRepeatedLines)
{
    // Five lines of sixteen bytes. A line is hidden only if it equals both the line before and the
    // line after it: the third 'a' line is followed by a 'b' line and so is printed, and a ditto
    // line never hides where a run ends.
    uint8_t ab[80];
    memset(ab, 'a', 48);
    memset(ab + 48, 'b', 32);
    std::string strA = "61 61 61 61 61 61 61 61-61 61 61 61 61 61 61 61 aaaaaaaaaaaaaaaa";
    std::string strB = "62 62 62 62 62 62 62 62-62 62 62 62 62 62 62 62 bbbbbbbbbbbbbbbb";
    // Three 'a' lines then two 'b' lines: only the middle 'a' line goes; the last line always
    // shows.
    EXPECT_EQ("00000000/0000: " + strA + "\n******** ****  <ditto x 1>" + "\n00000020/0020: " + strA
                  + "\n00000030/0030: " + strB + "\n00000040/0040: " + strB,
              Fmt("%.80RhXD", ab, (uint64_t)0));
    // The plain form prints every line.
    std::string strPlain = Fmt("%.80RhXd", ab, (uint64_t)0);
    // Five lines have four newlines between them; the dump does not end with one.
    EXPECT_EQ(4, std::count(strPlain.begin(), strPlain.end(), '\n'));
    // Six equal lines: first, ditto of four, last.
    uint8_t abSame[96];
    // 96 bytes are six lines; the first and the last show, so four are hidden and the last one
    // starts at 5 * 16 = 0x50.
    memset(abSame, 'a', sizeof(abSame));
    EXPECT_EQ("00000000/0000: " + strA + "\n******** ****  <ditto x 4>\n00000050/0050: " + strA,
              Fmt("%.96RhXD", abSame, (uint64_t)0));
}

TEST(FormatRt, SizesWithUnits)
{
    // Binary units cut the fraction off and decimal units round it. 2^64-1 is one byte short of
    // 16EiB and must print 15.999, where rounding would give 16.000; 1234567 prints 1.235M and
    // 1999 carries to 2.0kB. With no decimals the value stays in bytes for longer: 1536 is not
    // shown as 1KiB or 2KiB, and 1005 stays in bytes while 1010 becomes 1kB.
    const FmtCase aCases[] = {
        FMT_CASE("1023B", "%Rhcb", (uint64_t)1023),
        FMT_CASE("1.5KiB 1.5Ki 1.5KB", "%Rhcb %Rhub %RhcB", (uint64_t)1536, (uint64_t)1536,
                 (uint64_t)1536),
        FMT_CASE("1536B 2KiB", "%.0Rhcb %.0Rhcb", (uint64_t)1536, (uint64_t)2048),
        FMT_CASE("1.5 KiB", "% Rhcb", (uint64_t)1536),
        FMT_CASE("1.500KiB", "%.3Rhcb", (uint64_t)1536),
        FMT_CASE("1.500KiB", "%.9Rhcb", (uint64_t)1536), // at most 3 places
        FMT_CASE("15.999EiB", "%.3Rhcb", ~0ull),         // no overflow
        FMT_CASE("3.0Ei", "%Rhub", (uint64_t)3 << 60),
        FMT_CASE("1.5kB", "%Rhci", (uint64_t)1500),
        FMT_CASE("1005B 1kB", "%.0Rhci %.0Rhci", (uint64_t)1005, (uint64_t)1010),
        FMT_CASE("2.0kB", "%Rhci", (uint64_t)1999), // rounding carries
        FMT_CASE("1.235M", "%.3Rhui", (uint64_t)1234567),
        FMT_CASE("18.447EB", "%.3Rhci", ~0ull),
        FMT_CASE("  1.5KiB|001.5KiB|1.5KiB  |", "%8Rhcb|%08Rhcb|%-8Rhcb|", (uint64_t)1536,
                 (uint64_t)1536, (uint64_t)1536),
        FMT_CASE("cx", "%Rhcx"), // unknown unit letter
    };
    CheckFmtCases(aCases, RT_ELEMENTS(aCases));
}

TEST(FormatRt, RegistersTimesAndNames)
{
    static const int64_t s_iNs = 1234567;
    // Big-endian UTF-16: "hi", U+00E9, then the surrogate pair D83D DE00 for U+1F600, which must
    // come out as one four-byte UTF-8 sequence, and a terminating zero unit.
    static const uint8_t s_abBig[] = {0, 'h', 0, 'i', 0, 0xe9, 0xd8, 0x3d, 0xde, 0x00, 0, 0};
    RTUTF16 awszBig[6];
    // Copied as bytes so that the units are big-endian in memory whatever the host's byte order;
    // the array supplies the alignment an RTUTF16 pointer needs.
    memcpy(awszBig, s_abBig, sizeof(s_abBig));
    // Set bits without a name are gathered in hex after unkn=, so none is lost: 0x10000020 is PAE
    // plus 10000000. An unknown register prints nothing but still consumes its 64-bit value, or
    // the %d after it would not read 7. For %Rfn the return type ends at the last space outside
    // angle brackets; the one in "<int, int>" belongs to the name.
    const FmtCase aCases[] = {
        FMT_CASE("00000020{PAE}", "%RAx86[cr4]", (uint64_t)0x20),
        FMT_CASE("10000020{PAE,unkn=10000000}", "%RAx86[cr4]", (uint64_t)0x10000020),
        FMT_CASE("80000019{PE,TS,ET,PG}", "%RAx86[cr0]", (uint64_t)0x80000019),
        FMT_CASE("0x00000001{PE}", "%#RAx86[cr0]", (uint64_t)1),
        FMT_CASE("00000000", "%RAx86[cr0]", (uint64_t)0),
        FMT_CASE("100000000{unkn=100000000}", "%RAx86[cr0]", (uint64_t)1 << 32),
        FMT_CASE("|7", "%RAx86[cr3]|%d", (uint64_t)5, 7), // unknown register
        FMT_CASE("|7", "%RAarm[cr0]|%d", (uint64_t)5, 7), // unknown architecture
        FMT_CASE("1 234 567 ns", "%RDtimespec", &s_iNs),
        FMT_CASE("<NULL>", "%RDtimespec", (const int64_t *)nullptr),
        FMT_CASE("file.txt|dir/|b//|name", "%Rbn|%Rbn|%Rbn|%Rbn", "C:\\dir\\file.txt", "dir/",
                 "a/b//", "name"),
        FMT_CASE("<NULL>", "%Rbn", (const char *)nullptr),
        FMT_CASE("hi\xc3\xa9\xf0\x9f\x98\x80", "%lRbs", awszBig),
        FMT_CASE("hi", "%.2lRbs", awszBig),
        FMT_CASE("  hi", "%4.2lRbs", awszBig),
        FMT_CASE("<NULL>", "%lRbs", (const RTUTF16 *)nullptr),
        FMT_CASE("s", "%Rbs"), // only with l
        FMT_CASE("RTErrConvertFromWin32", "%Rfn",
                 "int __cdecl RTErrConvertFromWin32(unsigned int)"),
        FMT_CASE("std::map<int, int>::find", "%Rfn", "void std::map<int, int>::find(int)"),
        FMT_CASE("main", "%Rfn", "main"),
        FMT_CASE("<NULL>", "%Rfn", (const char *)nullptr),
    };
    CheckFmtCases(aCases, RT_ELEMENTS(aCases));
}

TEST(FormatRt, EscapedStrings)
{
    // Width is counted before escaping: %5Rpa pads "ab" with three spaces, each written as %20.
    // The four %Rp letters differ in what they leave alone: a encodes both / and +, f writes a
    // space as +, p keeps / and q keeps +. The null text goes through the same escaping, so its
    // angle brackets become entities in XML but stay as they are in JSON.
    const FmtCase aCases[] = {
        FMT_CASE("a&lt;b", "%RMes", "a<b"),
        FMT_CASE("&lt;&gt;&amp;&quot;&apos;\n", "%RMes", "<>&\"'\n"),
        FMT_CASE("\"a&quot;'&#xA;&#xD;&lt;\"", "%RMas", "a\"'\n\r<"), // apostrophe stays
        FMT_CASE("\"    ab\"", "%6RMas", "ab"),                       // padding inside quotes
        FMT_CASE("ab    |", "%-6RMes|", "ab"),
        FMT_CASE("a&lt;", "%.2RMes", "a<b"), // precision limits input
        FMT_CASE("&lt;NULL&gt;", "%RMes", (const char *)nullptr),
        FMT_CASE("\"\\t\"", "%Rjs", "\t"),
        FMT_CASE("\"a\\\"b\\\\c/\\u0001\\b\\f\\n\xc3\xa9\"", "%Rjs", "a\"b\\c/\x01\b\f\n\xc3\xa9"),
        FMT_CASE("\"<NULL>\"", "%Rjs", (const char *)nullptr),
        FMT_CASE("\"ab  \"", "%-4Rjs", "ab"),
        FMT_CASE("a%20b%2F%2B~-._%C3%A9", "%Rpa", "a b/+~-._\xc3\xa9"),
        FMT_CASE("a+b%2F%2B~", "%Rpf", "a b/+~"),
        FMT_CASE("a%20b/%2B~", "%Rpp", "a b/+~"),
        FMT_CASE("a%20b%2F+~", "%Rpq", "a b/+~"),
        FMT_CASE("%20%20%20ab", "%5Rpa", "ab"), // padding is %20
        FMT_CASE("z", "%Rpz"),                  // unknown letter
    };
    CheckFmtCases(aCases, RT_ELEMENTS(aCases));
}

namespace {
// Callback for the custom type tests. pvValue must point to two ints and pvUser to a C string, as
// both are used unchecked. The width is printed, not applied, so that a test can see what the
// formatter handed over; -1 means that none was given.
size_t FormatPair(PFNFMTOUTPUT pfnOutput, void *pvOutput, const char *pszType, const void *pvValue,
                  int cchWidth, int, uint32_t, void *pvUser)
{
    const int *pai = (const int *)pvValue;
    char sz[64];
    // Calls the library's formatter from inside a running format call, so registering this type
    // also tests that nesting.
    size_t cch = RTStrBufPrintf(sz, sizeof(sz), "%s(%d,%d)w%d%s", pszType, pai[0], pai[1], cchWidth,
                                (const char *)pvUser);
    return pfnOutput(pvOutput, sz, cch);
}
} // namespace

TEST(FormatRt, NamedCustomTypes)
{
    // An unregistered name still takes its pointer argument, which is why %d reads 7. The null is
    // never dereferenced, as no callback runs.
    EXPECT_EQ("<missing:%R[foo]>7", Fmt("%R[foo]%d", (void *)nullptr, 7)); // one argument taken
    EXPECT_EQ("foo", Fmt("%R[foo", (void *)nullptr));                      // no ']' : nothing
    static const int s_ai[2] = {3, 4};
    ASSERT_EQ(SUCCESS, RTStrFormatTypeRegister("pair", FormatPair, (void *)"!"));
    // The refused duplicate must leave the first entry as it was: the "!" in the formatted text
    // below is still the user string of the first registration.
    EXPECT_EQ(ERR_EXISTS_ALREADY, RTStrFormatTypeRegister("pair", FormatPair, nullptr));
    // A name with ']' could never be matched, because the directive's name ends at the first one.
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTStrFormatTypeRegister("a]b", FormatPair, nullptr));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTStrFormatTypeRegister("", FormatPair, nullptr));
    EXPECT_EQ(ERR_BAD_POINTER, RTStrFormatTypeRegister(nullptr, FormatPair, nullptr));
    EXPECT_EQ("pair(3,4)w5!|", Fmt("%5R[pair]|", s_ai));
    // The type table outlives a single test, so the entry has to be removed again; the second call
    // then shows that it is gone.
    EXPECT_EQ(SUCCESS, RTStrFormatTypeDeregister("pair"));
    EXPECT_EQ(ERR_ITEM_MISSING, RTStrFormatTypeDeregister("pair"));
    EXPECT_EQ("<missing:%R[pair]>", Fmt("%R[pair]", s_ai));
}

TEST(FormatRt, NamedCustomTypesFromManyThreads)
{
    // The table's lock is set up by whichever thread comes first; every thread then registers,
    // formats with and removes its own type while the others do the same (the sanitizers of the
    // host builds watch the table).
    constexpr int kcThreads = 4, kcRounds = 200;
    // The threads only count failures, and the total is checked once after they are joined.
    std::atomic<int> cBad{0};
    std::vector<std::thread> aThreads;
    for (int iThread = 0; iThread < kcThreads; iThread++)
        aThreads.emplace_back([iThread, &cBad] {
            // Name and format live on each thread's own stack. For thread 2 they are "thread2" and
            // "%R[thread2]", the doubled %% giving the one percent sign.
            char szName[16], szFormat[32];
            snprintf(szName, sizeof(szName), "thread%d", iThread);
            snprintf(szFormat, sizeof(szFormat), "%%R[%s]", szName);
            static const int s_ai[2] = {1, 2};
            for (int i = 0; i < kcRounds; i++) {
                // Names differ between threads, so a registration can collide only with an entry
                // this same thread failed to remove in the round before.
                if (RTStrFormatTypeRegister(szName, FormatPair, (void *)"") != SUCCESS)
                    cBad++;
                // No width is given, hence w-1, and the empty user string adds nothing after it:
                // "thread2(1,2)w-1".
                if (Fmt(szFormat, s_ai) != std::string(szName) + "(1,2)w-1")
                    cBad++;
                if (RTStrFormatTypeDeregister(szName) != SUCCESS)
                    cBad++;
            }
        });
    // All threads must be joined before the function ends: they hold a reference to cBad, and
    // destroying a joinable std::thread terminates the program.
    for (std::thread &t : aThreads)
        t.join();
    EXPECT_EQ(0, cBad.load());
}
