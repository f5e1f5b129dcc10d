// Conversions between OpenSSL's ASN.1 values and the library's values, shared by the
// OpenSSL-backed certificate and CRL modules.

#ifndef OSTREL_TOOLS_OPENSSL_OPENSSL_SUPPORT_H_
#define OSTREL_TOOLS_OPENSSL_OPENSSL_SUPPORT_H_

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "OstrelSDK/Common/Certificate.h"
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

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_OPENSSL_SUPPORT_H_
