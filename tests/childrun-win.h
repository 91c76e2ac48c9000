// tests/childrun-win.h: the one way the Windows tests start a program: an exact command line, a
// time bound, the standard streams captured and the whole 32-bit exit code (Wine hands only the
// low eight bits of one to Linux). The end-to-end tests reach it through tests/stub/stub-launch.h.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

/** Where the child's standard output and error go. */
enum class TestChildStreams
{
    Separate, ///< each into its own capture (strOut, strErr)
    Merged,   ///< both into one capture (strOut), in the order written
    Inherit,  ///< ours: nothing is captured
    None,     ///< no standard handles at all (all three null), as a console starts a GUI program
    OutOnly,  ///< standard output captured (strOut), standard error a null handle
    ErrOnly,  ///< standard error captured (strErr), standard output a null handle
};

/** One child to start. */
struct TESTCHILDSPEC
{
    std::wstring wstrCmdLine; ///< program and arguments, exactly as the child sees them
    const wchar_t *pwszApplication =
        nullptr;                      ///< the program file; null: the command line's first word
    const wchar_t *pwszCwd = nullptr; ///< its working directory; null: ours
    DWORD cMsTimeout = 60000;         ///< a child still running then is killed
    TestChildStreams enmStreams = TestChildStreams::Separate;
    bool fDetached = false; ///< started without a console (DETACHED_PROCESS)
    /** Asked every 100 ms while the child runs, when given; true kills it at once. */
    std::function<bool()> fnStop;
};

/** What became of it. */
struct TESTCHILDRESULT
{
    bool fStarted = false;  ///< CreateProcessW succeeded
    bool fTimedOut = false; ///< killed after the time bound
    bool fStopped = false;  ///< killed early because fnStop asked for it
    DWORD uExitCode = 0;    ///< the full exit code
    DWORD uError = 0;       ///< GetLastError of a failed start
    std::string strOut;     ///< standard output (with Merged also standard error), bytes as written
    std::string strErr;     ///< standard error
};

namespace testchild {

/** The whole content of hFile, read from its start. */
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

/** An inheritable temporary file that goes away with its last handle. */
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

} // namespace testchild

/** Starts Spec's child, waits for it at most Spec.cMsTimeout (then kills it, as it does when
 *  Spec.fnStop says so) and collects its exit code and captured streams. */
inline TESTCHILDRESULT testRunChild(const TESTCHILDSPEC &Spec)
{
    TESTCHILDRESULT Res;
    bool const fCapture = Spec.enmStreams == TestChildStreams::Separate
                          || Spec.enmStreams == TestChildStreams::Merged;
    bool const fOnlyOne = Spec.enmStreams == TestChildStreams::OutOnly
                          || Spec.enmStreams == TestChildStreams::ErrOnly;
    HANDLE const hOut = fCapture || Spec.enmStreams == TestChildStreams::OutOnly
                            ? testchild::makeCapture(L"out")
                            : INVALID_HANDLE_VALUE;
    HANDLE const hErr = Spec.enmStreams == TestChildStreams::Separate
                                || Spec.enmStreams == TestChildStreams::ErrOnly
                            ? testchild::makeCapture(L"err")
                        : fOnlyOne ? INVALID_HANDLE_VALUE
                                   : hOut;
    STARTUPINFOW Si = {};
    Si.cb = sizeof(Si);
    if (Spec.enmStreams == TestChildStreams::None)
        Si.dwFlags = STARTF_USESTDHANDLES; // and all three null
    else if (fCapture || fOnlyOne) {
        Si.dwFlags = STARTF_USESTDHANDLES;
        Si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        // The stream not captured gets a null handle: it leads nowhere.
        Si.hStdOutput = hOut != INVALID_HANDLE_VALUE ? hOut : nullptr;
        Si.hStdError = hErr != INVALID_HANDLE_VALUE ? hErr : nullptr;
    }
    PROCESS_INFORMATION Pi = {};
    std::wstring wstrMutable = Spec.wstrCmdLine;
    // Without standard handles the child inherits nothing, so no handle of ours stands in.
    BOOL const fInherit = Spec.enmStreams != TestChildStreams::None;
    Res.fStarted =
        CreateProcessW(Spec.pwszApplication, wstrMutable.data(), nullptr, nullptr, fInherit,
                       Spec.fDetached ? DETACHED_PROCESS : 0, nullptr, Spec.pwszCwd, &Si, &Pi)
        != FALSE;
    if (!Res.fStarted)
        Res.uError = GetLastError();
    else {
        DWORD const cMsStep = Spec.fnStop ? 100 : Spec.cMsTimeout;
        DWORD const uStart = GetTickCount();
        for (;;) {
            if (WaitForSingleObject(Pi.hProcess, cMsStep) == WAIT_OBJECT_0)
                break;
            Res.fStopped = Spec.fnStop && Spec.fnStop();
            Res.fTimedOut = !Res.fStopped && GetTickCount() - uStart >= Spec.cMsTimeout;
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
    if (hOut != INVALID_HANDLE_VALUE) {
        Res.strOut = testchild::readAll(hOut);
        CloseHandle(hOut);
    }
    if (hErr != INVALID_HANDLE_VALUE && hErr != hOut) {
        Res.strErr = testchild::readAll(hErr);
        CloseHandle(hErr);
    }
    return Res;
}
