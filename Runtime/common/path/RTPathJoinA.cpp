// Runtime/common/path/RTPathJoinA.cpp: joining two paths into a new allocation; portable.
#include "internal/path.h"

#include <zema/mem.h>

#include <string.h>

char *RTPathJoinA(const char *pszBase, const char *pszAppend)
{
    if (!RT_VALID_PTR(pszBase) || !RT_VALID_PTR(pszAppend))
        return nullptr;
    size_t cchBase = strlen(pszBase);
    // Room for both, the separator RTPathAddTail may insert and the terminator, so the append
    // cannot run out of space.
    size_t cb = cchBase + strlen(pszAppend) + 4;
    char *psz = static_cast<char *>(RTMemBlockAlloc(cb, "Runtime/common/path/RTPathJoinA"));
    if (!psz)
        return nullptr;
    memcpy(psz, pszBase, cchBase + 1);
    if (RT_FAILURE(RTPathAddTail(psz, cb, pszAppend))) {
        RTMemBlockFree(psz);
        return nullptr;
    }
    return psz;
}
