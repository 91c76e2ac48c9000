// The file, directory and path layers under Wine with system calls made to fail through the
// back ends' call tables: the failures and fall-backs that Wine itself never produces.
#include <zema/dir.h>
#include <zema/file.h>
#include <zema/fs.h>
#include <zema/path.h>
#include "internal/mem.h"
#include "internal/syscalls-win.h"
#include "internal/win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

const char g_szDir[] = "C:\\work\\faults";

/** A fake for any Win32 entry: sets the last error and returns the failure value. */
template <typename Fn> struct Win32Failure;
// The two statics belong to the signature, not to the entry: entries with the same function type,
// such as DeleteFileW and RemoveDirectoryW, share one pair. Two fakes of one type alive together
// would both answer with the values set last.
template <typename R, typename... Args> struct Win32Failure<R(WINAPI *)(Args...)>
{
    static inline DWORD s_uErr;
    static inline R s_rFail;
    static R WINAPI fake(Args...)
    {
        ::SetLastError(s_uErr);
        return s_rFail;
    }
};

/** Makes rEntry fail with uErr, returning rFail, while the result lives. */
template <typename Fn, typename R>
[[nodiscard]] RTSysCallOverride<Fn> failWin32(Fn &rEntry, DWORD uErr, R rFail)
{
    // The values are stored before the override puts the fake in place, so the fake has its answer
    // ready from the first call. The result has to be kept in a variable: as a discarded temporary
    // it would end with the statement, before the code under test runs.
    Win32Failure<Fn>::s_uErr = uErr;
    Win32Failure<Fn>::s_rFail = rFail;
    return RTSysCallOverride<Fn>(rEntry, &Win32Failure<Fn>::fake);
}

/** A fake for any NT entry: returns the status. */
template <typename Fn> struct NtFailure;
// As with Win32Failure, the status is shared by the entries of one signature. The fake ignores its
// arguments, so output buffers and the I/O status block stay as the caller left them, and a caller
// must go by the returned status.
template <typename... Args> struct NtFailure<NTSTATUS(NTAPI *)(Args...)>
{
    static inline NTSTATUS s_rcNt;
    static NTSTATUS NTAPI fake(Args...) { return s_rcNt; }
};

template <typename Fn> [[nodiscard]] RTSysCallOverride<Fn> failNt(Fn &rEntry, NTSTATUS rcNt)
{
    NtFailure<Fn>::s_rcNt = rcNt;
    return RTSysCallOverride<Fn>(rEntry, &NtFailure<Fn>::fake);
}

std::string pathOf(const char *pszName)
{
    return std::string(g_szDir) + "\\" + pszName;
}

// A failed ASSERT returns from this helper only, so the calling test runs on and shows the missing
// data in its own later checks.
void writeFile(const std::string &strPath, const std::string &strData)
{
    RTFILE h = NIL_RTFILE;
    ASSERT_EQ(SUCCESS, RTFileOpenPath(&h, strPath.c_str(), 0x302)) << strPath; // replace, write
    ASSERT_EQ(SUCCESS, RTFileWriteBytes(h, strData.data(), strData.size(), nullptr));
    ASSERT_EQ(SUCCESS, RTFileCloseHandle(h));
}

// Reads through CreateFileA and ReadFile directly instead of the library and its call tables, so
// an override that is still installed cannot change what a check sees. The wide share mode lets it
// open a file that another handle still holds.
std::string readFile(const std::string &strPath)
{
    HANDLE h = CreateFileA(strPath.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, h) << strPath;
    std::string str;
    char ab[4096];
    DWORD cb = 0;
    // Ends at a successful read of zero bytes, which is the end of the file, or at a failed read.
    // After a failed open the first read fails too and the result is an empty string.
    while (ReadFile(h, ab, sizeof(ab), &cb, nullptr) && cb)
        str.append(ab, cb);
    CloseHandle(h);
    return str;
}

class SysCallFaults : public ::testing::Test
{
protected:
    // The result is ignored because the directory may be left from an earlier run.
    // CreateDirectoryA makes the last level alone, so C:\work has to exist already.
    static void SetUpTestSuite() { CreateDirectoryA(g_szDir, nullptr); }
    /** The file of one test, open for writing. */
    RTFILE openScratch(const char *pszName = "scratch.bin")
    {
        RTFILE h = NIL_RTFILE;
        // A gtest ASSERT cannot be used in a function that returns a value, so a failed open is
        // recorded here and the callers check for NIL_RTFILE. Tests that take the default name
        // share one file, which each open replaces.
        EXPECT_EQ(SUCCESS,
                  RTFileOpenPath(&h, pathOf(pszName).c_str(), 0x303)); // replace, read-write
        return h;
    }
};

/* --- Writes ------------------------------------------------------------------------------- */

/** WriteFile that writes at most s_cbMax bytes per call through the real call, or fails with
 *  s_uErr (when set) once s_cCallsBeforeError calls have passed. */
struct ShortWrites
{
    static inline DWORD s_cbMax = UINT32_MAX;
    static inline DWORD s_uErr = NO_ERROR;
    static inline unsigned s_cCallsBeforeError = 0;
    static inline unsigned s_cCalls = 0;
    static BOOL WINAPI fake(HANDLE h, LPCVOID pv, DWORD cb, LPDWORD pcbDone, LPOVERLAPPED pOvl)
    {
        // The calls are counted only while an error is set, because the comparison is skipped
        // otherwise. With s_cCallsBeforeError = 1 the first call sees 0 >= 1 and goes on to write,
        // the second sees 1 >= 1 and fails, and so do all later ones.
        if (s_uErr != NO_ERROR && s_cCalls++ >= s_cCallsBeforeError) {
            *pcbDone = 0;
            ::SetLastError(s_uErr);
            return FALSE;
        }
        // Success with zero bytes written is an answer of its own: it gives the caller neither an
        // error nor progress.
        if (s_cbMax == 0) {
            *pcbDone = 0;
            return TRUE;
        }
        // Goes to the native table. A call through g_rtWinCalls would come straight back here,
        // since that is the entry being overridden.
        return g_rtWinCallsNative.WriteFile(h, pv, std::min(cb, s_cbMax), pcbDone, pOvl);
    }
    static RTSysCallOverride<decltype(RTWINCALLS::WriteFile)>
    install(DWORD cbMax, DWORD uErr = NO_ERROR, unsigned cCallsBeforeError = 0)
    {
        // All four statics are set again on each install, so neither a limit nor a call count from
        // an earlier block carries over.
        s_cbMax = cbMax;
        s_uErr = uErr;
        s_cCallsBeforeError = cCallsBeforeError;
        s_cCalls = 0;
        return {g_rtWinCalls.WriteFile, fake};
    }
};

/** The volume's file system name as the attribute query reports it, other queries passed on. */
struct VolumeName
{
    static inline const wchar_t *s_pwszName = L"NTFS";
    static NTSTATUS NTAPI fake(HANDLE h, PIO_STATUS_BLOCK pIos, PVOID pv, ULONG cb,
                               FS_INFORMATION_CLASS enmClass)
    {
        // Other classes must reach the real call, as callers also ask this entry for things other
        // than the file system's name.
        if (enmClass != FileFsAttributeInformation)
            return g_rtNtCallsNative.NtQueryVolumeInformationFile(h, pIos, pv, cb, enmClass);
        auto *pInfo = (FILE_FS_ATTRIBUTE_INFORMATION *)pv;
        memset(pInfo, 0, cb);
        // The length is in bytes and the name needs no terminator: "NTFS" gives 4 * 2 = 8. The
        // buffer size is not compared with it, so the caller's buffer must have room for the name
        // behind the fixed fields.
        pInfo->FileSystemNameLength = (ULONG)(wcslen(s_pwszName) * sizeof(WCHAR));
        memcpy(pInfo->FileSystemName, s_pwszName, pInfo->FileSystemNameLength);
        pIos->Status = STATUS_SUCCESS;
        pIos->Information = sizeof(*pInfo) + pInfo->FileSystemNameLength;
        return STATUS_SUCCESS;
    }
};

TEST_F(SysCallFaults, DiskFullIsASizeLimitOnlyPastTheLargestFileOfTheVolume)
{
    // Each write is 32 bytes long, and what counts is where it would end. On FAT32, 0xFFFFFF00 +
    // 32 = 0xFFFFFF20 still fits below 4 GiB, so the disk is full; 0xFFFFFFF0 + 32 = 0x100000010
    // does not, so the size limit is the cause. HPFS has the same pair of cases around 2 GiB. The
    // exFAT row lies above 4 GiB and checks that this name is not treated like FAT.
    static const struct
    {
        const wchar_t *pwszFs;
        uint64_t off;
        DWORD uErr;
        int rc;
    } s_aCases[] = {
        {L"NTFS", 0, ERROR_DISK_FULL, ERR_NO_SPACE_LEFT},
        {L"NTFS", UINT64_C(0xFFFFFFF0), ERROR_DISK_FULL, ERR_NO_SPACE_LEFT},
        {L"FAT32", 4096, ERROR_DISK_FULL, ERR_NO_SPACE_LEFT},
        {L"FAT32", UINT64_C(0xFFFFFF00), ERROR_HANDLE_DISK_FULL, ERR_NO_SPACE_LEFT}, // ends below
        {L"FAT32", UINT64_C(0xFFFFFFF0), ERROR_DISK_FULL, ERR_FILE_SIZE_LIMIT},
        {L"FAT", UINT64_C(0xFFFFFFF0), ERROR_HANDLE_DISK_FULL, ERR_FILE_SIZE_LIMIT},
        {L"HPFS", UINT64_C(0x7FFFFFF0), ERROR_DISK_FULL, ERR_FILE_SIZE_LIMIT},
        {L"HPFS", UINT64_C(0x7FFFFF00), ERROR_DISK_FULL, ERR_NO_SPACE_LEFT},
        {L"exFAT", UINT64_C(0x1FFFFFFF0), ERROR_DISK_FULL, ERR_NO_SPACE_LEFT},
    };
    RTFILE h = openScratch();
    ASSERT_NE(NIL_RTFILE, h);
    // Installed once for all rows; the fake reads s_pwszName at the time of the call, so changing
    // the pointer in the loop is enough to change the volume.
    RTSysCallOverride Volume(g_rtNtCalls.NtQueryVolumeInformationFile, VolumeName::fake);
    char ab[32] = {};
    for (const auto &c : s_aCases) {
        VolumeName::s_pwszName = c.pwszFs;
        SCOPED_TRACE(::testing::Message() << "at " << c.off << " error " << c.uErr);
        ASSERT_EQ(SUCCESS, RTFileMovePointer(h, (int64_t)c.off, RTFILE_SEEK_BEGIN, nullptr));
        {
            // With no calls allowed before the error, the first WriteFile fails and no byte goes
            // out, whatever the offset.
            auto Full = ShortWrites::install(UINT32_MAX, c.uErr);
            EXPECT_EQ(c.rc, RTFileWriteBytes(h, ab, sizeof(ab), nullptr));
        }
        // Disk full after a first part went out: the rest alone decides.
        if (c.off < 16)
            continue;
        // Starting 16 bytes earlier makes the first call write exactly up to c.off, so the
        // remaining 32 bytes cover the same range as before and must give the same status. Offsets
        // below 16 were skipped because the subtraction would wrap around.
        ASSERT_EQ(SUCCESS, RTFileMovePointer(h, (int64_t)c.off - 16, RTFILE_SEEK_BEGIN, nullptr));
        {
            auto Full = ShortWrites::install(16, c.uErr, 1);
            EXPECT_EQ(c.rc, RTFileWriteBytes(h, ab, sizeof(ab) + 16, nullptr));
        }
    }
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(h));
}

TEST_F(SysCallFaults, ShortWritesAreCompletedOrReported)
{
    // The pattern repeats every 23 bytes and 7777 is not a multiple of 23, so a piece written
    // twice, left out or taken from the wrong offset shows up in the comparison.
    std::string strData(100000, '\0');
    for (size_t i = 0; i < strData.size(); i++)
        strData[i] = (char)('a' + i % 23);
    RTFILE h = openScratch();
    ASSERT_NE(NIL_RTFILE, h);
    {
        // At most 7777 bytes go out per call, so the 100000 bytes need at least 13 calls: twelve
        // full ones make 93324 and the last carries 6676.
        auto Short = ShortWrites::install(7777);
        // Without a count the write is completed; with one, the part written is reported.
        EXPECT_EQ(SUCCESS, RTFileWriteBytes(h, strData.data(), strData.size(), nullptr));
        size_t cbDone = 0;
        EXPECT_EQ(SUCCESS, RTFileWriteBytes(h, strData.data(), 10000, &cbDone));
        EXPECT_EQ(7777u, cbDone);
    }
    {
        // A call that writes nothing and says it succeeded must not loop for ever.
        auto Nothing = ShortWrites::install(0);
        EXPECT_EQ(ERR_WRITE_FAILED, RTFileWriteBytes(h, strData.data(), 10, nullptr));
    }
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(h));
    // The file holds the completed write followed by the reported part, 107777 bytes in all; the
    // write that made no progress adds nothing. EXPECT_TRUE keeps a mismatch from printing both
    // long strings.
    EXPECT_TRUE(strData + strData.substr(0, 7777) == readFile(pathOf("scratch.bin")));
}

/** WriteFile that runs out of system memory for more than s_cbMax bytes. */
struct LowMemoryWrites
{
    static inline DWORD s_cbMax;
    // The size of each request in the order made, refused ones included, so a test can follow how
    // the writer shrinks its chunks.
    static inline std::vector<DWORD> s_acbSeen;
    static BOOL WINAPI fake(HANDLE h, LPCVOID pv, DWORD cb, LPDWORD pcbDone, LPOVERLAPPED pOvl)
    {
        s_acbSeen.push_back(cb);
        if (cb > s_cbMax) {
            *pcbDone = 0;
            ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        return g_rtWinCallsNative.WriteFile(h, pv, cb, pcbDone, pOvl);
    }
};

TEST_F(SysCallFaults, AWriteTheSystemHasNoMemoryForGoesOutInSmallerChunks)
{
    // The i / 256 term makes neighbouring 256-byte blocks differ by one, so the pattern repeats
    // only after 65536 bytes. Chunks of up to 32768 bytes that change places or go out twice are
    // therefore noticed.
    std::string strData(300000, '\0');
    for (size_t i = 0; i < strData.size(); i++)
        strData[i] = (char)(i * 7 + i / 256);
    RTFILE h = openScratch();
    ASSERT_NE(NIL_RTFILE, h);
    RTSysCallOverride LowMemory(g_rtWinCalls.WriteFile, LowMemoryWrites::fake);
    // Lies between two powers of two: if a chunk of 32768 bytes is halved, 16384 and 8192 are
    // still refused and 4096 is the first size to pass. The first request may be of any size,
    // which is why the check below starts at the second element.
    LowMemoryWrites::s_cbMax = 5000;
    EXPECT_EQ(SUCCESS, RTFileWriteBytes(h, strData.data(), strData.size(), nullptr));
    // Never more than the largest chunk of the fall-back.
    EXPECT_LE(
        *std::max_element(LowMemoryWrites::s_acbSeen.begin() + 1, LowMemoryWrites::s_acbSeen.end()),
        32768u);
    // No chunk small enough: the failure is reported, not turned into endless halving.
    LowMemoryWrites::s_cbMax = 0;
    // Cleared so that the count below covers the second write alone. Halving 1000 down to nothing
    // takes about ten steps, well under the limit of 20.
    LowMemoryWrites::s_acbSeen.clear();
    EXPECT_EQ(ERR_OUT_OF_MEMORY, RTFileWriteBytes(h, strData.data(), 1000, nullptr));
    EXPECT_LT(LowMemoryWrites::s_acbSeen.size(), 20u);
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(h));
    // The refused write must leave no trace: the file is exactly the first 300000 bytes.
    EXPECT_TRUE(strData == readFile(pathOf("scratch.bin")));
}

/* --- One failing call, one status ---------------------------------------------------------- */

TEST_F(SysCallFaults, EachFailingCallGivesItsStatus)
{
    std::string const strFile = pathOf("victim.txt"), strSub = pathOf("sub");
    writeFile(strFile, "data");
    CreateDirectoryA(strSub.c_str(), nullptr);
    RTFILE hOpen = openScratch("open.bin");
    ASSERT_NE(NIL_RTFILE, hOpen);

    static const HANDLE s_hFail = INVALID_HANDLE_VALUE;
    // Each row makes its own override inside the lambda. The return value is computed while the
    // override still lives, and the real call is back before the next row runs. The lambdas
    // capture the locals by reference, so the table must not outlive this test.
    const struct
    {
        const char *pszWhat;
        std::function<int()> fnRun;
        int rc;
    } aCases[] = {
        {"open, access denied",
         [&] {
             auto F = failWin32(g_rtWinCalls.CreateFileW, ERROR_ACCESS_DENIED, s_hFail);
             RTFILE h = NIL_RTFILE;
             return RTFileOpenPath(&h, strFile.c_str(), 0x301);
         },
         ERR_PERMISSION_DENIED},
        {"open, sharing violation",
         [&] {
             auto F = failWin32(g_rtWinCalls.CreateFileW, ERROR_SHARING_VIOLATION, s_hFail);
             RTFILE h = NIL_RTFILE;
             return RTFileOpenPath(&h, strFile.c_str(), 0x301);
         },
         ERR_SHARING_CONFLICT},
        {"remove a file that cannot be removed",
         [&] {
             auto F = failWin32(g_rtWinCalls.DeleteFileW, ERROR_ACCESS_DENIED, FALSE);
             return RTFileRemove(strFile.c_str());
         },
         ERR_PERMISSION_DENIED},
        {"remove a file in use",
         [&] {
             auto F = failWin32(g_rtWinCalls.DeleteFileW, ERROR_SHARING_VIOLATION, FALSE);
             return RTFileRemove(strFile.c_str());
         },
         ERR_SHARING_CONFLICT},
        {"remove a directory in use",
         [&] {
             // RemoveDirectoryW has the type of DeleteFileW and uses the same fake and statics.
             // This works because the rows run one after another and each sets its error before
             // installing.
             auto F = failWin32(g_rtWinCalls.RemoveDirectoryW, ERROR_SHARING_VIOLATION, FALSE);
             return RTDirDelete(strSub.c_str());
         },
         ERR_SHARING_CONFLICT},
        {"make a directory, access denied",
         [&] {
             auto F = failWin32(g_rtWinCalls.CreateDirectoryW, ERROR_ACCESS_DENIED, FALSE);
             return RTDirMake(pathOf("new").c_str(), 0777, 0);
         },
         ERR_PERMISSION_DENIED},
        {"rename, access denied",
         [&] {
             auto F = failWin32(g_rtWinCalls.MoveFileExW, ERROR_ACCESS_DENIED, FALSE);
             return RTFileMoveName(strFile.c_str(), pathOf("moved.txt").c_str(), 0);
         },
         ERR_PERMISSION_DENIED},
        {"flush on a full disk",
         [&] {
             auto F = failWin32(g_rtWinCalls.FlushFileBuffers, ERROR_DISK_FULL, FALSE);
             return RTFileSync(hOpen);
         },
         ERR_NO_SPACE_LEFT},
        {"create a file that cannot be marked not indexed",
         [&] {
             // Only the marking step fails here; the create itself goes through the real call. The
             // open must still fail as a whole and hand out no handle, since the caller asked for
             // the mark.
             auto F = failWin32(g_rtWinCalls.SetFileAttributesW, ERROR_ACCESS_DENIED, FALSE);
             RTFILE h = NIL_RTFILE;
             int rc =
                 RTFileOpenPath(&h, pathOf("unmarked.txt").c_str(),
                                RTFOPEN_CREATE_OR_REPLACE | RTFOPEN_WRITE | RTFOPEN_NOT_INDEXED);
             EXPECT_EQ(NIL_RTFILE, h);
             return rc;
         },
         ERR_PERMISSION_DENIED},
        {"make a directory that cannot be marked not indexed",
         [&] {
             auto F = failWin32(g_rtWinCalls.SetFileAttributesW, ERROR_ACCESS_DENIED, FALSE);
             return RTDirMake(pathOf("unmarked").c_str(), 0777, 0);
         },
         ERR_PERMISSION_DENIED},
        {"the same with the mark optional",
         [&] {
             // The same failing call as in the row above: the flag alone turns the failure from an
             // error into something RTDirMake passes over.
             auto F = failWin32(g_rtWinCalls.SetFileAttributesW, ERROR_ACCESS_DENIED, FALSE);
             return RTDirMake(pathOf("unmarked-ok").c_str(), 0777, RTDIRMAKE_INDEX_MARK_OPTIONAL);
         },
         SUCCESS},
        {"rename a source that cannot be looked at",
         [&] {
             // MoveFileExW is left real, so the error has to come from looking at the source
             // first. A rename that went ahead would also show below, where the file is read under
             // its old name.
             auto F = failWin32(g_rtWinCalls.GetFileAttributesW, ERROR_ACCESS_DENIED,
                                INVALID_FILE_ATTRIBUTES);
             return RTFileMoveName(strFile.c_str(), pathOf("moved.txt").c_str(), 0);
         },
         ERR_PERMISSION_DENIED},
        {"seek before the start",
         [&] {
             // INVALID_SET_FILE_POINTER can also be the low half of a valid position, so the last
             // error is what marks this as a failure. The requested offset 0 is valid in itself;
             // the status comes from the fake.
             auto F = failWin32(g_rtWinCalls.SetFilePointer, ERROR_NEGATIVE_SEEK,
                                INVALID_SET_FILE_POINTER);
             return RTFileMovePointer(hOpen, 0, RTFILE_SEEK_BEGIN, nullptr);
         },
         ERR_SEEK_BEFORE_START},
    };
    for (const auto &c : aCases)
        EXPECT_EQ(c.rc, c.fnRun()) << c.pszWhat;
    // Nothing was touched by the failed calls, and the real calls are back.
    EXPECT_EQ("data", readFile(strFile));
    // These calls succeed only if the earlier overrides of the flush, the file removal and the
    // directory removal are gone, and the last two also show that the file and the directory
    // survived the failed attempts. They clear both away for the next run.
    EXPECT_EQ(SUCCESS, RTFileSync(hOpen));
    EXPECT_EQ(SUCCESS, RTFileCloseHandle(hOpen));
    EXPECT_EQ(SUCCESS, RTFileRemove(strFile.c_str()));
    EXPECT_EQ(SUCCESS, RTDirDelete(strSub.c_str()));
}

/* --- Enumeration and object information fall-backs ---------------------------------------- */

/** NtQueryDirectoryFile that refuses the first call of each listing with s_rcFirst (or every
 *  call with class s_enmRefused), passing the rest on; records the classes and sizes asked. */
struct DirQueryFaults
{
    // The count of calls starts anew at install, not when a listing is opened, so a test installs
    // the fake once for each listing or lookup it wants to disturb. A class of -1 matches nothing,
    // and with STATUS_SUCCESS as well the fake merely records.
    static inline NTSTATUS s_rcFirst = STATUS_SUCCESS;
    static inline int s_enmRefused = -1;
    static inline unsigned s_cCalls = 0;
    static inline std::vector<std::pair<int, ULONG>> s_aSeen;
    static NTSTATUS NTAPI fake(HANDLE h, HANDLE hEvent, PIO_APC_ROUTINE pfnApc, PVOID pvCtx,
                               PIO_STATUS_BLOCK pIos, PVOID pv, ULONG cb,
                               FILE_INFORMATION_CLASS enmClass, BOOLEAN fSingle,
                               PUNICODE_STRING pName, BOOLEAN fRestart)
    {
        // Recorded before any refusal, so element 0 is the request that was turned down and
        // element 1 is the retry.
        s_aSeen.emplace_back((int)enmClass, cb);
        if (s_cCalls++ == 0 && s_rcFirst != STATUS_SUCCESS)
            return s_rcFirst;
        if ((int)enmClass == s_enmRefused)
            return STATUS_INVALID_INFO_CLASS;
        return g_rtNtCallsNative.NtQueryDirectoryFile(h, hEvent, pfnApc, pvCtx, pIos, pv, cb,
                                                      enmClass, fSingle, pName, fRestart);
    }
    static RTSysCallOverride<decltype(RTNTCALLS::NtQueryDirectoryFile)> install(NTSTATUS rcFirst,
                                                                                int enmRefused)
    {
        s_rcFirst = rcFirst;
        s_enmRefused = enmRefused;
        s_cCalls = 0;
        s_aSeen.clear();
        return {g_rtNtCalls.NtQueryDirectoryFile, fake};
    }
};

/** FileIdBothDirectoryInformation, the class a listing asks for first. */
const int g_enmClassIdBoth = 37;

// Collects the names of one listing. *prc becomes SUCCESS when the listing ran to its regular end
// and otherwise holds the status of the failed open or read; after a failed read the names found
// so far are returned. As the result is a set, an entry delivered twice does not show here.
std::set<std::string> listNames(const char *pszPath, int *prc)
{
    std::set<std::string> Names;
    RTDIRHANDLE hDir = nullptr;
    *prc = RTDirOpenFiltered(&hDir, pszPath, RTDIRFILTER_NONE, 0);
    if (RT_FAILURE(*prc))
        return Names;
    RTDIRENTRY Entry;
    while (RT_SUCCESS(*prc = RTDirReadEntry(hDir, &Entry, nullptr)))
        Names.insert(Entry.name);
    EXPECT_EQ(SUCCESS, RTDirCloseHandle(hDir));
    if (*prc == ERR_ENUMERATION_END)
        *prc = SUCCESS;
    return Names;
}

TEST_F(SysCallFaults, ListingsFallBackWhenTheFirstQueryIsRefused)
{
    std::string const strList = pathOf("list");
    CreateDirectoryA(strList.c_str(), nullptr);
    std::set<std::string> Want = {".", ".."};
    // One name of the longest length: a buffer too small for its record fails the listing.
    for (std::string strName : {"one.txt", "two.exe", "three", ""}) {
        // The empty string in the list stands for the long name, which is built here: 250 + 4 =
        // 254 characters.
        if (strName.empty())
            strName = std::string(250, 'n') + ".txt";
        writeFile(strList + "\\" + strName, "x");
        Want.insert(strName);
    }
    // On the first call rcFirst takes precedence over enmRefused. In the last row the first
    // request gets STATUS_INVALID_PARAMETER, and from then on a request for the newer class gets
    // STATUS_INVALID_INFO_CLASS, so the listing has to use both of its fall-backs.
    static const struct
    {
        NTSTATUS rcFirst;
        int enmRefused;
        bool fSmallerBuffer; ///< the retry asks for less
    } s_aCases[] = {
        {STATUS_INVALID_INFO_CLASS, g_enmClassIdBoth, false},
        {STATUS_INVALID_PARAMETER_8, -1, false},
        {STATUS_INVALID_PARAMETER, -1, true},
        {STATUS_INVALID_NETWORK_RESPONSE, -1, true},
        {STATUS_INVALID_PARAMETER_7, -1, true},
        {STATUS_ACCESS_DENIED, -1, false}, // asked again as it was
        // The newer class refused for good after the buffer had shrunk: the second round.
        {STATUS_INVALID_PARAMETER, g_enmClassIdBoth, true},
    };
    for (const auto &c : s_aCases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "first " << c.rcFirst);
        auto Faults = DirQueryFaults::install(c.rcFirst, c.enmRefused);
        int rc = -1;
        EXPECT_EQ(Want, listNames(strList.c_str(), &rc));
        EXPECT_EQ(SUCCESS, rc);
        // An ASSERT because element 1 is read next: fewer than two requests would mean that the
        // refused one was not repeated.
        ASSERT_GE(DirQueryFaults::s_aSeen.size(), 2u);
        EXPECT_EQ(c.fSmallerBuffer,
                  DirQueryFaults::s_aSeen[1].second < DirQueryFaults::s_aSeen[0].second);
        for (const auto &Seen : DirQueryFaults::s_aSeen)
            EXPECT_GE(Seen.second, 616u) << "a buffer below one record of the longest name";
    }
    {
        // Without the device information the first buffer is the small one of remote volumes.
        auto Volume = failNt(g_rtNtCalls.NtQueryVolumeInformationFile, STATUS_ACCESS_DENIED);
        // Refuses nothing and is here to record the buffer sizes.
        auto Faults = DirQueryFaults::install(STATUS_SUCCESS, -1);
        int rc = -1;
        EXPECT_EQ(Want, listNames(strList.c_str(), &rc));
        ASSERT_FALSE(DirQueryFaults::s_aSeen.empty());
        EXPECT_EQ(65536u, DirQueryFaults::s_aSeen[0].second);
    }
    // A failure that no fall-back is for is reported once the retries are spent.
    auto Denied = failNt(g_rtNtCalls.NtQueryDirectoryFile, STATUS_ACCESS_DENIED);
    // In the table above the same status came once and the listing recovered; here it comes on
    // each call. Whether the open or the first read reports it makes no difference, as listNames
    // passes on either.
    int rc = -1;
    EXPECT_TRUE(listNames(strList.c_str(), &rc).empty());
    EXPECT_EQ(ERR_PERMISSION_DENIED, rc);
}

/** NtCreateFile failing with s_rcNt for names ending in s_pwszName, passing others on. */
struct OpenFaults
{
    static inline NTSTATUS s_rcNt;
    static inline const wchar_t *s_pwszName;
    static NTSTATUS NTAPI fake(PHANDLE ph, ACCESS_MASK fAccess, POBJECT_ATTRIBUTES pAttr,
                               PIO_STATUS_BLOCK pIos, PLARGE_INTEGER pcbAlloc, ULONG fAttribs,
                               ULONG fShare, ULONG uDisposition, ULONG fOptions, PVOID pvEa,
                               ULONG cbEa)
    {
        // NT names are counted in bytes and need not be terminated, hence the division and a
        // memcmp of known length instead of a string compare.
        size_t const cwc = pAttr->ObjectName->Length / sizeof(WCHAR);
        size_t const cwcName = wcslen(s_pwszName);
        // The length is tested first so that the pointer to the tail cannot fall before the
        // buffer. Matching the tail alone lets the open of the parent directory through, which the
        // listing path depends on.
        if (cwc >= cwcName
            && !memcmp(pAttr->ObjectName->Buffer + cwc - cwcName, s_pwszName,
                       cwcName * sizeof(WCHAR)))
            return s_rcNt;
        return g_rtNtCallsNative.NtCreateFile(ph, fAccess, pAttr, pIos, pcbAlloc, fAttribs, fShare,
                                              uDisposition, fOptions, pvEa, cbEa);
    }
    static RTSysCallOverride<decltype(RTNTCALLS::NtCreateFile)> install(const wchar_t *pwszName,
                                                                        NTSTATUS rcNt)
    {
        // Just the pointer is kept, so the name must outlive the override; the tests pass
        // literals.
        s_pwszName = pwszName;
        s_rcNt = rcNt;
        return {g_rtNtCalls.NtCreateFile, fake};
    }
};

// Compares size, mode, modification time and birth time; a difference in another field of the
// record goes unnoticed.
bool sameInfo(const RTFSOBJINFO &A, const RTFSOBJINFO &B)
{
    return A.objectSize == B.objectSize && A.mode == B.mode
           && A.modificationTime == B.modificationTime && A.birthTime == B.birthTime;
}

TEST_F(SysCallFaults, ObjectQueriesReachTheSameAnswerOnEveryPath)
{
    std::string const strFile = pathOf("info.exe");
    writeFile(strFile, "twelve bytes");
    RTFSOBJINFO Want;
    // Taken before any override is in place, as the reference for the answers of the other paths.
    ASSERT_EQ(SUCCESS,
              RTPathQueryObjInfo(strFile.c_str(), &Want, RTFSOBJ_ADD_NOTHING, RTPATHQUERY_FOLLOW));
    EXPECT_EQ(12u, Want.objectSize);

    // The attribute query refused sends it to the open path; the open refused, to the listing
    // of the parent; the listing's class refused, to the older class.
    auto Attr = failNt(g_rtNtCalls.NtQueryFullAttributesFile, STATUS_ACCESS_DENIED);
    // Attr lives to the end of the test, so the quick attribute query stays refused in all blocks
    // below. Their own overrides add to it and end with the block.
    RTFSOBJINFO Info;
    ASSERT_EQ(SUCCESS,
              RTPathQueryObjInfo(strFile.c_str(), &Info, RTFSOBJ_ADD_NOTHING, RTPATHQUERY_FOLLOW));
    EXPECT_TRUE(sameInfo(Want, Info)) << "open path";
    {
        auto Open = OpenFaults::install(L"info.exe", STATUS_SHARING_VIOLATION);
        ASSERT_EQ(SUCCESS, RTPathQueryObjInfo(strFile.c_str(), &Info, RTFSOBJ_ADD_NOTHING,
                                              RTPATHQUERY_FOLLOW));
        EXPECT_TRUE(sameInfo(Want, Info)) << "listing path";
    }
    {
        // The open works but the handle query fails: the listing answers.
        auto Query = failNt(g_rtNtCalls.NtQueryInformationFile, STATUS_INVALID_INFO_CLASS);
        ASSERT_EQ(SUCCESS, RTPathQueryObjInfo(strFile.c_str(), &Info, RTFSOBJ_ADD_NOTHING,
                                              RTPATHQUERY_FOLLOW));
        EXPECT_TRUE(sameInfo(Want, Info)) << "listing after the handle query";
    }
    {
        auto Open = OpenFaults::install(L"info.exe", STATUS_ACCESS_DENIED);
        auto Faults = DirQueryFaults::install(STATUS_SUCCESS, g_enmClassIdBoth);
        ASSERT_EQ(SUCCESS, RTPathQueryObjInfo(strFile.c_str(), &Info, RTFSOBJ_ADD_NOTHING,
                                              RTPATHQUERY_FOLLOW));
        EXPECT_TRUE(sameInfo(Want, Info)) << "listing with the older class";
        // Exactly two requests: the refused one for the newer class and its repetition with
        // another class, which already finds the file.
        ASSERT_EQ(2u, DirQueryFaults::s_aSeen.size());
        EXPECT_NE(g_enmClassIdBoth, DirQueryFaults::s_aSeen[1].first);
    }
    {
        auto Open = OpenFaults::install(L"info.exe", STATUS_ACCESS_DENIED);
        // Only the first query is refused, yet the lookup is expected to fail: access denied is
        // not a reason to try another class, and unlike a full listing the lookup does not ask
        // again.
        auto Faults = DirQueryFaults::install(STATUS_ACCESS_DENIED, -1);
        EXPECT_EQ(
            ERR_PERMISSION_DENIED,
            RTPathQueryObjInfo(strFile.c_str(), &Info, RTFSOBJ_ADD_NOTHING, RTPATHQUERY_FOLLOW));
    }
}

/** NtQueryDirectoryObject answering a request for a batch with up to s_cPerBatch entries, laid
 *  out as the system lays them out (the records, an empty one, then the names), built from the
 *  single-entry calls Wine offers. Wine itself answers batches with STATUS_NOT_IMPLEMENTED, so
 *  the batch path of the listing and of the object lookup never runs there otherwise. */
struct ObjDirBatches
{
    static inline unsigned s_cPerBatch = 3;
    static inline unsigned s_cBatches = 0;
    static NTSTATUS NTAPI fake(HANDLE h, PVOID pv, ULONG cb, BOOLEAN fSingle, BOOLEAN fRestart,
                               PULONG puContext, PULONG pcbRet)
    {
        // Single-entry requests are what Wine can answer, so they pass through unchanged.
        if (fSingle)
            return g_rtNtCallsNative.NtQueryDirectoryObject(h, pv, cb, fSingle, fRestart, puContext,
                                                            pcbRet);
        std::vector<std::pair<std::wstring, std::wstring>> aEntries;
        // Works on a copy of the position, so a call that ends with no entry leaves the caller's
        // context where it was.
        ULONG uContext = *puContext;
        NTSTATUS rcNt = STATUS_SUCCESS;
        while (aEntries.size() < s_cPerBatch) {
            // The record is followed by its names in the same buffer; the union gives that space
            // the alignment the record needs.
            union
            {
                RTNT_OBJECT_DIRECTORY_INFORMATION Info;
                uint8_t ab[2048];
            } u;
            ULONG cbRet = 0;
            // A restart is passed on for the first inner call only. Repeating it would rewind the
            // directory and fill the batch with copies of its first entry.
            rcNt = g_rtNtCallsNative.NtQueryDirectoryObject(
                h, &u, sizeof(u), TRUE, fRestart && aEntries.empty(), &uContext, &cbRet);
            // The end of the directory also stops the batch here. Entries already gathered are
            // still returned with success, and the status comes out on the next call, which
            // gathers none.
            if (!NT_SUCCESS(rcNt))
                break;
            // Copied at once, because the name pointers lead into the union, which the next turn
            // replaces.
            aEntries.emplace_back(
                std::wstring(u.Info.Name.Buffer, u.Info.Name.Length / sizeof(WCHAR)),
                std::wstring(u.Info.TypeName.Buffer, u.Info.TypeName.Length / sizeof(WCHAR)));
        }
        if (aEntries.empty())
            return rcNt;
        s_cBatches++;
        auto *paInfo = (RTNT_OBJECT_DIRECTORY_INFORMATION *)pv;
        // One record more than there are entries leaves room for the empty one that ends the
        // array: with 3 entries the records are 0 to 2, the empty one is 3 and the text starts at
        // record 4. The size cb is not compared with the result, so the caller's buffer must hold
        // the whole batch.
        auto *pwc = (WCHAR *)(paInfo + aEntries.size() + 1);
        // Zeroing everything makes both the closing empty record and the terminators behind the
        // names, neither of which is written separately.
        memset(pv, 0, cb);
        for (size_t i = 0; i < aEntries.size(); i++)
            for (auto [pStr, pwszText] : {std::pair(&paInfo[i].Name, &aEntries[i].first),
                                          std::pair(&paInfo[i].TypeName, &aEntries[i].second)}) {
                // Points into the caller's own buffer, so the strings are valid for as long as
                // that buffer stays in place and unchanged.
                pStr->Buffer = pwc;
                pStr->Length = (USHORT)(pwszText->size() * sizeof(WCHAR));
                pStr->MaximumLength = (USHORT)(pStr->Length + sizeof(WCHAR));
                memcpy(pwc, pwszText->data(), pStr->Length);
                pwc += pwszText->size() + 1;
            }
        *puContext = uContext;
        *pcbRet = (ULONG)((uint8_t *)pwc - (uint8_t *)pv);
        return STATUS_SUCCESS;
    }
};

TEST_F(SysCallFaults, ObjectDirectoriesReadInBatchesAsOneEntryAtATime)
{
    static const char *const s_apszDirs[] = {"\\\\:zemant:\\", "\\\\:zemant:\\Device"};
    for (const char *pszDir : s_apszDirs) {
        int rc = -1;
        // The reference listing runs without the fake, so Wine's refusal of batches sends it along
        // the one-entry path.
        std::set<std::string> const Want = listNames(pszDir, &rc);
        ASSERT_EQ(SUCCESS, rc) << pszDir;
        // More than three names, so that the small batch sizes have a real listing to split up.
        ASSERT_LT(3u, Want.size()) << pszDir;
        for (unsigned cPerBatch : {1u, 2u, 3u, 64u}) {
            ObjDirBatches::s_cPerBatch = cPerBatch;
            ObjDirBatches::s_cBatches = 0;
            RTSysCallOverride Batches(g_rtNtCalls.NtQueryDirectoryObject, ObjDirBatches::fake);
            EXPECT_EQ(Want, listNames(pszDir, &rc)) << pszDir << " in batches of " << cPerBatch;
            EXPECT_EQ(SUCCESS, rc);
            // Without this check the test would also pass if the listing had gone back to single
            // entries and not used a batch at all.
            EXPECT_LT(0u, ObjDirBatches::s_cBatches);
        }
    }
    // The object lookup finds an entry of a later batch.
    static const struct
    {
        const char *pszPath;
        uint32_t fType;
    } s_aObjects[] = {{"\\\\:zemant:\\BaseNamedObjects", RTMODE_TYPE_DIRECTORY},
                      {"\\\\:zemant:\\DosDevices", RTMODE_TYPE_SYMLINK},
                      {"\\\\:zemant:\\Device\\Null", RTMODE_TYPE_DEVICE_CHAR}};
    // A small batch pushes most of a directory past the first answer, so the lookup has to carry
    // on with the context it got back. Links are not followed, which is why DosDevices is expected
    // as a symbolic link.
    ObjDirBatches::s_cPerBatch = 2;
    RTSysCallOverride Batches(g_rtNtCalls.NtQueryDirectoryObject, ObjDirBatches::fake);
    for (const auto &t : s_aObjects) {
        RTFSOBJINFO Info;
        ASSERT_EQ(SUCCESS,
                  RTPathQueryObjInfo(t.pszPath, &Info, RTFSOBJ_ADD_NOTHING, RTPATHQUERY_NO_FOLLOW))
            << t.pszPath;
        EXPECT_EQ(t.fType, Info.mode & RTMODE_TYPE_MASK) << t.pszPath;
    }
}

/* --- Paths ---------------------------------------------------------------------------------- */

/** GetCurrentDirectoryW and GetFullPathNameW answering that they need s_cwcNeeded units. */
struct TooLong
{
    static inline DWORD s_cwcNeeded;
    // Win32 reports a buffer that is too small by returning the size needed, with nothing written
    // and no failure value. The caller has to notice this by comparing the result with its buffer
    // size.
    static DWORD WINAPI cwd(DWORD, LPWSTR) { return s_cwcNeeded; }
    static DWORD WINAPI full(LPCWSTR, DWORD, LPWSTR, LPWSTR *) { return s_cwcNeeded; }
};

TEST_F(SysCallFaults, ACurrentDirectoryThatDoesNotFitIsTooLong)
{
    char sz[RT_PATH_BUFFER_SIZE];
    // The first value is the boundary: on success these functions return the length without the
    // terminator, so a result equal to the buffer size already means that the path did not fit.
    for (DWORD cwc : {(DWORD)RT_PATH_BUFFER_SIZE, (DWORD)RT_PATH_BUFFER_SIZE + 1, (DWORD)32768}) {
        TooLong::s_cwcNeeded = cwc;
        {
            RTSysCallOverride Cwd(g_rtWinCalls.GetCurrentDirectoryW, TooLong::cwd);
            memset(sz, 0x5A, sizeof(sz));
            EXPECT_EQ(ERR_NAME_TOO_LONG, RTPathCurrentDir(sz, sizeof(sz))) << cwc;
        }
        // The override of GetCurrentDirectoryW has ended with its block, so the current directory
        // is read for real and the error must come from the full-path step.
        RTSysCallOverride Full(g_rtWinCalls.GetFullPathNameW, TooLong::full);
        EXPECT_EQ(ERR_NAME_TOO_LONG, RTPathCurrentDir(sz, sizeof(sz))) << cwc;
        EXPECT_EQ(ERR_NAME_TOO_LONG, RTPathCurrentDirOnDrive('C', sz, sizeof(sz))) << cwc;
    }
    // Zero is the failure value of this function, so here the last error decides, in contrast to
    // the oversized results above.
    auto Fail = failWin32(g_rtWinCalls.GetCurrentDirectoryW, ERROR_ACCESS_DENIED, (DWORD)0);
    EXPECT_EQ(ERR_PERMISSION_DENIED, RTPathCurrentDir(sz, sizeof(sz)));
}

/* --- Memory --------------------------------------------------------------------------------- */

TEST_F(SysCallFaults, OutOfMemoryAtEveryAllocationOfAListing)
{
    std::string const strList = pathOf("oom");
    CreateDirectoryA(strList.c_str(), nullptr);
    std::set<std::string> Want = {".", ".."};
    // The names grow from 6 to 166 characters, so the entries differ widely in the space they
    // need.
    for (int i = 0; i < 5; i++) {
        std::string strName = "file-" + std::to_string(i) + std::string(40 * i, 'x');
        writeFile(strList + "\\" + strName, "x");
        Want.insert(strName);
    }
    // A pattern that matches everything: the names expected stay the same while the allocations
    // made for the filter are tested as well.
    std::string const strPattern = strList + "\\*";
    // Each pass allows one allocation more than the last, which moves the failure step by step
    // through the open and then through the reads.
    for (uint32_t cAllowed = 0; cAllowed < 200; cAllowed++) {
        SCOPED_TRACE(::testing::Message() << cAllowed << " allocations allowed");
        rtMemBlockFailAfter(cAllowed);
        RTDIRHANDLE hDir = nullptr;
        int rc = RTDirOpenFiltered(&hDir, strPattern.c_str(), RTDIRFILTER_WILDCARD, 0);
        std::set<std::string> Seen;
        bool fFailedOnce = RT_FAILURE(rc);
        if (RT_SUCCESS(rc)) {
            RTDIRENTRY Entry;
            for (;;) {
                rc = RTDirReadEntry(hDir, &Entry, nullptr);
                if (rc == ERR_OUT_OF_MEMORY && !fFailedOnce) {
                    // Memory back: the same entry is read again, nothing is skipped.
                    fFailedOnce = true;
                    // The limit is lifted for the rest of this pass. A second out-of-memory status
                    // would leave the loop and fail the check for the regular end below.
                    rtMemBlockFailAfter(UINT32_MAX);
                    continue;
                }
                if (RT_FAILURE(rc))
                    break;
                EXPECT_TRUE(Seen.insert(Entry.name).second) << "repeated " << Entry.name;
            }
            EXPECT_EQ(ERR_ENUMERATION_END, rc);
            EXPECT_EQ(SUCCESS, RTDirCloseHandle(hDir));
            EXPECT_EQ(Want, Seen);
        } else {
            // Which of the three comes back depends on the allocation that failed. No handle was
            // opened, so there is nothing to close.
            EXPECT_TRUE(rc == ERR_OUT_OF_MEMORY || rc == ERR_NO_SCRATCH_MEMORY
                        || rc == ERR_NO_MEMORY_FOR_UTF16)
                << rc;
        }
        // Lifted before the next pass and before the return, so that the limit does not reach into
        // other tests.
        rtMemBlockFailAfter(UINT32_MAX);
        if (!fFailedOnce)
            return; // every allocation of the listing has failed once
    }
    // Reached when all 200 passes met a failure; the bound keeps the test finite.
    ADD_FAILURE() << "a listing that never stops allocating";
}

} // namespace
