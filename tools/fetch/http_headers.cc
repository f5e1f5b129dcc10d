// HTTP dates, Cache-Control and the cache's fields of a response.

#include "fetch/http_headers.h"

#include <algorithm>
#include <cctype>

#include "crlindex/civil_time.h"

namespace ostrel {
namespace fetch {
namespace {

constexpr const char* kDayNames[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                      "Friday", "Saturday", "Sunday"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::int64_t kMaxDeltaSeconds = 2147483648;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Reads the parts of a date from the front of its text; each step fails the whole parse.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : text_(text) {}

  bool Done() const { return ok_ && text_.empty(); }
  bool Ok() const { return ok_; }

  void Literal(std::string_view part) {
    if (ok_ && text_.substr(0, part.size()) == part) {
      text_.remove_prefix(part.size());
    } else {
      ok_ = false;
    }
  }
  // Exactly count digits.
  int Digits(std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!ok_ || text_.empty() || text_.front() < '0' || text_.front() > '9') {
        ok_ = false;
        return 0;
      }
      value = value * 10 + (text_.front() - '0');
      text_.remove_prefix(1);
    }
    return value;
  }
  // A day name, short ("Sun") or long ("Sunday"): 0 for Monday to 6 for Sunday.
  int DayName(bool long_form) {
    for (int day = 0; day < 7; ++day) {
      const std::string_view name = long_form ? std::string_view(kDayNames[day])
                                              : std::string_view(kDayNames[day]).substr(0, 3);
      if (text_.substr(0, name.size()) == name) {
        text_.remove_prefix(name.size());
        return day;
      }
    }
    ok_ = false;
    return 0;
  }
  // "Jan" to "Dec": 1 to 12.
  int Month() {
    for (int month = 0; month < 12; ++month) {
      if (text_.substr(0, 3) == kMonths[month]) {
        text_.remove_prefix(3);
        return month + 1;
      }
    }
    ok_ = false;
    return 0;
  }
  // "HH:MM:SS" as seconds into the day (60 for a leap second allowed).
  std::int64_t TimeOfDay() {
    const int hour = Digits(2);
    Literal(":");
    const int minute = Digits(2);
    Literal(":");
    const int second = Digits(2);
    if (hour > 23 || minute > 59 || second > 60) ok_ = false;
    return hour * 3600 + minute * 60 + second;
  }
  char Peek() const { return text_.empty() ? '\0' : text_.front(); }

 private:
  std::string_view text_;
  bool ok_ = true;
};

// The year of a two-digit one: at most 50 years after now's year, and the latest such.
std::int64_t FullYear(int two_digits, std::int64_t now) {
  const std::int64_t this_year =
      crlindex::CivilFromDays(crlindex::FloorDiv(now, crlindex::kDaySeconds)).year;
  std::int64_t year = crlindex::FloorDiv(this_year, 100) * 100 + two_digits;
  if (year + 100 <= this_year + 50) year += 100;
  if (year > this_year + 50) year -= 100;
  return year;
}

std::optional<std::int64_t> Seconds(std::int64_t year, int month, int day, int day_name,
                                    std::int64_t time_of_day) {
  if (month < 1 || day < 1 || day > crlindex::DaysInMonth(year, month)) return std::nullopt;
  const std::int64_t days = crlindex::DaysFromCivil(year, month, day);
  // 1970-01-01 was a Thursday (3 counting from Monday).
  if ((days % 7 + 7 + 3) % 7 != day_name) return std::nullopt;
  return days * crlindex::kDaySeconds + time_of_day;
}

// A delta-seconds value: digits only; larger than 2^31 counts as 2^31.
std::optional<std::int64_t> DeltaSeconds(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min(value * 10 + (c - '0'), kMaxDeltaSeconds);
  }
  return value;
}

bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

}  // namespace

std::optional<std::int64_t> ParseHttpDate(std::string_view text, std::int64_t now) {
  const std::size_t comma = text.find(',');
  DateReader reader(text);
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  int day_name = 0;
  std::int64_t time_of_day = 0;
  if (comma == 3) {  // IMF-fixdate
    day_name = reader.DayName(false);
    reader.Literal(", ");
    day = reader.Digits(2);
    reader.Literal(" ");
    month = reader.Month();
    reader.Literal(" ");
    year = reader.Digits(4);
    reader.Literal(" ");
    time_of_day = reader.TimeOfDay();
    reader.Literal(" GMT");
  } else if (comma != std::string_view::npos) {  // RFC 850
    day_name = reader.DayName(true);
    reader.Literal(", ");
    day = reader.Digits(2);
    reader.Literal("-");
    month = reader.Month();
    reader.Literal("-");
    const int two_digits = reader.Digits(2);
    reader.Literal(" ");
    time_of_day = reader.TimeOfDay();
    reader.Literal(" GMT");
    year = FullYear(two_digits, now);
  } else {  // asctime
    day_name = reader.DayName(false);
    reader.Literal(" ");
    month = reader.Month();
    reader.Literal(" ");
    if (reader.Peek() == ' ') {
      reader.Literal(" ");
      day = reader.Digits(1);
    } else {
      day = reader.Digits(2);
    }
    reader.Literal(" ");
    time_of_day = reader.TimeOfDay();
    reader.Literal(" ");
    year = reader.Digits(4);
  }
  if (!reader.Done()) return std::nullopt;
  return Seconds(year, month, day, day_name, time_of_day);
}

CacheControl ParseCacheControl(const std::vector<std::string>& values) {
  CacheControl control;
  for (const std::string& value : values) {
    std::string_view rest = value;
    while (!rest.empty()) {
      // One directive up to the next comma outside a quoted string.
      std::size_t end = 0;
      bool quoted = false;
      while (end < rest.size() && (quoted || rest[end] != ',')) {
        if (quoted && rest[end] == '\\' && end + 1 < rest.size()) {
          ++end;
        } else if (rest[end] == '"') {
          quoted = !quoted;
        }
        ++end;
      }
      const std::string_view directive = Trim(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
      const std::size_t equals = directive.find('=');
      const std::string_view name = Trim(directive.substr(0, equals));
      std::string_view argument = equals == std::string_view::npos
                                      ? std::string_view()
                                      : Trim(directive.substr(equals + 1));
      if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"') {
        argument = argument.substr(1, argument.size() - 2);
      }
      if (EqualsIgnoringCase(name, "max-age")) {
        if (!control.max_age) control.max_age = DeltaSeconds(argument).value_or(0);
      } else if (EqualsIgnoringCase(name, "no-store")) {
        control.no_store = true;
      } else if (EqualsIgnoringCase(name, "no-cache")) {
        control.no_cache = true;
      } else if (EqualsIgnoringCase(name, "must-revalidate")) {
        control.must_revalidate = true;
      }
    }
  }
  return control;
}

ResponseHeaders ParseResponseHeaders(const std::vector<std::pair<std::string, std::string>>& lines,
                                     std::int64_t now) {
  ResponseHeaders headers;
  std::vector<std::string> cache_control;
  const auto date = [now](std::string_view value) {
    return DateField{std::string(value), ParseHttpDate(value, now)};
  };
  for (const auto& [raw_name, raw_value] : lines) {
    const std::string_view name = Trim(raw_name);
    const std::string_view value = Trim(raw_value);
    if (EqualsIgnoringCase(name, "ETag")) {
      if (!headers.etag && !HasControl(value)) headers.etag = std::string(value);
    } else if (EqualsIgnoringCase(name, "Last-Modified")) {
      if (!headers.last_modified && !HasControl(value)) headers.last_modified = date(value);
    } else if (EqualsIgnoringCase(name, "Expires")) {
      if (!headers.expires) headers.expires = date(value);
    } else if (EqualsIgnoringCase(name, "Date")) {
      if (!headers.date) headers.date = date(value);
    } else if (EqualsIgnoringCase(name, "Content-Type")) {
      if (!headers.content_type && !HasControl(value)) headers.content_type = std::string(value);
    } else if (EqualsIgnoringCase(name, "Location")) {
      if (!headers.location && !HasControl(value)) headers.location = std::string(value);
    } else if (EqualsIgnoringCase(name, "Cache-Control")) {
      cache_control.emplace_back(value);
      headers.has_cache_control = true;
    }
  }
  headers.cache_control = ParseCacheControl(cache_control);
  return headers;
}

}  // namespace fetch
}  // namespace ostrel
