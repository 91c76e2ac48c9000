// Runtime/r3/posix/env-posix.cpp: the host's narrow process environment, taken as UTF-8; POSIX
// back end only.
#include "internal/env.h"

#include <stdlib.h>
#include <string.h>

int rtEnvNativeReadProcess(const char *pszName, char *pszValue, size_t cbValue, size_t *pcchActual)
{
    const char *pszVal = getenv(pszName);
    if (!pszVal)
        return ERR_VARIABLE_UNSET;
    size_t const cchVal = strlen(pszVal);
    if (pcchActual)
        *pcchActual = cchVal;
    if (!pszValue)
        return SUCCESS;
    if (cchVal >= cbValue) {
        if (cbValue)
            pszValue[0] = '\0';
        return ERR_BUFFER_TOO_SMALL;
    }
    memcpy(pszValue, pszVal, cchVal + 1);
    return SUCCESS;
}
