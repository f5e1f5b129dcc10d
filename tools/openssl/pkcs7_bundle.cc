// PKCS#7 bundles of certificates, read by libcrypto.

#include "openssl/pkcs7_bundle.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "openssl/openssl_support.h"

namespace ostrel {
namespace {

// The content octets of the OID 1.2.840.113549.1.7 (pkcs-7), which every PKCS#7 content
// type extends by one arc.
constexpr unsigned char kPkcs7Arc[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07};

}  // namespace

bool LooksLikePkcs7(const unsigned char* der, std::size_t size) {
  if (size < 2 || der[0] != 0x30) return false;
  std::size_t at = 2;
  if (der[1] > 0x80) at += der[1] & 0x7F;  // long form; 0x80 is BER's indefinite length
  const std::size_t oid = sizeof kPkcs7Arc + 1;
  return at + 2 + oid <= size && der[at] == 0x06 && der[at + 1] == oid &&
         std::memcmp(der + at + 2, kPkcs7Arc, sizeof kPkcs7Arc) == 0;
}

Pkcs7Facts ReadPkcs7(const unsigned char* der, std::size_t size,
                     std::vector<std::vector<unsigned char>>* certificates) {
  Pkcs7Facts facts;
  ERR_clear_error();
  const unsigned char* at = der;
  std::unique_ptr<PKCS7, decltype(&PKCS7_free)> p7(
      d2i_PKCS7(nullptr, &at, static_cast<long>(std::min<std::size_t>(size, 0x7FFFFFFF))),
      &PKCS7_free);
  if (!p7) {
    facts.error = TakeOpenSslErrors("not PKCS#7");
    return facts;
  }
  if (at != der + size) {
    facts.error = "trailing bytes after the DER PKCS#7";
    return facts;
  }
  facts.parsed = true;
  const char* type = OBJ_nid2sn(OBJ_obj2nid(p7->type));
  facts.type = type != nullptr ? type : "";
  if (PKCS7_type_is_signed(p7.get()) == 0 || p7->d.sign == nullptr) return facts;
  facts.signed_data = true;
  const PKCS7_SIGNED* sign = p7->d.sign;
  facts.signers = std::max(0, sk_PKCS7_SIGNER_INFO_num(sign->signer_info));
  const PKCS7* inner = sign->contents;
  if (inner != nullptr) {
    // Certs-only carries the data type with its content left out (or empty).
    facts.content = PKCS7_type_is_data(inner) == 0 ||
                    (inner->d.data != nullptr && ASN1_STRING_length(inner->d.data) > 0);
  }
  facts.certificates = std::max(0, sk_X509_num(sign->cert));
  facts.crls = std::max(0, sk_X509_CRL_num(sign->crl));
  for (int i = 0; certificates != nullptr && i < facts.certificates; ++i) {
    certificates->push_back(EncodeDer<X509>(sk_X509_value(sign->cert, i), i2d_X509,
                                            OstrelSDK::Common::OstrelException::CERTFORMAT));
  }
  return facts;
}

}  // namespace ostrel
