// A certificate module over OpenSSL's libcrypto.

#include "openssl/openssl_cert.h"


#include "OstrelSDK/Common/Exception.h"
#include "openssl/openssl_support.h"

namespace ostrel {

using OstrelSDK::Common::Date;
using OstrelSDK::Common::DN;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509Extenstion;

OpenSslCert::OpenSslCert(const std::vector<unsigned char>& encoded) { Decode(encoded); }

void OpenSslCert::Decode(const std::vector<unsigned char>& encoded) {
  cert_.reset(ParseDerOrPem<X509>(encoded, "CERTIFICATE", "certificate",
                                  OstrelException::CERTFORMAT, d2i_X509, PEM_read_bio_X509,
                                  X509_free),
              X509_free);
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
  return cert_ ? LocalDate(X509_get0_notBefore(cert_.get())) : Date();
}

Date OpenSslCert::GetNotAfter() const {
  return cert_ ? LocalDate(X509_get0_notAfter(cert_.get())) : Date();
}

DN OpenSslCert::GetIssuer() const {
  return cert_ ? NameToDn(X509_get_issuer_name(cert_.get())) : DN();
}

DN OpenSslCert::GetSubject() const {
  return cert_ ? NameToDn(X509_get_subject_name(cert_.get())) : DN();
}

std::vector<X509Extenstion> OpenSslCert::GetExtensions() const {
  return cert_ ? ExtensionsOf(X509_get0_extensions(cert_.get())) : std::vector<X509Extenstion>();
}

std::vector<OpenSslCert> DecodeCertificates(const std::vector<unsigned char>& bytes) {
  std::vector<OpenSslCert> certs;
  if (!HasPemBlock(bytes, "CERTIFICATE")) {
    certs.emplace_back(bytes);
    return certs;
  }
  const std::vector<std::vector<unsigned char>> blocks = SplitPemBlocks(bytes, "CERTIFICATE");
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    try {
      certs.emplace_back(blocks[i]);
    } catch (OstrelException& e) {
      if (blocks.size() > 1) e.AppendDetail("certificate " + std::to_string(i + 1));
      throw;
    }
  }
  return certs;
}

}  // namespace ostrel
