// One candidate path checked as a whole: libcrypto's X509_verify_cert on exactly that
// path (RFC 5280 6.1: signatures, validity periods, name chaining, basic constraints, key
// usage, certificate policies, name constraints), every error it reports kept, then the
// profile's rules on the same path. Nothing here searches for a path.

#ifndef OSTREL_TOOLS_PKI_CHAIN_VALIDATOR_H_
#define OSTREL_TOOLS_PKI_CHAIN_VALIDATOR_H_

#include <ctime>
#include <vector>

#include "pki/key_parameters.h"
#include "pki/path_builder.h"
#include "pki/problem.h"
#include "pki/profile_rules.h"
#include "pki/x509_refs.h"

namespace ostrel {
namespace pki {

// An error libcrypto reported: its X509_V_ERR_* code and the depth (index into the chain)
// of the certificate it concerns.
struct LibcryptoError {
  int error = 0;
  int depth = 0;
};

// What one X509_verify_cert run found.
struct LibcryptoCheck {
  // Every error reported, in the order reported; empty when the path validates.
  std::vector<LibcryptoError> errors;
  // The chain libcrypto validated, the certificate first.
  std::vector<X509Ptr> chain;
};

// X509_verify_cert on path alone (path.front() the certificate, path.back() the trust
// anchor): the anchor the only trusted certificate (X509_V_FLAG_PARTIAL_CHAIN: it need not
// be self-signed), the certificates between the only untrusted ones, each taken for the
// issuer of the one before it and of no other, at time, with policy checking (anyPolicy
// the initial set, no explicit policy required). libcrypto goes on
// past each error and every one is kept, except two it makes wrongly: a certificate
// expired at its notAfter, when that is time itself (RFC 5280 4.1.2.5: the period holds
// both its ends), and the signature of a certificate re-encoded with inherited DSA
// parameters (key_parameters.h) when its original's signature verifies with its issuer.
LibcryptoCheck CheckWithLibcrypto(const CandidatePath& path, std::time_t time,
                                  const CompletedCertificates& completed);

// The problem code a libcrypto error maps to; kLibcrypto for the errors without one.
ProblemCode LibcryptoErrorCode(int error);

// The problem of error on path: depth the certificate concerned; value its notAfter for
// kExpired, its notBefore for kNotYetValid, else, for the codes whose value is a libcrypto
// error (ValueField), the X509_V_ERR_* code; detail its text.
Problem LibcryptoProblem(const LibcryptoError& error, const CandidatePath& path);

// Every problem of path, in this order: certificates libcrypto cannot use (an extension
// repeated or refused, kExtensionRepeated and kExtensionInvalid) and DSA keys with NULL
// parameters (kKeyParametersNull); the errors of CheckWithLibcrypto (but for the missing
// issuer it reports where a certificate it cannot use breaks the chain); kPathNotFollowed
// when libcrypto validated another chain; then the profile's rules (CheckPath), whatever
// libcrypto said. Empty: the path validates.
std::vector<Problem> ValidateChain(const CandidatePath& path, const RuleOptions& rules,
                                   std::time_t time, const CompletedCertificates& completed);

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_CHAIN_VALIDATOR_H_
