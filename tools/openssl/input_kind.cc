// What an input is, from its PEM labels or its DER structure.

#include "openssl/input_kind.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "OstrelSDK/Common/Exception.h"
#include "openssl/der_reader.h"
#include "openssl/pem_armour.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::OstrelException;

// Text is told from binary data by this much of its start.
constexpr std::size_t kTextSample = std::size_t{64} << 10;

// The items of a DER item's content, as far as their headers can be read: at most max of
// them, the last one possibly cut short by the end of the input.
std::vector<der::Tlv> Children(const der::Tlv& parent, const unsigned char* end, std::size_t max) {
  std::vector<der::Tlv> children;
  const unsigned char* limit = std::min(parent.End(), end);
  const unsigned char* at = parent.content;
  der::Tlv child;
  while (children.size() < max && at < limit && der::ReadTlvHeader(at, limit, child)) {
    children.push_back(child);
    if (child.End() > limit) break;
    at = child.End();
  }
  return children;
}

bool Is(const std::vector<der::Tlv>& items, std::size_t i, unsigned char tag) {
  return i < items.size() && items[i].tag == tag;
}

// The value of a one-octet INTEGER item, or -1.
int SmallInteger(const der::Tlv& item, const unsigned char* end) {
  if (item.tag != der::kInteger || item.length != 1 || item.content >= end) return -1;
  return item.content[0];
}

// True when the OID item's content starts with prefix.
template <std::size_t N>
bool OidStarts(const der::Tlv& item, const unsigned char* end, const unsigned char (&prefix)[N]) {
  return item.tag == der::kOid && item.length > N && item.content + N <= end &&
         std::memcmp(item.content, prefix, N) == 0;
}

// 1.2.840.113549.1.7, the PKCS#7 content types.
constexpr unsigned char kPkcs7Arc[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07};

constexpr unsigned char kBitString = 0x03;
constexpr unsigned char kContext1 = 0xA1;  // [1] constructed

// A DER item of a signed structure (certificate, CRL, request) told by its to-be-signed
// part: a certificate's starts with its [0] version or serial and has six or more items,
// a CRL's has its thisUpdate time fourth or third, a request's is version, subject, key
// and [0] attributes.
InputKind SignedKind(const der::Tlv& tbs, const unsigned char* end) {
  const std::vector<der::Tlv> items = Children(tbs, end, 8);
  if (Is(items, 0, der::kContext0)) return InputKind::kCertificate;
  for (std::size_t i = 2; i < 4 && i < items.size(); ++i) {
    if (items[i].tag == der::kUtcTime || items[i].tag == der::kGeneralizedTime) {
      return InputKind::kCrl;
    }
  }
  if (Is(items, 0, der::kInteger) && Is(items, 1, der::kSequence) && Is(items, 2, der::kSequence)) {
    if (items.size() >= 6 && Is(items, 3, der::kSequence)) return InputKind::kCertificate;
    if (items.size() <= 4 && (items.size() == 3 || Is(items, 3, der::kContext0))) {
      return InputKind::kCertificateRequest;
    }
  }
  return InputKind::kOtherDer;
}

// What a DER SEQUENCE is, by the tags of its items (and the first of theirs).
InputPart DescribeDer(const unsigned char* bytes, std::size_t size) {
  InputPart part;
  part.kind = InputKind::kOtherDer;
  const unsigned char* end = bytes + size;
  der::Tlv outer;
  if (!der::ReadTlvHeader(bytes, end, outer) || outer.tag != der::kSequence) return part;
  const std::vector<der::Tlv> items = Children(outer, end, 12);
  if (items.empty()) return part;
  const der::Tlv& first = items.front();
  if (first.tag == der::kSequence) {
    const std::vector<der::Tlv> inner = Children(first, end, 1);
    if (items.size() == 2 && Is(inner, 0, der::kOid)) {
      // AlgorithmIdentifier, then the key or the encrypted key.
      if (Is(items, 1, kBitString)) part.kind = InputKind::kPublicKey;
      if (Is(items, 1, der::kOctetString)) {
        part.kind = InputKind::kPrivateKey;
        part.key_form = KeyForm::kEncryptedPkcs8;
      }
      return part;
    }
    if (items.size() >= 3 && Is(items, 1, der::kSequence) && Is(items, 2, kBitString)) {
      part.kind = SignedKind(first, end);
    }
    return part;
  }
  if (first.tag != der::kInteger) return part;
  const int version = SmallInteger(first, end);
  if (version == 3 && Is(items, 1, der::kSequence)) {
    // PFX: version 3, then the authenticated safe as a PKCS#7 ContentInfo.
    const std::vector<der::Tlv> safe = Children(items[1], end, 1);
    if (!safe.empty() && OidStarts(safe[0], end, kPkcs7Arc)) part.kind = InputKind::kPkcs12;
    return part;
  }
  if ((version == 0 || version == 1) && Is(items, 1, der::kSequence) &&
      Is(items, 2, der::kOctetString)) {
    part.kind = InputKind::kPrivateKey;  // PrivateKeyInfo (OneAsymmetricKey from version 1)
    part.key_form = KeyForm::kPkcs8;
    return part;
  }
  if (version == 1 && Is(items, 1, der::kOctetString) &&
      (items.size() == 2 || Is(items, 2, der::kContext0) || Is(items, 2, kContext1))) {
    part.kind = InputKind::kPrivateKey;
    part.key_form = KeyForm::kEc;
    return part;
  }
  const bool integers = std::all_of(items.begin(), items.end(),
                                    [](const der::Tlv& item) { return item.tag == der::kInteger; });
  if (!integers) return part;
  if (items.size() == 2) {
    part.kind = InputKind::kPublicKey;  // RSAPublicKey: modulus and exponent
  } else if (version == 0 && items.size() >= 9) {
    part.kind = InputKind::kPrivateKey;
    part.key_form = KeyForm::kPkcs1Rsa;
  } else if (version == 0 && items.size() == 6) {
    part.kind = InputKind::kPrivateKey;
    part.key_form = KeyForm::kDsa;
  }
  return part;
}

// The kind a PEM label names.
InputPart DescribeLabel(const std::string& label) {
  struct Label {
    const char* label;
    InputKind kind;
    KeyForm key_form;
  };
  static const Label kLabels[] = {
      {"CERTIFICATE", InputKind::kCertificate, KeyForm::kUnknown},
      {"X509 CERTIFICATE", InputKind::kCertificate, KeyForm::kUnknown},
      {"TRUSTED CERTIFICATE", InputKind::kCertificate, KeyForm::kUnknown},
      {"X509 CRL", InputKind::kCrl, KeyForm::kUnknown},
      {"PKCS7", InputKind::kPkcs7, KeyForm::kUnknown},
      {"PKCS #7 SIGNED DATA", InputKind::kPkcs7, KeyForm::kUnknown},
      {"CMS", InputKind::kPkcs7, KeyForm::kUnknown},
      {"PKCS12", InputKind::kPkcs12, KeyForm::kUnknown},
      {"CERTIFICATE REQUEST", InputKind::kCertificateRequest, KeyForm::kUnknown},
      {"NEW CERTIFICATE REQUEST", InputKind::kCertificateRequest, KeyForm::kUnknown},
      {"PRIVATE KEY", InputKind::kPrivateKey, KeyForm::kPkcs8},
      {"ENCRYPTED PRIVATE KEY", InputKind::kPrivateKey, KeyForm::kEncryptedPkcs8},
      {"RSA PRIVATE KEY", InputKind::kPrivateKey, KeyForm::kPkcs1Rsa},
      {"EC PRIVATE KEY", InputKind::kPrivateKey, KeyForm::kEc},
      {"DSA PRIVATE KEY", InputKind::kPrivateKey, KeyForm::kDsa},
      {"OPENSSH PRIVATE KEY", InputKind::kPrivateKey, KeyForm::kOpenSsh},
      {"ANY PRIVATE KEY", InputKind::kPrivateKey, KeyForm::kUnknown},
      {"PUBLIC KEY", InputKind::kPublicKey, KeyForm::kUnknown},
      {"RSA PUBLIC KEY", InputKind::kPublicKey, KeyForm::kUnknown},
  };
  InputPart part;
  part.kind = InputKind::kOtherPem;
  part.label = label;
  for (const Label& known : kLabels) {
    if (label == known.label) {
      part.kind = known.kind;
      part.key_form = known.key_form;
    }
  }
  return part;
}

InputPart DescribeBlock(const unsigned char* bytes, const PemBlock& block) {
  InputPart part = DescribeLabel(block.label);
  const std::string_view body(reinterpret_cast<const char*>(bytes) + block.body,
                              block.body_end - block.body);
  if (part.kind == InputKind::kPrivateKey && body.compare(0, 10, "Proc-Type:") == 0) {
    part.key_form = KeyForm::kEncryptedPem;
  }
  if (part.kind == InputKind::kPkcs7) {
    std::vector<unsigned char> der;
    try {
      // The block alone, its offsets moved to match.
      const std::vector<unsigned char> text(bytes + block.begin, bytes + block.end);
      PemBlock alone = block;
      alone.begin = 0;
      alone.body -= block.begin;
      alone.body_end -= block.begin;
      alone.end -= block.begin;
      DecodePemBody(text, alone, der, OstrelException::CERTFORMAT);
      part.pkcs7 = ReadPkcs7(der.data(), der.size());
    } catch (const OstrelException&) {
      part.pkcs7.error = "the PEM block does not decode";
    }
  }
  return part;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The first line that is a BEGIN line after spaces or tabs: its label and number.
bool FindIndentedBegin(std::string_view text, std::string& label, std::size_t& line) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kDashes = "-----";
  std::size_t number = 1;
  for (std::size_t start = 0; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = text.substr(start, end - start);
    start = end + 1;
    while (!row.empty() && (IsBlank(row.back()) || row.back() == '\r')) row.remove_suffix(1);
    std::size_t blanks = 0;
    while (blanks < row.size() && IsBlank(row[blanks])) ++blanks;
    row.remove_prefix(blanks);
    if (blanks == 0 || row.size() < kBegin.size() + kDashes.size() ||
        row.substr(0, kBegin.size()) != kBegin ||
        row.substr(row.size() - kDashes.size()) != kDashes) {
      continue;
    }
    label.assign(row.substr(kBegin.size(), row.size() - kBegin.size() - kDashes.size()));
    line = number;
    return true;
  }
  return false;
}

// Bytes of the UTF-8 character that starts with lead, or 0 when no character does.
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// True when the sample is printable text: ASCII without controls but tab, line feed,
// carriage return and form feed, or UTF-8 (a character cut by the end of the sample
// counts).
bool LooksLikeText(const unsigned char* bytes, std::size_t size) {
  const std::size_t n = std::min(size, kTextSample);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = bytes[i];
    if (c >= 0x20 && c < 0x7F) continue;
    if (c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
    const std::size_t length = Utf8Length(c);
    if (length == 0) return false;
    for (std::size_t k = 1; k < length && i + k < n; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += length - 1;
  }
  return true;
}

}  // namespace

const InputPart* InputFacts::Find(InputKind kind) const {
  for (const InputPart& part : parts) {
    if (part.kind == kind) return &part;
  }
  return nullptr;
}

InputFacts DescribeInput(const unsigned char* bytes, std::size_t size) {
  InputFacts facts;
  InputPart part;
  if (size == 0) {
    part.kind = InputKind::kEmpty;
    facts.parts.push_back(part);
    return facts;
  }
  if (LooksLikePem(bytes, size)) {
    facts.pem = true;
    try {
      for (const PemBlock& block : FindPemBlocks(bytes, size, OstrelException::CERTFORMAT)) {
        facts.parts.push_back(DescribeBlock(bytes, block));
      }
    } catch (const OstrelException&) {
      facts.parts.clear();  // broken armour: the reader's own reason says more
    }
    return facts;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  if (size >= 4 && std::memcmp(bytes,
                               "\x7F"
                               "ELF",
                               4) == 0) {
    part.kind = InputKind::kElf;
  } else if (LooksLikePkcs7(bytes, size)) {
    part.kind = InputKind::kPkcs7;
    part.pkcs7 = ReadPkcs7(bytes, size);
  } else if (LooksLikeText(bytes, size)) {
    part.kind =
        FindIndentedBegin(text, part.label, part.line) ? InputKind::kIndentedPem : InputKind::kText;
  } else if (bytes[0] == der::kSequence) {
    part = DescribeDer(bytes, size);
  }
  facts.parts.push_back(part);
  return facts;
}

InputFacts DescribeInput(const std::vector<unsigned char>& bytes) {
  return DescribeInput(bytes.data(), bytes.size());
}

}  // namespace ostrel
