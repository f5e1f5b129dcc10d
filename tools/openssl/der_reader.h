// A bounds-checked reader of DER tag-length-value items, for the canonical form only:
// one identifier octet (tag numbers below 31) and a definite length in its shortest form.
// Anything else (BER's indefinite lengths, long-form tags, padded lengths) is reported
// as "not canonical" and left to OpenSSL's decoder, which decides whether it is valid.

#ifndef OSTREL_TOOLS_OPENSSL_DER_READER_H_
#define OSTREL_TOOLS_OPENSSL_DER_READER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel {
namespace der {

// Identifier octets the CRL reader meets.
constexpr unsigned char kBoolean = 0x01;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kOid = 0x06;
constexpr unsigned char kEnumerated = 0x0A;
constexpr unsigned char kUtcTime = 0x17;
constexpr unsigned char kGeneralizedTime = 0x18;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kContext0 = 0xA0;  // [0] constructed

// A time of RFC 5280's two kinds.
inline bool IsTime(unsigned char tag) { return tag == kUtcTime || tag == kGeneralizedTime; }

struct Tlv {
  unsigned char tag = 0;
  const unsigned char* start = nullptr;    // the identifier octet
  const unsigned char* content = nullptr;  // the first content octet
  std::size_t length = 0;                  // content octets

  const unsigned char* End() const { return content + length; }
  std::size_t Size() const { return static_cast<std::size_t>(End() - start); }
};

// Reads the identifier and length octets of the item at at, whose content need not lie
// before end (a list read in windows). True, with tlv filled (its content pointer past
// the length octets) when they are canonical and lie before end; false otherwise.
inline bool ReadTlvHeader(const unsigned char* at, const unsigned char* end, Tlv& tlv) {
  const unsigned char* p = at;
  if (end - p < 2) return false;
  const unsigned char tag = *p++;
  if ((tag & 0x1F) == 0x1F) return false;  // long-form tag
  std::size_t length = *p++;
  if (length >= 0x80) {
    const std::size_t octets = length & 0x7F;
    // 0x80 is BER's indefinite length; more than four octets is beyond any input here.
    if (octets == 0 || octets > 4 || static_cast<std::size_t>(end - p) < octets) return false;
    if (*p == 0) return false;  // padded
    length = 0;
    for (std::size_t i = 0; i < octets; ++i) length = length << 8 | *p++;
    if (length < 0x80 || (octets > 1 && length < (std::size_t{1} << (8 * (octets - 1))))) {
      return false;  // a shorter form exists
    }
  }
  tlv.tag = tag;
  tlv.start = at;
  tlv.content = p;
  tlv.length = length;
  return true;
}

// Reads the item at at, which must end by end. True, with at moved past the item, when it
// is canonical and fits; false, with at unchanged, otherwise.
inline bool ReadTlv(const unsigned char*& at, const unsigned char* end, Tlv& tlv) {
  Tlv read;
  if (!ReadTlvHeader(at, end, read) || static_cast<std::size_t>(end - read.content) < read.length) {
    return false;
  }
  tlv = read;
  at = read.End();
  return true;
}

// Appends the DER length octets of length.
inline void AppendLength(std::vector<unsigned char>& out, std::size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<unsigned char>(length));
    return;
  }
  unsigned char octets[sizeof(std::size_t)];
  int count = 0;
  for (std::size_t rest = length; rest != 0; rest >>= 8) {
    octets[count++] = static_cast<unsigned char>(rest & 0xFF);
  }
  out.push_back(static_cast<unsigned char>(0x80 | count));
  while (count > 0) out.push_back(octets[--count]);
}

}  // namespace der
}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_DER_READER_H_
