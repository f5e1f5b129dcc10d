// Reading a CRL's revoked entries one at a time from its DER, without building OpenSSL
// objects for them (der_layout.h finds where they lie). OpenSSL's decoder stays the judge
// of what is valid: whatever this reader does not take in its canonical form goes to
// d2i_X509_REVOKED (one entry) or d2i_X509_CRL (the whole list), and the answers are the
// same either way.

#ifndef OSTREL_TOOLS_OPENSSL_CRL_READER_H_
#define OSTREL_TOOLS_OPENSSL_CRL_READER_H_

#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "OstrelSDK/Common/Revocation.h"
#include "OstrelSDK/Common/Values.h"
#include "crlindex/civil_time.h"
#include "openssl/entry_time_cache.h"

namespace ostrel {
namespace crl_reader {

// How often OpenSSL had to parse what this reader does not take in its canonical form:
// whole lists and single entries, since the process started (for tests).
struct OpenSslParses {
  long lists = 0;
  long entries = 0;
};
OpenSslParses OpenSslParseCounts();
void CountWholeListParse();

// What an entry gives besides the library's entry record.
struct EntryFacts {
  bool has_issuer = false;        // a certificateIssuer extension
  std::string issuer;             // its value (DER GeneralNames) when has_issuer
  bool unknown_critical = false;  // a critical extension other than the four of RFC 5280 5.3
};

// The certificate issuer each entry of a CRL is of, as RFC 5280 5.3.3 has it: the one
// the latest certificateIssuer extension names (by the DER of its GeneralNames), the CRL
// issuer itself before the first. Issuers are numbered from 0 in the order they first
// appear, 0 the CRL issuer's own (issuer "").
class IssuerGrouping {
 public:
  // The number of the issuer of the entry that facts describe (entries given in list
  // order); one more than any before when it is new.
  std::size_t IssuerOf(const EntryFacts& facts) {
    if (facts.has_issuer && facts.issuer != issuers_[current_]) current_ = Number(facts.issuer);
    return current_;
  }
  std::size_t Count() const { return issuers_.size(); }
  // The DER of issuer number i's GeneralNames; "" for 0.
  const std::string& Issuer(std::size_t i) const { return issuers_[i]; }

 private:
  std::size_t Number(const std::string& issuer);

  std::vector<std::string> issuers_ = {""};
  std::unordered_map<std::string, std::size_t> numbers_ = {{"", 0}};
  std::size_t current_ = 0;
};

// One entry as the list encodes it, for stores that keep serials as bytes and times as
// seconds: nothing converted to text or local time.
struct RawEntry {
  const unsigned char* serial = nullptr;  // the DER INTEGER's content (two's complement)
  std::size_t serial_size = 0;            // at least 1
  long long seconds = 0;                  // revocation time, UTC seconds since 1970
  int reason = 0;                         // reason code, 0 without one
};

// The magnitude bytes of a serial (its normal form's digit pairs: no sign octet, and for
// a negative serial no leading zero octets, at least one octet) and its sign, from the
// INTEGER content of a RawEntry. A negative serial's bytes are made in scratch; bytes
// points into content or scratch.
void SerialMagnitude(const unsigned char* content, std::size_t size,
                     std::vector<unsigned char>& scratch, const unsigned char*& bytes,
                     std::size_t& length, bool& negative);

// True when content (size octets) is a time of tag in the one form RFC 5280 prescribes
// (UTCTime YYMMDDHHMMSSZ, GeneralizedTime YYYYMMDDHHMMSSZ) and names a valid instant, as
// ASN1_TIME_to_tm checks it: the revocation dates the reader takes without OpenSSL.
inline bool IsStrictTime(unsigned char tag, const unsigned char* content, std::size_t size) {
  const bool utc = tag == 0x17;
  const std::size_t digits = utc ? 12 : 14;
  if ((!utc && tag != 0x18) || size != digits + 1 || content[digits] != 'Z') return false;
  // Eight octets to a word, the two words overlapping: first the century (GeneralizedTime)
  // and year, month, day..., last the day, hour, minute and second, whatever the kind.
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::memcpy(&first, content, 8);
  std::memcpy(&last, content + digits - 8, 8);
  // Every one a digit: an octet below '0' sets its top bit once '0' is taken off, one above
  // '9' once 0x46 is added; a borrow or carry between octets only ever follows an octet
  // already flagged.
  constexpr std::uint64_t kZeros = 0x3030303030303030ull;
  constexpr std::uint64_t kTops = 0x8080808080808080ull;
  constexpr std::uint64_t kAboveNine = 0x4646464646464646ull;
  if ((((first - kZeros) | (first + kAboveNine) | (last - kZeros) | (last + kAboveNine)) & kTops) !=
      0) {
    return false;
  }
  // Each pair of digits as its value, in a 16-bit lane (the tens come first, low).
  constexpr std::uint64_t kLow = 0x00FF00FF00FF00FFull;
  const std::uint64_t a = first - kZeros;
  const std::uint64_t b = last - kZeros;
  const std::uint64_t pairs_first = (a & kLow) * 10 + (a >> 8 & kLow);
  const std::uint64_t pairs_last = (b & kLow) * 10 + (b >> 8 & kLow);
  // Lanes at least the minimum and at most the maximum (the top bit of each lane kept
  // through both differences): day 1-31, hour 0-23, minute and second 0-59.
  constexpr std::uint64_t kLaneTops = 0x8000800080008000ull;
  constexpr std::uint64_t kLastMinimum = 0x0000000000000001ull;
  constexpr std::uint64_t kLastMaximum = 0x003B003B0017001Full;
  if ((((pairs_last | kLaneTops) - kLastMinimum) & ((kLastMaximum | kLaneTops) - pairs_last) &
       kLaneTops) != kLaneTops) {
    return false;
  }
  const auto lane = [](std::uint64_t pairs, int i) {
    return static_cast<int>(pairs >> (16 * i) & 0xFFFF);
  };
  const int month = lane(pairs_first, utc ? 1 : 2);
  if (month < 1 || month > 12) return false;
  const int day = lane(pairs_last, 0);
  if (day <= 28) return true;
  int year = lane(pairs_first, 0);
  if (utc) {
    year += year < 50 ? 2000 : 1900;
  } else {
    year = year * 100 + lane(pairs_first, 1);
  }
  return day <= crlindex::DaysInMonth(year, month);
}

// Where a reader gets a list's content from when it does not lie in memory as a whole
// (a PEM file decoded piece by piece).
class ListSource {
 public:
  virtual ~ListSource();
  // Makes [at, end) a window that begins with the bytes of [at, end) (those not yet read)
  // and holds at least want bytes more, or all that are left; false, with the window
  // unchanged, when nothing is left. The old window's bytes are then no longer valid.
  virtual bool More(const unsigned char*& at, const unsigned char*& end, std::size_t want) = 0;
};

// Reads one entry after the other from a list's content (or from the entries of an
// X509_CRL that OpenSSL parsed whole). In checking mode it only checks each entry; in
// filling mode it also gives the entry record: serial in normal form, local revocation
// date, reason code (0 without one); in raw mode, the entry's bytes and seconds (NextRaw).
class EntryReader {
 public:
  enum class Mode { kCheck, kFill, kRaw };

  EntryReader(const unsigned char* entries, std::size_t size, Mode mode);
  // The list's content as source gives it, which must outlive the reader.
  EntryReader(ListSource& source, Mode mode);
  // The entries of crl (parsed whole by OpenSSL).
  EntryReader(const X509_CRL* crl, Mode mode);

  // The next entry; false after the last. Throws CRLFORMAT, the detail naming the entry
  // (counted from 1) and what is wrong: a malformed entry, a revocation date that is not
  // a valid time, a reasonCode or certificateIssuer extension that does not decode or is
  // repeated, a reason code beyond int.
  bool Next(OstrelSDK::Common::X509CRLEntry& entry, EntryFacts& facts);
  // The same in raw mode; entry's serial stays valid until the next call.
  bool NextRaw(RawEntry& entry, EntryFacts& facts);

  // For a reader of a list in memory: goes on from at, the start of an entry, up to end,
  // as if index entries had been read before (the messages count from there).
  void Seek(const unsigned char* at, const unsigned char* end, int index);
  // Where the next entry starts, of a list in memory.
  const unsigned char* Position() const { return at_; }

 private:
  bool Step(OstrelSDK::Common::X509CRLEntry* entry, RawEntry* raw, EntryFacts& facts);
  // With a source: makes the window hold the whole entry item at at_ (or, when its header
  // is not canonical, all that is left); false at the end of the list.
  bool FillWindow();
  // The entry item at at_ in canonical form; false, with nothing consumed, when it is not
  // (OpenSSL then reads it).
  bool ReadCanonical(OstrelSDK::Common::X509CRLEntry* entry, RawEntry* raw, EntryFacts& facts);
  void ReadParsed(const X509_REVOKED* revoked, OstrelSDK::Common::X509CRLEntry* entry,
                  RawEntry* raw, EntryFacts& facts);
  // The reason, the issuer and the criticality facts of extensions.
  bool ReadExtensions(const unsigned char* at, const unsigned char* end, int& reason,
                      EntryFacts& facts);
  [[noreturn]] void Fail(const std::string& what) const;

  const unsigned char* at_ = nullptr;
  const unsigned char* end_ = nullptr;
  ListSource* source_ = nullptr;
  const X509_CRL* crl_ = nullptr;
  Mode mode_;
  int index_ = 0;  // entries read

  TimeCache times_;
  // The revocation time of the last entry read in canonical form.
  unsigned char last_tag_ = 0;
  std::size_t last_length_ = 0;
  unsigned char last_time_[15] = {};
  long long last_seconds_ = 0;
  LocalDates dates_;
  // The last certificateIssuer value that OpenSSL decoded; its repeats are not decoded again.
  std::string checked_issuer_;
  std::vector<unsigned char> serial_;  // a raw serial that OpenSSL decoded
};

}  // namespace crl_reader
}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_CRL_READER_H_
