// A certificate module over OpenSSL's libcrypto.

#include "openssl/openssl_cert.h"

#include <algorithm>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "openssl/openssl_support.h"
#include "openssl/pem_armour.h"
#include "openssl/pkcs7_bundle.h"
#include "openssl/shown_text.h"

namespace ostrel {

using OstrelSDK::Common::Date;
using OstrelSDK::Common::DN;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509Extenstion;

namespace {

// The PEM labels OpenSSL reads a certificate from.
const std::vector<std::string>& CertificateLabels() {
  static const std::vector<std::string> kLabels = {"CERTIFICATE", "X509 CERTIFICATE",
                                                   "TRUSTED CERTIFICATE"};
  return kLabels;
}

// The PEM labels OpenSSL reads PKCS#7 from (CMS is the same ContentInfo).
const std::vector<std::string>& Pkcs7Labels() {
  static const std::vector<std::string> kLabels = {"PKCS7", "PKCS #7 SIGNED DATA", "CMS"};
  return kLabels;
}

bool HasLabel(const std::vector<std::string>& labels, const std::string& label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// Appends the certificates of the certs-only PKCS#7 at der. Throws CERTFORMAT for one
// that does not parse, has signers or content, holds CRLs (which a bundle of
// certificates has no place for) or no certificate; certs then keeps what it had.
void AppendPkcs7Certificates(const unsigned char* der, std::size_t size,
                             std::vector<OpenSslCert>& certs) {
  std::vector<std::vector<unsigned char>> encoded;
  const Pkcs7Facts facts = ReadPkcs7(der, size, &encoded);
  if (!facts.parsed) throw FormatError(OstrelException::CERTFORMAT, "PKCS#7: " + facts.error);
  if (!facts.CertsOnly()) {
    throw FormatError(OstrelException::CERTFORMAT,
                      "PKCS#7 that is not certificates only (it has signers or content)");
  }
  if (facts.crls > 0) {
    throw FormatError(OstrelException::CERTFORMAT, "a PKCS#7 bundle that holds CRLs");
  }
  if (encoded.empty()) {
    throw FormatError(OstrelException::CERTFORMAT, "a PKCS#7 bundle without certificates");
  }
  std::vector<OpenSslCert> found;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    try {
      found.emplace_back(encoded[i]);
    } catch (OstrelException& e) {
      e.AppendDetail("certificate " + std::to_string(i + 1) + " of the PKCS#7 bundle");
      throw;
    }
  }
  for (OpenSslCert& cert : found) certs.push_back(std::move(cert));
}

}  // namespace

OpenSslCert::OpenSslCert(const std::vector<unsigned char>& encoded) { Decode(encoded); }

void OpenSslCert::Decode(const std::vector<unsigned char>& encoded) {
  CheckInputSize(encoded, OstrelException::CERTFORMAT);
  std::vector<unsigned char> pem_der;
  std::string label;
  const bool pem = DerFromPem(encoded, CertificateLabels(), "certificate",
                              OstrelException::CERTFORMAT, pem_der, &label);
  // OpenSSL writes a trusted certificate as the certificate, then its trust settings.
  std::shared_ptr<X509> cert(
      ParseDer<X509>(pem ? pem_der : encoded, "certificate", OstrelException::CERTFORMAT,
                     label == "TRUSTED CERTIFICATE" ? d2i_X509_AUX : d2i_X509, X509_free),
      X509_free);
  LocalDate(X509_get0_notBefore(cert.get()), OstrelException::CERTFORMAT, "notBefore");
  LocalDate(X509_get0_notAfter(cert.get()), OstrelException::CERTFORMAT, "notAfter");
  cert_ = std::move(cert);
}

std::vector<unsigned char> OpenSslCert::GetEncoded() const {
  return cert_ ? EncodeDer<X509>(cert_.get(), i2d_X509, OstrelException::CERTFORMAT)
               : std::vector<unsigned char>();
}

std::string OpenSslCert::GetSignatureAlgorithm() const {
  if (!cert_) return "";
  const X509_ALGOR* algorithm = nullptr;
  X509_get0_signature(nullptr, &algorithm, cert_.get());
  return AlgorithmName(algorithm);
}

std::string OpenSslCert::GetEncodedText() const {
  return cert_ ? EncodePem<X509>(cert_.get(), PEM_write_bio_X509) : "";
}

int OpenSslCert::GetVersion() const {
  return cert_ ? static_cast<int>(X509_get_version(cert_.get())) : 0;
}

std::string OpenSslCert::GetSerialNumber(int /*form*/) const {
  return cert_ ? SerialText(X509_get0_serialNumber(cert_.get())) : "";
}

std::vector<unsigned char> OpenSslCert::GetPublicKey() const {
  if (!cert_) return {};
  const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(cert_.get());
  if (key == nullptr) return {};
  const unsigned char* data = ASN1_STRING_get0_data(key);
  return std::vector<unsigned char>(data, data + ASN1_STRING_length(key));
}

Date OpenSslCert::GetNotBefore() const {
  return cert_
             ? LocalDate(X509_get0_notBefore(cert_.get()), OstrelException::CERTFORMAT, "notBefore")
             : Date();
}

Date OpenSslCert::GetNotAfter() const {
  return cert_ ? LocalDate(X509_get0_notAfter(cert_.get()), OstrelException::CERTFORMAT, "notAfter")
               : Date();
}

DN OpenSslCert::GetIssuer() const {
  return cert_ ? NameToDn(X509_get_issuer_name(cert_.get())) : DN();
}

DN OpenSslCert::GetSubject() const {
  return cert_ ? NameToDn(X509_get_subject_name(cert_.get())) : DN();
}

std::string OpenSslCert::GetIssuerText() const {
  return cert_ ? NameText(X509_get_issuer_name(cert_.get())) : "";
}

std::string OpenSslCert::GetSubjectText() const {
  return cert_ ? NameText(X509_get_subject_name(cert_.get())) : "";
}

std::vector<X509Extenstion> OpenSslCert::GetExtensions() const {
  return cert_ ? ExtensionsOf(X509_get0_extensions(cert_.get())) : std::vector<X509Extenstion>();
}

std::vector<OpenSslCert> DecodeCertificates(const std::vector<unsigned char>& bytes) {
  std::vector<OpenSslCert> certs;
  if (!LooksLikePem(bytes)) {
    if (LooksLikePkcs7(bytes.data(), bytes.size())) {
      AppendPkcs7Certificates(bytes.data(), bytes.size(), certs);
    } else {
      certs.emplace_back(bytes);
    }
    return certs;
  }
  const std::vector<PemBlock> blocks = FindPemBlocks(bytes, OstrelException::CERTFORMAT);
  std::vector<const PemBlock*> wanted;
  for (const PemBlock& block : blocks) {
    if (HasLabel(CertificateLabels(), block.label) || HasLabel(Pkcs7Labels(), block.label)) {
      wanted.push_back(&block);
    }
  }
  if (wanted.empty()) {
    throw FormatError(OstrelException::CERTFORMAT,
                      "PEM block " + QuotedLabel(blocks.front().label) + " is not a certificate");
  }
  std::size_t bundles = 0;
  for (const PemBlock* block : wanted) {
    const bool bundle = HasLabel(Pkcs7Labels(), block->label);
    // Which one failed, when there are several: a certificate by its place among the
    // certificates, a bundle among the bundles.
    const std::string which = bundle ? "PKCS#7 block " + std::to_string(++bundles)
                                     : "certificate " + std::to_string(certs.size() + 1);
    try {
      if (bundle) {
        std::vector<unsigned char> der;
        DecodePemBody(bytes, *block, der, OstrelException::CERTFORMAT);
        AppendPkcs7Certificates(der.data(), der.size(), certs);
        continue;
      }
      const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(block->begin);
      certs.emplace_back(std::vector<unsigned char>(
          from, bytes.begin() + static_cast<std::ptrdiff_t>(block->end)));
    } catch (OstrelException& e) {
      if (wanted.size() > 1) e.AppendDetail(which);
      throw;
    }
  }
  return certs;
}

}  // namespace ostrel
