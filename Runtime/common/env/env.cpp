// Runtime/common/env/env.cpp: reading variables from the process environment (through the back
// end) and from environment blocks; portable.
#include "internal/env.h"

#include <string.h>

// Looks up a variable either in the process environment, through the native back end, or in an
// environment block, whose entries are scanned in order. Arguments are checked first, and a found
// block value goes out through rtEnvReturnValue. Callers can ask for the value, its length or
// both, but not neither.
int RTEnvReadValue(RTENV hEnv, const char *pszName, char *pszValue, size_t cbValue,
                   size_t *pcchActual)
{
    if (!RT_VALID_PTR(pszName))
        return ERR_BAD_POINTER;
    if (pszValue && !RT_VALID_PTR(pszValue))
        return ERR_BAD_POINTER;
    if (!pszValue && cbValue != 0)
        return ERR_BAD_ARGUMENT;
    if (pcchActual) {
        if (!RT_VALID_PTR(pcchActual))
            return ERR_BAD_POINTER;
    } else if (!pszValue || cbValue == 0)
        return ERR_BAD_ARGUMENT;

    if (hEnv == RTENV_PROCESS) {
        if (strchr(pszName, '='))
            return ERR_BAD_VARIABLE_NAME;
        if (pcchActual)
            *pcchActual = 0;
        return rtEnvNativeReadProcess(pszName, pszValue, cbValue, pcchActual);
    }

    if (!RT_VALID_PTR(hEnv) || hEnv->u32Magic != RTENV_MAGIC)
        return ERR_BAD_HANDLE;
    // With fAllowEqualFirst, "=C:" is a valid name but "A=B" is not.
    if (*pszName == '\0' || strchr(pszName + (hEnv->fAllowEqualFirst ? 1 : 0), '='))
        return ERR_BAD_VARIABLE_NAME;
    if (pcchActual)
        *pcchActual = 0;

    size_t const cchName = strlen(pszName);
    for (size_t i = 0; i < hEnv->cVars; i++) {
        const char *pszEntry = hEnv->papszEnv[i];
        if (hEnv->pfnCompare(pszEntry, pszName, cchName) != 0)
            continue;
        // An entry without '=' marks a removed variable, distinct from one never set.
        if (pszEntry[cchName] == '\0')
            return ERR_VARIABLE_REMOVED;
        // Only a prefix matched: looking for PATH also hits "PATHEXT=".
        if (pszEntry[cchName] != '=')
            continue;
        return rtEnvReturnValue(&pszEntry[cchName + 1], pszValue, cbValue, pcchActual);
    }
    return ERR_VARIABLE_UNSET;
}

int rtEnvReturnValue(const char *pszVal, char *pszValue, size_t cbValue, size_t *pcchActual)
{
    size_t const cchVal = strlen(pszVal);
    if (pcchActual)
        *pcchActual = cchVal;
    if (!pszValue)
        return SUCCESS;
    // "abc" needs four bytes; with three, the caller gets length 3 and an empty string.
    if (cchVal >= cbValue) {
        if (cbValue)
            pszValue[0] = '\0';
        return ERR_BUFFER_TOO_SMALL;
    }
    memcpy(pszValue, pszVal, cchVal + 1);
    return SUCCESS;
}
