// Runtime/internal/log.h: what the logger core shares with its back ends, with runtime
// initialisation (the exit flush) and with its own tests (the clock and delay seams).
#pragma once

#include <zema/log.h>

/** Flushes the default instance and then the release instance, each only if it exists. For the
 *  runtime's exit handler; never creates an instance. */
void rtLogFlushAtExit(void);

/** Allocation tag of the instance block (it lives as long as the process when it is the default
 *  instance). */
#define RTLOG_TAG_INSTANCE "may-leak:log-instance"
/** Allocation tag of the ring. */
#define RTLOG_TAG_RING "Runtime/common/log/log"

/* --- Back end ---------------------------------------------------------------------------------- */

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
const uint16_t *rtLogNativeCommandLine(void);

/* --- Test seams -------------------------------------------------------------------------------- */

/** The seconds since start that the rotation check reads; tests install their own clock. */
typedef uint32_t FNRTLOGCLOCKSEC(void);
/** Installs pfnClock (null restores RTTimeSinceStartSec) and returns the previous one. */
FNRTLOGCLOCKSEC *rtLogTestSetClock(FNRTLOGCLOCKSEC *pfnClock);
/** The sleep of the sharing retries; tests count the delays instead of waiting them out. */
typedef void FNRTLOGSLEEP(uint32_t cMillies);
/** Installs pfnSleep (null restores the real sleep) and returns the previous one. */
FNRTLOGSLEEP *rtLogTestSetSleep(FNRTLOGSLEEP *pfnSleep);
/** Clears the default instance's one-time creation state so a test can run it again; the old
 *  instance (if any) is returned to the caller to destroy. Tests only. */
LOGINSTANCE *rtLogTestResetDefault(void);
