// tests/ldr/ldr-redirect-test.cpp: the check that a side-by-side redirection of a system library
// stays under the system directory's drive and top directory. Portable.
#include "internal/ldr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Utf16(const char *psz)
{
    const unsigned char *pb = reinterpret_cast<const unsigned char *>(psz);
    return std::u16string(pb, pb + strlen(psz));
}

/** pfnCompare (one of the two checks) on the system directory and the result, made UTF-16. */
template <typename R>
R Compare(R (*pfnCompare)(const RTUTF16 *, size_t, const RTUTF16 *, size_t), const char *pszSysDir,
          const char *pszResult)
{
    std::u16string const strSys = Utf16(pszSysDir), strRes = Utf16(pszResult);
    return pfnCompare(reinterpret_cast<const RTUTF16 *>(strSys.c_str()), strSys.size(),
                      reinterpret_cast<const RTUTF16 *>(strRes.c_str()), strRes.size());
}

unsigned Shared(const char *pszSysDir, const char *pszResult)
{
    return Compare(rtldrRedirectSharedSeparators, pszSysDir, pszResult);
}

} // namespace

TEST(LdrRedirect, CountsSeparatorsSharedWithTheSystemDirectory)
{
    static const struct
    {
        const char *pszSysDir;
        const char *pszResult;
        unsigned cExpected;
    } s_aTests[] = {
        // The side-by-side store: same drive and top directory, accepted.
        {"C:\\windows\\system32", "C:\\windows\\winsxs\\x86_cc_6.0\\comctl32.dll", 2},
        // The walk ends with the system directory: its own files count two as well.
        {"C:\\windows\\system32", "C:\\windows\\system32\\msi.dll", 2},
        // ASCII case is folded on both sides.
        {"C:\\Windows\\System32", "c:\\WINDOWS\\SYSTEM32\\msi.dll", 2},
        // Either separator meets either separator.
        {"C:\\windows\\system32", "C:/windows/winsxs/a.dll", 2},
        {"C:/windows/system32", "C:\\windows\\winsxs\\a.dll", 2},
        // Doubled separators in both are passed over; in one side only they end the walk.
        {"C:\\\\windows\\system32", "C:\\\\windows\\winsxs\\a.dll", 2},
        {"C:\\windows\\system32", "C:\\\\windows\\winsxs\\a.dll", 1},
        // Another drive or another top directory: below two.
        {"C:\\windows\\system32", "D:\\windows\\winsxs\\a.dll", 0},
        {"C:\\windows\\system32", "C:\\windowsx\\a.dll", 1},
        {"C:\\windows\\system32", "C:\\other\\a.dll", 1},
        // A result shorter than the system directory is walked only as far as it goes.
        {"C:\\windows\\system32", "C:\\windows", 1},
        {"C:\\windows\\system32", "C:\\windows\\", 2},
        // Non-ASCII units must match exactly.
        {"C:\\w\xC4\\system32", "C:\\w\xE4\\a.dll", 1},
        // A separator at the very start does not count.
        {"\\windows\\system32", "\\windows\\a.dll", 1},
        // "." and ".." components are refused wherever they are.
        {"C:\\windows\\system32", "C:\\windows\\system32\\..\\..\\evil\\a.dll", 0},
        {"C:\\windows\\system32", "C:\\windows\\.\\a.dll", 0},
        {"C:\\windows\\system32", "C:\\windows\\winsxs\\..", 0},
        // Dots inside names are not components of their own.
        {"C:\\windows\\system32", "C:\\windows\\winsxs\\x86_a.b..c\\a.dll", 2},
        {"C:\\windows\\system32", "", 0},
    };
    for (const auto &t : s_aTests)
        EXPECT_EQ(t.cExpected, Shared(t.pszSysDir, t.pszResult))
            << "system directory: " << t.pszSysDir << ", result: " << t.pszResult;
}

TEST(LdrRedirect, SharingOnlyTheDriveOrALeadingSeparatorIsNotUnderTheSystemDirectory)
{
    static const struct
    {
        const char *pszSysDir;
        const char *pszResult;
        bool fUnder;
    } s_aTests[] = {
        {"C:\\windows\\system32", "C:\\windows\\winsxs\\a.dll", true},
        {"C:\\windows\\system32", "C:\\other\\a.dll", false}, // the drive only
        {"C:\\windows\\system32", "C:\\a.dll", false},        //
        {"C:\\windows\\system32", "D:\\windows\\a.dll", false},
        {"\\windows\\system32", "\\windows\\a.dll", false}, // a leading separator and one more
        {"\\windows\\system32", "\\other\\a.dll", false},   // the leading separator only
    };
    for (const auto &t : s_aTests)
        EXPECT_EQ(t.fUnder, Compare(rtldrRedirectLiesUnder, t.pszSysDir, t.pszResult))
            << "system directory: " << t.pszSysDir << ", result: " << t.pszResult;
}
