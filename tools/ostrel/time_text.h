// Times as the commands show them: local time with its UTC offset in text output, UTC
// with the global --utc option, and RFC 3339 UTC everywhere in JSON output (texts inside
// JSON, such as reasons, too).

#ifndef OSTREL_TOOLS_OSTREL_TIME_TEXT_H_
#define OSTREL_TOOLS_OSTREL_TIME_TEXT_H_

#include <ctime>
#include <string>

#include "OstrelSDK/Common/Values.h"

namespace ostrel {

// How TimeText writes a time.
enum class TimeStyle {
  kLocal,    // "2026-12-25 16:41:09 -05:00", in the process's time zone
  kUtc,      // "2026-12-25 21:41:09 +00:00" (--utc)
  kRfc3339,  // "2026-12-25T21:41:09Z" (--json)
};

// Sets the style; kUtc and kRfc3339 also run the process in UTC from now on, so that the
// library's Dates (local-time fields) hold UTC fields and give their instant back exactly
// (no hour is ambiguous at a daylight-saving change). Call before any time is read.
void SetTimeStyle(TimeStyle style);
TimeStyle CurrentTimeStyle();

// The instant (seconds since 1970-01-01 00:00:00 UTC) in the current style; "" when the
// system cannot break it down (a year beyond its range).
std::string TimeText(long long seconds);

// The Date, whose fields are in the process's time zone, in the current style. In local
// time the hour repeated when daylight saving ends cannot be told apart in a Date; one
// of its two instants is shown, with that instant's offset.
std::string TimeText(const OstrelSDK::Common::Date& date);

// The instant as RFC 3339 in UTC ("2026-12-25T21:41:09Z"), whatever the style; "" as
// TimeText.
std::string Rfc3339Time(long long seconds);

// Calendar fields already in UTC as RFC 3339 ("2026-12-25T21:41:09Z").
std::string Rfc3339Time(const struct tm& utc);

// The Date's calendar fields as a struct tm (nothing else set, no time zone applied).
struct tm CalendarFields(const OstrelSDK::Common::Date& date);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_TIME_TEXT_H_
