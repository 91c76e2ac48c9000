// Runtime/r3/posix/utf8-posix.cpp: the current code page of the host build is always UTF-8, so
// both conversions validate and copy; POSIX back end.
#include <zema/err.h>
#include <zema/string.h>
#include <zema/utf8.h>

namespace {

int validateAndCopy(char **ppszString, const char *pszFrom, const char *pszTag)
{
    if (!RT_VALID_PTR(ppszString))
        return ERR_BAD_POINTER;
    *ppszString = nullptr;
    if (!RT_VALID_PTR(pszFrom))
        return ERR_BAD_POINTER;
    int rc = RTUtf8Validate(pszFrom, RTSTR_MAX, 0);
    if (RT_FAILURE(rc))
        return rc;
    return RTStrCloneExTagged(ppszString, pszFrom, pszTag);
}

} // namespace

int RTStrFromCurrentCP(char **ppszString, const char *pszFrom, const char *pszTag)
{
    return validateAndCopy(ppszString, pszFrom, pszTag);
}

int RTStrToCurrentCP(char **ppszString, const char *pszFrom, const char *pszTag)
{
    return validateAndCopy(ppszString, pszFrom, pszTag);
}
