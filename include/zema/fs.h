// include/zema/fs.h: what files and directories share: the file mode word and the information
// of one file system object (RTPathQueryObjInfo).
#pragma once

#include <zema/cdefs.h>
#include <zema/err.h>

/** @name The file mode word: permissions, type and the Windows attributes shifted left by 16.
 *  @{ */
#define RTMODE_PERM_MASK 0x000001FFu        ///< owner, group, other; read 4, write 2, execute 1
#define RTMODE_TYPE_MASK 0x0000F000u        ///< the object type; 0 means none given
#define RTMODE_TYPE_DEVICE_CHAR 0x00002000u ///< character device (object namespace only)
#define RTMODE_TYPE_DIRECTORY 0x00004000u
#define RTMODE_TYPE_FILE 0x00008000u
#define RTMODE_TYPE_SYMLINK 0x0000A000u
#define RTMODE_DOS_SHIFT 16
#define RTMODE_DOS_MASK 0xFFFF0000u
#define RTMODE_DOS_READONLY 0x00010000u
#define RTMODE_DOS_HIDDEN 0x00020000u
#define RTMODE_DOS_DIRECTORY 0x00100000u
#define RTMODE_DOS_DEVICE 0x00400000u
#define RTMODE_DOS_NORMAL 0x00800000u
#define RTMODE_DOS_REPARSE 0x04000000u
/** @} */

/** @name Which additional information RTPathQueryObjInfo fills.
 *  @{ */
#define RTFSOBJ_ADD_NOTHING 1u
#define RTFSOBJ_ADD_UNIX 2u
#define RTFSOBJ_ADD_OWNER 3u
#define RTFSOBJ_ADD_GROUP 4u
#define RTFSOBJ_ADD_EASIZE 5u
/** @} */

/** @name Query flags of RTPathQueryObjInfo: exactly one of the first two, optionally with the
 *  third.
 *  @{ */
#define RTPATHQUERY_NO_FOLLOW 0x1u ///< a symbolic link is described itself
#define RTPATHQUERY_FOLLOW 0x2u    ///< a symbolic link is described by its target
#define RTPATHQUERY_EXTRA 0x4u     ///< accepted; no effect on this platform
/** @} */

/** The identifier value meaning "none" in the additional information. */
#define RTFSOBJ_ID_NONE 0xFFFFFFFFu

/** The information of one file system object. Times are nanoseconds since 1970-01-01 UTC. */
typedef struct RTFSOBJINFO
{
    uint64_t objectSize;
    uint64_t allocatedSize;
    int64_t accessTime;
    int64_t modificationTime;
    int64_t changeTime;
    int64_t birthTime;
    uint32_t mode;           ///< RTMODE_XXX
    uint32_t additionalKind; ///< RTFSOBJ_ADD_XXX: which member of the union is filled
    union
    {
        struct
        {
            uint32_t uid;       ///< RTFSOBJ_ID_NONE
            uint32_t gid;       ///< RTFSOBJ_ID_NONE
            uint32_t hardLinks; ///< at least 1
            uint32_t device;    ///< the volume serial number, 0 when unknown
            uint64_t inodeId;   ///< the file system's identifier, 0 when unknown
            uint32_t flags;
            uint32_t generation;
        } unix;
        struct
        {
            uint32_t id;   ///< RTFSOBJ_ID_NONE
            char name[64]; ///< empty
        } owner, group;
        struct
        {
            uint64_t size; ///< 0
        } ea;
    } u;
} RTFSOBJINFO;

RT_C_DECLS_BEGIN

/** Describes the object pszPath names: sizes, times and mode, plus the additional information
 *  uAdditional (RTFSOBJ_ADD_XXX) asks for. fFlags: RTPATHQUERY_NO_FOLLOW or RTPATHQUERY_FOLLOW,
 *  optionally with RTPATHQUERY_EXTRA. Names of the NT object namespace (the "\\:zemant:\"
 *  prefix) are described by their object type.
 *  Returns SUCCESS; ERR_BAD_POINTER; ERR_BAD_ARGUMENT for an empty path, a kind outside 1 to 5
 *  or other flags; ERR_NO_SUCH_FILE, ERR_NO_SUCH_PATH and the other converted native failures.
 *  On failure *pObjInfo is undefined. */
int RTPathQueryObjInfo(const char *pszPath, RTFSOBJINFO *pObjInfo, uint32_t uAdditional,
                       uint32_t fFlags);

RT_C_DECLS_END
