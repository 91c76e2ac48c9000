// Runtime/common/time/time.cpp: calendar break-down, ISO 8601 text and the since-start clocks;
// portable (the clocks themselves live in the back ends).
#include <zema/format.h>
#include <zema/time.h>

#include "internal/procinfo.h"

#include <array>

namespace {

constexpr int32_t kiFirstYear = 1670;
/** The 64-bit nanosecond range ends in 2262; one more year bounds the search. */
constexpr int32_t kiLastYear = 2263;

constexpr bool rtTimeIsLeap(int32_t i32Year)
{
    return (i32Year % 4 == 0 && i32Year % 100 != 0) || i32Year % 400 == 0;
}

/** Day number (relative to 1970-01-01) of January 1 of every year from 1670 on, in the
 *  Gregorian calendar also before its introduction. */
constexpr auto kaiYearStartDays = [] {
    std::array<int32_t, kiLastYear - kiFirstYear + 1> ai{};
    int32_t iDays = 0;
    for (int32_t i32Year = 1970; i32Year > kiFirstYear; i32Year--)
        iDays -= rtTimeIsLeap(i32Year - 1) ? 366 : 365;
    for (int32_t i32Year = kiFirstYear; i32Year <= kiLastYear; i32Year++) {
        ai[static_cast<size_t>(i32Year - kiFirstYear)] = iDays;
        iDays += rtTimeIsLeap(i32Year) ? 366 : 365;
    }
    return ai;
}();
static_assert(kaiYearStartDays[1970 - kiFirstYear] == 0, "1970 starts the day count");
static_assert(kaiYearStartDays[2000 - kiFirstYear] == 10957, "2000-01-01 is day 10957");

/** Day of the year (0-based) on which each month starts, common and leap years. */
constexpr uint16_t kaauMonthStarts[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

/** Divides *pi64 by iDivisor rounding towards minus infinity and returns the remainder,
 *  0 <= remainder < iDivisor. */
int64_t rtTimeFloorDivMod(int64_t *pi64, int64_t iDivisor)
{
    int64_t iQuot = *pi64 / iDivisor;
    int64_t iRem = *pi64 % iDivisor;
    if (iRem < 0) {
        iRem += iDivisor;
        iQuot--;
    }
    *pi64 = iQuot;
    return iRem;
}

} // namespace

bool RTTimeLeapYearTest(int32_t year)
{
    return rtTimeIsLeap(year);
}

RTTIMEFIELDS *RTTimeBreakDown(RTTIMEFIELDS *pFields, const RTTIMESPEC *pTime)
{
    // Each step divides rounding towards minus infinity, so times before 1970 break down with
    // non-negative remainders.
    int64_t i64Secs = pTime->i64Ns;
    int64_t const i64NsRem = rtTimeFloorDivMod(&i64Secs, 1000000000);
    int64_t i64Mins = i64Secs;
    int64_t const iSec = rtTimeFloorDivMod(&i64Mins, 60);
    int64_t i64Hours = i64Mins;
    int64_t const iMin = rtTimeFloorDivMod(&i64Hours, 60);
    int64_t i64Days = i64Hours;
    int64_t const iHour = rtTimeFloorDivMod(&i64Days, 24);
    int32_t const iDays = static_cast<int32_t>(i64Days); // about +-106752 for 64-bit ns

    // Estimate from 365-day years, then step to the table entry that holds the day.
    int32_t iYear = 1970 + iDays / 365;
    if (iYear < kiFirstYear)
        iYear = kiFirstYear;
    if (iYear > kiLastYear - 1)
        iYear = kiLastYear - 1;
    while (iYear > kiFirstYear
           && kaiYearStartDays[static_cast<size_t>(iYear - kiFirstYear)] > iDays)
        iYear--;
    while (iYear < kiLastYear - 1
           && kaiYearStartDays[static_cast<size_t>(iYear + 1 - kiFirstYear)] <= iDays)
        iYear++;
    int32_t const iYearDay = iDays - kaiYearStartDays[static_cast<size_t>(iYear - kiFirstYear)];
    bool const fLeap = rtTimeIsLeap(iYear);
    uint16_t const *pauStarts = kaauMonthStarts[fLeap ? 1 : 0];
    unsigned iMonth = 0;
    while (iMonth < 11 && pauStarts[iMonth + 1] <= iYearDay)
        iMonth++;

    pFields->year = iYear;
    pFields->month = static_cast<uint8_t>(iMonth + 1);
    pFields->weekDay = static_cast<uint8_t>((iDays % 7 + 10) % 7);
    pFields->yearDay = static_cast<uint16_t>(iYearDay + 1);
    pFields->monthDay = static_cast<uint8_t>(iYearDay - pauStarts[iMonth] + 1);
    pFields->hour = static_cast<uint8_t>(iHour);
    pFields->minute = static_cast<uint8_t>(iMin);
    pFields->second = static_cast<uint8_t>(iSec);
    pFields->nanosecond = static_cast<uint32_t>(i64NsRem);
    pFields->timeFlags = RTTIME_UTC | (fLeap ? RTTIME_LEAP_YEAR : RTTIME_COMMON_YEAR);
    pFields->utcOffset = 0;
    return pFields;
}

char *RTTimeFormatIso(const RTTIMESPEC *pTime, char *pszBuf, size_t cbBuf)
{
    RTTIMEFIELDS Fields;
    RTTimeBreakDown(&Fields, pTime);
    size_t cch = RTStrPrintf(pszBuf, cbBuf, "%RI32-%02u-%02uT%02u:%02u:%02u.%09RU32Z", Fields.year,
                             Fields.month, Fields.monthDay, Fields.hour, Fields.minute,
                             Fields.second, Fields.nanosecond);
    // Only the whole text is a time; a cut one would read as a different instant.
    if (cch <= 15 || pszBuf[cch - 1] != 'Z')
        return nullptr;
    return pszBuf;
}

uint64_t RTTimeSinceStartUs(void)
{
    return (RTTimeMonotonicNs() - g_rtProcInfo.u64StartNs) / 1000;
}

uint64_t RTTimeSinceStartMs(void)
{
    return (RTTimeMonotonicNs() - g_rtProcInfo.u64StartNs) / 1000000;
}

uint32_t RTTimeSinceStartSec(void)
{
    return static_cast<uint32_t>((RTTimeMonotonicNs() - g_rtProcInfo.u64StartNs) / 1000000000);
}
