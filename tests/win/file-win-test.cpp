// The file layer's Windows back end under Wine: NT names, the Win32 path forms, the CreateFileW
// mapping of the open flags, sharing, large writes and removal, on real files of the prefix.
#include <zema/file.h>
#include <zema/path.h>
#include "internal/file.h"
#include "internal/ntpath.h"
#include "internal/win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string toUtf8(const wchar_t *pwc, size_t cwc)
{
    int cch = WideCharToMultiByte(CP_UTF8, 0, pwc, (int)cwc, nullptr, 0, nullptr, nullptr);
    std::string str((size_t)cch, '\0');
    WideCharToMultiByte(CP_UTF8, 0, pwc, (int)cwc, str.data(), cch, nullptr, nullptr);
    return str;
}

std::string ntName(const char *pszPath, int *prc)
{
    UNICODE_STRING Name;
    HANDLE hRoot = (HANDLE)1;
    *prc = rtNtPathFromUtf8(&Name, &hRoot, pszPath);
    if (RT_FAILURE(*prc))
        return "(failed)";
    EXPECT_EQ(nullptr, hRoot);
    EXPECT_EQ(Name.Length + 2, Name.MaximumLength);
    EXPECT_EQ(0, Name.Buffer[Name.Length / 2]) << "terminated";
    std::string str = toUtf8(Name.Buffer, Name.Length / 2);
    rtNtPathFree(&Name);
    EXPECT_EQ(nullptr, Name.Buffer);
    return str;
}

std::string cwd()
{
    char sz[RT_PATH_BUFFER_SIZE];
    EXPECT_EQ(SUCCESS, RTPathCurrentDir(sz, sizeof(sz)));
    return sz;
}

TEST(NtPath, EveryPrefixForm)
{
    std::string const strCwd = cwd(); // C:\work from the runner
    struct
    {
        const char *pszPath;
        std::string strNt;
    } const aTests[] = {
        {"C:\\dir\\file", "\\??\\C:\\dir\\file"},          // drive path
        {"C:/dir/./x/../file", "\\??\\C:\\dir\\file"},     // normalised first
        {"\\\\srv\\share\\f", "\\??\\UNC\\srv\\share\\f"}, // UNC
        {"//srv/share/f", "\\??\\UNC\\srv\\share\\f"},     // UNC, forward slashes
        {"\\\\?\\C:\\a\\..\\b", "\\??\\C:\\a\\..\\b"},     // long-path form, unfolded
        {"\\\\.\\C:\\a\\..\\b", "\\??\\C:\\b"},            // device path
        {"\\\\:zemant:\\Device\\Null", "\\Device\\Null"},  // pass-through
        {"//:zemant:/a/../b", "/a/../b"},                  // pass-through, untouched
        {"x", "\\??\\" + strCwd + "\\x"},                  // relative
    };
    for (const auto &t : aTests) {
        int rc;
        EXPECT_EQ(t.strNt, ntName(t.pszPath, &rc)) << t.pszPath;
        EXPECT_EQ(SUCCESS, rc) << t.pszPath;
    }
}

TEST(NtPath, LongNamesUpToTheLimit)
{
    // An absolute form beyond the 4100-byte stack buffer takes the heap buffers.
    std::string strLong = "C:\\";
    while (strLong.size() < 9000)
        strLong += "abcdefghijklmnop\\";
    int rc;
    EXPECT_EQ("\\??\\" + strLong, ntName(strLong.c_str(), &rc));
    EXPECT_EQ(SUCCESS, rc);

    // 4 prefix units + 32762 = 32766 units is the longest name; one more fails.
    std::string strMax = "C:\\" + std::string(32762 - 3, 'a');
    EXPECT_EQ(32766u, ntName(strMax.c_str(), &rc).size());
    EXPECT_EQ(SUCCESS, rc);
    strMax += "a";
    ntName(strMax.c_str(), &rc);
    EXPECT_EQ(ERR_NAME_TOO_LONG, rc);
    std::string strLongForm = "\\\\?\\C:\\" + std::string(32760, 'b');
    ntName(strLongForm.c_str(), &rc);
    EXPECT_EQ(ERR_NAME_TOO_LONG, rc);
}

TEST(NtPath, OpensThroughThePassThroughPrefix)
{
    HANDLE h = (HANDLE)1;
    bool fObjDir = true;
    ASSERT_EQ(SUCCESS,
              rtNtOpenPath("\\\\:zemant:\\Device\\Null", GENERIC_WRITE | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_SYNCHRONOUS_IO_NONALERT,
                           OBJ_CASE_INSENSITIVE, &h, &fObjDir));
    EXPECT_FALSE(fObjDir);
    DWORD cb = 0;
    EXPECT_TRUE(WriteFile(h, "x", 1, &cb, nullptr));
    NtClose(h);

    // An object directory is no file: the fall-back opens it as what it is.
    ASSERT_EQ(SUCCESS,
              rtNtOpenPath("\\\\:zemant:\\BaseNamedObjects\\", FILE_LIST_DIRECTORY | SYNCHRONIZE,
                           FILE_SHARE_READ, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT,
                           OBJ_CASE_INSENSITIVE, &h, &fObjDir));
    EXPECT_TRUE(fObjDir);
    NtClose(h);

    EXPECT_EQ(ERR_NO_SUCH_FILE, rtNtOpenPath("C:\\no-such-file", FILE_READ_ATTRIBUTES, 0, 0,
                                             OBJ_CASE_INSENSITIVE, &h, &fObjDir));
    EXPECT_EQ(INVALID_HANDLE_VALUE, h);
}

TEST(NativeWinPath, ShortFormUntilMaxPath)
{
    static const struct
    {
        size_t cch; // total length of C:\ + name
        bool fLongForm;
    } s_aTests[] = {
        {243, false}, // the longest short form with a drive
        {244, true},  // one more takes the long-path form
    };
    for (const auto &t : s_aTests) {
        std::string str = "C:\\" + std::string(t.cch - 3, 'n');
        RTUTF16 *pwsz = nullptr;
        ASSERT_EQ(SUCCESS, rtPathToNativeWin(str.c_str(), &pwsz)) << t.cch;
        std::string strOut = toUtf8(pwsz, wcslen(pwsz));
        EXPECT_EQ(t.fLongForm ? "\\\\?\\" + str : str, strOut) << t.cch;
        rtPathFreeNativeWin(pwsz);
    }
    // A relative path stays relative while the current directory plus it fits in 242 units.
    size_t const cwcCwd = GetCurrentDirectoryW(0, nullptr);
    std::string strRel(242 - cwcCwd, 'r');
    RTUTF16 *pwsz = nullptr;
    ASSERT_EQ(SUCCESS, rtPathToNativeWin(strRel.c_str(), &pwsz));
    EXPECT_EQ(strRel, toUtf8(pwsz, wcslen(pwsz)));
    rtPathFreeNativeWin(pwsz);
    strRel += "r";
    ASSERT_EQ(SUCCESS, rtPathToNativeWin(strRel.c_str(), &pwsz));
    EXPECT_EQ("\\\\?\\" + cwd() + "\\" + strRel, toUtf8(pwsz, wcslen(pwsz)));
    rtPathFreeNativeWin(pwsz);
}

TEST(FileOpenFlagsWin, MapsToCreateFileArguments)
{
    static const struct
    {
        uint64_t fOpen;
        uint32_t fAccess, fShare, uDisposition, fFlags;
        bool fInherit;
    } s_aTests[] = {
        // installer package: write, share read + delete, create or replace
        {0x362, 0x120116, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
         false},
        // logger append: write without FILE_WRITE_DATA, open or create
        {0x186, 0x120114, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
         false},
        // logger new log with write-through
        {0x8282, 0x120116, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW,
         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, false},
        // read-write append
        {0x787, 0x12019D, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
         false},
        // read, deny read (share write), inheritable
        {0x2711, 0x120089, FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, true},
        // attributes only, share delete + deny both
        {0x30770, 0x100180, FILE_SHARE_DELETE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, false},
        // truncate existing adds GENERIC_WRITE
        {0x1742, 0x40120116, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, false},
        // no cache drops FILE_APPEND_DATA; async
        {0xC0783, 0x12019B, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING | FILE_FLAG_OVERLAPPED, false},
        // share delete + deny read
        {0x752, 0x120116, FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
         FILE_ATTRIBUTE_NORMAL, false},
    };
    for (const auto &t : s_aTests) {
        RTFILEWINOPEN P;
        ASSERT_EQ(SUCCESS, rtFileOpenFlagsToWin(t.fOpen, &P)) << std::hex << t.fOpen;
        EXPECT_EQ(t.fAccess, P.fAccess) << std::hex << t.fOpen;
        EXPECT_EQ(t.fShare, P.fShare) << std::hex << t.fOpen;
        EXPECT_EQ(t.uDisposition, P.uDisposition) << std::hex << t.fOpen;
        EXPECT_EQ(t.fFlags, P.fFlagsAndAttribs) << std::hex << t.fOpen;
        EXPECT_EQ(t.fInherit, P.fInherit) << std::hex << t.fOpen;
    }
    RTFILEWINOPEN P;
    memset(&P, 0x5A, sizeof(P));
    EXPECT_EQ(ERR_BAD_ARGUMENT, rtFileOpenFlagsToWin(0x400 | RTFOPEN_READ, &P));
    EXPECT_EQ(0x5A5A5A5Au, P.fAccess);
}

TEST(FileWin, SharingIsEnforcedBetweenHandles)
{
    const char *psz = "C:\\work\\shared.bin";
    RTFILE h1 = NIL_RTFILE, h2 = NIL_RTFILE;
    ASSERT_EQ(SUCCESS, RTFileOpenPath(&h1, psz, 0x362)); // deny write, share delete
    EXPECT_EQ(ERR_SHARING_CONFLICT, RTFileOpenPath(&h2, psz, 0x782));
    EXPECT_EQ(NIL_RTFILE, h2);
    EXPECT_EQ(SUCCESS, RTFileOpenPath(&h2, psz, 0x781)); // reading is shared
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(h2));
    // Delete sharing lets the file be removed while open; it goes when the handle closes.
    EXPECT_EQ(SUCCESS, RTFileRemove(psz));
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(h1));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(psz));

    ASSERT_EQ(SUCCESS, RTFileOpenPath(&h1, psz, 0x382)); // deny none without delete sharing
    EXPECT_EQ(ERR_SHARING_CONFLICT, RTFileRemove(psz));
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(h1));
    EXPECT_EQ(SUCCESS, RTFileRemove(psz));

    // A read-only file is not deleted.
    ASSERT_EQ(SUCCESS, RTFileOpenPath(&h1, psz, 0x302));
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(h1));
    ASSERT_TRUE(SetFileAttributesA(psz, FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ERR_PERMISSION_DENIED, RTFileRemove(psz));
    ASSERT_TRUE(SetFileAttributesA(psz, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(SUCCESS, RTFileRemove(psz));
}

TEST(FileWin, WritesA256MiBBufferWhole)
{
    size_t const cb = (size_t)256 << 20;
    std::vector<uint8_t> abBuf(cb);
    for (size_t i = 0; i < cb; i += 4096)
        abBuf[i] = (uint8_t)(i >> 12);
    const char *psz = "C:\\work\\big.bin";
    RTFILE h = NIL_RTFILE;
    ASSERT_EQ(SUCCESS, RTFileOpenPath(&h, psz, 0x362));
    EXPECT_EQ(SUCCESS, RTFileWriteBytes(h, abBuf.data(), cb, nullptr));
    uint64_t cbFile = 0;
    EXPECT_EQ(SUCCESS, RTFileQueryLength(h, &cbFile));
    EXPECT_EQ(cb, cbFile);
    EXPECT_EQ(cb, RTFileCurrentOffset(h));
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(h));
    uint32_t uKind = 99;
    ASSERT_EQ(SUCCESS, RTFileOpenPath(&h, psz, RTFOPEN_READ));
    EXPECT_EQ(SUCCESS, rtFsKindOfHandle(h, &uKind));
    // Wine reports its own name for a drive on a Unix directory, which is in no table.
    EXPECT_TRUE(uKind == RTFSKIND_NTFS || uKind == RTFSKIND_UNKNOWN) << uKind;
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(h));
    EXPECT_EQ(SUCCESS, RTFileRemove(psz));
}

TEST(FileWin, LongPathsWork)
{
    // A file below a directory chain beyond MAX_PATH goes through the long-path form.
    std::string str = "C:\\work";
    while (str.size() < 400) {
        str += "\\directory-level-0123456789";
        ASSERT_TRUE(
            CreateDirectoryW((L"\\\\?\\" + std::wstring(str.begin(), str.end())).c_str(), nullptr));
    }
    std::string strFile = str + "\\file.txt";
    RTFILE h = NIL_RTFILE;
    ASSERT_EQ(SUCCESS, RTFileOpenPath(&h, strFile.c_str(), 0x302));
    EXPECT_EQ(SUCCESS, RTFileWriteBytes(h, "abc", 3, nullptr));
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(h));
    EXPECT_EQ(SUCCESS, RTFileMoveName(strFile.c_str(), (str + "\\moved.txt").c_str(), 0));
    EXPECT_EQ(SUCCESS, RTFileRemove((str + "\\moved.txt").c_str()));
}

} // namespace
