// tests/init/init-child-win.cpp: the program init-win-test starts, built like the installer (GUI,
// static, no import library beyond kernel32, ntdll and msvcrt, the installer's manifest and load
// configuration). argv[1] picks what it does; results go to its standard output, one line each.
#include <zema/zema.h>
#include "internal/init-win.h"
#include "internal/init.h"
#include "internal/procinfo.h"

#include <commctrl.h>
#include <msi.h>
#include <shellapi.h>
#include <wincrypt.h>
#include <winsock2.h>

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <string>

extern "C" void WINAPI ZemaNoLibFunction(void);
extern "C" void WINAPI ZemaNoSuchFunction(int);

namespace {

void out(const char *pszFormat, ...)
{
    char szBuf[8192];
    va_list va;
    va_start(va, pszFormat);
    size_t cch = RTStrPrintfV(szBuf, sizeof(szBuf), pszFormat, va);
    va_end(va);
    DWORD cbWritten;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), szBuf, static_cast<DWORD>(cch), &cbWritten, nullptr);
}

void outHex(const char *pszLabel, const char *psz)
{
    std::string str;
    static const char s_szDigits[] = "0123456789abcdef";
    for (const unsigned char *pb = reinterpret_cast<const unsigned char *>(psz); *pb; pb++) {
        str += s_szDigits[*pb >> 4];
        str += s_szDigits[*pb & 15];
    }
    out("%s=%s\n", pszLabel, str.c_str());
}

/** Prints the arguments from index 2 on (after the program and the mode). */
void outArgs(int cArgs, char **papszArgs)
{
    out("count=%d\n", cArgs);
    for (int i = 2; i < cArgs; i++)
        outHex("arg", papszArgs[i]);
    out("terminated=%RTbool\n", papszArgs[cArgs] == nullptr);
}

/** Acts as a debugger that continues every breakpoint. */
LONG CALLBACK ContinueBreakpoints(PEXCEPTION_POINTERS pXcpt)
{
    if (pXcpt->ExceptionRecord->ExceptionCode != static_cast<DWORD>(EXCEPTION_BREAKPOINT))
        return EXCEPTION_CONTINUE_SEARCH;
    if (*reinterpret_cast<BYTE *>(pXcpt->ContextRecord->Eip) == 0xCC)
        pXcpt->ContextRecord->Eip++;
    out("breakpoint\n");
    return EXCEPTION_CONTINUE_EXECUTION;
}

LONG WINAPI ChildFilter(PEXCEPTION_POINTERS)
{
    return EXCEPTION_EXECUTE_HANDLER;
}

/** True when LoadLibraryW finds the bare name pwszName. */
bool loadsBesideProgram(const wchar_t *pwszName)
{
    HMODULE hMod = LoadLibraryW(pwszName);
    if (hMod)
        FreeLibrary(hMod);
    return hMod != nullptr;
}

std::string moduleDir(const wchar_t *pwszName)
{
    WCHAR wsz[MAX_PATH];
    DWORD cwc = GetModuleFileNameW(GetModuleHandleW(pwszName), wsz, MAX_PATH);
    std::string str;
    for (DWORD i = 0; i < cwc; i++)
        str += wsz[i] < 128
                   ? static_cast<char>(wsz[i] >= 'A' && wsz[i] <= 'Z' ? wsz[i] + 32 : wsz[i])
                   : '?';
    return str.substr(0, str.find_last_of('\\'));
}

int runPlanted()
{
    int rc = RTR3InitProgram(0, nullptr, RTR3INIT_FLAG_SYSTEM_DLLS_ONLY);
    out("init=%Rrc\n", rc);
    // Start-up itself binds none of the blocks' libraries.
    static const wchar_t *const s_apwszBlocks[] = {L"msi.dll", L"crypt32.dll", L"user32.dll",
                                                   L"shell32.dll", L"comctl32.dll"};
    for (const wchar_t *pwsz : s_apwszBlocks)
        if (GetModuleHandleW(pwsz))
            out("loaded at start-up: %ls\n", pwsz);
    out("user32=%RTbool\n", GetDesktopWindow() != nullptr);
    int cArgs = 0;
    LPWSTR *papwsz = CommandLineToArgvW(L"a \"b c\"", &cArgs);
    out("shell32=%d\n", cArgs);
    LocalFree(papwsz);
    HCERTSTORE hStore = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    out("crypt32=%RTbool\n", hStore != nullptr && CertCloseStore(hStore, 0));
    INSTALLUILEVEL enmOld = MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    out("msi=%RTbool\n", enmOld != INSTALLUILEVEL_NOCHANGE);
    WSASetLastError(10061);
    out("ws2_32=%d\n", WSAGetLastError());
    INITCOMMONCONTROLSEX Icc = {sizeof(Icc), ICC_PROGRESS_CLASS};
    out("comctl32=%RTbool\n", InitCommonControlsEx(&Icc));
    // The bare names of the hardened search: the system directory's copy, not the planted one.
    HMODULE hVersion = LoadLibraryW(L"version.dll");
    out("version=%RTbool\n", hVersion != nullptr);
    static const wchar_t *const s_apwszLibs[] = {L"msi.dll",     L"crypt32.dll", L"user32.dll",
                                                 L"shell32.dll", L"ws2_32.dll",  L"version.dll",
                                                 L"comctl32.dll"};
    for (const wchar_t *pwsz : s_apwszLibs)
        out("dir=%s\n", moduleDir(pwsz).c_str());
    return 0;
}

/** Never run: refers to every function of the runtime's blocks through the headers, so the link
 *  (and the image check of this program) shows each one is provided with its real signature. */
__attribute__((noinline)) void referAll()
{
    MsiInstallProductW(L"", L"");
    MsiEnableLogW(0, nullptr, 0);
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    PCCERT_CONTEXT pCert = CertCreateCertificateContext(0, nullptr, 0);
    HCERTSTORE hStore = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    CertAddCertificateContextToStore(hStore, pCert, 0, nullptr);
    CertFreeCertificateContext(pCert);
    CertCloseStore(hStore, 0);
    MessageBoxW(GetDesktopWindow(), L"", L"", 0);
    MessageBoxA(nullptr, "", "", 0);
    int cArgs;
    CommandLineToArgvW(L"", &cArgs);
    SHFILEOPSTRUCTW Op = {};
    SHFileOperationW(&Op);
    WSASetLastError(WSAGetLastError());
    InitCommonControlsEx(nullptr);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int cArgs = __argc;
    char **papszArgs = __argv;
    const char *pszMode = cArgs > 1 ? __argv[1] : "";

    if (!strcmp(pszMode, "args") || !strcmp(pszMode, "mismatch")) {
        int rc = RTR3InitProgram(cArgs, &papszArgs, 0);
        out("init=%Rrc\n", rc);
        outArgs(cArgs, papszArgs);
        return 0;
    }
    if (!strcmp(pszMode, "own")) {
        // A vector of the caller's own, in the ANSI code page (1252 here): "été".
        char szMode[] = "own", szText[] = "\xE9t\xE9";
        char *apszOwn[] = {szMode, szMode, szText, nullptr};
        char **papszOwn = apszOwn;
        int rc = RTR3InitProgram(3, &papszOwn, 0);
        out("init=%Rrc\n", rc);
        out("replaced=%RTbool\n", papszOwn != apszOwn);
        outArgs(3, papszOwn);
        return 0;
    }
    if (!strcmp(pszMode, "repeat")) {
        out("first=%Rrc\n", RTR3InitProgram(cArgs, &papszArgs, 0));
        char **papszAgain = papszArgs;
        out("again=%Rrc\n", RTR3InitProgram(cArgs, &papszAgain, 0));
        out("same=%RTbool\n", papszAgain == papszArgs);
        char **papszStartup = __argv;
        out("startup=%Rrc\n", RTR3InitProgram(cArgs, &papszStartup, 0));
        out("unchanged=%RTbool\n", papszStartup == __argv);
        out("count=%Rrc\n", RTR3InitProgram(cArgs - 1, &papszAgain, 0));
        out("none=%Rrc\n", RTR3InitProgram(0, nullptr, 0));
        out("users=%d\n", g_rtProcInfo.cInitUsers.load());
        return 0;
    }
    if (!strcmp(pszMode, "path")) {
        std::string strPath = "C:\\";
        strPath.append(4068 - 3 - 4, 'p');
        strPath += ".exe"; // 4068 bytes
        out("path4068=%Rrc\n", rtR3InitEntry(0, 0, nullptr, strPath.c_str()));
        out("users=%d\n", g_rtProcInfo.cInitUsers.load());
        strPath.erase(3, 1); // 4067 bytes
        out("path4067=%Rrc\n", rtR3InitEntry(0, 0, nullptr, strPath.c_str()));
        out("length=%zu name=%zu dir=%zu\n", g_rtProcInfo.cchExePath, g_rtProcInfo.offExeName,
            g_rtProcInfo.cchExeDir);
        return 0;
    }
    if (!strcmp(pszMode, "noprocsetup")) {
        SetErrorMode(0);
        SetUnhandledExceptionFilter(ChildFilter);
        int rc = RTR3InitProgram(0, nullptr,
                                 RTR3INIT_FLAG_NO_PROCESS_SETUP | RTR3INIT_FLAG_SYSTEM_DLLS_ONLY);
        out("init=%Rrc\n", rc);
        out("errormode=%#x\n", GetErrorMode());
        out("filter-ours=%RTbool\n", SetUnhandledExceptionFilter(ChildFilter) != ChildFilter);
        out("beside=%RTbool\n", loadsBesideProgram(L"zemamarker1.dll"));
        out("version=%RTbool sockets=%RTbool\n", g_enmWinVer != kRTWinOSType_UNKNOWN,
            g_WinSock.pfngethostbyname != nullptr);
        // A later initialisation without the flag makes the settings now.
        rc = RTR3InitProgram(0, nullptr, RTR3INIT_FLAG_SYSTEM_DLLS_ONLY);
        out("late=%Rrc\n", rc);
        out("errormode=%#x\n", GetErrorMode());
        out("filter-ours=%RTbool\n",
            SetUnhandledExceptionFilter(ChildFilter) == rtR3WinUnhandledXcptFilter);
        out("previous=%RTbool\n", g_pfnUnhandledXcptFilter == ChildFilter);
        out("beside=%RTbool\n", loadsBesideProgram(L"zemamarker2.dll"));
        return 0;
    }
    if (!strcmp(pszMode, "search") && cArgs == 4) {
        // The settings made late, for a given version code and flags.
        RTR3InitProgram(0, nullptr, RTR3INIT_FLAG_NO_PROCESS_SETUP);
        g_enmWinVer = static_cast<RTWINOSTYPE>(atoi(__argv[2]));
        int rc = RTR3InitProgram(0, nullptr, static_cast<uint32_t>(atoi(__argv[3])));
        out("late=%Rrc app=%RTbool path=%RTbool\n", rc, loadsBesideProgram(L"zemamarker-app.dll"),
            loadsBesideProgram(L"zemamarker-path.dll"));
        return 0;
    }
    if (!strcmp(pszMode, "lazy-lib") || !strcmp(pszMode, "lazy-sym")) {
        RTR3InitProgram(0, nullptr, RTR3INIT_FLAG_SYSTEM_DLLS_ONLY);
        AddVectoredExceptionHandler(1, ContinueBreakpoints);
        if (!strcmp(pszMode, "lazy-lib"))
            ZemaNoLibFunction();
        else
            ZemaNoSuchFunction(1);
        out("returned\n");
        return 0;
    }
    if (!strcmp(pszMode, "guard")) {
        // The loader before the bootstrap: the assertion, and a failure if it is continued.
        AddVectoredExceptionHandler(1, ContinueBreakpoints);
        RTLDRMOD hMod = NIL_RTLDRMOD;
        out("rc=%Rrc\n", RTLdrOpenSystem("msi", true, &hMod));
        return 0;
    }
    if (!strcmp(pszMode, "planted"))
        return runPlanted();
    if (!strcmp(pszMode, "never"))
        referAll();
    out("unknown mode\n");
    return 1;
}
