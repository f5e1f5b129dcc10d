// Value records: the calendar date-time Date and the distinguished name DN.

#ifndef OSTRELSDK_COMMON_VALUES_H_
#define OSTRELSDK_COMMON_VALUES_H_

#include <ctime>
#include <string>

#include "OstrelSDK/Common/Export.h"

namespace OstrelSDK {
namespace Common {

// A calendar date-time of six integer fields, with no time zone. Fields are stored as
// given, never tested or normalised; conversions to and from seconds treat the date as
// local time.
class OSTREL_COMMON_API Date {
 public:
  // 1990-01-01 00:00:00.
  Date();
  Date(int year, int month, int day, int hour, int minute, int second);
  // hour, minute and second 0.
  Date(int year, int month, int day);
  Date(const Date& other);
  Date& operator=(const Date& other);
  // Defined in the library, so that its symbol stays in the exported interface.
  ~Date();  // NOLINT(performance-trivially-destructible)

  // Compares year, then month, day, hour, minute, second; at the first field that differs
  // returns this date's value minus the other's (clamped to the int range), else 0.
  int DateCmp(const Date& other) const;
  bool operator==(const Date& other) const;
  bool operator>(const Date& other) const;
  bool operator<(const Date& other) const;
  bool operator>=(const Date& other) const;
  bool operator<=(const Date& other) const;

  // Takes year, month, day, hour, minute and second from the structure (tm_year + 1900,
  // tm_mon + 1, clamped to the int range); a null pointer is ignored.
  void SetDate(struct tm* t);
  // Writes tm_year, tm_mon, tm_mday, tm_hour, tm_min and tm_sec (tm_year = year - 1900,
  // tm_mon = month - 1, clamped to the int range) and leaves the other fields; a null
  // pointer is ignored.
  void GetDate(struct tm* t);

  // Sets the date to the local time of seconds since 1970-01-01 00:00:00 UTC; unchanged
  // when the platform cannot express that time.
  void SetDate(long long seconds);
  // The seconds of this local date-time, out-of-range fields normalised as the calendar
  // does; -1 when the time cannot be represented. Where local time is unambiguous, a date
  // set from seconds gives the same seconds back.
  long long GetDate();

  // The current local date and time (1990-01-01 00:00:00 if it cannot be had).
  static Date Now();

  // "%d-%.2d-%.2d %.2d:%.2d:%.2d" of the six fields, e.g. 1990-01-01 00:00:00.
  std::string ToString() const;
  // "%d-%.2d-%.2d" of year, month and day.
  std::string ToStringDate() const;

  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};

// A distinguished name as a flat record of seventeen text attributes; an empty string
// means the attribute is absent.
class OSTREL_COMMON_API DN {
 public:
  DN();
  DN(const DN& other);
  DN(DN&& other) noexcept;
  DN& operator=(const DN& other);
  DN& operator=(DN&& other) noexcept;
  ~DN();

  // The non-empty attributes as "LABEL=value" joined by ",", in the order CN, C, O, OU,
  // S, L, E, G, ALIAS, T, SN, PHONE. Values are shown unchanged; extra1 to extra5 never.
  std::string ToString() const;

  std::string CN;      // common name
  std::string C;       // country
  std::string O;       // organisation
  std::string OU;      // organisational unit
  std::string S;       // state or province
  std::string L;       // locality
  std::string T;       // title
  std::string SN;      // surname
  std::string G;       // given name
  std::string extra1;  // further attribute, not shown
  std::string E;       // e-mail address
  std::string extra2;  // further attribute, not shown
  std::string extra3;  // further attribute, not shown
  std::string extra4;  // further attribute, not shown
  std::string PHONE;   // telephone number
  std::string extra5;  // further attribute, not shown
  std::string ALIAS;   // alias
};

}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_VALUES_H_
