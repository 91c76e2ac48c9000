// include/zema/file.h: opening, writing, positioning, sizing, renaming and removing files.
//
// The Windows back end is complete; the POSIX back end of the host build offers the same calls
// for the flags the logger passes (sharing bits are accepted there and have no effect).
#pragma once

#include <zema/cdefs.h>
#include <zema/err.h>

/** A file handle: the native handle value (a Windows HANDLE, a POSIX descriptor). */
typedef intptr_t RTFILE;
/** The nil handle, the all-ones value; a failed open leaves it in the caller's variable. */
#define NIL_RTFILE ((RTFILE)-1)

/** @name Open flags (64-bit word; only the low 32 bits carry meaning).
 *  @{ */
#define RTFOPEN_READ 0x00000001u
#define RTFOPEN_WRITE 0x00000002u
#define RTFOPEN_READWRITE 0x00000003u
#define RTFOPEN_ACCESS_MASK 0x00000003u
#define RTFOPEN_APPEND 0x00000004u
#define RTFOPEN_DENY_READ 0x00000010u
#define RTFOPEN_DENY_WRITE 0x00000020u
#define RTFOPEN_DENY_READWRITE 0x00000030u
#define RTFOPEN_SHARE_DELETE 0x00000040u
#define RTFOPEN_DENY_NONE 0x00000080u
#define RTFOPEN_DENY_MASK 0x000000F0u
#define RTFOPEN_OPEN_OR_CREATE 0x00000100u
#define RTFOPEN_CREATE_NEW 0x00000200u
#define RTFOPEN_CREATE_OR_REPLACE 0x00000300u
#define RTFOPEN_OPEN_EXISTING 0x00000700u
#define RTFOPEN_ACTION_MASK 0x00000700u
#define RTFOPEN_NOT_INDEXED 0x00000800u
#define RTFOPEN_TRUNCATE 0x00001000u
#define RTFOPEN_INHERIT 0x00002000u
#define RTFOPEN_WRITE_THROUGH 0x00008000u
#define RTFOPEN_ATTR_READ 0x00010000u
#define RTFOPEN_ATTR_WRITE 0x00020000u
#define RTFOPEN_ATTR_MASK 0x00030000u
#define RTFOPEN_ASYNC_IO 0x00040000u
#define RTFOPEN_NO_CACHE 0x00080000u
#define RTFOPEN_IGNORED_MASK 0x3FF00000u  ///< accepted and without effect
#define RTFOPEN_RESERVED_MASK 0xC0004008u ///< must be 0
/** @} */

/** @name Action taken by RTFileOpenPathEx.
 *  @{ */
#define RTFACTION_NONE 0u
#define RTFACTION_OPENED 1u
#define RTFACTION_CREATED 2u
#define RTFACTION_REPLACED 3u
#define RTFACTION_TRUNCATED 4u
#define RTFACTION_EXISTED 5u
/** @} */

/** @name Seek methods of RTFileMovePointer.
 *  @{ */
#define RTFILE_SEEK_BEGIN 0u
#define RTFILE_SEEK_CURRENT 1u
#define RTFILE_SEEK_END 2u
/** @} */

/** RTFileMoveName: replace an existing target. */
#define RTFILEMOVE_REPLACE 0x1u

RT_C_DECLS_BEGIN

/** RTFileOpenPathEx without the action taken. */
int RTFileOpenPath(RTFILE *phFile, const char *pszPath, uint64_t fOpen);

/** Opens or creates the file pszPath as the open flags fOpen (RTFOPEN_XXX) say. *phFile gets the
 *  handle; *puAction (optional) the RTFACTION_XXX value of what was done.
 *  Returns SUCCESS; ERR_BAD_ARGUMENT for a null handle pointer or path and for an invalid flags
 *  word (before any file is touched); ERR_EXISTS_ALREADY (with RTFACTION_EXISTED) for
 *  RTFOPEN_CREATE_NEW on an existing file; ERR_NO_SUCH_FILE, ERR_NO_SUCH_PATH,
 *  ERR_PERMISSION_DENIED, ERR_SHARING_CONFLICT and the other converted native failures. On
 *  failure *phFile is NIL_RTFILE and no handle stays open. */
int RTFileOpenPathEx(const char *pszPath, uint64_t fOpen, RTFILE *phFile, uint32_t *puAction);

/** Closes hFile. Returns SUCCESS (also for NIL_RTFILE, which does nothing) or the converted
 *  native failure. */
int RTFileCloseHandle(RTFILE hFile);

/** Deletes the file pszPath; a read-only file is not deleted (ERR_PERMISSION_DENIED). Returns
 *  SUCCESS, ERR_NO_SUCH_FILE, ERR_NO_SUCH_PATH, ERR_SHARING_CONFLICT or another converted native
 *  failure. */
int RTFileRemove(const char *pszPath);

/** Flushes the buffers of hFile to the medium. Returns SUCCESS or the converted native failure. */
int RTFileSync(RTFILE hFile);

/** Writes cbToWrite bytes from pvBuf at the file position. With pcbWritten the first write's
 *  count is stored and a short write succeeds; without it the call writes everything or fails.
 *  A count of 0 succeeds at once (*pcbWritten untouched). Returns SUCCESS; ERR_WRITE_FAILED when
 *  a write makes no progress; ERR_NO_SPACE_LEFT, or ERR_FILE_SIZE_LIMIT when the write would
 *  have passed the largest file the volume's file system can hold; other converted native
 *  failures. After a failure part of the data may be written. */
int RTFileWriteBytes(RTFILE hFile, const void *pvBuf, size_t cbToWrite, size_t *pcbWritten);

/** Reads at most cbToRead bytes at the file position into pvBuf; *pcbRead gets the count, 0 at
 *  the end of the file. A count of 0 succeeds at once. Returns SUCCESS or the converted native
 *  failure (*pcbRead 0). */
int RTFileReadBytes(RTFILE hFile, void *pvBuf, size_t cbToRead, size_t *pcbRead);

/** Reads at most cbToRead bytes at offset off into pvBuf, as RTFileReadBytes does at the file
 *  position; 0 bytes at or past the end. Several threads may read one handle this way at once.
 *  Where the file position is left is unspecified. */
int RTFileReadBytesAt(RTFILE hFile, uint64_t off, void *pvBuf, size_t cbToRead, size_t *pcbRead);

/** Moves the file position by offDelta from the start, the current position or the end
 *  (uMethod RTFILE_SEEK_XXX); *poffActual (optional) gets the new position. Returns SUCCESS,
 *  ERR_BAD_ARGUMENT for a method above 2, or the converted native failure (*poffActual
 *  untouched). */
int RTFileMovePointer(RTFILE hFile, int64_t offDelta, uint32_t uMethod, uint64_t *poffActual);

/** Returns the current file position, or UINT64_MAX when it cannot be read. */
uint64_t RTFileCurrentOffset(RTFILE hFile);

/** Stores the size of the file (or of the disk a disk handle names) in *pcbSize. Returns
 *  SUCCESS or the converted native failure (*pcbSize untouched). */
int RTFileQueryLength(RTFILE hFile, uint64_t *pcbSize);

/** Renames the file pszSrc to pszDst; fRename RTFILEMOVE_REPLACE allows replacing an existing
 *  target. Returns SUCCESS; ERR_BAD_POINTER; ERR_BAD_ARGUMENT for other flag bits;
 *  ERR_UNEXPECTED_DIRECTORY when the source is a directory; ERR_EXISTS_ALREADY when the target
 *  exists and may not be replaced; other converted native failures. */
int RTFileMoveName(const char *pszSrc, const char *pszDst, uint32_t fRename);

RT_C_DECLS_END
