// Conversions between OpenSSL's ASN.1 values and the library's values.

#include "openssl/openssl_support.h"

#include <iconv.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "crlindex/hex_sixteen.h"
#include "openssl/pem_armour.h"
#include "openssl/shown_text.h"

namespace ostrel {

using OstrelSDK::Common::Date;
using OstrelSDK::Common::DN;
using OstrelSDK::Common::X509Extenstion;

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::string Asn1StringToUtf8(const ASN1_STRING* value) {
  unsigned char* out = nullptr;
  const int length = ASN1_STRING_to_UTF8(&out, value);
  if (length < 0) {
    ERR_clear_error();
    // Not convertible: keep the raw bytes, made printable.
    std::string raw(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                    static_cast<std::size_t>(ASN1_STRING_length(value)));
    for (char& c : raw) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    }
    return raw;
  }
  std::string text(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  return text;
}

// Length of the UTF-8 sequence that starts with lead, 1 for a stray byte.
std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

OstrelSDK::Common::OstrelException FormatError(const OstrelSDK::Common::ExceptionItem& item,
                                               const std::string& reason) {
  OstrelSDK::Common::OstrelException e(item);
  e.AppendDetail(reason);
  return e;
}

std::string SerialText(const ASN1_INTEGER* serial) {
  const unsigned char* data = ASN1_STRING_get0_data(serial);
  const int length = ASN1_STRING_length(serial);
  std::string text;
  const bool negative = ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER;
  text.reserve(static_cast<std::size_t>(length) * 2 + (negative ? 1 : 0));
  if (negative) text.push_back('-');
  for (int i = 0; i < length; ++i) {
    text.push_back(kUpperHex[data[i] >> 4]);
    text.push_back(kUpperHex[data[i] & 0x0F]);
  }
  if (length == 0) text += "00";
  return text;
}

std::string NormaliseUserSerial(const std::string& text) {
  // One buffer, worked in place: separators dropped and a-f upper-cased on the way in.
  std::string digits;
  digits.reserve(text.size() + 1);
  for (const char c : text) {
    if (c == ' ' || c == ':' || c == '\t' || c == '\n' || c == '\r') continue;
    digits.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 0x20) : c);
  }
  const std::size_t start = !digits.empty() && digits[0] == '-' ? 1 : 0;
  if (digits.compare(start, 2, "0x") == 0 || digits.compare(start, 2, "0X") == 0) {
    digits.erase(start, 2);
  }
  if (digits.size() == start) throw std::invalid_argument("no hexadecimal digits");
  for (std::size_t i = start; i < digits.size(); ++i) {
    if (!IsHexDigit(digits[i])) {
      throw std::invalid_argument(std::string("'") + digits[i] + "' is not a hexadecimal digit");
    }
  }
  if ((digits.size() - start) % 2 != 0) digits.insert(start, 1, '0');
  std::size_t zeros = 0;
  while (start + zeros + 2 < digits.size() && digits[start + zeros] == '0' &&
         digits[start + zeros + 1] == '0') {
    zeros += 2;
  }
  digits.erase(start, zeros);
  if (start == 1 && digits == "-00") digits.erase(0, 1);  // no negative zero
  return digits;
}

namespace {

constexpr unsigned char kSeparator = 16;
constexpr unsigned char kOther = 17;

// What each character of a typed serial is: a hex digit's value, a separator, or other.
struct SerialCharacters {
  unsigned char kind[256];
};

constexpr SerialCharacters MakeSerialCharacters() {
  SerialCharacters table{};
  for (int c = 0; c < 256; ++c) {
    unsigned char kind = kOther;
    if (c >= '0' && c <= '9') kind = static_cast<unsigned char>(c - '0');
    if (c >= 'A' && c <= 'F') kind = static_cast<unsigned char>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') kind = static_cast<unsigned char>(c - 'a' + 10);
    if (c == ' ' || c == ':' || c == '\t' || c == '\n' || c == '\r') kind = kSeparator;
    table.kind[c] = kind;
  }
  return table;
}

constexpr SerialCharacters kSerialCharacters = MakeSerialCharacters();

// Hex digits of either case, a pair to a byte, the whole of text into out (text.size()
// even); false, with out unspecified, when one is not a digit. Sixteen digits at a time
// where the machine has vectors: most serials typed or piped are 32 plain digits.
bool PlainHexBytes(std::string_view text, unsigned char* out) {
  std::size_t i = 0;
  for (; crlindex::kHexSixteen && i + 16 <= text.size(); i += 16) {
    if (!crlindex::HexSixteen<true>(text.data() + i, out + i / 2)) return false;
  }
  for (; i < text.size(); i += 2) {
    const unsigned char high = kSerialCharacters.kind[static_cast<unsigned char>(text[i])];
    const unsigned char low = kSerialCharacters.kind[static_cast<unsigned char>(text[i + 1])];
    if (high >= 16 || low >= 16) return false;
    out[i / 2] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

}  // namespace

bool UserSerialBytes(std::string_view text, unsigned char* bytes, std::size_t& length,
                     bool& negative) {
  // The digits' values, as NormaliseUserSerial keeps them: separators dropped, an
  // optional "-" and then "0x" taken off.
  std::size_t at = 0;
  const auto skip = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == ':' || text[at] == '\t' ||
                                text[at] == '\n' || text[at] == '\r')) {
      ++at;
    }
  };
  skip();
  negative = at < text.size() && text[at] == '-';
  if (negative) {
    ++at;
    skip();
  }
  // "0x" after separators: the 0 and the x may stand apart.
  std::size_t after_zero = at;
  if (at < text.size() && text[at] == '0') {
    after_zero = at + 1;
    while (after_zero < text.size() &&
           (text[after_zero] == ' ' || text[after_zero] == ':' || text[after_zero] == '\t' ||
            text[after_zero] == '\n' || text[after_zero] == '\r')) {
      ++after_zero;
    }
    if (after_zero < text.size() && (text[after_zero] == 'x' || text[after_zero] == 'X')) {
      at = after_zero + 1;
    }
  }
  unsigned char* const out = bytes;
  std::size_t count = 0;
  const std::string_view rest = text.substr(at);
  if (!rest.empty() && rest.size() % 2 == 0 && PlainHexBytes(rest, out)) {
    count = rest.size() / 2;
  } else {
    // Separators or an odd count: one nibble per byte for now.
    std::size_t nibbles = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
      const unsigned char value = kSerialCharacters.kind[static_cast<unsigned char>(text[i])];
      if (value < 16) {
        out[nibbles++] = value;
      } else if (value != kSeparator) {
        return false;
      }
    }
    if (nibbles == 0) return false;
    // Pairs from the left, in place (byte k is written after nibbles 2k and 2k + 1, the
    // ones it replaces, are read); the first byte takes one nibble when the count is odd.
    count = (nibbles + 1) / 2;
    const std::size_t odd = nibbles % 2;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t low = 2 * k + 1 - odd;
      const unsigned char high = k == 0 && odd != 0 ? 0 : out[low - 1];
      out[k] = static_cast<unsigned char>(high << 4 | out[low]);
    }
  }
  std::size_t zeros = 0;
  while (zeros + 1 < count && out[zeros] == 0) ++zeros;
  if (zeros != 0) std::memmove(out, out + zeros, count - zeros);
  length = count - zeros;
  if (length == 1 && out[0] == 0) negative = false;  // no negative zero
  return true;
}

namespace {

// True for the one form RFC 5280 (4.1.2.5, 5.1.2.4) allows: UTCTime YYMMDDHHMMSSZ,
// GeneralizedTime YYYYMMDDHHMMSSZ. ASN1_TIME_to_tm also takes fractional seconds,
// offsets, missing seconds and local times, which openssl verify refuses as format errors.
bool IsRfc5280Form(const ASN1_TIME* time) {
  const int type = ASN1_STRING_type(time);
  const std::size_t digits = type == V_ASN1_UTCTIME ? 12 : type == V_ASN1_GENERALIZEDTIME ? 14 : 0;
  const unsigned char* data = ASN1_STRING_get0_data(time);
  if (digits == 0 || ASN1_STRING_length(time) != static_cast<int>(digits) + 1 ||
      data[digits] != 'Z') {
    return false;
  }
  return std::all_of(data, data + digits, [](unsigned char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool UtcSeconds(const ASN1_TIME* time, long long& seconds) {
  struct tm utc;
  std::memset(&utc, 0, sizeof utc);
  if (time == nullptr || !IsRfc5280Form(time) || ASN1_TIME_to_tm(time, &utc) != 1) {
    ERR_clear_error();
    return false;
  }
  seconds = static_cast<long long>(timegm(&utc));  // the fields are UTC
  return true;
}

Date LocalDate(const ASN1_TIME* time, const OstrelSDK::Common::ExceptionItem& item,
               const std::string& what) {
  long long seconds = 0;
  if (!UtcSeconds(time, seconds)) throw FormatError(item, what + " is not a valid time");
  Date date;
  date.SetDate(seconds);
  return date;
}

std::string NameText(const X509_NAME* name) {
  if (name == nullptr) return "";
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio) throw std::bad_alloc();
  constexpr unsigned long kFlags = XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB;
  if (X509_NAME_print_ex(bio.get(), name, 0, kFlags) < 0) {
    ERR_clear_error();
    return "";
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string Utf8ToGbk(const std::string& utf8) {
  bool ascii = true;
  for (const char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return utf8;

  iconv_t cd = iconv_open("GBK", "UTF-8");
  // (iconv_t)-1 is iconv_open's documented failure value.
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    std::string text = utf8;
    for (char& c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    return text;
  }
  std::string out;
  out.reserve(utf8.size());
  char buffer[256];
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  while (in_left > 0) {
    char* put = buffer;
    std::size_t put_left = sizeof buffer;
    const std::size_t rc = iconv(cd, &in, &in_left, &put, &put_left);
    out.append(buffer, static_cast<std::size_t>(put - buffer));
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A character GBK lacks, or broken UTF-8: one '?' for the whole sequence.
      out.push_back('?');
      const std::size_t skip =
          std::min(in_left, Utf8SequenceLength(static_cast<unsigned char>(*in)));
      in += skip;
      in_left -= skip;
    }
  }
  iconv_close(cd);
  return out;
}

DN NameToDn(const X509_NAME* name) {
  DN dn;
  struct Field {
    int nid;
    std::string DN::*member;
  };
  static const Field kFields[] = {
      {NID_commonName, &DN::CN},
      {NID_countryName, &DN::C},
      {NID_organizationName, &DN::O},
      {NID_organizationalUnitName, &DN::OU},
      {NID_stateOrProvinceName, &DN::S},
      {NID_localityName, &DN::L},
      {NID_title, &DN::T},
      {NID_surname, &DN::SN},
      {NID_givenName, &DN::G},
      {NID_pkcs9_emailAddress, &DN::E},
      {NID_telephoneNumber, &DN::PHONE},
      {NID_pseudonym, &DN::ALIAS},
  };
  bool seen[sizeof kFields / sizeof kFields[0]] = {};
  if (name == nullptr) return dn;
  const int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
    for (std::size_t f = 0; f < sizeof kFields / sizeof kFields[0]; ++f) {
      if (kFields[f].nid != nid) continue;
      std::string& field = dn.*kFields[f].member;
      if (seen[f]) field += '+';
      field += Utf8ToGbk(Asn1StringToUtf8(X509_NAME_ENTRY_get_data(entry)));
      seen[f] = true;
      break;
    }
  }
  return dn;
}

std::vector<X509Extenstion> ExtensionsOf(const STACK_OF(X509_EXTENSION) * extensions) {
  std::vector<X509Extenstion> result;
  const int count = sk_X509_EXTENSION_num(extensions);
  for (int i = 0; i < count; ++i) {
    const X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, i);
    char oid[128];
    const int length = OBJ_obj2txt(
        oid, sizeof oid, X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(extension)), 1);
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(extension));
    const unsigned char* bytes = ASN1_STRING_get0_data(data);
    result.emplace_back(
        length > 0 ? std::string(oid, std::min<std::size_t>(static_cast<std::size_t>(length),
                                                            sizeof oid - 1))
                   : "",
        X509_EXTENSION_get_critical(extension) != 0,
        std::vector<unsigned char>(bytes, bytes + ASN1_STRING_length(data)));
  }
  return result;
}

void CheckInputSize(const std::vector<unsigned char>& encoded,
                    const OstrelSDK::Common::ExceptionItem& item) {
  if (encoded.empty()) throw FormatError(item, "empty input");
  if (encoded.size() > static_cast<std::size_t>(INT_MAX))
    throw FormatError(item, "input too large");
}

namespace {

// The first block of encoded with one of labels; throws when there is none.
const PemBlock& WantedBlock(const std::vector<PemBlock>& blocks,
                            const std::vector<std::string>& labels, const std::string& noun,
                            const OstrelSDK::Common::ExceptionItem& item) {
  for (const PemBlock& block : blocks) {
    if (std::find(labels.begin(), labels.end(), block.label) != labels.end()) return block;
  }
  throw FormatError(item, "PEM block " + QuotedLabel(blocks.front().label) + " is not a " + noun);
}

}  // namespace

bool DerFromPem(const std::vector<unsigned char>& encoded, const std::vector<std::string>& labels,
                const std::string& noun, const OstrelSDK::Common::ExceptionItem& item,
                std::vector<unsigned char>& der, std::string* label) {
  if (label != nullptr) label->clear();
  if (!LooksLikePem(encoded)) return false;
  const std::vector<PemBlock> blocks = FindPemBlocks(encoded, item);
  const PemBlock& block = WantedBlock(blocks, labels, noun, item);
  DecodePemBody(encoded, block, der, item);
  if (label != nullptr) *label = block.label;
  return true;
}

bool DerFromPemInPlace(std::vector<unsigned char>& encoded, const std::vector<std::string>& labels,
                       const std::string& noun, const OstrelSDK::Common::ExceptionItem& item) {
  std::size_t size = encoded.size();
  if (!DerFromPemInPlace(encoded.data(), size, labels, noun, item)) return false;
  encoded.resize(size);
  return true;
}

bool DerFromPemInPlace(unsigned char* encoded, std::size_t& size,
                       const std::vector<std::string>& labels, const std::string& noun,
                       const OstrelSDK::Common::ExceptionItem& item) {
  if (!LooksLikePem(encoded, size)) return false;
  const std::vector<PemBlock> blocks = FindPemBlocks(encoded, size, item);
  size = DecodePemBodyInPlace(encoded, size, WantedBlock(blocks, labels, noun, item), item);
  return true;
}

std::string TakeOpenSslErrors(const std::string& fallback) {
  std::string text;
  unsigned long code = 0;
  while ((code = ERR_get_error()) != 0) {
    const char* reason = ERR_reason_error_string(code);
    std::string item = reason != nullptr ? reason : "error " + std::to_string(ERR_GET_REASON(code));
    if (text.find(item) != std::string::npos) continue;
    if (!text.empty()) text += "; ";
    text += item;
  }
  return text.empty() ? fallback : text;
}

std::string AlgorithmName(const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  if (object == nullptr) return "";
  char name[128];
  const int length = OBJ_obj2txt(name, sizeof name, object, 0);
  if (length <= 0) return "";
  return std::string(name,
                     std::min<std::size_t>(static_cast<std::size_t>(length), sizeof name - 1));
}

}  // namespace ostrel
