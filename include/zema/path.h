// include/zema/path.h: path text rules, absolute path resolution and the special directories.
//
// Paths are NUL-terminated UTF-8. Both '\' and '/' are accepted as separators; where the runtime
// inserts one it writes '\'. The text operations work on bytes and never touch the file system.
// Buffer sizes always count bytes including the terminator.
#pragma once

#include <zema/cdefs.h>
#include <zema/err.h>

#include <stdbool.h>

/** Size of every fixed path buffer: 4096 bytes of text plus 4, terminator included. */
#define RT_PATH_BUFFER_SIZE 4100

/** @name Path styles, the low two bits of the parse and absolute-path flags.
 *  @{ */
#define PATHSTYLE_HOST 0u ///< the platform's style, here always the DOS style
#define PATHSTYLE_DOS 1u  ///< '\' and '/', drive letters, UNC paths; writes '\'
#define PATHSTYLE_UNIX 2u ///< '/' only; writes '/'
#define PATHSTYLE_MASK 3u ///< the style bits; the value 3 is invalid
/** @} */

/** @name Properties reported by RTPathParseComponents.
 *  @{ */
#define PATHPROP_HAS_NAME 0x0001u     ///< ends with a name, not a separator
#define PATHPROP_TRAILING_SEP 0x0002u ///< ends with one or more separators
#define PATHPROP_HAS_EXT 0x0004u      ///< the last name has an extension
#define PATHPROP_UNC 0x0010u          ///< starts with two separators (DOS style)
#define PATHPROP_ROOT_SEP 0x0020u     ///< the root ends with a separator
#define PATHPROP_DRIVE 0x0040u        ///< starts with a drive specification
#define PATHPROP_ABSOLUTE 0x0100u     ///< absolute and without ".."
#define PATHPROP_RELATIVE 0x0200u   ///< relative, rooted without drive, drive-relative or with ".."
#define PATHPROP_EXTRA_SEPS 0x0400u ///< separators follow each other somewhere
#define PATHPROP_HAS_DOT 0x0800u    ///< a component is "."
#define PATHPROP_HAS_DOTDOT 0x1000u ///< a component is ".."
#define PATHPROP_DEVICE_UNC 0x2000u ///< the UNC server name is "." or "?" (device, long path)
/** @} */

/** @name Parse flags, besides the style.
 *  @{ */
#define PATHPARSE_FRAGMENT 0x10u ///< a fragment: leading separators skipped, no root
#define PATHPARSE_NO_TAIL 0x20u  ///< trailing separators, name and extension not reported
/** @} */

/** @name Absolute-path flags, besides the style.
 *  @{ */
#define PATHABS_KEEP_BASE 0x10000u    ///< ".." of the path never removes base components
#define PATHABS_KEEP_CWD 0x20000u     ///< the same for the current directory
#define PATHABS_TRAILING_SEP 0x40000u ///< the result ends with a separator (unless only a root)
/** @} */

/** One component of a parsed path: where it lies in the parsed string. Folding "." and ".."
 *  sets length to 0, which drops the component from reassembly. */
typedef struct RTPATHCOMPONENT
{
    uint16_t offset;
    uint16_t length;
} RTPATHCOMPONENT;

/** A path split into components (RTPathParseComponents). The root, if any, is component 0.
 *  A record of n bytes holds (n - 12) / 4 entries (RT_PATHCOMPONENTS_SIZE gives n). */
typedef struct RTPATHCOMPONENTS
{
    uint16_t componentCount; ///< components, the root counting as component 0
    uint16_t properties;     ///< PATHPROP_XXX
    uint16_t normalLength;   ///< length of the reassembled path
    uint16_t reserved;
    uint16_t suffixOffset; ///< offset of the extension's dot, or the path's end offset
    uint16_t suffixLength; ///< length of the extension including the dot, or 0
    RTPATHCOMPONENT components[1];
} RTPATHCOMPONENTS;

/** Bytes of an RTPATHCOMPONENTS record with room for cEntries components. */
#define RT_PATHCOMPONENTS_SIZE(cEntries) (12u + 4u * (size_t)(cEntries))

RT_C_DECLS_BEGIN

/** Appends pszAppend to the path in pszPath (a buffer of cbPathBuf bytes), with one separator
 *  between them; after a bare drive ("C:") none is inserted. Trailing separators of the path
 *  shrink to one without cutting into its root. Returns SUCCESS (also for an empty or null
 *  component, without change), ERR_BAD_POINTER, ERR_BAD_ARGUMENT when pszPath has no terminator
 *  within cbPathBuf, or ERR_BUFFER_TOO_SMALL, in which case the path is left as it was. */
int RTPathAddTail(char *pszPath, size_t cbPathBuf, const char *pszAppend);

/** RTPathAddTail with at most cchAppendMax bytes of pszAppend (which may be null). */
int RTPathAddTailN(char *pszPath, size_t cbPathBuf, const char *pszAppend, size_t cchAppendMax);

/** Copies pszBase into pszPathOut (cbPathOut bytes) and appends pszAppend as RTPathAddTail
 *  does. Returns SUCCESS, ERR_BAD_POINTER, or ERR_BUFFER_TOO_SMALL (nothing is written when the
 *  base alone does not fit; otherwise the buffer holds the base). */
int RTPathJoin(char *pszPathOut, size_t cbPathOut, const char *pszBase, const char *pszAppend);

/** Joins the two paths as RTPathJoin does into a new allocation, which the caller frees with
 *  RTStrRelease. Returns null when memory is exhausted or an argument is not a valid pointer. */
char *RTPathJoinA(const char *pszBase, const char *pszAppend);

/** Returns the last component of pszPath (after the last '\', '/' or ':'), or null when the path
 *  is empty or ends with a separator or colon. */
char *RTPathLastComponent(const char *pszPath);

/** Returns the extension's dot in the last component of pszPath, or null when there is none:
 *  a dot that is the first byte of the whole path or its last byte does not count. */
char *RTPathExtension(const char *pszPath);

/** True when RTPathExtension finds an extension. */
bool RTPathHasExtension(const char *pszPath);

/** True when pszPath contains a '\', a '/' or a ':' anywhere. */
bool RTPathHasDirPart(const char *pszPath);

/** Removes trailing separators in place, keeping a drive root ("C:\") and a lone separator.
 *  Returns the new length, but 1 for a path of length 0 or 1. */
size_t RTPathTrimSeparators(char *pszPath);

/** Replaces every '/' by '\' in place. Returns pszPath. */
char *RTPathToBackslashes(char *pszPath);

/** Length of the root of pszPath ("C:", a leading separator, "\\server\share") including every
 *  separator that directly follows it; 0 when the path has no root. */
size_t RTPathRootLength(const char *pszPath);

/** True when RTPathRootLength(pszPath) is not 0. */
bool RTPathStartsWithRoot(const char *pszPath);

/** Splits pszPath into directory, name and extension. Each out-parameter is optional:
 *  *pcchDir receives the directory length (without trailing separators, but a root keeps its
 *  separator), *poffName the offset of the last component or -1 when the path ends with a
 *  separator, *poffExt the offset of the extension's dot or -1. Returns the path length. */
size_t RTPathSplitOffsets(const char *pszPath, size_t *pcchDir, ptrdiff_t *poffName,
                          ptrdiff_t *poffExt);

/** Splits pszPath into the record pParsed of cbParsed bytes (at least 12) with the parse flags
 *  fFlags (style, PATHPARSE_XXX). Returns SUCCESS; ERR_BUFFER_TOO_SMALL when the record has too
 *  few entries (the header, count and properties included, is complete all the same);
 *  ERR_BAD_ARGUMENT for a record below 12 bytes; ERR_BAD_POINTER; ERR_EMPTY_PATH; ERR_BAD_FLAGS;
 *  ERR_NAME_TOO_LONG for a path or component above 65535 bytes (the record is then untouched). */
int RTPathParseComponents(const char *pszPath, RTPATHCOMPONENTS *pParsed, size_t cbParsed,
                          uint32_t fFlags);

/** Reassembles the components of pParsed with a non-zero length from the string pszSrc it was
 *  parsed from, in the style fFlags, into pszDst (cbDst bytes; may be null when cbDst is 0). The
 *  result length is stored in pParsed->normalLength. pszDst may be pszSrc itself. Returns
 *  SUCCESS; ERR_BUFFER_TOO_SMALL (pszDst then holds an empty string if cbDst is not 0);
 *  ERR_BAD_POINTER; ERR_BAD_ARGUMENT for a record without components; ERR_BAD_FLAGS. */
int RTPathJoinComponents(const char *pszSrc, RTPATHCOMPONENTS *pParsed, uint32_t fFlags,
                         char *pszDst, size_t cbDst);

/** Makes pszPath absolute and normalised: "." and ".." are folded, a relative path is completed
 *  from pszBase (optional) or the current directory, drive letters are upper-cased (except in a
 *  rooted path with ".."), one separator kind is written. fFlags: style plus PATHABS_XXX.
 *  *pcbAbsPath is the size of pszAbsPath on input; on SUCCESS it receives the result length, on
 *  ERR_BUFFER_TOO_SMALL a buffer size that makes the next call succeed. Other statuses:
 *  ERR_BAD_POINTER, ERR_EMPTY_PATH, ERR_BAD_FLAGS, ERR_NAME_TOO_LONG, ERR_NOT_ROOTED (the base or
 *  current directory is a bare UNC server name), ERR_NO_SCRATCH_MEMORY, and the failures of the
 *  current-directory queries. On failure the buffer contents are undefined. */
int RTPathAbsEx(const char *pszBase, const char *pszPath, uint32_t fFlags, char *pszAbsPath,
                size_t *pcbAbsPath);

/** RTPathAbsEx without base, in the host style, into pszAbsPath of cbAbsPath bytes. */
int RTPathMakeAbsolute(const char *pszPath, char *pszAbsPath, size_t cbAbsPath);

/** RTPathAbsEx into a new allocation no longer than the result needs plus half its size; the
 *  caller frees it with RTStrRelease. Returns null on any failure. */
char *RTPathAbsExDup(const char *pszBase, const char *pszPath, uint32_t fFlags);

/** Stores the process's current directory (a lower-case drive letter upper-cased). Returns
 *  SUCCESS, ERR_BUFFER_TOO_SMALL (also for cbPath 0), ERR_BAD_POINTER or a converted native
 *  error. */
int RTPathCurrentDir(char *pszPath, size_t cbPath);

/** Stores the current directory of drive chDrive (an ASCII letter). On the host, which has no
 *  drives, every drive's current directory is its root ("C:\", letter upper-cased), as on
 *  Windows for a drive that was never visited. Returns SUCCESS, ERR_BUFFER_TOO_SMALL (also for
 *  cbPath 0), ERR_BAD_ARGUMENT for a non-letter, ERR_BAD_POINTER or a converted native error. */
int RTPathCurrentDirOnDrive(char chDrive, char *pszPath, size_t cbPath);

/** Stores the drive of the current directory: "C:", or the "\\server\share" of a UNC current
 *  directory. Returns SUCCESS; ERR_BUFFER_TOO_SMALL (the buffer then holds as much as fits when
 *  the current directory itself did not fit it); ERR_INCONSISTENT_4 when the current directory
 *  has neither (always so on the host); ERR_NO_SCRATCH_MEMORY; the current directory's failures. */
int RTPathGetCurrentDrive(char *pszPath, size_t cbPath);

/** Stores the temporary directory: the value of the first of ZEMA_TMPDIR, TMP, TEMP and
 *  USERPROFILE that is set (as found, even empty), else "/tmp". Returns SUCCESS, or the failure
 *  of reading the deciding variable (ERR_BUFFER_TOO_SMALL, conversion failures) without falling
 *  back, or ERR_BUFFER_TOO_SMALL when "/tmp" does not fit. */
int RTPathTempDir(char *pszPath, size_t cbPath);

/** Stores the directory of the running executable as runtime initialisation recorded it (a root
 *  keeps its separator). Returns SUCCESS, ERR_WRONG_STATE when no path was recorded,
 *  ERR_BUFFER_TOO_SMALL or ERR_BAD_POINTER; writes nothing on failure. */
int RTPathProgramDir(char *pszPath, size_t cbPath);

RT_C_DECLS_END
