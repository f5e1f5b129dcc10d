// The verifier's stages wired together: candidate paths from the builder, each checked by
// the chain validator until one passes, revocation asked of the CRLs for that one, and
// the verdict from what they found.

#include "pki/path_verifier.h"

#include <openssl/evp.h>

#include <map>
#include <utility>

#include "openssl/openssl_support.h"
#include "pki/aggregate.h"
#include "pki/chain_validator.h"
#include "pki/crl_scope.h"
#include "pki/key_parameters.h"
#include "pki/x509_refs.h"

namespace ostrel {
namespace pki {
namespace {

PathCertificate Describe(const X509* cert) {
  PathCertificate entry;
  entry.subject = NameText(X509_get_subject_name(cert));
  entry.issuer = NameText(X509_get_issuer_name(cert));
  entry.serial = SerialText(X509_get0_serialNumber(cert));
  TimeOf(X509_get0_notBefore(cert), entry.not_before);
  TimeOf(X509_get0_notAfter(cert), entry.not_after);
  return entry;
}

// Each certificate of path; the last is its trust anchor when it is a candidate's.
std::vector<PathCertificate> Describe(const std::vector<X509*>& path, bool anchored) {
  std::vector<PathCertificate> described;
  described.reserve(path.size());
  for (const X509* cert : path) described.push_back(Describe(cert));
  if (anchored && !described.empty()) described.back().trust_anchor = true;
  return described;
}

SignerPath Copy(const SignerPath& path) {
  SignerPath copy;
  copy.verdict = path.verdict;
  copy.problem = path.problem;
  copy.concerned = path.concerned;
  if (path.anchor) copy.anchor = Share(path.anchor.get());
  return copy;
}

TrustAnchors AnchorsOf(const VerifyParams& params) {
  if (params.anchors.empty() && params.use_system_store) return TrustAnchors::System();
  return TrustAnchors(params.anchors);
}

}  // namespace

class PathVerifier::Impl final : public SignerValidator {
 public:
  explicit Impl(VerifyParams params);

  Result Verify(const OpenSslCert& cert, const std::vector<OpenSslCert>& chain);
  Problem CrlIssuerProblem(const OpenSslCrl& crl);
  SignerPath ValidateSigner(X509* signer, const SignerNesting& nesting, Budget& budget) override;

 private:
  Result Validate(X509* cert, const std::vector<X509*>& extra, const RuleOptions& rules,
                  const SignerNesting& nesting, Budget& budget, X509Ptr* anchor);
  bool Signed(X509* cert, X509* issuer);
  bool FetchIssuer(X509* cert, const Problem& missing, Budget& budget, Problem& why);
  bool Complete(const OpenSslCert& cert, OpenSslCert& completed,
                const std::vector<OpenSslCert>& extra);
  void CompleteAll(std::vector<OpenSslCert>& certs);

  VerifyParams params_;
  TrustAnchors anchors_;
  // Certificates re-encoded with inherited DSA parameters, and their originals.
  CompletedCertificates completed_;
  std::vector<X509*> untrusted_;  // the certificates of params_.untrusted
  std::unique_ptr<RevocationChecker> revocation_;
  // Signature checks made for the certificate asked about, by certificate and issuer.
  std::map<std::pair<const X509*, const X509*>, bool> signed_by_;
  // The paths of CRL signers validated outside any other signer's path, by signer.
  std::vector<std::pair<X509Ptr, SignerPath>> signer_paths_;
  // Issuers the issuer source gave that issued the certificate that named them: more
  // intermediates. And what each caIssuers URI asked gave.
  std::vector<OpenSslCert> fetched_;
  std::map<std::string, IssuerSourceAnswer> issuer_answers_;
};

PathVerifier::Impl::Impl(VerifyParams params)
    : params_(std::move(params)), anchors_(AnchorsOf(params_)) {
  CompleteAll(params_.untrusted);
  untrusted_.reserve(params_.untrusted.size());
  for (const OpenSslCert& cert : params_.untrusted) untrusted_.push_back(Mutable(cert));
  RevocationOptions options;
  options.time = params_.time;
  options.profile = params_.rules.profile;
  options.progress = params_.progress;
  options.entry_store = params_.entry_store;
  options.path_serials_from = params_.path_serials_from;
  options.source = params_.crl_source;
  revocation_ = std::make_unique<RevocationChecker>(params_.crls, params_.crl_indexes,
                                                    std::move(options), anchors_, untrusted_);
}

Result PathVerifier::Impl::Verify(const OpenSslCert& cert, const std::vector<OpenSslCert>& chain) {
  ErrorQueueBoundary boundary;
  signed_by_.clear();
  Budget budget;
  std::vector<OpenSslCert> extra = chain;
  CompleteAll(extra);
  OpenSslCert completed = cert;
  if (LacksKeyParameters(cert.Native()) && !Complete(cert, completed, extra)) {
    Result result;
    result.revocation_checked = params_.check_revocation;
    result.path.push_back(Describe(cert.Native()));
    result.problem.code = ProblemCode::kKeyParametersMissing;
    result.problems = {result.problem};
    return result;
  }
  std::vector<X509*> pool;
  pool.reserve(extra.size());
  for (const OpenSslCert& known : extra) pool.push_back(Mutable(known));
  return Validate(Mutable(completed), pool, params_.rules, {}, budget, nullptr);
}

Problem PathVerifier::Impl::CrlIssuerProblem(const OpenSslCrl& crl) {
  ErrorQueueBoundary boundary;
  signed_by_.clear();
  Budget budget;
  return revocation_->CrlIssuerProblem(crl, budget, *this);
}

SignerPath PathVerifier::Impl::ValidateSigner(X509* signer, const SignerNesting& nesting,
                                              Budget& budget) {
  // The path of a CRL signer met first (not inside another signer's path) is the same for
  // every certificate: it is validated once and then served from the cache.
  const bool outermost = nesting.empty();
  if (outermost) {
    for (const auto& [known, path] : signer_paths_) {
      if (X509_cmp(known.get(), signer) == 0) return Copy(path);
    }
  }
  // A CRL signer's path is held to RFC 5280's rules only: neither what is asked of the leaf
  // (peer name, purpose, key usage) nor the Web PKI's rules on TLS leaves apply to it.
  RuleOptions signer_rules;
  signer_rules.profile = Profile::kRfc5280;
  SignerNesting inner = nesting;
  inner.push_back(signer);
  SignerPath path;
  const Result result = Validate(signer, {}, signer_rules, inner, budget, &path.anchor);
  path.verdict = result.verdict;
  path.problem = result.problem;
  if (result.concerns > 0) {
    path.concerned = result.path[static_cast<std::size_t>(result.concerns)].subject;
  }
  if (outermost && !budget.Exhausted()) {  // an answer cut short by the budget is not kept
    signer_paths_.emplace_back(Share(signer), Copy(path));
  }
  return path;
}

Result PathVerifier::Impl::Validate(X509* cert, const std::vector<X509*>& extra,
                                    const RuleOptions& rules, const SignerNesting& nesting,
                                    Budget& budget, X509Ptr* anchor) {
  std::vector<X509*> pool = extra;
  const auto add = [&pool](X509* known) {
    bool held = false;
    for (const X509* cert_in_pool : pool) held = held || X509_cmp(cert_in_pool, known) == 0;
    if (!held) pool.push_back(known);
  };
  for (X509* known : untrusted_) add(known);
  BuildOptions options;
  options.max_depth = params_.max_depth;
  options.time = params_.time;
  // Each candidate is validated alone; the first without problems is the path. A search
  // that ends without an issuer the source then gives starts again with it.
  std::vector<PathFindings> candidates;
  CandidatePath chosen;
  for (;;) {
    for (const OpenSslCert& known : fetched_) add(Mutable(known));
    PathBuilder builder(
        anchors_, pool, [this](X509* child, X509* issuer) { return Signed(child, issuer); },
        options);
    candidates.clear();
    const BuildOutcome outcome =
        builder.ForEachCandidate(cert, budget, [&](const CandidatePath& path) {
          PathFindings findings;
          findings.path = Describe(path, true);
          findings.problems = ValidateChain(path, rules, params_.time, completed_);
          const bool valid = findings.problems.empty();
          candidates.push_back(std::move(findings));
          if (valid) chosen = path;
          return valid;
        });
    if (outcome.problem.code == ProblemCode::kNone) break;
    PathFindings reached;
    reached.path = Describe(outcome.reached, false);
    reached.problems = {outcome.problem};
    if (outcome.problem.code == ProblemCode::kIssuerNotFound && params_.issuer_source != nullptr &&
        outcome.problem.names.size() > 1) {
      Problem why;
      if (FetchIssuer(outcome.reached.back(), outcome.problem, budget, why)) continue;
      if (why.code != ProblemCode::kNone) reached.problems = {why};
    }
    candidates.push_back(std::move(reached));
    break;
  }
  if (!chosen.empty()) {
    if (anchor != nullptr) *anchor = Share(chosen.back());
    if (params_.check_revocation) {
      revocation_->CheckPath(chosen, nesting, budget, *this, candidates.back().path);
    }
  }
  return Aggregate(candidates, params_.check_revocation);
}

bool PathVerifier::Impl::FetchIssuer(X509* cert, const Problem& missing, Budget& budget,
                                     Problem& why) {
  // The most telling failure: any over a URL of a scheme never asked.
  const auto note = [&why, &missing](Problem failure) {
    const bool unasked = failure.value == static_cast<long long>(FetchFailure::kSchemeNotFetched);
    if (why.code != ProblemCode::kNone && unasked) return;
    failure.depth = missing.depth;
    failure.names = {missing.names.front()};
    why = std::move(failure);
  };
  // names[1...]: the caIssuers URIs, in the certificate's order.
  for (std::size_t i = 1; i < missing.names.size(); ++i) {
    const std::string& url = missing.names[i];
    if (!IsFetchedScheme(url)) {
      note(FetchProblem(ProblemCode::kIssuerFetchFailed, url, FetchFailure::kSchemeNotFetched));
      continue;
    }
    auto known = issuer_answers_.find(url);
    if (known == issuer_answers_.end()) {
      if (!budget.TakeFetch()) {
        note(FetchProblem(ProblemCode::kIssuerFetchFailed, url, FetchFailure::kFetchLimit,
                          budget.FetchLimit()));
        return false;
      }
      known = issuer_answers_.emplace(url, params_.issuer_source->ForCaIssuers(url)).first;
    }
    const IssuerSourceAnswer& answer = known->second;
    if (answer.certs.empty()) {
      note(answer.problem.code != ProblemCode::kNone
               ? answer.problem
               : FetchProblem(ProblemCode::kIssuerFetchFailed, url, FetchFailure::kOther));
      continue;
    }
    // Only a certificate of the issuer's name whose key verifies the signature: another
    // is of no use, and is not kept.
    bool added = false;
    for (const OpenSslCert& given : answer.certs) {
      X509* candidate = Mutable(given);
      if (X509_NAME_cmp(X509_get_subject_name(candidate), X509_get_issuer_name(cert)) != 0) {
        continue;
      }
      bool held = false;
      for (const OpenSslCert& fetched : fetched_) {
        held = held || X509_cmp(fetched.Native(), candidate) == 0;
      }
      if (held) continue;  // given before, and the search still found no issuer
      if (!budget.Take()) {
        why = budget.ExhaustedProblem();
        return false;
      }
      if (!Signed(cert, candidate)) continue;
      fetched_.push_back(given);
      params_.issuer_source->Verified(url, candidate);
      added = true;
    }
    if (added) return true;
    note(FetchProblem(ProblemCode::kIssuerFetchFailed, url, FetchFailure::kNotIssuer));
  }
  return false;
}

bool PathVerifier::Impl::Signed(X509* cert, X509* issuer) {
  ErrorQueueBoundary boundary;
  const std::pair<const X509*, const X509*> key(cert, issuer);
  const auto known = signed_by_.find(key);
  if (known != signed_by_.end()) return known->second;
  const X509* original = completed_.OriginalOf(cert);
  EVP_PKEY* issuer_key = X509_get0_pubkey(issuer);
  const bool verified = original != nullptr
                            ? SignedBy(original, cert, issuer)
                            : issuer_key != nullptr && X509_verify(cert, issuer_key) == 1;
  signed_by_.emplace(key, verified);
  return verified;
}

bool PathVerifier::Impl::Complete(const OpenSslCert& cert, OpenSslCert& completed,
                                  const std::vector<OpenSslCert>& extra) {
  std::vector<const X509*> issuers;
  for (const OpenSslCert& known : params_.anchors) issuers.push_back(known.Native());
  for (const OpenSslCert& known : extra) issuers.push_back(known.Native());
  for (const OpenSslCert& known : params_.untrusted) issuers.push_back(known.Native());
  OpenSslCert made;
  if (!CompleteKeyParameters(cert.Native(), issuers, made)) return false;
  completed_.Add(made, cert);
  completed = made;
  return true;
}

void PathVerifier::Impl::CompleteAll(std::vector<OpenSslCert>& certs) {
  // Keys that inherit their parameters, completed from issuers already complete, until no
  // more can be.
  for (bool progress = true; progress;) {  // each pass completes one more certificate
    progress = false;
    for (OpenSslCert& cert : certs) {
      if (LacksKeyParameters(cert.Native()) && Complete(cert, cert, certs)) progress = true;
    }
  }
}

PathVerifier::PathVerifier(VerifyParams params)
    : impl_(std::make_unique<Impl>(std::move(params))) {}
PathVerifier::~PathVerifier() = default;

Result PathVerifier::Verify(const OpenSslCert& cert, const std::vector<OpenSslCert>& chain) {
  return impl_->Verify(cert, chain);
}

Problem PathVerifier::CrlIssuerProblem(const OpenSslCrl& crl) {
  return impl_->CrlIssuerProblem(crl);
}

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "OK";
    case Verdict::kRevoked:
      return "REVOKED";
    case Verdict::kInvalid:
      return "INVALID";
    case Verdict::kUnknown:
      return "UNKNOWN";
  }
  return "UNKNOWN";
}

}  // namespace pki
}  // namespace ostrel
