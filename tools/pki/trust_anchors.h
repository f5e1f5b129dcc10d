// The trust anchors a path may end at: the certificates given, or the system's default
// store.

#ifndef OSTREL_TOOLS_PKI_TRUST_ANCHORS_H_
#define OSTREL_TOOLS_PKI_TRUST_ANCHORS_H_

#include <openssl/x509.h>

#include <vector>

#include "openssl/openssl_cert.h"
#include "pki/x509_refs.h"

namespace ostrel {
namespace pki {

class TrustAnchors {
 public:
  // No anchor at all: no path validates.
  TrustAnchors() = default;
  // The certificates given, each an anchor whatever it is (self-signed or not).
  explicit TrustAnchors(const std::vector<OpenSslCert>& anchors);
  // The system's default store (OpenSSL's default paths), looked up by name. Throws
  // std::runtime_error when it cannot be loaded.
  static TrustAnchors System();

  TrustAnchors(TrustAnchors&&) = default;
  TrustAnchors& operator=(TrustAnchors&&) = default;

  // The anchors whose subject is name, in the order given (or the store's). The pointers
  // stay valid for the life of this object.
  std::vector<X509*> Named(const X509_NAME* name);
  // True when cert is one of the anchors (the same certificate, compared by its DER).
  bool Holds(const X509* cert);

 private:
  std::vector<X509Ptr> given_;
  StorePtr store_;  // the system's store; null for anchors given
  // Certificates of the store found so far (its lookups hand out references that end
  // with their stack).
  std::vector<X509Ptr> found_;
};

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_TRUST_ANCHORS_H_
