// PKCS#7 (RFC 2315) as a bundle of certificates: the "certs-only" form that
// `openssl crl2pkcs7 -nocrl` writes and .p7b files hold, a signedData without signers or
// content.

#ifndef OSTREL_TOOLS_OPENSSL_PKCS7_BUNDLE_H_
#define OSTREL_TOOLS_OPENSSL_PKCS7_BUNDLE_H_

#include <cstddef>
#include <string>
#include <vector>

namespace ostrel {

// What a PKCS#7 ContentInfo holds, as far as a bundle of certificates is concerned.
struct Pkcs7Facts {
  bool parsed = false;  // libcrypto read it; the rest is unset otherwise
  std::string error;    // when not parsed: libcrypto's reason
  std::string type;     // the content type's short name ("pkcs7-signedData")
  bool signed_data = false;
  int signers = 0;       // SignerInfos
  bool content = false;  // the signed content is present and not empty, or not data
  int certificates = 0;
  int crls = 0;

  // A signedData with no signer and no content: certificates (and CRLs) only.
  bool CertsOnly() const { return parsed && signed_data && signers == 0 && !content; }
};

// Reads the DER (or BER) PKCS#7 at der; when certificates is given, the DER of each
// certificate it holds is appended to it, in order.
Pkcs7Facts ReadPkcs7(const unsigned char* der, std::size_t size,
                     std::vector<std::vector<unsigned char>>* certificates = nullptr);

// True when the DER's outer SEQUENCE begins with a PKCS#7 content type (the OIDs under
// 1.2.840.113549.1.7); a look at its first bytes only, definite or indefinite length.
bool LooksLikePkcs7(const unsigned char* der, std::size_t size);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_PKCS7_BUNDLE_H_
