// include/zema/cdefs.h: declaration helpers shared by every public ZEMA header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define RT_C_DECLS_BEGIN extern "C" {
#define RT_C_DECLS_END }
#else
#define RT_C_DECLS_BEGIN
#define RT_C_DECLS_END
#endif

/** Size of an array in elements. */
#define RT_ELEMENTS(a) (sizeof(a) / sizeof((a)[0]))

/** True when a required pointer is usable: a value within 4096 of zero (-4096 to 4095) never is. */
#define RT_VALID_PTR(p) ((uintptr_t)(p) + 4096u >= 8192u)
