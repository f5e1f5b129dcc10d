// A certificate module over OpenSSL's libcrypto.

#include "openssl/openssl_cert.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <climits>

#include "OstrelSDK/Common/Exception.h"
#include "openssl/openssl_support.h"

namespace ostrel {

using OstrelSDK::Common::Date;
using OstrelSDK::Common::DN;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509Extenstion;

namespace {

OstrelException FormatError(const std::string& reason) {
  OstrelException e(OstrelException::CERTFORMAT);
  e.AppendDetail(reason);
  return e;
}

X509* ParseCertificate(const std::vector<unsigned char>& encoded) {
  ERR_clear_error();
  if (encoded.empty()) throw FormatError("empty input");
  if (encoded.size() > static_cast<std::size_t>(INT_MAX)) throw FormatError("input too large");
  const int size = static_cast<int>(encoded.size());
  if (HasPemBlock(encoded, "CERTIFICATE")) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(encoded.data(), size), BIO_free);
    if (!bio) throw std::bad_alloc();
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (cert == nullptr) throw FormatError(TakeOpenSslErrors("bad PEM certificate"));
    return cert;
  }
  const unsigned char* at = encoded.data();
  X509* cert = d2i_X509(nullptr, &at, size);
  if (cert == nullptr) throw FormatError(TakeOpenSslErrors("not a DER or PEM certificate"));
  if (at != encoded.data() + size) {
    X509_free(cert);
    throw FormatError("trailing bytes after the DER certificate");
  }
  return cert;
}

}  // namespace

OpenSslCert::OpenSslCert(const std::vector<unsigned char>& encoded) { Decode(encoded); }

void OpenSslCert::Decode(const std::vector<unsigned char>& encoded) {
  cert_.reset(ParseCertificate(encoded), X509_free);
}

std::vector<unsigned char> OpenSslCert::GetEncoded() const {
  if (!cert_) return {};
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert_.get(), &der);
  if (length < 0) throw FormatError(TakeOpenSslErrors("cannot encode the certificate"));
  std::vector<unsigned char> bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

std::string OpenSslCert::GetSignatureAlgorithm() const {
  if (!cert_) return "";
  const X509_ALGOR* algorithm = nullptr;
  X509_get0_signature(nullptr, &algorithm, cert_.get());
  return AlgorithmName(algorithm);
}

std::string OpenSslCert::GetEncodedText() const {
  if (!cert_) return "";
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || PEM_write_bio_X509(bio.get(), cert_.get()) != 1) throw std::bad_alloc();
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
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
