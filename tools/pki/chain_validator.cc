// libcrypto's validation of one given path, and the profile's rules on it.

#include "pki/chain_validator.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <new>
#include <string>

#include "pki/crl_scope.h"

namespace ostrel {
namespace pki {
namespace {

// What the callbacks are handed through the context's app-data slot.
struct VerifyContext {
  const CandidatePath* path = nullptr;
  std::time_t time = 0;
  const CompletedCertificates* completed = nullptr;
  std::vector<LibcryptoError> errors;
};

struct ErrorCode {
  int error;
  ProblemCode code;
};

// The libcrypto errors that have a problem code of their own.
constexpr ErrorCode kErrorCodes[] = {
    {X509_V_ERR_CERT_HAS_EXPIRED, ProblemCode::kExpired},
    {X509_V_ERR_CERT_NOT_YET_VALID, ProblemCode::kNotYetValid},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, ProblemCode::kSignatureFailure},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE, ProblemCode::kSignatureFailure},
    {X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY, ProblemCode::kSignatureFailure},
    {X509_V_ERR_INVALID_CA, ProblemCode::kNotCa},
    {X509_V_ERR_PATH_LENGTH_EXCEEDED, ProblemCode::kPathLengthExceeded},
    {X509_V_ERR_PERMITTED_VIOLATION, ProblemCode::kNameNotPermitted},
    {X509_V_ERR_EXCLUDED_VIOLATION, ProblemCode::kNameExcluded},
    {X509_V_ERR_SUBTREE_MINMAX, ProblemCode::kNameConstraintUnsupported},
    {X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE, ProblemCode::kNameConstraintUnsupported},
    {X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX, ProblemCode::kNameConstraintUnsupported},
    {X509_V_ERR_UNSUPPORTED_NAME_SYNTAX, ProblemCode::kNameConstraintUnsupported},
    {X509_V_ERR_NO_EXPLICIT_POLICY, ProblemCode::kNoExplicitPolicy},
    {X509_V_ERR_INVALID_POLICY_EXTENSION, ProblemCode::kPolicyExtensionInvalid},
    {X509_V_ERR_KEYUSAGE_NO_CERTSIGN, ProblemCode::kKeyCertSignNotAsserted},
    {X509_V_ERR_INVALID_PURPOSE, ProblemCode::kPurposeRefused},
    {X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION, ProblemCode::kUnhandledCriticalExtension},
    {X509_V_ERR_INVALID_EXTENSION, ProblemCode::kExtensionInvalid},
};

// An error libcrypto makes that RFC 5280 or the re-encoding accounts for.
bool Forgiven(const VerifyContext& context, X509_STORE_CTX* ctx, int error) {
  const X509* current = X509_STORE_CTX_get_current_cert(ctx);
  if (current == nullptr) return false;
  if (error == X509_V_ERR_CERT_HAS_EXPIRED) {
    return ASN1_TIME_cmp_time_t(X509_get0_notAfter(current), context.time) == 0;
  }
  if (error != X509_V_ERR_CERT_SIGNATURE_FAILURE) return false;
  const X509* original = context.completed->OriginalOf(current);
  const STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  const int depth = X509_STORE_CTX_get_error_depth(ctx);
  return original != nullptr && depth >= 0 && depth + 1 < sk_X509_num(chain) &&
         SignedBy(original, current, sk_X509_value(chain, depth + 1));
}

// libcrypto's issuer test, narrowed to the path: the issuer of each certificate is the one
// after it (the builder matched their names and key identifiers), the anchor its own. So
// libcrypto follows the path given, and never prefers an anchor of the same name that did
// not sign (a key rolled over under one name).
int IssuedOnPath(X509_STORE_CTX* ctx, X509* cert, X509* issuer) {
  const auto* context = static_cast<const VerifyContext*>(X509_STORE_CTX_get_app_data(ctx));
  if (context == nullptr) return 0;
  const CandidatePath& path = *context->path;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (X509_cmp(path[i], cert) != 0) continue;
    const X509* expected = i + 1 < path.size() ? path[i + 1] : path[i];
    return X509_cmp(expected, issuer) == 0 ? 1 : 0;
  }
  return 0;
}

// Records every error and lets libcrypto go on; the path is refused when any was recorded.
int VerifyCallback(int ok, X509_STORE_CTX* ctx) {
  if (ok == 1) return 1;
  auto* context = static_cast<VerifyContext*>(X509_STORE_CTX_get_app_data(ctx));
  if (context == nullptr) return 0;
  const int error = X509_STORE_CTX_get_error(ctx);
  if (Forgiven(*context, ctx, error)) {
    X509_STORE_CTX_set_error(ctx, X509_V_OK);
    return 1;
  }
  context->errors.push_back({error, X509_STORE_CTX_get_error_depth(ctx)});
  return 1;
}

// The name of an extension type the certificate carries twice, "" when there is none.
std::string RepeatedExtension(const X509* cert) {
  const int count = X509_get_ext_count(cert);
  for (int i = 0; i < count; ++i) {
    const ASN1_OBJECT* type = X509_EXTENSION_get_object(X509_get_ext(cert, i));
    for (int j = i + 1; j < count; ++j) {
      if (OBJ_cmp(type, X509_EXTENSION_get_object(X509_get_ext(cert, j))) != 0) continue;
      const int nid = OBJ_obj2nid(type);
      if (nid != NID_undef) return OBJ_nid2sn(nid);
      char text[128];
      const int n = OBJ_obj2txt(text, sizeof text, type, 1);
      return n > 0 && n < static_cast<int>(sizeof text) ? std::string(text) : "an unknown";
    }
  }
  return "";
}

// The short name of the first extension of a type libcrypto knows that does not decode;
// "" when all do.
std::string UndecodedExtension(const X509* cert) {
  for (int i = 0; i < X509_get_ext_count(cert); ++i) {
    X509_EXTENSION* extension = X509_get_ext(cert, i);
    const X509V3_EXT_METHOD* method = X509V3_EXT_get(extension);
    if (method == nullptr) continue;
    void* value = X509V3_EXT_d2i(extension);
    if (value == nullptr) return OBJ_nid2sn(OBJ_obj2nid(X509_EXTENSION_get_object(extension)));
    if (method->it != nullptr) {
      ASN1_item_free(static_cast<ASN1_VALUE*>(value), ASN1_ITEM_ptr(method->it));
    } else {
      method->ext_free(value);
    }
  }
  return "";
}

// The problems libcrypto cannot tell well: a certificate whose extensions it refuses
// breaks the chain where it stands (libcrypto speaks of a missing issuer), and a NULL in
// place of DSA parameters it reads as omitted.
void CheckCertificates(const CandidatePath& path, const CompletedCertificates& completed,
                       std::vector<Problem>& problems) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    X509* cert = path[i];
    const int depth = static_cast<int>(i);
    if ((X509_get_extension_flags(cert) & EXFLAG_INVALID) != 0) {
      Problem problem;
      problem.depth = depth;
      problem.detail = RepeatedExtension(cert);
      problem.code = ProblemCode::kExtensionRepeated;
      if (problem.detail.empty()) {
        problem.code = ProblemCode::kExtensionInvalid;
        problem.detail = UndecodedExtension(cert);
      }
      problems.push_back(std::move(problem));
    }
    const X509* original = completed.OriginalOf(cert);
    if (HasNullKeyParameters(original != nullptr ? original : cert)) {
      Problem problem;
      problem.code = ProblemCode::kKeyParametersNull;
      problem.depth = depth;
      problems.push_back(std::move(problem));
    }
  }
}

// True when libcrypto cannot use the certificate at depth: it refuses its extensions.
bool Unusable(const CandidatePath& path, std::size_t depth) {
  return depth < path.size() && (X509_get_extension_flags(path[depth]) & EXFLAG_INVALID) != 0;
}

// An error that only follows from a certificate libcrypto cannot use, which is reported
// as such: the issuer it could not find for the certificate below it, and what it says of
// the certificate's extensions (whatever they decoded to), but not of its validity period
// or signature, which do not depend on them.
bool Explained(const LibcryptoError& error, const CandidatePath& path) {
  if (error.depth < 0) return false;
  const auto depth = static_cast<std::size_t>(error.depth);
  switch (error.error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      return Unusable(path, depth) || Unusable(path, depth + 1);
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
      return false;
    default:
      return Unusable(path, depth);
  }
}

bool Holds(const std::vector<Problem>& problems, const Problem& problem) {
  for (const Problem& known : problems) {
    if (known.code == problem.code && known.depth == problem.depth) return true;
  }
  return false;
}

}  // namespace

LibcryptoCheck CheckWithLibcrypto(const CandidatePath& path, std::time_t time,
                                  const CompletedCertificates& completed) {
  ErrorQueueBoundary boundary;
  StorePtr store(X509_STORE_new());
  CertStack intermediates(sk_X509_new_null());
  if (!store || !intermediates || path.empty() ||
      X509_STORE_add_cert(store.get(), path.back()) != 1) {
    throw std::bad_alloc();
  }
  X509_STORE_set_verify_cb(store.get(), &VerifyCallback);
  X509_STORE_set_check_issued(store.get(), &IssuedOnPath);
  for (std::size_t i = 1; i + 1 < path.size(); ++i) {
    if (sk_X509_push(intermediates.get(), Share(path[i]).release()) <= 0) throw std::bad_alloc();
  }
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), path.front(), intermediates.get()) != 1) {
    throw std::bad_alloc();
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_time(param, time);
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_POLICY_CHECK | X509_V_FLAG_PARTIAL_CHAIN);
  X509_VERIFY_PARAM_add0_policy(param, OBJ_nid2obj(NID_any_policy));
  // The builder bounds the path; libcrypto's own bound must not cut it shorter.
  X509_VERIFY_PARAM_set_depth(param, static_cast<int>(path.size()));
  VerifyContext context;
  context.path = &path;
  context.time = time;
  context.completed = &completed;
  X509_STORE_CTX_set_app_data(ctx.get(), &context);

  const int verified = X509_verify_cert(ctx.get());
  LibcryptoCheck check;
  check.errors = std::move(context.errors);
  if (verified <= 0 && check.errors.empty()) {
    // Refused without a word to the callback (an internal failure): refused all the same.
    const int error = X509_STORE_CTX_get_error(ctx.get());
    check.errors.push_back({error != X509_V_OK ? error : X509_V_ERR_UNSPECIFIED,
                            X509_STORE_CTX_get_error_depth(ctx.get())});
  }
  const STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
  for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) {
    check.chain.push_back(Share(sk_X509_value(chain, i)));
  }
  return check;
}

ProblemCode LibcryptoErrorCode(int error) {
  for (const ErrorCode& known : kErrorCodes) {
    if (known.error == error) return known.code;
  }
  return ProblemCode::kLibcrypto;
}

Problem LibcryptoProblem(const LibcryptoError& error, const CandidatePath& path) {
  Problem problem;
  problem.code = LibcryptoErrorCode(error.error);
  const int last = static_cast<int>(path.size()) - 1;
  problem.depth = error.depth >= 0 && error.depth <= last ? error.depth : last;
  const X509* cert = path[static_cast<std::size_t>(problem.depth)];
  // The end of the validity period it is outside of.
  const ASN1_TIME* end = problem.code == ProblemCode::kExpired       ? X509_get0_notAfter(cert)
                         : problem.code == ProblemCode::kNotYetValid ? X509_get0_notBefore(cert)
                                                                     : nullptr;
  std::time_t when = 0;
  if (end != nullptr && TimeOf(end, when)) {
    problem.value = when;
  } else {
    if (ValueField(problem.code).kind == FieldKind::kLibcryptoError) problem.value = error.error;
    problem.detail = X509_verify_cert_error_string(error.error);
  }
  return problem;
}

std::vector<Problem> ValidateChain(const CandidatePath& path, const RuleOptions& rules,
                                   std::time_t time, const CompletedCertificates& completed) {
  ErrorQueueBoundary boundary;
  std::vector<Problem> problems;
  CheckCertificates(path, completed, problems);
  const LibcryptoCheck check = CheckWithLibcrypto(path, time, completed);
  bool usable = true;
  for (std::size_t i = 0; i < path.size(); ++i) usable = usable && !Unusable(path, i);
  for (const LibcryptoError& error : check.errors) {
    if (Explained(error, path)) continue;
    Problem problem = LibcryptoProblem(error, path);
    if (!Holds(problems, problem)) problems.push_back(std::move(problem));
  }
  if (check.errors.empty()) {
    std::size_t same = 0;
    while (same < path.size() && same < check.chain.size() &&
           X509_cmp(check.chain[same].get(), path[same]) == 0) {
      ++same;
    }
    if (same != path.size() || same != check.chain.size()) {
      Problem problem;
      problem.code = ProblemCode::kPathNotFollowed;
      problem.depth = static_cast<int>(same < path.size() ? same : path.size() - 1);
      problems.push_back(std::move(problem));
    }
  }
  // The rules read what libcrypto decoded of each certificate: nothing they would say of
  // one it cannot decode is to be believed.
  if (usable) {
    for (Problem& problem : CheckPath(path, rules)) problems.push_back(std::move(problem));
  }
  return problems;
}

}  // namespace pki
}  // namespace ostrel
