// DSA keys that inherit their domain parameters from the issuer's key (RFC 3279 2.3.2).
// libcrypto cannot decode such a key on its own, so neither the certificate's path nor
// anything it signed can be checked; the certificate is re-encoded with the parameters.

#ifndef OSTREL_TOOLS_PKI_KEY_PARAMETERS_H_
#define OSTREL_TOOLS_PKI_KEY_PARAMETERS_H_

#include <openssl/x509.h>

#include <utility>
#include <vector>

#include "openssl/openssl_cert.h"

namespace ostrel {
namespace pki {

// True when the certificate's public key is DSA without domain parameters: omitted, or
// an ASN.1 NULL in their place (which libcrypto reads as omitted).
bool LacksKeyParameters(const X509* cert);

// True when the certificate's DSA key has an ASN.1 NULL for its parameters. RFC 3279
// 2.3.2 allows only two forms: a Dss-Parms SEQUENCE, or the parameters omitted entirely
// (the AlgorithmIdentifier a SEQUENCE of the OID alone) when they are inherited. Such a
// key is completed as an omitted one, so that its path can be built and the problem told.
bool HasNullKeyParameters(const X509* cert);

// A copy of cert whose key carries the domain parameters of the first of issuers that is
// named as its issuer, has a DSA key with parameters and verifies cert's signature; false
// when none does. The copy's own signature no longer verifies (its TBS changed): check the
// original's with SignedBy.
bool CompleteKeyParameters(const X509* cert, const std::vector<const X509*>& issuers,
                           OpenSslCert& completed);

// True when cert's signature verifies with the key of issuer, whose key carries the same
// domain parameters as completed's.
bool SignedBy(const X509* cert, const X509* completed, const X509* issuer);

// Certificates re-encoded by CompleteKeyParameters, and the originals they were made from.
class CompletedCertificates {
 public:
  void Add(const OpenSslCert& completed, const OpenSslCert& original);
  // The original of a re-encoded certificate; null for any other.
  const X509* OriginalOf(const X509* cert) const;

 private:
  std::vector<std::pair<OpenSslCert, OpenSslCert>> pairs_;
};

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_KEY_PARAMETERS_H_
