// include/zema/assert.h: broken invariants and recoverable checks.
//
// A check that must never fail calls RTAssertReleaseFailed at the place it is detected. It reports
// in two parts, the expression and the place, then an explanation, to the loggers (the release
// instance, else the default instance, created on demand in the current directory) and to
// standard error, and then stops the thread at a breakpoint: with no debugger attached the
// breakpoint is an unhandled exception (SIGTRAP on the host build), which ends the process after
// the crash report. A check the code recovers from leaves only an "AssertLogRel" line on the
// release logger (RTAssertLogRel). Bad input is a status, never an assertion.
#pragma once

#include <stdarg.h>
#include <stdbool.h>
#include <zema/cdefs.h>

RT_C_DECLS_BEGIN

/** When true the reports are not written (their texts are still kept). Nothing sets it. */
extern bool g_fAssertQuiet;
/** Consulted by RTAssertPanicWanted; true. Nothing changes it. */
extern bool g_fAssertMayPanic;

/** First part of a report: keeps the four parts and writes
 *  "\n!!Assertion Failed!!\nExpression: %s\nLocation  : %s(%d) %s\n" to the release logger (else
 *  the default logger, created if needed) and to standard error. Null or near-null texts are
 *  allowed: standard error shows "<none>" for the expression and the file and nothing for the
 *  function, the logger shows them as the format engine prints null strings. The calling
 *  thread's last error, sockets error and errno are unchanged afterwards. A report raised while
 *  the same thread is already reporting (a failure inside the logger) writes standard error
 *  only. */
void RTAssertReport1(const char *pszExpr, unsigned uLine, const char *pszFile,
                     const char *pszFunction);

/** Second part of a report, the explanation (the runtime's own directives allowed): fReplace
 *  starts the kept text anew, otherwise the text is appended while fewer than 4092 of its 4096
 *  bytes are used. Written to the release logger and the default logger (both, when both exist)
 *  and to standard error; errors unchanged as with RTAssertReport1. A null format writes
 *  nothing. */
void RTAssertReport2V(bool fReplace, const char *pszFormat, va_list va);

/** RTAssertReport2V in replace mode. */
void RTAssertReport2(const char *pszFormat, ...);

/** RTAssertReport2V in append mode. */
void RTAssertReport2Add(const char *pszFormat, ...);

/** Whether a failed assertion should stop the process: false when g_fAssertMayPanic is false;
 *  else true when TOLV_ASSERT is unset or exactly "breakpoint" or "panic", false for any other
 *  value. The errors of the thread are unchanged. */
bool RTAssertPanicWanted(void);

/** The "AssertLogRel" line of a check the code recovers from: when the release logger exists and
 *  has group 0 enabled at level 1, writes "AssertLogRel %s(%d) %s: %s\n" (file, line, function,
 *  expression) and then the explanation to it. Nothing else: no breakpoint, no standard error,
 *  no default logger. */
void RTAssertLogRel(const char *pszExpr, unsigned uLine, const char *pszFile,
                    const char *pszFunction, const char *pszFormat, ...);

/** RTAssertLogRel with the explanation's arguments in a va_list. */
void RTAssertLogRelV(const char *pszExpr, unsigned uLine, const char *pszFile,
                     const char *pszFunction, const char *pszFormat, va_list va);

RT_C_DECLS_END

/** Stops the calling thread at a breakpoint instruction; a debugger may continue from it. */
#if defined(__i386__) || defined(__x86_64__)
#define RT_BREAKPOINT() __asm__ __volatile__("int3")
#else
#define RT_BREAKPOINT() __builtin_trap()
#endif

/** The release assertion, used at every invariant check of the runtime: reports a broken
 *  invariant in two parts and stops at a breakpoint at the place of the check. pszExpr is the
 *  failed expression, uLine and pszFile the place (the file as a fixed module text, such as
 *  "Runtime/common/misc/thread.cpp"), pszFunction the function text of the check; the remaining
 *  arguments, a format and its values, explain the failure. The panic query is asked but its
 *  answer does not matter: the breakpoint always follows. Does not return unless a debugger
 *  continues past the breakpoint. */
#define RTAssertReleaseFailed(pszExpr, uLine, pszFile, pszFunction, ...)                           \
    do {                                                                                           \
        RTAssertReport1((pszExpr), (uLine), (pszFile), (pszFunction));                             \
        RTAssertReport2(__VA_ARGS__);                                                              \
        (void)RTAssertPanicWanted();                                                               \
        RT_BREAKPOINT();                                                                           \
    } while (0)
