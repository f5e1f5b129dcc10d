// The header an index records of its CRL.

#include "crlindex/crl_index_info.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <new>
#include <vector>

#include "openssl/openssl_support.h"

namespace ostrel {
namespace crlindex {
namespace {

// The content octets of a DER item.
std::vector<unsigned char> ContentOf(const unsigned char* der, int size) {
  if (size < 2) return {};
  std::size_t header = 2;
  if ((der[1] & 0x80) != 0) header += der[1] & 0x7F;
  return std::vector<unsigned char>(der + header, der + size);
}

std::vector<unsigned char> IntegerContent(const ASN1_INTEGER* value) {
  unsigned char* der = nullptr;
  const int size = i2d_ASN1_INTEGER(value, &der);
  std::vector<unsigned char> content =
      size > 0 ? ContentOf(der, size) : std::vector<unsigned char>();
  OPENSSL_free(der);
  return content;
}

}  // namespace

CrlIndexInfo IndexInfoOf(const OpenSslCrl& crl, const OpenSslCert& signer) {
  const X509_CRL* native = crl.Native();
  CrlIndexInfo info;
  const STACK_OF(X509_EXTENSION)* extensions = X509_CRL_get0_extensions(native);
  if (sk_X509_EXTENSION_num(extensions) > 0) {
    unsigned char* der = nullptr;
    const int size = i2d_X509_EXTENSIONS(extensions, &der);
    if (size <= 0) throw std::bad_alloc();  // they were decoded from the CRL's DER
    info.extensions.assign(der, der + size);
    OPENSSL_free(der);
  }
  const std::vector<unsigned char> der = crl.GetEncoded();
  EVP_Digest(der.data(), der.size(), info.crl_sha256.data(), nullptr, EVP_sha256(), nullptr);
  unsigned char* name = nullptr;
  const int name_size = i2d_X509_NAME(X509_CRL_get_issuer(native), &name);
  if (name_size > 0) info.issuer.assign(name, name + name_size);
  OPENSSL_free(name);
  int critical = 0;
  if (auto* aki = static_cast<AUTHORITY_KEYID*>(
          X509_CRL_get_ext_d2i(native, NID_authority_key_identifier, &critical, nullptr))) {
    if (aki->keyid != nullptr) {
      info.has_authority_key_id = true;
      info.authority_key_id.assign(aki->keyid->data, aki->keyid->data + aki->keyid->length);
    }
    AUTHORITY_KEYID_free(aki);
  }
  const int idp_at = X509_CRL_get_ext_by_NID(native, NID_issuing_distribution_point, -1);
  if (idp_at >= 0) {
    info.has_idp = true;
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(X509_CRL_get_ext(native, idp_at));
    info.idp.assign(value->data, value->data + value->length);
    if (auto* idp = static_cast<ISSUING_DIST_POINT*>(
            X509_CRL_get_ext_d2i(native, NID_issuing_distribution_point, &critical, nullptr))) {
      info.only_user = idp->onlyuser > 0;
      info.only_ca = idp->onlyCA > 0;
      info.only_attribute = idp->onlyattr > 0;
      info.indirect = idp->indirectCRL > 0;
      if (idp->onlysomereasons != nullptr) {
        info.reasons = 0;
        for (int bit = 1; bit <= 8; ++bit) {
          if (ASN1_BIT_STRING_get_bit(idp->onlysomereasons, bit) != 0) info.reasons |= 1u << bit;
        }
      }
      ISSUING_DIST_POINT_free(idp);
    }
  }
  long long seconds = 0;
  UtcSeconds(X509_CRL_get0_lastUpdate(native), seconds);
  info.this_update = seconds;
  if (X509_CRL_get0_nextUpdate(native) != nullptr &&
      UtcSeconds(X509_CRL_get0_nextUpdate(native), seconds)) {
    info.has_next_update = true;
    info.next_update = seconds;
  }
  if (auto* number = static_cast<ASN1_INTEGER*>(
          X509_CRL_get_ext_d2i(native, NID_crl_number, &critical, nullptr))) {
    info.has_crl_number = true;
    info.crl_number = IntegerContent(number);
    ASN1_INTEGER_free(number);
  }
  if (auto* base = static_cast<ASN1_INTEGER*>(
          X509_CRL_get_ext_d2i(native, NID_delta_crl, &critical, nullptr))) {
    info.delta = true;
    info.base_crl_number = IntegerContent(base);
    ASN1_INTEGER_free(base);
  }
  info.signer = signer.GetEncoded();
  return info;
}

}  // namespace crlindex
}  // namespace ostrel
