// The verifier's stages wired together: candidate paths from the builder, each checked by
// the chain validator until one passes, revocation asked of the CRLs for that one, and
// the verdict from what they found.

#include "pki/path_verifier.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

#include "openssl/openssl_support.h"
#include "pki/aggregate.h"
#include "pki/chain_validator.h"
#include "pki/crl_scope.h"
#include "pki/key_parameters.h"
#include "pki/ocsp.h"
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

// The OCSP URIs of cert's authorityInfoAccess, in its order.
std::vector<std::string> ResponderUrls(X509* cert) {
  std::vector<std::string> urls;
  STACK_OF(OPENSSL_STRING)* listed = X509_get1_ocsp(cert);
  urls.reserve(static_cast<std::size_t>(std::max(0, sk_OPENSSL_STRING_num(listed))));
  for (int i = 0; i < sk_OPENSSL_STRING_num(listed); ++i) {
    urls.emplace_back(sk_OPENSSL_STRING_value(listed, i));
  }
  X509_email_free(listed);
  return urls;
}

// Of two statuses at hand for one certificate, the one that says most: revoked, then
// good, then the first.
bool SaysMore(const OcspStatus& candidate, const OcspStatus& held) {
  if (!held.asked) return true;
  const auto weight = [](Revocation status) {
    return status == Revocation::kRevoked ? 2 : status == Revocation::kGood ? 1 : 0;
  };
  return weight(candidate.status) > weight(held.status);
}

}  // namespace

class PathVerifier::Impl final : public SignerValidator, public OcspResponderValidator {
 public:
  explicit Impl(VerifyParams params);

  Result Verify(const OpenSslCert& cert, const std::vector<OpenSslCert>& chain);
  Problem CrlIssuerProblem(const OpenSslCrl& crl);
  SignerPath ValidateSigner(X509* signer, const SignerNesting& nesting, Budget& budget) override;
  ResponderPath ValidateResponder(X509* responder, X509* issuer, Budget& budget) override;

 private:
  Result Validate(X509* cert, const std::vector<X509*>& extra, const RuleOptions& rules,
                  const SignerNesting& nesting, Budget& budget, X509Ptr* anchor, bool revocation);
  // OCSP over the CRLs' statuses of the certificates of path (out).
  void CheckOcsp(const CandidatePath& path, Budget& budget, std::vector<PathCertificate>& out);
  OcspStatus Stapled(X509* cert, X509* issuer, Budget& budget);
  OcspStatus Fetched(X509* cert, X509* issuer, Budget& budget);
  // The status answer gives, from label (source), once its responder's own revocation is
  // checked when it must be.
  OcspStatus Settle(OcspAnswer answer, X509* issuer, const std::string& label,
                    RevocationSource source, Budget& budget);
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
  // For each answer at hand, whether it answered for a certificate of the path last
  // checked by OCSP; and whether one was.
  std::vector<bool> ocsp_matched_;
  bool ocsp_checked_ = false;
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
  // Under OCSP alone no CRL is fetched; those given still say revoked.
  options.source = params_.ocsp.policy == RevocationPolicy::kOcsp ? nullptr : params_.crl_source;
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
  ocsp_matched_.assign(params_.ocsp.responses.size(), false);
  ocsp_checked_ = false;
  Result result = Validate(Mutable(completed), pool, params_.rules, {}, budget, nullptr,
                           params_.check_revocation);
  if (ocsp_checked_) {
    for (std::size_t i = 0; i < ocsp_matched_.size(); ++i) {
      if (!ocsp_matched_[i]) result.ocsp_unmatched.push_back(params_.ocsp.responses[i].label);
    }
  }
  return result;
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
  const Result result =
      Validate(signer, {}, signer_rules, inner, budget, &path.anchor, params_.check_revocation);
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

ResponderPath PathVerifier::Impl::ValidateResponder(X509* responder, X509* issuer, Budget& budget) {
  // Held to RFC 5280's rules, as a CRL signer is; its revocation is asked afterwards, when
  // the answer says it must be (Settle).
  RuleOptions rules;
  rules.profile = Profile::kRfc5280;
  const Result result = Validate(responder, {issuer}, rules, {responder}, budget, nullptr, false);
  ResponderPath path;
  path.verdict = result.verdict;
  path.problem = result.problem;
  return path;
}

OcspStatus PathVerifier::Impl::Settle(OcspAnswer answer, X509* issuer, const std::string& label,
                                      RevocationSource source, Budget& budget) {
  OcspStatus status;
  status.asked = true;
  status.used.from = label;
  status.used.source = source;
  status.used.this_update = answer.this_update;
  status.used.has_next_update = answer.has_next_update;
  status.used.next_update = answer.next_update;
  if (answer.responder) {
    status.used.responder = NameText(X509_get_subject_name(answer.responder.get()));
  }
  if (answer.status != Revocation::kUnknown && answer.responder_status_needed) {
    // The responder's own revocation, by CRL (RFC 6960 4.2.2.2.1): no answer of a responder
    // that may be revoked is taken.
    RuleOptions rules;
    rules.profile = Profile::kRfc5280;
    X509* responder = answer.responder.get();
    const Result checked = Validate(responder, {issuer}, rules, {responder}, budget, nullptr, true);
    if (checked.verdict != Verdict::kOk) {
      answer.status = Revocation::kUnknown;
      answer.problem = Problem();
      answer.problem.code = ProblemCode::kOcspResponderNotValid;
      answer.problem.names = {status.used.responder, NameText(X509_get_subject_name(issuer))};
      answer.problem.value = static_cast<long long>(checked.verdict);
      answer.problem.cause = std::make_shared<const Problem>(checked.problem);
    }
  }
  status.status = answer.status;
  status.problem = answer.problem;
  status.revocation_time = answer.revocation_time;
  status.reason_code = answer.reason_code;
  return status;
}

OcspStatus PathVerifier::Impl::Stapled(X509* cert, X509* issuer, Budget& budget) {
  OcspStatus best;
  for (std::size_t i = 0; i < params_.ocsp.responses.size(); ++i) {
    const OcspResponseInput& input = params_.ocsp.responses[i];
    OcspCheckOptions options;
    options.time = params_.time;
    options.max_age = params_.ocsp.max_age;
    OcspAnswer answer = CheckOcspResponse(input.der, cert, issuer, options, budget, *this);
    if (answer.problem.code == ProblemCode::kOcspAnswerForAnotherCertificate) continue;
    ocsp_matched_[i] = true;
    OcspStatus status =
        Settle(std::move(answer), issuer, input.label, RevocationSource::kStapledOcsp, budget);
    if (SaysMore(status, best)) best = std::move(status);
  }
  return best;
}

OcspStatus PathVerifier::Impl::Fetched(X509* cert, X509* issuer, Budget& budget) {
  OcspStatus last;
  if (params_.ocsp.source == nullptr) return last;
  for (const std::string& url : ResponderUrls(cert)) {
    last.asked = true;
    last.status = Revocation::kUnknown;
    last.used = OcspUsed();
    if (!IsFetchedScheme(url)) {
      last.problem =
          FetchProblem(ProblemCode::kOcspFetchFailed, url, FetchFailure::kSchemeNotFetched);
      continue;
    }
    if (!budget.TakeFetch()) {
      last.problem = FetchProblem(ProblemCode::kOcspFetchFailed, url, FetchFailure::kFetchLimit,
                                  budget.FetchLimit());
      return last;
    }
    OcspRequest request;
    try {
      std::vector<unsigned char> nonce;
      if (params_.ocsp.nonce) {
        nonce.resize(16);
        if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
          throw std::runtime_error("no random bytes for the nonce");
        }
      }
      request = MakeOcspRequest(cert, issuer, nonce);
    } catch (const std::exception& e) {
      last.problem = Problem();
      last.problem.code = ProblemCode::kRevocationFailure;
      last.problem.detail = e.what();
      return last;
    }
    OcspSourceAnswer got = params_.ocsp.source->ForResponder(url, request);
    if (got.der.empty()) {
      last.problem = got.problem.code != ProblemCode::kNone
                         ? got.problem
                         : FetchProblem(ProblemCode::kOcspFetchFailed, url, FetchFailure::kOther);
      continue;
    }
    OcspCheckOptions options;
    options.time = params_.time;
    options.max_age = params_.ocsp.max_age;
    options.nonce = request.nonce;
    OcspAnswer answer = CheckOcspResponse(got.der, cert, issuer, options, budget, *this);
    const bool keep = !got.cached && request.nonce.empty() && answer.has_next_update;
    const std::time_t next_update = answer.next_update;
    last = Settle(std::move(answer), issuer, url,
                  got.cached ? RevocationSource::kOcspCache : RevocationSource::kOcsp, budget);
    if (last.status == Revocation::kUnknown) continue;
    if (keep) params_.ocsp.source->Verified(url, request, got.der, next_update);
    return last;
  }
  return last;
}

void PathVerifier::Impl::CheckOcsp(const CandidatePath& path, Budget& budget,
                                   std::vector<PathCertificate>& out) {
  ocsp_checked_ = true;
  for (std::size_t i = 0; i + 1 < path.size() && i < out.size(); ++i) {
    X509* cert = path[i];
    X509* issuer = path[i + 1];
    const OcspStatus stapled = Stapled(cert, issuer, budget);
    PathCertificate& entry = out[i];
    DecideStatus(
        params_.ocsp.policy, stapled, [&] { return Fetched(cert, issuer, budget); },
        static_cast<int>(i), entry);
    if (entry.note.code == ProblemCode::kOcspNoAnswer) entry.note.urls = ResponderUrls(cert);
  }
}

Result PathVerifier::Impl::Validate(X509* cert, const std::vector<X509*>& extra,
                                    const RuleOptions& rules, const SignerNesting& nesting,
                                    Budget& budget, X509Ptr* anchor, bool revocation) {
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
    if (revocation) {
      revocation_->CheckPath(chosen, nesting, budget, *this, candidates.back().path);
      // OCSP for the path asked about alone: a signer's or responder's path is checked by
      // CRL, so that no answer depends on another answer.
      if (nesting.empty()) CheckOcsp(chosen, budget, candidates.back().path);
    }
  }
  return Aggregate(candidates, revocation);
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
