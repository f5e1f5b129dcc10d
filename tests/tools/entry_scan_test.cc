// The scan of a CRL's entries that only looks, by its parts: the date check against
// OpenSSL's reading of the same times, the serials it compares against the store's set,
// lists split between any number of threads (parts that start inside an entry whose
// serial looks like one, parts that decode more than a thread keeps aside) against the
// scan on one thread, and the source that hashes what it gives. The scan against the
// full reading of whole lists is in crl_reference.h's ScanDifference, which every
// differential test of the CRL module and its fuzz target runs.

#include "openssl/entry_scan.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>

#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "openssl/crl_loader.h"
#include "openssl/crl_reader.h"
#include "test_util.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ostrel::crl_reader::EntryFacts;
using ostrel::crl_reader::RawEntry;
using ostrel::crl_reader::ScanEntries;
using ostrel::crl_reader::ScanInput;
using ostrel::crl_reader::ScanSerials;
using OstrelSDK::Common::OstrelException;

// --- DER by hand ---------------------------------------------------------------------

Bytes Length(std::size_t n) {
  if (n < 0x80) return {static_cast<unsigned char>(n)};
  Bytes octets;
  for (; n != 0; n >>= 8) octets.insert(octets.begin(), static_cast<unsigned char>(n));
  octets.insert(octets.begin(), static_cast<unsigned char>(0x80 | octets.size()));
  return octets;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Tlv(unsigned char tag, const Bytes& content) {
  return Cat({{tag}, Length(content.size()), content});
}

Bytes Utc(const std::string& text) { return Tlv(0x17, Bytes(text.begin(), text.end())); }

// An entry: serial (the INTEGER's content), date, and a one-octet reasonCode when reason
// is not 0.
Bytes Entry(const Bytes& serial, const std::string& date, int reason = 0) {
  Bytes extensions;
  if (reason != 0) {
    extensions =
        Tlv(0x30, Tlv(0x30, Cat({{0x06, 0x03, 0x55, 0x1D, 0x15},
                                 Tlv(0x04, {0x0A, 0x01, static_cast<unsigned char>(reason)})})));
  }
  return Tlv(0x30, Cat({Tlv(0x02, serial), Utc(date), extensions}));
}

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// What a scan gave: each decoded entry's serial (hex), seconds and reason, then the count;
// or the refusal's message.
std::string ScanText(const Bytes& entries, const ScanSerials& serials, int threads) {
  ScanInput input;
  input.bytes = entries.data();
  input.size = entries.size();
  input.threads = threads;
  std::string text;
  try {
    const int count =
        ScanEntries(input, serials, [&](const RawEntry& entry, const EntryFacts& facts) {
          text += Hex(entry.serial, entry.serial_size) + " " + std::to_string(entry.seconds) + " " +
                  std::to_string(entry.reason) + (facts.has_issuer ? " issuer" : "") + "\n";
        });
    text += "count " + std::to_string(count);
  } catch (const OstrelException& e) {
    text = "refused: " + e.GetException().message;
  }
  return text;
}

// --- Dates ---------------------------------------------------------------------------

// OpenSSL's verdict on a time: RFC 5280's form, and a valid instant by ASN1_TIME_to_tm.
bool OpenSslTakes(unsigned char tag, const std::string& text) {
  std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> time(ASN1_TIME_new(), ASN1_TIME_free);
  ASN1_STRING_set(time.get(), text.data(), static_cast<int>(text.size()));
  time->type = tag == 0x17 ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME;
  if (text.size() != (tag == 0x17 ? 13u : 15u) || text.back() != 'Z') return false;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  struct tm fields {};
  return ASN1_TIME_to_tm(time.get(), &fields) == 1;
}

// The day and month of every year kind (leap, not, the centuries' rules, UTCTime's two
// centuries), each field at and past its bounds, every place not a digit, and random
// strings of digits: the date check takes exactly what OpenSSL takes.
TEST(IsStrictTime, TakesWhatOpenSslTakes) {
  std::vector<std::pair<unsigned char, std::string>> times;
  for (const char* year : {"00", "49", "50", "96", "99", "19", "21"}) {
    for (int month = 0; month <= 13; ++month) {
      for (int day = 0; day <= 32; ++day) {
        char text[16];
        std::snprintf(text, sizeof text, "%s%02d%02d000000Z", year, month, day);
        times.emplace_back(0x17, text);
      }
    }
  }
  for (const char* year : {"2000", "1900", "2100", "2024", "2023", "0000", "9999", "1600"}) {
    for (int month : {1, 2, 4, 12, 13}) {
      for (int day : {28, 29, 30, 31, 32}) {
        char text[16];
        std::snprintf(text, sizeof text, "%s%02d%02d235959Z", year, month, day);
        times.emplace_back(0x18, text);
      }
    }
  }
  for (const char* clock : {"235959", "240000", "236000", "235960", "000000", "995999"}) {
    times.emplace_back(0x17, std::string("250615") + clock + "Z");
    times.emplace_back(0x18, std::string("20250615") + clock + "Z");
  }
  const std::string utc = "250615123456Z";
  const std::string generalized = "20250615123456Z";
  for (const std::string* base : {&utc, &generalized}) {
    const unsigned char tag = base == &utc ? 0x17 : 0x18;
    for (std::size_t i = 0; i < base->size(); ++i) {
      for (const char c : {'/', ':', 'A', ' ', '\x80', '\xB0', 'z'}) {
        std::string changed = *base;
        changed[i] = c;
        times.emplace_back(tag, changed);
      }
    }
    times.emplace_back(tag, base->substr(0, base->size() - 1) + "+");
    times.emplace_back(tag == 0x17 ? 0x18 : 0x17, *base);  // the other kind's length
  }
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    std::string text(i % 2 == 0 ? 12 : 14, '0');
    for (char& c : text) c = static_cast<char>('0' + random() % 10);
    times.emplace_back(i % 2 == 0 ? 0x17 : 0x18, text + "Z");
  }
  int taken = 0;
  for (const auto& [tag, text] : times) {
    SCOPED_TRACE(std::to_string(tag) + " " + text);
    const bool strict = ostrel::crl_reader::IsStrictTime(
        tag, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EXPECT_EQ(strict, OpenSslTakes(tag, text));
    taken += strict ? 1 : 0;
  }
  EXPECT_GT(taken, 1000);  // the table holds valid times as well as invalid ones
}

// --- Serials -------------------------------------------------------------------------

// The serials a scan looks for are found exactly where the store's set finds the same
// serials from the entries' INTEGER contents (SerialMagnitude, as the loader reads them):
// edge values (zero, signs, the most negative values of a length, 0x80 either way) and
// random contents near the serials held.
TEST(ScanSerials, HoldWhatTheLoadersSetHolds) {
  const std::vector<std::pair<Bytes, bool>> held = {
      {{0x00}, false},          {{0x7F}, false},      {{0x80}, false}, {{0x80}, true},
      {{0x81}, true},           {{0x01, 0x00}, true}, {{0x01}, true},  {{0xFF}, true},
      {{0x0A, 0x1B}, false},    {{0x0A, 0x1B}, true}, {{0x00}, true},  {{0x00, 0x01}, false},
      {Bytes(130, 0x5A), false}};
  ScanSerials serials;
  ostrel::SerialSet set;
  for (const auto& [bytes, negative] : held) {
    serials.Add(bytes.data(), bytes.size(), negative);
    set.Insert(bytes.data(), bytes.size(), negative);
  }
  // Minimal INTEGER contents: every one octet and two-octet value, the held ones and
  // their neighbours, and long ones.
  std::vector<Bytes> contents;
  for (int b = 0; b < 256; ++b) contents.push_back({static_cast<unsigned char>(b)});
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const Bytes two = {static_cast<unsigned char>(a), static_cast<unsigned char>(b)};
      if ((a == 0x00 && b < 0x80) || (a == 0xFF && b >= 0x80)) continue;  // not minimal
      contents.push_back(two);
    }
  }
  const Bytes fives(130, 0x5A);
  contents.push_back(fives);
  contents.push_back(Cat({{0x5A}, fives}));
  contents.push_back(Cat({{0xA5}, fives}));
  contents.push_back(Cat({{0x00, 0xA5}, fives}));
  std::vector<unsigned char> scratch;
  int found = 0;
  for (const Bytes& content : contents) {
    SCOPED_TRACE(Hex(content.data(), content.size()));
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    bool negative = false;
    ostrel::crl_reader::SerialMagnitude(content.data(), content.size(), scratch, bytes, length,
                                        negative);
    const bool in_set = set.Find(bytes, length, negative) != ostrel::SerialSet::kNone;
    EXPECT_EQ(serials.Holds(content.data(), content.size()), in_set);
    found += in_set ? 1 : 0;
  }
  EXPECT_EQ(found, 11);  // each held serial an INTEGER encodes, once
}

// --- Lists split between threads -----------------------------------------------------

// A list whose entries each hold, from inside their serial to their end, what reads as an
// entry of serial 42 (its INTEGER in the serial's last octets, its date the entry's own):
// a part that starts there walks in step with the list from the next entry on, but must
// not count. Every number of threads up to well past the entries gives the one-thread
// scan's answers, for serials found and not, and so does the list with an entry's date
// made invalid (the refusal naming the same entry).
TEST(ScanEntries, PartsStartingInsideAnEntryDoNotCount) {
  const auto list_of = [](int bad) {
    Bytes list;
    for (int i = 0; i < 60; ++i) {
      const std::string date = i == bad     ? "251302030405Z"
                               : i % 2 == 0 ? "250102030405Z"
                                            : "491231235959Z";
      // The serial: an octet of its own, then the inner entry's header and INTEGER.
      const Bytes serial = {static_cast<unsigned char>(0x10 + i), 0x30, 0x12, 0x02, 0x01, 0x42};
      const Bytes entry = Entry(serial, date);
      list.insert(list.end(), entry.begin(), entry.end());
      const Bytes plain = Entry({0x42, static_cast<unsigned char>(i)}, "250101000000Z", i % 11);
      list.insert(list.end(), plain.begin(), plain.end());
    }
    return list;
  };
  ScanSerials some;
  const unsigned char asked[] = {0x42};
  some.Add(asked, 1, false);
  const unsigned char also[] = {0x13, 0x30, 0x12, 0x02, 0x01, 0x42};
  some.Add(also, sizeof also, false);
  ScanSerials none;
  const unsigned char absent[] = {0x43};
  none.Add(absent, 1, false);
  for (const int bad : {-1, 35}) {
    const Bytes entries = list_of(bad);
    for (const ScanSerials* serials : {&some, &none}) {
      SCOPED_TRACE(std::string(bad < 0 ? "good" : "bad date") +
                   (serials == &some ? ", some" : ", none"));
      const std::string one = ScanText(entries, *serials, 1);
      EXPECT_EQ(
          one.find("[entry 71: the revocation date is not a valid time]") != std::string::npos,
          bad >= 0)
          << one;
      for (int threads = 2; threads <= 90; ++threads) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        EXPECT_EQ(ScanText(entries, *serials, threads), one);
      }
    }
  }
  // One of the list's own entries asked, and no inner one counted.
  const std::string answers = ScanText(list_of(-1), some, 1);
  EXPECT_EQ(answers.rfind("133012020142 2524607999 0\ncount 120", 0), 0u) << answers;
}

// A part that decodes more entries than a thread keeps aside (a list of one serial
// repeated) is scanned again on one thread: the same entries, in order, and no more kept
// than the scan on one thread keeps.
TEST(ScanEntries, PartsThatDecodeTooManyAreScannedAgain) {
  Bytes list;
  for (int i = 0; i < 20000; ++i) {
    const Bytes entry =
        Entry({0x01, static_cast<unsigned char>(i % 5 != 0 ? 0x02 : 0x03)}, "250102030405Z", i % 7);
    list.insert(list.end(), entry.begin(), entry.end());
  }
  ScanSerials serials;
  const unsigned char asked[] = {0x01, 0x02};
  serials.Add(asked, sizeof asked, false);
  const std::string one = ScanText(list, serials, 1);
  for (int threads : {2, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    EXPECT_EQ(ScanText(list, serials, threads), one);
  }
}

// --- The hashing source --------------------------------------------------------------

// A list's bytes from memory, in windows of random sizes.
class MemorySource final : public ostrel::crl_reader::ListSource {
 public:
  explicit MemorySource(const Bytes& bytes) : bytes_(bytes) {}
  bool More(const unsigned char*& at, const unsigned char*& end, std::size_t want) override {
    if (next_ == bytes_.size()) return false;
    if (at == nullptr) at = bytes_.data() + next_;
    next_ = std::min(bytes_.size(), next_ + std::max<std::size_t>(want, 1 + random_() % 97));
    end = bytes_.data() + next_;
    return true;
  }

 private:
  const Bytes& bytes_;
  std::size_t next_ = 0;
  std::mt19937 random_{3};
};

// The windows it gives hold the inner source's bytes and keep what the reader kept; what
// it hashes is every byte given, once, in order; the digest beside it is of the same bytes;
// a hash that refuses a block makes Finish false.
TEST(HashingSource, HashesEveryByteGivenOnceInOrder) {
  Bytes bytes(100000);
  std::mt19937 random(5);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  for (const bool refusing : {false, true}) {
    SCOPED_TRACE(refusing ? "refusing" : "taking");
    MemorySource inner(bytes);
    Bytes hashed;
    ostrel::crl_reader::ListDigest digest;
    ostrel::crl_reader::ListDigest expected_digest;
    expected_digest.Update(bytes.data(), bytes.size());
    bool ok = false;
    {
      ostrel::crl_reader::HashingSource source(
          inner,
          [&](const unsigned char* block, std::size_t size) {
            hashed.insert(hashed.end(), block, block + size);
            return !refusing || hashed.size() < 50000;
          },
          &digest);
      Bytes read;
      const unsigned char* at = nullptr;
      const unsigned char* end = nullptr;
      std::size_t kept = 0;
      while (source.More(at, end, 1 + random() % 300)) {
        // The window begins with what was kept of the one before.
        ASSERT_GE(static_cast<std::size_t>(end - at), kept);
        ASSERT_EQ(std::memcmp(at, bytes.data() + read.size() - kept, kept), 0);
        read.insert(read.end(), at + kept, end);
        kept = std::min<std::size_t>(static_cast<std::size_t>(end - at), random() % 200);
        at = end - kept;
      }
      EXPECT_EQ(read, bytes);
      ok = source.Finish();
    }
    EXPECT_EQ(ok, !refusing);
    if (refusing) hashed.resize(bytes.size());  // nothing more after the refusal
    EXPECT_EQ(hashed.size() == bytes.size() && hashed == bytes, !refusing);
    EXPECT_EQ(digest.Final(), expected_digest.Final());
  }
}

}  // namespace
