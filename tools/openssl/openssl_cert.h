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

  // DER, or PEM: the first block labelled CERTIFICATE, X509 CERTIFICATE or TRUSTED
  // CERTIFICATE (the certificate followed by OpenSSL's trust settings), as OpenSSL reads
  // them. Throws CERTFORMAT on anything else, and then holds what it held before: with
  // OpenSSL's reason for bad DER, naming the block found for PEM of another kind ("PEM
  // block 'CERTIFICATE REQUEST' is not a certificate"), and for a notBefore or notAfter
  // that is not a valid time.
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
  // The names in the DN record's fields: attributes without a field of their own and
  // characters GBK lacks are not there (NameText has the full name).
  OstrelSDK::Common::DN GetIssuer() const override;
  OstrelSDK::Common::DN GetSubject() const override;
  // The names in full as RFC 4514 text, UTF-8 (NameText); "" without a certificate.
  std::string GetIssuerText() const;
  std::string GetSubjectText() const;
  std::vector<OstrelSDK::Common::X509Extenstion> GetExtensions() const override;

  // The parsed certificate, or null.
  const X509* Native() const { return cert_.get(); }

 private:
  std::shared_ptr<X509> cert_;
};

// Every certificate in bytes, in order: each certificate block of a PEM bundle (labels as
// Decode takes them; blocks of other kinds, such as keys and CRLs, are skipped) and the
// certificates of each certs-only PKCS#7 block (PKCS7, PKCS #7 SIGNED DATA, CMS), or one
// DER certificate, or the certificates of a DER (or BER) certs-only PKCS#7. Throws
// CERTFORMAT when there is none or one is bad (the detail names which, counted from 1
// among the certificates), and for a PKCS#7 that has signers or content, holds CRLs or
// holds no certificate.
std::vector<OpenSslCert> DecodeCertificates(const std::vector<unsigned char>& bytes);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_OPENSSL_CERT_H_
