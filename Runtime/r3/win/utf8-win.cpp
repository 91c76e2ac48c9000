// Runtime/r3/win/utf8-win.cpp: conversion between UTF-8 and the ANSI code page; Win32 back end.
#include "internal/utf8.h"
#include "internal/win.h"

#include <zema/err.h>
#include <zema/mem.h>
#include <zema/winhandle.h>

namespace {

const char kszTag[] = "Runtime/r3/win/utf8-win";

/** Under code page 65001 both directions only validate and copy. */
int validateAndCopy(char **ppszString, const char *pszFrom, const char *pszTag)
{
    // RTSTR_MAX sets no length limit, so the check runs to the terminator; malformed UTF-8 is
    // returned as an error and nothing is copied.
    int rc = RTUtf8Validate(pszFrom, RTSTR_MAX, 0);
    if (RT_FAILURE(rc))
        return rc;
    return RTStrCloneExTagged(ppszString, pszFrom, pszTag);
}

} // namespace

// Goes from the ANSI code page through a scratch UTF-16 buffer to UTF-8. The output is nulled
// before the input is looked at, so a conversion that fails early leaves null there.
int RTStrFromCurrentCP(char **ppszString, const char *pszFrom, const char *pszTag)
{
    if (!RT_VALID_PTR(ppszString))
        return ERR_BAD_POINTER;
    *ppszString = nullptr;
    if (!RT_VALID_PTR(pszFrom))
        return ERR_BAD_POINTER;
    if (*pszFrom == '\0')
        return RTStrCloneExTagged(ppszString, "", pszTag);
    if (::GetACP() == CP_UTF8)
        return validateAndCopy(ppszString, pszFrom, pszTag);

    // Length -1 counts the terminator too: "abc" gives 4 units, so 8 bytes are allocated below,
    // and 0 can only mean failure.
    int cwc = ::MultiByteToWideChar(CP_ACP, 0, pszFrom, -1, nullptr, 0);
    if (cwc <= 0)
        return RTErrConvertFromWin32(::GetLastError());
    ScopedUtf16 pwszTmp(
        static_cast<RTUTF16 *>(RTMemBlockAlloc((size_t)cwc * sizeof(RTUTF16), kszTag)));
    if (!pwszTmp.get())
        return ERR_NO_SCRATCH_MEMORY;
    // The last error is read before the scratch buffer's destructor runs, so freeing cannot
    // disturb it.
    if (::MultiByteToWideChar(CP_ACP, 0, pszFrom, -1, pwszTmp.get(), cwc) <= 0)
        return RTErrConvertFromWin32(::GetLastError());
    return RTUtf16ConvToUtf8(pwszTmp.get(), ppszString, pszTag);
}

// The reverse path, again through UTF-16. Characters the code page lacks are substituted without
// an error, so SUCCESS does not promise a lossless result.
int RTStrToCurrentCP(char **ppszString, const char *pszFrom, const char *pszTag)
{
    if (!RT_VALID_PTR(ppszString))
        return ERR_BAD_POINTER;
    *ppszString = nullptr;
    if (!RT_VALID_PTR(pszFrom))
        return ERR_BAD_POINTER;
    if (*pszFrom == '\0')
        return RTStrCloneExTagged(ppszString, "", pszTag);
    if (::GetACP() == CP_UTF8)
        return validateAndCopy(ppszString, pszFrom, pszTag);

    RTUTF16 *pwszRaw = nullptr;
    int rc = RTStrToUtf16Ex(pszFrom, RTSTR_MAX, &pwszRaw, 0, nullptr, kszTag);
    if (RT_FAILURE(rc))
        return rc;
    ScopedUtf16 pwszTmp(pwszRaw);
    // Bytes, terminator included: "é" under code page 1252 is one unit and gives 2.
    int cb = ::WideCharToMultiByte(CP_ACP, 0, pwszTmp.get(), -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return RTErrConvertFromWin32(::GetLastError());
    // Carries the caller's tag, not kszTag, because this block becomes the result.
    char *psz = static_cast<char *>(RTMemBlockAlloc((size_t)cb, pszTag));
    if (!psz)
        return ERR_NO_SCRATCH_MEMORY;
    if (::WideCharToMultiByte(CP_ACP, 0, pwszTmp.get(), -1, psz, cb, nullptr, nullptr) <= 0) {
        // Saved first, since freeing the block may change the last error.
        DWORD dwErr = ::GetLastError();
        RTMemBlockFree(psz);
        return RTErrConvertFromWin32(dwErr);
    }
    *ppszString = psz;
    return SUCCESS;
}
