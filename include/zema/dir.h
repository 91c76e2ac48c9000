// include/zema/dir.h: directory presence, creation, removal of one directory or a whole tree,
// and reading a directory's entries. Windows only (the host build has no directory back end).
#pragma once

#include <zema/cdefs.h>
#include <zema/err.h>
#include <zema/fs.h>

#include <stdbool.h>

/** @name Entry types of RTDIRENTRY.
 *  @{ */
#define RTDIRTYPE_UNKNOWN 0u ///< also junctions, mount points and other reparse points
#define RTDIRTYPE_DIRECTORY 4u
#define RTDIRTYPE_FILE 8u
#define RTDIRTYPE_SYMLINK 10u
/** @} */

/** @name Open flags of RTDirOpenFiltered (values above 15 are rejected).
 *  @{ */
#define RTDIROPEN_NO_FOLLOW 0x4u     ///< a link named without trailing separator is not followed
#define RTDIROPEN_PATH_AS_GIVEN 0x8u ///< the path is not made absolute
#define RTDIROPEN_VALID_MASK 0xFu    ///< 0x1 and 0x2 are accepted without effect
/** @} */

/** @name Filter kinds of RTDirOpenFiltered.
 *  @{ */
#define RTDIRFILTER_NONE 1u
#define RTDIRFILTER_WILDCARD 2u ///< the last component is a pattern the file system matches
/** @} */

/** @name Flags of RTDirDeleteTree.
 *  @{ */
#define RTDIRTREE_CONTENT_ONLY 0x1u  ///< keep the directory itself
#define RTDIRTREE_PATH_AS_GIVEN 0x2u ///< do not make the path absolute
/** @} */

/** @name Flags of RTDirMake (other bits are ignored).
 *  @{ */
#define RTDIRMAKE_KEEP_INDEXED 0x2u        ///< do not mark the directory not content-indexed
#define RTDIRMAKE_INDEX_MARK_OPTIONAL 0x4u ///< ignore a failure to mark it
/** @} */

/** @name What RTDirQueryTrust found about a directory.
 *  @{ */
#define RTDIRTRUST_PRIVATE 0u       ///< none of the reasons below: only trusted accounts control it
#define RTDIRTRUST_REPARSE_POINT 1u ///< a symbolic link, junction or other reparse point
#define RTDIRTRUST_FOREIGN_OWNER                                                                   \
    2u ///< owned by an account other than the caller, SYSTEM, Administrators
#define RTDIRTRUST_OTHERS_MAY_WRITE                                                                \
    3u ///< another account may add, remove or rename entries, or
       ///< change its access (also: no access list at all)
/** @} */

/** The bytes a directory entry record needs for a name of cchName bytes. */
#define RT_DIRENTRY_SIZE(cchName) ((size_t)(cchName) + 15u)

#pragma pack(push, 2)
/** One directory entry (RTDirReadEntry). The fixed record holds names of up to 259 bytes; a
 *  caller that passes a record size may use any record of at least 16 bytes. */
typedef struct RTDIRENTRY
{
    uint64_t inodeId;    ///< the file system's identifier, 0 when the listing carries none
    uint32_t type;       ///< RTDIRTYPE_XXX
    uint16_t nameLength; ///< bytes of name without terminator
    char name[260];      ///< UTF-8, terminated
} RTDIRENTRY;
#pragma pack(pop)

/** An open directory listing. */
typedef struct RTDIRINT *RTDIRHANDLE;

RT_C_DECLS_BEGIN

/** True when pszPath names a directory (links followed); any failure gives false. */
bool RTDirIsPresent(const char *pszPath);

/** Creates the directory pszPath and marks it not content-indexed (see RTDIRMAKE_XXX). When the
 *  permissions of fMode grant nothing to group and others (such as 0700), the directory gets a
 *  protected security descriptor that grants full control to the creating user, SYSTEM and the
 *  Administrators group only, inherited by everything created inside; other modes keep the
 *  parent's default security. Returns SUCCESS; ERR_BAD_MODE for a type other than directory
 *  together with RTMODE_DOS_DIRECTORY (nothing is created); ERR_EXISTS_ALREADY; other converted
 *  native failures (a directory created before a failing index mark stays). */
int RTDirMake(const char *pszPath, uint32_t fMode, uint32_t fCreate);

/** Judges whether the directory pszPath (the entry itself, a link is never followed) is one no
 *  other account could have prepared: not a reparse point, owned by the calling account, SYSTEM or
 *  the Administrators group, and granting no other account a right to add, delete or rename
 *  entries, to delete the directory or to change its owner or access list (inherit-only entries
 *  do not count; deny entries are not weighed). The trusted accounts are the calling user, SYSTEM
 *  and Administrators, as for the owner-only directories RTDirMake creates.
 *  *puVerdict gets RTDIRTRUST_XXX, the first reason in the order listed.
 *  Returns SUCCESS; ERR_BAD_POINTER; ERR_EXPECTED_DIRECTORY for an object that is neither a
 *  directory nor a reparse point; ERR_NO_SUCH_FILE, ERR_NO_SUCH_PATH, ERR_OUT_OF_MEMORY and other
 *  converted native failures. *puVerdict is untouched on failure. */
int RTDirQueryTrust(const char *pszPath, uint32_t *puVerdict);

/** The directory under which the calling account keeps its private temporary directories, into
 *  pszPath (cbPath bytes). For the LocalSystem account it is "SystemTemp" in the Windows
 *  directory when that directory exists, the path taken from the system and never from
 *  variables a caller can set; for every other account, and when that directory is missing, it is
 *  RTPathTempDir's answer. *pfSystemTemp (optional) tells which. Returns SUCCESS,
 *  ERR_BUFFER_TOO_SMALL, or the failures of RTPathTempDir and of the token query; on failure
 *  pszPath is undefined and *pfSystemTemp false. */
int RTDirQueryAccountTemp(char *pszPath, size_t cbPath, bool *pfSystemTemp);

/** Removes the empty directory pszPath. Returns SUCCESS, ERR_DIRECTORY_HAS_ENTRIES,
 *  ERR_NO_SUCH_FILE, ERR_NO_SUCH_PATH or another converted native failure. */
int RTDirDelete(const char *pszPath);

/** Removes the directory pszPath with everything below it (RTDIRTREE_XXX). Links and other
 *  reparse points are neither followed nor removed; read-only files are not removed. Stops at
 *  the first failure; what was removed before stays removed. Returns SUCCESS (also when the path
 *  does not exist); ERR_BAD_ARGUMENT for other flags; ERR_PERMISSION_DENIED for a root
 *  ("C:\", "\", "\\server\") and for a read-only file; ERR_EXPECTED_DIRECTORY for a file;
 *  ERR_DIRECTORY_HAS_ENTRIES when a link or other object kept a directory; ERR_NAME_TOO_LONG;
 *  ERR_EMPTY_PATH; other failures of the operations used. */
int RTDirDeleteTree(const char *pszPath, uint32_t fFlags);

/** Opens the directory pszPath for reading its entries, filtered as uFilter (RTDIRFILTER_XXX)
 *  says, with the open flags fFlags (RTDIROPEN_XXX). Names of the NT object namespace (the
 *  "\\:zemant:\" prefix) list object directories. *phDir gets the handle.
 *  Returns SUCCESS; ERR_BAD_POINTER; ERR_BAD_FLAGS; ERR_BAD_ARGUMENT for an unknown filter;
 *  ERR_UNIMPLEMENTED for the reserved filters 3 and 4; ERR_UNEXPECTED_LINK for a symbolic link
 *  opened with RTDIROPEN_NO_FOLLOW; ERR_OUT_OF_MEMORY; converted native failures. *phDir is
 *  untouched on failure. */
int RTDirOpenFiltered(RTDIRHANDLE *phDir, const char *pszPath, uint32_t uFilter, uint32_t fFlags);

/** Reads the next entry into pEntry. With pcbEntry, *pcbEntry is the record's size on input
 *  (at least 16) and receives the size the entry needs. Returns SUCCESS; ERR_ENUMERATION_END
 *  after the last entry; ERR_BUFFER_TOO_SMALL when the record is too small (the same entry comes
 *  again on the next call); ERR_BAD_POINTER; ERR_BAD_HANDLE; ERR_BAD_ARGUMENT for a record
 *  below 16 bytes; ERR_OUT_OF_MEMORY; converted native failures (the listing does not advance). */
int RTDirReadEntry(RTDIRHANDLE hDir, RTDIRENTRY *pEntry, size_t *pcbEntry);

/** Closes hDir and frees it. Returns SUCCESS, ERR_BAD_ARGUMENT for a null or already closed
 *  handle, or the converted native failure of closing (the handle is freed anyway). */
int RTDirCloseHandle(RTDIRHANDLE hDir);

/** True when the entry's name is "." or "..". */
bool RTDirIsDotEntry(const RTDIRENTRY *pEntry);

RT_C_DECLS_END
