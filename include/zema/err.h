// include/zema/err.h: status codes and the conversion of native error numbers into them.
//
// A status is a signed 32-bit value: 0 is SUCCESS, positive values are success with extra
// information (INF_...), negative values are failures (ERR_...). Test the sign, not equality
// with SUCCESS, unless you wait for one particular value.
#pragma once

#include <zema/cdefs.h>
#include <zema/err-status.h> // the constants, generated from Runtime/common/err/status.list

/** True when rc is SUCCESS or informational (rc >= 0). */
#define RT_SUCCESS(rc) ((int32_t)(rc) >= 0)
/** RT_SUCCESS for use inside assertion expressions. */
#define RT_SUCCESS_NP(rc) ((int32_t)(rc) >= 0)
/** True when rc is a failure (rc < 0). */
#define RT_FAILURE(rc) ((int32_t)(rc) < 0)
/** RT_FAILURE for use inside assertion expressions. */
#define RT_FAILURE_NP(rc) ((int32_t)(rc) < 0)

RT_C_DECLS_BEGIN

/** Converts a Win32 error code (GetLastError, Winsock errors included) into a status.
 *  Never fails: 0 gives SUCCESS, a code without a mapping ERR_UNMAPPED_NATIVE_ERROR (and, where a
 *  release logger exists, two lines on it naming the code). */
int RTErrConvertFromWin32(uint32_t uNativeCode);

/** Converts an NT status into a status. Never fails: STATUS_SUCCESS gives SUCCESS; every unmapped
 *  value, including the other success and informational ones, ERR_UNMAPPED_NATIVE_ERROR. */
int RTErrConvertFromNtStatus(int32_t rcNt);

/** Converts an errno value in the numbering of the Microsoft C runtime into a status (the same
 *  numbers on every build). Never fails: 0 gives SUCCESS, an unmapped value
 *  ERR_UNMAPPED_NATIVE_ERROR. */
int RTErrConvertFromErrno(int iErrno);

RT_C_DECLS_END
