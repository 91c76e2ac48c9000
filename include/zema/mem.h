// include/zema/mem.h: tagged heap allocation, the one allocator of the runtime and the installer.
//
// Every function takes a tag naming the allocation site (the source module, such as
// "Installer/win/Stub/TolvStub", or "will-leak:..." / "may-leak:..." for process-lifetime
// blocks). The tag documents the site; it is not stored.
#pragma once

#include <zema/cdefs.h>

RT_C_DECLS_BEGIN

/** Allocates cb bytes with undefined contents. Returns the block, or null when memory is exhausted.
 */
void *RTMemBlockAlloc(size_t cb, const char *pszTag);

/** Allocates cb zero-filled bytes. Returns the block, or null when memory is exhausted. */
void *RTMemBlockAllocZ(size_t cb, const char *pszTag);

/** Allocates a zero-filled block of at least cb bytes, rounded up to a multiple of 4 below 16
 *  bytes and to a multiple of 16 from 16 bytes on. Returns the block, or null. */
void *RTMemBlockAllocZPadded(size_t cb, const char *pszTag);

/** Resizes pv (null allocates) to cbNew bytes. Returns the moved block, or null when memory is
 *  exhausted, in which case pv is left as it was and still owned by the caller. */
void *RTMemBlockRealloc(void *pv, size_t cbNew, const char *pszTag);

/** Frees a block from any of the functions above; null is ignored. */
void RTMemBlockFree(void *pv);

RT_C_DECLS_END
