// Trust anchors given or from the system's store.

#include "pki/trust_anchors.h"

#include <new>
#include <stdexcept>

#include "openssl/openssl_support.h"

namespace ostrel {
namespace pki {

TrustAnchors::TrustAnchors(const std::vector<OpenSslCert>& anchors) {
  given_.reserve(anchors.size());
  for (const OpenSslCert& anchor : anchors) {
    bool known = false;
    for (const X509Ptr& held : given_) known = known || X509_cmp(held.get(), anchor.Native()) == 0;
    if (!known) given_.push_back(Share(Mutable(anchor)));
  }
}

TrustAnchors TrustAnchors::System() {
  ErrorQueueBoundary boundary;
  TrustAnchors anchors;
  anchors.store_.reset(X509_STORE_new());
  if (!anchors.store_) throw std::bad_alloc();
  if (X509_STORE_set_default_paths(anchors.store_.get()) != 1) {
    throw std::runtime_error(TakeOpenSslErrors("cannot load the system's trust store"));
  }
  return anchors;
}

std::vector<X509*> TrustAnchors::Named(const X509_NAME* name) {
  ErrorQueueBoundary boundary;
  std::vector<X509*> named;
  if (!store_) {
    for (const X509Ptr& anchor : given_) {
      if (X509_NAME_cmp(X509_get_subject_name(anchor.get()), name) == 0) {
        named.push_back(anchor.get());
      }
    }
    return named;
  }
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store_.get(), nullptr, nullptr) != 1) {
    throw std::bad_alloc();
  }
  CertStack stored(X509_STORE_CTX_get1_certs(ctx.get(), const_cast<X509_NAME*>(name)));
  for (int i = 0; stored && i < sk_X509_num(stored.get()); ++i) {
    X509* cert = sk_X509_value(stored.get(), i);
    X509* kept = nullptr;
    for (const X509Ptr& held : found_) {
      if (X509_cmp(held.get(), cert) == 0) kept = held.get();
    }
    if (kept == nullptr) {
      found_.push_back(Share(cert));
      kept = cert;
    }
    named.push_back(kept);
  }
  return named;
}

bool TrustAnchors::Holds(const X509* cert) {
  for (X509* anchor : Named(X509_get_subject_name(cert))) {
    if (X509_cmp(anchor, cert) == 0) return true;
  }
  return false;
}

}  // namespace pki
}  // namespace ostrel
