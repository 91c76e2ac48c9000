// include/zema/time.h: the runtime's clocks and calendar break-down (UTC only).
#pragma once

#include <zema/cdefs.h>

#include <stdbool.h>

/** A point in time: nanoseconds since 1970-01-01 00:00:00 UTC. */
typedef struct RTTIMESPEC
{
    int64_t i64Ns;
} RTTIMESPEC;

/** @name RTTIMEFIELDS::timeFlags
 *  @{ */
#define RTTIME_UTC 0x2u
#define RTTIME_LEAP_YEAR 0x40u
#define RTTIME_COMMON_YEAR 0x80u
/** @} */

/** A time split into calendar fields (proleptic Gregorian calendar). */
typedef struct RTTIMEFIELDS
{
    int32_t year;
    uint8_t month;       ///< 1 to 12
    uint8_t weekDay;     ///< 0 Monday to 6 Sunday
    uint16_t yearDay;    ///< 1 to 366
    uint8_t monthDay;    ///< 1 to 31
    uint8_t hour;        ///< 0 to 23
    uint8_t minute;      ///< 0 to 59
    uint8_t second;      ///< 0 to 59
    uint32_t nanosecond; ///< 0 to 999999999
    uint32_t timeFlags;  ///< RTTIME_UTC plus RTTIME_LEAP_YEAR or RTTIME_COMMON_YEAR
    int32_t utcOffset;   ///< minutes east of UTC, always 0
} RTTIMEFIELDS;

RT_C_DECLS_BEGIN

/** Nanoseconds of a monotonic clock with an arbitrary origin; never decreases (on Windows before
 *  Windows NT 3.5 it is GetTickCount based and wraps after about 49.7 days). */
uint64_t RTTimeMonotonicNs(void);

/** Stores the current wall-clock time in *pTime and returns pTime. */
RTTIMESPEC *RTTimeWallNow(RTTIMESPEC *pTime);

/** Microseconds since runtime initialisation recorded the start time. */
uint64_t RTTimeSinceStartUs(void);
/** Milliseconds since runtime initialisation recorded the start time. */
uint64_t RTTimeSinceStartMs(void);
/** Seconds since runtime initialisation recorded the start time. */
uint32_t RTTimeSinceStartSec(void);

/** Splits *pTime (any value of the 64-bit range) into calendar fields in *pFields; returns
 *  pFields. */
RTTIMEFIELDS *RTTimeBreakDown(RTTIMEFIELDS *pFields, const RTTIMESPEC *pTime);

/** True when year is a Gregorian leap year. */
bool RTTimeLeapYearTest(int32_t year);

/** Formats *pTime as "YYYY-MM-DDThh:mm:ss.nnnnnnnnnZ" into pszBuf (cbBuf bytes; 31 for a
 *  four-digit year). Returns pszBuf, or null when the text did not fit (the buffer then holds a
 *  cut, terminated text if cbBuf is not 0). */
char *RTTimeFormatIso(const RTTIMESPEC *pTime, char *pszBuf, size_t cbBuf);

RT_C_DECLS_END
