// Runtime/internal/assert.h: what the assertion reports share with the rest of the runtime: the
// saved error state of a thread (each back end supplies it) and the report without the
// breakpoint for report paths that go on afterwards (the lock validator).
#pragma once

#include <zema/assert.h>
#include <stdarg.h>
#include <stdint.h>

#include <atomic>

#define ERRSTATE_MAGIC 0x19520117u
/** The sockets error saved when the sockets table has no WSAGetLastError (WSANOTINITIALISED). */
#define ERRSTATE_NO_SOCKETS 10093

/** The error state of the calling thread, saved around a report so that the code which detected
 *  the failure can still inspect it. */
struct ERRSTATE
{
    uint32_t uMagic;     ///< ERRSTATE_MAGIC once saved
    uint32_t uLastError; ///< Windows last error (0 on the host)
    int iSocketError;    ///< sockets last error, or ERRSTATE_NO_SOCKETS
    int iErrno;          ///< the standard library's errno
};

/** Saves the calling thread's error state into *pState. */
void rtErrStateSave(ERRSTATE *pState);

/** Restores what rtErrStateSave stored; a record without the magic is ignored. */
void rtErrStateRestore(const ERRSTATE *pState);

/** Writes both parts of a report (RTAssertReport1, then RTAssertReport2V in replace mode) and
 *  returns; the errors of the thread are unchanged. */
void rtAssertReportV(const char *pszExpr, unsigned uLine, const char *pszFile,
                     const char *pszFunction, const char *pszFormat, va_list va);

/** True while the calling thread is inside a report (the loggers are then skipped). The crash
 *  report asks it too: a fault inside a report must not re-enter the logger. */
bool rtAssertInReport(void);

/** Claims the calling thread's report-in-progress mark. Returns false when the thread already
 *  holds it (a nested report) or when no mark is free; then the caller skips the loggers and
 *  must not call rtAssertReportLeave. */
bool rtAssertReportEnter(void);

/** Gives the mark taken by a successful rtAssertReportEnter back. */
void rtAssertReportLeave(void);

/** The frame of one report: saves the thread's error state and claims its report-in-progress
 *  mark for its lifetime, then gives both back. loggers() tells whether the mark was free, that
 *  is whether the report may write to the loggers. */
class RTASSERTREPORTSCOPE
{
public:
    RTASSERTREPORTSCOPE()
    {
        rtErrStateSave(&m_SavedState);
        m_fLoggers = rtAssertReportEnter();
    }
    ~RTASSERTREPORTSCOPE()
    {
        if (m_fLoggers)
            rtAssertReportLeave();
        rtErrStateRestore(&m_SavedState);
    }
    RTASSERTREPORTSCOPE(const RTASSERTREPORTSCOPE &) = delete;
    RTASSERTREPORTSCOPE &operator=(const RTASSERTREPORTSCOPE &) = delete;
    bool loggers() const { return m_fLoggers; }

private:
    ERRSTATE m_SavedState;
    bool m_fLoggers;
};

/* --- The texts of the most recent report, kept in static memory ------------------------------ */

#define RTASSERT_MSG1_SIZE 1024u
#define RTASSERT_MSG2_SIZE 4096u
/** The explanation is appended to only while fewer bytes than this are stored. */
#define RTASSERT_MSG2_APPEND_LIMIT 4092u

extern const char *volatile g_pszRtAssertExpr;
extern const char *volatile g_pszRtAssertFile;
extern const char *volatile g_pszRtAssertFunction;
extern volatile unsigned g_uRtAssertLine;
extern char g_szRtAssertMsg1[RTASSERT_MSG1_SIZE]; ///< the formatted first part
extern char g_szRtAssertMsg2[RTASSERT_MSG2_SIZE]; ///< the explanation
extern std::atomic<size_t> g_cchRtAssertMsg2;     ///< its length
