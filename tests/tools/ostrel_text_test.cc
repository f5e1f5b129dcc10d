// The tool's text helpers: message formatting, the library's errors in words, and times
// in local time with their offset, in UTC and in RFC 3339.

#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Values.h"
#include "ostrel/error_text.h"
#include "ostrel/i18n.h"
#include "ostrel/terminal_text.h"
#include "ostrel/time_text.h"

namespace {

using OstrelSDK::Common::Date;
using OstrelSDK::Common::ExceptionItem;
using OstrelSDK::Common::OstrelException;

TEST(Format, FillsDirectivesInOrderOrByNumber) {
  const struct {
    const char* message;
    std::initializer_list<std::string> values;
    std::string formatted;
  } cases[] = {
      {"%s: not a CRL", {"a.crl"}, "a.crl: not a CRL"},
      {"%s and %s", {"one", "two"}, "one and two"},
      {"%2$s before %1$s", {"one", "two"}, "two before one"},
      {"100%% of %s", {"it"}, "100% of it"},
      {"%s and %s", {"one"}, "one and %s"},
      {"%3$s", {"one"}, "%3$s"},
      {"a value with %s in it", {"%s"}, "a value with %s in it"},
      {"trailing %", {}, "trailing %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ostrel::Format(c.message, c.values), c.formatted);
  }
}

TEST(ErrorText, EveryPredefinedItemHasAPhraseOfItsOwn) {
  const ExceptionItem* const items[] = {
      &OstrelException::UNKNOWN,         &OstrelException::ASSERTFAILED,
      &OstrelException::NULLPOINTER,     &OstrelException::ALLOCMEMORY,
      &OstrelException::CODING,          &OstrelException::USERCANCLE,
      &OstrelException::CERTFORMAT,      &OstrelException::CERTEXPIRED,
      &OstrelException::OPENFILE,        &OstrelException::UNSPPORTOP,
      &OstrelException::CERTCHAINVERIFY, &OstrelException::CRLFORMAT,
      &OstrelException::RSAPRIKEYFORMAT, &OstrelException::RSAPUBKEYFORMAT,
      &OstrelException::CERTSTATUS};
  std::set<std::string> phrases;
  for (const ExceptionItem* item : items) {
    SCOPED_TRACE(item->code);
    const std::string phrase = ostrel::ItemPhrase(item->code);
    EXPECT_FALSE(phrase.empty());
    for (const char c : phrase) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << phrase;
    phrases.insert(phrase);
    EXPECT_EQ(ostrel::ErrorText(OstrelException(*item)),
              phrase + " (error " + std::to_string(item->code) + ")");
  }
  EXPECT_EQ(phrases.size(), 15u);
  EXPECT_EQ(ostrel::ItemPhrase(-10016), "");
}

TEST(ErrorText, KeepsTheDetailsAndTheCode) {
  OstrelException two_details(OstrelException::CRLFORMAT);
  two_details.AppendDetail("entry 2").AppendDetail("bad time");
  OstrelException overwritten(OstrelException::OPENFILE);
  overwritten.OverWriteDetail("no such thing");
  OstrelException hex(OstrelException::CODING);
  // HEX解码时遇到非法字符, the library's GBK detail, then the character.
  hex.AppendDetail("HEX\xbd\xe2\xc2\xeb\xca\xb1\xd3\xf6\xb5\xbd\xb7\xc7\xb7\xa8\xd7\xd6\xb7\xfbG");
  const struct {
    const char* name;
    OstrelException error;
    std::string text;
  } cases[] = {
      {"OneDetail", OstrelException(OstrelException::CERTFORMAT).AppendDetail("header too long"),
       "not a certificate: header too long (error -10007)"},
      {"TwoDetails", two_details, "not a CRL: entry 2; bad time (error -10012)"},
      {"BracketsInADetail",
       OstrelException(OstrelException::CERTFORMAT).AppendDetail("PEM block [x] broken"),
       "not a certificate: PEM block [x] broken (error -10007)"},
      {"EmptyDetail", OstrelException(OstrelException::CERTFORMAT).AppendDetail(""),
       "not a certificate (error -10007)"},
      {"Overwritten", overwritten, "cannot open the file: no such thing (error -10009)"},
      {"LibraryDetailInWords", hex, "not valid encoded text: not a hex digit: G (error -10005)"},
      {"NotPredefined", OstrelException(-7, "custom trouble"), "custom trouble (error -7)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ostrel::ErrorText(c.error), c.text);
  }
}

// In Chinese, each item's phrase is the library's own text of the item, in UTF-8.
TEST(ErrorText, ChinesePhrasesAreTheLibrarysOwnTexts) {
  ASSERT_NE(std::setlocale(LC_ALL, "zh_CN.UTF-8"), nullptr)
      << "the zh_CN.UTF-8 locale is missing: .ci/install-deps generates it";
  ASSERT_NE(bindtextdomain("ostrel", OSTREL_LOCALE_DIR), nullptr);
  const ExceptionItem* const items[] = {
      &OstrelException::UNKNOWN,         &OstrelException::ASSERTFAILED,
      &OstrelException::NULLPOINTER,     &OstrelException::ALLOCMEMORY,
      &OstrelException::CODING,          &OstrelException::USERCANCLE,
      &OstrelException::CERTFORMAT,      &OstrelException::CERTEXPIRED,
      &OstrelException::OPENFILE,        &OstrelException::UNSPPORTOP,
      &OstrelException::CERTCHAINVERIFY, &OstrelException::CRLFORMAT,
      &OstrelException::RSAPRIKEYFORMAT, &OstrelException::RSAPUBKEYFORMAT,
      &OstrelException::CERTSTATUS};
  for (const ExceptionItem* item : items) {
    SCOPED_TRACE(item->code);
    EXPECT_EQ(ostrel::ItemPhrase(item->code), ostrel::GbkToUtf8(item->message));
  }
  EXPECT_EQ(ostrel::ErrorText(
                OstrelException(OstrelException::CRLFORMAT).AppendDetail("header too long")),
            "黑名单编码格式错误: header too long (错误 -10012)");
  {
    // Texts made for JSON stay English, nested scopes too, and the language comes back.
    ostrel::EnglishMessages outer;
    {
      ostrel::EnglishMessages inner;
      EXPECT_EQ(ostrel::ItemPhrase(OstrelException::CERTFORMAT.code), "not a certificate");
    }
    EXPECT_EQ(ostrel::ItemPhrase(OstrelException::CERTFORMAT.code), "not a certificate");
  }
  EXPECT_EQ(ostrel::ItemPhrase(OstrelException::CERTFORMAT.code),
            ostrel::GbkToUtf8(OstrelException::CERTFORMAT.message));
  std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(ostrel::ItemPhrase(OstrelException::CRLFORMAT.code), "not a CRL");
}

// Seconds of a UTC time.
long long Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<long long>(timegm(&t));
}

// In one test, in order: the UTC styles switch the process to UTC for good.
TEST(TimeText, LocalWithOffsetThenUtcThenRfc3339) {
  setenv("TZ", "America/New_York", 1);
  tzset();
  const long long winter = Utc(2026, 12, 25, 21, 41, 9);
  const long long summer = Utc(2025, 7, 1, 12, 0, 0);
  const long long before_1970 = Utc(1950, 6, 30, 20, 0, 0);
  ASSERT_EQ(ostrel::CurrentTimeStyle(), ostrel::TimeStyle::kLocal);
  EXPECT_EQ(ostrel::TimeText(winter), "2026-12-25 16:41:09 -05:00");
  EXPECT_EQ(ostrel::TimeText(summer), "2025-07-01 08:00:00 -04:00");
  EXPECT_EQ(ostrel::TimeText(before_1970), "1950-06-30 16:00:00 -04:00");
  Date local;
  local.SetDate(summer);
  EXPECT_EQ(ostrel::TimeText(local), "2025-07-01 08:00:00 -04:00");
  EXPECT_EQ(ostrel::Rfc3339Time(winter), "2026-12-25T21:41:09Z");

  // A Date shows what its instant shows, in whatever order Dates come (the text of a Date
  // reuses the offset of the hour before): every 10 minutes through both daylight-saving
  // changes of 2025, forwards then backwards, but for the hour that happens twice.
  const long long spring = Utc(2025, 3, 9, 7, 0, 0);   // 03:00 EDT, an hour skipped before
  const long long autumn = Utc(2025, 11, 2, 6, 0, 0);  // 01:00 EST, 01:00-02:00 twice
  std::vector<long long> instants;
  for (const long long change : {spring, autumn}) {
    for (long long at = change - 3 * 3600; at <= change + 3 * 3600; at += 600) {
      if (change == autumn && at >= change - 3600 && at < change + 3600) continue;
      instants.push_back(at);
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < instants.size(); ++i) {
      const long long at = instants[pass == 0 ? i : instants.size() - 1 - i];
      Date date;
      date.SetDate(at);
      EXPECT_EQ(ostrel::TimeText(date), ostrel::TimeText(at)) << at;
    }
  }
  Date repeated;  // 01:30, which New York lives through twice: one of its two offsets
  repeated.SetDate(autumn - 1800);
  const std::string shown = ostrel::TimeText(repeated);
  EXPECT_TRUE(shown == "2025-11-02 01:30:00 -04:00" || shown == "2025-11-02 01:30:00 -05:00")
      << shown;

  ostrel::SetTimeStyle(ostrel::TimeStyle::kUtc);
  EXPECT_EQ(ostrel::TimeText(winter), "2026-12-25 21:41:09 +00:00");
  Date utc;
  utc.SetDate(summer);  // now in UTC fields
  EXPECT_EQ(ostrel::TimeText(utc), "2025-07-01 12:00:00 +00:00");
  EXPECT_EQ(ostrel::TimeText(Date(9999, 12, 31, 23, 59, 59)), "9999-12-31 23:59:59 +00:00");

  ostrel::SetTimeStyle(ostrel::TimeStyle::kRfc3339);
  EXPECT_EQ(ostrel::TimeText(winter), "2026-12-25T21:41:09Z");
  EXPECT_EQ(ostrel::TimeText(utc), "2025-07-01T12:00:00Z");
  EXPECT_EQ(ostrel::TimeText(before_1970), "1950-06-30T20:00:00Z");
}

}  // namespace
