// Runtime/common/misc/assert.cpp: the two-part assertion report, the panic query and the
// "AssertLogRel" lines of the release logger. Portable; the error state comes from each back end.
#include "internal/assert.h"
#include "internal/format.h"

#include <zema/format.h>
#include <zema/log.h>
#include <zema/thread.h>

#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

bool g_fAssertQuiet = false;
bool g_fAssertMayPanic = true;

const char *volatile g_pszRtAssertExpr;
const char *volatile g_pszRtAssertFile;
const char *volatile g_pszRtAssertFunction;
volatile unsigned g_uRtAssertLine;
char g_szRtAssertMsg1[RTASSERT_MSG1_SIZE];
char g_szRtAssertMsg2[RTASSERT_MSG2_SIZE];
std::atomic<size_t> g_cchRtAssertMsg2{0};

namespace {

const char kszMsg1Format[] = "\n!!Assertion Failed!!\nExpression: %s\nLocation  : %s(%d) %s\n";

/** Threads inside a report, by native id (0 = free). A fixed table rather than a thread-local
 *  variable: it needs no allocation and no set-up, so it works on a thread the runtime never saw
 *  and in a process whose heap is already broken. */
std::atomic<uint32_t> g_aidReporting[64];

/** The thread's id as the mark table stores it; 0 stays the free value. */
uint32_t rtAssertSelfId(void)
{
    uint32_t id = RTThreadNativeSelf();
    return id ? id : 0xFFFFFFFEu;
}

} // namespace

bool rtAssertInReport(void)
{
    uint32_t idSelf = rtAssertSelfId();
    for (auto &id : g_aidReporting)
        if (id.load(std::memory_order_acquire) == idSelf)
            return true;
    return false;
}

bool rtAssertReportEnter(void)
{
    if (rtAssertInReport())
        return false;
    uint32_t idSelf = rtAssertSelfId();
    for (auto &id : g_aidReporting) {
        uint32_t idFree = 0;
        if (id.compare_exchange_strong(idFree, idSelf, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void rtAssertReportLeave(void)
{
    uint32_t idSelf = rtAssertSelfId();
    for (auto &id : g_aidReporting) {
        uint32_t idMine = idSelf;
        if (id.compare_exchange_strong(idMine, 0, std::memory_order_acq_rel))
            return;
    }
}

void RTAssertReport1(const char *pszExpr, unsigned uLine, const char *pszFile,
                     const char *pszFunction)
{
    g_pszRtAssertExpr = pszExpr;
    g_pszRtAssertFile = pszFile;
    g_uRtAssertLine = uLine;
    g_pszRtAssertFunction = pszFunction;
    RTStrPrintf(g_szRtAssertMsg1, sizeof(g_szRtAssertMsg1), kszMsg1Format, pszExpr, pszFile,
                (int)uLine, pszFunction);
    if (g_fAssertQuiet)
        return;

    // A failure inside the logger's own path lands here again on the same thread; that nested
    // report goes to standard error only, or it would call the logger without end.
    RTASSERTREPORTSCOPE Scope;
    if (Scope.loggers()) {
        if (LOGINSTANCE *pLog = RTLogReleasePeek()) {
            RTLogWrite(pLog, 0, LOGGROUP_NONE, kszMsg1Format, pszExpr, pszFile, (int)uLine,
                       pszFunction);
            RTLogInstanceFlush(pLog);
        } else if (LOGINSTANCE *pLogDef = RTLogDefault()) {
            RTLogWrite(pLogDef, 0, LOGGROUP_NONE, kszMsg1Format, pszExpr, pszFile, (int)uLine,
                       pszFunction);
            RTLogInstanceFlush(pLogDef);
        }
    }
    rtStrFilePrintf(stderr, kszMsg1Format, RT_VALID_PTR(pszExpr) ? pszExpr : "<none>",
                    RT_VALID_PTR(pszFile) ? pszFile : "<none>", (int)uLine,
                    RT_VALID_PTR(pszFunction) ? pszFunction : "");
    fflush(stderr);
}

void RTAssertReport2V(bool fReplace, const char *pszFormat, va_list va)
{
    if (!RT_VALID_PTR(pszFormat))
        pszFormat = nullptr; // the format engine prints nothing for a null format
    // The argument list is used up to four times: each use gets its own copy.
    va_list vaCopy;
    if (fReplace) {
        va_copy(vaCopy, va);
        size_t cch = RTStrPrintfV(g_szRtAssertMsg2, sizeof(g_szRtAssertMsg2), pszFormat, vaCopy);
        va_end(vaCopy);
        g_cchRtAssertMsg2.exchange(cch, std::memory_order_seq_cst);
    } else {
        size_t cchOld = g_cchRtAssertMsg2.load(std::memory_order_seq_cst);
        if (cchOld < RTASSERT_MSG2_APPEND_LIMIT) {
            va_copy(vaCopy, va);
            size_t cch = RTStrPrintfV(&g_szRtAssertMsg2[cchOld], sizeof(g_szRtAssertMsg2) - cchOld,
                                      pszFormat, vaCopy);
            va_end(vaCopy);
            g_cchRtAssertMsg2.exchange(cchOld + cch, std::memory_order_seq_cst);
        }
    }
    if (g_fAssertQuiet)
        return;

    RTASSERTREPORTSCOPE Scope;
    if (Scope.loggers()) {
        if (LOGINSTANCE *pLog = RTLogReleasePeek()) {
            va_copy(vaCopy, va);
            RTLogWriteV(pLog, 0, LOGGROUP_NONE, pszFormat, vaCopy);
            va_end(vaCopy);
            RTLogInstanceFlush(pLog);
        }
        // Unlike the first part, the explanation goes to both loggers when both exist.
        if (LOGINSTANCE *pLog = RTLogDefault()) {
            va_copy(vaCopy, va);
            RTLogWriteV(pLog, 0, LOGGROUP_NONE, pszFormat, vaCopy);
            va_end(vaCopy);
            RTLogInstanceFlush(pLog);
        }
    }
    char szText[RTASSERT_MSG2_SIZE];
    va_copy(vaCopy, va);
    RTStrPrintfV(szText, sizeof(szText), pszFormat, vaCopy);
    va_end(vaCopy);
    fputs(szText, stderr);
    fflush(stderr);
}

void RTAssertReport2(const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    RTAssertReport2V(true, pszFormat, va);
    va_end(va);
}

void RTAssertReport2Add(const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    RTAssertReport2V(false, pszFormat, va);
    va_end(va);
}

void rtAssertReportV(const char *pszExpr, unsigned uLine, const char *pszFile,
                     const char *pszFunction, const char *pszFormat, va_list va)
{
    RTAssertReport1(pszExpr, uLine, pszFile, pszFunction);
    RTAssertReport2V(true, pszFormat, va);
}

bool RTAssertPanicWanted(void)
{
    if (!g_fAssertMayPanic)
        return false;
    ERRSTATE SavedState;
    rtErrStateSave(&SavedState);
    const char *pszValue = getenv("TOLV_ASSERT");
    bool fPanic = !pszValue || !strcmp(pszValue, "breakpoint") || !strcmp(pszValue, "panic");
    rtErrStateRestore(&SavedState);
    return fPanic;
}

void RTAssertLogRelV(const char *pszExpr, unsigned uLine, const char *pszFile,
                     const char *pszFunction, const char *pszFormat, va_list va)
{
    // Group 0 at level 1; each of the two lines looks the release logger up anew.
    const uint32_t uGroupAndLevels = LOGLVL_1;
    if (!RTLogReleasePeek())
        return;
    RTASSERTREPORTSCOPE Scope;
    if (Scope.loggers()) {
        if (LOGINSTANCE *pLog = RTLogReleaseForGroup(uGroupAndLevels))
            pLog->pfnBoundPrint("AssertLogRel %s(%d) %s: %s\n", pszFile, (int)uLine, pszFunction,
                                pszExpr);
        if (LOGINSTANCE *pLog = RTLogReleaseForGroup(uGroupAndLevels)) {
            va_list vaCopy;
            va_copy(vaCopy, va);
            RTLogWriteV(pLog, 0, LOGGROUP_NONE, pszFormat, vaCopy); // the bound print, va_list form
            va_end(vaCopy);
        }
    }
}

void RTAssertLogRel(const char *pszExpr, unsigned uLine, const char *pszFile,
                    const char *pszFunction, const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    RTAssertLogRelV(pszExpr, uLine, pszFile, pszFunction, pszFormat, va);
    va_end(va);
}
