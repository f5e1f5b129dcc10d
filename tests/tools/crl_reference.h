// What a CRL says, read twice: by the tool's CRL module, and by OpenSSL's own parser as
// the reference. Shared by the differential test and the differential fuzz target.
//
// The reference is d2i_X509_CRL over all of the DER, with the checks OpenSSL itself
// makes where it uses the values: every time (thisUpdate, nextUpdate, each revocation
// date) in the one form RFC 5280 allows, as openssl verify requires it (X509_cmp_time),
// and read by ASN1_TIME_to_tm (a time that fails either is a malformed list); the two entry
// extensions OpenSSL decodes when it loads a list, reasonCode and certificateIssuer (one
// that does not decode, or comes twice, makes OpenSSL mark the list invalid; a reason
// code beyond int has no value either). The module must accept exactly what passes these
// and give the same header and entries; a signature verifies for both only when the
// algorithm identifier inside the signed part equals the outer one (RFC 5280 5.1.1.2,
// which libcrypto checks for certificates but not for CRLs).

#ifndef OSTREL_TESTS_TOOLS_CRL_REFERENCE_H_
#define OSTREL_TESTS_TOOLS_CRL_REFERENCE_H_

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Revocation.h"
#include "openssl/der_layout.h"
#include "openssl/entry_scan.h"
#include "openssl/openssl_crl.h"
#include "openssl/openssl_support.h"

namespace crl_reference {

struct Entry {
  std::string issuer;  // certificateIssuer in force (DER), "" for the CRL issuer
  std::string serial;
  std::string date;  // local time, Date::ToString
  int reason = 0;

  bool operator==(const Entry& other) const {
    return issuer == other.issuer && serial == other.serial && date == other.date &&
           reason == other.reason;
  }
};

struct Result {
  bool accepted = false;
  std::string why;  // the reason when not accepted
  int version = 0;
  std::string issuer_dn;  // DN::ToString
  std::string issuer_text;
  std::string this_update;
  bool has_next_update = false;
  std::string next_update;
  std::string algorithm;
  std::vector<std::string> extensions;  // "oid critical hex"
  std::vector<Entry> entries;           // in list order
  bool unknown_critical = false;
  int count = 0;
  // The two signature algorithm identifiers are equal (RFC 5280 5.1.1.2).
  bool algorithms_match = false;
  int verified = -1;  // with the key given, 1 or 0; -1 without a key; 0 when they differ
  // What the scan that only looks gives otherwise than the full reading (ScanDifference);
  // "" for the reference.
  std::string scan;
};

inline std::string Hex(const unsigned char* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

inline std::vector<std::string> ExtensionTexts(
    const std::vector<OstrelSDK::Common::X509Extenstion>& extensions) {
  std::vector<std::string> texts;
  for (const auto& e : extensions) {
    texts.push_back(e.name + (e.critical ? " critical " : " ") +
                    Hex(e.value.data(), e.value.size()));
  }
  return texts;
}

// The local time of an ASN1_TIME as OpenSSL reads it; false when it cannot, or when
// the time is not UTCTime YYMMDDHHMMSSZ or GeneralizedTime YYYYMMDDHHMMSSZ.
inline bool LocalText(const ASN1_TIME* time, std::string& text) {
  const int size = ASN1_STRING_length(time);
  const unsigned char* data = ASN1_STRING_get0_data(time);
  const int wanted = ASN1_STRING_type(time) == V_ASN1_UTCTIME ? 13 : 15;
  if (size != wanted || data[size - 1] != 'Z') return false;
  for (int i = 0; i + 1 < size; ++i) {
    if (data[i] < '0' || data[i] > '9') return false;
  }
  struct tm utc;
  std::memset(&utc, 0, sizeof utc);
  if (ASN1_TIME_to_tm(time, &utc) != 1) return false;
  OstrelSDK::Common::Date date;
  date.SetDate(static_cast<long long>(timegm(&utc)));
  text = date.ToString();
  return true;
}

// The serial's normal form by way of a BIGNUM: BN_bn2hex writes whole bytes in upper
// case with a "-" for negatives, and "0" for zero.
inline std::string SerialByBignum(const ASN1_INTEGER* serial) {
  std::unique_ptr<BIGNUM, decltype(&BN_free)> number(ASN1_INTEGER_to_BN(serial, nullptr), BN_free);
  char* hex = BN_bn2hex(number.get());
  std::string text = hex;
  OPENSSL_free(hex);
  return text == "0" ? "00" : text;
}

inline Result Refuse(const std::string& why) {
  ERR_clear_error();
  Result result;
  result.why = why;
  return result;
}

// Whether the algorithm identifier inside the signed part of der (after the version, when
// there is one) equals the outer one of crl, as X509_ALGOR_cmp compares them.
inline bool AlgorithmsMatch(const std::vector<unsigned char>& der, const X509_CRL* crl) {
  const unsigned char* at = der.data();
  const unsigned char* const end = der.data() + der.size();
  long length = 0;
  int tag = 0;
  int cls = 0;
  for (int depth = 0; depth < 2; ++depth) {
    if ((ASN1_get_object(&at, &length, &tag, &cls, end - at) & 0x80) != 0) return false;
  }
  const unsigned char* field = at;
  if ((ASN1_get_object(&at, &length, &tag, &cls, end - at) & 0x80) != 0) return false;
  if (tag == V_ASN1_INTEGER) field = at + length;
  std::unique_ptr<X509_ALGOR, decltype(&X509_ALGOR_free)> inner(
      d2i_X509_ALGOR(nullptr, &field, end - field), X509_ALGOR_free);
  const X509_ALGOR* outer = nullptr;
  X509_CRL_get0_signature(crl, nullptr, &outer);
  ERR_clear_error();
  return inner && X509_ALGOR_cmp(inner.get(), outer) == 0;
}

// OpenSSL's reading of der. key, when not null, is tried on the signature, which counts
// only when the two signature algorithm identifiers are equal.
inline Result Reference(const std::vector<unsigned char>& der, EVP_PKEY* key = nullptr) {
  ERR_clear_error();
  const unsigned char* at = der.data();
  std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(
      d2i_X509_CRL(nullptr, &at, static_cast<long>(der.size())), X509_CRL_free);
  if (!crl) return Refuse("d2i_X509_CRL failed");
  if (at != der.data() + der.size()) return Refuse("trailing bytes");
  Result result;
  result.version = static_cast<int>(X509_CRL_get_version(crl.get()));
  result.issuer_dn = ostrel::NameToDn(X509_CRL_get_issuer(crl.get())).ToString();
  result.issuer_text = ostrel::NameText(X509_CRL_get_issuer(crl.get()));
  if (!LocalText(X509_CRL_get0_lastUpdate(crl.get()), result.this_update)) {
    return Refuse("bad thisUpdate");
  }
  result.has_next_update = X509_CRL_get0_nextUpdate(crl.get()) != nullptr;
  if (result.has_next_update &&
      !LocalText(X509_CRL_get0_nextUpdate(crl.get()), result.next_update)) {
    return Refuse("bad nextUpdate");
  }
  result.algorithm = ostrel::AlgorithmName([&] {
    const X509_ALGOR* algorithm = nullptr;
    X509_CRL_get0_signature(crl.get(), nullptr, &algorithm);
    return algorithm;
  }());
  result.extensions = ExtensionTexts(ostrel::ExtensionsOf(X509_CRL_get0_extensions(crl.get())));

  const STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl.get());
  std::string issuer;
  for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
    const X509_REVOKED* item = sk_X509_REVOKED_value(revoked, i);
    Entry entry;
    if (!LocalText(X509_REVOKED_get0_revocationDate(item), entry.date)) {
      return Refuse("bad revocation date");
    }
    int critical = 0;
    auto* names = static_cast<GENERAL_NAMES*>(
        X509_REVOKED_get_ext_d2i(item, NID_certificate_issuer, &critical, nullptr));
    if (names == nullptr && critical != -1) return Refuse("bad certificateIssuer");
    const STACK_OF(X509_EXTENSION)* extensions = X509_REVOKED_get0_extensions(item);
    if (names != nullptr) {
      GENERAL_NAMES_free(names);
      const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509v3_get_ext(
          extensions, X509v3_get_ext_by_NID(extensions, NID_certificate_issuer, -1)));
      issuer.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                    static_cast<std::size_t>(ASN1_STRING_length(data)));
    }
    auto* reason = static_cast<ASN1_ENUMERATED*>(
        X509_REVOKED_get_ext_d2i(item, NID_crl_reason, &critical, nullptr));
    if (reason == nullptr && critical != -1) return Refuse("bad reasonCode");
    if (reason != nullptr) {
      std::int64_t value = 0;
      const bool fits =
          ASN1_ENUMERATED_get_int64(&value, reason) == 1 && value >= INT_MIN && value <= INT_MAX;
      ASN1_ENUMERATED_free(reason);
      if (!fits) return Refuse("reason code out of range");
      entry.reason = static_cast<int>(value);
    }
    for (int e = 0; e < sk_X509_EXTENSION_num(extensions); ++e) {
      X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, e);
      const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(extension));
      if (X509_EXTENSION_get_critical(extension) != 0 && nid != NID_crl_reason &&
          nid != NID_hold_instruction_code && nid != NID_invalidity_date &&
          nid != NID_certificate_issuer) {
        result.unknown_critical = true;
      }
    }
    entry.serial = SerialByBignum(X509_REVOKED_get0_serialNumber(item));
    entry.issuer = issuer;
    result.entries.push_back(entry);
  }
  result.count = static_cast<int>(result.entries.size());
  result.algorithms_match = AlgorithmsMatch(der, crl.get());
  if (key != nullptr) {
    result.verified = X509_CRL_verify(crl.get(), key) == 1 && result.algorithms_match ? 1 : 0;
  }
  ERR_clear_error();
  result.accepted = true;
  return result;
}

// An entry as a scan or the full reading decodes it, facts included.
struct Decoded {
  std::string serial;  // the INTEGER's content, hex
  long long seconds = 0;
  int reason = 0;
  bool has_issuer = false;
  std::string issuer;  // when has_issuer
  bool unknown_critical = false;

  bool operator==(const Decoded& other) const {
    return serial == other.serial && seconds == other.seconds && reason == other.reason &&
           has_issuer == other.has_issuer && issuer == other.issuer &&
           unknown_critical == other.unknown_critical;
  }
};

inline Decoded DecodedOf(const ostrel::crl_reader::RawEntry& entry,
                         const ostrel::crl_reader::EntryFacts& facts) {
  return Decoded{
      Hex(entry.serial, entry.serial_size), entry.seconds,         entry.reason, facts.has_issuer,
      facts.has_issuer ? facts.issuer : "", facts.unknown_critical};
}

// The entries of crl's list in memory, split between threads by crl_reader::ScanEntries;
// false when the list is not in the form whose entries can be found (OpenSSL reads it
// whole). Throws what the scan throws.
inline bool ScanSplit(const ostrel::OpenSslCrl& crl, const ostrel::crl_reader::ScanSerials& serials,
                      int threads, std::vector<Decoded>& out, int& count) {
  const std::vector<unsigned char> der = crl.GetEncoded();
  ostrel::crl_reader::Layout layout;
  if (!ostrel::crl_reader::FindLayout(der.data(), der.size(), layout)) return false;
  ostrel::crl_reader::ScanInput input;
  input.bytes = der.data() + layout.entries;
  input.size = layout.has_list ? layout.entries_size : 0;
  input.threads = threads;
  out.clear();
  count = ostrel::crl_reader::ScanEntries(
      input, serials,
      [&](const auto& entry, const auto& facts) { out.push_back(DecodedOf(entry, facts)); });
  return true;
}

// The serials a scan of crl is asked for: those of every third entry from first, and one
// it may not list; the entries the scan must decode are then those, and those with facts.
inline ostrel::crl_reader::ScanSerials SomeSerials(
    const std::vector<Decoded>& all, const std::vector<std::vector<unsigned char>>& contents,
    std::size_t first, std::vector<Decoded>& expected) {
  ostrel::crl_reader::ScanSerials serials;
  std::vector<std::string> asked = {"5AA55A"};
  const unsigned char absent[] = {0x5A, 0xA5, 0x5A};
  serials.Add(absent, sizeof absent, false);
  std::vector<unsigned char> scratch;
  for (std::size_t i = first; i < contents.size(); i += 3) {
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    bool negative = false;
    ostrel::crl_reader::SerialMagnitude(contents[i].data(), contents[i].size(), scratch, bytes,
                                        length, negative);
    serials.Add(bytes, length, negative);
    asked.push_back(all[i].serial);
  }
  for (const Decoded& entry : all) {
    bool wanted = entry.has_issuer || entry.unknown_critical;
    for (const std::string& serial : asked) wanted = wanted || serial == entry.serial;
    if (wanted) expected.push_back(entry);
  }
  return serials;
}

// ScanDifference for the serials of every third entry from first; with every_way, by
// every way of scanning, otherwise by ScanRawEntries alone.
inline std::string ScanDifference(const ostrel::OpenSslCrl& crl, const std::vector<Decoded>& all,
                                  const std::vector<std::vector<unsigned char>>& contents,
                                  std::size_t first, bool every_way) {
  std::vector<Decoded> expected;
  const ostrel::crl_reader::ScanSerials serials = SomeSerials(all, contents, first, expected);
  const int entries = static_cast<int>(all.size());
  for (const bool hash : {false, true}) {
    if (hash && !every_way) break;
    std::vector<Decoded> got;
    const int count = crl.ScanRawEntries(serials, hash, [&](const auto& entry, const auto& facts) {
      got.push_back(DecodedOf(entry, facts));
    });
    if (count != entries || !(got == expected)) {
      return std::string(hash ? "hashed " : "") + "scan: " + std::to_string(got.size()) +
             " entries decoded of " + std::to_string(count) + ", against " +
             std::to_string(expected.size()) + " of " + std::to_string(entries);
    }
  }
  for (const int threads : {2, 5}) {
    if (!every_way) break;
    std::vector<Decoded> got;
    int count = 0;
    if (!ScanSplit(crl, serials, threads, got, count)) break;
    if (count != entries || !(got == expected)) {
      return "scan on " + std::to_string(threads) + " threads: " + std::to_string(got.size()) +
             " entries decoded of " + std::to_string(count) + ", against " +
             std::to_string(expected.size()) + " of " + std::to_string(entries);
    }
  }
  return "";
}

// What the scan that only looks gives otherwise than the full reading of crl, or "": for
// the serials of every third entry and one more, the entries decoded (those of the serials
// and those with facts, in list order) and the number of entries, by ScanRawEntries with
// and without the hash beside it, and by ScanEntries over the list in memory split
// between two and five threads; and by ScanRawEntries for the serials of every third
// entry from the second.
inline std::string ScanDifference(const ostrel::OpenSslCrl& crl) {
  std::vector<Decoded> all;
  std::vector<std::vector<unsigned char>> contents;
  crl.GetRawEntries([&](const auto& entry, const auto& facts) {
    all.push_back(DecodedOf(entry, facts));
    contents.emplace_back(entry.serial, entry.serial + entry.serial_size);
  });
  for (const std::size_t first : {0, 1}) {
    const std::string difference = ScanDifference(crl, all, contents, first, first == 0);
    if (!difference.empty()) return difference;
  }
  return "";
}

// For a list refused with message (its entries), what the scan that only looks does
// otherwise, or "": it must refuse alike, with and without the hash and split between
// three threads.
inline std::string ScanRefusalDifference(const ostrel::OpenSslCrl& crl,
                                         const std::string& message) {
  using OstrelSDK::Common::OstrelException;
  const ostrel::crl_reader::ScanSerials none;
  const auto refusal = [&](const std::function<void()>& scan) -> std::string {
    try {
      scan();
    } catch (const OstrelException& e) {
      return e.GetException().message;
    }
    return "(accepted)";
  };
  for (const bool hash : {false, true}) {
    const std::string got =
        refusal([&] { crl.ScanRawEntries(none, hash, [](const auto&, const auto&) {}); });
    if (got != message) return std::string(hash ? "hashed " : "") + "scan: " + got;
  }
  for (const int threads : {3}) {
    std::vector<Decoded> out;
    int count = 0;
    bool found = false;  // the list's entries were found in its DER
    const std::string got = refusal([&] { found = ScanSplit(crl, none, threads, out, count); });
    if (found && got != message) return "scan on " + std::to_string(threads) + " threads: " + got;
  }
  return "";
}

// A store that records what it is given, with its issuer, into a shared list.
struct Recording : OstrelSDK::Common::X509CRLEntries {
  Recording(std::string issuer_der, std::vector<Entry>& list)
      : issuer(std::move(issuer_der)), out(&list) {}
  OstrelSDK::Common::X509CRLEntry Find(const std::string&) override { return {}; }
  void Clear() override {}
  void Add(const OstrelSDK::Common::X509CRLEntry& entry) override {
    out->push_back(
        Entry{issuer, entry.serialNumber, entry.revocationDate.ToString(), entry.reasonCode});
  }
  void AddFinal() override { ++finals; }

  std::string issuer;
  std::vector<Entry>* out;
  int finals = 0;
};

// The module's reading of encoded (DER or PEM): the entries by GetEntriesByIssuer, and
// checked against those, by GetEntries.
// The module's reading of the CRL that load gives (which may throw, and whose entries may
// be checked only when first read: counting them is then where a bad one shows).
inline Result ModuleOf(const std::function<ostrel::OpenSslCrl()>& load, EVP_PKEY* key = nullptr) {
  using OstrelSDK::Common::OstrelException;
  using OstrelSDK::Common::SimpleX509CRLEntries;
  ostrel::OpenSslCrl crl;
  try {
    crl = load();
  } catch (const OstrelException& e) {
    Result refused;
    refused.why =
        e.GetException() == OstrelException::CRLFORMAT ? e.GetException().message : "not CRLFORMAT";
    return refused;
  }
  try {
    crl.GetEntryCount();
  } catch (const OstrelException& e) {
    Result refused;
    refused.why =
        e.GetException() == OstrelException::CRLFORMAT ? e.GetException().message : "not CRLFORMAT";
    refused.scan = ScanRefusalDifference(crl, e.GetException().message);
    return refused;
  }
  Result result;
  result.accepted = true;
  result.version = crl.GetVersion();
  result.issuer_dn = crl.GetIssuer().ToString();
  result.issuer_text = crl.GetIssuerText();
  result.this_update = crl.GetThisUpdate().ToString();
  result.has_next_update = crl.HasNextUpdate();
  if (result.has_next_update) result.next_update = crl.GetNextUpdate().ToString();
  result.algorithm = crl.GetSignatureAlgorithm();
  result.extensions = ExtensionTexts(crl.GetExtensions());
  result.count = crl.GetEntryCount();

  // Every entry as GetEntriesByIssuer hands it to its issuer's store, in the order the
  // stores get them: list order.
  std::deque<Recording> stores;
  bool asked_twice = false;
  const ostrel::OpenSslCrl::EntryScan scan =
      crl.GetEntriesByIssuer([&](const std::string& issuer) -> OstrelSDK::Common::X509CRLEntries& {
        for (const Recording& store : stores) asked_twice = asked_twice || store.issuer == issuer;
        stores.emplace_back(issuer, result.entries);
        return stores.back();
      });
  result.unknown_critical = scan.unknown_critical;
  // GetEntries gives the same entries in the same order, issuers aside.
  SimpleX509CRLEntries all;
  crl.GetEntries(all);
  std::size_t at = 0;
  bool same = true;
  for (auto it = all.GetBegin(); it != all.GetEnd(); ++it, ++at) {
    same = same && at < result.entries.size() && result.entries[at].serial == it->serialNumber &&
           result.entries[at].date == it->revocationDate.ToString() &&
           result.entries[at].reason == it->reasonCode;
  }
  bool finished = true;
  for (const Recording& store : stores) finished = finished && store.finals == 1;
  if (!same || at != result.entries.size() || asked_twice || !finished ||
      scan.count != static_cast<int>(result.entries.size())) {
    result.count = -1;  // inconsistent: shows as a count difference
  }
  if (crl.GetEncoded().empty()) result.count = -3;
  result.scan = ScanDifference(crl);
  result.algorithms_match = crl.SignatureAlgorithmsMatch();
  if (key != nullptr) result.verified = crl.VerifySignature(key) ? 1 : 0;
  return result;
}

// The module's reading of encoded, decoded in memory.
inline Result Module(const std::vector<unsigned char>& encoded, EVP_PKEY* key = nullptr) {
  return ModuleOf(
      [&] {
        ostrel::OpenSslCrl crl;
        crl.Decode(encoded);
        return crl;
      },
      key);
}

// The module's reading of the file at path, mapped and read block bytes at a time.
inline Result ModuleFromFile(const std::string& path, std::size_t block, EVP_PKEY* key = nullptr) {
  return ModuleOf(
      [&] {
        ostrel::OpenSslCrl::FileOptions options;
        options.block = block;
        return ostrel::OpenSslCrl::FromFile(path, options);
      },
      key);
}

// "" when both readings agree; what differs otherwise.
inline std::string Difference(const Result& reference, const Result& module) {
  std::ostringstream out;
  if (reference.accepted != module.accepted) {
    out << (reference.accepted ? "module refused what OpenSSL accepts: " + module.why
                               : "module accepted what OpenSSL refuses: " + reference.why);
    return out.str();
  }
  if (!reference.accepted) return module.scan;
  auto field = [&](const char* name, const auto& a, const auto& b) {
    if (!(a == b)) out << name << " differs; ";
  };
  field("version", reference.version, module.version);
  field("issuer", reference.issuer_dn, module.issuer_dn);
  field("issuer text", reference.issuer_text, module.issuer_text);
  field("thisUpdate", reference.this_update, module.this_update);
  field("has nextUpdate", reference.has_next_update, module.has_next_update);
  field("nextUpdate", reference.next_update, module.next_update);
  field("algorithm", reference.algorithm, module.algorithm);
  field("extensions", reference.extensions, module.extensions);
  field("unknown critical", reference.unknown_critical, module.unknown_critical);
  field("count", reference.count, module.count);
  field("signature algorithms", reference.algorithms_match, module.algorithms_match);
  field("signature", reference.verified, module.verified);
  if (!module.scan.empty()) out << module.scan << "; ";
  if (reference.entries.size() != module.entries.size()) {
    out << "entries: " << reference.entries.size() << " against " << module.entries.size();
  } else {
    for (std::size_t i = 0; i < reference.entries.size(); ++i) {
      const Entry& a = reference.entries[i];
      const Entry& b = module.entries[i];
      if (a == b) continue;
      out << "entry " << i + 1 << ": " << a.serial << " " << a.date << " " << a.reason << " "
          << Hex(reinterpret_cast<const unsigned char*>(a.issuer.data()), a.issuer.size())
          << " against " << b.serial << " " << b.date << " " << b.reason << " "
          << Hex(reinterpret_cast<const unsigned char*>(b.issuer.data()), b.issuer.size());
      break;
    }
  }
  return out.str();
}

}  // namespace crl_reference

#endif  // OSTREL_TESTS_TOOLS_CRL_REFERENCE_H_
