// Conversions between OpenSSL's ASN.1 values and the library's values, shared by the
// OpenSSL-backed certificate and CRL modules.

#ifndef OSTREL_TOOLS_OPENSSL_OPENSSL_SUPPORT_H_
#define OSTREL_TOOLS_OPENSSL_OPENSSL_SUPPORT_H_

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Certificate.h"
#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Values.h"

namespace ostrel {

// The serial's normal form: upper-case hex of its magnitude bytes, without the DER sign
// byte, with a leading "-" when negative.
std::string SerialText(const ASN1_INTEGER* serial);

// Brings a serial number as a user types it to the normal form: separators and case as
// the stores' normalisation handles them, an optional "0x", leading zero bytes dropped,
// an odd digit count padded with a leading zero. Throws std::invalid_argument when what
// is left is not hexadecimal.
std::string NormaliseUserSerial(const std::string& text);

// The time (UTC in the certificate or CRL) as a local-time Date.
OstrelSDK::Common::Date LocalDate(const ASN1_TIME* time);

// The name's attributes in the DN fields, GBK; repeated attributes joined with "+".
OstrelSDK::Common::DN NameToDn(const X509_NAME* name);

// The name as OpenSSL renders it for RFC 4514 (most specific attribute first, UTF-8,
// every attribute kept): what `openssl x509 -nameopt RFC2253,-esc_msb` prints.
std::string NameText(const X509_NAME* name);

// UTF-8 text as GBK; what GBK lacks becomes '?'.
std::string Utf8ToGbk(const std::string& utf8);

// Each extension's numeric OID, criticality and DER value.
std::vector<OstrelSDK::Common::X509Extenstion> ExtensionsOf(
    const STACK_OF(X509_EXTENSION) * extensions);

// True when the bytes hold a PEM block with the given label ("CERTIFICATE", "X509 CRL").
bool HasPemBlock(const std::vector<unsigned char>& bytes, const char* label);

// Every PEM block with the label, each from its BEGIN line to its END line.
std::vector<std::vector<unsigned char>> SplitPemBlocks(const std::vector<unsigned char>& bytes,
                                                       const char* label);

// The reasons OpenSSL queued for the last failure, oldest first, and clears the queue;
// fallback when there are none.
std::string TakeOpenSslErrors(const std::string& fallback);

// The long name of the algorithm ("sha256WithRSAEncryption"), or its OID.
std::string AlgorithmName(const X509_ALGOR* algorithm);

// An OstrelException of item with reason as its detail.
OstrelSDK::Common::OstrelException FormatError(const OstrelSDK::Common::ExceptionItem& item,
                                               const std::string& reason);

// Parses one T (an X509 or X509_CRL) from DER, or from the first PEM block labelled label.
// On anything else throws FormatError(item, ...) with OpenSSL's reason, or saying what
// is wrong with the noun ("certificate", "CRL") in it.
template <typename T>
T* ParseDerOrPem(const std::vector<unsigned char>& encoded, const char* label,
                 const std::string& noun, const OstrelSDK::Common::ExceptionItem& item,
                 T* (*from_der)(T**, const unsigned char**, long),
                 T* (*from_pem)(BIO*, T**, pem_password_cb*, void*), void (*release)(T*)) {
  ERR_clear_error();
  if (encoded.empty()) throw FormatError(item, "empty input");
  if (encoded.size() > static_cast<std::size_t>(INT_MAX)) throw FormatError(item, "input too large");
  const int size = static_cast<int>(encoded.size());
  if (HasPemBlock(encoded, label)) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(encoded.data(), size), BIO_free);
    if (!bio) throw std::bad_alloc();
    T* value = from_pem(bio.get(), nullptr, nullptr, nullptr);
    if (value == nullptr) throw FormatError(item, TakeOpenSslErrors("bad PEM " + noun));
    return value;
  }
  const unsigned char* at = encoded.data();
  T* value = from_der(nullptr, &at, size);
  if (value == nullptr) throw FormatError(item, TakeOpenSslErrors("not a DER or PEM " + noun));
  if (at != encoded.data() + size) {
    release(value);
    throw FormatError(item, "trailing bytes after the DER " + noun);
  }
  return value;
}

// The DER encoding of value; throws FormatError(item, ...) when OpenSSL cannot encode it.
template <typename T>
std::vector<unsigned char> EncodeDer(const T* value, int (*to_der)(const T*, unsigned char**),
                                     const OstrelSDK::Common::ExceptionItem& item) {
  unsigned char* der = nullptr;
  const int length = to_der(value, &der);
  if (length < 0) throw FormatError(item, TakeOpenSslErrors("cannot encode it"));
  std::vector<unsigned char> bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

// The PEM text of value.
template <typename T>
std::string EncodePem(const T* value, int (*to_pem)(BIO*, const T*)) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || to_pem(bio.get(), value) != 1) throw std::bad_alloc();
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_OPENSSL_SUPPORT_H_
