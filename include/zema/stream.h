// include/zema/stream.h: formatted UTF-8 output on the standard input, output and error channels.
//
// On Windows a console target gets the text as UTF-16, so every character shows whatever the
// console code page; a redirected channel in text mode gets it in the ANSI code page, in binary
// mode as UTF-8 bytes. The host build writes the bytes through stdio unchanged. The first failed
// write makes a stream refuse all further printing until the process ends.
#pragma once

#include <stdarg.h>
#include <stdbool.h>
#include <zema/cdefs.h>

/** A standard stream; the records are static and live for the whole process. */
typedef struct STREAMREC *PRTSTREAM;

RT_C_DECLS_BEGIN

/** The standard input, output and error streams. */
extern PRTSTREAM g_pStreamIn;
extern PRTSTREAM g_pStreamOut;
extern PRTSTREAM g_pStreamErr;

/** Formats pszFormat with args (the format engine's directives, %R included) and writes the
 *  pieces to pStream, serialised against other printing on the same stream.
 *  Returns the number of characters formatted (written or not: a write failure only becomes
 *  visible on the next call); ERR_BAD_ARGUMENT when pStream is within 4096 of either end of the
 *  address space or not a stream; -1 when an earlier write on the stream failed (nothing is
 *  written). */
int RTStreamPrintfV(PRTSTREAM pStream, const char *pszFormat, va_list args);

/** RTStreamPrintfV with a variable argument list. */
int RTStreamPrintf(PRTSTREAM pStream, const char *pszFormat, ...);

/** RTStreamPrintf on g_pStreamOut. */
int RTOutPrintf(const char *pszFormat, ...);

/** Writes the cbToWrite bytes of UTF-8 at pvBuf to pStream, unlocked. fConvert allows the
 *  conversion to the ANSI code page for a redirected text-mode target (Windows only).
 *  pcbWritten (optional) accepts a partial write and receives the bytes written; without it a
 *  short write is ERR_WRITE_FAILED.
 *  Returns SUCCESS; ERR_BAD_ARGUMENT (bad stream); the stream's earlier failure, which is sticky;
 *  ERR_WRITE_FAILED; a conversion failure (invalid UTF-8, out of memory); or the converted native
 *  error of the write. Every failure is kept as the stream's sticky status. */
int RTStreamWrite(PRTSTREAM pStream, const void *pvBuf, size_t cbToWrite, size_t *pcbWritten,
                  bool fConvert);

RT_C_DECLS_END
