// Date: construction, comparison, text forms and conversions in several time zones.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include "OstrelSDK/Common/Values.h"

namespace OstrelSDK {
namespace Common {
namespace {

std::string Fields(const Date& d) {
  return std::to_string(d.year) + "/" + std::to_string(d.month) + "/" + std::to_string(d.day) +
         " " + std::to_string(d.hour) + ":" + std::to_string(d.minute) + ":" +
         std::to_string(d.second);
}

struct FormatCase {
  const char* name;
  Date date;
  std::string text;
  std::string date_text;
};

const FormatCase kFormatCases[] = {
    {"Default", Date(), "1990-01-01 00:00:00", "1990-01-01"},
    {"ThreeFields", Date(2009, 4, 8), "2009-04-08 00:00:00", "2009-04-08"},
    {"SmallYear", Date(5, 1, 2, 3, 4, 5), "5-01-02 03:04:05", "5-01-02"},
    {"Negative", Date(-5, -5, -1, 0, 0, 0), "-5--05--01 00:00:00", "-5--05--01"},
    {"MonthThirteen", Date(2009, 13, 1), "2009-13-01 00:00:00", "2009-13-01"},
    {"LongFields", Date(123456, 100, 999, 24, 60, 61), "123456-100-999 24:60:61", "123456-100-999"},
    {"AllMin", Date(INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN),
     "-2147483648--2147483648--2147483648 -2147483648:-2147483648:-2147483648",
     "-2147483648--2147483648--2147483648"},
    {"AllMax", Date(INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX),
     "2147483647-2147483647-2147483647 2147483647:2147483647:2147483647",
     "2147483647-2147483647-2147483647"},
};

class DateFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(DateFormatTest, MatchesTable) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(c.date.ToString(), c.text);
  EXPECT_EQ(c.date.ToStringDate(), c.date_text);
}

INSTANTIATE_TEST_SUITE_P(Table, DateFormatTest, testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CompareCase {
  const char* name;
  Date a;
  Date b;
  int cmp;
};

const CompareCase kCompareCases[] = {
    {"Equal", Date(2010, 1, 1, 0, 0, 0), Date(2010, 1, 1, 0, 0, 0), 0},
    {"YearDecides", Date(2009, 12, 31, 23, 59, 59), Date(2010, 1, 1, 0, 0, 0), -1},
    {"MonthDifference", Date(2010, 3, 1), Date(2010, 1, 1), 2},
    {"SecondDecides", Date(2010, 1, 1, 0, 0, 7), Date(2010, 1, 1, 0, 0, 2), 5},
    // Fields compare as stored: month 13 of 2009 is still in 2009.
    {"StoredNotNormalised", Date(2009, 13, 1), Date(2010, 1, 1), -1},
    {"ClampHigh", Date(INT_MAX, 1, 1), Date(INT_MIN, 1, 1), INT_MAX},
    {"ClampLow", Date(1, 1, 1, 0, 0, INT_MIN), Date(1, 1, 1, 0, 0, 1), INT_MIN},
};

class DateCompareTest : public testing::TestWithParam<CompareCase> {};

TEST_P(DateCompareTest, CmpAndOperatorsAgree) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(c.a.DateCmp(c.b), c.cmp);
  EXPECT_EQ(c.a == c.b, c.cmp == 0);
  EXPECT_EQ(c.a > c.b, c.cmp > 0);
  EXPECT_EQ(c.a < c.b, c.cmp < 0);
  EXPECT_EQ(c.a >= c.b, c.cmp >= 0);
  EXPECT_EQ(c.a <= c.b, c.cmp <= 0);
  // Antisymmetry, also where the difference does not fit an int.
  const int back = c.b.DateCmp(c.a);
  EXPECT_EQ(back > 0, c.cmp < 0);
  EXPECT_EQ(back<0, c.cmp> 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DateCompareTest, testing::ValuesIn(kCompareCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Date, CopyAndAssign) {
  const Date a(2001, 2, 3, 4, 5, 6);
  Date b(a);
  Date c;
  c = a;
  EXPECT_EQ(Fields(b), "2001/2/3 4:5:6");
  EXPECT_EQ(Fields(c), "2001/2/3 4:5:6");
}

TEST(Date, StructTmForms) {
  Date d(1, 2, 3, 4, 5, 6);
  d.SetDate(static_cast<struct tm*>(nullptr));
  d.GetDate(static_cast<struct tm*>(nullptr));
  EXPECT_EQ(Fields(d), "1/2/3 4:5:6");

  struct tm t {};
  t.tm_year = 109;
  t.tm_mon = 3;
  t.tm_mday = 28;
  t.tm_hour = 5;
  t.tm_min = 42;
  t.tm_sec = 22;
  t.tm_wday = 77;
  d.SetDate(&t);
  EXPECT_EQ(Fields(d), "2009/4/28 5:42:22");

  struct tm out {};
  out.tm_wday = 5;
  out.tm_yday = 300;
  out.tm_isdst = 1;
  Date(2009, 13, 31, 25, 61, 62).GetDate(&out);
  EXPECT_EQ(out.tm_year, 109);
  EXPECT_EQ(out.tm_mon, 12);
  EXPECT_EQ(out.tm_mday, 31);
  EXPECT_EQ(out.tm_hour, 25);
  EXPECT_EQ(out.tm_min, 61);
  EXPECT_EQ(out.tm_sec, 62);
  EXPECT_EQ(out.tm_wday, 5);
  EXPECT_EQ(out.tm_yday, 300);
  EXPECT_EQ(out.tm_isdst, 1);
}

TEST(Date, StructTmExtremesClampInsteadOfOverflowing) {
  struct tm t {};
  t.tm_year = INT_MAX;
  t.tm_mon = INT_MAX;
  Date d;
  d.SetDate(&t);
  EXPECT_EQ(d.year, INT_MAX);
  EXPECT_EQ(d.month, INT_MAX);

  Date(INT_MIN, INT_MIN, 1).GetDate(&t);
  EXPECT_EQ(t.tm_year, INT_MIN);
  EXPECT_EQ(t.tm_mon, INT_MIN);
}

// Sets TZ for the lifetime of the object and restores it after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

struct ZoneCase {
  const char* name;
  const char* zone;
  long long seconds;
  const char* local;  // the local time of seconds, as `date` prints it
};

const ZoneCase kZoneCases[] = {
    {"Utc", "UTC", 1240000000, "2009-04-17 20:26:40"},
    {"UtcEpoch", "UTC", 0, "1970-01-01 00:00:00"},
    {"UtcNegative", "UTC", -86401, "1969-12-30 23:59:59"},
    {"ShanghaiSpring", "Asia/Shanghai", 1240000000, "2009-04-18 04:26:40"},
    {"ShanghaiWinter", "Asia/Shanghai", 1230000000, "2008-12-23 10:40:00"},
    {"NewYorkSummer", "America/New_York", 1240000000, "2009-04-17 16:26:40"},
    {"NewYorkWinter", "America/New_York", 1230000000, "2008-12-22 21:40:00"},
    {"NewYorkBefore1970", "America/New_York", -1000000000, "1938-04-24 18:13:20"},
};

class DateZoneTest : public testing::TestWithParam<ZoneCase> {};

TEST_P(DateZoneTest, SecondsToLocalAndBack) {
  const ZoneCase& c = GetParam();
  ScopedTimeZone zone(c.zone);
  Date d(1, 1, 1);
  d.SetDate(c.seconds);
  EXPECT_EQ(d.ToString(), c.local);
  EXPECT_EQ(d.GetDate(), c.seconds);
}

INSTANTIATE_TEST_SUITE_P(Table, DateZoneTest, testing::ValuesIn(kZoneCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Date, RoundTripsThroughAYearWithDaylightSaving) {
  ScopedTimeZone zone("America/New_York");
  // Every 97 minutes through 2021, skipping the hour that occurs twice at the autumn
  // change (2021-11-07 01:00 to 02:00 local, 05:00 to 07:00 UTC).
  const long long start = 1609459200;  // 2021-01-01 00:00:00 UTC
  const long long ambiguous_from = 1636261200;
  const long long ambiguous_to = 1636268400;
  int checked = 0;
  for (long long s = start; s < start + 365LL * 86400; s += 97 * 60) {
    if (s >= ambiguous_from && s < ambiguous_to) continue;
    Date d;
    d.SetDate(s);
    ASSERT_EQ(d.GetDate(), s) << d.ToString();
    ++checked;
  }
  EXPECT_GT(checked, 5000);
}

TEST(Date, GetDateNormalisesWithoutChangingTheDate) {
  ScopedTimeZone zone("UTC");
  Date thirteen(2009, 13, 1);
  EXPECT_EQ(thirteen.GetDate(), Date(2010, 1, 1).GetDate());
  EXPECT_EQ(thirteen.month, 13);
  EXPECT_EQ(Date(2010, 0, 1).GetDate(), Date(2009, 12, 1).GetDate());
  EXPECT_EQ(Date(2010, -11, 1).GetDate(), Date(2009, 1, 1).GetDate());
}

TEST(Date, UnrepresentableGivesMinusOne) {
  ScopedTimeZone zone("UTC");
  EXPECT_EQ(Date(INT_MIN, 1, 1).GetDate(), -1);
  EXPECT_EQ(Date(INT_MAX, INT_MAX, 1).GetDate(), -1);
  EXPECT_EQ(Date(INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN).GetDate(), -1);
}

TEST(Date, SetDateOfUnconvertibleSecondsLeavesDate) {
  Date d(1, 2, 3);
  d.SetDate(LLONG_MAX);
  EXPECT_EQ(Fields(d), "1/2/3 0:0:0");
}

TEST(Date, NowIsOrderedAndCurrent) {
  const Date first = Date::Now();
  const Date second = Date::Now();
  EXPECT_LE(first, second);
  Date check = first;
  const long long now = static_cast<long long>(std::time(nullptr));
  EXPECT_LE(now - check.GetDate(), 5);
  EXPECT_GE(first.year, 2024);
}

}  // namespace
}  // namespace Common
}  // namespace OstrelSDK
