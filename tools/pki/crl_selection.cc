// The pure steps of revocation checking.

#include "pki/crl_selection.h"

namespace ostrel {
namespace pki {
namespace {

using OstrelSDK::Common::X509CRLEntry;

Problem CrlProblem(ProblemCode code, const std::string& crl) {
  Problem problem;
  problem.code = code;
  problem.crl = crl;
  return problem;
}

}  // namespace

Problem UnusableCrlProblem(const CrlFacts& facts, const std::string& label) {
  Problem problem;
  if (!facts.malformed.empty()) {
    problem = CrlProblem(ProblemCode::kCrlMalformed, label);
    problem.detail = facts.malformed;
  } else if (!facts.unknown_critical.empty()) {
    problem = CrlProblem(ProblemCode::kCrlUnknownCritical, label);
    problem.detail = facts.unknown_critical;
  }
  return problem;
}

bool CurrentAt(const CrlFacts& facts, std::time_t at) {
  return facts.this_update <= at && (!facts.has_next_update || facts.next_update >= at);
}

CrlSelection SelectCrl(const CrlView& crl, const X509* cert, const DistributionPoint& point,
                       std::time_t at) {
  CrlSelection selection;
  const CrlFacts& facts = *crl.facts;
  if (!CrlIssuerMatches(facts, cert, point)) return selection;
  selection.from_issuer = true;
  if (facts.delta) {
    selection.problem = CrlProblem(ProblemCode::kDeltaWithoutComplete, crl.label);
    return selection;
  }
  ProblemCode scope = ProblemCode::kNone;
  if (!InIdpScope(facts, cert, point, scope)) {
    selection.problem = CrlProblem(scope, crl.label);
    return selection;
  }
  selection.problem = UnusableCrlProblem(facts, crl.label);
  if (selection.problem.code != ProblemCode::kNone) return selection;
  if (!facts.signature_algorithms_match) {
    selection.problem = CrlProblem(ProblemCode::kCrlSignatureAlgorithmMismatch, crl.label);
    return selection;
  }
  if (crl.profile_problems != nullptr && !crl.profile_problems->empty()) {
    selection.problem = crl.profile_problems->front();
    selection.problem.crl = crl.label;
    return selection;
  }
  if (facts.this_update > at) {
    selection.problem = CrlProblem(ProblemCode::kCrlNotYetValid, crl.label);
    selection.problem.value = facts.this_update;
    return selection;
  }
  selection.stale = !CurrentAt(facts, at);
  return selection;
}

bool DeltaApplies(const CrlView& complete, const CrlView& delta, std::time_t at) {
  const CrlFacts& base = *complete.facts;
  const CrlFacts& facts = *delta.facts;
  if (base.number == nullptr) return false;
  if (!facts.delta || UnusableCrlProblem(facts, delta.label).code != ProblemCode::kNone) {
    return false;
  }
  if (!facts.signature_algorithms_match) return false;
  if (delta.profile_problems != nullptr && !delta.profile_problems->empty()) return false;
  if (X509_NAME_cmp(facts.issuer.get(), base.issuer.get()) != 0) return false;
  if (facts.has_idp != base.has_idp || facts.idp_der != base.idp_der) return false;
  if (facts.authority_key_id != base.authority_key_id) return false;
  if (ASN1_INTEGER_cmp(facts.base_number.get(), base.number.get()) > 0) return false;
  if (ASN1_INTEGER_cmp(facts.number.get(), base.number.get()) <= 0) return false;
  return CurrentAt(facts, at);
}

bool DeltaEntryHolds(const X509CRLEntry& complete, const X509CRLEntry& delta) {
  if (delta.IsRevoked()) return true;
  return !delta.Empty() &&
         (complete.Empty() || complete.reasonCode == X509CRLEntry::REASONCODE_CERTIFICATION_HOLD);
}

X509CRLEntry EffectiveEntry(const X509CRLEntry& complete, const X509CRLEntry& delta) {
  return DeltaEntryHolds(complete, delta) ? delta : complete;
}

unsigned ReasonsCovered(const DistributionPoint& point, const CrlFacts& facts) {
  return point.reasons & facts.idp_reasons;
}

}  // namespace pki
}  // namespace ostrel
