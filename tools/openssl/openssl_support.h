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
#include <string_view>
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

// The same without a text: the magnitude's bytes of the normal form (its digit pairs)
// into bytes, which must have room for text.size() + 1 of them (it works there), their
// count into length, and the sign. False where NormaliseUserSerial throws.
bool UserSerialBytes(std::string_view text, unsigned char* bytes, std::size_t& length,
                     bool& negative);

// Seconds since 1970-01-01 00:00:00 UTC of the time as ASN1_TIME_to_tm reads it; false
// when that refuses it (a time that does not parse) or the time is not in the form of
// RFC 5280 (YYMMDDHHMMSSZ, YYYYMMDDHHMMSSZ: no fractions, offsets or missing seconds).
bool UtcSeconds(const ASN1_TIME* time, long long& seconds);

// The time (UTC in the certificate or CRL) as a local-time Date. Throws
// FormatError(item, what + " is not a valid time") when the time does not parse.
OstrelSDK::Common::Date LocalDate(const ASN1_TIME* time,
                                  const OstrelSDK::Common::ExceptionItem& item,
                                  const std::string& what);

// The name's attributes in the DN fields, GBK; repeated attributes joined with "+".
OstrelSDK::Common::DN NameToDn(const X509_NAME* name);

// The name as OpenSSL renders it for RFC 4514 (most specific attribute first, UTF-8,
// every attribute kept): what `openssl x509 -nameopt RFC2253,-esc_msb` prints.
std::string NameText(const X509_NAME* name);

// UTF-8 text as GBK; what GBK lacks becomes '?'.
std::string Utf8ToGbk(const std::string& utf8);

// Each extension's numeric OID, criticality and DER value.
std::vector<OstrelSDK::Common::X509Extenstion> ExtensionsOf(const STACK_OF(X509_EXTENSION) *
                                                            extensions);

// The reasons OpenSSL queued for the last failure, oldest first, and clears the queue;
// fallback when there are none.
std::string TakeOpenSslErrors(const std::string& fallback);

// The long name of the algorithm ("sha256WithRSAEncryption"), or its OID.
std::string AlgorithmName(const X509_ALGOR* algorithm);

// An OstrelException of item with reason as its detail.
OstrelSDK::Common::OstrelException FormatError(const OstrelSDK::Common::ExceptionItem& item,
                                               const std::string& reason);

// Throws FormatError(item, ...) for an empty input or one beyond int's range.
void CheckInputSize(const std::vector<unsigned char>& encoded,
                    const OstrelSDK::Common::ExceptionItem& item);

// When encoded is PEM (LooksLikePem), the body of its first block whose label is one of
// labels into der, that label into *label, and true; false for DER, der untouched.
// Throws FormatError(item, ...) for a broken PEM block, or PEM without such a block
// ("PEM block 'CERTIFICATE REQUEST' is not a certificate", the noun naming the kind).
bool DerFromPem(const std::vector<unsigned char>& encoded, const std::vector<std::string>& labels,
                const std::string& noun, const OstrelSDK::Common::ExceptionItem& item,
                std::vector<unsigned char>& der, std::string* label);

// The same, the DER replacing the text in encoded (no second buffer).
bool DerFromPemInPlace(std::vector<unsigned char>& encoded, const std::vector<std::string>& labels,
                       const std::string& noun, const OstrelSDK::Common::ExceptionItem& item);
// The same over the size bytes at encoded; size becomes the DER's.
bool DerFromPemInPlace(unsigned char* encoded, std::size_t& size,
                       const std::vector<std::string>& labels, const std::string& noun,
                       const OstrelSDK::Common::ExceptionItem& item);

// Parses one T (an X509 or X509_CRL) from all of der. Throws FormatError(item, ...)
// with OpenSSL's reason, or "trailing bytes after the DER " + noun.
template <typename T>
T* ParseDer(const std::vector<unsigned char>& der, const std::string& noun,
            const OstrelSDK::Common::ExceptionItem& item,
            T* (*from_der)(T**, const unsigned char**, long), void (*release)(T*)) {
  ERR_clear_error();
  const unsigned char* at = der.data();
  T* value = from_der(nullptr, &at, static_cast<long>(der.size()));
  if (value == nullptr) throw FormatError(item, TakeOpenSslErrors("not a DER or PEM " + noun));
  if (at != der.data() + der.size()) {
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
