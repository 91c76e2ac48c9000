// Runtime/r3/win/env-win.cpp: the process environment through the C runtime's wide copy, as
// UTF-8; Win32 back end.
#include "internal/env.h"
#include "internal/utf8.h"

#include <zema/winhandle.h>

#include <stdlib.h>

namespace {
constexpr const char kszTag[] = "Runtime/r3/win/env-win";
}

int rtEnvNativeReadProcess(const char *pszName, char *pszValue, size_t cbValue, size_t *pcchActual)
{
    ScopedUtf16 Name;
    int rc = RTStrToUtf16(pszName, Name.addressOf(), kszTag);
    if (RT_FAILURE(rc))
        return rc;
    // The wide getenv takes the runtime's environment lock; the value is measured and copied
    // right away, before anything can change the environment again.
    const wchar_t *pwszValue = _wgetenv(Name.get());
    Name.reset();
    if (!pwszValue)
        return ERR_VARIABLE_UNSET;

    size_t cchValue = 0;
    rc = RTUtf16MeasureUtf8(pwszValue, RTSTR_MAX, &cchValue);
    if (RT_FAILURE(rc))
        return rc;
    if (pcchActual)
        *pcchActual = cchValue;
    if (!pszValue)
        return SUCCESS;
    // Measured first so that a value which does not fit leaves an empty string, as on the host
    // and for blocks, rather than a cut one.
    if (cchValue >= cbValue) {
        if (cbValue)
            pszValue[0] = '\0';
        return ERR_BUFFER_TOO_SMALL;
    }
    char *psz = pszValue;
    rc = RTUtf16ConvToUtf8Ex(pwszValue, RTSTR_MAX, &psz, cbValue, nullptr, kszTag);
    return RT_SUCCESS(rc) ? SUCCESS : rc;
}
