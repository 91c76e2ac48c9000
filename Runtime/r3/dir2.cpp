// Runtime/r3/dir2.cpp: removal of a whole directory tree, on top of the enumeration, the object
// query and the single-item removals of the back end.
#include "internal/dir.h"

#include <zema/file.h>
#include <zema/mem.h>
#include <zema/path.h>
#include <zema/string.h>

#include <initializer_list>
#include <string.h>

namespace {

const char kszTag[] = "Runtime/r3/dir2";

inline bool isSep(char ch)
{
    return ch == '\\' || ch == '/';
}

struct TREEWALK
{
    char *pszBuf;
    size_t cbBuf;
    RTDIRENTRY Entry; ///< shared by every level
    RTFSOBJINFO Info; ///< shared by every level
    uint32_t fFlags;
};

/** Removes everything in the directory pWalk->pszBuf names (cchPath bytes, ending with a
 *  separator). Nested paths get a '/' after each directory name. */
int removeContent(TREEWALK *pWalk, size_t cchPath)
{
    if (cchPath == 0 || !isSep(pWalk->pszBuf[cchPath - 1]))
        return ERR_INCONSISTENT_4;

    RTDIRHANDLE hDir = nullptr;
    int rc =
        RTDirOpenFiltered(&hDir, pWalk->pszBuf, RTDIRFILTER_NONE,
                          (pWalk->fFlags & RTDIRTREE_PATH_AS_GIVEN) ? RTDIROPEN_PATH_AS_GIVEN : 0);
    if (RT_FAILURE(rc))
        return rc;
    for (;;) {
        rc = RTDirReadEntry(hDir, &pWalk->Entry, nullptr);
        if (RT_FAILURE(rc))
            break;
        RTDIRENTRY const &E = pWalk->Entry;
        if (RTDirIsDotEntry(&E))
            continue;
        if (cchPath + E.nameLength + 1 >= pWalk->cbBuf) {
            rc = ERR_NAME_TOO_LONG;
            break;
        }
        memcpy(pWalk->pszBuf + cchPath, E.name, E.nameLength + 1u);
        if (E.type == RTDIRTYPE_DIRECTORY) {
            size_t const cchSub = cchPath + E.nameLength + 1;
            pWalk->pszBuf[cchSub - 1] = '/';
            pWalk->pszBuf[cchSub] = '\0';
            rc = removeContent(pWalk, cchSub);
            if (RT_FAILURE(rc))
                break;
            pWalk->pszBuf[cchSub] = '\0';
            rc = RTDirDelete(pWalk->pszBuf);
            if (RT_FAILURE(rc))
                break;
        } else if (E.type == RTDIRTYPE_FILE) {
            rc = RTFileRemove(pWalk->pszBuf);
            if (RT_FAILURE(rc))
                break;
        }
        // Links and other reparse points stay: following them could reach outside the tree.
    }
    RTDirCloseHandle(hDir);
    pWalk->pszBuf[cchPath] = '\0';
    return rc == ERR_ENUMERATION_END ? SUCCESS : rc;
}

} // namespace

int RTDirDeleteTree(const char *pszPath, uint32_t fFlags)
{
    if (fFlags & ~(RTDIRTREE_CONTENT_ONLY | RTDIRTREE_PATH_AS_GIVEN))
        return ERR_BAD_ARGUMENT;

    TREEWALK Walk;
    TREEWALK *pWalk = &Walk;
    char szStack[RT_PATH_BUFFER_SIZE];
    char *pszHeap = (char *)RTMemBlockAlloc(65536, kszTag);
    pWalk->pszBuf = pszHeap ? pszHeap : szStack;
    pWalk->cbBuf = pszHeap ? 65536 : sizeof(szStack);
    pWalk->fFlags = fFlags;

    int rc;
    if (!(fFlags & RTDIRTREE_PATH_AS_GIVEN)) {
        size_t cb = pWalk->cbBuf;
        rc = RTPathAbsEx(nullptr, pszPath, PATHSTYLE_DOS, pWalk->pszBuf, &cb);
    } else if (*pszPath == '\0')
        rc = ERR_EMPTY_PATH;
    else
        rc = RTStrCopyBounded(pWalk->pszBuf, pWalk->cbBuf, pszPath);

    if (RT_SUCCESS(rc)) {
        // Roots are never removed, judged by the path as the caller gave it.
        union
        {
            RTPATHCOMPONENTS Parsed;
            uint8_t ab[RT_PATHCOMPONENTS_SIZE(2)];
        } u;
        // The absolute form is judged too: "C:\dir\.." is no root as written, but removing
        // what it resolves to would empty the whole drive.
        for (const char *psz : {pszPath, (const char *)pWalk->pszBuf}) {
            memset(&u, 0, sizeof(u));
            RTPathParseComponents(psz, &u.Parsed, sizeof(u), PATHSTYLE_DOS);
            if (u.Parsed.componentCount <= 1 && (u.Parsed.properties & PATHPROP_ROOT_SEP))
                rc = ERR_PERMISSION_DENIED;
        }
    }
    size_t cch = 0;
    if (RT_SUCCESS(rc)) {
        RTPathTrimSeparators(pWalk->pszBuf);
        cch = strlen(pWalk->pszBuf);
        if (cch + 1 >= pWalk->cbBuf)
            rc = ERR_NAME_TOO_LONG;
        else {
            pWalk->pszBuf[cch++] = '\\';
            pWalk->pszBuf[cch] = '\0';
        }
    }
    bool fNothingThere = false;
    if (RT_SUCCESS(rc)) {
        // Asked without the separator: a file named with one is no valid name at all.
        pWalk->pszBuf[cch - 1] = '\0';
        rc = RTPathQueryObjInfo(pWalk->pszBuf, &pWalk->Info, RTFSOBJ_ADD_NOTHING,
                                RTPATHQUERY_NO_FOLLOW);
        pWalk->pszBuf[cch - 1] = '\\';
        if (rc == ERR_NO_SUCH_PATH || rc == ERR_NO_SUCH_FILE) {
            fNothingThere = true;
            rc = SUCCESS;
        } else if (RT_SUCCESS(rc) && (pWalk->Info.mode & RTMODE_TYPE_MASK) != RTMODE_TYPE_DIRECTORY)
            rc = ERR_EXPECTED_DIRECTORY;
    }
    if (RT_SUCCESS(rc) && !fNothingThere) {
        rc = removeContent(pWalk, cch);
        if (RT_SUCCESS(rc) && !(fFlags & RTDIRTREE_CONTENT_ONLY)) {
            pWalk->pszBuf[cch - 1] = '\0';
            rc = RTDirDelete(pWalk->pszBuf);
        }
    }
    RTMemBlockFree(pszHeap);
    return rc;
}
