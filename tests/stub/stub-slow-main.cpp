// tests/stub/stub-slow-main.cpp: the installer with a pause before every file write, made
// through the runtime's system-call table, so that an extraction lasts long enough for the
// end-to-end tests to see, read and cancel its progress window. Tests only: the release stub
// has no such entry point.
#include "internal/syscalls-win.h"

#include "../../Installer/win/Stub/TolvStubEntry.h"

namespace {

/** The pause before each write of a piece of a package. */
constexpr DWORD kcMsPause = 150;

BOOL WINAPI slowWriteFile(HANDLE hFile, LPCVOID pvBuf, DWORD cbBuf, LPDWORD pcbWritten,
                          LPOVERLAPPED pOverlapped)
{
    Sleep(kcMsPause);
    return g_rtWinCallsNative.WriteFile(hFile, pvBuf, cbBuf, pcbWritten, pOverlapped);
}

/** For the whole process, so the entry is not put back. */
void slowTheWrites()
{
    g_rtWinCalls.WriteFile = slowWriteFile;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return stubEntry(slowTheWrites);
}
