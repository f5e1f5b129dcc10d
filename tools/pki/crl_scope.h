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

struct X509CrlFree {
  void operator()(X509_CRL* crl) const { X509_CRL_free(crl); }
};
using X509CrlPtr = std::unique_ptr<X509_CRL, X509CrlFree>;

// A CRL's header and extensions as far as validation uses them.
struct CrlFacts {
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
  // The OID of the first critical extension this module does not process; "" when none.
  std::string unknown_critical;
  // Why an extension the module processes could not be read (the CRL is then unusable);
  // "" when all could.
  std::string malformed;
};

// Reads the facts of crl (the header and CRL extensions only).
CrlFacts ReadCrlFacts(const X509_CRL* crl);

// The header of the CRL an index records, unsigned and without entries: its issuer, update
// times and extensions (verbatim, in their order, repeated ones and criticality kept), so
// that ReadCrlFacts reads of it what it reads of the CRL. Null when the record cannot be
// made one: an issuer that is no Name, a time an ASN.1 time cannot hold, extensions that
// do not decode.
X509CrlPtr RecordedCrlHeader(const crlindex::CrlIndexInfo& info);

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
bool CrlIssuerMatches(const X509_CRL* crl, const CrlFacts& facts, const X509* cert,
                      const DistributionPoint& point);

// True when the CRL's issuingDistributionPoint puts cert, reached through point, in its
// scope (RFC 5280 6.3.3 (b)(2)); otherwise false with why (one of the kCrlScope... codes).
bool InIdpScope(const CrlFacts& facts, const X509* cert, const DistributionPoint& point,
                ProblemCode& why);

// True when names holds a directoryName equal to name.
bool NamesHoldDirectoryName(const GENERAL_NAMES* names, const X509_NAME* name);

// The ASN.1 time as seconds since 1970 (UTC); false when it cannot be read.
bool TimeOf(const ASN1_TIME* time, std::time_t& seconds);

// The INTEGER as hex in the serial number's normal form.
std::string IntegerText(const ASN1_INTEGER* value);

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_CRL_SCOPE_H_
