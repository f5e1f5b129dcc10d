// Civil dates and times of the proleptic Gregorian calendar (the one of RFC 5280's times
// and of the C library's UTC) as days and seconds from 1970-01-01 00:00, and back: plain
// arithmetic over 400-year eras of 146,097 days, with no table and no call, so that the
// CRL reader and the compact store inline it on their hot paths. Year 0 is 1 BC, -1 is
// 2 BC, and so on.

#ifndef OSTREL_TOOLS_CRLINDEX_CIVIL_TIME_H_
#define OSTREL_TOOLS_CRLINDEX_CIVIL_TIME_H_

#include <cstdint>

namespace ostrel {
namespace crlindex {

constexpr std::int64_t kDaySeconds = 86400;

// a / b rounded towards minus infinity (b positive).
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && a < 0 ? 1 : 0);
}

constexpr bool IsLeapYear(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days of month (1 to 12) in year.
constexpr int DaysInMonth(std::int64_t year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// Days from 1970-01-01 to year-month-day; month 1 to 12. A day past the month's last (or
// below 1) counts on into the next month (or back into the one before), as timegm
// counts it. Exact for years within 2^50 of 0.
constexpr std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;  // years from March, so that a leap day ends its year
  const std::int64_t era = FloorDiv(year, 400);
  const std::int64_t year_of_era = year - era * 400;  // 0 to 399
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;  // 719,468 days from 0000-03-01 to 1970-01-01
}

struct CivilDate {
  std::int64_t year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to DaysInMonth(year, month)
};

// The date days after 1970-01-01 (before it when negative); exact within 2^60 days.
constexpr CivilDate CivilFromDays(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t day_of_era = z - era * 146097;  // 0 to 146,096
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;  // months from March
  CivilDate date;
  date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  date.year = year_of_era + era * 400 + (date.month <= 2 ? 1 : 0);
  date.day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  return date;
}

// Seconds from 1970-01-01 00:00:00 to the date and time, as timegm gives them (fields
// past their ranges count on as for DaysFromCivil); no leap seconds. Exact for years of
// an int and far beyond (within 2^37 of 0).
constexpr std::int64_t SecondsFromCivil(std::int64_t year, int month, int day, int hour, int minute,
                                        int second) {
  return DaysFromCivil(year, month, day) * kDaySeconds + std::int64_t{hour} * 3600 +
         std::int64_t{minute} * 60 + second;
}

// A time of day.
struct CivilClock {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The time of day seconds after 1970-01-01 00:00:00 (before it when negative).
constexpr CivilClock ClockOfSeconds(std::int64_t seconds) {
  const std::int64_t in_day = seconds - FloorDiv(seconds, kDaySeconds) * kDaySeconds;
  CivilClock clock;
  clock.hour = static_cast<int>(in_day / 3600);
  clock.minute = static_cast<int>(in_day / 60 % 60);
  clock.second = static_cast<int>(in_day % 60);
  return clock;
}

}  // namespace crlindex
}  // namespace ostrel

#endif  // OSTREL_TOOLS_CRLINDEX_CIVIL_TIME_H_
