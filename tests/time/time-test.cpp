// Calendar break-down, ISO text and the clocks; runs in both builds.
#include <zema/time.h>
#include "internal/procinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Checks the runtime's calendar and clock calls against answers found another way: tables of known
// instants, a separate day-number calendar and the C library's time(). The conversion tests feed
// in nanoseconds since 1970 and compare the resulting fields or text. The clock tests check order
// and bounds instead, because a reading cannot be predicted. State outside the tests is touched in
// one place: the elapsed-time test replaces the start stamp in g_rtProcInfo and puts it back at
// its end.
constexpr int64_t g_cNsPerDay = INT64_C(86400000000000);

/** Reference calendar: civil date of a day number relative to 1970-01-01, by era arithmetic
 *  (400-year cycles counted from 0000-03-01), independent of the runtime's year table. */
void refCivilFromDays(int64_t iDays, int64_t *piYear, unsigned *puMonth, unsigned *puDay)
{
    // Moves day 0 from 1970-01-01 to 0000-03-01. With years starting in March the leap day comes
    // last, so it shifts no month start. Day 0 becomes 719468: era 4, day 135080 of it, year 369,
    // day 306 of that year, month index 10, hence 1 January 1970.
    iDays += 719468;
    // Division truncates toward zero, so negative days are first lowered by 146096 to round down:
    // -1 gives era -1, not 0, and the day of the era stays within 0 to 146096.
    int64_t const iEra = (iDays >= 0 ? iDays : iDays - 146096) / 146097;
    auto const uDayOfEra = static_cast<unsigned>(iDays - iEra * 146097);
    // Takes out the leap days before dividing by 365. The last term matters only on day 146096,
    // the era's final leap day: without it the quotient would be 400 instead of 399.
    unsigned const uYearOfEra =
        (uDayOfEra - uDayOfEra / 1460 + uDayOfEra / 36524 - uDayOfEra / 146096) / 365;
    unsigned const uDayOfYear = uDayOfEra - (365 * uYearOfEra + uYearOfEra / 4 - uYearOfEra / 100);
    // From March on, month lengths repeat every five months with 153 days in total, so this linear
    // formula finds the month without a table.
    unsigned const uMonthIdx = (5 * uDayOfYear + 2) / 153; // 0 = March
    *puDay = uDayOfYear - (153 * uMonthIdx + 2) / 5 + 1;
    *puMonth = uMonthIdx < 10 ? uMonthIdx + 3 : uMonthIdx - 9;
    *piYear = uYearOfEra + iEra * 400 + (*puMonth <= 2 ? 1 : 0);
}

TEST(TimeBreakDown, SplitsKnownInstants)
{
    static const struct
    {
        int64_t i64Ns;
        int32_t iYear;
        // Month, day and day of the year count from 1; the weekday counts from Monday as 0, so the
        // epoch's Thursday is 3.
        unsigned uMonth, uDay, uYearDay, uWeekDay, uHour, uMin, uSec, uNs;
        uint32_t fFlags;
    } s_aTests[] = {
        // the epoch, a Thursday of a common year
        {0, 1970, 1, 1, 1, 3, 0, 0, 0, 0, RTTIME_COMMON_YEAR},
        // one nanosecond before it
        {-1, 1969, 12, 31, 365, 2, 23, 59, 59, 999999999, RTTIME_COMMON_YEAR},
        // 2000-02-29, a leap day of a leap century
        {INT64_C(951782400000000000), 2000, 2, 29, 60, 1, 0, 0, 0, 0, RTTIME_LEAP_YEAR},
        // 1969-01-01
        {-365 * g_cNsPerDay, 1969, 1, 1, 1, 2, 0, 0, 0, 0, RTTIME_COMMON_YEAR},
        // 2038-01-19 03:14:08, where 32-bit seconds end
        {INT64_C(2147483648000000000), 2038, 1, 19, 19, 1, 3, 14, 8, 0, RTTIME_COMMON_YEAR},
        // 2100-03-01 follows 2100-02-28: a century without leap day
        {INT64_C(4107542400000000000), 2100, 3, 1, 60, 0, 0, 0, 0, 0, RTTIME_COMMON_YEAR},
        // 2100-12-31 23:59:59.5
        {INT64_C(4133980799500000000), 2100, 12, 31, 365, 4, 23, 59, 59, 500000000,
         RTTIME_COMMON_YEAR},
        // the lowest and the highest representable instants
        {INT64_MIN, 1677, 9, 21, 264, 1, 0, 12, 43, 145224192, RTTIME_COMMON_YEAR},
        {INT64_MAX, 2262, 4, 11, 101, 4, 23, 47, 16, 854775807, RTTIME_COMMON_YEAR},
    };
    for (const auto &t : s_aTests) {
        RTTIMESPEC Time = {t.i64Ns};
        RTTIMEFIELDS Fields;
        // The filler makes a field that the call leaves unwritten fail its comparison instead of
        // matching by luck.
        memset(&Fields, 0xee, sizeof(Fields));
        EXPECT_EQ(&Fields, RTTimeBreakDown(&Fields, &Time));
        EXPECT_EQ(t.iYear, Fields.year) << t.i64Ns;
        EXPECT_EQ(t.uMonth, Fields.month) << t.i64Ns;
        EXPECT_EQ(t.uDay, Fields.monthDay) << t.i64Ns;
        EXPECT_EQ(t.uYearDay, Fields.yearDay) << t.i64Ns;
        EXPECT_EQ(t.uWeekDay, Fields.weekDay) << t.i64Ns;
        EXPECT_EQ(t.uHour, Fields.hour) << t.i64Ns;
        EXPECT_EQ(t.uMin, Fields.minute) << t.i64Ns;
        EXPECT_EQ(t.uSec, Fields.second) << t.i64Ns;
        EXPECT_EQ(t.uNs, Fields.nanosecond) << t.i64Ns;
        // Compares the whole flag word, so a stray extra bit fails as well.
        EXPECT_EQ(RTTIME_UTC | t.fFlags, Fields.timeFlags) << t.i64Ns;
        EXPECT_EQ(0, Fields.utcOffset) << t.i64Ns;
    }
}

TEST(TimeBreakDown, AgreesWithCivilArithmeticEveryDayFrom1900To2100)
{
    int64_t iYear;
    unsigned uMonth, uDay;
    int64_t const iFirstDay = -25567; // 1900-01-01
    refCivilFromDays(iFirstDay, &iYear, &uMonth, &uDay);
    // Checks the reference on a known date before the loop relies on it.
    ASSERT_TRUE(iYear == 1900 && uMonth == 1 && uDay == 1);

    unsigned uExpectYearDay = 0;
    for (int64_t iDay = iFirstDay; iDay < 47482; iDay++) { // through 2100-12-31
        refCivilFromDays(iDay, &iYear, &uMonth, &uDay);
        // Counted up day by day and restarted on 1 January, because the reference's own day of the
        // year starts in March.
        uExpectYearDay = uMonth == 1 && uDay == 1 ? 1 : uExpectYearDay + 1;
        // A different time of day on every day, so that the day split is tested at all hours.
        int64_t const i64IntoDay = (iDay * INT64_C(7919000000123)) % g_cNsPerDay;
        // The remainder takes the sign of the day number, so it is negated before 1970 to keep the
        // instant inside iDay. Day -1 gives 7919000000123 ns, which is 02:11:59.000000123 into
        // 1969-12-31.
        RTTIMESPEC Time = {iDay * g_cNsPerDay + (i64IntoDay < 0 ? -i64IntoDay : i64IntoDay)};
        RTTIMEFIELDS Fields;
        RTTimeBreakDown(&Fields, &Time);
        ASSERT_EQ(iYear, Fields.year) << "day " << iDay;
        ASSERT_EQ(uMonth, Fields.month) << "day " << iDay;
        ASSERT_EQ(uDay, Fields.monthDay) << "day " << iDay;
        ASSERT_EQ(uExpectYearDay, Fields.yearDay) << "day " << iDay;
        // Adding 7 lifts a negative remainder above zero and 3 is the epoch's Thursday: day -1
        // gives (-1 + 7 + 3) % 7 = 2, a Wednesday.
        ASSERT_EQ(static_cast<unsigned>(((iDay % 7) + 7 + 3) % 7), Fields.weekDay)
            << "day " << iDay;
        bool const fLeap = uExpectYearDay == 366 || (uMonth == 2 && uDay == 29);
        if (fLeap) {
            ASSERT_EQ(RTTIME_UTC | RTTIME_LEAP_YEAR, Fields.timeFlags) << "day " << iDay;
        }
    }
}

// The year is passed directly, so the table can also hold years no 64-bit nanosecond instant
// reaches, such as 1670 and 2400, as well as zero and a negative year.
TEST(TimeLeapYearTest, FollowsTheGregorianRule)
{
    static const struct
    {
        int32_t iYear;
        bool fLeap;
    } s_aTests[] = {
        {1670, false}, {1672, true},  {1700, false}, {1900, false}, {1969, false}, {2000, true},
        {2004, true},  {2038, false}, {2100, false}, {2400, true},  {-4, true},    {0, true},
    };
    for (const auto &t : s_aTests)
        EXPECT_EQ(t.fLeap, RTTimeLeapYearTest(t.iYear)) << t.iYear;
}

TEST(TimeFormatIso, NeedsRoomForTheWholeText)
{
    static const struct
    {
        int64_t i64Ns;
        const char *pszText;
    } s_aTests[] = {
        {0, "1970-01-01T00:00:00.000000000Z"},
        {-1, "1969-12-31T23:59:59.999999999Z"},
        {INT64_MIN, "1677-09-21T00:12:43.145224192Z"},
        {INT64_C(951782400123456789), "2000-02-29T00:00:00.123456789Z"},
    };
    for (const auto &t : s_aTests) {
        RTTIMESPEC Time = {t.i64Ns};
        char szBuf[80];
        // The text has 30 characters, so 31 bytes with the terminator is the smallest size that
        // succeeds.
        EXPECT_EQ(szBuf, RTTimeFormatIso(&Time, szBuf, 31)) << t.pszText;
        EXPECT_STREQ(t.pszText, szBuf);
        EXPECT_EQ(nullptr, RTTimeFormatIso(&Time, szBuf, 30)) << t.pszText;
        EXPECT_EQ(29u, strlen(szBuf)) << "cut but terminated";
        EXPECT_EQ(nullptr, RTTimeFormatIso(&Time, szBuf, 1));
    }
}

TEST(TimeMonotonicNs, NeverDecreasesAcrossThreads)
{
    std::mutex Lock;
    uint64_t u64Last = 0;
    bool fBackwards = false;
    std::vector<std::thread> aThreads;
    for (int i = 0; i < 4; i++)
        aThreads.emplace_back([&] {
            for (int j = 0; j < 20000; j++) {
                // The lock covers the reading and the comparison together. Otherwise a thread
                // could take a reading, be held up while another stores a later one, and report a
                // step back that never happened.
                std::lock_guard<std::mutex> Guard(Lock);
                uint64_t u64Now = RTTimeMonotonicNs();
                // Equal readings are allowed, as two calls may fall within one tick of the clock.
                if (u64Now < u64Last)
                    fBackwards = true;
                u64Last = u64Now;
            }
        });
    for (auto &Thread : aThreads)
        Thread.join();
    EXPECT_FALSE(fBackwards);
    // A clock stuck at zero would pass the check for going backwards, so this rules it out.
    EXPECT_NE(0u, u64Last);
}

TEST(TimeSinceStart, CountsFromTheRecordedStart)
{
    uint64_t const u64Saved = g_rtProcInfo.u64StartNs;
    g_rtProcInfo.u64StartNs = RTTimeMonotonicNs();
    // Read from the finest unit to the coarsest: each later call sees at least as much time, so a
    // rounded-down finer value cannot exceed the coarser one. In the reverse order, crossing a
    // millisecond or second between calls could break the comparisons below.
    uint64_t const cUs = RTTimeSinceStartUs();
    uint64_t const cMs = RTTimeSinceStartMs();
    uint32_t const cSecs = RTTimeSinceStartSec();
    EXPECT_LE(cUs / 1000, cMs);
    EXPECT_LE(cMs / 1000, cSecs);
    EXPECT_LT(cSecs, 60u) << "measured from the start just recorded";
    uint64_t cMsPrev = cMs;
    for (int i = 0; i < 1000; i++) {
        uint64_t cMsNow = RTTimeSinceStartMs();
        ASSERT_GE(cMsNow, cMsPrev);
        cMsPrev = cMsNow;
    }
    // Moving the start back three seconds stands in for waiting that long.
    g_rtProcInfo.u64StartNs = RTTimeMonotonicNs() - UINT64_C(3) * 1000000000;
    EXPECT_GE(RTTimeSinceStartSec(), 3u);
    g_rtProcInfo.u64StartNs = u64Saved;
}

TEST(TimeWallNow, MatchesTheCRuntimeClock)
{
    time_t const tBefore = time(nullptr);
    RTTIMESPEC Now;
    EXPECT_EQ(&Now, RTTimeWallNow(&Now));
    time_t const tAfter = time(nullptr);
    // Both sides are cut to whole seconds, and the extra second either way allows for time() and
    // the wall clock passing a second boundary at slightly different moments.
    EXPECT_GE(Now.i64Ns / 1000000000, static_cast<int64_t>(tBefore) - 1);
    EXPECT_LE(Now.i64Ns / 1000000000, static_cast<int64_t>(tAfter) + 1);
}

} // namespace
