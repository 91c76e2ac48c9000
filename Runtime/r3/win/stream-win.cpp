// Runtime/r3/win/stream-win.cpp: the Windows back end of the standard streams: translation mode,
// consoles through WriteConsoleW, redirected text-mode channels in the ANSI code page.
#include "internal/stream.h"
#include "internal/utf8.h"
#include "internal/win.h"

#include <zema/err.h>
#include <zema/mem.h>
#include <zema/winhandle.h>
#include <zema/string.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <limits.h>
#include <string.h>

namespace {

const char kszTag[] = "Runtime/r3/stream";

/** Applies the wanted translation mode once. A channel the program already switched to the other
 *  mode keeps it, and the record follows what is in effect. */
void applyMode(STREAMREC *pStream, int fd)
{
    pStream->fModePending = 0;
    if (fd < 0)
        return;
    int const fWanted = pStream->fBinaryMode ? _O_BINARY : _O_TEXT;
    int const fPrevious = _setmode(fd, fWanted);
    if (fPrevious != -1 && fPrevious != fWanted) {
        _setmode(fd, fPrevious);
        pStream->fBinaryMode = (fPrevious & _O_BINARY) != 0;
    }
}

/** The UTF-8 bytes of pch that the first cwcWritten units of pwsz came from. */
size_t utf8BytesForUnits(const char *pch, size_t cch, const RTUTF16 *pwsz, size_t cwcWritten)
{
    const char *psz = pch;
    size_t cchLeft = cch;
    const RTUTF16 *pwc = pwsz;
    for (;;) {
        const RTUTF16 *pwcNext = pwc;
        RTUNICP uCp;
        RTUtf16DecodeCp(&pwcNext, &uCp);
        if ((size_t)(pwcNext - pwsz) > cwcWritten)
            break;
        pwc = pwcNext;
        RTUNICP uCp8;
        if (RT_FAILURE(RTUtf8DecodeCpN(&psz, &cchLeft, &uCp8)))
            break;
        if ((size_t)(pwc - pwsz) == cwcWritten)
            break;
    }
    return (size_t)(psz - pch);
}

int writeConsole(HANDLE hConsole, const char *pch, size_t cch, size_t *pcbWritten)
{
    RTUTF16 *pwszRaw = nullptr;
    size_t cwc = 0;
    int rc = RTStrToUtf16Ex(pch, cch, &pwszRaw, 0, &cwc, kszTag);
    if (RT_FAILURE(rc))
        return rc;
    ScopedUtf16 pwsz(pwszRaw);

    size_t cwcDone = 0;
    DWORD cwcWritten = 0;
    if (WriteConsoleW(hConsole, pwsz.get(), (DWORD)cwc, &cwcWritten, nullptr))
        cwcDone = cwcWritten;
    else {
        // Some consoles refuse long writes as a whole; unit by unit still gets the text through.
        while (cwcDone < cwc) {
            DWORD cwcOne = 0;
            if (!WriteConsoleW(hConsole, pwsz.get() + cwcDone, 1, &cwcOne, nullptr)) {
                DWORD const dwErr = GetLastError();
                if (pcbWritten && cwcDone > 0)
                    break;
                rc = RTErrConvertFromWin32(dwErr);
                return RT_FAILURE(rc) ? rc : ERR_WRITE_FAILED;
            }
            if (cwcOne != 1)
                break;
            cwcDone++;
        }
    }

    if (cwcDone < cwc) {
        if (!pcbWritten)
            return ERR_WRITE_FAILED;
        *pcbWritten = utf8BytesForUnits(pch, cch, pwsz.get(), cwcDone);
    } else if (pcbWritten)
        *pcbWritten = cch;
    return SUCCESS;
}

/** Writes the bytes through the C stream pFile. On a character device that is not a console
 *  (the NUL device, a serial line) the C runtime keeps no buffer and makes a system call for
 *  every byte; there what the stream holds goes first and the piece then goes out in one call,
 *  translated as the stream would. */
int writeBytes(FILE *pFile, int fd, bool fCharDevice, const char *pch, size_t cch,
               size_t *pcbWritten)
{
    if (fCharDevice && cch <= INT_MAX) {
        if (fflush(pFile) != 0)
            return RTErrConvertFromErrno(errno);
        int const cbDone = _write(fd, pch, (unsigned)cch);
        if (cbDone < 0 || ((size_t)cbDone < cch && !pcbWritten))
            return ERR_WRITE_FAILED;
        if (pcbWritten)
            *pcbWritten = (size_t)cbDone;
        return SUCCESS;
    }
    size_t cbWritten = fwrite(pch, 1, cch, pFile);
    if (cbWritten < cch && (ferror(pFile) || !pcbWritten))
        return ERR_WRITE_FAILED;
    if (pcbWritten)
        *pcbWritten = cbWritten;
    return SUCCESS;
}

} // namespace

int rtStreamWriteNative(STREAMREC *pStream, const char *pch, size_t cch, size_t *pcbWritten,
                        bool fConvert)
{
    FILE *pFile = pStream->pCStream;
    int const fd = _fileno(pFile);
    if (pStream->fModePending)
        applyMode(pStream, fd);

    bool const fCharDevice = fd >= 0 && _isatty(fd);
    if (fCharDevice) {
        HANDLE hConsole = (HANDLE)_get_osfhandle(fd);
        DWORD dwMode;
        if (hConsole != INVALID_HANDLE_VALUE && GetConsoleMode(hConsole, &dwMode)) {
            // What the C stream still buffers must come out before our text.
            if (fflush(pFile) != 0)
                return RTErrConvertFromErrno(errno);
            return writeConsole(hConsole, pch, cch, pcbWritten);
        }
    }

    if (!pStream->fToAnsi || pStream->fBinaryMode || !fConvert)
        return writeBytes(pFile, fd, fCharDevice, pch, cch, pcbWritten);

    // The piece is copied even when a NUL happens to follow it: the byte after cch is not ours
    // to read.
    ScopedStr pszCopy(RTStrCloneNTagged(pch, cch, kszTag));
    if (!pszCopy.get())
        return ERR_NO_MEMORY_FOR_UTF8;
    ScopedStr pszAnsi;
    int rc = RTStrToCurrentCP(pszAnsi.addressOf(), pszCopy.get(), kszTag);
    if (RT_FAILURE(rc))
        return rc;
    size_t const cchAnsi = strlen(pszAnsi.get());
    size_t cbWritten = 0;
    rc = writeBytes(pFile, fd, fCharDevice, pszAnsi.get(), cchAnsi, &cbWritten);
    if (RT_FAILURE(rc) || cbWritten < cchAnsi)
        return ERR_WRITE_FAILED;
    if (pcbWritten)
        *pcbWritten = cch;
    return SUCCESS;
}
