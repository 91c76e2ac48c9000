// Runtime/common/path/RTPathAbsExDup.cpp: RTPathAbsEx into an allocation of the right size;
// portable.
#include <zema/mem.h>
#include <zema/path.h>

namespace {
constexpr const char kszTag[] = "Runtime/common/path/RTPathAbsExDup";
}

char *RTPathAbsExDup(const char *pszBase, const char *pszPath, uint32_t fFlags)
{
    size_t cbAlloc = 2050;
    for (unsigned iTry = 0; iTry < 16; iTry++) {
        char *psz = static_cast<char *>(RTMemBlockAlloc(cbAlloc, kszTag));
        if (!psz)
            return nullptr;
        size_t cb = cbAlloc;
        int rc = RTPathAbsEx(pszBase, pszPath, fFlags, psz, &cb);
        if (RT_SUCCESS(rc)) {
            if (cb < cbAlloc / 2) {
                // A failed shrink leaves the larger block, which is still a valid result.
                char *pszShrunk = static_cast<char *>(RTMemBlockRealloc(psz, cb + 1, kszTag));
                if (pszShrunk)
                    psz = pszShrunk;
            }
            return psz;
        }
        RTMemBlockFree(psz);
        if (rc != ERR_BUFFER_TOO_SMALL)
            return nullptr;
        size_t cbNeeded = (cb + 79) & ~static_cast<size_t>(63);
        cbAlloc = cbAlloc + 256 > cbNeeded ? cbAlloc + 256 : cbNeeded;
    }
    return nullptr;
}
