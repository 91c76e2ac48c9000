// Installer/win/Stub/TolvStubConsole.cpp: where a GUI program's standard streams lead, and
// pointing them at a console: the parent's in a silent run, its own for the verbose report.
#include "TolvStubConsole.h"

#include "TolvStub.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace {

/** The C runtime's descriptors of the two output streams. */
constexpr int kFdStdOut = 1;
constexpr int kFdStdErr = 2;

/** What _get_osfhandle answers for a descriptor that has no file at all (not open, or closed). */
constexpr intptr_t kCrtNoFile = -1;
/** What it answers, under this C runtime, for a standard descriptor of a process started without
 *  that standard handle: the descriptor exists, but no stream was ever set up behind it. */
constexpr intptr_t kCrtNoStandardStream = -2;

/** Whether the C runtime's descriptor iFd has no usable handle behind it: a program started
 *  without standard handles (or with null ones) writes such a stream into nothing. */
bool stubStreamLeadsNowhere(int iFd)
{
    intptr_t const iHandle = _get_osfhandle(iFd);
    if (iHandle == kCrtNoFile || iHandle == kCrtNoStandardStream || iHandle == 0)
        return true;
    SetLastError(NO_ERROR);
    return GetFileType((HANDLE)iHandle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR;
}

/** Points the C stream pStream (descriptor iFd) at the console. Opened for reading too:
 *  GetConsoleMode needs it, and the stream layer writes UTF-16 only where GetConsoleMode
 *  succeeds. */
bool stubPointAtConsole(FILE *pStream, int iFd, DWORD idStdHandle)
{
    // Windows' C runtime reopens a stream that never had a file; Wine's refuses (its stream
    // keeps descriptor -2), so there the descriptor is set up as it would have been inherited.
    if (!freopen("CONOUT$", "w+", pStream) || _fileno(pStream) < 0) {
        HANDLE hCon =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (hCon == INVALID_HANDLE_VALUE)
            return false;
        int const iFdCon = _open_osfhandle((intptr_t)hCon, _O_TEXT);
        if (iFdCon < 0) {
            CloseHandle(hCon);
            return false;
        }
        bool const fDup = _dup2(iFdCon, iFd) == 0;
        _close(iFdCon);
        if (!fDup)
            return false;
        if (_fileno(pStream) != iFd) {
            pStream->_file = iFd;
            pStream->_flag = _IOWRT;
        }
    }
    SetStdHandle(idStdHandle, (HANDLE)_get_osfhandle(_fileno(pStream)));
    return true;
}

} // namespace

bool stubAttachConsoleStreams(void)
{
    bool const fErrNowhere = stubStreamLeadsNowhere(kFdStdErr);
    bool const fOutNowhere = stubStreamLeadsNowhere(kFdStdOut);
    if (!fErrNowhere && !fOutNowhere)
        return false;
    // A process that has a console already (Wine gives a GUI program its parent's) is refused
    // with ERROR_ACCESS_DENIED and can use the one it has.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    bool fAny = false;
    if (fErrNowhere)
        fAny |= stubPointAtConsole(stderr, kFdStdErr, STD_ERROR_HANDLE);
    if (fOutNowhere)
        fAny |= stubPointAtConsole(stdout, kFdStdOut, STD_OUTPUT_HANDLE);
    return fAny;
}

void stubReopenStreamsOnConsole(void)
{
    stubPointAtConsole(stdout, kFdStdOut, STD_OUTPUT_HANDLE);
    setvbuf(stdout, nullptr, _IONBF, 0);
    stubPointAtConsole(stderr, kFdStdErr, STD_ERROR_HANDLE);
}
