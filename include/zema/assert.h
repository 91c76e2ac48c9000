// include/zema/assert.h: the runtime's entry point for broken invariants.
//
// A check that must never fail calls RT_ASSERT_RELEASE_FAILED at the place it is detected. The
// call reports the expression, the place and an explanation and then stops the thread at a
// breakpoint: with no debugger attached the breakpoint is an unhandled exception (SIGTRAP on the
// host build) and ends the process. Bad input is a status, never an assertion.
#pragma once

#include <zema/cdefs.h>

RT_C_DECLS_BEGIN

/** Reports a broken invariant and stops at a breakpoint.
 *  pszExpr is the failed expression, uLine and pszFile the place (the file as a fixed module text,
 *  such as "Runtime/common/misc/thread.cpp"), pszFunction the function text of the check;
 *  pszFormat with its arguments explains the failure and may use the runtime's own directives.
 *  Null texts are allowed. Does not return unless a debugger continues past the breakpoint, and
 *  then returns with errno unchanged. */
void RTAssertReleaseFailed(const char *pszExpr, unsigned uLine, const char *pszFile,
                           const char *pszFunction, const char *pszFormat, ...);

RT_C_DECLS_END
