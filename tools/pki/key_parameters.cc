// Re-encoding a certificate whose DSA key inherits its domain parameters.

#include "pki/key_parameters.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <memory>

#include "pki/x509_refs.h"

namespace ostrel {
namespace pki {
namespace {

// The DER of cert with the domain parameters of issuer's key put in its own key's
// algorithm identifier; empty when that cannot be done.
std::vector<unsigned char> WithParametersOf(const X509* cert, const X509* issuer) {
  X509_ALGOR* issuer_algorithm = nullptr;
  if (X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &issuer_algorithm,
                             X509_get_X509_PUBKEY(issuer)) != 1) {
    return {};
  }
  int type = V_ASN1_UNDEF;
  const void* value = nullptr;
  X509_ALGOR_get0(nullptr, &type, &value, issuer_algorithm);
  if (type != V_ASN1_SEQUENCE) return {};
  const unsigned char* bits = nullptr;
  int length = 0;
  if (X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr, X509_get_X509_PUBKEY(cert)) != 1) {
    return {};
  }
  std::unique_ptr<X509, decltype(&X509_free)> copy(X509_dup(cert), X509_free);
  if (!copy) return {};
  ASN1_STRING* parameters = ASN1_STRING_dup(static_cast<const ASN1_STRING*>(value));
  auto* key_bits = static_cast<unsigned char*>(OPENSSL_memdup(bits, static_cast<size_t>(length)));
  if (parameters == nullptr || key_bits == nullptr ||
      X509_PUBKEY_set0_param(X509_get_X509_PUBKEY(copy.get()), OBJ_nid2obj(NID_dsa),
                             V_ASN1_SEQUENCE, parameters, key_bits, length) != 1) {
    ASN1_STRING_free(parameters);
    OPENSSL_free(key_bits);
    return {};
  }
  // Marks the to-be-signed part changed, so that it is encoded anew.
  unsigned char* tbs = nullptr;
  if (i2d_re_X509_tbs(copy.get(), &tbs) <= 0) return {};
  OPENSSL_free(tbs);
  unsigned char* der = nullptr;
  const int der_length = i2d_X509(copy.get(), &der);
  if (der_length <= 0) return {};
  std::vector<unsigned char> bytes(der, der + der_length);
  OPENSSL_free(der);
  return bytes;
}

}  // namespace

bool LacksKeyParameters(const X509* cert) {
  const ASN1_OBJECT* algorithm = nullptr;
  X509_ALGOR* algor = nullptr;
  if (X509_PUBKEY_get0_param(const_cast<ASN1_OBJECT**>(&algorithm), nullptr, nullptr, &algor,
                             X509_get_X509_PUBKEY(cert)) != 1 ||
      OBJ_obj2nid(algorithm) != NID_dsa) {
    return false;
  }
  int type = V_ASN1_UNDEF;
  const void* value = nullptr;
  X509_ALGOR_get0(nullptr, &type, &value, algor);
  return type == V_ASN1_UNDEF || type == V_ASN1_NULL;
}

bool HasNullKeyParameters(const X509* cert) {
  const ASN1_OBJECT* algorithm = nullptr;
  X509_ALGOR* algor = nullptr;
  if (X509_PUBKEY_get0_param(const_cast<ASN1_OBJECT**>(&algorithm), nullptr, nullptr, &algor,
                             X509_get_X509_PUBKEY(cert)) != 1 ||
      OBJ_obj2nid(algorithm) != NID_dsa) {
    return false;
  }
  int type = V_ASN1_UNDEF;
  X509_ALGOR_get0(nullptr, &type, nullptr, algor);
  return type == V_ASN1_NULL;
}

bool CompleteKeyParameters(const X509* cert, const std::vector<const X509*>& issuers,
                           OpenSslCert& completed) {
  ErrorQueueBoundary boundary;
  for (const X509* issuer : issuers) {
    if (X509_NAME_cmp(X509_get_subject_name(issuer), X509_get_issuer_name(cert)) != 0) continue;
    EVP_PKEY* issuer_key = X509_get0_pubkey(issuer);
    if (issuer_key == nullptr || EVP_PKEY_is_a(issuer_key, "DSA") != 1 ||
        EVP_PKEY_missing_parameters(issuer_key) != 0 ||
        X509_verify(const_cast<X509*>(cert), issuer_key) != 1) {
      continue;
    }
    const std::vector<unsigned char> bytes = WithParametersOf(cert, issuer);
    if (bytes.empty()) continue;
    OpenSslCert made(bytes);
    if (LacksKeyParameters(made.Native()) || X509_get0_pubkey(made.Native()) == nullptr) continue;
    completed = made;
    return true;
  }
  return false;
}

bool SignedBy(const X509* cert, const X509* completed, const X509* issuer) {
  ErrorQueueBoundary boundary;
  EVP_PKEY* issuer_key = X509_get0_pubkey(issuer);
  EVP_PKEY* completed_key = X509_get0_pubkey(completed);
  return issuer_key != nullptr && completed_key != nullptr &&
         EVP_PKEY_parameters_eq(issuer_key, completed_key) == 1 &&
         X509_verify(const_cast<X509*>(cert), issuer_key) == 1;
}

void CompletedCertificates::Add(const OpenSslCert& completed, const OpenSslCert& original) {
  pairs_.emplace_back(completed, original);
}

const X509* CompletedCertificates::OriginalOf(const X509* cert) const {
  for (const auto& [completed, original] : pairs_) {
    if (X509_cmp(completed.Native(), cert) == 0) return original.Native();
  }
  return nullptr;
}

}  // namespace pki
}  // namespace ostrel
