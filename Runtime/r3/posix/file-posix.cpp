// Runtime/r3/posix/file-posix.cpp: the file calls the logger needs on the host; POSIX back end.
// Sharing modes have no POSIX counterpart and are accepted without effect.
#include "internal/err.h"
#include "internal/file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The handle is the descriptor itself: RTFileOpenPathEx stores open()'s result in it unchanged, so
// the cast back loses nothing for a handle made there.
inline int fdOf(RTFILE hFile)
{
    return (int)hFile;
}

} // namespace

int RTFileOpenPath(RTFILE *phFile, const char *pszPath, uint64_t fOpen)
{
    return RTFileOpenPathEx(pszPath, fOpen, phFile, nullptr);
}

// Turns the flags into one open() call and afterwards works out what that call did to the file.
// The handle is NIL_RTFILE and the action RTFACTION_NONE before the flags are looked at, so after
// a later failure the caller can still pass the handle to RTFileCloseHandle, which accepts
// NIL_RTFILE.
int RTFileOpenPathEx(const char *pszPath, uint64_t fOpen, RTFILE *phFile, uint32_t *puAction)
{
    if (!phFile || !pszPath)
        return ERR_BAD_ARGUMENT;
    *phFile = NIL_RTFILE;
    if (puAction)
        *puAction = RTFACTION_NONE;
    int rc = rtFileOpenFlagsNormalise(&fOpen);
    if (RT_FAILURE(rc))
        return rc;
    // Read only after the normalising call, which gets the flags by address and may change them.
    uint32_t const f = (uint32_t)fOpen;

    int fPosix = 0;
    switch (f & RTFOPEN_ACCESS_MASK) {
    case RTFOPEN_WRITE:
        fPosix = O_WRONLY;
        break;
    case RTFOPEN_READWRITE:
        fPosix = O_RDWR;
        break;
    default: // read, or attributes only
        fPosix = O_RDONLY;
        break;
    }
    if (f & RTFOPEN_APPEND)
        fPosix |= O_APPEND;
    // Descriptors survive exec by default on POSIX, so inheritance is the case that leaves a flag
    // out.
    if (!(f & RTFOPEN_INHERIT))
        fPosix |= O_CLOEXEC;
    if (f & RTFOPEN_WRITE_THROUGH)
        fPosix |= O_SYNC;
    bool const fTruncate = (f & RTFOPEN_TRUNCATE) != 0;
    switch (f & RTFOPEN_ACTION_MASK) {
    case RTFOPEN_CREATE_NEW:
        fPosix |= O_CREAT | O_EXCL;
        break;
    case RTFOPEN_CREATE_OR_REPLACE:
        // Replacing empties the existing file in place: it keeps its inode, its permissions and
        // its other hard links.
        fPosix |= O_CREAT | O_TRUNC;
        break;
    case RTFOPEN_OPEN_OR_CREATE:
        fPosix |= O_CREAT;
        break;
    // The remaining action opens an existing file only; without O_CREAT a missing path fails with
    // ENOENT.
    default:
        break;
    }

    // Whether the file was there decides the action, as the Windows back end reports it.
    struct stat St;
    // This has to come before open(), since with O_CREAT the file would be there afterwards in
    // either case.
    bool const fExisted = stat(pszPath, &St) == 0;
    if (fTruncate && fExisted)
        fPosix |= O_TRUNC;

    // The umask still trims the mode: 0666 under a umask of 022 gives 0644.
    int const fd = open(pszPath, fPosix, 0666);
    if (fd < 0) {
        int const iErr = errno;
        // The one failure that reports an action other than RTFACTION_NONE.
        if (puAction && iErr == EEXIST && (f & RTFOPEN_ACTION_MASK) == RTFOPEN_CREATE_NEW)
            *puAction = RTFACTION_EXISTED;
        return rtErrConvertFromHostErrno(iErr);
    }
    uint32_t uAction;
    // For example, RTFOPEN_OPEN_OR_CREATE with RTFOPEN_TRUNCATE gives RTFACTION_TRUNCATED on an
    // existing file, but RTFACTION_CREATED on a missing one.
    switch (f & RTFOPEN_ACTION_MASK) {
    case RTFOPEN_CREATE_NEW:
        uAction = RTFACTION_CREATED;
        break;
    case RTFOPEN_CREATE_OR_REPLACE:
        uAction = fExisted ? RTFACTION_REPLACED : RTFACTION_CREATED;
        break;
    case RTFOPEN_OPEN_OR_CREATE:
        uAction = !fExisted   ? RTFACTION_CREATED
                  : fTruncate ? RTFACTION_TRUNCATED
                              : RTFACTION_OPENED;
        break;
    default:
        uAction = fTruncate ? RTFACTION_TRUNCATED : RTFACTION_OPENED;
        break;
    }
    if (puAction)
        *puAction = uAction;
    *phFile = fd;
    return SUCCESS;
}

int RTFileCloseHandle(RTFILE hFile)
{
    if (hFile == NIL_RTFILE)
        return SUCCESS;
    // Not retried on EINTR, unlike the reads and writes below: Linux has already released the
    // descriptor by then, and a second close could hit one that another thread has just been
    // given.
    if (close(fdOf(hFile)) != 0)
        return rtErrConvertFromHostErrno(errno);
    return SUCCESS;
}

int RTFileRemove(const char *pszPath)
{
    struct stat St;
    // lstat does not follow links, so a symbolic link to a directory passes this check and unlink
    // removes the link itself.
    if (lstat(pszPath, &St) == 0 && S_ISDIR(St.st_mode))
        return ERR_PERMISSION_DENIED; // as DeleteFileW on a directory
    if (unlink(pszPath) != 0)
        return rtErrConvertFromHostErrno(errno);
    return SUCCESS;
}

int RTFileSync(RTFILE hFile)
{
    if (fsync(fdOf(hFile)) != 0)
        return rtErrConvertFromHostErrno(errno);
    return SUCCESS;
}

// Makes one successful read at the file position, which may return fewer bytes than asked. SUCCESS
// with a count of 0 for a non-empty request means end of file. pcbRead is required.
int RTFileReadBytes(RTFILE hFile, void *pvBuf, size_t cbToRead, size_t *pcbRead)
{
    *pcbRead = 0;
    if (cbToRead == 0)
        return SUCCESS;
    for (;;) {
        ssize_t const cb = read(fdOf(hFile), pvBuf, cbToRead);
        if (cb >= 0) {
            *pcbRead = (size_t)cb;
            return SUCCESS;
        }
        if (errno != EINTR)
            return rtErrConvertFromHostErrno(errno);
    }
}

// Like RTFileReadBytes, but pread takes its own offset and leaves the file position alone.
int RTFileReadBytesAt(RTFILE hFile, uint64_t off, void *pvBuf, size_t cbToRead, size_t *pcbRead)
{
    *pcbRead = 0;
    if (cbToRead == 0)
        return SUCCESS;
    // A larger offset would turn negative in the cast to off_t, so it is answered as a read at end
    // of file, with 0 bytes.
    if (off > (uint64_t)INT64_MAX)
        return SUCCESS; // past any end a file can have
    for (;;) {
        ssize_t const cb = pread(fdOf(hFile), pvBuf, cbToRead, (off_t)off);
        if (cb >= 0) {
            *pcbRead = (size_t)cb;
            return SUCCESS;
        }
        if (errno != EINTR)
            return rtErrConvertFromHostErrno(errno);
    }
}

// pcbWritten selects the contract. With it, one successful write is made and its possibly short
// count handed back; without it, the loop goes on until everything is written. If 10 bytes are
// asked for and write takes 6, the next round sends the last 4 from pb + 6.
int RTFileWriteBytes(RTFILE hFile, const void *pvBuf, size_t cbToWrite, size_t *pcbWritten)
{
    if (cbToWrite == 0)
        return SUCCESS;
    const uint8_t *pb = (const uint8_t *)pvBuf;
    size_t cbDone = 0;
    while (cbDone < cbToWrite) {
        ssize_t const cb = write(fdOf(hFile), pb + cbDone, cbToWrite - cbDone);
        if (cb < 0) {
            if (errno == EINTR)
                continue;
            int const iErr = errno;
            if (iErr == EFBIG)
                return ERR_FILE_SIZE_LIMIT;
            return rtErrConvertFromHostErrno(iErr);
        }
        if (pcbWritten) {
            *pcbWritten = (size_t)cb;
            return SUCCESS;
        }
        // No progress and no error would otherwise keep the loop spinning.
        if (cb == 0)
            return ERR_WRITE_FAILED;
        cbDone += (size_t)cb;
    }
    return SUCCESS;
}

int RTFileMovePointer(RTFILE hFile, int64_t offDelta, uint32_t uMethod, uint64_t *poffActual)
{
    // Indexed by uMethod, so the order is part of the interface: 0 from the start, 1 from the
    // current position, 2 from the end.
    static const int kaWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (uMethod >= RT_ELEMENTS(kaWhence))
        return ERR_BAD_ARGUMENT;
    off_t const off = lseek(fdOf(hFile), (off_t)offDelta, kaWhence[uMethod]);
    if (off < 0) {
        // lseek answers a position before the start with EINVAL; a forward move that fails
        // (past the largest file size) stays the converted errno.
        int const iErr = errno;
        if (iErr == EINVAL && offDelta < 0)
            return ERR_SEEK_BEFORE_START;
        return rtErrConvertFromHostErrno(iErr);
    }
    // A zero move with method 1 therefore just queries the current position.
    if (poffActual)
        *poffActual = (uint64_t)off;
    return SUCCESS;
}

int RTFileQueryLength(RTFILE hFile, uint64_t *pcbSize)
{
    struct stat St;
    if (fstat(fdOf(hFile), &St) != 0)
        return rtErrConvertFromHostErrno(errno);
    *pcbSize = (uint64_t)St.st_size;
    return SUCCESS;
}

int RTFileMoveName(const char *pszSrc, const char *pszDst, uint32_t fRename)
{
    if (!RT_VALID_PTR(pszSrc) || !RT_VALID_PTR(pszDst))
        return ERR_BAD_POINTER;
    if (fRename & ~RTFILEMOVE_REPLACE)
        return ERR_BAD_ARGUMENT;
    struct stat St;
    // stat follows links, so a symbolic link to a directory is refused too, and a dangling link
    // fails here.
    if (stat(pszSrc, &St) != 0)
        return rtErrConvertFromHostErrno(errno);
    if (S_ISDIR(St.st_mode))
        return ERR_UNEXPECTED_DIRECTORY;
    if (!(fRename & RTFILEMOVE_REPLACE)) {
        // link() refuses an existing target atomically, which a stat-then-rename would not.
        if (link(pszSrc, pszDst) != 0)
            return rtErrConvertFromHostErrno(errno);
        // Until this succeeds the file has both names; if it fails, both stay and the caller gets
        // the error.
        if (unlink(pszSrc) != 0)
            return rtErrConvertFromHostErrno(errno);
        return SUCCESS;
    }
    // rename swaps an existing target in atomically. Like link above, it cannot cross file systems
    // and fails with EXDEV; there is no fallback to copying.
    if (rename(pszSrc, pszDst) != 0)
        return rtErrConvertFromHostErrno(errno);
    return SUCCESS;
}
