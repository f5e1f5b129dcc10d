// What the user may type for a time.

#include "ostrel/time_option.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "ostrel/cli.h"
#include "ostrel/i18n.h"

namespace ostrel {

const char* const kAtHelp =
    N_("As of TIME: 2024-05-01T12:00:00Z, with an offset, a date (midnight UTC) or @SECONDS");

std::time_t ParseAtTime(const std::string& text) {
  const auto bad = [&text]() {
    UsageError(Format(_("--at: not a time: %s (expected 2024-05-01T12:00:00Z, "
                        "2024-05-01T14:00:00+02:00, 2024-05-01 or @SECONDS)"),
                      {text}));
  };
  if (!text.empty() && text[0] == '@') {
    const std::string digits = text.substr(1);
    const std::size_t start = !digits.empty() && digits[0] == '-' ? 1 : 0;
    if (digits.size() <= start || digits.size() > 18 ||
        !std::all_of(digits.begin() + static_cast<long>(start), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
      bad();
    }
    return static_cast<std::time_t>(std::stoll(digits));
  }
  // YYYY-MM-DD, then THH:MM:SS and the offset unless the date stands alone
  const auto digits_at = [&text](std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
      value = value * 10 + (text[i] - '0');
    }
    return true;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits_at(0, 4, year) || text.size() < 10 || text[4] != '-' || !digits_at(5, 2, month) ||
      text[7] != '-' || !digits_at(8, 2, day)) {
    bad();
  }
  const bool date_alone = text.size() == 10;
  long offset = 0;
  if (!date_alone) {
    if (text.size() < 20 || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
        !digits_at(11, 2, hour) || text[13] != ':' || !digits_at(14, 2, minute) ||
        text[16] != ':' || !digits_at(17, 2, second)) {
      bad();
    }
    std::size_t at = 19;
    if (text[at] == '.') {
      ++at;
      const std::size_t first = at;
      while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) ++at;
      if (at == first) bad();
    }
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) {
      offset = 0;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-') && at + 6 == text.size() &&
               text[at + 3] == ':') {
      int offset_hours = 0, offset_minutes = 0;
      if (!digits_at(at + 1, 2, offset_hours) || !digits_at(at + 4, 2, offset_minutes) ||
          offset_hours > 23 || offset_minutes > 59) {
        bad();
      }
      offset = (offset_hours * 60L + offset_minutes) * 60L * (text[at] == '-' ? -1 : 1);
    } else {
      bad();
    }
  }
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 60) {
    bad();
  }
  struct tm utc = {};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second == 60 ? 59 : second;  // a leap second counts as the one before it
  return timegm(&utc) - offset;
}

}  // namespace ostrel
