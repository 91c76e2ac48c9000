// Runtime/internal/dir.h: what the directory module's portable part shares with its NT back end.
#pragma once

#include <zema/dir.h>
#include <zema/fs.h>

#include <atomic>

/** The file mode word of an object with the Windows attributes fAttribs, named pszName
 *  (cchName bytes; the extension decides whether a file is executable) and, for a reparse
 *  point, the reparse tag uReparseTag. */
uint32_t rtFsModeFromAttributes(uint32_t fAttribs, const char *pszName, size_t cchName,
                                uint32_t uReparseTag);

/** What is known about the file system's acceptance of FILE_OPEN_REPARSE_POINT. Read and written
 *  without a lock: a lost update costs one more retry. */
enum RTREPARSEKNOWLEDGE : int
{
    RTREPARSE_UNKNOWN = 0,
    RTREPARSE_SUPPORTED = 1,
    RTREPARSE_REJECTED = 2,
};
/** Directory opening (RTDirOpenFiltered): becomes supported or rejected. */
extern std::atomic<int> g_enmRtDirOpenReparse;
/** The object query (RTPathQueryObjInfo): only ever becomes rejected. */
extern std::atomic<int> g_enmRtQueryReparse;
