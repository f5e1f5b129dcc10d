// Reading a CRL's entries one by one.

#include "openssl/crl_reader.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "OstrelSDK/Common/Exception.h"
#include "crlindex/civil_time.h"
#include "openssl/der_reader.h"
#include "openssl/openssl_support.h"

namespace ostrel {
namespace crl_reader {
namespace {

using der::IsTime;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509CRLEntry;

// Content octets of the entry extensions' identifiers (RFC 5280 5.3).
constexpr unsigned char kReasonCode[] = {0x55, 0x1D, 0x15};         // 2.5.29.21
constexpr unsigned char kHoldInstruction[] = {0x55, 0x1D, 0x17};    // 2.5.29.23
constexpr unsigned char kInvalidityDate[] = {0x55, 0x1D, 0x18};     // 2.5.29.24
constexpr unsigned char kCertificateIssuer[] = {0x55, 0x1D, 0x1D};  // 2.5.29.29

// The length is compared first, so memcmp reads three octets only when the identifier has exactly
// three.
bool IsOid(const der::Tlv& oid, const unsigned char (&expected)[3]) {
  return oid.length == 3 && std::memcmp(oid.content, expected, 3) == 0;
}

// An INTEGER's content as OpenSSL takes it: not empty, and no needless sign octet.
// Its leading octet is a sign octet when the rest could stand without it.
std::size_t SignOctets(const unsigned char* c, std::size_t n) {
  // A single octet is the whole value, even 0x00 (zero) or 0xFF (-1), so it does not count as a
  // sign octet. This also lets callers read c[1] whenever the result is 1.
  if (n < 2) return 0;
  if (c[0] == 0x00) return 1;
  if (c[0] != 0xFF) return 0;
  // 0xFF followed by zeros only is the most negative value of its length, not padding.
  for (std::size_t i = 1; i < n; ++i) {
    // FF 01 is -255, whose magnitude FF fits one octet, so the leading FF can go. FF 00 is -256,
    // whose magnitude 01 00 needs both octets, so the loop finds no nonzero octet and the function
    // returns 0.
    if (c[i] != 0) return 1;
  }
  return 0;
}

bool IntegerIsValid(const der::Tlv& integer) {
  const unsigned char* c = integer.content;
  if (integer.length == 0) return false;
  // A leading sign octet is needed only when the next octet has the opposite top bit. 00 80 (128)
  // and FF 7F (-129) pass; 00 7F and FF 80 are refused because 7F and 80 alone mean the same. c[1]
  // exists here, as SignOctets gives 1 only for two octets or more.
  return SignOctets(c, integer.length) == 0 || (c[0] & 0x80) != (c[1] & 0x80);
}

// The two upper-case hex digits of each byte.
struct HexPairs {
  char pairs[256][2];
};

constexpr HexPairs MakeHexPairs() {
  constexpr char kHex[] = "0123456789ABCDEF";
  HexPairs table{};
  for (int b = 0; b < 256; ++b) {
    table.pairs[b][0] = kHex[b >> 4];
    table.pairs[b][1] = kHex[b & 0x0F];
  }
  return table;
}

constexpr HexPairs kHexPairs = MakeHexPairs();

// The serial's normal form from its INTEGER content: upper-case hex of the magnitude
// without the sign octet, "-" first when negative (SerialText's form).
void SerialFromContent(const unsigned char* c, std::size_t n, std::string& text) {
  const bool negative = (c[0] & 0x80) != 0;
  const std::size_t sign = SignOctets(c, n);
  const std::size_t digits = (n - sign) * 2;
  text.resize(digits + (negative ? 1 : 0));
  char* out = &text[0];
  if (!negative) {
    std::size_t i = sign;
#ifdef __SSE2__
    // Eight octets at a time: split into nibbles, interleave, map 0-9 and 10-15 to digits.
    const __m128i low_nibbles = _mm_set1_epi8(0x0F);
    for (; n - i >= 8; i += 8, out += 16) {
      const __m128i octets = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + i));
      const __m128i high = _mm_and_si128(_mm_srli_epi16(octets, 4), low_nibbles);
      const __m128i low = _mm_and_si128(octets, low_nibbles);
      const __m128i nibbles = _mm_unpacklo_epi8(high, low);
      const __m128i letters =
          _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
      const __m128i digits = _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits);
    }
#endif
    for (; i < n; ++i, out += 2) std::memcpy(out, kHexPairs.pairs[c[i]], 2);
    return;
  }
  // The magnitude of a two's complement number: invert and add one, from the end.
  *out = '-';
  char* put = out + 1 + digits;
  unsigned carry = 1;
  for (std::size_t i = n; i-- > sign;) {
    const unsigned value = (c[i] ^ 0xFFu) + carry;
    carry = value >> 8;
    put -= 2;
    std::memcpy(put, kHexPairs.pairs[value & 0xFF], 2);
  }
}

// Both octets must already be known to be '0' to '9'; StrictTime checks all digits before its
// first call.
inline int TwoDigits(const unsigned char* d) { return (d[0] - '0') * 10 + (d[1] - '0'); }

// kOther is no verdict on the time: ReadCanonical then leaves the entry to OpenSSL. kInvalid means
// the form is right but the date or hour cannot exist, and seconds is set only with kValid.
enum class TimeForm { kOther, kInvalid, kValid };

// A time in the form RFC 5280 prescribes (UTCTime YYMMDDHHMMSSZ, GeneralizedTime
// YYYYMMDDHHMMSSZ), checked field by field as ASN1_TIME_to_tm checks it. kOther for
// any other form, which OpenSSL then reads.
TimeForm StrictTime(unsigned char tag, const unsigned char* d, std::size_t n, long long& seconds) {
  const std::size_t digits = tag == der::kUtcTime ? 12 : 14;
  if (n != digits + 1 || d[digits] != 'Z') return TimeForm::kOther;
  for (std::size_t i = 0; i < digits; ++i) {
    if (d[i] < '0' || d[i] > '9') return TimeForm::kOther;
  }
  int year = 0;
  if (tag == der::kUtcTime) {
    year = TwoDigits(d);
    year += year < 50 ? 2000 : 1900;
    d += 2;
  } else {
    year = TwoDigits(d) * 100 + TwoDigits(d + 2);
    d += 4;
  }
  const int month = TwoDigits(d);
  const int day = TwoDigits(d + 2);
  const int hour = TwoDigits(d + 4);
  const int minute = TwoDigits(d + 6);
  const int second = TwoDigits(d + 8);
  if (month < 1 || month > 12 || day < 1 || day > crlindex::DaysInMonth(year, month)) {
    return TimeForm::kInvalid;
  }
  if (hour > 23 || minute > 59 || second > 59) return TimeForm::kInvalid;
  seconds = crlindex::SecondsFromCivil(year, month, day, hour, minute, second);
  return TimeForm::kValid;
}

// True when an OBJECT IDENTIFIER's content is one OpenSSL decodes: not empty, the last
// octet ends a subidentifier, and no subidentifier begins with a 0x80 octet.
bool OidIsValid(const der::Tlv& oid) {
  const unsigned char* c = oid.content;
  if (oid.length == 0 || (c[oid.length - 1] & 0x80) != 0) return false;
  for (std::size_t i = 0; i < oid.length; ++i) {
    // 0x80 is refused only at the start of a subidentifier, where it is a padding zero. In 81 80
    // 01 it follows an octet with the top bit set and is a legal middle digit; in 55 80 01 it
    // starts a new subidentifier and fails.
    if (c[i] == 0x80 && (i == 0 || (c[i - 1] & 0x80) == 0)) return false;
  }
  return true;
}

// The reason code, when it fits an int.
bool ReasonValue(const ASN1_ENUMERATED* reason, int& value) {
  std::int64_t wide = 0;
  if (ASN1_ENUMERATED_get_int64(&wide, reason) != 1 || wide < INT_MIN || wide > INT_MAX) {
    // A failed conversion may leave reasons in OpenSSL's error queue. They are dropped here
    // because the callers supply their own message.
    ERR_clear_error();
    return false;
  }
  value = static_cast<int>(wide);
  return true;
}

}  // namespace

namespace {
std::atomic<long> whole_list_parses{0};
std::atomic<long> entry_parses{0};
}  // namespace

// The counters are process-wide and loaded one after the other, so with readers running in other
// threads the pair need not belong to one instant.
OpenSslParses OpenSslParseCounts() {
  OpenSslParses counts;
  counts.lists = whole_list_parses.load();
  counts.entries = entry_parses.load();
  return counts;
}

void CountWholeListParse() { ++whole_list_parses; }

ListSource::~ListSource() = default;

std::size_t IssuerGrouping::Number(const std::string& issuer) {
  const auto [at, added] = numbers_.emplace(issuer, issuers_.size());
  if (added) issuers_.push_back(issuer);
  return at->second;
}

void SerialMagnitude(const unsigned char* content, std::size_t size,
                     std::vector<unsigned char>& scratch, const unsigned char*& bytes,
                     std::size_t& length, bool& negative) {
  // For a non-negative number bytes points into content, otherwise into scratch. The result is
  // therefore valid only while that buffer lives and is unchanged. At least one octet is required.
  negative = (content[0] & 0x80) != 0;
  const std::size_t sign = SignOctets(content, size);
  if (!negative) {
    bytes = content + sign;
    length = size - sign;
    return;
  }
  // Two's complement negated: the octets inverted, plus one.
  scratch.resize(size);
  unsigned carry = 1;
  for (std::size_t i = size; i-- > 0;) {
    // ~ works on an int and sets its upper bits, so the result is cut to an octet before the carry
    // is added; otherwise value >> 8 would not be the carry.
    const unsigned value = static_cast<unsigned char>(~content[i]) + carry;
    scratch[i] = static_cast<unsigned char>(value);
    carry = value >> 8;
  }
  // FF 7F becomes 00 81 in scratch, and one octet is skipped to leave 81. The loop below stops
  // before the last octet, so the length is at least one. The octets match the digits
  // SerialFromContent writes.
  std::size_t skip = 0;
  while (skip + 1 < size && scratch[skip] == 0) ++skip;
  bytes = scratch.data() + skip;
  length = size - skip;
}

// The reader keeps pointers to what it is given, here the entries and in the other two
// constructors the source or the CRL, so that object must outlive it.
EntryReader::EntryReader(const unsigned char* entries, std::size_t size, Mode mode)
    : at_(entries), end_(entries + size), mode_(mode) {}

EntryReader::EntryReader(ListSource& source, Mode mode) : source_(&source), mode_(mode) {}

EntryReader::EntryReader(const X509_CRL* crl, Mode mode) : crl_(crl), mode_(mode) {}

void EntryReader::Fail(const std::string& what) const {
  ERR_clear_error();
  throw FormatError(OstrelException::CRLFORMAT,
                    "entry " + std::to_string(index_ + 1) + ": " + what);
}

void EntryReader::Seek(const unsigned char* at, const unsigned char* end, int index) {
  at_ = at;
  end_ = end;
  index_ = index;
}

// In another mode than kFill the entry is checked and facts is filled, but entry is left
// untouched.
bool EntryReader::Next(X509CRLEntry& entry, EntryFacts& facts) {
  return Step(mode_ == Mode::kFill ? &entry : nullptr, nullptr, facts);
}

// entry is filled only in kRaw mode. Its serial pointer is good until the next call, which may
// replace the window or the reader's own copy of the serial.
bool EntryReader::NextRaw(RawEntry& entry, EntryFacts& facts) {
  return Step(nullptr, mode_ == Mode::kRaw ? &entry : nullptr, facts);
}

bool EntryReader::FillWindow() {
  // The longest canonical header: identifier, length octet, four length octets.
  constexpr std::size_t kLongestHeader = 6;
  // An empty window at an entry boundary is the one place where the end of the source means the
  // end of the list.
  if (at_ == end_ && !source_->More(at_, end_, kLongestHeader)) return false;
  for (;;) {
    const auto held = static_cast<std::size_t>(end_ - at_);
    der::Tlv item;
    std::size_t want = 0;
    if (der::ReadTlvHeader(at_, end_, item)) {
      const auto size = static_cast<std::size_t>(item.End() - at_);
      if (size <= held) return true;
      // An entry of 40 octets of which 15 are held asks for 25 more. The loop then reads the
      // header again, since More may have moved both at_ and end_.
      want = size - held;
    } else {
      // Not canonical (OpenSSL reads it from all that is left), or cut by the window.
      want = held >= kLongestHeader ? SIZE_MAX : kLongestHeader - held;
    }
    if (!source_->More(at_, end_, want)) return true;  // the list ends: judged as it is
    // All that is left has been asked for, so another round could bring nothing new; OpenSSL gets
    // the entry as it is.
    if (want == SIZE_MAX) return true;
  }
}

// Reads one entry from whichever input the constructor set. DER input first goes through
// ReadCanonical, and only what that declines is parsed by OpenSSL. False means the list has ended;
// a bad entry throws from Fail.
bool EntryReader::Step(X509CRLEntry* entry, RawEntry* raw, EntryFacts& facts) {
  facts.has_issuer = false;
  facts.unknown_critical = false;
  if (crl_ != nullptr) {
    const STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(const_cast<X509_CRL*>(crl_));
    // A CRL without revoked entries gives a null stack, whose count is -1, so the first call
    // already reports the end.
    if (index_ >= sk_X509_REVOKED_num(revoked)) return false;
    ReadParsed(sk_X509_REVOKED_value(revoked, index_), entry, raw, facts);
    ++index_;
    return true;
  }
  if (source_ != nullptr) {
    if (!FillWindow()) return false;
  } else if (at_ == end_) {
    return false;
  }
  // A false result leaves at_ where it was, so OpenSSL starts from the entry's first octet.
  if (!ReadCanonical(entry, raw, facts)) {
    ++entry_parses;
    ERR_clear_error();  // only this entry's reasons make its error
    const unsigned char* next = at_;
    std::unique_ptr<X509_REVOKED, decltype(&X509_REVOKED_free)> revoked(
        d2i_X509_REVOKED(nullptr, &next, static_cast<long>(end_ - at_)), X509_REVOKED_free);
    if (!revoked) Fail(TakeOpenSslErrors("malformed entry"));
    at_ = next;
    ReadParsed(revoked.get(), entry, raw, facts);
  }
  ++index_;
  return true;
}

// Reads an entry straight from its DER when it has the plain canonical form. False is no error but
// leaves the decision to OpenSSL; an entry that is canonical and still unusable throws. at_, the
// caches and the output are changed only after all checks have passed.
bool EntryReader::ReadCanonical(X509CRLEntry* entry, RawEntry* raw, EntryFacts& facts) {
  const unsigned char* next = at_;
  der::Tlv item;
  der::Tlv serial;
  der::Tlv time;
  if (!der::ReadTlv(next, end_, item) || item.tag != der::kSequence) return false;
  const unsigned char* field = item.content;
  if (!der::ReadTlv(field, item.End(), serial) || serial.tag != der::kInteger ||
      !IntegerIsValid(serial)) {
    return false;
  }
  // Fixing the length at 13 or 15 also keeps the comparison, the stored copy and TimeKey within
  // their bounds.
  if (!der::ReadTlv(field, item.End(), time) || !IsTime(time.tag) ||
      time.length != (time.tag == der::kUtcTime ? 13u : 15u)) {
    return false;
  }
  long long seconds = 0;
  // The time of the entry before, which a list revoked in batches repeats, then the cache.
  const bool same = time.tag == last_tag_ && time.length == last_length_ &&
                    std::memcmp(time.content, last_time_, time.length) == 0;
  if (same) seconds = last_seconds_;
  // A known time passed StrictTime when it was first met, so it is not checked again. Find runs
  // only when the previous entry's time differs.
  const bool known = same || times_.Find(time.tag, time.content, time.length, seconds);
  if (!known) {
    const TimeForm form = StrictTime(time.tag, time.content, time.length, seconds);
    if (form == TimeForm::kOther) return false;
    // The entry may still be malformed past its date; that takes OpenSSL to judge, and
    // a bad date makes it unusable either way.
    if (form == TimeForm::kInvalid) {
      int ignored = 0;
      if (!ReadExtensions(field, item.End(), ignored, facts)) return false;
      Fail("the revocation date is not a valid time");
    }
  }
  int reason = 0;
  if (!ReadExtensions(field, item.End(), reason, facts)) return false;

  // Canonical and valid: this is the entry.
  if (!known) times_.Insert(time.tag, time.content, time.length, seconds);
  if (!same) {
    last_tag_ = time.tag;
    last_length_ = time.length;
    // The octets are copied rather than pointed to, because the window they lie in may be gone
    // when the next entry is compared.
    std::memcpy(last_time_, time.content, time.length);
    last_seconds_ = seconds;
  }
  if (entry != nullptr) {
    SerialFromContent(serial.content, serial.length, entry->serialNumber);
    entry->revocationDate = dates_.Get(seconds);
    entry->reasonCode = reason;
  } else if (raw != nullptr) {
    // Points into the input itself, without a copy, and includes a sign octet if there is one.
    raw->serial = serial.content;
    raw->serial_size = serial.length;
    raw->seconds = seconds;
    raw->reason = reason;
  }
  at_ = next;
  return true;
}

// Three outcomes: true with reason and facts set, false when the form is not canonical and OpenSSL
// must judge, or an exception for a canonical entry whose reason or issuer is unusable. Without
// extensions the reason is 0.
bool EntryReader::ReadExtensions(const unsigned char* at, const unsigned char* end, int& reason,
                                 EntryFacts& facts) {
  reason = 0;
  facts.has_issuer = false;
  facts.unknown_critical = false;
  if (at == end) return true;
  der::Tlv list;
  if (!der::ReadTlv(at, end, list) || list.tag != der::kSequence || at != end) return false;
  bool seen_reason = false;
  // What OpenSSL would find wrong in a reason or issuer, said once the whole entry is
  // known to be canonical (before that, OpenSSL may refuse it for another reason).
  const char* problem = nullptr;
  for (const unsigned char* ext_at = list.content; ext_at != list.End();) {
    der::Tlv ext;
    der::Tlv oid;
    der::Tlv value;
    if (!der::ReadTlv(ext_at, list.End(), ext) || ext.tag != der::kSequence) return false;
    const unsigned char* part = ext.content;
    if (!der::ReadTlv(part, ext.End(), oid) || oid.tag != der::kOid || !OidIsValid(oid) ||
        !der::ReadTlv(part, ext.End(), value)) {
      return false;
    }
    // The critical flag is optional and defaults to false. If the element after the identifier is
    // a BOOLEAN, it is taken as the flag and the value is read once more, now from the next
    // element.
    bool critical = false;
    if (value.tag == der::kBoolean) {
      if (value.length != 1) return false;
      critical = value.content[0] != 0;
      if (!der::ReadTlv(part, ext.End(), value)) return false;
    }
    if (value.tag != der::kOctetString || part != ext.End()) return false;
    // Once a problem is noted, the remaining extensions are checked for their structure only, so a
    // later one that is not canonical can still make the function return false instead of
    // throwing.
    if (problem != nullptr) continue;
    if (IsOid(oid, kReasonCode)) {
      if (seen_reason) {
        problem = "the reasonCode extension is repeated";
        continue;
      }
      seen_reason = true;
      const unsigned char* v = value.content;
      // The usual value is three octets: 0A 01 05 gives reason 5. An octet of 0x80 or more would
      // be negative, so that and longer values go through OpenSSL's decoder.
      if (value.length == 3 && v[0] == der::kEnumerated && v[1] == 1 && v[2] < 0x80) {
        reason = v[2];
        continue;
      }
      std::unique_ptr<ASN1_ENUMERATED, decltype(&ASN1_ENUMERATED_free)> decoded(
          d2i_ASN1_ENUMERATED(nullptr, &v, static_cast<long>(value.length)), ASN1_ENUMERATED_free);
      if (!decoded) {
        problem = "the reasonCode extension does not decode";
      } else if (!ReasonValue(decoded.get(), reason)) {
        problem = "the reason code is out of range";
      }
    } else if (IsOid(oid, kCertificateIssuer)) {
      if (facts.has_issuer) {
        problem = "the certificateIssuer extension is repeated";
        continue;
      }
      facts.has_issuer = true;
      const char* bytes = reinterpret_cast<const char*>(value.content);
      // Entries of an indirect CRL often name the same issuer in a row. Octets equal to the last
      // ones that decoded are not decoded again.
      if (checked_issuer_.size() != value.length ||
          std::memcmp(checked_issuer_.data(), bytes, value.length) != 0) {
        const unsigned char* v = value.content;
        GENERAL_NAMES* names = d2i_GENERAL_NAMES(nullptr, &v, static_cast<long>(value.length));
        if (names == nullptr) {
          problem = "the certificateIssuer extension does not decode";
          continue;
        }
        GENERAL_NAMES_free(names);
        checked_issuer_.assign(bytes, value.length);
      }
      // The issuer is handed on as the undecoded octets of the extension value, just as ReadParsed
      // gives it.
      facts.issuer.assign(bytes, value.length);
    } else if (critical && !IsOid(oid, kHoldInstruction) && !IsOid(oid, kInvalidityDate)) {
      // The reason code and the issuer are dealt with above, so this is reached for a critical
      // extension outside the four known kinds. ReadParsed tests for the same four, and the two
      // lists must stay alike.
      facts.unknown_critical = true;
    }
  }
  if (problem != nullptr) Fail(problem);
  return true;
}

void EntryReader::ReadParsed(const X509_REVOKED* revoked, X509CRLEntry* entry, RawEntry* raw,
                             EntryFacts& facts) {
  long long seconds = 0;
  if (!UtcSeconds(X509_REVOKED_get0_revocationDate(revoked), seconds)) {
    Fail("the revocation date is not a valid time");
  }
  // The two extensions OpenSSL decodes when it loads a list; one that does not decode,
  // or comes twice, makes it mark the list invalid.
  int critical = 0;
  auto* names = static_cast<GENERAL_NAMES*>(
      X509_REVOKED_get_ext_d2i(revoked, NID_certificate_issuer, &critical, nullptr));
  if (names == nullptr && critical != -1) {
    Fail(critical == -2 ? "the certificateIssuer extension is repeated"
                        : "the certificateIssuer extension does not decode");
  }
  const STACK_OF(X509_EXTENSION)* extensions = X509_REVOKED_get0_extensions(revoked);
  if (names != nullptr) {
    GENERAL_NAMES_free(names);
    const X509_EXTENSION* extension =
        X509v3_get_ext(extensions, X509v3_get_ext_by_NID(extensions, NID_certificate_issuer, -1));
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(extension));
    facts.has_issuer = true;
    facts.issuer.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                        static_cast<std::size_t>(ASN1_STRING_length(data)));
  }
  int reason = 0;
  auto* code = static_cast<ASN1_ENUMERATED*>(
      X509_REVOKED_get_ext_d2i(revoked, NID_crl_reason, &critical, nullptr));
  if (code == nullptr && critical != -1) {
    Fail(critical == -2 ? "the reasonCode extension is repeated"
                        : "the reasonCode extension does not decode");
  }
  if (code != nullptr) {
    const bool fits = ReasonValue(code, reason);
    ASN1_ENUMERATED_free(code);
    if (!fits) Fail("the reason code is out of range");
  }
  const int count = sk_X509_EXTENSION_num(extensions);
  for (int i = 0; i < count; ++i) {
    X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, i);
    if (X509_EXTENSION_get_critical(extension) == 0) continue;
    const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(extension));
    if (nid != NID_crl_reason && nid != NID_hold_instruction_code && nid != NID_invalidity_date &&
        nid != NID_certificate_issuer) {
      facts.unknown_critical = true;
    }
  }
  if (entry != nullptr) {
    entry->serialNumber = SerialText(X509_REVOKED_get0_serialNumber(revoked));
    entry->reasonCode = reason;
    entry->revocationDate = dates_.Get(seconds);
  } else if (raw != nullptr) {
    // The INTEGER's content octets, as the canonical entries give them.
    unsigned char* der = nullptr;
    ERR_clear_error();
    const int size = i2d_ASN1_INTEGER(X509_REVOKED_get0_serialNumber(revoked), &der);
    der::Tlv integer;
    if (size <= 0 || !der::ReadTlvHeader(der, der + size, integer)) {
      OPENSSL_free(der);
      Fail(TakeOpenSslErrors("the serial number does not encode"));
    }
    serial_.assign(integer.content, integer.content + integer.length);
    OPENSSL_free(der);
    raw->serial = serial_.data();
    raw->serial_size = serial_.size();
    raw->seconds = seconds;
    raw->reason = reason;
  }
}

}  // namespace crl_reader
}  // namespace ostrel
