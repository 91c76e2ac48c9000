// Runtime/internal/log.h: what the logger core shares with its back ends, with runtime
// initialisation (the exit flush) and with its own tests (the clock and delay seams).
#pragma once

#include <zema/log.h>
#include <zema/utf8.h>

#include <stdarg.h>

/** Flushes the default instance and then the release instance, each only if it exists. For the
 *  runtime's exit handler; never creates an instance. */
void rtLogFlushAtExit(void);

/** Allocation tag of the instance block (it lives as long as the process when it is the default
 *  instance). */
#define RTLOG_TAG_INSTANCE "may-leak:log-instance"
/** Allocation tag of the ring. */
#define RTLOG_TAG_RING "Runtime/common/log/log"

/* --- Back end ----------------------------------------------------------------------------------
 */

/** The shared print function behind every bound print entry: writes to pLog as RTLogWriteV with
 *  level bits 0 and no group. pvIgnored is the bound entry's caller's return address. */
int rtLogBoundPrintTarget(LOGINSTANCE *pLog, void *pvIgnored, const char *pszFormat, ...);
/** Makes the bound print entry of pLog. Returns the entry, or null when memory is exhausted or
 *  the entry cannot be made executable. */
PFNLOGBOUNDPRINT rtLogNativeBoundPrintMake(LOGINSTANCE *pLog);
/** Frees an entry from rtLogNativeBoundPrintMake; null is ignored. */
void rtLogNativeBoundPrintFree(PFNLOGBOUNDPRINT pfnEntry);
/** Hands the NUL-terminated text to the debugger (nothing where there is none to hand it to). */
void rtLogNativeDebugOutput(const char *pszText);
/** The id of the current process. */
uint32_t rtLogNativeProcessId(void);
/** Sleeps about cMillies milliseconds. */
void rtLogNativeSleepMs(uint32_t cMillies);
/** The process command line as a NUL-terminated UTF-16 string (never null). */
const RTUTF16 *rtLogNativeCommandLine(void);

/* --- Test seams --------------------------------------------------------------------------------
 */

/** The seconds since start that the rotation check reads; tests install their own clock. */
typedef uint32_t FNRTLOGCLOCKSEC(void);
/** Installs pfnClock (null restores RTTimeSinceStartSec) and returns the previous one. */
FNRTLOGCLOCKSEC *rtLogTestSetClock(FNRTLOGCLOCKSEC *pfnClock);
/** The wall time the time-of-day prefix field shows, in ns since 1970; tests install their own
 *  to print chosen times. */
typedef int64_t FNRTLOGWALLNS(void);
/** Installs pfnWallNs (null restores the runtime's time stamps) and returns the previous one. */
FNRTLOGWALLNS *rtLogTestSetWallClock(FNRTLOGWALLNS *pfnWallNs);
/** The sleep of the sharing retries; tests count the delays instead of waiting them out. */
typedef void FNRTLOGSLEEP(uint32_t cMillies);
/** Installs pfnSleep (null restores the real sleep) and returns the previous one. */
FNRTLOGSLEEP *rtLogTestSetSleep(FNRTLOGSLEEP *pfnSleep);
/** Clears the default instance's one-time creation state so a test can run it again; the old
 *  instance (if any) is returned to the caller to destroy. Tests only. */
LOGINSTANCE *rtLogTestResetDefault(void);

/* --- Shared by the logger's own files ----------------------------------------------------------
 */

#include <atomic>

extern std::atomic<LOGINSTANCE *> g_pLogDefault;
extern std::atomic<LOGINSTANCE *> g_pLogRelease;
/** Lock-count units that holding an instance's own lock adds; subtracted in the lock prefix. */
extern std::atomic<uint32_t> g_cLogLockBaseline;

/** The group masks of pLog (cGroupMasks words, at least one reserved). */
inline uint32_t *rtLogMasks(LOGINSTANCE *pLog)
{
    return &pLog->afGroupMask[0];
}
/** The default instance, created on demand; null when there is none. */
LOGINSTANCE *rtLogResolveDefault(void);
/** A null instance becomes the default instance (created on demand); null when there is none.
 *  Inline, as the check below: every message asks both. */
inline LOGINSTANCE *rtLogResolve(LOGINSTANCE *pLog)
{
    return pLog ? pLog : rtLogResolveDefault();
}
/** Checks the magic (ERR_WRONG_MAGIC) and layout (ERR_LOGGER_LAYOUT_MISMATCH). */
inline int rtLogCheck(const LOGINSTANCE *pLog)
{
    if (pLog->uMagic != LOGINSTANCE_MAGIC)
        return ERR_WRONG_MAGIC;
    if (pLog->uLayoutRevision != LOGINSTANCE_LAYOUT_REVISION
        || pLog->cbLayout != sizeof(LOGINSTANCE))
        return ERR_LOGGER_LAYOUT_MISMATCH;
    return SUCCESS;
}
/** The size of an instance's block, summed in 64 bits (the caller refuses what the address space
 *  cannot hold). paSlots null means the single internal slot. */
uint64_t rtLogInstanceBlockSize(uint32_t cGroups, uint64_t fOptions, uint32_t cSlots,
                                const LOGBUFSLOT *paSlots);
/** Matches cchItem bytes of a group specification item against a group name; on a match
 *  *poffStop is the item offset where matching stopped (cchItem, or a '.' or '='). */
bool rtLogGroupPatternMatch(const char *pchItem, size_t cchItem, const char *pszName,
                            size_t *poffStop);
/** Opens the log file at creation, rotating the history first. */
int rtLogOpenWithHistory(LOGINSTANCE *pLog, RTERRINFO *pErrInfo);
/** Sets up or resizes the ring; before the instance is ready only records the size unless
 *  fForce. Returns SUCCESS, ERR_OUT_OF_MEMORY (ring unchanged) or a check or lock failure. */
int rtLogRingResize(LOGINSTANCE *pLog, uint32_t cbRing, bool fForce);
/** Writes the current slot out to the targets; the caller holds the lock. */
void rtLogWriteOutSlot(LOGINSTANCE *pLog);
/** The hooks' print function while the lock is held: writes without locking. */
int rtLogHookPrintLocked(LOGINSTANCE *pLog, const char *pszFormat, ...);
