// Runtime/r3/generic/RTPathTempDir-generic.cpp: the temporary directory from the environment;
// generic.
#include <zema/env.h>
#include <zema/path.h>

#include <string.h>

int RTPathTempDir(char *pszPath, size_t cbPath)
{
    if (!RT_VALID_PTR(pszPath))
        return ERR_BAD_POINTER;
    static const char *const kapszVars[] = {"ZEMA_TMPDIR", "TMP", "TEMP", "USERPROFILE"};
    for (const char *pszVar : kapszVars) {
        size_t cchIgnored = 0;
        // The first variable that exists decides, failures included: a value that does not fit
        // is an error for the caller, not a reason to pick another directory.
        int rc = RTEnvReadValue(RTENV_PROCESS, pszVar, pszPath, cbPath, &cchIgnored);
        if (rc != ERR_VARIABLE_UNSET)
            return rc;
    }
    if (cbPath < 5)
        return ERR_BUFFER_TOO_SMALL;
    memcpy(pszPath, "/tmp", 5);
    return SUCCESS;
}
