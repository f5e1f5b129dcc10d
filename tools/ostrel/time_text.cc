// Times as the commands show them.

#include "ostrel/time_text.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace ostrel {
namespace {

using OstrelSDK::Common::Date;

TimeStyle g_style = TimeStyle::kLocal;

// "YYYY-MM-DD", separator, "HH:MM:SS" of the broken-down time.
std::string Fields(const struct tm& t, char separator) {
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d%c%02d:%02d:%02d", t.tm_year + 1900LL,
                t.tm_mon + 1, t.tm_mday, separator, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// " +HH:MM" or " -HH:MM" of an offset east of UTC in seconds.
std::string OffsetText(long offset) {
  const char sign = offset < 0 ? '-' : '+';
  const long magnitude = offset < 0 ? -offset : offset;
  char text[48];
  std::snprintf(text, sizeof text, " %c%02ld:%02ld", sign, magnitude / 3600,
                magnitude / 60 % 60);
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

std::string TimeText(const Date& date) {
  if (g_style != TimeStyle::kLocal) {
    // The process runs in UTC: the fields are UTC's, whatever their range.
    struct tm t {};
    t.tm_year = date.year - 1900;
    t.tm_mon = date.month - 1;
    t.tm_mday = date.day;
    t.tm_hour = date.hour;
    t.tm_min = date.minute;
    t.tm_sec = date.second;
    return g_style == TimeStyle::kUtc ? Fields(t, ' ') + OffsetText(0) : Fields(t, 'T') + "Z";
  }
  Date copy = date;
  return TimeText(copy.GetDate());
}

std::string Rfc3339Time(long long seconds) {
  const auto instant = static_cast<std::time_t>(seconds);
  struct tm t {};
  if (gmtime_r(&instant, &t) == nullptr) return "";
  return Fields(t, 'T') + "Z";
}

}  // namespace ostrel
