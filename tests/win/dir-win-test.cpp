// The directory layer under Wine: enumeration, object information, tree removal, the owner-only
// directory and the trust check, on real directories of the test's own prefix, and on
// descriptors Wine cannot show through the system-call table.
#include <zema/dir.h>
#include <zema/file.h>
#include <zema/path.h>
#include "internal/dir.h"
#include "internal/dirsec-win.h"
#include "internal/mem.h"
#include "internal/syscalls-win.h"
#include "internal/win.h"

#include "../winhostpath.h"
#include "secfakes-win.h"

#include <aclapi.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

void makeFile(const std::string &strPath, DWORD fAttribs = FILE_ATTRIBUTE_NORMAL)
{
    RTFILE h = NIL_RTFILE;
    ASSERT_EQ(SUCCESS, RTFileOpenPath(&h, strPath.c_str(), 0x302)) << strPath;
    ASSERT_EQ(SUCCESS, RTFileCloseHandle(h));
    if (fAttribs != FILE_ATTRIBUTE_NORMAL) {
        ASSERT_TRUE(SetFileAttributesA(strPath.c_str(), fAttribs)) << strPath;
    }
}

void makeDir(const std::string &strPath)
{
    ASSERT_EQ(SUCCESS, RTDirMake(strPath.c_str(), 0777, 0)) << strPath;
}

bool exists(const std::string &strPath)
{
    return GetFileAttributesA(strPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

/** Every entry of a directory by name, with its type. */
std::map<std::string, uint32_t> listAll(const char *pszPath, uint32_t uFilter = RTDIRFILTER_NONE)
{
    std::map<std::string, uint32_t> Entries;
    RTDIRHANDLE hDir = nullptr;
    EXPECT_EQ(SUCCESS, RTDirOpenFiltered(&hDir, pszPath, uFilter, 0)) << pszPath;
    if (!hDir)
        return Entries;
    RTDIRENTRY Entry;
    int rc;
    while (RT_SUCCESS(rc = RTDirReadEntry(hDir, &Entry, nullptr))) {
        EXPECT_EQ(strlen(Entry.name), Entry.nameLength);
        EXPECT_TRUE(Entries.emplace(Entry.name, Entry.type).second) << "repeated: " << Entry.name;
    }
    EXPECT_EQ(ERR_ENUMERATION_END, rc);
    EXPECT_EQ(ERR_ENUMERATION_END, RTDirReadEntry(hDir, &Entry, nullptr)); // stays at the end
    EXPECT_EQ(SUCCESS, RTDirCloseHandle(hDir));
    return Entries;
}

TEST(DirEnum, FilesDirectoriesAndLinks)
{
    makeDir("C:\\work\\abc");
    makeFile("C:\\work\\abc\\a");
    makeDir("C:\\work\\abc\\b");
    // Wine does not create symbolic links through CreateSymbolicLinkW; the link row stays out
    // and the symbolic-link type is covered through the object namespace below.
    std::map<std::string, uint32_t> const Expected = {
        {".", RTDIRTYPE_DIRECTORY},
        {"..", RTDIRTYPE_DIRECTORY},
        {"a", RTDIRTYPE_FILE},
        {"b", RTDIRTYPE_DIRECTORY},
    };
    EXPECT_EQ(Expected, listAll("C:\\work\\abc"));
    EXPECT_EQ(Expected, listAll("C:/work\\abc/")); // both separators, and a trailing one
    EXPECT_EQ((std::map<std::string, uint32_t>{{"a", RTDIRTYPE_FILE}}),
              listAll("C:\\work\\abc\\a*", RTDIRFILTER_WILDCARD));
}

TEST(DirEnum, RecordSizesAndArguments)
{
    makeDir("C:\\work\\rec");
    makeFile("C:\\work\\rec\\abc");
    RTDIRHANDLE hDir = nullptr;
    ASSERT_EQ(SUCCESS, RTDirOpenFiltered(&hDir, "C:\\work\\rec\\abc", RTDIRFILTER_WILDCARD, 0));
    union
    {
        RTDIRENTRY Entry;
        uint8_t ab[64];
    } u;
    memset(&u, 0x5A, sizeof(u));
    size_t cb = 15;
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTDirReadEntry(hDir, &u.Entry, &cb));
    cb = 16;
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTDirReadEntry(hDir, &u.Entry, &cb));
    EXPECT_EQ(18u, cb);
    EXPECT_EQ(SUCCESS, RTDirReadEntry(hDir, &u.Entry, &cb)); // the same entry again
    EXPECT_STREQ("abc", u.Entry.name);
    EXPECT_EQ(0x5A, u.ab[18]); // nothing written past the need
    EXPECT_EQ(ERR_BAD_POINTER, RTDirReadEntry(hDir, nullptr, nullptr));
    EXPECT_EQ(ERR_ENUMERATION_END, RTDirReadEntry(hDir, &u.Entry, &cb));
    EXPECT_EQ(SUCCESS, RTDirCloseHandle(hDir));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTDirCloseHandle(hDir)); // the second close
    EXPECT_EQ(ERR_BAD_HANDLE, RTDirReadEntry(hDir, &u.Entry, nullptr));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTDirCloseHandle(nullptr));

    hDir = (RTDIRHANDLE)(uintptr_t)0x1234;
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTDirOpenFiltered(&hDir, "C:\\work", 0, 0));
    EXPECT_EQ(ERR_UNIMPLEMENTED, RTDirOpenFiltered(&hDir, "C:\\work", 3, 0));
    EXPECT_EQ(ERR_UNIMPLEMENTED, RTDirOpenFiltered(&hDir, "C:\\work", 4, 0));
    EXPECT_EQ(ERR_BAD_FLAGS, RTDirOpenFiltered(&hDir, "C:\\work", 1, 16));
    EXPECT_EQ(ERR_BAD_POINTER, RTDirOpenFiltered(nullptr, "C:\\work", 1, 0));
    EXPECT_EQ(ERR_NO_SUCH_FILE, RTDirOpenFiltered(&hDir, "C:\\work\\missing", 1, 0));
    EXPECT_EQ((RTDIRHANDLE)(uintptr_t)0x1234, hDir);
}

TEST(DirEnum, TenThousandEntriesNoneLostOrRepeated)
{
    makeDir("C:\\work\\many");
    for (unsigned i = 0; i < 10000; i++)
        makeFile("C:\\work\\many\\entry-with-a-longer-name-" + std::to_string(i));
    auto const Entries = listAll("C:\\work\\many");
    EXPECT_EQ(10002u, Entries.size());
    for (unsigned i = 0; i < 10000; i++)
        EXPECT_EQ(1u, Entries.count("entry-with-a-longer-name-" + std::to_string(i))) << i;
}

TEST(DirEnum, ObjectNamespaceThroughThePassThroughPrefix)
{
    auto const Root = listAll("\\\\:zemant:\\");
    ASSERT_TRUE(Root.count("BaseNamedObjects"));
    EXPECT_EQ(RTDIRTYPE_DIRECTORY, Root.at("BaseNamedObjects"));
    ASSERT_TRUE(Root.count("??"));
    // Wine's root holds "DosDevices" as a symbolic link, as Windows does.
    ASSERT_TRUE(Root.count("DosDevices"));
    EXPECT_EQ(RTDIRTYPE_SYMLINK, Root.at("DosDevices"));
    EXPECT_EQ(RTDIRTYPE_UNKNOWN, listAll("\\\\:zemant:\\Device").at("Null"));
}

TEST(ObjInfo, ModeTable)
{
    makeDir("C:\\work\\modes");
    makeDir("C:\\work\\modes\\rodir");
    ASSERT_TRUE(SetFileAttributesA("C:\\work\\modes\\rodir", FILE_ATTRIBUTE_READONLY));
    static const struct
    {
        const char *pszName;
        DWORD fAttribs;
        uint32_t fMode; // type and permissions
    } s_aTests[] = {
        {"notepad.exe", FILE_ATTRIBUTE_NORMAL, RTMODE_TYPE_FILE | 0777},   // executable
        {"NOTEPAD.EXE", FILE_ATTRIBUTE_READONLY, RTMODE_TYPE_FILE | 0555}, // read-only
        {"run.Bat", FILE_ATTRIBUTE_NORMAL, RTMODE_TYPE_FILE | 0777},       // case-blind
        {"x.btm", FILE_ATTRIBUTE_NORMAL, RTMODE_TYPE_FILE | 0777},
        {"x.txt", FILE_ATTRIBUTE_NORMAL, RTMODE_TYPE_FILE | 0666},
        {"y.txt", FILE_ATTRIBUTE_READONLY, RTMODE_TYPE_FILE | 0444},
        {"exe", FILE_ATTRIBUTE_NORMAL, RTMODE_TYPE_FILE | 0666}, // no extension
        {"x.exe2", FILE_ATTRIBUTE_NORMAL, RTMODE_TYPE_FILE | 0666},
    };
    for (const auto &t : s_aTests) {
        std::string str = std::string("C:\\work\\modes\\") + t.pszName;
        makeFile(str, t.fAttribs);
        for (uint32_t uAdd : {RTFSOBJ_ADD_NOTHING, RTFSOBJ_ADD_UNIX}) {
            RTFSOBJINFO Info;
            memset(&Info, 0x5A, sizeof(Info));
            ASSERT_EQ(SUCCESS, RTPathQueryObjInfo(str.c_str(), &Info, uAdd, RTPATHQUERY_FOLLOW))
                << str;
            EXPECT_EQ(t.fMode, Info.mode & (RTMODE_TYPE_MASK | RTMODE_PERM_MASK)) << str;
            EXPECT_EQ((t.fAttribs & FILE_ATTRIBUTE_READONLY) != 0,
                      (Info.mode & RTMODE_DOS_READONLY) != 0)
                << str;
            EXPECT_EQ(0u, Info.objectSize) << str;
            EXPECT_EQ(uAdd, Info.additionalKind);
            if (uAdd == RTFSOBJ_ADD_UNIX) {
                EXPECT_EQ(RTFSOBJ_ID_NONE, Info.u.unix.uid);
                EXPECT_LE(1u, Info.u.unix.hardLinks);
            }
        }
        SetFileAttributesA(str.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    for (const char *psz : {"C:\\work\\modes", "C:\\work\\modes\\rodir", "C:\\work\\modes\\"}) {
        RTFSOBJINFO Info;
        ASSERT_EQ(SUCCESS, RTPathQueryObjInfo(psz, &Info, RTFSOBJ_ADD_NOTHING, RTPATHQUERY_FOLLOW));
        EXPECT_EQ(RTMODE_TYPE_DIRECTORY | 0777u, Info.mode & (RTMODE_TYPE_MASK | RTMODE_PERM_MASK))
            << psz;
        EXPECT_TRUE(Info.mode & RTMODE_DOS_DIRECTORY) << psz;
    }
    // Wine reports no read-only attribute on a directory; the attribute itself must keep a
    // directory writable (it means "customised folder" there, not "read-only").
    EXPECT_EQ(
        RTMODE_TYPE_DIRECTORY | 0777u,
        rtFsModeFromAttributes(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, "rodir", 5, 0)
            & (RTMODE_TYPE_MASK | RTMODE_PERM_MASK));
    EXPECT_TRUE(
        rtFsModeFromAttributes(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, "rodir", 5, 0)
        & RTMODE_DOS_READONLY);
    RTFSOBJINFO Info;
    EXPECT_EQ(ERR_NO_SUCH_FILE, RTPathQueryObjInfo("C:\\work\\modes\\none", &Info, 1, 1));
    EXPECT_EQ(ERR_NO_SUCH_PATH, RTPathQueryObjInfo("C:\\work\\none\\none", &Info, 1, 1));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTPathQueryObjInfo("", &Info, 1, 1));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTPathQueryObjInfo("C:\\", &Info, 6, 1));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTPathQueryObjInfo("C:\\", &Info, 1, 3));
    EXPECT_EQ(SUCCESS, RTPathQueryObjInfo("C:\\", &Info, 1, 6));
    EXPECT_EQ(ERR_BAD_POINTER, RTPathQueryObjInfo(nullptr, &Info, 1, 1));

    EXPECT_TRUE(RTDirIsPresent("C:\\work\\modes"));
    EXPECT_FALSE(RTDirIsPresent("C:\\work\\modes\\x.txt"));
    EXPECT_FALSE(RTDirIsPresent("C:\\work\\modes\\none"));
    EXPECT_FALSE(RTDirIsPresent("C:\\work\\bad\x01name"));
}

TEST(ObjInfo, ObjectNamespaceNames)
{
    static const struct
    {
        const char *pszPath;
        uint32_t fMode;
    } s_aTests[] = {
        {"\\\\:zemant:\\", 0x1041FF},                 // the namespace root
        {"\\\\:zemant:\\BaseNamedObjects", 0x1041FF}, // a directory
        {"\\\\:zemant:\\DosDevices", 0x400A1FF},      // a symbolic link
    };
    for (const auto &t : s_aTests) {
        RTFSOBJINFO Info;
        ASSERT_EQ(SUCCESS,
                  RTPathQueryObjInfo(t.pszPath, &Info, RTFSOBJ_ADD_NOTHING, RTPATHQUERY_NO_FOLLOW))
            << t.pszPath;
        EXPECT_EQ(t.fMode, Info.mode) << t.pszPath;
    }
    RTFSOBJINFO Info;
    EXPECT_EQ(ERR_NO_SUCH_FILE, RTPathQueryObjInfo("\\\\:zemant:\\NoSuchObjectHere", &Info,
                                                   RTFSOBJ_ADD_NOTHING, RTPATHQUERY_NO_FOLLOW));
}

TEST(DirTree, EdgeCases)
{
    EXPECT_EQ(SUCCESS, RTDirDeleteTree("C:\\work\\missing", 0));
    EXPECT_EQ(SUCCESS, RTDirDeleteTree("C:\\work\\missing\\deeper", 0));
    makeFile("C:\\work\\plain");
    EXPECT_EQ(ERR_EXPECTED_DIRECTORY, RTDirDeleteTree("C:\\work\\plain", 0));
    EXPECT_TRUE(exists("C:\\work\\plain"));
    for (const char *pszRoot : {"C:\\", "C:/", "\\", "\\\\server\\", "C:\\work\\.."})
        EXPECT_EQ(ERR_PERMISSION_DENIED, RTDirDeleteTree(pszRoot, 0)) << pszRoot;
    // Taken as given the path is never made absolute: the refusal of the text alone holds.
    for (const char *pszRoot : {"\\", "/", "C:\\"})
        EXPECT_EQ(ERR_PERMISSION_DENIED, RTDirDeleteTree(pszRoot, RTDIRTREE_PATH_AS_GIVEN))
            << pszRoot;
    EXPECT_TRUE(exists("C:\\work\\plain"));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTDirDeleteTree("C:\\work\\x", 4));
    EXPECT_EQ(ERR_EMPTY_PATH, RTDirDeleteTree("", RTDIRTREE_PATH_AS_GIVEN));

    makeDir("C:\\work\\t");
    makeDir("C:\\work\\t\\sub");
    makeFile("C:\\work\\t\\sub\\f");
    makeFile("C:\\work\\t\\g");
    EXPECT_EQ(SUCCESS, RTDirDeleteTree("C:\\work\\t\\", RTDIRTREE_CONTENT_ONLY));
    EXPECT_TRUE(RTDirIsPresent("C:\\work\\t"));
    EXPECT_EQ((std::map<std::string, uint32_t>{{".", 4}, {"..", 4}}), listAll("C:\\work\\t"));

    makeDir("C:\\work\\t\\ro");
    makeFile("C:\\work\\t\\ro\\locked", FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(ERR_PERMISSION_DENIED, RTDirDeleteTree("C:\\work\\t", RTDIRTREE_PATH_AS_GIVEN));
    EXPECT_TRUE(exists("C:\\work\\t\\ro\\locked"));
    SetFileAttributesA("C:\\work\\t\\ro\\locked", FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(SUCCESS, RTDirDeleteTree("C:\\work\\t", 0));
    EXPECT_FALSE(exists("C:\\work\\t"));
    // Wine creates no symbolic links or junctions from a Windows program here, so the
    // links-left-in-place rule cannot be shown on a real tree.
}

TEST(DirTree, DeepTreeBeyondThePathBuffer)
{
    // Wine maps the drive to a Unix directory and cannot go past the Unix path limit of 4096
    // bytes (prefix directory included): creation fails there (ERR_NO_SUCH_PATH or a general
    // failure). The tree goes as deep as Wine lets it, well past MAX_PATH.
    std::string str = "C:\\work\\deep";
    makeDir(str);
    for (;;) {
        std::string strNext = str + "\\level-0123456789-abcdefghij";
        if (RT_FAILURE(RTDirMake(strNext.c_str(), 0777, 0)))
            break;
        str = strNext;
        RTFILE h = NIL_RTFILE;
        if (RT_FAILURE(RTFileOpenPath(&h, (str + "\\f").c_str(), 0x302)))
            break;
        RTFileCloseHandle(h);
    }
    EXPECT_LT(3500u, str.size());
    EXPECT_EQ(SUCCESS, RTDirDeleteTree("C:\\work\\deep", 0));
    EXPECT_FALSE(exists("C:\\work\\deep"));
}

/** Makes the 64 KiB working buffer of the tree removal fail, so that it works in the path
 *  buffer on the stack; every other allocation succeeds. */
void failTreeBuffer(const char *pszTag)
{
    rtMemBlockFailAfter(strcmp(pszTag, "Runtime/r3/dir2") == 0 ? 0 : UINT32_MAX);
}

TEST(DirTree, AnEntryThatExactlyFillsThePathBufferIsTooLong)
{
    // "\." segments make the path as given as long as needed while it names a short one.
    makeDir("C:\\work\\fill");
    std::string strDir = "C:\\work\\fill";
    std::string const strName = "entry-name";
    while (strDir.size() + 1 + strName.size() + 1 < RT_PATH_BUFFER_SIZE)
        strDir += "\\.";
    // The directory plus its separator plus the name plus the terminator fill the buffer.
    ASSERT_EQ(RT_PATH_BUFFER_SIZE, strDir.size() + 1 + strName.size() + 1);
    makeFile("C:\\work\\fill\\" + strName);

    FNRTMEMBLOCKTAGOBSERVER *pfnOld = rtMemBlockSetTagObserver(failTreeBuffer);
    EXPECT_EQ(ERR_NAME_TOO_LONG, RTDirDeleteTree(strDir.c_str(), RTDIRTREE_PATH_AS_GIVEN));
    EXPECT_TRUE(exists("C:\\work\\fill\\" + strName));
    // One byte shorter fits.
    ASSERT_TRUE(MoveFileA(("C:\\work\\fill\\" + strName).c_str(), "C:\\work\\fill\\entry-nam"));
    EXPECT_EQ(SUCCESS, RTDirDeleteTree(strDir.c_str(), RTDIRTREE_PATH_AS_GIVEN));
    rtMemBlockSetTagObserver(pfnOld);
    rtMemBlockFailAfter(UINT32_MAX);
    EXPECT_FALSE(exists("C:\\work\\fill"));
}

TEST(DirTree, FiveThousandFilesFiveHundredDirectories)
{
    makeDir("C:\\work\\big");
    for (unsigned d = 0; d < 500; d++) {
        std::string strDir = "C:\\work\\big\\d" + std::to_string(d / 50);
        if (d % 50 == 0)
            makeDir(strDir);
        strDir += "\\s" + std::to_string(d);
        makeDir(strDir);
        for (unsigned f = 0; f < 10; f++)
            makeFile(strDir + "\\f" + std::to_string(f));
    }
    EXPECT_EQ(SUCCESS, RTDirDeleteTree("C:\\work\\big", 0));
    EXPECT_FALSE(exists("C:\\work\\big"));
}

TEST(DirMake, ModesAndFlags)
{
    EXPECT_EQ(ERR_BAD_MODE, RTDirMake("C:\\work\\badmode", 0x108000, 0));
    EXPECT_FALSE(exists("C:\\work\\badmode"));
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\work\\m1", 0700, 0));
    EXPECT_EQ(ERR_EXISTS_ALREADY, RTDirMake("C:\\work\\m1", 0700, 0));
    // Wine accepts the not-content-indexed mark for a directory but does not keep it.
    EXPECT_FALSE(GetFileAttributesA("C:\\work\\m1") & FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\work\\m2", 0755, RTDIRMAKE_KEEP_INDEXED));
    EXPECT_FALSE(GetFileAttributesA("C:\\work\\m2") & FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    EXPECT_EQ(ERR_NO_SUCH_PATH, RTDirMake("C:\\work\\none\\m3", 0700, 0));
    EXPECT_EQ(ERR_DIRECTORY_HAS_ENTRIES,
              (makeFile("C:\\work\\m2\\f"), RTDirDelete("C:\\work\\m2")));
    EXPECT_EQ(SUCCESS, RTDirDelete("C:\\work\\m1"));
    EXPECT_EQ(ERR_NO_SUCH_FILE, RTDirDelete("C:\\work\\m1"));
}

/** The principals and rights of a directory's DACL, and whether it is protected. */
struct DACLVIEW
{
    bool fProtected = false;
    std::multiset<std::string> Aces; // "SID:mask:flags"
};

DACLVIEW daclOf(PSECURITY_DESCRIPTOR pSd)
{
    DACLVIEW View;
    SECURITY_DESCRIPTOR_CONTROL fControl = 0;
    DWORD uRev = 0;
    GetSecurityDescriptorControl(pSd, &fControl, &uRev);
    View.fProtected = (fControl & SE_DACL_PROTECTED) != 0;
    BOOL fPresent = FALSE, fDefaulted = FALSE;
    PACL pAcl = nullptr;
    if (!GetSecurityDescriptorDacl(pSd, &fPresent, &pAcl, &fDefaulted) || !pAcl)
        return View;
    for (DWORD i = 0; i < pAcl->AceCount; i++) {
        ACCESS_ALLOWED_ACE *pAce = nullptr;
        GetAce(pAcl, i, (void **)&pAce);
        char *pszSid = nullptr;
        ConvertSidToStringSidA(&pAce->SidStart, &pszSid);
        View.Aces.insert(std::string(pszSid) + ":" + std::to_string(pAce->Mask) + ":"
                         + std::to_string(pAce->Header.AceFlags) + ":"
                         + std::to_string(pAce->Header.AceType));
        LocalFree(pszSid);
    }
    return View;
}

DACLVIEW readDacl(const char *pszPath)
{
    DWORD cb = 0;
    GetFileSecurityA(pszPath, DACL_SECURITY_INFORMATION, nullptr, 0, &cb);
    std::string strBuf(cb, '\0');
    auto pSd = (PSECURITY_DESCRIPTOR)strBuf.data();
    if (!GetFileSecurityA(pszPath, DACL_SECURITY_INFORMATION, pSd, cb, &cb))
        return DACLVIEW();
    return daclOf(pSd);
}

std::string currentUserSid()
{
    HANDLE hToken = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken);
    uint8_t ab[256];
    DWORD cb = 0;
    GetTokenInformation(hToken, TokenUser, ab, sizeof(ab), &cb);
    CloseHandle(hToken);
    char *pszSid = nullptr;
    ConvertSidToStringSidA(((TOKEN_USER *)ab)->User.Sid, &pszSid);
    std::string str(pszSid);
    LocalFree(pszSid);
    return str;
}

TEST(DirMake, OwnerOnlyDescriptorIsProtectedAndGrantsThreePrincipals)
{
    // The descriptor as handed to CreateDirectoryW; Windows stores it like this.
    OwnerOnlySecurity Security;
    ASSERT_EQ(SUCCESS, Security.init());
    DACLVIEW View = daclOf(Security.get()->lpSecurityDescriptor);
    std::string const strFull = ":" + std::to_string(FILE_ALL_ACCESS) + ":"
                                + std::to_string(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) + ":0";
    EXPECT_TRUE(View.fProtected);
    EXPECT_EQ((std::multiset<std::string>{currentUserSid() + strFull, "S-1-5-18" + strFull,
                                          "S-1-5-32-544" + strFull}),
              View.Aces);
}

TEST(DirMake, OwnerOnlyDirectoryGrantsExactlyThreePrincipals)
{
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\work\\private", 0700, 0));
    std::string const strFull = ":" + std::to_string(FILE_ALL_ACCESS) + ":"
                                + std::to_string(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) + ":0";
    // Windows stores the descriptor as given: protected, the user, SYSTEM and Administrators.
    // Wine here keeps no descriptor (the prefix's file system takes no extended attributes): it
    // turns the DACL into Unix permission bits (owner only) and reads back a DACL synthesised
    // from them, unprotected, with the user and SYSTEM and nobody else.
    DACLVIEW View = readDacl("C:\\work\\private");
    EXPECT_FALSE(View.fProtected);
    EXPECT_EQ((std::multiset<std::string>{currentUserSid() + strFull, "S-1-5-18" + strFull}),
              View.Aces);

    // Other modes keep the parent's default security, which grants more than the owner.
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\work\\shared", 0755, 0));
    DACLVIEW Shared = readDacl("C:\\work\\shared");
    EXPECT_FALSE(Shared.fProtected);
    EXPECT_NE(View.Aces, Shared.Aces);
}

/* --- Trust in an existing directory ------------------------------------------------------------
 */

/** The trust verdict of pszPath, or the failure status (negative) of the query. */
int trustOf(const char *pszPath)
{
    uint32_t uVerdict = 0xDEAD;
    int rc = RTDirQueryTrust(pszPath, &uVerdict);
    if (RT_FAILURE(rc)) {
        EXPECT_EQ(0xDEADu, uVerdict) << pszPath << ": untouched on failure";
        return rc;
    }
    return (int)uVerdict;
}

TEST(DirTrust, WhatWineShowsOfRealDirectories)
{
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\work\\trust", 0777, 0));
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\work\\trust\\private", 0700, 0));
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\work\\trust\\plain", 0755, 0));
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\work\\trust\\open", 0755, 0));
    makeFile("C:\\work\\trust\\file");
    // Wine derives Everyone's entry from the host's permission bits: 0777 lets others write.
    std::string const strOpen = testUnixPathOf(L"C:\\work\\trust\\open");
    ASSERT_FALSE(strOpen.empty()) << "not under Wine";
    ASSERT_TRUE(testRunOnHost("/bin/chmod", "0777 " + strOpen, [] {
        return trustOf("C:\\work\\trust\\open") == (int)RTDIRTRUST_OTHERS_MAY_WRITE;
    }));

    // A host-side symbolic link to each: Windows would show a reparse point; Wine shows the
    // directory it leads to, so the verdict is that directory's (the reparse-point verdict is
    // tested through the system-call table below).
    for (const char *pszTo : {"private", "open"}) {
        std::string const strLink = std::string("C:\\work\\trust\\link-") + pszTo;
        std::string const strTo = strOpen.substr(0, strOpen.size() - 4) + pszTo;
        ASSERT_TRUE(testRunOnHost("/bin/ln",
                                  "-s " + strTo + " " + strOpen.substr(0, strOpen.size() - 4)
                                      + "link-" + pszTo,
                                  [&] { return RTDirIsPresent(strLink.c_str()); }));
    }
    static const struct
    {
        const char *pszPath;
        int iExpected; // verdict, or the failure status
    } s_aCases[] = {
        {"C:\\work\\trust\\link-private", RTDIRTRUST_PRIVATE}, // Wine: what the link leads to
        {"C:\\work\\trust\\link-open", RTDIRTRUST_OTHERS_MAY_WRITE},
        {"C:\\work\\trust\\private", RTDIRTRUST_PRIVATE}, // owner-only: the user and SYSTEM
        {"C:\\work\\trust\\plain", RTDIRTRUST_PRIVATE},   // 0755: Everyone reads and lists only
        {"C:\\work\\trust\\open", RTDIRTRUST_OTHERS_MAY_WRITE}, // 0777: Everyone may write
        {"C:\\work\\trust\\file", ERR_EXPECTED_DIRECTORY},
        {"C:\\work\\trust\\missing", ERR_NO_SUCH_FILE},
        {"C:\\work\\trust\\missing\\below", ERR_NO_SUCH_PATH},
    };
    for (const auto &c : s_aCases)
        EXPECT_EQ(c.iExpected, trustOf(c.pszPath)) << c.pszPath;
    uint32_t uVerdict = 0;
    EXPECT_EQ(ERR_BAD_POINTER, RTDirQueryTrust(nullptr, &uVerdict));
    EXPECT_EQ(ERR_BAD_POINTER, RTDirQueryTrust("C:\\work", nullptr));
}

using secfakes::g_acbAsked;
using secfakes::g_wstrSddl;

DWORD g_fOpenFlagsSeen;
HANDLE WINAPI recordOpenFlags(LPCWSTR pwsz, DWORD fAccess, DWORD fShare, LPSECURITY_ATTRIBUTES pSa,
                              DWORD uDisp, DWORD fFlags, HANDLE hTemplate)
{
    g_fOpenFlagsSeen = fFlags;
    return g_rtWinCallsNative.CreateFileW(pwsz, fAccess, fShare, pSa, uDisp, fFlags, hTemplate);
}

TEST(DirTrust, OwnersAndAccessListsWineCannotShow)
{
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\work\\synthetic", 0700, 0));
    std::string const strUser = currentUserSid();
    std::wstring const wstrUser(strUser.begin(), strUser.end());
    std::wstring const wstrMine = L"(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + wstrUser + L")";
    // A descriptor larger than the query's first buffer: fifty read-only entries.
    std::wstring wstrMany;
    for (int i = 0; i < 50; i++)
        wstrMany += L"(A;;0x1200a9;;;S-1-5-21-1-2-3-" + std::to_wstring(2000 + i) + L")";
    static const struct
    {
        const wchar_t *pwszOwner; // null: the calling user
        const wchar_t *pwszDacl;  // after "D:", with the three trusted entries in front; null:
                                  // the descriptor has no DACL
        uint32_t uExpected;
    } s_aCases[] = {
        {nullptr, L"P", RTDIRTRUST_PRIVATE},                           // the user owns it
        {L"SY", L"P", RTDIRTRUST_PRIVATE},                             // SYSTEM
        {L"BA", L"P", RTDIRTRUST_PRIVATE},                             // Administrators
        {L"BU", L"P", RTDIRTRUST_FOREIGN_OWNER},                       // the Users group
        {L"S-1-5-21-1-2-3-1001", L"P", RTDIRTRUST_FOREIGN_OWNER},      // another user
        {L"WD", L"P", RTDIRTRUST_FOREIGN_OWNER},                       // Everyone
        {nullptr, L"(A;;0x1200a9;;;WD)", RTDIRTRUST_PRIVATE},          // Everyone reads and lists
        {nullptr, L"(A;;FA;;;WD)", RTDIRTRUST_OTHERS_MAY_WRITE},       // Everyone full control
        {nullptr, L"(A;;0x1301ff;;;WD)", RTDIRTRUST_OTHERS_MAY_WRITE}, // Wine's 0777 entry
        {nullptr, L"(A;;0x2;;;BU)", RTDIRTRUST_OTHERS_MAY_WRITE},      // add a file
        {nullptr, L"(A;;0x4;;;BU)", RTDIRTRUST_OTHERS_MAY_WRITE},      // add a subdirectory
        {nullptr, L"(A;;0x40;;;BU)", RTDIRTRUST_OTHERS_MAY_WRITE},     // delete an entry
        {nullptr, L"(A;;SD;;;BU)", RTDIRTRUST_OTHERS_MAY_WRITE}, // delete (rename) the directory
        {nullptr, L"(A;;WD;;;BU)", RTDIRTRUST_OTHERS_MAY_WRITE}, // change the access list
        {nullptr, L"(A;;WO;;;BU)", RTDIRTRUST_OTHERS_MAY_WRITE}, // take ownership
        {nullptr, L"(A;;GW;;;BU)", RTDIRTRUST_OTHERS_MAY_WRITE}, // generic write
        {nullptr, L"(A;;GA;;;AU)", RTDIRTRUST_OTHERS_MAY_WRITE}, // generic all, any logged-on user
        {nullptr, L"(A;OICIIO;FA;;;CO)", RTDIRTRUST_PRIVATE},    // inherit-only: for what is inside
        {nullptr, L"(A;OICIIO;FA;;;BU)", RTDIRTRUST_PRIVATE},
        {nullptr, L"(D;;FA;;;WD)", RTDIRTRUST_PRIVATE},  // a deny entry grants nothing
        {nullptr, nullptr, RTDIRTRUST_OTHERS_MAY_WRITE}, // no DACL: all for everybody
        {L"BU", nullptr, RTDIRTRUST_FOREIGN_OWNER},      // the owner is judged first
    };
    for (const auto &c : s_aCases) {
        g_wstrSddl = L"O:" + (c.pwszOwner ? std::wstring(c.pwszOwner) : wstrUser);
        if (c.pwszDacl)
            g_wstrSddl += L"D:" + std::wstring(c.pwszDacl) + wstrMine;
        // "P" alone is the protected flag, then the trusted entries.
        RTSysCallOverride Fake(g_rtNtCalls.NtQuerySecurityObject, secfakes::fakeQuerySecurity);
        std::string const strSddl(g_wstrSddl.begin(), g_wstrSddl.end());
        EXPECT_EQ((int)c.uExpected, trustOf("C:\\work\\synthetic")) << strSddl;
    }

    // The system asks for more room: the query is made again with what it asked for.
    g_wstrSddl = L"O:" + wstrUser + L"D:P" + wstrMine + wstrMany;
    g_acbAsked.clear();
    {
        RTSysCallOverride Fake(g_rtNtCalls.NtQuerySecurityObject, secfakes::fakeQuerySecurity);
        EXPECT_EQ((int)RTDIRTRUST_PRIVATE, trustOf("C:\\work\\synthetic"));
    }
    ASSERT_EQ(2u, g_acbAsked.size());
    EXPECT_GT(g_acbAsked[1], g_acbAsked[0]);
    // ... and a descriptor that cannot be had is a failure, not a verdict.
    g_wstrSddl = L"not a descriptor";
    {
        RTSysCallOverride Fake(g_rtNtCalls.NtQuerySecurityObject, secfakes::fakeQuerySecurity);
        EXPECT_GT(0, trustOf("C:\\work\\synthetic"));
    }

    // A reparse point (a junction, a link) is refused whatever it leads to; the entry itself is
    // what is opened.
    {
        RTSysCallOverride Fake(g_rtNtCalls.NtQueryInformationFile, secfakes::fakeReparsePoint);
        RTSysCallOverride Record(g_rtWinCalls.CreateFileW, recordOpenFlags);
        EXPECT_EQ((int)RTDIRTRUST_REPARSE_POINT, trustOf("C:\\work\\synthetic"));
        EXPECT_TRUE(g_fOpenFlagsSeen & FILE_FLAG_OPEN_REPARSE_POINT);
    }
}

/* --- The account's temporary directory ---------------------------------------------------------
 */

TEST(DirAccountTemp, SystemTempForSystemOnlyAndNeverFromVariables)
{
    // The runtime reads the C runtime's copy of the environment: _putenv changes it.
    ASSERT_EQ(0, _putenv("ZEMA_TMPDIR=C:\\work\\from-variable"));
    char szExpected[RT_PATH_BUFFER_SIZE], szTemp[RT_PATH_BUFFER_SIZE];
    ASSERT_EQ(SUCCESS, RTPathTempDir(szExpected, sizeof(szExpected)));
    EXPECT_STREQ("C:\\work\\from-variable", szExpected);
    bool fSystemTemp = true;
    // Wine runs as the prefix's user, never as SYSTEM: the variables decide.
    ASSERT_EQ(SUCCESS, RTDirQueryAccountTemp(szTemp, sizeof(szTemp), &fSystemTemp));
    EXPECT_STREQ(szExpected, szTemp);
    EXPECT_FALSE(fSystemTemp);

    RTSysCallOverride Token(g_rtNtCalls.NtQueryInformationToken, secfakes::fakeSystemToken);
    RTSysCallOverride WinDir(g_rtWinCalls.GetSystemWindowsDirectoryW, secfakes::fakeWindowsDir);
    // SYSTEM without a SystemTemp (older Windows): the variables, as for everybody.
    ASSERT_EQ(SUCCESS, RTDirQueryAccountTemp(szTemp, sizeof(szTemp), &fSystemTemp));
    EXPECT_STREQ(szExpected, szTemp);
    EXPECT_FALSE(fSystemTemp);
    // With it: the system's path, whatever the variables say.
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\work\\fakewin", 0755, 0));
    ASSERT_EQ(SUCCESS, RTDirMake("C:\\work\\fakewin\\SystemTemp", 0700, 0));
    ASSERT_EQ(SUCCESS, RTDirQueryAccountTemp(szTemp, sizeof(szTemp), &fSystemTemp));
    EXPECT_STREQ("C:\\work\\fakewin\\SystemTemp", szTemp);
    EXPECT_TRUE(fSystemTemp);
    ASSERT_EQ(SUCCESS, RTDirQueryAccountTemp(szTemp, 27, nullptr)); // exactly fits
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTDirQueryAccountTemp(szTemp, 26, &fSystemTemp));
    EXPECT_FALSE(fSystemTemp);
    // A file of that name is no directory.
    RTDirDelete("C:\\work\\fakewin\\SystemTemp");
    makeFile("C:\\work\\fakewin\\SystemTemp");
    ASSERT_EQ(SUCCESS, RTDirQueryAccountTemp(szTemp, sizeof(szTemp), &fSystemTemp));
    EXPECT_STREQ(szExpected, szTemp);
    _putenv("ZEMA_TMPDIR=");
}

} // namespace
