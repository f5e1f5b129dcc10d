// The compact store against the library's sorted store: the same CRLs (made here, read
// by the tool's CRL module into both) and the same queries give the same answers, entry
// for entry; then the store's own behaviour (entries held aside, rounds of Adds, the raw
// path, copies, Clear) against a std::map model.

#include "crlindex/compact_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/Revocation.h"
#include "openssl/openssl_crl.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ostrel::crlindex::CompactX509CRLEntries;
using ostrel::crlindex::EntryFlags;
using ostrel::crlindex::RawEntry;
using ostrel::crlindex::SerialKey;
using OstrelSDK::Common::Date;
using OstrelSDK::Common::MapX509CRLEntries;
using OstrelSDK::Common::SortedX509CRLEntries;
using OstrelSDK::Common::X509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

// --- CRLs by hand ----------------------------------------------------------------------

Bytes Length(std::size_t n) {
  if (n < 0x80) return {static_cast<unsigned char>(n)};
  Bytes octets;
  for (; n != 0; n >>= 8) octets.insert(octets.begin(), static_cast<unsigned char>(n));
  octets.insert(octets.begin(), static_cast<unsigned char>(0x80 | octets.size()));
  return octets;
}

void Append(Bytes& out, const Bytes& part) { out.insert(out.end(), part.begin(), part.end()); }

Bytes Tlv(unsigned char tag, const Bytes& content) {
  Bytes out = {tag};
  Append(out, Length(content.size()));
  Append(out, content);
  return out;
}

Bytes Seq(std::initializer_list<Bytes> parts) {
  Bytes content;
  for (const Bytes& part : parts) Append(content, part);
  return Tlv(0x30, content);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// UTCTime or GeneralizedTime of seconds since 1970.
Bytes Time(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  const int year = utc.tm_year + 1900;
  if (year >= 1950 && year < 2050) {
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", year % 100, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return Tlv(0x17, Text(text));
  }
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", year, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return Tlv(0x18, Text(text));
}

struct MadeEntry {
  Bytes integer;  // INTEGER content octets
  std::int64_t seconds;
  int reason;  // -1: no reasonCode extension
};

Bytes EntryDer(const MadeEntry& e) {
  Bytes extensions;
  if (e.reason >= 0) {
    const Bytes reason = Seq({Tlv(0x06, {0x55, 0x1D, 0x15}),
                              Tlv(0x04, {0x0A, 0x01, static_cast<unsigned char>(e.reason)})});
    extensions = Seq({reason});
  }
  return Seq({Tlv(0x02, e.integer), Time(e.seconds), extensions});
}

// A CRL listing entries in the order given (its signature is not checked here).
Bytes CrlOf(const std::vector<MadeEntry>& entries) {
  Bytes list;
  for (const MadeEntry& e : entries) Append(list, EntryDer(e));
  const Bytes algorithm = Seq({Tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02})});
  const Bytes name = Seq({Tlv(0x31, Seq({Tlv(0x06, {0x55, 0x04, 0x03}), Tlv(0x0C, Text("CA"))}))});
  const Bytes tbs = Seq({Tlv(0x02, {0x01}), algorithm, name, Time(1735689600), Time(2051222400),
                         entries.empty() ? Bytes() : Tlv(0x30, list)});
  return Seq({tbs, algorithm, Tlv(0x03, {0x00, 0x30, 0x00})});
}

// A minimal INTEGER content: the sign octet only where the value needs it.
Bytes Minimal(Bytes content) {
  while (content.size() > 1 && ((content[0] == 0x00 && (content[1] & 0x80) == 0) ||
                                (content[0] == 0xFF && (content[1] & 0x80) != 0))) {
    content.erase(content.begin());
  }
  return content;
}

// --- the CRLs the differential test reads ----------------------------------------------

struct CrlCase {
  const char* name;
  std::vector<MadeEntry> entries;
};

std::int64_t RandomTime(std::mt19937_64& rng) {
  // 1950 to 2120: UTCTime and GeneralizedTime, both sides of 1970 and of 2038, DST changes.
  return -631152000 + static_cast<std::int64_t>(rng() % 5364662400ull);
}

MadeEntry RandomEntry(std::mt19937_64& rng, std::size_t max_length) {
  Bytes integer(1 + rng() % max_length);
  for (unsigned char& b : integer) b = static_cast<unsigned char>(rng());
  return {Minimal(integer), RandomTime(rng), static_cast<int>(rng() % 12) - 1};
}

void PrintTo(const CrlCase& c, std::ostream* os) { *os << c.name; }

std::vector<CrlCase> CrlCases() {
  std::vector<CrlCase> cases;
  std::mt19937_64 rng(18);
  {
    CrlCase c{"RandomLengthsAndSigns", {}};
    for (int i = 0; i < 4000; ++i) c.entries.push_back(RandomEntry(rng, 22));
    cases.push_back(c);
  }
  {
    // Sixteen-byte positive serials, issuer-sorted, as most lists come.
    CrlCase c{"SortedSixteenBytes", {}};
    std::vector<Bytes> serials;
    for (int i = 0; i < 3000; ++i) {
      Bytes s(16);
      for (unsigned char& b : s) b = static_cast<unsigned char>(rng());
      s[0] = static_cast<unsigned char>(s[0] | 0x01) & 0x7F;
      serials.push_back(s);
    }
    std::sort(serials.begin(), serials.end());
    for (const Bytes& s : serials) c.entries.push_back({s, RandomTime(rng), 1});
    cases.push_back(c);
  }
  {
    // Equal serials, with equal and with different dates and reasons, in and out of order.
    CrlCase c{"DuplicateSerials", {}};
    for (int i = 0; i < 1500; ++i) {
      MadeEntry e = RandomEntry(rng, 3);
      c.entries.push_back(e);
      if (i % 3 == 0) c.entries.push_back(e);
      if (i % 5 == 0) {
        e.reason = 4;
        c.entries.push_back(e);
      }
    }
    cases.push_back(c);
  }
  {
    // Sign octets, leading zero magnitude bytes of negatives (FF 00 is -0100), the most
    // negative values of their length, zero, and serials sharing their first eight bytes.
    CrlCase c{"SignsAndLeadingZeros", {}};
    const Bytes fixed[] = {
        {0x00},       {0x00, 0x80}, {0x00, 0xFF, 0xFF}, {0xFF}, {0x80}, {0xFF, 0x00},
        {0xFF, 0x7F}, {0x80, 0x00}, {0xFF, 0x00, 0x00}, {0x7F}, {0x01}, {0x00, 0x80, 0x00}};
    for (const Bytes& b : fixed) c.entries.push_back({b, 1700000000, 2});
    for (int i = 0; i < 600; ++i) {
      Bytes s = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
      const std::size_t extra = rng() % 12;
      for (std::size_t k = 0; k < extra; ++k) s.push_back(static_cast<unsigned char>(rng()));
      if (i % 2 == 0) s[0] = 0xED;  // negative, same tails
      c.entries.push_back({Minimal(s), RandomTime(rng), static_cast<int>(i % 11)});
    }
    cases.push_back(c);
  }
  {
    // Revocation times that share a few values, as lists issued in batches have.
    CrlCase c{"FewDistinctTimes", {}};
    const std::int64_t times[] = {1700000000, 1700000001, 1699999999, 1710054000};
    for (int i = 0; i < 2000; ++i) {
      MadeEntry e = RandomEntry(rng, 9);
      e.seconds = times[i % 4];
      c.entries.push_back(e);
    }
    cases.push_back(c);
  }
  return cases;
}

// A query in another spelling: lower case, separators between some bytes.
std::string Respell(const std::string& text, std::mt19937_64& rng) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (rng() % 2 != 0 && ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch + 0x20);
    out += ch;
    if (i % 2 == 1 && rng() % 3 == 0) out += " :\t\r\n"[rng() % 5];
  }
  return out;
}

void ExpectSameEntry(const X509CRLEntry& got, const X509CRLEntry& want) {
  EXPECT_EQ(got.serialNumber, want.serialNumber);
  EXPECT_EQ(got.revocationDate.ToString(), want.revocationDate.ToString());
  EXPECT_EQ(got.reasonCode, want.reasonCode);
  EXPECT_EQ(got.Empty(), want.Empty());
  EXPECT_EQ(got.IsRevoked(), want.IsRevoked());
}

// A random serial's normal-form text, mostly absent from the lists.
std::string RandomEntryText(std::mt19937_64& rng) {
  Bytes magnitude(1 + rng() % 22);
  for (unsigned char& b : magnitude) b = static_cast<unsigned char>(rng());
  return ostrel::crlindex::NormalSerialText(magnitude.data(), magnitude.size(), rng() % 4 == 0);
}

// True when the entries differ in date or reason.
bool Distinct(const std::vector<X509CRLEntry>& entries) {
  for (const X509CRLEntry& e : entries) {
    if (e.reasonCode != entries[0].reasonCode || !(e.revocationDate == entries[0].revocationDate)) {
      return true;
    }
  }
  return false;
}

class CompactDifferentialTest : public testing::TestWithParam<CrlCase> {
 protected:
  static void SetUpTestSuite() {
    // Local time with daylight saving, so that some revocation times are ambiguous.
    setenv("TZ", "America/New_York", 1);
    tzset();
  }
};

TEST_P(CompactDifferentialTest, FindAnswersAsTheSortedStore) {
  const CrlCase& c = GetParam();
  const ostrel::OpenSslCrl crl(CrlOf(c.entries));
  SortedX509CRLEntries sorted;
  CompactX509CRLEntries compact;
  crl.GetEntries(sorted);
  crl.GetEntries(compact);
  EXPECT_EQ(compact.AsideCount(), 0u);  // the module's serials and dates all fit

  // Serial texts stored with more than one distinct entry: the sorted store gives any one
  // of them, the compact store the last in list order.
  std::map<std::string, std::vector<X509CRLEntry>> by_serial;
  for (auto it = sorted.GetBegin(); it != sorted.GetEnd(); ++it) {
    by_serial[it->serialNumber].push_back(*it);
  }
  MapX509CRLEntries last;  // the last entry of each serial text
  crl.GetEntries(last);

  std::mt19937_64 rng(7);
  std::vector<std::string> queries;
  for (const auto& [serial, entries] : by_serial) {
    queries.push_back(serial);
    queries.push_back(Respell(serial, rng));
    queries.push_back(serial + "00");                        // longer
    queries.push_back("00" + serial);                        // a leading zero byte more
    queries.push_back(serial.substr(0, serial.size() - 2));  // shorter, maybe empty
    queries.push_back(serial[0] == '-' ? serial.substr(1) : "-" + serial);  // other sign
  }
  for (int i = 0; i < 2000; ++i) queries.push_back(RandomEntryText(rng));
  std::size_t hits = 0;
  for (const std::string& q : queries) {
    SCOPED_TRACE("query '" + q + "'");
    const X509CRLEntry want = sorted.Find(q);
    const X509CRLEntry got = compact.Find(q);
    hits += got.Empty() ? 0 : 1;
    const auto same = by_serial.find(want.serialNumber);
    const bool ambiguous = same != by_serial.end() && Distinct(same->second);
    if (!ambiguous) {
      ExpectSameEntry(got, want);
      continue;
    }
    // Several different entries under the text: the same serial found, and the last one.
    EXPECT_EQ(got.serialNumber, want.serialNumber);
    ExpectSameEntry(got, last.Find(q));
  }
  EXPECT_GE(hits, by_serial.size() * 2);  // every stored serial, in both spellings
}

INSTANTIATE_TEST_SUITE_P(Crls, CompactDifferentialTest, testing::ValuesIn(CrlCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the store on its own ----------------------------------------------------------------

X509CRLEntry EntryOf(const std::string& serial, int reason, const Date& date = Date()) {
  X509CRLEntry e;
  e.serialNumber = serial;
  e.reasonCode = reason;
  e.revocationDate = date;
  return e;
}

class CompactStoreTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", "America/New_York", 1);
    tzset();
  }
  // Adds every entry to both stores, then AddFinal on both.
  void Fill(const std::vector<X509CRLEntry>& entries) {
    for (const X509CRLEntry& e : entries) {
      compact.Add(e);
      sorted.Add(e);
    }
    compact.AddFinal();
    sorted.AddFinal();
  }
  void ExpectAsSorted(const std::vector<std::string>& queries) {
    for (const std::string& q : queries) {
      SCOPED_TRACE("query '" + q + "'");
      ExpectSameEntry(compact.Find(q), sorted.Find(q));
    }
  }
  CompactX509CRLEntries compact;
  SortedX509CRLEntries sorted;
};

// Texts outside the normal form (lower case, colons, odd digit counts, "0x", empty) and
// dates that local seconds cannot give back are held aside and answered exactly.
TEST_F(CompactStoreTest, EntriesOutsideTheCompactFormAnswerAsSorted) {
  Fill({EntryOf("0A1B", 1), EntryOf("00A1", 1), EntryOf("0a1b", 2), EntryOf("0A:1C", 3),
        EntryOf("ABC", 5), EntryOf("0x0102", 6), EntryOf("", 4), EntryOf("-", 9),
        EntryOf("0D", 1, Date(2025, 13, 40, 25, 61, 61)),  // fields out of range
        EntryOf("0E", 1, Date(2025, 3, 9, 2, 30, 0)),      // in the spring-forward gap
        EntryOf("0F", 7, Date(2025, 11, 2, 1, 30, 0)),     // the autumn overlap: either
        EntryOf("10", 8, Date(2025, 6, 1, 12, 0, 0)),
        EntryOf("12", 2, Date(-1, 12, 31, 10, 0, 0))});  // a day whose key is -1
  EXPECT_EQ(compact.AsideCount(), 8u);
  ExpectAsSorted({"0A1B", "0a:1b", "0A 1B",  "00A1",   "00:a1", "A1", "0A1",  "0A:1C", "0A1C",
                  "ABC",  "abc",   "0x0102", "0X0102", "0102",  "",   ": \t", "-",     "0D",
                  "0d",   "0E",    "0F",     "10",     "11",    "12", "-0D"});
  EXPECT_EQ(compact.Size(), 13u);
}

// Rounds of Adds with AddFinal between them: later entries win over earlier ones under the
// same serial, whether each sits in the tables or aside.
TEST_F(CompactStoreTest, LaterRoundsReplaceEarlierEntries) {
  const Date good(2024, 5, 6, 7, 8, 9);
  const Date bad(2024, 2, 31, 7, 8, 9);  // not a day: held aside
  compact.Add(EntryOf("01", 1, good));
  compact.Add(EntryOf("02", 1, bad));
  compact.Add(EntryOf("03", 1, good));
  compact.AddFinal();
  EXPECT_EQ(compact.Find("01").reasonCode, 1);
  compact.Add(EntryOf("01", 2, bad));   // aside, newer than the table's
  compact.Add(EntryOf("02", 3, good));  // table, newer than the aside one
  compact.Add(EntryOf("04", 4, good));
  compact.AddFinal();
  const struct {
    const char* serial;
    int reason;
    Date date;
  } want[] = {{"01", 2, bad}, {"02", 3, good}, {"03", 1, good}, {"04", 4, good}};
  for (const auto& w : want) {
    SCOPED_TRACE(w.serial);
    const X509CRLEntry got = compact.Find(w.serial);
    EXPECT_EQ(got.reasonCode, w.reason);
    EXPECT_TRUE(got.revocationDate == w.date) << got.revocationDate.ToString();
  }
  EXPECT_EQ(compact.Size(), 4u);
  EXPECT_EQ(compact.AsideCount(), 1u);
  // And back again: the table entry newest, added after a capacity hint.
  compact.Reserve(10, 1);
  compact.AddFinal();
  EXPECT_EQ(compact.Find("03").reasonCode, 1);
  compact.Reserve(10, 1);
  compact.Add(EntryOf("01", 5, good));
  compact.AddFinal();
  EXPECT_EQ(compact.Find("03").reasonCode, 1);
  EXPECT_EQ(compact.Find("01").reasonCode, 5);
  EXPECT_EQ(compact.AsideCount(), 0u);
}

// The raw path against a std::map model: random lengths (both sides of the eight-byte
// prefix), both signs, equal serials (the last added wins), times across the whole int64
// range (eight-byte offsets) and within a narrow one (four-byte offsets); ForEach walks
// in (sign, length, bytes) order.
TEST_F(CompactStoreTest, RawPathAgreesWithAModel) {
  struct Case {
    const char* name;
    std::size_t max_length;
    bool wide_times;
    bool in_order;
    std::size_t shared;  // leading bytes all serials share
    bool rounds;         // AddFinal halfway too
    int count = 20000;   // more than 65536 of one length: the first radix pass apart
    bool fixed = false;  // every serial max_length bytes
    // All but one serial in a thousand share their first six bytes: the others put the
    // first radix pass on the top bits, so nearly all fall in one bucket, sorted apart.
    bool clustered = false;
  };
  const Case cases[] = {{"ShortNarrow", 3, false, false, 0, false},
                        {"LongWide", 40, true, false, 0, false},
                        {"MixedNarrowInOrder", 17, false, true, 0, false},
                        {"Huge", 100, false, false, 0, false},
                        {"SharedPrefixInRounds", 12, false, false, 9, true},
                        {"SharedLongPrefixInOrder", 4, true, true, 20, true},
                        {"ManySixteenBytes", 16, false, false, 0, false, 150000, true},
                        {"Clustered", 16, false, false, 0, false, 150000, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(c.max_length);
    using Key = std::pair<bool, std::pair<std::size_t, Bytes>>;  // sign, length, bytes
    std::map<Key, RawEntry> model;
    std::vector<Key> keys;
    for (int i = 0; i < c.count; ++i) {
      Bytes b(c.shared + (c.fixed ? c.max_length : 1 + rng() % c.max_length));
      for (unsigned char& x : b) x = static_cast<unsigned char>(rng() % 4 == 0 ? 0 : rng());
      for (std::size_t k = 0; k < c.shared; ++k) b[k] = static_cast<unsigned char>(0xA0 + k);
      if (c.clustered && rng() % 1000 != 0) std::fill(b.begin(), b.begin() + 6, 0x42);
      if (i % 4 == 3 && !keys.empty()) b = keys[rng() % keys.size()].second.second;  // repeat
      keys.push_back({rng() % 5 == 0, {b.size(), b}});
    }
    if (c.in_order) std::sort(keys.begin(), keys.end());
    CompactX509CRLEntries store;
    store.Reserve(keys.size(), 16);
    std::size_t added = 0;
    for (const Key& k : keys) {
      if (c.rounds && ++added == keys.size() / 2) {
        store.AddFinal();
        // What is in so far is found; the tables are taken apart again by the next Add.
        EXPECT_TRUE(
            store.FindRaw(keys[0].second.second.data(), keys[0].second.first, keys[0].first).found);
      }
      RawEntry e;
      e.found = true;
      e.seconds = c.wide_times ? static_cast<std::int64_t>(rng())
                               : 1600000000 + static_cast<std::int64_t>(rng() % 100000000);
      e.reason = static_cast<std::int32_t>(rng());
      e.flags = static_cast<std::uint8_t>(rng());
      const Bytes& b = k.second.second;
      store.AddRaw(b.data(), b.size(), k.first, e.seconds, e.reason, e.flags);
      model[k] = e;
    }
    store.AddFinal();
    EXPECT_FALSE(store.HasPending());
    ASSERT_EQ(store.Size(), model.size());
    for (const auto& [k, want] : model) {
      const Bytes& b = k.second.second;
      const RawEntry got = store.FindRaw(b.data(), b.size(), k.first);
      ASSERT_TRUE(got.found);
      EXPECT_EQ(got.seconds, want.seconds);
      EXPECT_EQ(got.reason, want.reason);
      EXPECT_EQ(got.flags, want.flags);
      const RawEntry by_text =
          store.FindNormal(ostrel::crlindex::NormalSerialText(b.data(), b.size(), k.first));
      EXPECT_TRUE(by_text.found);
      EXPECT_EQ(by_text.seconds, want.seconds);
      // Off by one in the last byte, one byte more or less: absent unless the model has it.
      Bytes other = b;
      other.back() ^= 1;
      EXPECT_EQ(store.FindRaw(other.data(), other.size(), k.first).found,
                model.count({k.first, {other.size(), other}}) != 0);
      other = b;
      other.push_back(0);
      EXPECT_EQ(store.FindRaw(other.data(), other.size(), k.first).found,
                model.count({k.first, {other.size(), other}}) != 0);
    }
    auto expected = model.begin();
    std::size_t visited = 0;
    store.ForEach([&](const SerialKey& key, const RawEntry& entry) {
      ASSERT_NE(expected, model.end());
      EXPECT_EQ(key.negative, expected->first.first);
      EXPECT_EQ(Bytes(key.bytes, key.bytes + key.length), expected->first.second.second);
      EXPECT_EQ(entry.seconds, expected->second.seconds);
      ++expected;
      ++visited;
    });
    EXPECT_EQ(visited, model.size());
  }
}

// The normal form's parse, sixteen digits at a time, then eight, then one pair at a time,
// against a digit-by-digit model: every byte value in every place of texts whose length
// leaves a tail of each size, with and without the sign.
TEST(NormalSerialTest, ParseTakesExactlyTheNormalForm) {
  const std::string digits = "0123456789ABCDEF";
  const auto value = [](unsigned char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  for (const std::size_t length : {2u, 8u, 10u, 16u, 22u, 24u, 32u, 42u}) {
    for (const bool sign : {false, true}) {
      std::string base;
      for (std::size_t i = 0; i < length; ++i) base += digits[(i * 7 + length) % 16];
      for (std::size_t at = 0; at < length; ++at) {
        for (int c = 0; c < 256; ++c) {
          std::string text = base;
          text[at] = static_cast<char>(c);
          if (sign) text.insert(text.begin(), '-');
          std::vector<unsigned char> bytes;
          bool negative = !sign;
          const bool parsed = ostrel::crlindex::ParseNormalSerial(text, bytes, negative);
          ASSERT_EQ(parsed, value(static_cast<unsigned char>(c)) >= 0)
              << "length " << length << " at " << at << " byte " << c;
          if (!parsed) continue;
          ASSERT_EQ(negative, sign);
          ASSERT_EQ(bytes.size(), length / 2);
          const std::string body = sign ? text.substr(1) : text;
          for (std::size_t i = 0; i < bytes.size(); ++i) {
            ASSERT_EQ(bytes[i], value(static_cast<unsigned char>(body[2 * i])) * 16 +
                                    value(static_cast<unsigned char>(body[2 * i + 1])));
          }
        }
      }
    }
  }
}

TEST_F(CompactStoreTest, RawAddRefusesAnEmptySerial) {
  const unsigned char none[1] = {};
  EXPECT_THROW(compact.AddRaw(none, 0, false, 0, 0, 0), std::invalid_argument);
  compact.AddFinal();
  EXPECT_EQ(compact.Size(), 0u);
}

// The flags bits and the seconds come back through the raw lookup of entries added
// through either path; the interface gives the local Date of the seconds.
TEST_F(CompactStoreTest, RawAndInterfacePathsMeet) {
  const unsigned char serial[] = {0x01, 0x02};
  compact.AddRaw(serial, 2, false, 1700000000, 1,
                 EntryFlags::kCertificateIssuer | EntryFlags::kUnknownCritical);
  Date date;
  date.SetDate(1600000000LL);
  compact.Add(EntryOf("-0304", 6, date));
  compact.AddFinal();
  const RawEntry raw = compact.FindNormal("0102");
  ASSERT_TRUE(raw.found);
  EXPECT_EQ(raw.flags, EntryFlags::kCertificateIssuer | EntryFlags::kUnknownCritical);
  const X509CRLEntry found = compact.Find("01:02");
  Date expected;
  expected.SetDate(1700000000LL);
  EXPECT_TRUE(found.revocationDate == expected) << found.revocationDate.ToString();
  EXPECT_EQ(found.serialNumber, "0102");
  EXPECT_EQ(compact.FindNormal("-0304").seconds, 1600000000);
  EXPECT_FALSE(compact.FindNormal("0304").found);
  EXPECT_FALSE(compact.FindNormal("-0304 ").found);  // the raw text must be in normal form
}

// Find's revocation dates are the local Dates of the stored seconds, as Date::SetDate
// gives them, on days with and without a change of offset, in zones with whole-hour,
// half-hour and 45-minute offsets and changes, before 1970 and far after it; each entry
// found three times, as a day converted once, worked out and then known.
TEST_F(CompactStoreTest, FoundDatesAreLocalDatesOfTheSeconds) {
  const char* const zones[] = {"America/New_York", "Australia/Lord_Howe", "Pacific/Chatham",
                               "Asia/Kolkata",     "Europe/London",       "UTC"};
  const std::int64_t windows[] = {-315619200, 1735689600, 3786825600};  // 1960, 2025, 2090
  constexpr std::int64_t kStep = std::int64_t{97} * 60 + 13;
  constexpr std::int64_t kYear = std::int64_t{366} * 86400;
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    CompactX509CRLEntries store;
    std::vector<std::int64_t> times;
    for (const std::int64_t from : windows) {
      for (std::int64_t t = from; t < from + kYear; t += kStep) times.push_back(t);
    }
    for (std::size_t i = 0; i < times.size(); ++i) {
      const unsigned char serial[] = {static_cast<unsigned char>(i >> 16),
                                      static_cast<unsigned char>(i >> 8),
                                      static_cast<unsigned char>(i)};
      store.AddRaw(serial, sizeof serial, false, times[i], 1, 0);
    }
    store.AddFinal();
    std::size_t wrong = 0;
    for (int round = 0; round < 3; ++round) {
      for (std::size_t i = 0; i < times.size(); ++i) {
        const unsigned char serial[] = {static_cast<unsigned char>(i >> 16),
                                        static_cast<unsigned char>(i >> 8),
                                        static_cast<unsigned char>(i)};
        Date want;
        want.SetDate(static_cast<long long>(times[i]));
        const X509CRLEntry got =
            store.Find(ostrel::crlindex::NormalSerialText(serial, sizeof serial, false));
        if (!(got.revocationDate == want)) {
          if (++wrong <= 5) {
            ADD_FAILURE() << times[i] << ": " << got.revocationDate.ToString() << ", not "
                          << want.ToString();
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
  setenv("TZ", "America/New_York", 1);
  tzset();
}

// Copies and moves answer on their own; Clear empties and the store fills again.
TEST_F(CompactStoreTest, CopiesMovesAndClear) {
  Fill({EntryOf("01", 1), EntryOf("ABC", 2), EntryOf("0203", 3)});  // ABC held aside
  CompactX509CRLEntries copy(compact);
  CompactX509CRLEntries assigned;
  assigned = copy;
  compact.Clear();
  EXPECT_TRUE(compact.Find("01").Empty());
  EXPECT_TRUE(compact.Find("abc").Empty());
  EXPECT_EQ(compact.Size(), 0u);
  for (CompactX509CRLEntries* s : {&copy, &assigned}) {
    EXPECT_EQ(s->Find("01").reasonCode, 1);
    EXPECT_EQ(s->Find("abc").reasonCode, 2);
    EXPECT_EQ(s->Find("02:03").reasonCode, 3);
  }
  CompactX509CRLEntries moved(std::move(copy));
  EXPECT_EQ(moved.Find("0203").reasonCode, 3);
  CompactX509CRLEntries target;
  target.Add(EntryOf("77", 7));
  target.AddFinal();
  target = std::move(moved);
  EXPECT_EQ(target.Find("0203").reasonCode, 3);
  EXPECT_TRUE(target.Find("77").Empty());
  assigned.Add(EntryOf("05", 5));
  assigned.AddFinal();
  EXPECT_EQ(assigned.Find("05").reasonCode, 5);
  EXPECT_TRUE(target.Find("05").Empty());
  compact.Add(EntryOf("06", 6));
  compact.AddFinal();
  EXPECT_EQ(compact.Find("06").reasonCode, 6);
  EXPECT_TRUE(compact.Find("01").Empty());
}

// A copy made while entries are staged (Add without AddFinal) holds them: its AddFinal
// lays them out as the original's does, whether in the tables or aside.
TEST_F(CompactStoreTest, CopiesTakeStagedEntries) {
  const Date when(2024, 5, 6, 7, 8, 9);
  for (const X509CRLEntry& e : {EntryOf("0A1B", 1, when), EntryOf("0102030405060708090A", 3, when),
                                EntryOf("abc", 5), EntryOf("0A1B", 2, when)}) {
    compact.Add(e);
    sorted.Add(e);
  }
  CompactX509CRLEntries copy(compact);
  compact.AddFinal();
  copy.AddFinal();
  sorted.AddFinal();
  for (const char* q : {"0A1B", "0102030405060708090A", "abc", "0A1C"}) {
    SCOPED_TRACE(q);
    ExpectSameEntry(copy.Find(q), sorted.Find(q));
    ExpectSameEntry(copy.Find(q), compact.Find(q));
  }
}

// Every store of the interface, this one included, answers a miss the same way before
// and after the first AddFinal.
TEST_F(CompactStoreTest, EmptyStoreMissesEverything) {
  ExpectAsSorted({"", "00", "0A1B", ":"});
  Fill({});
  ExpectAsSorted({"", "00", "0A1B", ":"});
  EXPECT_FALSE(compact.FindNormal("00").found);
}

}  // namespace
