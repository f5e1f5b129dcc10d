// Civil dates and times against the C library's UTC (timegm and gmtime_r, proleptic
// Gregorian with a 64-bit time_t): every day of the centuries around 1970 and 2000,
// sampled days and times of twenty thousand years, the ends of months and the leap days
// of centuries (where the callers refuse a date), and eras far past what the C library
// converts.

#include "crlindex/civil_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

namespace {

using ostrel::crlindex::CivilClock;
using ostrel::crlindex::CivilDate;
using ostrel::crlindex::CivilFromDays;
using ostrel::crlindex::ClockOfSeconds;
using ostrel::crlindex::DaysFromCivil;
using ostrel::crlindex::DaysInMonth;
using ostrel::crlindex::FloorDiv;
using ostrel::crlindex::kDaySeconds;
using ostrel::crlindex::SecondsFromCivil;

std::int64_t TimeGm(std::int64_t year, int month, int day, int hour = 0, int minute = 0,
                    int second = 0) {
  struct tm fields {};
  fields.tm_year = static_cast<int>(year - 1900);
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&fields));
}

struct tm GmTime(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  struct tm fields {};
  EXPECT_NE(gmtime_r(&t, &fields), nullptr) << seconds;
  return fields;
}

// The date and time of seconds both ways: the fields as gmtime_r gives them, and back to
// the seconds.
void ExpectAsTheCLibrary(std::int64_t seconds) {
  const struct tm want = GmTime(seconds);
  const std::int64_t year = std::int64_t{want.tm_year} + 1900;
  const CivilDate date = CivilFromDays(FloorDiv(seconds, kDaySeconds));
  const CivilClock clock = ClockOfSeconds(seconds);
  ASSERT_EQ(date.year, year) << seconds;
  ASSERT_EQ(date.month, want.tm_mon + 1) << seconds;
  ASSERT_EQ(date.day, want.tm_mday) << seconds;
  ASSERT_EQ(clock.hour, want.tm_hour) << seconds;
  ASSERT_EQ(clock.minute, want.tm_min) << seconds;
  ASSERT_EQ(clock.second, want.tm_sec) << seconds;
  ASSERT_EQ(SecondsFromCivil(year, date.month, date.day, clock.hour, clock.minute, clock.second),
            seconds);
}

TEST(CivilTime, EveryDayFrom1800To2200AsTheCLibrary) {
  const std::int64_t first = TimeGm(1800, 1, 1) / kDaySeconds;
  const std::int64_t end = TimeGm(2201, 1, 1) / kDaySeconds;
  for (std::int64_t day = first; day < end; ++day) {
    ExpectAsTheCLibrary(day * kDaySeconds);
    ExpectAsTheCLibrary(day * kDaySeconds + kDaySeconds - 1);
  }
}

// Each year from -10000 to 10000: its first and last second, and seconds at random in it.
TEST(CivilTime, SampledTimesOfTwentyThousandYearsAsTheCLibrary) {
  std::mt19937_64 rng(20000);
  for (std::int64_t year = -10000; year <= 10000; ++year) {
    const std::int64_t start = TimeGm(year, 1, 1);
    const std::int64_t end = TimeGm(year + 1, 1, 1);
    ASSERT_EQ(SecondsFromCivil(year, 1, 1, 0, 0, 0), start) << year;
    ExpectAsTheCLibrary(start);
    ExpectAsTheCLibrary(end - 1);
    for (int i = 0; i < 8; ++i) {
      ExpectAsTheCLibrary(start + static_cast<std::int64_t>(rng() % (end - start)));
    }
  }
}

// A day is in its month exactly where timegm leaves it in place, and a day past the end
// (or 0) counts on into the next month (or back) as timegm moves it: around every leap
// day, and the 29th of February of centuries (leap every 400 years only, year 0 one).
TEST(CivilTime, MonthEndsAndLeapDaysAsTheCLibrary) {
  std::vector<std::int64_t> years;
  for (std::int64_t century = -10000; century <= 10000; century += 100) {
    for (std::int64_t near = -4; near <= 4; ++near) years.push_back(century + near);
  }
  for (const std::int64_t year : years) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 0; day <= 32; ++day) {
        struct tm fields {};
        fields.tm_year = static_cast<int>(year - 1900);
        fields.tm_mon = month - 1;
        fields.tm_mday = day;
        const std::int64_t seconds = static_cast<std::int64_t>(timegm(&fields));
        const bool in_place = fields.tm_mon == month - 1 && fields.tm_mday == day;
        ASSERT_EQ(day >= 1 && day <= DaysInMonth(year, month), in_place)
            << year << "-" << month << "-" << day;
        ASSERT_EQ(DaysFromCivil(year, month, day) * kDaySeconds, seconds)
            << year << "-" << month << "-" << day;
      }
    }
  }
}

// Far past the C library's years (an int's tm_year): 400-year eras of 146,097 days, and
// dates that come back as they went, to years of 2^40 and days of 2^50.
TEST(CivilTime, FarErasKeepTheirLength) {
  std::mt19937_64 rng(400);
  const std::int64_t bound = std::int64_t{1} << 40;
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t year = static_cast<std::int64_t>(rng() % (2 * bound)) - bound;
    const int month = static_cast<int>(rng() % 12) + 1;
    const int day = static_cast<int>(rng() % static_cast<unsigned>(DaysInMonth(year, month))) + 1;
    const std::int64_t days = DaysFromCivil(year, month, day);
    ASSERT_EQ(DaysFromCivil(year + 400, month, day) - days, 146097) << year;
    const CivilDate back = CivilFromDays(days);
    ASSERT_EQ(back.year, year);
    ASSERT_EQ(back.month, month);
    ASSERT_EQ(back.day, day);
    const std::int64_t any_day =
        static_cast<std::int64_t>(rng() % (std::uint64_t{1} << 51)) - (std::int64_t{1} << 50);
    const CivilDate date = CivilFromDays(any_day);
    ASSERT_EQ(DaysFromCivil(date.year, date.month, date.day), any_day);
    ASSERT_GE(date.day, 1);
    ASSERT_LE(date.day, DaysInMonth(date.year, date.month));
  }
}

}  // namespace
