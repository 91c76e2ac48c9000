// include/zema/env.h: reading environment variables as UTF-8.
#pragma once

#include <zema/cdefs.h>
#include <zema/err.h>

/** An environment: RTENV_PROCESS for the process environment, or an environment block. */
typedef struct RTENVINTERNAL *RTENV;

/** The process environment (the wide C runtime environment on Windows). */
#define RTENV_PROCESS ((RTENV) ~(uintptr_t)0)

RT_C_DECLS_BEGIN

/** Reads variable pszName of hEnv. With pszValue (cbValue bytes) the value is stored as UTF-8;
 *  *pcchActual (optional) receives its length without the terminator, also on
 *  ERR_BUFFER_TOO_SMALL, and 0 on other failures. Without pszValue (cbValue must be 0) only the
 *  length is computed, and pcchActual is required. Returns SUCCESS; ERR_VARIABLE_UNSET;
 *  ERR_VARIABLE_REMOVED (a block entry that removes the variable); ERR_BAD_VARIABLE_NAME (an
 *  "=" in the name; for a block also an empty name); ERR_BUFFER_TOO_SMALL (the buffer then holds
 *  an empty string); ERR_BAD_POINTER; ERR_BAD_ARGUMENT; ERR_BAD_HANDLE; conversion failures. */
int RTEnvReadValue(RTENV hEnv, const char *pszName, char *pszValue, size_t cbValue,
                   size_t *pcchActual);

RT_C_DECLS_END
