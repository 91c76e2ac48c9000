// Runtime/internal/init.h: runtime initialisation's internals and what it asks of each back end.
#pragma once

#include <zema/init.h>

/** Common initialisation of RTR3InitProgram: pszProgramPath (optional) replaces the path the
 *  back end finds. Returns as RTR3InitProgram (ERR_BUFFER_TOO_SMALL for a path of 4068 bytes or
 *  more). */
int rtR3InitEntry(uint32_t fFlags, int cArgs, char ***ppapszArgs, const char *pszProgramPath);

/** The first initialisation's work. */
int rtR3InitBody(uint32_t fFlags, int cArgs, char ***ppapszArgs, const char *pszProgramPath);

/** The UTF-8 argument vector. */
int rtR3InitArgv(uint32_t fFlags, int cArgs, char ***ppapszArgs);

/** Tests only: called at the start of the first initialisation's work, while it is in progress;
 *  a failure it returns becomes the initialisation's. */
extern int (*g_pfnRtR3InitBodyTestHook)(void);

/* --- Back end -------------------------------------------------------------------------------- */

/** The platform's first step (the Windows bootstrap). Returns a status; see init-win.h. */
int rtR3InitNativeFirstStep(uint32_t fFlags);

/** The platform's process-wide settings, when a later initialisation drops
 *  RTR3INIT_FLAG_NO_PROCESS_SETUP. */
int rtR3InitNativeProcessSetup(uint32_t fFlags);

/** Writes the executable's UTF-8 path into pszPath (cbPath bytes). Returns SUCCESS, the
 *  converted native error, or the conversion's failure (ERR_BUFFER_TOO_SMALL when it does not
 *  fit). */
int rtProcInitExePath(char *pszPath, size_t cbPath);

/** True when cArgs and papszArgs are the start-up code's own vector: the same array, or the same
 *  count and strings. */
bool rtR3InitIsStartupArgv(int cArgs, char **papszArgs);

/** The arguments rebuilt from the process's own command line as UTF-8: the vector in
 *  *ppapszArgs (RTMemBlockFree) with *pcArgs entries, written over the text *ppszText
 *  (RTStrRelease). Returns SUCCESS or the failure (nothing is then allocated). */
int rtR3InitArgvFromCommandLine(char ***ppapszArgs, int *pcArgs, char **ppszText);

/** The process id. */
uint32_t rtR3InitProcessId(void);
