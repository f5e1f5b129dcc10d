/// \file
/// Value records: the calendar date-time Date and the distinguished name DN.

#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_COMMON_VALUES_H_
#define OSTRELSDK_COMMON_VALUES_H_

#include <ctime>
#include <string>

#include "OstrelSDK/Common/Export.h"

namespace OstrelSDK {
namespace Common {

/// A calendar date-time of six integer fields, with no time zone. Fields are stored as
/// given, never tested or normalised; conversions to and from seconds treat the date as
/// local time.
///
/// Comparison is field by field on the stored numbers, so 2009-13-01 is later than
/// 2010-01-01. Nothing in Date throws.
class OSTREL_COMMON_API Date {
 public:
  /// 1990-01-01 00:00:00.
  Date();
  /// Stores the six values unchanged.
  /// \param year    full year (1990 means 1990)
  /// \param month   1 for January to 12 for December
  /// \param day     day of the month, from 1
  /// \param hour    0 to 23
  /// \param minute  0 to 59
  /// \param second  0 to 59
  Date(int year, int month, int day, int hour, int minute, int second);
  /// hour, minute and second 0.
  /// \param year   full year
  /// \param month  1 to 12
  /// \param day    day of the month, from 1
  Date(int year, int month, int day);
  /// Copies the six fields.
  /// \param other  the date to copy
  Date(const Date& other);
  /// Copies the six fields.
  /// \param other  the date to copy
  /// \return this date
  Date& operator=(const Date& other);
  /// Defined in the library, so that its symbol stays in the exported interface.
  ~Date();  // NOLINT(performance-trivially-destructible)

  /// Compares year, then month, day, hour, minute, second; at the first field that differs
  /// returns this date's value minus the other's (clamped to the int range), else 0.
  /// \param other  the date to compare with
  /// \return a signed difference (not just -1, 0 or 1): negative when this date is
  ///         earlier, 0 when all six fields are equal, positive when later
  int DateCmp(const Date& other) const;
  /// True when all six fields are equal.
  /// \param other  the date to compare with
  /// \return DateCmp(other) == 0
  bool operator==(const Date& other) const;
  /// True when this date is later.
  /// \param other  the date to compare with
  /// \return DateCmp(other) > 0
  bool operator>(const Date& other) const;
  /// True when this date is earlier.
  /// \param other  the date to compare with
  /// \return DateCmp(other) < 0
  bool operator<(const Date& other) const;
  /// True when this date is the same or later.
  /// \param other  the date to compare with
  /// \return DateCmp(other) >= 0
  bool operator>=(const Date& other) const;
  /// True when this date is the same or earlier.
  /// \param other  the date to compare with
  /// \return DateCmp(other) <= 0
  bool operator<=(const Date& other) const;

  /// Takes year, month, day, hour, minute and second from the structure (tm_year + 1900,
  /// tm_mon + 1, clamped to the int range); a null pointer is ignored. No other field of
  /// the structure is read.
  /// \param t  a broken-down time, or null
  void SetDate(struct tm* t);
  /// Writes tm_year, tm_mon, tm_mday, tm_hour, tm_min and tm_sec (tm_year = year - 1900,
  /// tm_mon = month - 1, clamped to the int range) and leaves the other fields; a null
  /// pointer is ignored.
  /// \param[out] t  the broken-down time to fill, or null
  void GetDate(struct tm* t);

  /// Sets the date to the local time of seconds since 1970-01-01 00:00:00 UTC; unchanged
  /// when the platform cannot express that time.
  /// \param seconds  seconds since 1970-01-01 00:00:00 UTC
  void SetDate(long long seconds);
  /// The seconds of this local date-time, out-of-range fields normalised as the calendar
  /// does (in a working copy: the date is unchanged); -1 when the time cannot be
  /// represented. Where local time is unambiguous, a date set from seconds gives the same
  /// seconds back.
  /// \return seconds since 1970-01-01 00:00:00 UTC, or -1
  long long GetDate();

  /// The current local date and time (1990-01-01 00:00:00 if it cannot be had).
  /// \return the date of now
  static Date Now();

  /// "%d-%.2d-%.2d %.2d:%.2d:%.2d" of the six fields, e.g. 1990-01-01 00:00:00.
  /// \return the date and time as text
  std::string ToString() const;
  /// "%d-%.2d-%.2d" of year, month and day, e.g. 1990-01-01.
  /// \return the date as text
  std::string ToStringDate() const;

  int year;    ///< Full year, as written.
  int month;   ///< Month of the year, 1 for January to 12 for December.
  int day;     ///< Day of the month, from 1.
  int hour;    ///< Hour of the day, 0 to 23.
  int minute;  ///< Minute, 0 to 59.
  int second;  ///< Second, 0 to 59.
};

/// A distinguished name as a flat record of seventeen text attributes; an empty string
/// means the attribute is absent.
///
/// The kit's certificate modules fill it for issuers and subjects. Values are arbitrary
/// text, stored and shown unchanged: no parsing, escaping or ordering of repeated
/// attributes. Nothing in DN throws an exception of the library's own.
class OSTREL_COMMON_API DN {
 public:
  /// All seventeen attributes empty.
  DN();
  /// Copies every attribute, extra1 to extra5 included.
  /// \param other  the name to copy
  DN(const DN& other);
  /// Takes every attribute of other, which is left valid but unspecified.
  /// \param other  the name to move from
  DN(DN&& other) noexcept;
  /// Copies every attribute, extra1 to extra5 included.
  /// \param other  the name to copy
  /// \return this name
  DN& operator=(const DN& other);
  /// Takes every attribute of other, which is left valid but unspecified.
  /// \param other  the name to move from
  /// \return this name
  DN& operator=(DN&& other) noexcept;
  /// Releases the attributes.
  ~DN();

  /// The non-empty attributes as "LABEL=value" joined by ",", in the order CN, C, O, OU,
  /// S, L, E, G, ALIAS, T, SN, PHONE. Values are shown unchanged; extra1 to extra5 never.
  /// For display only: a comma inside a value is not escaped.
  /// \return the one-line text form; "" when no shown attribute is set
  std::string ToString() const;

  std::string CN;      ///< Common name.
  std::string C;       ///< Country.
  std::string O;       ///< Organisation.
  std::string OU;      ///< Organisational unit.
  std::string S;       ///< State or province.
  std::string L;       ///< Locality.
  std::string T;       ///< Title.
  std::string SN;      ///< Surname.
  std::string G;       ///< Given name.
  std::string extra1;  ///< Further attribute, not shown.
  std::string E;       ///< E-mail address.
  std::string extra2;  ///< Further attribute, not shown.
  std::string extra3;  ///< Further attribute, not shown.
  std::string extra4;  ///< Further attribute, not shown.
  std::string PHONE;   ///< Telephone number.
  std::string extra5;  ///< Further attribute, not shown.
  std::string ALIAS;   ///< Alias.
};

}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_VALUES_H_
