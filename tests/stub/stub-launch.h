// tests/stub/stub-launch.h: starting a Windows program with an exact command line and getting
// its whole 32-bit exit code and what it wrote on its standard streams (Wine hands only the low
// eight bits of an exit code to Linux). Shared by the end-to-end tests and stub-launch.exe.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

struct STUBLAUNCHRESULT
{
    bool fStarted = false;  ///< CreateProcessW succeeded
    bool fTimedOut = false; ///< killed after the time bound
    bool fStopped = false;  ///< killed early because the caller's check asked for it
    DWORD uExitCode = 0;    ///< the full exit code
    DWORD uError = 0;       ///< GetLastError of a failed start
    std::string strOut;     ///< standard output, bytes as written
    std::string strErr;     ///< standard error
};

namespace stublaunch {

inline std::string readAll(HANDLE hFile)
{
    std::string str;
    SetFilePointer(hFile, 0, nullptr, FILE_BEGIN);
    char ach[4096];
    DWORD cbRead = 0;
    while (ReadFile(hFile, ach, sizeof(ach), &cbRead, nullptr) && cbRead)
        str.append(ach, cbRead);
    return str;
}

inline HANDLE makeCapture(const wchar_t *pwszTag)
{
    wchar_t wszDir[MAX_PATH], wszFile[MAX_PATH];
    GetTempPathW(MAX_PATH, wszDir);
    GetTempFileNameW(wszDir, pwszTag, 0, wszFile);
    SECURITY_ATTRIBUTES Sa = {sizeof(Sa), nullptr, TRUE};
    return CreateFileW(wszFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &Sa, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                       nullptr);
}

} // namespace stublaunch

/** Runs wstrCmdLine (program and arguments exactly as the program will see them) in pwszCwd
 *  (null: ours), with standard output and error captured unless fInherit, and waits at most
 *  cMsTimeout; a program still running then is killed. fDetached starts it without a console.
 *  fnStop, when given, is asked every 100 ms while the program runs; true kills it at once. */
inline STUBLAUNCHRESULT stubLaunch(const std::wstring &wstrCmdLine, const wchar_t *pwszCwd,
                                   DWORD cMsTimeout, bool fInherit = false, bool fDetached = false,
                                   const std::function<bool()> &fnStop = {})
{
    STUBLAUNCHRESULT Res;
    HANDLE hOut = fInherit ? INVALID_HANDLE_VALUE : stublaunch::makeCapture(L"out");
    HANDLE hErr = fInherit ? INVALID_HANDLE_VALUE : stublaunch::makeCapture(L"err");
    STARTUPINFOW Si = {};
    Si.cb = sizeof(Si);
    if (!fInherit) {
        Si.dwFlags = STARTF_USESTDHANDLES;
        Si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        Si.hStdOutput = hOut;
        Si.hStdError = hErr;
    }
    PROCESS_INFORMATION Pi = {};
    std::wstring wstrMutable = wstrCmdLine;
    Res.fStarted = CreateProcessW(nullptr, wstrMutable.data(), nullptr, nullptr, TRUE,
                                  fDetached ? DETACHED_PROCESS : 0, nullptr, pwszCwd, &Si, &Pi)
                   != FALSE;
    if (!Res.fStarted)
        Res.uError = GetLastError();
    else {
        DWORD const cMsStep = fnStop ? 100 : cMsTimeout;
        DWORD const uStart = GetTickCount();
        for (;;) {
            if (WaitForSingleObject(Pi.hProcess, cMsStep) == WAIT_OBJECT_0)
                break;
            Res.fStopped = fnStop && fnStop();
            Res.fTimedOut = !Res.fStopped && GetTickCount() - uStart >= cMsTimeout;
            if (Res.fStopped || Res.fTimedOut) {
                TerminateProcess(Pi.hProcess, 0xDEAD);
                WaitForSingleObject(Pi.hProcess, 5000);
                break;
            }
        }
        GetExitCodeProcess(Pi.hProcess, &Res.uExitCode);
        CloseHandle(Pi.hThread);
        CloseHandle(Pi.hProcess);
    }
    if (!fInherit) {
        Res.strOut = stublaunch::readAll(hOut);
        Res.strErr = stublaunch::readAll(hErr);
        CloseHandle(hOut);
        CloseHandle(hErr);
    }
    return Res;
}
