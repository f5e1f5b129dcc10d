// Date.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "OstrelSDK/Common/Values.h"

namespace OstrelSDK {
namespace Common {
namespace {

int ClampToInt(std::int64_t value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

Date::Date() : Date(1990, 1, 1, 0, 0, 0) {}

Date::Date(int year, int month, int day, int hour, int minute, int second)
    : year(year), month(month), day(day), hour(hour), minute(minute), second(second) {}

Date::Date(int year, int month, int day) : Date(year, month, day, 0, 0, 0) {}

Date::Date(const Date& other) = default;
Date& Date::operator=(const Date& other) = default;
Date::~Date() = default;

int Date::DateCmp(const Date& other) const {
  const int mine[] = {year, month, day, hour, minute, second};
  const int theirs[] = {other.year, other.month, other.day, other.hour, other.minute, other.second};
  for (int i = 0; i < 6; ++i) {
    if (mine[i] != theirs[i]) {
      return ClampToInt(static_cast<std::int64_t>(mine[i]) - theirs[i]);
    }
  }
  return 0;
}

bool Date::operator==(const Date& other) const { return DateCmp(other) == 0; }
bool Date::operator>(const Date& other) const { return DateCmp(other) > 0; }
bool Date::operator<(const Date& other) const { return DateCmp(other) < 0; }
bool Date::operator>=(const Date& other) const { return DateCmp(other) >= 0; }
bool Date::operator<=(const Date& other) const { return DateCmp(other) <= 0; }

void Date::SetDate(struct tm* t) {
  if (t == nullptr) return;
  year = ClampToInt(static_cast<std::int64_t>(t->tm_year) + 1900);
  month = ClampToInt(static_cast<std::int64_t>(t->tm_mon) + 1);
  day = t->tm_mday;
  hour = t->tm_hour;
  minute = t->tm_min;
  second = t->tm_sec;
}

void Date::GetDate(struct tm* t) {
  if (t == nullptr) return;
  t->tm_year = ClampToInt(static_cast<std::int64_t>(year) - 1900);
  t->tm_mon = ClampToInt(static_cast<std::int64_t>(month) - 1);
  t->tm_mday = day;
  t->tm_hour = hour;
  t->tm_min = minute;
  t->tm_sec = second;
}

void Date::SetDate(long long seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  if (static_cast<long long>(t) != seconds) return;  // not a time_t on this platform
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return;
  SetDate(&local);
}

long long Date::GetDate() {
  // Months carried into years first, so that neither field overflows; mktime then
  // normalises the rest. A daylight-saving flag of -1 lets it find whether daylight
  // saving was in force, which gives back the seconds of any unambiguous local time.
  const std::int64_t months = (static_cast<std::int64_t>(year) - 1900) * 12 + (month - 1LL);
  const std::int64_t tm_year = FloorDiv(months, 12);
  if (tm_year > INT_MAX || tm_year < INT_MIN) return -1;
  struct tm work {};
  work.tm_year = static_cast<int>(tm_year);
  work.tm_mon = static_cast<int>(months - tm_year * 12);
  work.tm_mday = day;
  work.tm_hour = hour;
  work.tm_min = minute;
  work.tm_sec = second;
  work.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&work));
}

Date Date::Now() {
  Date now;
  now.SetDate(static_cast<long long>(std::time(nullptr)));
  return now;
}

std::string Date::ToString() const {
  // Room for six fields of any int value: 6 * 11 characters and 5 separators.
  char text[80];
  const int n = std::snprintf(text, sizeof text, "%d-%.2d-%.2d %.2d:%.2d:%.2d", year, month, day,
                              hour, minute, second);
  return std::string(text, static_cast<std::size_t>(n));
}

std::string Date::ToStringDate() const {
  char text[40];
  const int n = std::snprintf(text, sizeof text, "%d-%.2d-%.2d", year, month, day);
  return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace Common
}  // namespace OstrelSDK
