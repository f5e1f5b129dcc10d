// What a certificate or CRL says, field by field and extension by extension, decoded by
// libcrypto's typed structures (X509V3_get_d2i and the structures it yields) into plain
// values, for the commands that show them. Nothing here prints or decides; an extension
// libcrypto has no type for keeps its OID and bytes (and libcrypto's own printing of it
// when it has one).

#ifndef OSTREL_TOOLS_OPENSSL_CERT_FACTS_H_
#define OSTREL_TOOLS_OPENSSL_CERT_FACTS_H_

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "openssl/openssl_crl.h"

namespace ostrel {

// An object identifier: dotted form, and libcrypto's short name ("" when it has none).
struct OidFact {
  std::string oid;
  std::string name;
};

// One GeneralName (RFC 5280 4.2.1.6). type is the CHOICE's name: otherName, rfc822Name,
// dNSName, x400Address, directoryName, ediPartyName, uniformResourceIdentifier,
// iPAddress, registeredID.
struct GeneralNameFact {
  std::string type;
  // The name as text: the string of rfc822Name, dNSName and URI (as encoded); the RFC 4514
  // text of a directoryName; the address of an iPAddress (IPv4 dotted, IPv6 as eight
  // colon-separated groups of upper-case hex, "ADDRESS/MASK" in a name constraint, hex
  // bytes for any other length); the dotted OID of a registeredID; upper-case hex of the
  // DER of an x400Address, ediPartyName or otherName's value.
  std::string value;
  std::string other_oid;  // otherName: its type-id
};

// An INTEGER (CRL number, delta CRL base, skip certs): upper-case hex of the magnitude
// (a leading "-" when negative, as serials are written) and decimal.
struct IntegerFact {
  std::string hex;
  std::string decimal;
};

struct DistributionPointFact {
  std::vector<GeneralNameFact> full_name;
  bool has_relative_name = false;
  std::string relative_name;         // RFC 4514 text of nameRelativeToCRLIssuer
  std::vector<std::string> reasons;  // ReasonFlags names (keyCompromise, ...); none: all
  std::vector<GeneralNameFact> crl_issuer;
};

struct AccessDescriptionFact {
  OidFact method;
  GeneralNameFact location;
};

struct PolicyQualifierFact {
  OidFact id;
  std::string cps_uri;  // id-qt-cps
  // id-qt-unotice: the notice reference (organization, numbers in decimal) and the
  // explicit text.
  bool has_notice_ref = false;
  std::string organization;
  std::vector<std::string> notice_numbers;
  bool has_explicit_text = false;
  std::string explicit_text;
  std::string der;  // any other qualifier: upper-case hex of its value's DER
};

struct PolicyFact {
  OidFact policy;
  std::vector<PolicyQualifierFact> qualifiers;
};

struct PolicyMappingFact {
  OidFact issuer_domain;
  OidFact subject_domain;
};

struct SubtreeFact {
  GeneralNameFact base;
  long long minimum = 0;
  long long maximum = -1;  // -1: absent
};

struct SctFact {
  int version = 0;                  // 0 is v1
  std::string log_id;               // upper-case hex
  long long timestamp_ms = 0;       // milliseconds since 1970 UTC
  std::string signature_algorithm;  // "sha256WithECDSA"-like text, "" when unknown
};

struct IssuingDistributionPointFact {
  bool has_point = false;
  DistributionPointFact point;  // only its name parts are used
  bool only_user = false;
  bool only_ca = false;
  bool only_attribute = false;
  bool indirect = false;
  std::vector<std::string> only_some_reasons;
};

// How an extension was decoded; which members of ExtensionFact hold its value.
enum class ExtensionKind {
  kNames,                     // names: subjectAltName, issuerAltName, certificateIssuer
  kKeyUsage,                  // flags
  kExtendedKeyUsage,          // oids
  kBasicConstraints,          // ca, path_len
  kSubjectKeyId,              // key_id
  kAuthorityKeyId,            // key_id, names (authorityCertIssuer), serial
  kDistributionPoints,        // points: crlDistributionPoints, freshestCRL
  kInfoAccess,                // access: authorityInfoAccess, subjectInfoAccess
  kPolicies,                  // policies
  kPolicyMappings,            // mappings
  kPolicyConstraints,         // require_explicit, inhibit_mapping
  kInteger,                   // integer: inhibitAnyPolicy, cRLNumber, deltaCRLIndicator
  kNameConstraints,           // permitted, excluded
  kScts,                      // scts
  kIssuingDistributionPoint,  // idp
  kReason,                    // reason_code
  kTime,                      // time_seconds: invalidityDate
  kOid,                       // oids[0]: holdInstructionCode
  kOther,                     // der only, and printed when libcrypto can print it
  kUndecodable,               // a known type whose value does not decode: der only
};

struct ExtensionFact {
  OidFact id;
  bool critical = false;
  std::string der;  // upper-case hex of the extnValue's content
  ExtensionKind kind = ExtensionKind::kOther;

  std::vector<GeneralNameFact> names;
  std::vector<std::string> flags;  // keyUsage bit names, in bit order
  std::vector<OidFact> oids;
  bool ca = false;
  long long path_len = -1;  // -1: absent
  bool has_key_id = false;
  std::string key_id;  // upper-case hex
  bool has_serial = false;
  std::string serial;  // AKI's authorityCertSerialNumber, in the serial's normal form
  std::vector<DistributionPointFact> points;
  std::vector<AccessDescriptionFact> access;
  std::vector<PolicyFact> policies;
  std::vector<PolicyMappingFact> mappings;
  long long require_explicit = -1;  // -1: absent
  long long inhibit_mapping = -1;
  IntegerFact integer;
  std::vector<SubtreeFact> permitted;
  std::vector<SubtreeFact> excluded;
  std::vector<SctFact> scts;
  IssuingDistributionPointFact idp;
  int reason_code = 0;
  bool has_time = false;  // false for a time not in RFC 5280's form
  long long time_seconds = 0;
  std::string printed;  // kOther: libcrypto's printing (X509V3_EXT_print), "" when none
};

struct CertFacts {
  int version = 1;             // 1 to 3
  std::string serial;          // normal form (SerialText)
  std::string serial_decimal;  // with a leading "-" when negative
  std::string subject;         // RFC 4514, UTF-8 (NameText)
  std::string issuer;
  OidFact signature_algorithm;   // name: libcrypto's long name
  OidFact public_key_algorithm;  // name: libcrypto's long name
  int public_key_bits = 0;       // 0 when libcrypto cannot read the key
  std::string curve;             // EC keys: the curve's short name (prime256v1, ...)
  std::string sha256;            // fingerprints of the DER, upper-case hex
  std::string sha1;
  std::vector<ExtensionFact> extensions;
};

struct CrlFacts {
  int version = 1;  // 1 or 2
  std::string issuer;
  OidFact signature_algorithm;
  std::vector<ExtensionFact> extensions;
  // The AlgorithmIdentifier beside the signature and the one inside the signed part, each
  // as upper-case hex of its DER ("" when it cannot be read), the inner one's algorithm,
  // and whether the two are equal (CrlSignatureAlgorithmsMatch).
  std::string signature_algorithm_der;
  std::string inner_signature_algorithm_der;
  OidFact inner_signature_algorithm;
  bool signature_algorithms_match = false;
};

struct CrlEntryFacts {
  std::string serial;  // normal form
  // The revocation time, UTC seconds since 1970; has_time false when it is not in the
  // form of RFC 5280.
  bool has_time = false;
  long long time_seconds = 0;
  std::vector<ExtensionFact> extensions;
};

// The facts of cert (version, serial, names, algorithms, key, fingerprints, extensions
// in their order). Throws std::bad_alloc when libcrypto runs out of memory; a value that
// does not decode is reported in the facts, not thrown.
CertFacts CertFactsOf(const X509* cert);

// The facts of crl's header and CRL extensions.
CrlFacts CrlFactsOf(const X509_CRL* crl);

// The names of a GeneralNames (null: none) as facts, in order.
std::vector<GeneralNameFact> GeneralNameFactsOf(const GENERAL_NAMES* names);

// The facts of each extension of the list, in order.
std::vector<ExtensionFact> ExtensionFactsOf(const STACK_OF(X509_EXTENSION) * extensions);

// The facts of every entry of a CRL, one after the other in list order: decoded one at
// a time from the list's DER (the whole list by libcrypto when its layout is not
// canonical), never held together.
class CrlEntryFactReader {
 public:
  explicit CrlEntryFactReader(const OpenSslCrl& crl);
  ~CrlEntryFactReader();
  CrlEntryFactReader(const CrlEntryFactReader&) = delete;
  CrlEntryFactReader& operator=(const CrlEntryFactReader&) = delete;

  // The next entry's facts; false after the last. Throws CRLFORMAT on an entry that does
  // not decode (the detail names it, counted from 1).
  bool Next(CrlEntryFacts& facts);

 private:
  std::vector<unsigned char> der_;
  const unsigned char* at_ = nullptr;
  const unsigned char* end_ = nullptr;
  X509_CRL* whole_ = nullptr;  // the list parsed whole, when its layout is not canonical
  int index_ = 0;              // entries read
};

// Upper-case hex of bytes, sep between bytes.
std::string HexOf(const unsigned char* bytes, std::size_t size, const std::string& sep = "");

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_CERT_FACTS_H_
