// Runtime/internal/env.h: the environment block record and the process-environment back end.
#pragma once

#include <zema/env.h>

/** RTENVINTERNAL::u32Magic of a live block. */
#define RTENV_MAGIC 0x19571010u

/** Compares the first cchName bytes of an entry with a name; 0 when they match. */
typedef int FNRTENVCOMPARE(const char *pszEntry, const char *pszName, size_t cchName);

/** An environment block: entries "name=value", or a bare "name" for a removed variable. */
struct RTENVINTERNAL
{
    uint32_t u32Magic;     ///< RTENV_MAGIC while alive
    bool fAllowEqualFirst; ///< names may begin with '=' (the per-drive "=C:" variables)
    size_t cVars;          ///< entries in papszEnv
    char **papszEnv;
    FNRTENVCOMPARE *pfnCompare;
};

/** Back end: reads pszName (checked: valid, no '=') from the process environment as
 *  RTEnvReadValue describes; *pcchActual is already 0 and may be null. */
int rtEnvNativeReadProcess(const char *pszName, char *pszValue, size_t cbValue, size_t *pcchActual);

/** Hands a found value to the caller as RTEnvReadValue describes: its length to *pcchActual
 *  (optional), the text to pszValue when that is given and cbValue holds it with the NUL, else
 *  an emptied buffer and ERR_BUFFER_TOO_SMALL. */
int rtEnvReturnValue(const char *pszVal, char *pszValue, size_t cbValue, size_t *pcchActual);
