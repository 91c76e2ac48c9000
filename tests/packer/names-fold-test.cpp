// tests/packer/names-fold-test.cpp: which package file names the packer takes for one name.
// Windows compares file names without case; two packages whose names differ only in case would
// overwrite each other in the extraction directory, while names that only look alike are
// different files.
#include "PackageArgs.h"

#include <gtest/gtest.h>

#include <string>

using tolvpack::sameTargetName;

namespace {

// Encodes one code point in one, two or three bytes of UTF-8; there is no four-byte form, so pass
// nothing above U+FFFF. U+0430 gives 0xc0 | 0x10 = 0xd0 and 0x80 | 0x30 = 0xb0, the bytes the
// look-alike test spells out for the Cyrillic a.
std::string utf8(char32_t cp)
{
    std::string str;
    if (cp < 0x80)
        str += char(cp);
    else if (cp < 0x800) {
        str += char(0xc0 | (cp >> 6));
        str += char(0x80 | (cp & 0x3f));
    } else {
        str += char(0xe0 | (cp >> 12));
        str += char(0x80 | ((cp >> 6) & 0x3f));
        str += char(0x80 | (cp & 0x3f));
    }
    return str;
}

} // namespace

// Expects each pair to match in both directions. The runs leave gaps where their rule does not
// hold: U+00F7 is the division sign, and U+0130 and U+0131 are not each other's case pair, so a
// longer run must not bridge them.
TEST(PackerNames, EveryCasePairOfTheFoldedScriptsIsOneName)
{
    // Runs of small letters and their capitals: delta is capital minus small for each letter;
    // a paired run alternates capital and small letter (fCapitalOdd: the capital comes at the
    // odd code point).
    static const struct
    {
        const char *pszScript;
        // Both ends are included. A paired run has to end on a small letter, because the loop
        // takes cp + 1 as the partner of each capital.
        char32_t cpFirst, cpLast;
        // Added to the small letter: 0x61 - 0x20 = 0x41. For U+00FF it is positive, 0x79, and
        // leads to U+0178.
        int iDelta;
        bool fPaired, fCapitalOdd;
    } s_aRuns[] = {
        {"ASCII", 0x61, 0x7a, -0x20, false, false},
        {"Latin-1", 0xe0, 0xf6, -0x20, false, false},
        {"Latin-1", 0xf8, 0xfe, -0x20, false, false},
        {"Latin-1", 0xff, 0xff, 0x178 - 0xff, false, false},
        {"Latin Extended-A", 0x100, 0x12f, 0, true, false},
        {"Latin Extended-A", 0x132, 0x137, 0, true, false},
        {"Latin Extended-A", 0x139, 0x148, 0, true, true},
        {"Latin Extended-A", 0x14a, 0x177, 0, true, false},
        {"Latin Extended-A", 0x179, 0x17e, 0, true, true},
        {"Greek", 0x3b1, 0x3c1, -0x20, false, false},
        {"Greek", 0x3c3, 0x3cb, -0x20, false, false},
        {"Greek with tonos", 0x3ac, 0x3ac, 0x386 - 0x3ac, false, false},
        {"Greek with tonos", 0x3ad, 0x3af, 0x388 - 0x3ad, false, false},
        {"Greek with tonos", 0x3cc, 0x3cc, 0x38c - 0x3cc, false, false},
        {"Greek with tonos", 0x3cd, 0x3ce, 0x38e - 0x3cd, false, false},
        {"Cyrillic", 0x430, 0x44f, -0x20, false, false},
        {"Cyrillic", 0x450, 0x45f, -0x50, false, false},
        {"Cyrillic", 0x460, 0x481, 0, true, false},
        {"Cyrillic", 0x48a, 0x4bf, 0, true, false},
        {"Cyrillic", 0x4c1, 0x4ce, 0, true, true},
        {"Cyrillic", 0x4cf, 0x4cf, 0x4c0 - 0x4cf, false, false},
        {"Cyrillic", 0x4d0, 0x4ff, 0, true, false},
    };
    for (const auto &r : s_aRuns)
        for (char32_t cp = r.cpFirst; cp <= r.cpLast; cp++) {
            char32_t cpSmall = cp, cpCapital = char32_t(int(cp) + r.iDelta);
            if (r.fPaired) {
                // With fCapitalOdd set, U+0139 is tested with U+013A and U+013A itself is skipped;
                // otherwise it would be paired with U+013B, the next letter's capital.
                if ((cp & 1) != (r.fCapitalOdd ? 1u : 0u))
                    continue; // from each pair's capital
                cpCapital = cp;
                cpSmall = cp + 1;
            }
            // The prefix and the extension change case too, so the whole name has to fold, not
            // just the one letter.
            std::string const strSmall = "pkg" + utf8(cpSmall) + ".msi";
            std::string const strCapital = "PKG" + utf8(cpCapital) + ".MSI";
            EXPECT_TRUE(sameTargetName(strSmall, strCapital))
                << r.pszScript << ": U+" << std::hex << unsigned(cpSmall) << " and U+"
                << unsigned(cpCapital);
            EXPECT_TRUE(sameTargetName(strCapital, strSmall))
                << r.pszScript << ": U+" << std::hex << unsigned(cpCapital);
        }
}

TEST(PackerNames, NamesThatOnlyLookAlikeAreDifferent)
{
    // Names as UTF-8 bytes. A hex escape takes in every hex digit that follows it; the dot of the
    // extension ends it here. Unicode folds the Kelvin sign to k and the Ohm sign to omega, so a
    // comparison with full Unicode folding would fail this test.
    static const struct
    {
        const char *pszWhat;
        const char *pszName1, *pszName2;
    } s_aTests[] = {
        {"Latin and Cyrillic a", "a.msi", "\xd0\xb0.msi"},
        {"Latin and Greek capital A", "A.msi", "\xce\x91.msi"},
        {"Cyrillic and Greek small a", "\xd0\xb0.msi", "\xce\xb1.msi"},
        {"Latin o and Greek omicron", "o.msi", "\xce\xbf.msi"},
        {"Latin and Cyrillic capital E", "E.msi", "\xd0\x95.msi"},
        {"K and the Kelvin sign", "k.msi", "\xe2\x84\xaa.msi"},
        {"omega and the Ohm sign", "\xcf\x89.msi", "\xe2\x84\xa6.msi"},
        {"i and capital I with dot", "i.msi", "\xc4\xb0.msi"},
        {"sharp s and ss", "\xc3\x9f.msi", "ss.msi"},
        {"precomposed and combining acute", "\xc3\xa9.msi", "e\xcc\x81.msi"},
        {"one letter apart", "a.msi", "b.msi"},
        {"a capital and the next capital's small letter", "\xc4\x80.msi", "\xc4\x82.msi"},
    };
    for (const auto &t : s_aTests)
        EXPECT_FALSE(sameTargetName(t.pszName1, t.pszName2)) << t.pszWhat;
}
