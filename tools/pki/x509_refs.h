// Owning references to libcrypto's certificates, stacks and stores, shared by the
// verifier's stages, and the boundary that leaves libcrypto's error queue empty.

#ifndef OSTREL_TOOLS_PKI_X509_REFS_H_
#define OSTREL_TOOLS_PKI_X509_REFS_H_

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

#include "openssl/openssl_cert.h"

namespace ostrel {
namespace pki {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// A reference of its own to cert.
inline X509Ptr Share(X509* cert) {
  X509_up_ref(cert);
  return X509Ptr(cert);
}

struct CertStackFree {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
// A stack that owns a reference to each certificate it holds.
using CertStack = std::unique_ptr<STACK_OF(X509), CertStackFree>;

struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;

struct StoreCtxFree {
  void operator()(X509_STORE_CTX* ctx) const { X509_STORE_CTX_free(ctx); }
};
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, StoreCtxFree>;

// libcrypto's calls take certificates as mutable (they cache decoded extensions).
inline X509* Mutable(const OpenSslCert& cert) { return const_cast<X509*>(cert.Native()); }
inline X509* Mutable(const X509* cert) { return const_cast<X509*>(cert); }

// Clears libcrypto's error queue when it goes out of scope, on every way out: a stage's
// calls into libcrypto leave nothing queued behind them, and nothing queued is ever read
// as an answer.
class ErrorQueueBoundary {
 public:
  ErrorQueueBoundary() = default;
  ~ErrorQueueBoundary() { ERR_clear_error(); }
  ErrorQueueBoundary(const ErrorQueueBoundary&) = delete;
  ErrorQueueBoundary& operator=(const ErrorQueueBoundary&) = delete;
};

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_X509_REFS_H_
