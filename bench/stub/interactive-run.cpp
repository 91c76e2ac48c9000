// bench/stub/interactive-run.cpp: interactive-run.exe PROGRAM [ARGS...]: runs an interactive
// extract-only installer as a person would, on a display: starts it, waits for the box that
// says the files were extracted, presses OK. Prints the microseconds from the start to the end of
// the extraction (the moment its progress window went, or the box came when there was none) and
// whether the progress window was up on the way:
//     interactive-run: <us> us window=<0|1>
// Exit code: the installer's, or 1 when it could not be started or showed no box in time.
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <string>

namespace {

/** The longest an extraction of the bench may take before it counts as hung. */
constexpr DWORD kcMsLimit = 300 * 1000;

/** A top-level window of process idProcess titled like the installer: the progress window
 *  (fBox false) or a box (#32770). */
HWND findWindowOf(DWORD idProcess, bool fBox)
{
    for (HWND hWnd = FindWindowExW(nullptr, nullptr, nullptr, L"Tolvane Installer"); hWnd;
         hWnd = FindWindowExW(nullptr, hWnd, nullptr, L"Tolvane Installer")) {
        DWORD idOwner = 0;
        GetWindowThreadProcessId(hWnd, &idOwner);
        wchar_t wszClass[64] = L"";
        GetClassNameW(hWnd, wszClass, 64);
        if (idOwner == idProcess && IsWindowVisible(hWnd)
            && (wcscmp(wszClass, L"#32770") == 0) == fBox)
            return hWnd;
    }
    return nullptr;
}

} // namespace

int wmain(int cArgs, wchar_t **papwszArgs)
{
    if (cArgs < 2)
        return 87;
    std::wstring wstrCmd = L"\"" + std::wstring(papwszArgs[1]) + L"\"";
    for (int i = 2; i < cArgs; i++)
        wstrCmd += std::wstring(L" ") + papwszArgs[i];
    LARGE_INTEGER Freq, Start, Box;
    QueryPerformanceFrequency(&Freq);
    STARTUPINFOW Si = {};
    Si.cb = sizeof(Si);
    PROCESS_INFORMATION Pi = {};
    QueryPerformanceCounter(&Start);
    if (!CreateProcessW(nullptr, wstrCmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Si,
                        &Pi))
        return 1;
    bool fWindow = false, fEnded = false;
    HWND hBox = nullptr;
    LARGE_INTEGER End = {};
    for (DWORD msStart = GetTickCount(); !hBox && GetTickCount() - msStart < kcMsLimit;) {
        bool const fUp = findWindowOf(Pi.dwProcessId, false) != nullptr;
        if (fWindow && !fUp && !fEnded) {
            QueryPerformanceCounter(&End); // the window goes when the extraction has ended
            fEnded = true;
        }
        fWindow |= fUp;
        hBox = findWindowOf(Pi.dwProcessId, true);
        if (!hBox && WaitForSingleObject(Pi.hProcess, 1) == WAIT_OBJECT_0)
            break;
    }
    QueryPerformanceCounter(&Box);
    if (!fEnded)
        End = Box;
    if (hBox)
        PostMessageW(hBox, WM_COMMAND, IDOK, 0);
    WaitForSingleObject(Pi.hProcess, kcMsLimit);
    DWORD uExit = 1;
    GetExitCodeProcess(Pi.hProcess, &uExit);
    CloseHandle(Pi.hThread);
    CloseHandle(Pi.hProcess);
    if (!hBox)
        return 1;
    printf("interactive-run: %lld us window=%d\n",
           (long long)((End.QuadPart - Start.QuadPart) * 1000000 / Freq.QuadPart), fWindow ? 1 : 0);
    return (int)uExit;
}
