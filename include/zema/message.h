// include/zema/message.h: the uniform messages of command-line programs: every line starts with
// the program's file name and a kind prefix; errors go to standard error, information to
// standard output.
#pragma once

#include <stdarg.h>
#include <zema/cdefs.h>

RT_C_DECLS_BEGIN

/** Formats pszFormat (format engine directives) and writes it to g_pStreamErr, one line
 *  "<name>: error: <line>" per text line; an empty line is written bare, and one line feed at the
 *  end of the text adds nothing. The name is the file name of the executable recorded by runtime
 *  initialisation, empty before it. Returns 0; write errors are not looked at. */
int RTProgMsgError(const char *pszFormat, ...);

/** RTProgMsgError with a va_list. */
int RTProgMsgErrorV(const char *pszFormat, va_list args);

/** As RTProgMsgError, on g_pStreamOut with the prefix "info: ". Returns 0. */
int RTProgMsgInfo(const char *pszFormat, ...);

/** Writes "<name>: fatal error: RTR3Init: <status name>" (just "fatal error: ..." when no name is
 *  recorded) to g_pStreamErr for a failed runtime initialisation. Returns 3, the exit code. */
int RTProgMsgInitFailed(int rcInit);

RT_C_DECLS_END
