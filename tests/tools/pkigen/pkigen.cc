// Certificates and CRLs built with libcrypto from JSON scenarios. Extension values are
// encoded here as DER so that any field, order and criticality can be written, odd and
// wrong ones included; libcrypto builds the surrounding structures and signs.

#include "pkigen.h"

#include <arpa/inet.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

namespace pkigen {
namespace {

using nlohmann::json;

// Throws std::runtime_error, the type that Build and AddText catch in order to add the object id
// or the origin of the text to the message. The noreturn mark lets functions such as GeneralName
// end in a Fail without a return after it.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// This and the deleters below pair a libcrypto type with its own free function, so that a Fail
// thrown halfway through a build still releases the objects held in smart pointers.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct CrlFree {
  void operator()(X509_CRL* p) const { X509_CRL_free(p); }
};
struct NameFree {
  void operator()(X509_NAME* p) const { X509_NAME_free(p); }
};
struct TimeFree {
  void operator()(ASN1_TIME* p) const { ASN1_TIME_free(p); }
};
struct IntFree {
  void operator()(ASN1_INTEGER* p) const { ASN1_INTEGER_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Name = std::unique_ptr<X509_NAME, NameFree>;
using Time = std::unique_ptr<ASN1_TIME, TimeFree>;
using Integer = std::unique_ptr<ASN1_INTEGER, IntFree>;

// ---- DER -------------------------------------------------------------------------

Bytes Tlv(unsigned char tag, const Bytes& content) {
  // Encodes one DER element with a single tag byte. Lengths up to 127 take one byte; longer ones
  // take a count byte and then the length in big-endian order. A content of 127 bytes gets 7F, 128
  // gets 81 80, and 300 (0x012C) gets 82 01 2C.
  Bytes out{tag};
  const std::size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<unsigned char>(n));
  } else {
    Bytes len;
    // Inserting at the front puts the most significant byte first, and stopping when v reaches
    // zero leaves no leading zero byte, which DER requires of a long length.
    for (std::size_t v = n; v != 0; v >>= 8) len.insert(len.begin(), static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  // Joins already encoded elements in the order given; nothing is sorted, so the caller decides
  // the field order of a SEQUENCE.
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes Seq(const Bytes& content) { return Tlv(0x30, content); }

// Reads one TLV header at pos; returns the content's start and length.
std::pair<std::size_t, std::size_t> ReadHeader(const Bytes& der, std::size_t pos) {
  // At least a tag and one length byte must be left. The length is looked for right after the
  // first byte, so tags that run over several bytes are not understood here.
  if (pos + 2 > der.size()) Fail("truncated DER");
  std::size_t at = pos + 1;
  std::size_t len = der[at++];
  if (len & 0x80) {
    const std::size_t count = len & 0x7F;
    // A count of zero would be the indefinite form, which DER does not have, and more than four
    // length bytes are refused, which keeps the length within 32 bits.
    if (count == 0 || count > 4 || at + count > der.size()) Fail("bad DER length");
    len = 0;
    for (std::size_t i = 0; i < count; ++i) len = (len << 8) | der[at++];
  }
  if (at + len > der.size()) Fail("truncated DER");
  return {at, len};
}

Bytes Content(const Bytes& tlv) {
  // Drops the tag and length of the first element in tlv. Callers use this to turn a universal
  // encoding into an IMPLICIT one: the INTEGER 02 01 05 has the content 05, which Tlv(0x80, ...)
  // turns into 80 01 05.
  const auto [start, len] = ReadHeader(tlv, 0);
  return Bytes(tlv.begin() + static_cast<long>(start),
               tlv.begin() + static_cast<long>(start + len));
}

// Replaces every TLV equal to a key of patches, descending into constructed values,
// and re-encodes the lengths around the replacements.
Bytes PatchDer(const Bytes& der, const std::map<Bytes, Bytes>& patches) {
  // Walks the elements side by side at one level and calls itself for the level below. If a
  // 10-byte placeholder INTEGER is replaced by 02 01 00, the enclosing SEQUENCE loses 7 content
  // bytes, and its header is built afresh by Tlv from the new content.
  Bytes out;
  std::size_t pos = 0;
  while (pos < der.size()) {
    const auto [start, len] = ReadHeader(der, pos);
    const Bytes whole(der.begin() + static_cast<long>(pos),
                      der.begin() + static_cast<long>(start + len));
    // The comparison covers tag, length and content together, and a replacement is copied without
    // being searched again, so patches cannot trigger one another.
    const auto found = patches.find(whole);
    if (found != patches.end()) {
      Append(out, found->second);
    } else if (der[pos] & 0x20) {
      const Bytes inner(der.begin() + static_cast<long>(start),
                        der.begin() + static_cast<long>(start + len));
      Append(out, Tlv(der[pos], PatchDer(inner, patches)));
    } else {
      Append(out, whole);
    }
    pos = start + len;
  }
  return out;
}

Bytes Hex(const std::string& text) {
  Bytes out;
  // Holds the first digit of a pair, or -1 between pairs. Spaces and colons are skipped even in
  // the middle of a pair, so "0A:1b" and "0 A1B" both give the bytes 0A 1B. Empty text gives no
  // bytes.
  int high = -1;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == ':') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) Fail("bad hex: " + text);
    const int v = std::isdigit(static_cast<unsigned char>(c))
                      ? c - '0'
                      : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<unsigned char>(high << 4 | v));
      high = -1;
    }
  }
  // A digit left without a partner is an error rather than a half byte padded by guesswork.
  if (high >= 0) Fail("odd hex digit count: " + text);
  return out;
}

Bytes DerOf(ASN1_INTEGER* v) {
  unsigned char* p = nullptr;
  // With a null output pointer i2d allocates the buffer itself, so it has to go back through
  // OPENSSL_free once the bytes are copied.
  const int n = i2d_ASN1_INTEGER(v, &p);
  if (n <= 0) Fail("cannot encode an INTEGER");
  Bytes out(p, p + n);
  OPENSSL_free(p);
  return out;
}

Integer IntegerFrom(const json& v) {
  Integer out(ASN1_INTEGER_new());
  // JSON numbers go through a 64-bit integer. Larger values, such as 20-byte serials, have to be
  // given as strings, which BIGNUM reads at any length.
  if (v.is_number_integer()) {
    ASN1_INTEGER_set_int64(out.get(), v.get<std::int64_t>());
    return out;
  }
  if (!v.is_string()) Fail("an integer must be a number or a decimal/0x-hex string");
  std::string text = v.get<std::string>();
  BIGNUM* bn = nullptr;
  bool negative = false;
  // The sign is taken off before the 0x prefix is looked for, so "-0x10" is read as hex 10 and
  // then negated to -16.
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text = text.substr(1);
  }
  const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
  const int ok = hex ? BN_hex2bn(&bn, text.c_str() + 2) : BN_dec2bn(&bn, text.c_str());
  if (ok == 0) Fail("bad integer: " + v.get<std::string>());
  BN_set_negative(bn, negative ? 1 : 0);
  BN_to_ASN1_INTEGER(bn, out.get());
  BN_free(bn);
  return out;
}

Bytes DerInteger(const json& v) { return DerOf(IntegerFrom(v).get()); }

Bytes DerOid(const std::string& text) {
  // The 0 flag accepts registered names as well as dotted numbers. Names registered from a
  // scenario's "oids" therefore work wherever an identifier is read through this function.
  ASN1_OBJECT* obj = OBJ_txt2obj(text.c_str(), 0);
  if (obj == nullptr) Fail("unknown object identifier: " + text);
  unsigned char* p = nullptr;
  const int n = i2d_ASN1_OBJECT(obj, &p);
  ASN1_OBJECT_free(obj);
  Bytes out(p, p + n);
  OPENSSL_free(p);
  return out;
}

Bytes DerBool(bool v) { return Tlv(0x01, {static_cast<unsigned char>(v ? 0xFF : 0x00)}); }

// A named-bit BIT STRING's content (unused-bit count first), trailing zero bits dropped.
Bytes NamedBits(const json& names, const std::vector<std::string>& table) {
  // Grows only as far as the highest bit named, which is what drops the trailing zeros. For
  // keyCertSign (5) and cRLSign (6) there are 7 bits: the data byte is 0x04 | 0x02 = 06, the
  // unused count is 1, and the content is 01 06.
  std::vector<bool> bits;
  for (const json& n : names) {
    std::size_t index = 0;
    // A number names a bit by position, so bits that have no entry in the table can be set too.
    if (n.is_number_integer()) {
      index = n.get<std::size_t>();
    } else {
      const auto it = std::find(table.begin(), table.end(), n.get<std::string>());
      if (it == table.end()) Fail("unknown bit name: " + n.get<std::string>());
      index = static_cast<std::size_t>(it - table.begin());
    }
    if (bits.size() <= index) bits.resize(index + 1);
    bits[index] = true;
  }
  Bytes out{0};
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (i % 8 == 0) out.push_back(0);
    if (bits[i]) out.back() |= static_cast<unsigned char>(0x80 >> (i % 8));
  }
  // The outer modulo turns 8 into 0 when the bits fill whole bytes. With decipherOnly (8) there
  // are 9 bits, so 7 are unused and the content is 07 00 80. An empty list leaves the single byte
  // 00.
  if (!bits.empty()) out[0] = static_cast<unsigned char>((8 - bits.size() % 8) % 8);
  return out;
}

// The position in this list is the bit number that NamedBits writes, so the order must stay that
// of the KeyUsage definition in RFC 5280.
const std::vector<std::string> kKeyUsageBits = {
    "digitalSignature", "nonRepudiation", "keyEncipherment", "dataEncipherment", "keyAgreement",
    "keyCertSign",      "cRLSign",        "encipherOnly",    "decipherOnly"};
// Bit positions of ReasonFlags, used for distribution points and onlySomeReasons. They differ from
// the CRLReason codes in the next table: privilegeWithdrawn is bit 7 here but code 9 there.
const std::vector<std::string> kReasonBits = {
    "unused",      "keyCompromise",        "cACompromise",    "affiliationChanged",
    "superseded",  "cessationOfOperation", "certificateHold", "privilegeWithdrawn",
    "aACompromise"};
// The values of the CRLReason ENUMERATED; 7 is not assigned in the standard. A scenario can still
// write such a code by giving "reason" as a number.
const std::map<std::string, int> kReasonCodes = {
    {"unspecified", 0},        {"keyCompromise", 1}, {"cACompromise", 2},
    {"affiliationChanged", 3}, {"superseded", 4},    {"cessationOfOperation", 5},
    {"certificateHold", 6},    {"removeFromCRL", 8}, {"privilegeWithdrawn", 9},
    {"aACompromise", 10}};

// ---- times -------------------------------------------------------------------------

// "now", "now+30d", "now-2y", "now+1h" (UTCTime before 2050, GeneralizedTime after, as
// RFC 5280 asks), or a literal: 13 characters "YYMMDDHHMMSSZ" for UTCTime, 15
// "YYYYMMDDHHMMSSZ" for GeneralizedTime, kept as written.
Time TimeFrom(const std::string& text) {
  Time t(ASN1_TIME_new());
  if (text.rfind("now", 0) == 0) {
    long long offset = 0;
    if (text.size() > 3) {
      const char sign = text[3];
      const char unit = text.back();
      // Takes what lies between the sign and the unit. "now+30d" has 7 characters, so substr(4, 2)
      // gives 30, and the offset becomes 30 * 86400 = 2592000 seconds. A year counts as 365 days,
      // with no leap days.
      const long long n = std::stoll(text.substr(4, text.size() - 5));
      const long long per = unit == 'y'   ? 365LL * 86400
                            : unit == 'd' ? 86400
                            : unit == 'h' ? 3600
                            : unit == 's' ? 1
                                          : 0;
      if ((sign != '+' && sign != '-') || per == 0) Fail("bad relative time: " + text);
      offset = (sign == '+' ? 1 : -1) * n * per;
    }
    const std::time_t now = std::time(nullptr);
    // The offset is split into days and leftover seconds because the function takes them apart.
    // Both parts carry the sign: "now-1h" gives 0 days and -3600 seconds. The clock is read anew
    // on each call, so two relative times of one object may differ by a second.
    if (ASN1_TIME_adj(t.get(), now, static_cast<int>(offset / 86400),
                      static_cast<long>(offset % 86400)) == nullptr) {
      Fail("bad time: " + text);
    }
    return t;
  }
  int ok = 0;
  // The length alone selects the encoding, and the set_string functions check the text and set the
  // type. Text of another length leaves ok at 0 and is refused.
  if (text.size() == 13) ok = ASN1_UTCTIME_set_string(t.get(), text.c_str());
  if (text.size() == 15) ok = ASN1_GENERALIZEDTIME_set_string(t.get(), text.c_str());
  if (ok != 1) Fail("bad time (want YYMMDDHHMMSSZ, YYYYMMDDHHMMSSZ or now+Nd): " + text);
  return t;
}

// A time as a scenario gives it: a string for TimeFrom, or {"utcTime": text} or
// {"generalizedTime": text}, written as is without any check (for the encodings that
// RFC 5280 forbids, and for text that is no time at all).
Time TimeOf(const json& desc) {
  if (desc.is_string()) return TimeFrom(desc.get<std::string>());
  // Exactly one key is accepted, so an object that names both encodings, or carries a misspelt
  // extra key, fails instead of being half read.
  const bool utc = desc.is_object() && desc.size() == 1 && desc.contains("utcTime");
  const bool generalized = desc.is_object() && desc.size() == 1 && desc.contains("generalizedTime");
  if (!utc && !generalized) {
    Fail("a time must be a string, {\"utcTime\": text} or {\"generalizedTime\": text}");
  }
  const std::string text = desc.at(utc ? "utcTime" : "generalizedTime").get<std::string>();
  Time t(ASN1_TIME_new());
  // Storing the text as a plain string avoids the checks of the ASN1_TIME setters. The type has to
  // be set afterwards, since it decides which tag is encoded.
  if (ASN1_STRING_set(t.get(), text.data(), static_cast<int>(text.size())) != 1)
    Fail("out of memory");
  t->type = utc ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME;
  return t;
}

Bytes DerGeneralizedTime(const std::string& text) {
  Time t = TimeFrom(text);
  // Converts either encoding, since invalidityDate is defined as a GeneralizedTime: the
  // 13-character "240101000000Z" is written as 20240101000000Z.
  ASN1_GENERALIZEDTIME* g = ASN1_TIME_to_generalizedtime(t.get(), nullptr);
  const Bytes out = Tlv(0x18, Bytes(g->data, g->data + g->length));
  ASN1_GENERALIZEDTIME_free(g);
  return out;
}

// ---- names -------------------------------------------------------------------------

int StringType(const std::string& name) {
  static const std::map<std::string, int> kTypes = {{"printable", V_ASN1_PRINTABLESTRING},
                                                    {"utf8", V_ASN1_UTF8STRING},
                                                    {"ia5", V_ASN1_IA5STRING},
                                                    {"teletex", V_ASN1_T61STRING},
                                                    {"t61", V_ASN1_T61STRING},
                                                    {"bmp", V_ASN1_BMPSTRING},
                                                    {"universal", V_ASN1_UNIVERSALSTRING},
                                                    {"visible", V_ASN1_VISIBLESTRING}};
  const auto it = kTypes.find(name);
  if (it == kTypes.end()) Fail("unknown string type: " + name);
  return it->second;
}

bool IsPrintable(const std::string& s) {
  for (unsigned char c : s) {
    // The characters of PrintableString. The set has no '@', '*', '&' or '_', so a value with one
    // of these gets UTF8String in AddAttribute unless the scenario names a type.
    if (!(std::isalnum(c) ||
          std::string(" '()+,-./:=?").find(static_cast<char>(c)) != std::string::npos))
      return false;
  }
  return true;
}

// The raw content bytes of a string of the given type: BMP and Universal from UTF-8.
Bytes StringBytes(const std::string& value, int type) {
  // Other types take the bytes of the JSON string as they are, even where they do not suit the
  // type, so that ill-typed strings can be written.
  if (type != V_ASN1_BMPSTRING && type != V_ASN1_UNIVERSALSTRING)
    return Bytes(value.begin(), value.end());
  Bytes out;
  for (std::size_t i = 0; i < value.size();) {
    unsigned long cp = static_cast<unsigned char>(value[i]);
    // The lead byte tells how many continuation bytes follow. For C3 A9 one follows: C3 & 1F = 03,
    // then (03 << 6) | 29 = E9, which a BMPString stores as 00 E9 and a UniversalString as 00 00
    // 00 E9.
    int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
    if (extra) cp &= 0x3F >> extra;
    ++i;
    while (extra-- > 0 && i < value.size())
      cp = (cp << 6) | (static_cast<unsigned char>(value[i++]) & 0x3F);
    const int width = type == V_ASN1_BMPSTRING ? 2 : 4;
    for (int b = width - 1; b >= 0; --b) out.push_back(static_cast<unsigned char>(cp >> (8 * b)));
  }
  return out;
}

void AddAttribute(X509_NAME* name, const json& attr, bool same_rdn) {
  std::string type;
  std::string value;
  std::string string_type;
  if (attr.is_object()) {
    type = attr.at("type").get<std::string>();
    value = attr.at("value").get<std::string>();
    string_type = attr.value("string", "");
  } else {
    const std::string text = attr.get<std::string>();
    // The split is at the first '=', so a value may contain more of them. What follows a colon in
    // the type part is the string type: "CN:utf8=A=B" gives type CN, string type utf8 and value
    // A=B.
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) Fail("name attribute without '=': " + text);
    type = text.substr(0, eq);
    value = text.substr(eq + 1);
    const std::size_t colon = type.find(':');
    if (colon != std::string::npos) {
      string_type = type.substr(colon + 1);
      type = type.substr(0, colon);
    }
  }
  ASN1_OBJECT* obj = OBJ_txt2obj(type.c_str(), 0);
  if (obj == nullptr) Fail("unknown name attribute type: " + type);
  int st = 0;
  if (!string_type.empty()) {
    st = StringType(string_type);
  } else {
    const int nid = OBJ_obj2nid(obj);
    // Default types: IA5String for domain components and email addresses, otherwise
    // PrintableString where the characters allow it and UTF8String where they do not.
    st = (nid == NID_domainComponent || nid == NID_pkcs9_emailAddress) ? V_ASN1_IA5STRING
         : IsPrintable(value)                                          ? V_ASN1_PRINTABLESTRING
                                                                       : V_ASN1_UTF8STRING;
  }
  const Bytes raw = StringBytes(value, st);
  X509_NAME_ENTRY* entry =
      X509_NAME_ENTRY_create_by_OBJ(nullptr, obj, st, raw.data(), static_cast<int>(raw.size()));
  ASN1_OBJECT_free(obj);
  if (entry == nullptr) Fail("cannot make name attribute " + type + "=" + value);
  // X509_NAME_ENTRY_create_by_OBJ may pick another string type; keep the one asked.
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
  ASN1_STRING_set(data, raw.data(), static_cast<int>(raw.size()));
  data->type = st;
  // Location -1 appends at the end. A set value of 0 opens a new RDN, and -1 puts the entry into
  // the RDN before it, so the first attribute of each RDN has to be added with same_rdn false.
  const int ok = X509_NAME_add_entry(name, entry, -1, same_rdn ? -1 : 0);
  X509_NAME_ENTRY_free(entry);
  if (ok != 1) Fail("cannot add name attribute " + type);
}

// Splits "C=US, O=Org, CN=A+OU=B" into RDNs of attributes; "\," and "\+" are literal.
std::vector<std::vector<std::string>> SplitName(const std::string& text) {
  // Starts with one open RDN: a comma opens the next one, while a plus only ends the current
  // attribute. "C=US, CN=A+OU=B" gives {C=US} and {CN=A, OU=B}.
  std::vector<std::vector<std::string>> rdns(1);
  std::string current;
  auto flush_attr = [&] {
    std::size_t b = current.find_first_not_of(' ');
    // Leading spaces go, so "C=US, O=Org" yields "O=Org"; trailing spaces stay part of the value.
    // An attribute that is empty after this is not stored.
    current = b == std::string::npos ? "" : current.substr(b);
    if (!current.empty()) rdns.back().push_back(current);
    current.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      // The backslash is dropped and the next character taken literally, whatever it is. A
      // backslash at the very end of the text has nothing to escape and stands for itself.
      current += text[++i];
    } else if (c == ',') {
      flush_attr();
      rdns.emplace_back();
    } else if (c == '+') {
      flush_attr();
    } else {
      current += c;
    }
  }
  flush_attr();
  // Drops the RDN left open by empty text or a trailing comma. This is how "" becomes a name
  // without RDNs.
  if (rdns.back().empty()) rdns.pop_back();
  return rdns;
}

// A name: "" (empty), a string "C=US, O=Org, CN=Name" (attribute type may carry a string
// type: "CN:utf8=Name"), or an array of RDNs, each an attribute (string or object
// {type, value, string}) or an array of attributes.
Name NameFrom(const json& desc) {
  Name name(X509_NAME_new());
  if (desc.is_string()) {
    for (const auto& rdn : SplitName(desc.get<std::string>())) {
      for (std::size_t i = 0; i < rdn.size(); ++i) AddAttribute(name.get(), rdn[i], i > 0);
    }
  } else if (desc.is_array()) {
    for (const json& rdn : desc) {
      if (rdn.is_array()) {
        for (std::size_t i = 0; i < rdn.size(); ++i) AddAttribute(name.get(), rdn[i], i > 0);
      } else {
        AddAttribute(name.get(), rdn, false);
      }
    }
  } else {
    Fail("a name must be a string or an array");
  }
  return name;
}

Bytes NameDer(const X509_NAME* name) {
  unsigned char* p = nullptr;
  const int n = i2d_X509_NAME(name, &p);
  if (n <= 0) Fail("cannot encode a name");
  Bytes out(p, p + n);
  OPENSSL_free(p);
  return out;
}

Name NameFromDer(const Bytes& der) {
  const unsigned char* p = der.data();
  Name name(d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size())));
  if (!name) Fail("cannot decode a name");
  return name;
}

// The content of the one RDN (a SET OF attributes) of a name as a scenario gives it.
Bytes RdnContent(const json& desc) {
  // A Name is a SEQUENCE of SETs, so its header is stripped first and then that of the SET.
  // nameRelativeToCRLIssuer needs this bare content, because its own tag takes the place of the
  // SET tag. Only the first RDN is used.
  const Bytes der = NameDer(NameFrom(desc).get());
  const Bytes rdns = Content(der);
  if (rdns.empty()) Fail("an RDN needs an attribute");
  return Content(rdns);
}

// One address, IPv4 or IPv6, as inet_pton reads it.
Bytes IpAddress(const std::string& text) {
  unsigned char buffer[16];
  if (inet_pton(AF_INET, text.c_str(), buffer) == 1) return Bytes(buffer, buffer + 4);
  if (inet_pton(AF_INET6, text.c_str(), buffer) == 1) return Bytes(buffer, buffer + 16);
  Fail("IPv4 or IPv6 address expected: " + text);
}

// "192.0.2.1", "2001:db8::1", or for a name constraint an address and its mask:
// "10.0.0.0/255.0.0.0", "10.0.0.0/8", "2001:db8::/32".
Bytes IpBytes(const std::string& text) {
  const std::size_t slash = text.find('/');
  Bytes out = IpAddress(text.substr(0, slash));
  if (slash == std::string::npos) return out;
  const std::string mask = text.substr(slash + 1);
  if (!mask.empty() && mask.find_first_not_of("0123456789") == std::string::npos) {
    const std::size_t bits = std::stoul(mask);
    if (bits > out.size() * 8) Fail("prefix length too long: " + text);
    // The size is saved in n before the loop because out grows with each push_back.
    for (std::size_t i = 0, n = out.size(); i < n; ++i) {
      const std::size_t ones = std::min<std::size_t>(8, bits > i * 8 ? bits - i * 8 : 0);
      // Shifting 0xFF00 right by the number of ones and keeping the low byte gives the mask: by 8
      // it is FF, by 4 it is F0, and by 0 it is 00.
      out.push_back(static_cast<unsigned char>(0xFF00 >> ones));
    }
    return out;
  }
  const Bytes m = IpAddress(mask);
  if (m.size() != out.size()) Fail("address and mask of different families: " + text);
  Append(out, m);
  return out;
}

// A GeneralName: a string is a directory name; objects {dn}, {uri}, {dns}, {email}, {ip}
// ("192.168.1.0/255.255.255.0" for a name constraint), {rid}, or {der} (hex, as is).
Bytes GeneralName(const json& desc) {
  // Tag [4] wraps the complete Name with its SEQUENCE header, since Name is a CHOICE and cannot be
  // tagged implicitly. The string kinds below are implicit, so there the context tag replaces the
  // universal one.
  if (desc.is_string() || desc.is_array()) return Tlv(0xA4, NameDer(NameFrom(desc).get()));
  // The keys are tried in a fixed order and the first one present wins; further keys in the same
  // object are ignored.
  if (desc.contains("dn")) return Tlv(0xA4, NameDer(NameFrom(desc.at("dn")).get()));
  auto text = [&](const char* key) {
    const std::string s = desc.at(key).get<std::string>();
    return Bytes(s.begin(), s.end());
  };
  if (desc.contains("email")) return Tlv(0x81, text("email"));
  if (desc.contains("dns")) return Tlv(0x82, text("dns"));
  if (desc.contains("uri")) return Tlv(0x86, text("uri"));
  if (desc.contains("ip")) return Tlv(0x87, IpBytes(desc.at("ip").get<std::string>()));
  if (desc.contains("rid")) return Tlv(0x88, Content(DerOid(desc.at("rid").get<std::string>())));
  if (desc.contains("der")) return Hex(desc.at("der").get<std::string>());
  Fail("unknown general name: " + desc.dump());
}

Bytes GeneralNames(const json& list) {
  Bytes out;
  // A single name may be given without an array. The result has no SEQUENCE around it, since
  // callers wrap it in different tags: 0x30 for alternative names, [0] for fullName, [2] for
  // cRLIssuer.
  if (!list.is_array()) return GeneralName(list);
  for (const json& n : list) Append(out, GeneralName(n));
  return out;
}

// DistributionPointName, tagged [0] (a CHOICE, so explicitly): fullName or
// nameRelativeToCRLIssuer of a distribution point as a scenario gives it; empty when it has
// neither.
Bytes DistributionPointName(const json& dp) {
  // The outer [0] is the distributionPoint field, the inner [0] or [1] the choice between fullName
  // and nameRelativeToCRLIssuer. When both are given, fullName is written.
  if (dp.contains("fullName")) return Tlv(0xA0, Tlv(0xA0, GeneralNames(dp.at("fullName"))));
  if (dp.contains("relativeName")) return Tlv(0xA0, Tlv(0xA1, RdnContent(dp.at("relativeName"))));
  return {};
}

Bytes DistributionPoints(const json& points) {
  Bytes out;
  for (const json& dp : points) {
    // Fields follow the order of the standard: name, reasons [1], cRLIssuer [2]. A point with none
    // of them becomes an empty SEQUENCE, 30 00.
    Bytes inner = DistributionPointName(dp);
    if (dp.contains("reasons")) Append(inner, Tlv(0x81, NamedBits(dp.at("reasons"), kReasonBits)));
    if (dp.contains("cRLIssuer")) Append(inner, Tlv(0xA2, GeneralNames(dp.at("cRLIssuer"))));
    Append(out, Seq(inner));
  }
  return Seq(out);
}

Bytes DisplayText(const json& desc, const std::string& type) {
  const std::string s = desc.get<std::string>();
  // Only "bmp" changes the bytes; for the other types the JSON string's bytes are stored under the
  // chosen tag without checking them against it.
  static const std::map<std::string, unsigned char> kTags = {
      {"visible", 0x1A}, {"utf8", 0x0C}, {"bmp", 0x1E}, {"ia5", 0x16}};
  const auto it = kTags.find(type);
  if (it == kTags.end()) Fail("unknown display text type: " + type);
  return Tlv(it->second, StringBytes(s, type == "bmp" ? V_ASN1_BMPSTRING : V_ASN1_UTF8STRING));
}

Bytes PolicyQualifier(const json& q) {
  if (q.contains("cps")) {
    const std::string uri = q.at("cps").get<std::string>();
    return Seq(Cat({DerOid("1.3.6.1.5.5.7.2.1"), Tlv(0x16, Bytes(uri.begin(), uri.end()))}));
  }
  if (q.contains("userNotice")) {
    const json& n = q.at("userNotice");
    const std::string type = n.value("textType", "visible");
    Bytes notice;
    // The notice reference needs an organization, so "numbers" has no effect without one. Its text
    // type is "organizationType", falling back to the "textType" that explicitText uses.
    if (n.contains("organization")) {
      Bytes numbers;
      for (const json& v : n.value("numbers", json::array())) Append(numbers, DerInteger(v));
      Append(notice, Seq(Cat({DisplayText(n.at("organization"), n.value("organizationType", type)),
                              Seq(numbers)})));
    }
    if (n.contains("explicitText")) Append(notice, DisplayText(n.at("explicitText"), type));
    return Seq(Cat({DerOid("1.3.6.1.5.5.7.2.2"), Seq(notice)}));
  }
  Fail("unknown policy qualifier: " + q.dump());
}

Bytes Policies(const json& list) {
  Bytes out;
  for (const json& p : list) {
    // A plain string is a policy without qualifiers. With an object, an empty "qualifiers" array
    // still writes an empty SEQUENCE, which is not the same encoding as leaving the key out.
    if (p.is_string()) {
      Append(out, Seq(DerOid(p.get<std::string>())));
      continue;
    }
    Bytes info = DerOid(p.at("oid").get<std::string>());
    if (p.contains("qualifiers")) {
      Bytes qs;
      for (const json& q : p.at("qualifiers")) Append(qs, PolicyQualifier(q));
      Append(info, Seq(qs));
    }
    Append(out, Seq(info));
  }
  return Seq(out);
}

Bytes Subtrees(const json& list) {
  Bytes out;
  for (const json& s : list) {
    // An entry may be the base name itself, or an object with "base" and optional bounds. Objects
    // such as {"dns": ...} have no "base" and are passed to GeneralName whole.
    const json& base = s.is_object() && s.contains("base") ? s.at("base") : s;
    Bytes tree = GeneralName(base);
    // A minimum is written whenever it is given, even 0, which DER would omit as the default
    // value. This allows the explicit form to be produced.
    if (s.is_object() && s.contains("min"))
      Append(tree, Tlv(0x80, Content(DerInteger(s.at("min")))));
    if (s.is_object() && s.contains("max"))
      Append(tree, Tlv(0x81, Content(DerInteger(s.at("max")))));
    Append(out, Seq(tree));
  }
  return out;
}

// ---- keys --------------------------------------------------------------------------

Bytes PublicKeyBits(EVP_PKEY* key) {
  X509_PUBKEY* pub = nullptr;
  if (X509_PUBKEY_set(&pub, key) != 1) Fail("cannot encode a public key");
  const unsigned char* bits = nullptr;
  int len = 0;
  // Gives the contents of the subjectPublicKey BIT STRING without tag, length or unused-bit count.
  // Key identifiers are the SHA-1 of exactly these bytes. The pointer belongs to pub, so the bytes
  // are copied before it is freed.
  X509_PUBKEY_get0_param(nullptr, &bits, &len, nullptr, pub);
  Bytes out(bits, bits + len);
  X509_PUBKEY_free(pub);
  return out;
}

Bytes Sha1(const Bytes& data) {
  Bytes out(SHA_DIGEST_LENGTH);
  SHA1(data.data(), data.size(), out.data());
  return out;
}

std::string KeyTag(const json& desc) {
  // Names the kind and size of a key for its cache file, so that changing a key's type, bits or
  // curve in a scenario leads to another file instead of loading the old key. AddText also calls
  // this just to reject unknown types early.
  const std::string type = desc.value("type", "rsa");
  if (type == "rsa") return "rsa" + std::to_string(desc.value("bits", 2048));
  if (type == "ec") return "ec" + desc.value("curve", std::string("P-256"));
  if (type == "dsa") return "dsa" + std::to_string(desc.value("bits", 2048));
  if (type == "ed25519") return "ed25519";
  Fail("unknown key type: " + type);
}

Pkey ReadKey(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  // A missing file and one that does not parse both give a null key, which Key takes as the signal
  // to generate a new one.
  if (f == nullptr) return nullptr;
  Pkey key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return key;
}

void WriteKey(const std::string& path, EVP_PKEY* key, bool params_only) {
  // Writes under a name of its own per thread and then renames, so that a reader finds a complete
  // file at path or none. A rename that fails goes into ec and is ignored, because the key in
  // memory is still usable.
  const std::string tmp =
      path + ".tmp" + std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
  BIO* f = BIO_new_file(tmp.c_str(), "w");
  if (f == nullptr) return;  // an unwritable cache only costs time
  const int ok = params_only
                     ? PEM_write_bio_Parameters(f, key)
                     : PEM_write_bio_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  BIO_free(f);
  std::error_code ec;
  if (ok == 1) {
    std::filesystem::rename(tmp, path, ec);
  } else {
    std::filesystem::remove(tmp, ec);
  }
}

Pkey Generate(const json& desc, EVP_PKEY* dsa_params) {
  const std::string type = desc.value("type", "rsa");
  EVP_PKEY* key = nullptr;
  if (type == "rsa") {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(desc.value("bits", 2048)));
  } else if (type == "ec") {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC",
                            desc.value("curve", std::string("P-256")).c_str());
  } else if (type == "ed25519") {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  } else if (type == "dsa") {
    // DSA keys are generated from an existing parameter set, so dsa_params must be set for this
    // type; the other types do not use it.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, dsa_params, nullptr);
    if (ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1) EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
  }
  if (key == nullptr) Fail("cannot generate a " + type + " key");
  return Pkey(key);
}

Pkey GenerateDsaParams(int bits) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
  EVP_PKEY* params = nullptr;
  if (ctx != nullptr && EVP_PKEY_paramgen_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_dsa_paramgen_bits(ctx, bits) == 1 &&
      EVP_PKEY_CTX_set_dsa_paramgen_q_bits(ctx, bits >= 2048 ? 256 : 160) == 1) {
    EVP_PKEY_paramgen(ctx, &params);
  }
  EVP_PKEY_CTX_free(ctx);
  if (params == nullptr) Fail("cannot generate DSA parameters");
  return Pkey(params);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& data) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << data;
  if (!out) Fail("cannot write " + path.string());
}

std::string Armor(const Bytes& der, const std::string& label) {
  std::string out = "-----BEGIN " + label + "-----\n";
  // 48 input bytes make a 64-character line. As 48 is a multiple of 3, padding can appear only on
  // the last line. EVP_EncodeBlock also writes a terminating NUL, so a line needs 65 bytes of the
  // buffer.
  for (std::size_t i = 0; i < der.size(); i += 48) {
    const std::size_t n = std::min<std::size_t>(48, der.size() - i);
    unsigned char line[80];
    const int len = EVP_EncodeBlock(line, der.data() + i, static_cast<int>(n));
    out.append(reinterpret_cast<char*>(line), static_cast<std::size_t>(len));
    out += '\n';
  }
  return out + "-----END " + label + "-----\n";
}

// A cert's or CRL's outer SEQUENCE from a (patched) TBS, re-signed with key and md.
Bytes Resign(const Bytes& tbs, const X509_ALGOR* alg, EVP_PKEY* key, const EVP_MD* md) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t len = 0;
  Bytes sig;
  // The one-shot EVP_DigestSign is used because Ed25519 does not support signing in pieces; md is
  // null for it. The first call, without a buffer, only reports the largest size the signature can
  // have.
  if (EVP_DigestSignInit(ctx, nullptr, md, nullptr, key) != 1 ||
      EVP_DigestSign(ctx, nullptr, &len, tbs.data(), tbs.size()) != 1) {
    EVP_MD_CTX_free(ctx);
    Fail("cannot sign");
  }
  sig.resize(len);
  EVP_DigestSign(ctx, sig.data(), &len, tbs.data(), tbs.size());
  // DSA and ECDSA signatures are DER themselves and vary in length, so the buffer is cut to the
  // length really written.
  sig.resize(len);
  EVP_MD_CTX_free(ctx);
  unsigned char* p = nullptr;
  const int n = i2d_X509_ALGOR(alg, &p);
  const Bytes alg_der(p, p + n);
  OPENSSL_free(p);
  // A BIT STRING's content starts with the count of unused bits, which is 0 for a signature made
  // of whole bytes.
  Bytes bits{0};
  Append(bits, sig);
  // The algorithm identifier is the one libcrypto already wrote inside the TBS, so the inner and
  // outer copies agree.
  return Seq(Cat({tbs, alg_der, Tlv(0x03, bits)}));
}

// A TBSCertificate with issuerUniqueID [1] and subjectUniqueID [2] (BIT STRING
// contents in hex, unused-bit count first) after the subjectPublicKeyInfo.
Bytes InsertUniqueIds(const Bytes& tbs, const json& c) {
  const Bytes fields = Content(tbs);
  Bytes out;
  std::size_t pos = 0;
  int index = 0;
  // Zero-based position of subjectPublicKeyInfo. After the optional version [0] come serial,
  // signature algorithm, issuer, validity and subject, so it is field 5 without a version and 6
  // with one. Version 1 certificates omit the field.
  const int spki = fields.empty() || fields[0] != 0xA0 ? 5 : 6;
  while (pos < fields.size()) {
    const auto [start, len] = ReadHeader(fields, pos);
    out.insert(out.end(), fields.begin() + static_cast<long>(pos),
               fields.begin() + static_cast<long>(start + len));
    if (index++ == spki) {
      // Both identifiers go right behind the key, before any extensions, as the field order of a
      // TBSCertificate demands. The tags are implicit, so the hex must start with the unused-bit
      // count.
      if (c.contains("issuerUID"))
        Append(out, Tlv(0x81, Hex(c.at("issuerUID").get<std::string>())));
      if (c.contains("subjectUID"))
        Append(out, Tlv(0x82, Hex(c.at("subjectUID").get<std::string>())));
    }
    pos = start + len;
  }
  return Seq(out);
}

// Where an extension's default values come from.
struct ExtContext {
  Bytes subject_key_bits;  // the certificate's own key (SKI); empty for a CRL
  Bytes issuer_ski;        // the signer's key identifier (AKI)
};

json MergeDefaults(const json& object, const json& defaults, const std::vector<std::string>& keys) {
  // Copies only the listed keys, and only where the object lacks them. A key that is present with
  // null counts as present, so a CRL can say "nextUpdate": null to go without the default one.
  json out = object;
  for (const std::string& k : keys) {
    if (!out.contains(k) && defaults.contains(k)) out[k] = defaults.at(k);
  }
  return out;
}

}  // namespace

// ---- the generator -----------------------------------------------------------------

struct Generator::State {
  std::string key_dir;
  std::map<std::string, json> key_descs;
  // Owns the keys. Callers receive raw pointers that stay valid as long as the State: map nodes do
  // not move when others are added, and a filled slot is not replaced.
  std::map<std::string, Pkey> keys;
  std::map<int, Pkey> dsa_params;
  // Guards keys and dsa_params, which the workers of PrepareKeys fill at the same time. key_descs
  // is read without it, so no scenario may be added while those threads run.
  std::mutex key_mutex;

  std::map<std::string, json> certs;
  std::map<std::string, json> crls;
  std::vector<std::string> cert_order;
  std::vector<std::string> crl_order;
  std::vector<Case> cases;

  // What other objects need from a finished one: children take the subject, key and identifier
  // from it, and CRL entries copy its serial.
  struct Built {
    Bytes der;
    Bytes subject;  // DER of the subject (certificates) or issuer (CRLs) name
    Bytes ski;      // subject key identifier used, empty when none
    Bytes serial;   // the serial's DER TLV as written
    std::string key;
  };
  std::map<std::string, Built> built;
  // Ids whose build has begun but not ended. Meeting one of them again means the references form a
  // loop.
  std::set<std::string> building;

  json KeyDesc(const std::string& name) {
    const auto it = key_descs.find(name);
    // A key that no scenario describes is RSA with 2048 bits.
    return it == key_descs.end() ? json{{"type", "rsa"}, {"bits", 2048}} : it->second;
  }

  EVP_PKEY* DsaParams(int bits) {
    // The lock is held through loading or generation, so a given size gets a single parameter set.
    // Other threads asking for any key wait meanwhile, which is why PrepareKeys goes through the
    // parameters before it starts its threads.
    std::lock_guard<std::mutex> lock(key_mutex);
    Pkey& params = dsa_params[bits];
    if (params) return params.get();
    const std::string path =
        key_dir.empty() ? "" : key_dir + "/dsa" + std::to_string(bits) + ".params.pem";
    if (!path.empty()) {
      if (BIO* f = BIO_new_file(path.c_str(), "r")) {
        params.reset(PEM_read_bio_Parameters(f, nullptr));
        BIO_free(f);
      }
    }
    if (!params) {
      params = GenerateDsaParams(bits);
      if (!path.empty()) WriteKey(path, params.get(), true);
    }
    return params.get();
  }

  // Yields names such as dir/leaf.rsa2048.pem, or an empty string when there is no key directory,
  // which turns caching off.
  std::string KeyPath(const std::string& name, const json& desc) {
    if (key_dir.empty()) return "";
    std::string tag = KeyTag(desc);
    if (desc.value("type", "rsa") == "dsa") {
      // DSA keys belong to one parameter set: name the file after it.
      EVP_PKEY* params = DsaParams(desc.value("bits", 2048));
      BIGNUM* p = nullptr;
      EVP_PKEY_get_bn_param(params, OSSL_PKEY_PARAM_FFC_P, &p);
      Bytes pb(static_cast<std::size_t>(BN_num_bytes(p)));
      BN_bn2bin(p, pb.data());
      BN_free(p);
      const Bytes h = Sha1(pb);
      static const char kDigits[] = "0123456789abcdef";
      tag += "-";
      // Four bytes of the hash of the prime p give eight hex digits. If the parameter file is
      // deleted and made anew, the old DSA keys no longer match by name and are not mixed with the
      // new parameters.
      for (int i = 0; i < 4; ++i) {
        tag += kDigits[h[static_cast<std::size_t>(i)] >> 4];
        tag += kDigits[h[static_cast<std::size_t>(i)] & 15];
      }
    }
    return key_dir + "/" + name + "." + tag + ".pem";
  }

  // Loads or generates a key; safe to call from several threads.
  EVP_PKEY* Key(const std::string& name) {
    {
      // The lock covers the lookup alone. KeyPath and DsaParams take the same mutex, which is not
      // recursive, so holding it across them would deadlock; releasing it also lets several keys
      // be generated in parallel.
      std::lock_guard<std::mutex> lock(key_mutex);
      const auto it = keys.find(name);
      if (it != keys.end()) return it->second.get();
    }
    const json desc = KeyDesc(name);
    const std::string path = KeyPath(name, desc);
    Pkey key = path.empty() ? nullptr : ReadKey(path);
    if (!key) {
      EVP_PKEY* params =
          desc.value("type", "rsa") == "dsa" ? DsaParams(desc.value("bits", 2048)) : nullptr;
      key = Generate(desc, params);
      if (!path.empty()) WriteKey(path, key.get(), false);
    }
    std::lock_guard<std::mutex> lock(key_mutex);
    Pkey& slot = keys[name];
    // Another thread may have stored this key in the meantime. The first one stored is kept, so
    // that pointers already handed out remain valid, and the local one is freed on return.
    if (!slot) slot = std::move(key);
    return slot.get();
  }

  // Every extension of an object: "ext" (array, the whole list) or the profile's list,
  // then "extSet" (type -> description, or null to drop) and "extAdd" (appended).
  static json ResolveExtensions(const json& object, const std::map<std::string, json>& profiles) {
    json list = json::array();
    // An "ext" list wins over a profile; with neither, the list starts empty. The extSet and
    // extAdd steps then apply in either case.
    if (object.contains("ext")) {
      list = object.at("ext");
    } else if (object.contains("profile")) {
      const std::string p = object.at("profile").get<std::string>();
      const auto it = profiles.find(p);
      if (it == profiles.end()) Fail("unknown profile: " + p);
      list = it->second;
    }
    if (object.contains("extSet")) {
      const json& changes = object.at("extSet");
      // Replacing in place keeps the extension's position in the encoding. With {"keyUsage": null,
      // "basicConstraints": {"ca": false}} on the "ca" profile, the key usage disappears and
      // basicConstraints is exchanged whole, so its "critical" mark is lost unless given again.
      for (const auto& [type, desc] : changes.items()) {
        bool replaced = false;
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (list[i].at("type") == type) {
            if (desc.is_null()) {
              list.erase(i);
            } else {
              json s = desc;
              s["type"] = type;
              list[i] = s;
            }
            replaced = true;
            // Only the first extension of a type is changed; the break also ends the loop before
            // it could use an index shifted by erase.
            break;
          }
        }
        if (!replaced && !desc.is_null()) {
          json s = desc;
          s["type"] = type;
          list.push_back(s);
        }
      }
    }
    if (object.contains("extAdd")) {
      // Appended without looking for the type, so this is the way to produce a duplicate
      // extension.
      for (const json& e : object.at("extAdd")) list.push_back(e);
    }
    return list;
  }

  Bytes ExtensionValue(const json& e, const ExtContext& ctx, std::string& oid) {
    // Returns the DER that goes inside the extension's OCTET STRING and sets oid to match.
    // Criticality is not handled here; the callers read it from the description.
    const std::string type = e.at("type").get<std::string>();
    // Raw hex overrides the encoders below for any type. When "oid" is missing the type itself
    // serves as the identifier, so an unlisted extension can be named by its dotted number there.
    if (e.contains("der")) {
      oid = e.value("oid", type);
      return Hex(e.at("der").get<std::string>());
    }
    if (type == "basicConstraints") {
      oid = "2.5.29.19";
      Bytes c;
      // cA defaults to FALSE, so DER leaves it out; "caFalseExplicit" writes it all the same as 01
      // 01 00. For ca true and pathLen 0 the value is 30 06 01 01 FF 02 01 00.
      if (e.value("ca", false) || e.value("caFalseExplicit", false))
        Append(c, DerBool(e.value("ca", false)));
      if (e.contains("pathLen")) Append(c, DerInteger(e.at("pathLen")));
      return Seq(c);
    }
    if (type == "keyUsage") {
      oid = "2.5.29.15";
      return Tlv(0x03, NamedBits(e.at("bits"), kKeyUsageBits));
    }
    if (type == "extKeyUsage") {
      oid = "2.5.29.37";
      Bytes c;
      for (const json& p : e.at("purposes")) Append(c, DerOid(p.get<std::string>()));
      return Seq(c);
    }
    if (type == "subjectKeyIdentifier") {
      oid = "2.5.29.14";
      // Without "keyid" the identifier is the SHA-1 of the certificate's own public key bits.
      // "keyid" accepts hex of any length.
      return Tlv(0x04, e.contains("keyid") ? Hex(e.at("keyid").get<std::string>())
                                           : Sha1(ctx.subject_key_bits));
    }
    if (type == "authorityKeyIdentifier") {
      oid = "2.5.29.35";
      Bytes c;
      // "keyid" has three forms: absent or true takes the signer's identifier, a string is hex
      // written as given, and false leaves the field out. Issuer [1] and serial [2] are written
      // only when present, each without requiring the other.
      const json keyid = e.value("keyid", json(true));
      if (keyid.is_string()) Append(c, Tlv(0x80, Hex(keyid.get<std::string>())));
      if (keyid.is_boolean() && keyid.get<bool>()) Append(c, Tlv(0x80, ctx.issuer_ski));
      if (e.contains("issuer")) Append(c, Tlv(0xA1, GeneralNames(e.at("issuer"))));
      if (e.contains("serial")) Append(c, Tlv(0x82, Content(DerInteger(e.at("serial")))));
      return Seq(c);
    }
    if (type == "certificatePolicies") {
      oid = "2.5.29.32";
      return Policies(e.at("policies"));
    }
    if (type == "policyMappings") {
      oid = "2.5.29.33";
      Bytes c;
      for (const json& m : e.at("mappings"))
        Append(c,
               Seq(Cat({DerOid(m.at(0).get<std::string>()), DerOid(m.at(1).get<std::string>())})));
      return Seq(c);
    }
    if (type == "policyConstraints") {
      oid = "2.5.29.36";
      Bytes c;
      if (e.contains("requireExplicitPolicy"))
        Append(c, Tlv(0x80, Content(DerInteger(e.at("requireExplicitPolicy")))));
      if (e.contains("inhibitPolicyMapping"))
        Append(c, Tlv(0x81, Content(DerInteger(e.at("inhibitPolicyMapping")))));
      return Seq(c);
    }
    if (type == "inhibitAnyPolicy") {
      oid = "2.5.29.54";
      return DerInteger(e.at("skipCerts"));
    }
    if (type == "nameConstraints") {
      oid = "2.5.29.30";
      Bytes c;
      if (e.contains("permitted")) Append(c, Tlv(0xA0, Subtrees(e.at("permitted"))));
      if (e.contains("excluded")) Append(c, Tlv(0xA1, Subtrees(e.at("excluded"))));
      return Seq(c);
    }
    if (type == "subjectAltName" || type == "issuerAltName") {
      oid = type == "subjectAltName" ? "2.5.29.17" : "2.5.29.18";
      return Seq(GeneralNames(e.at("names")));
    }
    if (type == "cRLDistributionPoints" || type == "freshestCRL") {
      oid = type == "cRLDistributionPoints" ? "2.5.29.31" : "2.5.29.46";
      return DistributionPoints(e.at("points"));
    }
    if (type == "authorityInfoAccess" || type == "subjectInfoAccess") {
      oid = type == "authorityInfoAccess" ? "1.3.6.1.5.5.7.1.1" : "1.3.6.1.5.5.7.1.11";
      static const std::map<std::string, std::string> kMethods = {
          {"ocsp", "1.3.6.1.5.5.7.48.1"},
          {"caIssuers", "1.3.6.1.5.5.7.48.2"},
          {"caRepository", "1.3.6.1.5.5.7.48.5"},
          {"timeStamping", "1.3.6.1.5.5.7.48.3"}};
      Bytes c;
      for (const json& a : e.at("access")) {
        const std::string method = a.at("method").get<std::string>();
        const auto known = kMethods.find(method);
        // A method outside the table is passed on as an object identifier, so other access methods
        // can be given in dotted form.
        Append(c, Seq(Cat({DerOid(known != kMethods.end() ? known->second : method),
                           GeneralName(a.at("location"))})));
      }
      return Seq(c);
    }
    if (type == "cRLNumber" || type == "deltaCRLIndicator") {
      oid = type == "cRLNumber" ? "2.5.29.20" : "2.5.29.27";
      return DerInteger(e.value("number", json(1)));
    }
    if (type == "issuingDistributionPoint") {
      oid = "2.5.29.28";
      Bytes c = DistributionPointName(e);
      const char* flags[] = {"onlyContainsUserCerts", "onlyContainsCACerts"};
      for (int i = 0; i < 2; ++i) {
        // The two flags have the neighbouring tags [1] and [2]. A flag that is false is omitted,
        // as DER wants for a default. The fields that follow are [3], [4] and [5], so this order
        // of statements is the order of the encoding.
        if (e.value(flags[i], false)) Append(c, Tlv(static_cast<unsigned char>(0x81 + i), {0xFF}));
      }
      if (e.contains("onlySomeReasons"))
        Append(c, Tlv(0x83, NamedBits(e.at("onlySomeReasons"), kReasonBits)));
      if (e.value("indirectCRL", false)) Append(c, Tlv(0x84, {0xFF}));
      if (e.value("onlyContainsAttributeCerts", false)) Append(c, Tlv(0x85, {0xFF}));
      return Seq(c);
    }
    if (type == "reasonCode") {
      oid = "2.5.29.21";
      const json& r = e.at("reason");
      int code = 0;
      if (r.is_number_integer()) {
        code = r.get<int>();
      } else {
        const auto it = kReasonCodes.find(r.get<std::string>());
        if (it == kReasonCodes.end()) Fail("unknown reason: " + r.get<std::string>());
        code = it->second;
      }
      // An ENUMERATED with one content byte: keyCompromise becomes 0A 01 01.
      return Tlv(0x0A, {static_cast<unsigned char>(code)});
    }
    if (type == "invalidityDate") {
      oid = "2.5.29.24";
      return DerGeneralizedTime(e.at("date").get<std::string>());
    }
    if (type == "certificateIssuer") {
      oid = "2.5.29.29";
      return Seq(GeneralNames(e.at("names")));
    }
    if (type == "holdInstructionCode") {
      oid = "2.5.29.23";
      return DerOid(e.value("instruction", std::string("1.2.840.10040.2.1")));
    }
    Fail("unknown extension type '" + type + "' (give \"oid\" and \"der\" for others)");
  }

  static X509_EXTENSION* MakeExtension(const std::string& oid, bool critical, const Bytes& value) {
    ASN1_OBJECT* obj = OBJ_txt2obj(oid.c_str(), 0);
    if (obj == nullptr) Fail("unknown extension OID: " + oid);
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(data, value.data(), static_cast<int>(value.size()));
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, obj, critical ? 1 : 0, data);
    // The extension holds copies of the identifier and the data, so both are freed here. The
    // caller owns the extension returned.
    ASN1_OBJECT_free(obj);
    ASN1_OCTET_STRING_free(data);
    if (ext == nullptr) Fail("cannot make extension " + oid);
    return ext;
  }

  // An INTEGER for a serial as a scenario gives it; raw content ("serialHex") goes in through a
  // placeholder replaced in the signed DER, so that non-minimal encodings can be written.
  Integer Serial(const json& object, std::map<Bytes, Bytes>& patches, Bytes& written) {
    // Returns the INTEGER to put into the libcrypto object and sets written to the DER that the
    // finished object will carry. When the two differ, an entry in patches tells PatchDer to
    // exchange them.
    if (object.contains("serialHex")) {
      const Bytes raw = Hex(object.at("serialHex").get<std::string>());
      // The number of patches so far becomes the last two bytes of the placeholder, so each one in
      // an object is distinct: the first is 02 08 5A C3 1F 77 0D 6B 00 00, the next ends in 00 01.
      const std::size_t index = patches.size();
      Integer placeholder(ASN1_INTEGER_new());
      const unsigned char magic[] = {0x5A,
                                     0xC3,
                                     0x1F,
                                     0x77,
                                     0x0D,
                                     0x6B,
                                     static_cast<unsigned char>(index >> 8),
                                     static_cast<unsigned char>(index)};
      ASN1_STRING_set(placeholder.get(), magic, sizeof magic);
      written = Tlv(0x02, raw);
      // The key is the placeholder's full encoding, since PatchDer compares complete elements.
      patches[DerOf(placeholder.get())] = written;
      return placeholder;
    }
    if (object.contains("cert")) {
      // The serial of a certificate, copied as it was written.
      const Bytes serial = Build(object.at("cert").get<std::string>()).serial;
      Bytes ignored;
      // The "00" only serves to obtain a fresh placeholder; the patch it registers is overwritten
      // on the next line with the certificate's serial.
      Integer placeholder = Serial(json{{"serialHex", "00"}}, patches, ignored);
      patches[DerOf(placeholder.get())] = serial;
      written = serial;
      return placeholder;
    }
    if (!object.contains("serial")) Fail("no serial");
    Integer v = IntegerFrom(object.at("serial"));
    written = DerOf(v.get());
    return v;
  }

  // The digest to sign with; none for a key that hashes as it signs (Ed25519).
  const EVP_MD* Digest(const json& object, EVP_PKEY* sign_key) {
    if (EVP_PKEY_get_base_id(sign_key) == EVP_PKEY_ED25519) return nullptr;
    const std::string name = object.value("digest", std::string("sha256"));
    const EVP_MD* md = EVP_get_digestbyname(name.c_str());
    if (md == nullptr) Fail("unknown digest: " + name);
    return md;
  }

  // The signer of an object: its name, key and key identifier, from "issuer" (a
  // certificate id, or "self") with "issuerName" and "signKey" overrides.
  struct Signer {
    Bytes name;
    std::string key;
    Bytes ski;
  };
  Signer SignerOf(const std::string& id, const json& object, const Bytes* own_name) {
    Signer s;
    const std::string issuer = object.value("issuer", std::string("self"));
    if (issuer == "self") {
      if (own_name == nullptr) Fail("a CRL needs an issuer certificate");
      // A self-issued certificate gets its own name and key here. CRLs pass a null own_name,
      // because they have no subject to take a name from and must point to a certificate.
      s.name = *own_name;
      s.key = object.value("key", id);
    } else {
      if (!certs.count(issuer)) Fail("unknown issuer certificate: " + issuer);
      // The issuer is built before its children. The reference stays valid through later builds
      // because entries of a std::map do not move.
      const Built& b = Build(issuer);
      s.name = b.subject;
      s.key = b.key;
      s.ski = b.ski;
    }
    // The overrides are independent: "issuerName" changes only the name, "signKey" only the key
    // and its identifier. A wrong issuer name can thus be combined with a valid signature, and the
    // reverse.
    if (object.contains("issuerName")) s.name = NameDer(NameFrom(object.at("issuerName")).get());
    if (object.contains("signKey")) {
      s.key = object.at("signKey").get<std::string>();
      // The issuer's identifier belongs to its own key, so it is cleared and computed again from
      // the replacing key below. Self-issued objects take the same path, as their ski is still
      // empty.
      s.ski.clear();
    }
    if (s.ski.empty()) s.ski = Sha1(PublicKeyBits(Key(s.key)));
    return s;
  }

  const Built& Build(const std::string& id) {
    // Each object is built once and kept. This matters for more than speed: DSA and ECDSA
    // signatures normally differ from run to run, and relative times move, so a second build could
    // give other bytes than the first.
    const auto done = built.find(id);
    if (done != built.end()) return done->second;
    if (!building.insert(id).second) Fail("objects refer to each other in a loop: " + id);
    try {
      // An id that is neither a certificate nor a CRL gives an empty Built, which the next line
      // reports.
      Built b = certs.count(id) ? BuildCert(id) : crls.count(id) ? BuildCrl(id) : Built{};
      if (b.der.empty()) Fail("unknown object: " + id);
      building.erase(id);
      return built.emplace(id, std::move(b)).first->second;
    } catch (const std::runtime_error& e) {
      building.erase(id);
      const std::string what = e.what();
      // The failure is already labelled by a nested build. Rethrowing it as it is leaves the
      // innermost object in the message, the one where the problem lies.
      if (what.rfind("building ", 0) == 0) throw;
      Fail("building " + id + ": " + what);
    }
  }

  Built BuildCert(const std::string& id) {
    const json& c = certs.at(id);
    Built b;
    b.key = c.value("key", id);
    EVP_PKEY* subject_key = Key(b.key);
    std::unique_ptr<X509, X509Free> x(X509_new());
    // The encoded version is one less than the usual number: version 3 is written as 2.
    X509_set_version(x.get(), c.value("version", 3) - 1);
    std::map<Bytes, Bytes> patches;
    Integer serial = Serial(c, patches, b.serial);
    X509_set_serialNumber(x.get(), serial.get());
    Name subject = NameFrom(c.value("subject", json("")));
    X509_set_subject_name(x.get(), subject.get());
    b.subject = NameDer(subject.get());
    // Comes after b.subject is set, since a self-issued certificate takes its issuer name from
    // there.
    const Signer signer = SignerOf(id, c, &b.subject);
    X509_set_issuer_name(x.get(), NameFromDer(signer.name).get());
    X509_set1_notBefore(x.get(), TimeOf(c.at("notBefore")).get());
    X509_set1_notAfter(x.get(), TimeOf(c.at("notAfter")).get());
    X509_set_pubkey(x.get(), subject_key);
    if (c.value("dsaOmitParams", false) || c.value("dsaNullParams", false)) {
      // RFC 3279: a DSA key whose parameters come from the issuer's key; the algorithm
      // identifier has no parameters (or, against RFC 3279, a NULL in their place) and the
      // key is the INTEGER y alone.
      const Bytes bits = PublicKeyBits(subject_key);
      // X509_PUBKEY_set0_param takes ownership of the buffer, so it needs a copy from libcrypto's
      // allocator rather than the vector's memory.
      unsigned char* copy = static_cast<unsigned char*>(OPENSSL_memdup(bits.data(), bits.size()));
      X509_PUBKEY_set0_param(X509_get_X509_PUBKEY(x.get()), OBJ_nid2obj(NID_dsa),
                             c.value("dsaNullParams", false) ? V_ASN1_NULL : V_ASN1_UNDEF, nullptr,
                             copy, static_cast<int>(bits.size()));
    }
    ExtContext ctx{PublicKeyBits(subject_key), signer.ski};
    b.ski = Sha1(ctx.subject_key_bits);
    for (const json& e : c.value("_ext", json::array())) {
      std::string oid;
      const Bytes value = ExtensionValue(e, ctx, oid);
      if (e.at("type") == "subjectKeyIdentifier" && !e.contains("der")) {
        // An identifier chosen with "keyid" is passed on to children through their
        // authorityKeyIdentifier. One given as raw "der" is not parsed, and children then get the
        // SHA-1 of the key.
        b.ski = Content(value);
      }
      X509_EXTENSION* ext = MakeExtension(oid, e.value("critical", false), value);
      // X509_add_ext stores a copy at the end of the list, so ext is freed here and the order of
      // "_ext" becomes the order in the certificate.
      X509_add_ext(x.get(), ext, -1);
      X509_EXTENSION_free(ext);
    }
    EVP_PKEY* sign_key = Key(signer.key);
    const EVP_MD* md = Digest(c, sign_key);
    // Signing comes after the last field is set, as it covers the whole TBS. It is needed even
    // when the result is replaced below, because it fills in the algorithm identifiers that Resign
    // reuses.
    if (X509_sign(x.get(), sign_key, md) <= 0) Fail("cannot sign");
    const bool uids = c.contains("issuerUID") || c.contains("subjectUID");
    if (patches.empty() && !uids) {
      unsigned char* p = nullptr;
      const int n = i2d_X509(x.get(), &p);
      if (n <= 0) Fail("cannot encode");
      b.der.assign(p, p + n);
      OPENSSL_free(p);
    } else {
      unsigned char* p = nullptr;
      const int n = i2d_re_X509_tbs(x.get(), &p);
      const Bytes tbs(p, p + n);
      OPENSSL_free(p);
      const ASN1_BIT_STRING* sig = nullptr;
      const X509_ALGOR* alg = nullptr;
      X509_get0_signature(&sig, &alg, x.get());
      // The placeholder is exchanged before the unique identifiers go in, so their raw bytes are
      // not searched. Either change alters the signed bytes, hence the new signature.
      Bytes patched = PatchDer(tbs, patches);
      if (uids) patched = InsertUniqueIds(patched, c);
      b.der = Resign(patched, alg, sign_key, md);
    }
    // The last byte of the certificate belongs to the signature value. Flipping its lowest bit
    // changes the signature while the lengths and the outer structure stay intact.
    if (c.value("corruptSignature", false)) b.der.back() ^= 0x01;
    return b;
  }

  Built BuildCrl(const std::string& id) {
    const json& c = crls.at(id);
    Built b;
    std::unique_ptr<X509_CRL, CrlFree> crl(X509_CRL_new());
    // A version 1 CRL has no version field at all, so nothing is set for other values.
    if (c.value("version", 2) == 2) X509_CRL_set_version(crl.get(), 1);
    const Signer signer = SignerOf(id, c, nullptr);
    b.subject = signer.name;
    b.key = signer.key;
    X509_CRL_set_issuer_name(crl.get(), NameFromDer(signer.name).get());
    const json& this_update = c.at("thisUpdate");
    X509_CRL_set1_lastUpdate(crl.get(), TimeOf(this_update).get());
    if (c.contains("nextUpdate") && !c.at("nextUpdate").is_null())
      X509_CRL_set1_nextUpdate(crl.get(), TimeOf(c.at("nextUpdate")).get());
    std::map<Bytes, Bytes> patches;
    // The key bits stay empty because a CRL has no subject key; the signer's identifier is what
    // its authorityKeyIdentifier uses.
    const ExtContext ctx{{}, signer.ski};
    // All entries share one patches map, so their placeholders are numbered through the CRL and
    // one PatchDer pass exchanges them together.
    for (const json& entry : c.value("entries", json::array())) {
      X509_REVOKED* r = X509_REVOKED_new();
      Bytes written;
      Integer serial = Serial(entry, patches, written);
      X509_REVOKED_set_serialNumber(r, serial.get());
      // The date is looked up in three steps: the entry's "date", the CRL's "revocationDate",
      // which may come from the defaults, and last thisUpdate.
      const json date = entry.value("date", c.value("revocationDate", this_update));
      X509_REVOKED_set_revocationDate(r, TimeOf(date).get());
      json exts = entry.value("ext", json::array());
      // "reason" is shorthand for a reasonCode extension and is put before those listed in "ext".
      if (entry.contains("reason"))
        exts.insert(exts.begin(), json{{"type", "reasonCode"}, {"reason", entry.at("reason")}});
      for (const json& e : exts) {
        std::string oid;
        const Bytes value = ExtensionValue(e, ctx, oid);
        X509_EXTENSION* ext = MakeExtension(oid, e.value("critical", false), value);
        X509_REVOKED_add_ext(r, ext, -1);
        X509_EXTENSION_free(ext);
      }
      // The CRL takes ownership of r here, so it is not freed in this function.
      X509_CRL_add0_revoked(crl.get(), r);
    }
    for (const json& e : c.value("_ext", json::array())) {
      std::string oid;
      const Bytes value = ExtensionValue(e, ctx, oid);
      X509_EXTENSION* ext = MakeExtension(oid, e.value("critical", false), value);
      X509_CRL_add_ext(crl.get(), ext, -1);
      X509_EXTENSION_free(ext);
    }
    EVP_PKEY* sign_key = Key(signer.key);
    const EVP_MD* md = Digest(c, sign_key);
    if (X509_CRL_sign(crl.get(), sign_key, md) <= 0) Fail("cannot sign");
    unsigned char* p = nullptr;
    int n = 0;
    if (patches.empty()) {
      n = i2d_X509_CRL(crl.get(), &p);
      b.der.assign(p, p + n);
    } else {
      n = i2d_re_X509_CRL_tbs(crl.get(), &p);
      const Bytes tbs(p, p + n);
      const ASN1_BIT_STRING* sig = nullptr;
      const X509_ALGOR* alg = nullptr;
      X509_CRL_get0_signature(crl.get(), &sig, &alg);
      // As for certificates, the serials are exchanged in the TBS and the result is signed again
      // with the algorithm identifier from the first signing.
      b.der = Resign(PatchDer(tbs, patches), alg, sign_key, md);
    }
    OPENSSL_free(p);
    if (n <= 0) Fail("cannot encode");
    if (c.value("corruptSignature", false)) b.der.back() ^= 0x01;
    return b;
  }
};

Generator::Generator(std::string key_dir) : state_(std::make_unique<State>()) {
  state_->key_dir = std::move(key_dir);
  // An empty directory name means that keys are kept in memory only and differ on each run.
  if (!state_->key_dir.empty()) std::filesystem::create_directories(state_->key_dir);
}

Generator::~Generator() = default;

void Generator::AddFile(const std::string& path) { AddText(ReadFile(path), path); }

void Generator::AddText(const std::string& json_text, const std::string& origin) {
  State& s = *state_;
  json scenario;
  try {
    // The third argument asks for exceptions on bad input, which become a Fail that names the
    // origin; the last one allows comments in scenario files.
    scenario = json::parse(json_text, nullptr, true, /*ignore_comments=*/true);
  } catch (const json::exception& e) {
    Fail(origin + ": " + e.what());
  }
  const json defaults = scenario.value("defaults", json::object());
  // Profiles start from these built-in lists for each text, so one scenario's profiles do not
  // reach another. The lists hold descriptions only; identifiers and other defaults are filled in
  // when an object is built.
  std::map<std::string, json> profiles = {
      {"none", json::array()},
      {"ca", json::parse(R"([{"type":"authorityKeyIdentifier"},{"type":"subjectKeyIdentifier"},
           {"type":"keyUsage","critical":true,"bits":["keyCertSign","cRLSign"]},
           {"type":"basicConstraints","critical":true,"ca":true}])")},
      {"root", json::parse(R"([{"type":"subjectKeyIdentifier"},
           {"type":"keyUsage","critical":true,"bits":["keyCertSign","cRLSign"]},
           {"type":"basicConstraints","critical":true,"ca":true}])")},
      {"ee", json::parse(R"([{"type":"authorityKeyIdentifier"},{"type":"subjectKeyIdentifier"},
           {"type":"keyUsage","critical":true,"bits":["digitalSignature","keyEncipherment"]}])")}};
  const json own_profiles = scenario.value("profiles", json::object());
  const json key_descs = scenario.value("keys", json::object());
  // A scenario's profile with a built-in name replaces that list entirely.
  for (const auto& [name, list] : own_profiles.items()) profiles[name] = list;
  try {
    const json oids = scenario.value("oids", json::object());
    for (const auto& [name, oid] : oids.items()) {
      // libcrypto's table of names lasts for the whole process, so a name that is already known is
      // left alone. Several scenarios can then declare the same one without failing.
      if (OBJ_txt2nid(name.c_str()) == NID_undef &&
          OBJ_create(oid.get<std::string>().c_str(), name.c_str(), name.c_str()) == NID_undef) {
        Fail("cannot name OID " + oid.get<std::string>());
      }
    }
    for (const auto& [name, desc] : key_descs.items()) {
      KeyTag(desc);
      s.key_descs[name] = desc;
    }
    if (defaults.contains("key")) {
      // Runs after "keys", so that a described key keeps its description and only the others
      // receive the default. A certificate without "key" uses a key named after its id.
      for (const json& c : scenario.value("certs", json::array())) {
        const std::string key = c.value("key", c.value("id", std::string()));
        if (!s.key_descs.count(key)) s.key_descs[key] = defaults.at("key");
      }
    }
    for (const json& c : scenario.value("certs", json::array())) {
      const std::string id = c.at("id").get<std::string>();
      if (s.certs.count(id) || s.crls.count(id)) Fail("repeated id " + id);
      json object = MergeDefaults(c, defaults, {"notBefore", "notAfter", "digest"});
      // "cn" is shorthand that puts the common prefix in front: prefix "C=US, O=Test" and cn
      // "Leaf" give "C=US, O=Test, CN=Leaf". The result is split again by SplitName, so a comma or
      // plus in cn needs a backslash.
      if (object.contains("cn") && !object.contains("subject")) {
        const std::string prefix = defaults.value("namePrefix", std::string());
        object["subject"] =
            (prefix.empty() ? "" : prefix + ", ") + "CN=" + object.at("cn").get<std::string>();
      }
      if (!object.contains("profile") && defaults.contains("profile"))
        object["profile"] = defaults.at("profile");
      // The resolved list is kept in the object under "_ext", the only place BuildCert and
      // BuildCrl read extensions from; profiles are not consulted after this.
      object["_ext"] = State::ResolveExtensions(object, profiles);
      s.certs[id] = object;
      s.cert_order.push_back(id);
    }
    for (const json& c : scenario.value("crls", json::array())) {
      const std::string id = c.at("id").get<std::string>();
      if (s.certs.count(id) || s.crls.count(id)) Fail("repeated id " + id);
      json object =
          MergeDefaults(c, defaults, {"thisUpdate", "nextUpdate", "digest", "revocationDate"});
      if (!object.contains("profile"))
        object["profile"] = defaults.value("crlProfile", std::string("crl"));
      std::map<std::string, json> crl_profiles = profiles;
      // The default CRL profile is added only when the scenario has not defined its own "crl".
      if (!crl_profiles.count("crl"))
        crl_profiles["crl"] =
            json::parse(R"([{"type":"authorityKeyIdentifier"},{"type":"cRLNumber","number":1}])");
      // CRL extensions exist only from version 2 on, so a version 1 CRL gets an empty list in
      // place of its profile unless "ext" asks for some.
      if (object.value("version", 2) == 1 && !object.contains("ext")) object["ext"] = json::array();
      object["_ext"] = State::ResolveExtensions(object, crl_profiles);
      s.crls[id] = object;
      s.crl_order.push_back(id);
    }
    for (const json& c : scenario.value("cases", json::array())) {
      Case k;
      k.id = c.at("id").get<std::string>();
      k.title = c.value("title", k.id);
      k.anchor = c.value("anchor", defaults.value("anchor", std::string()));
      // The anchor may come from the case or the defaults, but one must exist. Whether the ids in
      // a case name real objects is checked later, when WriteAll asks for their paths.
      if (k.anchor.empty()) Fail("case " + k.id + " has no anchor");
      k.untrusted = c.value("untrusted", std::vector<std::string>{});
      k.crls = c.value("crls", std::vector<std::string>{});
      k.target = c.at("target").get<std::string>();
      k.valid = c.at("valid").get<bool>();
      for (const auto& [key, value] : c.items()) {
        // Other string members are kept as notes and copied into the index, so a scenario can
        // carry extra text without a change here. Members that are not strings do not become
        // notes.
        if (value.is_string() && key != "id" && key != "title" && key != "anchor" &&
            key != "target")
          k.notes[key] = value.get<std::string>();
      }
      s.cases.push_back(std::move(k));
    }
  } catch (const json::exception& e) {
    Fail(origin + ": " + e.what());
  } catch (const std::runtime_error& e) {
    Fail(origin + ": " + e.what());
  }
}

// Builds the object and whatever it depends on at the first request; later calls return a copy of
// the same bytes.
Bytes Generator::Der(const std::string& id) { return state_->Build(id).der; }

bool Generator::IsCrl(const std::string& id) const { return state_->crls.count(id) != 0; }

std::string Generator::Pem(const std::string& id) {
  // Unknown ids do not get this far as certificates, because Der fails on them first.
  return Armor(Der(id), IsCrl(id) ? "X509 CRL" : "CERTIFICATE");
}

std::string Generator::KeyPem(const std::string& name) {
  EVP_PKEY* key = state_->Key(name);
  BIO* out = BIO_new(BIO_s_mem());
  if (out == nullptr ||
      PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    BIO_free(out);
    throw std::runtime_error("key " + name + ": cannot be written as PEM");
  }
  char* data = nullptr;
  // The pointer refers to memory inside the BIO, so the text is copied into pem before the BIO is
  // freed.
  const long size = BIO_get_mem_data(out, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(out);
  return pem;
}

void Generator::PrepareKeys(unsigned threads) {
  State& s = *state_;
  // A set, since several certificates can share a key. CRLs add only their "signKey": without one
  // they use the key of their issuing certificate, which the first loop has already collected.
  std::set<std::string> names;
  for (const auto& [id, c] : s.certs) {
    names.insert(c.value("key", id));
    if (c.contains("signKey")) names.insert(c.at("signKey").get<std::string>());
  }
  for (const auto& [id, c] : s.crls) {
    if (c.contains("signKey")) names.insert(c.at("signKey").get<std::string>());
  }
  // DSA parameters first: every DSA key depends on them.
  for (const std::string& n : names) {
    const json desc = s.KeyDesc(n);
    if (desc.value("type", "rsa") == "dsa") s.DsaParams(desc.value("bits", 2048));
  }
  const std::vector<std::string> list(names.begin(), names.end());
  std::atomic<std::size_t> next{0};
  std::mutex error_mutex;
  std::string error;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::max(1u, threads); ++t) {
    workers.emplace_back([&] {
      // The atomic counter gives each index to one worker, so no name is handled twice, and a
      // thread that finishes a quick key moves on to the next while a slow one is still being
      // generated.
      for (std::size_t i = next++; i < list.size(); i = next++) {
        try {
          s.Key(list[i]);
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> lock(error_mutex);
          error = e.what();
        }
      }
    });
  }
  // All workers must be joined before error is read without the lock, and before the locals they
  // hold by reference go out of scope.
  for (std::thread& w : workers) w.join();
  if (!error.empty()) Fail(error);
}

std::string Generator::RelativePath(const std::string& id) const {
  if (state_->crls.count(id)) return "crls/" + id + ".crl";
  if (state_->certs.count(id)) return "certs/" + id + ".crt";
  // Also catches wrong ids in cases, since WriteAll turns every anchor, target and list entry into
  // a path through this function.
  Fail("unknown object: " + id);
}

void Generator::WriteAll(const std::string& out_dir) {
  const std::filesystem::path root(out_dir);
  // Files of objects since removed from the scenarios must not linger.
  for (const char* sub : {"certs", "crls", "pem"}) std::filesystem::remove_all(root / sub);
  for (const std::string& id : CertIds()) {
    const Bytes der = Der(id);
    WriteFile(root / RelativePath(id), std::string(der.begin(), der.end()));
    // Pem asks for the DER again and gets the cached object, so both files hold the same
    // certificate.
    WriteFile(root / "pem" / (id + ".pem"), Pem(id));
  }
  for (const std::string& id : CrlIds()) {
    const Bytes der = Der(id);
    WriteFile(root / RelativePath(id), std::string(der.begin(), der.end()));
    WriteFile(root / "pem" / (id + ".pem"), Pem(id));
  }
  json index = json::array();
  for (const Case& c : state_->cases) {
    json k = {{"id", c.id}, {"title", c.title}, {"valid", c.valid}};
    auto paths = [&](const std::vector<std::string>& ids) {
      json out = json::array();
      // The index refers to files by their path relative to out_dir, so the directory can be moved
      // as a whole.
      for (const std::string& i : ids) out.push_back(RelativePath(i));
      return out;
    };
    k["anchor"] = RelativePath(c.anchor);
    k["untrusted"] = paths(c.untrusted);
    k["crls"] = paths(c.crls);
    k["target"] = RelativePath(c.target);
    for (const auto& [key, value] : c.notes) k[key] = value;
    index.push_back(k);
  }
  WriteFile(root / "index.json", json{{"cases", index}}.dump(1) + "\n");
}

const std::vector<Case>& Generator::Cases() const { return state_->cases; }
std::vector<std::string> Generator::CertIds() const { return state_->cert_order; }
std::vector<std::string> Generator::CrlIds() const { return state_->crl_order; }

}  // namespace pkigen
