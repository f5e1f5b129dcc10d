// Times as the commands show them.

#include "ostrel/time_text.h"

#include <cstdlib>
#include <ctime>

namespace ostrel {
namespace {

using OstrelSDK::Common::Date;

TimeStyle g_style = TimeStyle::kLocal;

// Writes value in width decimal digits (more when it needs them) at the end of out.
void AppendNumber(std::string& out, long long value, int width) {
  char digits[24];
  int count = 0;
  const bool negative = value < 0;
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                          : static_cast<unsigned long long>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count < width) digits[count++] = '0';
  if (negative) out += '-';
  while (count > 0) out += digits[--count];
}

// "YYYY-MM-DD", separator, "HH:MM:SS" of the broken-down time (a CRL of a million entries
// writes a million of them, hence no printf).
std::string Fields(const struct tm& t, char separator) {
  std::string text;
  text.reserve(32);
  AppendNumber(text, t.tm_year + 1900LL, 4);
  text += '-';
  AppendNumber(text, t.tm_mon + 1, 2);
  text += '-';
  AppendNumber(text, t.tm_mday, 2);
  text += separator;
  AppendNumber(text, t.tm_hour, 2);
  text += ':';
  AppendNumber(text, t.tm_min, 2);
  text += ':';
  AppendNumber(text, t.tm_sec, 2);
  return text;
}

// " +HH:MM" or " -HH:MM" of an offset east of UTC in seconds.
std::string OffsetText(long offset) {
  const long magnitude = offset < 0 ? -offset : offset;
  std::string text = offset < 0 ? " -" : " +";
  AppendNumber(text, magnitude / 3600, 2);
  text += ':';
  AppendNumber(text, magnitude / 60 % 60, 2);
  return text;
}

}  // namespace

void SetTimeStyle(TimeStyle style) {
  if (style != TimeStyle::kLocal) {
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  g_style = style;
}

TimeStyle CurrentTimeStyle() { return g_style; }

std::string TimeText(long long seconds) {
  const auto instant = static_cast<std::time_t>(seconds);
  struct tm t {};
  switch (g_style) {
    case TimeStyle::kRfc3339:
      return Rfc3339Time(seconds);
    case TimeStyle::kUtc:
      if (gmtime_r(&instant, &t) == nullptr) return "";
      return Fields(t, ' ') + OffsetText(0);
    case TimeStyle::kLocal:
      break;
  }
  if (localtime_r(&instant, &t) == nullptr) return "";
  return Fields(t, ' ') + OffsetText(t.tm_gmtoff);
}

struct tm CalendarFields(const Date& date) {
  struct tm t {};
  t.tm_year = date.year - 1900;
  t.tm_mon = date.month - 1;
  t.tm_mday = date.day;
  t.tm_hour = date.hour;
  t.tm_min = date.minute;
  t.tm_sec = date.second;
  return t;
}

std::string TimeText(const Date& date) {
  if (g_style != TimeStyle::kLocal) {
    // The process runs in UTC: the fields are UTC's, whatever their range.
    const struct tm t = CalendarFields(date);
    return g_style == TimeStyle::kUtc ? Fields(t, ' ') + OffsetText(0) : Fields(t, 'T') + "Z";
  }
  // The offset is the same through an hour of local time (but for the hours that daylight
  // saving skips or repeats, which the cache never holds), and a CRL's entries share few
  // hours: the last hour's offset saves the conversions.
  struct Hour {
    bool held = false;
    int year = 0, month = 0, day = 0, hour = 0;
    long offset = 0;
  };
  static Hour last;
  if (last.held && last.year == date.year && last.month == date.month && last.day == date.day &&
      last.hour == date.hour) {
    return Fields(CalendarFields(date), ' ') + OffsetText(last.offset);
  }
  Date copy = date;
  const auto instant = static_cast<std::time_t>(copy.GetDate());
  struct tm t {};
  if (localtime_r(&instant, &t) == nullptr) return "";
  // Cached only when the hour exists once: the same fields an hour later or earlier give
  // another offset in the hours around a change.
  const std::time_t before = instant - 3600;
  const std::time_t after = instant + 3600;
  struct tm t_before {};
  struct tm t_after {};
  const bool steady = localtime_r(&before, &t_before) != nullptr &&
                      localtime_r(&after, &t_after) != nullptr &&
                      t_before.tm_gmtoff == t.tm_gmtoff && t_after.tm_gmtoff == t.tm_gmtoff &&
                      t.tm_hour == date.hour && t.tm_mday == date.day;
  last.held = steady;
  if (steady) last = {true, date.year, date.month, date.day, date.hour, t.tm_gmtoff};
  return Fields(t, ' ') + OffsetText(t.tm_gmtoff);
}

std::string Rfc3339Time(long long seconds) {
  const auto instant = static_cast<std::time_t>(seconds);
  struct tm t {};
  if (gmtime_r(&instant, &t) == nullptr) return "";
  return Rfc3339Time(t);
}

std::string Rfc3339Time(const struct tm& utc) { return Fields(utc, 'T') + "Z"; }

}  // namespace ostrel
