// include/zema/init.h: runtime initialisation, the first call of every program on the runtime.
#pragma once

#include <zema/cdefs.h>
#include <zema/err.h>

/** @name Initialisation flags.
 *  @{ */
#define RTR3INIT_FLAG_UTF8_ARGS 0x2u ///< the argument vector is UTF-8 already; used as it is
#define RTR3INIT_FLAG_SYSTEM_DLLS_ONLY                                                             \
    0x4u ///< the default library search covers only the
         ///< system directory (Windows)
#define RTR3INIT_FLAG_NO_PROCESS_SETUP                                                             \
    0x8u ///< leave the error mode, the library search and the
         ///< unhandled-exception filter alone (Windows)
/** @} */

RT_C_DECLS_BEGIN

/** Initialises the runtime for the program: the Windows bootstrap (module handles, version,
 *  error mode and library search unless RTR3INIT_FLAG_NO_PROCESS_SETUP, unhandled-exception
 *  filter, sockets table), the thread registry with the calling thread as "main", the executable
 *  path, the start time, and a UTF-8 argument vector stored through *ppapszArgs: when the vector
 *  is the start-up code's own (same count and strings) it is rebuilt from the wide command line,
 *  otherwise each string is converted from the current code page, and with
 *  RTR3INIT_FLAG_UTF8_ARGS it is used as it is. With cArgs 0 the vector is left alone (ppapszArgs
 *  may then be null). Call it from the main thread before starting other threads.
 *  Later calls are cheap; they must pass the vector the first call returned (or cArgs 0), and a
 *  call made while the first one still runs waits for it and shares its result.
 *  Returns SUCCESS or the failure: ERR_INCONSISTENT_2 (no kernel32/ntdll); ERR_INCONSISTENT_3 or
 *  ERR_INCONSISTENT_4 (the library search could not be restricted); ERR_WRONG_STATE (a later call
 *  with another vector or count); ERR_BAD_ARGUMENT (a negative count); ERR_BAD_POINTER (no
 *  vector with a non-zero count); ERR_BUFFER_TOO_SMALL (executable path too long); conversion
 *  failures and ERR_OUT_OF_MEMORY. *ppapszArgs is unchanged on failure. */
int RTR3InitProgram(int cArgs, char ***ppapszArgs, uint32_t fFlags);

RT_C_DECLS_END
