// What RFC 5280 section 6.3 needs from a CRL's header and extensions and from a
// certificate's CRL distribution points, and the scope test between them.

#ifndef OSTREL_TOOLS_PKI_CRL_SCOPE_H_
#define OSTREL_TOOLS_PKI_CRL_SCOPE_H_

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "crlindex/crl_index_file.h"
#include "pki/problem.h"

namespace ostrel {
namespace pki {

// Revocation reasons as a mask of ReasonFlags bits (1 keyCompromise ... 8 aACompromise).
constexpr unsigned kAllReasons = 0x1FE;

// The names of the reasons in mask, in the order of their bits; and comma-separated.
std::vector<std::string> ReasonMaskNames(unsigned mask);
std::string ReasonMaskText(unsigned mask);

struct GeneralNamesFree {
  void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, GeneralNamesFree>;

struct Asn1IntegerFree {
  void operator()(ASN1_INTEGER* value) const { ASN1_INTEGER_free(value); }
};
using Asn1IntegerPtr = std::unique_ptr<ASN1_INTEGER, Asn1IntegerFree>;

struct X509NameFree {
  void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};
using X509NamePtr = std::unique_ptr<X509_NAME, X509NameFree>;

// One of a CRL's extensions: libcrypto's NID for its OID (NID_undef for one it does not
// know), the OID dotted, and whether it is marked critical.
struct CrlExtensionFact {
  int nid = NID_undef;
  std::string oid;
  bool critical = false;
};

// A CRL's header and extensions as far as validation uses them: everything the selection
// steps, the profile's CRL rules and the answer read of a CRL, whether it came from a CRL
// or from the header a CRL index records.
struct CrlFacts {
  // The facts of crl (the header and CRL extensions only). Throws std::bad_alloc when the
  // issuer cannot be copied.
  static CrlFacts FromCrl(const X509_CRL* crl);
  // The facts of the CRL an index was made of, from the header it records: the issuer,
  // the update times and the extensions, read as FromCrl reads a CRL's. An index is made
  // only of a CRL whose signature verified, and so whose two signature algorithm
  // identifiers were equal. Throws CRLFORMAT (detail: what is wrong) when the recorded
  // issuer is not exactly one Name or the extensions not exactly one SEQUENCE OF
  // Extension; nothing is then left allocated.
  static CrlFacts FromIndex(const crlindex::CrlIndexInfo& info);

  // The extension of nid, the first when it is repeated; null when absent.
  const CrlExtensionFact* Extension(int nid) const;

  X509NamePtr issuer;  // the CRL issuer
  std::time_t this_update = 0;
  bool has_next_update = false;
  std::time_t next_update = 0;
  Asn1IntegerPtr number;         // cRLNumber; null when absent
  bool delta = false;            // deltaCRLIndicator present
  Asn1IntegerPtr base_number;    // the delta's BaseCRLNumber
  std::string authority_key_id;  // the AKI's keyIdentifier bytes; "" when absent
  // The issuingDistributionPoint, when present: its DER value (for comparing the scope of
  // a delta with its complete CRL), its distribution point's full names (a relative name
  // resolved against the CRL issuer; null when it names none) and its flags.
  bool has_idp = false;
  std::string idp_der;
  GeneralNamesPtr idp_names;
  bool only_user = false;
  bool only_ca = false;
  bool only_attribute = false;
  bool indirect = false;
  unsigned idp_reasons = kAllReasons;
  bool has_freshest_crl = false;           // a freshestCRL extension (where delta CRLs are)
  std::vector<std::string> freshest_uris;  // its distribution points' URIs
  // Every CRL extension, in the CRL's order, repeated ones too.
  std::vector<CrlExtensionFact> extensions;
  // The OID of the first critical extension this module does not process; "" when none.
  std::string unknown_critical;
  // Why an extension the module processes could not be read (the CRL is then unusable);
  // "" when all could.
  std::string malformed;
  // The CertificateList's signature algorithm identifier equals the TBSCertList's
  // (CrlSignatureAlgorithmsMatch); a CRL for which it is false is no CRL.
  bool signature_algorithms_match = false;
};

// One distribution point of a certificate's cRLDistributionPoints extension.
struct DistributionPoint {
  // The distributionPoint's full names (a relative name resolved against the cRLIssuer,
  // or the certificate issuer); null when omitted.
  GeneralNamesPtr names;
  // The cRLIssuer; null when omitted.
  GeneralNamesPtr crl_issuer;
  unsigned reasons = kAllReasons;
};

// The certificate's distribution points; without the extension, the one point RFC 5280
// assumes (no name, every reason, the CRL issued by the certificate issuer). Returns
// false, with why (kDistributionPointsRepeated or kDistributionPointsMalformed), when the
// extension cannot be read.
bool ReadDistributionPoints(const X509* cert, std::vector<DistributionPoint>& points,
                            ProblemCode& why);

// True when the CRL comes from the issuer the point names: its cRLIssuer when it has one
// (and then the CRL must be indirect), else the certificate issuer.
bool CrlIssuerMatches(const CrlFacts& facts, const X509* cert, const DistributionPoint& point);

// True when the CRL's issuingDistributionPoint puts cert, reached through point, in its
// scope (RFC 5280 6.3.3 (b)(2)); otherwise false with why (one of the kCrlScope... codes).
bool InIdpScope(const CrlFacts& facts, const X509* cert, const DistributionPoint& point,
                ProblemCode& why);

// The uniformResourceIdentifier entries of names, in their order; none for null names.
std::vector<std::string> UriNames(const GENERAL_NAMES* names);

// The URIs of the full names of cert's freshestCRL points (where its delta CRLs are
// published); none without the extension, or when it cannot be read.
std::vector<std::string> FreshestCrlUris(const X509* cert);

// True when names holds a directoryName equal to name.
bool NamesHoldDirectoryName(const GENERAL_NAMES* names, const X509_NAME* name);

// The ASN.1 time as seconds since 1970 (UTC); false when it cannot be read.
bool TimeOf(const ASN1_TIME* time, std::time_t& seconds);

// The INTEGER as hex in the serial number's normal form.
std::string IntegerText(const ASN1_INTEGER* value);

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_CRL_SCOPE_H_
