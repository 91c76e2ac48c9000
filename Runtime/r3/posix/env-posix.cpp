// Runtime/r3/posix/env-posix.cpp: the host's narrow process environment, taken as UTF-8; POSIX
// back end only.
#include "internal/env.h"

#include <stdlib.h>

int rtEnvNativeReadProcess(const char *pszName, char *pszValue, size_t cbValue, size_t *pcchActual)
{
    const char *pszVal = getenv(pszName);
    if (!pszVal)
        return ERR_VARIABLE_UNSET;
    return rtEnvReturnValue(pszVal, pszValue, cbValue, pcchActual);
}
