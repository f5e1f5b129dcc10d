// HTTP dates, Cache-Control and the cache fields of a response's header lines. Dates are
// checked against the C library's timegm of the same civil time.

#include "fetch/http_headers.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace fetch {
namespace {

struct Civil {
  int year, month, day, hour, minute, second;
};

std::int64_t Utc(const Civil& c) {
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  return static_cast<std::int64_t>(::timegm(&tm));
}

struct DateCase {
  const char* name;
  std::string text;
  std::optional<Civil> time;  // nullopt: no date
  Civil now{2025, 6, 1, 12, 0, 0};
};

const DateCase kDateCases[] = {
    {"ImfFixdate", "Sun, 06 Nov 1994 08:49:37 GMT", Civil{1994, 11, 6, 8, 49, 37}},
    {"Rfc850", "Sunday, 06-Nov-94 08:49:37 GMT", Civil{1994, 11, 6, 8, 49, 37}},
    {"Asctime", "Sun Nov  6 08:49:37 1994", Civil{1994, 11, 6, 8, 49, 37}},
    {"AsctimeTwoDigitDay", "Wed Nov 16 08:49:37 1994", Civil{1994, 11, 16, 8, 49, 37}},
    {"LeapDay", "Thu, 29 Feb 2024 00:00:00 GMT", Civil{2024, 2, 29, 0, 0, 0}},
    {"CenturyLeapDay", "Tue, 29 Feb 2000 23:59:59 GMT", Civil{2000, 2, 29, 23, 59, 59}},
    {"LeapSecond", "Wed, 31 Dec 2008 23:59:60 GMT", Civil{2009, 1, 1, 0, 0, 0}},
    {"Before1970", "Thu, 01 Mar 1900 00:00:00 GMT", Civil{1900, 3, 1, 0, 0, 0}},
    // Two-digit years: the latest year at most 50 years after now's.
    {"TwoDigitYearAhead", "Tuesday, 01-Jan-75 00:00:00 GMT", Civil{2075, 1, 1, 0, 0, 0}},
    {"TwoDigitYearPast", "Thursday, 01-Jan-76 00:00:00 GMT", Civil{1976, 1, 1, 0, 0, 0}},
    {"TwoDigitYearNextCentury", "Wednesday, 01-Jan-10 00:00:00 GMT", Civil{2110, 1, 1, 0, 0, 0},
     Civil{2099, 6, 1, 0, 0, 0}},
    {"TwoDigitYearThisCentury", "Friday, 01-Jan-10 00:00:00 GMT", Civil{2010, 1, 1, 0, 0, 0}},
    {"NoSuchDay", "Wed, 29 Feb 2023 00:00:00 GMT", std::nullopt},
    {"ThirtyFirstOfApril", "Thu, 31 Apr 2025 00:00:00 GMT", std::nullopt},
    {"WrongDayName", "Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},
    {"LongNameInFixdate", "Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt},
    {"NotGmt", "Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
    {"OneDigitDay", "Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
    {"Hour24", "Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
    {"Minute60", "Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
    {"Second61", "Sun, 06 Nov 1994 08:49:61 GMT", std::nullopt},
    {"LowerCaseMonth", "Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
    {"TrailingText", "Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},
    {"Truncated", "Sun, 06 Nov 1994 08:49", std::nullopt},
    {"Zero", "0", std::nullopt},
    {"MinusOne", "-1", std::nullopt},
    {"Empty", "", std::nullopt},
};

class HttpDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(HttpDateTest, MatchesTimegm) {
  const DateCase& c = GetParam();
  const std::optional<std::int64_t> parsed = ParseHttpDate(c.text, Utc(c.now));
  if (c.time) {
    EXPECT_EQ(parsed, Utc(*c.time));
  } else {
    EXPECT_EQ(parsed, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HttpDateTest, testing::ValuesIn(kDateCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CacheControlCase {
  const char* name;
  std::vector<std::string> values;
  std::optional<std::int64_t> max_age;
  bool no_store;
  bool no_cache;
  bool must_revalidate;
};

const CacheControlCase kCacheControlCases[] = {
    {"MaxAge", {"max-age=600"}, 600, false, false, false},
    {"Several", {"no-cache, max-age=600, must-revalidate"}, 600, false, true, true},
    {"NamesAnyCase", {"MAX-AGE=60, No-Store"}, 60, true, false, false},
    {"QuotedValue", {"max-age=\"60\""}, 60, false, false, false},
    {"NotANumberIsStale", {"max-age=abc"}, 0, false, false, false},
    {"NoValueIsStale", {"max-age"}, 0, false, false, false},
    {"NegativeIsStale", {"max-age=-5"}, 0, false, false, false},
    {"HugeIsCapped", {"max-age=99999999999999999999"}, 2147483648, false, false, false},
    {"FirstMaxAgeCounts", {"max-age=60, max-age=10"}, 60, false, false, false},
    {"AcrossLines", {"max-age=60", "no-store"}, 60, true, false, false},
    {"CommaInsideQuotes",
     {"private, no-cache=\"Set-Cookie, max-age=1\", max-age=5"},
     5,
     false,
     true,
     false},
    {"SharedCachesOnly", {"s-maxage=100, public"}, std::nullopt, false, false, false},
    {"NameMustMatchWhole", {"xmax-age=5, no-stores"}, std::nullopt, false, false, false},
    {"EmptyParts", {" , ,no-store,"}, std::nullopt, true, false, false},
    {"Nothing", {}, std::nullopt, false, false, false},
};

class CacheControlTest : public testing::TestWithParam<CacheControlCase> {};

TEST_P(CacheControlTest, MatchesTable) {
  const CacheControlCase& c = GetParam();
  const CacheControl control = ParseCacheControl(c.values);
  EXPECT_EQ(control.max_age, c.max_age);
  EXPECT_EQ(control.no_store, c.no_store);
  EXPECT_EQ(control.no_cache, c.no_cache);
  EXPECT_EQ(control.must_revalidate, c.must_revalidate);
}

INSTANTIATE_TEST_SUITE_P(Table, CacheControlTest, testing::ValuesIn(kCacheControlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResponseHeaders, FieldsOfTheLines) {
  const std::int64_t now = Utc({2025, 6, 1, 0, 0, 0});
  const ResponseHeaders headers = ParseResponseHeaders(
      {
          {"etag", "  \"abc\"\t"},
          {"ETag", "\"second\""},
          {"Last-Modified", " Sun, 06 Nov 1994 08:49:37 GMT"},
          {"EXPIRES", "0"},
          {"Date", "Wed, 21 Oct 2015 07:28:00 GMT"},
          {"Date", "Thu, 22 Oct 2015 07:28:00 GMT"},
          {"content-type", "application/pkix-crl"},
          {"Cache-Control", "max-age=60"},
          {"cache-control", "no-store"},
          {"X-Other", "max-age=5"},
      },
      now);
  EXPECT_EQ(headers.etag, "\"abc\"");
  ASSERT_TRUE(headers.last_modified);
  EXPECT_EQ(headers.last_modified->text, "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(headers.last_modified->time, Utc({1994, 11, 6, 8, 49, 37}));
  // Present but no date: already expired, which the caller can tell from absent.
  ASSERT_TRUE(headers.expires);
  EXPECT_EQ(headers.expires->text, "0");
  EXPECT_EQ(headers.expires->time, std::nullopt);
  ASSERT_TRUE(headers.date);
  EXPECT_EQ(headers.date->time, Utc({2015, 10, 21, 7, 28, 0}));
  EXPECT_EQ(headers.content_type, "application/pkix-crl");
  EXPECT_TRUE(headers.has_cache_control);
  EXPECT_EQ(headers.cache_control.max_age, 60);
  EXPECT_TRUE(headers.cache_control.no_store);
}

TEST(ResponseHeaders, ValuesWithControlCharactersAreDropped) {
  struct Case {
    const char* name;
    std::string value;
    bool kept;
  };
  const Case cases[] = {
      {"Plain", "\"v1\"", true},
      {"Tab", "\"v\t1\"", true},
      {"LineBreak", "\"v1\"\r\nX-Injected: 1", false},
      {"Nul", std::string("\"v1\0\"", 5), false},
      {"Delete", "\"v1\x7f\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResponseHeaders headers = ParseResponseHeaders(
        {{"ETag", c.value}, {"Last-Modified", c.value}, {"Content-Type", c.value}}, 0);
    EXPECT_EQ(headers.etag.has_value(), c.kept);
    EXPECT_EQ(headers.last_modified.has_value(), c.kept);
    EXPECT_EQ(headers.content_type.has_value(), c.kept);
  }
  EXPECT_FALSE(ParseResponseHeaders({}, 0).has_cache_control);
}

}  // namespace
}  // namespace fetch
}  // namespace ostrel
