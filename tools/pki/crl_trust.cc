// Whether a CRL comes from a trusted issuer.

#include "pki/crl_trust.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "openssl/openssl_support.h"

namespace ostrel {
namespace pki {

std::string CrlTrustProblem(const OpenSslCrl& crl, const std::vector<OpenSslCert>& anchors,
                            const std::vector<OpenSslCert>& /*intermediates*/,
                            std::time_t /*at*/) {
  const X509_NAME* issuer = X509_CRL_get_issuer(crl.Native());
  bool named = false;
  std::string problem;
  for (const OpenSslCert& anchor : anchors) {
    X509* cert = const_cast<X509*>(anchor.Native());
    if (X509_NAME_cmp(X509_get_subject_name(cert), issuer) != 0) continue;
    named = true;
    if ((X509_get_extension_flags(cert) & EXFLAG_KUSAGE) != 0 &&
        (X509_get_key_usage(cert) & KU_CRL_SIGN) == 0) {
      problem = "the issuer's certificate may not sign CRLs (no cRLSign key usage)";
      continue;
    }
    if (crl.VerifySignature(X509_get0_pubkey(cert))) return "";
    problem = "the CRL's signature does not verify with the key of " + NameText(issuer);
    ERR_clear_error();
  }
  if (!named) return "the CRL's issuer " + NameText(issuer) + " is not a trusted CA";
  return problem;
}

}  // namespace pki
}  // namespace ostrel
