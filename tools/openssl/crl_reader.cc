// Reading a CRL's DER entry by entry.

#include "openssl/crl_reader.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "OstrelSDK/Common/Exception.h"
#include "crlindex/civil_time.h"
#include "openssl/der_reader.h"
#include "openssl/openssl_support.h"

namespace ostrel {
namespace crl_reader {
namespace {

using OstrelSDK::Common::Date;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509CRLEntry;

// Content octets of the entry extensions' identifiers (RFC 5280 5.3).
constexpr unsigned char kReasonCode[] = {0x55, 0x1D, 0x15};         // 2.5.29.21
constexpr unsigned char kHoldInstruction[] = {0x55, 0x1D, 0x17};    // 2.5.29.23
constexpr unsigned char kInvalidityDate[] = {0x55, 0x1D, 0x18};     // 2.5.29.24
constexpr unsigned char kCertificateIssuer[] = {0x55, 0x1D, 0x1D};  // 2.5.29.29

bool IsOid(const der::Tlv& oid, const unsigned char (&expected)[3]) {
  return oid.length == 3 && std::memcmp(oid.content, expected, 3) == 0;
}

bool IsTime(unsigned char tag) { return tag == der::kUtcTime || tag == der::kGeneralizedTime; }

// An INTEGER's content as OpenSSL takes it: not empty, and no needless sign octet.
// Its leading octet is a sign octet when the rest could stand without it.
std::size_t SignOctets(const unsigned char* c, std::size_t n) {
  if (n < 2) return 0;
  if (c[0] == 0x00) return 1;
  if (c[0] != 0xFF) return 0;
  // 0xFF followed by zeros only is the most negative value of its length, not padding.
  for (std::size_t i = 1; i < n; ++i) {
    if (c[i] != 0) return 1;
  }
  return 0;
}

bool IntegerIsValid(const der::Tlv& integer) {
  const unsigned char* c = integer.content;
  if (integer.length == 0) return false;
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

inline int TwoDigits(const unsigned char* d) { return (d[0] - '0') * 10 + (d[1] - '0'); }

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
    if (c[i] == 0x80 && (i == 0 || (c[i - 1] & 0x80) == 0)) return false;
  }
  return true;
}

// The reason code, when it fits an int.
bool ReasonValue(const ASN1_ENUMERATED* reason, int& value) {
  std::int64_t wide = 0;
  if (ASN1_ENUMERATED_get_int64(&wide, reason) != 1 || wide < INT_MIN || wide > INT_MAX) {
    ERR_clear_error();
    return false;
  }
  value = static_cast<int>(wide);
  return true;
}

}  // namespace

bool FindLayout(const unsigned char* der, std::size_t size, Layout& layout) {
  const unsigned char* const base = der;
  const unsigned char* const end = base + size;
  const unsigned char* at = base;
  der::Tlv outer;
  der::Tlv tbs;
  if (!der::ReadTlv(at, end, outer) || outer.tag != der::kSequence || at != end) return false;
  at = outer.content;
  if (!der::ReadTlv(at, outer.End(), tbs) || tbs.tag != der::kSequence) return false;
  layout = Layout();
  layout.tbs = static_cast<std::size_t>(tbs.start - base);
  layout.tbs_size = tbs.Size();
  layout.tbs_content = static_cast<std::size_t>(tbs.content - base);

  // version (optional), signature, issuer, thisUpdate, then the optional nextUpdate,
  // revokedCertificates and [0] crlExtensions, in this order.
  const unsigned char* field_at = tbs.content;
  const unsigned char* const fields_end = tbs.End();
  der::Tlv field;
  auto next = [&] { return der::ReadTlv(field_at, fields_end, field); };
  if (!next()) return false;
  if (field.tag == der::kInteger && !next()) return false;
  if (field.tag != der::kSequence || !next() || field.tag != der::kSequence) return false;
  if (!next() || !IsTime(field.tag)) return false;
  if (field_at == fields_end) return true;
  if (!next()) return false;
  if (IsTime(field.tag)) {
    if (field_at == fields_end) return true;
    if (!next()) return false;
  }
  if (field.tag == der::kSequence) {
    layout.has_list = true;
    layout.list = static_cast<std::size_t>(field.start - base);
    layout.list_size = field.Size();
    layout.entries = static_cast<std::size_t>(field.content - base);
    layout.entries_size = field.length;
    if (field_at == fields_end) return true;
    if (!next()) return false;
  }
  return field.tag == der::kContext0 && field_at == fields_end;
}

std::vector<unsigned char> WithoutList(const unsigned char* der, std::size_t size,
                                       const Layout& layout) {
  if (!layout.has_list) return std::vector<unsigned char>(der, der + size);
  return WithoutList(der, der + layout.list + layout.list_size, size, layout);
}

std::vector<unsigned char> WithoutList(const unsigned char* head, const unsigned char* tail,
                                       std::size_t size, const Layout& layout) {
  const std::size_t list_end = layout.list + layout.list_size;
  const std::size_t tbs_end = layout.tbs + layout.tbs_size;
  const std::size_t fields = tbs_end - layout.tbs_content - layout.list_size;
  const std::size_t rest = size - tbs_end;  // signatureAlgorithm, signatureValue
  std::vector<unsigned char> tbs_header = {der::kSequence};
  der::AppendLength(tbs_header, fields);
  std::vector<unsigned char> out = {der::kSequence};
  der::AppendLength(out, tbs_header.size() + fields + rest);
  out.reserve(out.size() + tbs_header.size() + fields + rest);
  out.insert(out.end(), tbs_header.begin(), tbs_header.end());
  out.insert(out.end(), head + layout.tbs_content, head + layout.list);
  out.insert(out.end(), tail, tail + (size - list_end));
  return out;
}

bool FindHeadLayout(const unsigned char* head, std::size_t head_size, std::size_t size,
                    Layout& layout) {
  const unsigned char* const end = head + head_size;
  der::Tlv outer;
  der::Tlv tbs;
  if (!der::ReadTlvHeader(head, end, outer) || outer.tag != der::kSequence ||
      static_cast<std::size_t>(outer.content - head) + outer.length != size) {
    return false;
  }
  if (!der::ReadTlvHeader(outer.content, end, tbs) || tbs.tag != der::kSequence ||
      static_cast<std::size_t>(tbs.content - head) + tbs.length > size) {
    return false;
  }
  const std::size_t tbs_end = static_cast<std::size_t>(tbs.content - head) + tbs.length;
  // The fields before the list, whole, inside head and the TBSCertList.
  const unsigned char* const fields_end = head + std::min(head_size, tbs_end);
  const unsigned char* field_at = tbs.content;
  der::Tlv field;
  auto next = [&] { return der::ReadTlv(field_at, fields_end, field); };
  if (!next()) return false;
  if (field.tag == der::kInteger && !next()) return false;
  if (field.tag != der::kSequence || !next() || field.tag != der::kSequence) return false;
  if (!next() || !IsTime(field.tag)) return false;
  der::Tlv list;
  if (!der::ReadTlvHeader(field_at, fields_end, list)) return false;
  if (IsTime(list.tag)) {
    if (!next() || !der::ReadTlvHeader(field_at, fields_end, list)) return false;
  }
  if (list.tag != der::kSequence) return false;
  const std::size_t list_start = static_cast<std::size_t>(list.start - head);
  const std::size_t content = static_cast<std::size_t>(list.content - head);
  if (content + list.length > tbs_end) return false;
  layout = Layout();
  layout.tbs = static_cast<std::size_t>(tbs.start - head);
  layout.tbs_size = tbs_end - layout.tbs;
  layout.tbs_content = static_cast<std::size_t>(tbs.content - head);
  layout.has_list = true;
  layout.list = list_start;
  layout.list_size = content + list.length - list_start;
  layout.entries = content;
  layout.entries_size = list.length;
  return true;
}

bool TailIsCanonical(const unsigned char* tail, std::size_t size, const Layout& layout) {
  const std::size_t list_end = layout.list + layout.list_size;
  const std::size_t in_tbs = layout.tbs + layout.tbs_size - list_end;
  if (list_end > size || in_tbs > size - list_end) return false;
  if (in_tbs == 0) return true;
  const unsigned char* at = tail;
  der::Tlv extensions;
  return der::ReadTlv(at, tail + in_tbs, extensions) && extensions.tag == der::kContext0 &&
         at == tail + in_tbs;
}

namespace {
std::atomic<long> whole_list_parses{0};
std::atomic<long> entry_parses{0};
}  // namespace

OpenSslParses OpenSslParseCounts() {
  OpenSslParses counts;
  counts.lists = whole_list_parses.load();
  counts.entries = entry_parses.load();
  return counts;
}

void CountWholeListParse() { ++whole_list_parses; }

ListSource::~ListSource() = default;

namespace {

constexpr std::uint64_t kDigestPrime = (std::uint64_t{1} << 61) - 1;

__extension__ typedef unsigned __int128 Wide;  // g++ and clang on 64-bit targets

std::uint64_t MultiplyMod(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  std::uint64_t r = static_cast<std::uint64_t>(product & kDigestPrime) +
                    static_cast<std::uint64_t>(product >> 61);
  r = (r & kDigestPrime) + (r >> 61);
  return r >= kDigestPrime ? r - kDigestPrime : r;
}

// Random words drawn once per process: the polynomial's point, then the NH keys.
const std::uint64_t* DigestKeys() {
  static const std::vector<std::uint64_t> keys = [] {
    std::random_device device;
    std::vector<std::uint64_t> words(1 + (ListDigest::kBlockWords + 4) / 2);
    for (std::uint64_t& word : words) word = static_cast<std::uint64_t>(device()) << 32 | device();
    words[0] &= kDigestPrime;
    if (words[0] == 0 || words[0] == kDigestPrime) words[0] = 0x1234567;
    return words;
  }();
  return keys.data();
}

}  // namespace

ListDigest::ListDigest() {
  const std::uint64_t* keys = DigestKeys();
  key_ = keys[0];
  std::memcpy(nh_keys_, keys + 1, sizeof nh_keys_);
}

void ListDigest::Word(std::uint64_t word) {
  std::uint64_t h = MultiplyMod(hash_, key_) + word;  // word < 2^57
  hash_ = h >= kDigestPrime ? h - kDigestPrime : h;
}

void ListDigest::Block(const unsigned char* bytes) {
  // NH (as in UMAC) twice, the second with the keys moved by four words: each 2^-32
  // universal, together 2^-64; their sums go into the polynomial as 32-bit words.
  std::uint32_t m[kBlockWords];
  std::memcpy(m, bytes, sizeof m);
  const std::uint32_t* k = nh_keys_;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  for (std::size_t i = 0; i < kBlockWords; i += 2) {
    a += static_cast<std::uint64_t>(static_cast<std::uint32_t>(m[i] + k[i])) *
         static_cast<std::uint32_t>(m[i + 1] + k[i + 1]);
    b += static_cast<std::uint64_t>(static_cast<std::uint32_t>(m[i] + k[i + 4])) *
         static_cast<std::uint32_t>(m[i + 1] + k[i + 5]);
  }
  Word(a & 0xFFFFFFFFu);
  Word(a >> 32);
  Word(b & 0xFFFFFFFFu);
  Word(b >> 32);
}

void ListDigest::Update(const unsigned char* bytes, std::size_t size) {
  length_ += size;
  if (used_ != 0) {
    const std::size_t take = std::min(size, kBlockSize - used_);
    std::memcpy(pending_ + used_, bytes, take);
    used_ += take;
    bytes += take;
    size -= take;
    if (used_ < kBlockSize) return;
    Block(pending_);
    used_ = 0;
  }
  for (; size >= kBlockSize; bytes += kBlockSize, size -= kBlockSize) Block(bytes);
  std::memcpy(pending_, bytes, size);
  used_ = size;
}

std::uint64_t ListDigest::Final() const {
  ListDigest copy = *this;
  if (copy.used_ != 0) {
    std::memset(copy.pending_ + copy.used_, 0, kBlockSize - copy.used_);
    copy.Block(copy.pending_);
  }
  copy.Word(length_ & 0x00FFFFFFFFFFFFFFull);
  return copy.hash_;
}

void SerialMagnitude(const unsigned char* content, std::size_t size,
                     std::vector<unsigned char>& scratch, const unsigned char*& bytes,
                     std::size_t& length, bool& negative) {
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
    const unsigned value = static_cast<unsigned char>(~content[i]) + carry;
    scratch[i] = static_cast<unsigned char>(value);
    carry = value >> 8;
  }
  std::size_t skip = 0;
  while (skip + 1 < size && scratch[skip] == 0) ++skip;
  bytes = scratch.data() + skip;
  length = size - skip;
}

namespace {
constexpr std::size_t kDateSlots = 4096;  // each a power of two
constexpr int kTimeBits = 11;
constexpr std::size_t kTimeSlots = std::size_t{1} << kTimeBits;
}  // namespace

LocalDates::LocalDates() : slots_(kDateSlots) {}

const Date& LocalDates::Get(long long seconds) {
  std::size_t at = static_cast<std::size_t>(
                       (static_cast<unsigned long long>(seconds) * 0x9E3779B97F4A7C15ull) >> 52) &
                   (kDateSlots - 1);
  while (slots_[at].used) {
    if (slots_[at].seconds == seconds) return slots_[at].date;
    at = (at + 1) & (kDateSlots - 1);
  }
  if (used_ == kDateSlots / 2) {
    // Full enough that probes grow long: start afresh.
    for (Slot& slot : slots_) slot.used = false;
    used_ = 0;
    return Get(seconds);
  }
  Slot& slot = slots_[at];
  slot.used = true;
  slot.seconds = seconds;
  slot.date = Date();
  slot.date.SetDate(seconds);
  ++used_;
  return slot.date;
}

namespace {

// The first and the last eight octets (overlapping): with the tag, which fixes the size,
// they give the time exactly.
inline void TimeKey(const unsigned char* content, std::size_t size, std::uint64_t (&key)[2]) {
  std::memcpy(&key[0], content, 8);
  std::memcpy(&key[1], content + size - 8, 8);
}

}  // namespace

TimeCache::TimeCache() : slots_(kTimeSlots, Slot{{0, 0}, 0, 0, false}) {}

std::size_t TimeCache::Home(unsigned char tag, const std::uint64_t (&key)[2]) const {
  const std::uint64_t hash =
      (key[0] * 0x9E3779B97F4A7C15ull + key[1] + tag) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<std::size_t>(hash >> (64 - kTimeBits));  // the best-mixed bits
}

bool TimeCache::Find(unsigned char tag, const unsigned char* content, std::size_t size,
                     long long& seconds) const {
  std::uint64_t key[2];
  TimeKey(content, size, key);
  for (std::size_t at = Home(tag, key);; at = (at + 1) & (kTimeSlots - 1)) {
    const Slot& slot = slots_[at];
    if (!slot.used) return false;
    if (slot.key[0] == key[0] && slot.key[1] == key[1] && slot.tag == tag) {
      seconds = slot.seconds;
      return true;
    }
  }
}

void TimeCache::Insert(unsigned char tag, const unsigned char* content, std::size_t size,
                       long long seconds) {
  if (used_ == kTimeSlots / 2) {
    // Half full: start afresh rather than let probes grow long.
    for (Slot& slot : slots_) slot.used = false;
    used_ = 0;
  }
  std::uint64_t key[2];
  TimeKey(content, size, key);
  std::size_t at = Home(tag, key);
  while (slots_[at].used) at = (at + 1) & (kTimeSlots - 1);
  slots_[at] = Slot{{key[0], key[1]}, seconds, tag, true};
  ++used_;
}

EntryReader::EntryReader(const unsigned char* entries, std::size_t size, Mode mode)
    : at_(entries), end_(entries + size), mode_(mode) {}

EntryReader::EntryReader(ListSource& source, Mode mode) : source_(&source), mode_(mode) {}

EntryReader::EntryReader(const X509_CRL* crl, Mode mode) : crl_(crl), mode_(mode) {}

void EntryReader::Fail(const std::string& what) const {
  ERR_clear_error();
  throw FormatError(OstrelException::CRLFORMAT,
                    "entry " + std::to_string(index_ + 1) + ": " + what);
}

bool EntryReader::Next(X509CRLEntry& entry, EntryFacts& facts) {
  return Step(mode_ == Mode::kFill ? &entry : nullptr, nullptr, facts);
}

bool EntryReader::NextRaw(RawEntry& entry, EntryFacts& facts) {
  return Step(nullptr, mode_ == Mode::kRaw ? &entry : nullptr, facts);
}

bool EntryReader::FillWindow() {
  // The longest canonical header: identifier, length octet, four length octets.
  constexpr std::size_t kLongestHeader = 6;
  if (at_ == end_ && !source_->More(at_, end_, kLongestHeader)) return false;
  for (;;) {
    const auto held = static_cast<std::size_t>(end_ - at_);
    der::Tlv item;
    std::size_t want = 0;
    if (der::ReadTlvHeader(at_, end_, item)) {
      const auto size = static_cast<std::size_t>(item.End() - at_);
      if (size <= held) return true;
      want = size - held;
    } else {
      // Not canonical (OpenSSL reads it from all that is left), or cut by the window.
      want = held >= kLongestHeader ? SIZE_MAX : kLongestHeader - held;
    }
    if (!source_->More(at_, end_, want)) return true;  // the list ends: judged as it is
    if (want == SIZE_MAX) return true;
  }
}

bool EntryReader::Step(X509CRLEntry* entry, RawEntry* raw, EntryFacts& facts) {
  facts.has_issuer = false;
  facts.unknown_critical = false;
  if (crl_ != nullptr) {
    const STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(const_cast<X509_CRL*>(crl_));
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
  if (!der::ReadTlv(field, item.End(), time) || !IsTime(time.tag) ||
      time.length != (time.tag == der::kUtcTime ? 13u : 15u)) {
    return false;
  }
  long long seconds = 0;
  // The time of the entry before, which a list revoked in batches repeats, then the cache.
  const bool same = time.tag == last_tag_ && time.length == last_length_ &&
                    std::memcmp(time.content, last_time_, time.length) == 0;
  if (same) seconds = last_seconds_;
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
    std::memcpy(last_time_, time.content, time.length);
    last_seconds_ = seconds;
  }
  if (entry != nullptr) {
    SerialFromContent(serial.content, serial.length, entry->serialNumber);
    entry->revocationDate = dates_.Get(seconds);
    entry->reasonCode = reason;
  } else if (raw != nullptr) {
    raw->serial = serial.content;
    raw->serial_size = serial.length;
    raw->seconds = seconds;
    raw->reason = reason;
  }
  at_ = next;
  return true;
}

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
    bool critical = false;
    if (value.tag == der::kBoolean) {
      if (value.length != 1) return false;
      critical = value.content[0] != 0;
      if (!der::ReadTlv(part, ext.End(), value)) return false;
    }
    if (value.tag != der::kOctetString || part != ext.End()) return false;
    if (problem != nullptr) continue;
    if (IsOid(oid, kReasonCode)) {
      if (seen_reason) {
        problem = "the reasonCode extension is repeated";
        continue;
      }
      seen_reason = true;
      const unsigned char* v = value.content;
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
      facts.issuer.assign(bytes, value.length);
    } else if (critical && !IsOid(oid, kHoldInstruction) && !IsOid(oid, kInvalidityDate)) {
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
