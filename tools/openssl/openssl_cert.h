// A certificate module over OpenSSL's libcrypto.

#ifndef OSTREL_TOOLS_OPENSSL_OPENSSL_CERT_H_
#define OSTREL_TOOLS_OPENSSL_OPENSSL_CERT_H_

#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Certificate.h"

namespace ostrel {

// An X.509 certificate parsed by OpenSSL. Copies share the parsed certificate, which
// Decode replaces and nothing else changes. A new object holds no certificate: its
// getters give empty values.
class OpenSslCert final : public OstrelSDK::Common::X509Cert {
 public:
  OpenSslCert() = default;
  // Decodes encoded; throws CERTFORMAT on bad input.
  explicit OpenSslCert(const std::vector<unsigned char>& encoded);

  // DER, or PEM (the first CERTIFICATE block). Throws CERTFORMAT, with OpenSSL's reason,
  // on anything else, and then holds what it held before.
  void Decode(const std::vector<unsigned char>& encoded) override;
  std::vector<unsigned char> GetEncoded() const override;
  std::string GetSignatureAlgorithm() const override;
  // PEM text.
  std::string GetEncodedText() const override;
  int GetVersion() const override;
  // The serial in its normal form, whatever the form asked for.
  std::string GetSerialNumber(int form) const override;
  // The subjectPublicKey BIT STRING's content (PKCS#1 key for RSA, the point for EC).
  std::vector<unsigned char> GetPublicKey() const override;
  OstrelSDK::Common::Date GetNotBefore() const override;
  OstrelSDK::Common::Date GetNotAfter() const override;
  OstrelSDK::Common::DN GetIssuer() const override;
  OstrelSDK::Common::DN GetSubject() const override;
  std::vector<OstrelSDK::Common::X509Extenstion> GetExtensions() const override;

  // The parsed certificate, or null.
  const X509* Native() const { return cert_.get(); }

 private:
  std::shared_ptr<X509> cert_;
};

// Every certificate in bytes: each CERTIFICATE block of a PEM bundle, or one DER
// certificate. Throws CERTFORMAT when there is none or one is bad (the detail names
// which, counted from 1).
std::vector<OpenSslCert> DecodeCertificates(const std::vector<unsigned char>& bytes);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_OPENSSL_CERT_H_
