// The words of the verifier's problems.

#include "ostrel/problem_text.h"

#include "OstrelSDK/Common/Values.h"
#include "ostrel/pki_inputs.h"
#include "ostrel/rule_text.h"
#include "ostrel/time_text.h"
#include "pki/crl_scope.h"

namespace ostrel {
namespace {

using pki::Problem;
using pki::ProblemCode;

std::string FirstName(const Problem& problem) {
  return problem.names.empty() ? "" : problem.names.front();
}

// Why the CRL's issuer cannot be trusted. The CRL is "it" after its label, or "the CRL"
// when it is spoken of alone.
std::string TrustText(const Problem& problem, bool alone) {
  const std::string its = alone ? "the CRL's " : "its ";
  const std::string it = alone ? "the CRL " : "it ";
  const std::string name = FirstName(problem);
  switch (problem.code) {
    case ProblemCode::kCrlIssuerUnknown:
      return its + "issuer " + name +
             " is not a trusted CA, nor has a certificate here to check its signature with";
    case ProblemCode::kCrlAkiMismatch:
      return its + "authority key identifier matches no certificate of " + name;
    case ProblemCode::kCrlSignatureFails:
      return its + "signature does not verify with the key of " + name;
    case ProblemCode::kCrlSignerCannotSignCrls:
      return it + "is signed by " + name + ", whose key usage does not allow signing CRLs";
    case ProblemCode::kCrlSignersNestTooDeep:
      return "the paths of CRL issuers nest too deeply";
    case ProblemCode::kCrlSignerNotValid: {
      std::string text = its + "issuer's certificate " + name + " is " +
                         pki::VerdictName(static_cast<pki::Verdict>(problem.value));
      if (!problem.detail.empty()) text += " (" + problem.detail + ")";
      return text + ": " + (problem.cause != nullptr ? ProblemText(*problem.cause) : "");
    }
    case ProblemCode::kCrlSignerOtherAnchor:
      return its + "issuer's certificate " + name + " validates to another trust anchor";
    case ProblemCode::kBudgetExhausted:
      return its + "issuer was not checked: path building gave up after " +
             std::to_string(problem.limit) + " signature checks";
    default:
      break;
  }
  return "";
}

std::string ScopeText(ProblemCode code) {
  switch (code) {
    case ProblemCode::kCrlScopeOtherPoint:
      return "its distribution point is not one the certificate names";
    case ProblemCode::kCrlScopeOnlyUser:
      return "it covers only end-entity certificates";
    case ProblemCode::kCrlScopeOnlyCa:
      return "it covers only CA certificates";
    case ProblemCode::kCrlScopeOnlyAttribute:
      return "it covers only attribute certificates";
    default:
      break;
  }
  return "";
}

}  // namespace

std::string ProblemText(const Problem& problem) {
  if (pki::IsProfileCode(problem.code)) {
    if (problem.crl.empty()) return RuleProblemText(problem);
    return "the CRL " + problem.crl + " is refused: " + RuleProblemText(problem);
  }
  const std::string crl = "the CRL " + problem.crl;
  const auto time = static_cast<std::time_t>(problem.value);
  switch (problem.code) {
    case ProblemCode::kLibcrypto:
    case ProblemCode::kRevocationFailure:
      return problem.detail;
    case ProblemCode::kExpired:
      return "expired on " + TimeText(time);
    case ProblemCode::kNotYetValid:
      return "not yet valid (from " + TimeText(time) + ")";
    case ProblemCode::kKeyParametersMissing:
      return "its DSA key lacks its domain parameters, and no issuer given that signed it has "
             "them";
    case ProblemCode::kBudgetExhausted:
      if (!problem.crl.empty()) return crl + " is not trusted: " + TrustText(problem, false);
      return "path building gave up after " + std::to_string(problem.limit) +
             " signature checks";
    case ProblemCode::kRevoked:
      return "revoked on " + TimeText(time) + " (" +
             ReasonName(static_cast<int>(problem.limit)) + ")";
    case ProblemCode::kListedInStaleCrl:
      return "listed in " + crl + ", which is out of date";
    case ProblemCode::kCrlWithoutNextUpdate:
      return crl + " gives no next update";
    case ProblemCode::kStatusNotDetermined:
      return "revocation status not determined";
    case ProblemCode::kDistributionPointsRepeated:
      return "repeated CRL distribution points extension";
    case ProblemCode::kDistributionPointsMalformed:
      return "malformed CRL distribution points extension";
    case ProblemCode::kNoCrl: {
      std::string names;
      for (const std::string& name : problem.names) names += (names.empty() ? "" : " or ") + name;
      return "no CRL from " + names;
    }
    case ProblemCode::kReasonsUncovered:
      return "the CRLs that serve leave reasons uncovered: " +
             pki::ReasonMaskText(static_cast<unsigned>(problem.value));
    case ProblemCode::kDeltaWithoutComplete:
      return "the delta CRL " + problem.crl + " serves only over a complete CRL, and none serves";
    case ProblemCode::kCrlScopeOtherPoint:
    case ProblemCode::kCrlScopeOnlyUser:
    case ProblemCode::kCrlScopeOnlyCa:
    case ProblemCode::kCrlScopeOnlyAttribute:
      return crl + " does not cover it: " + ScopeText(problem.code);
    case ProblemCode::kCrlMalformed:
      return crl + " is malformed: " + problem.detail;
    case ProblemCode::kCrlUnknownCritical:
      return crl + " has a critical extension this tool does not process (" + problem.detail +
             ")";
    case ProblemCode::kCrlNotYetValid:
      return crl + " is not yet valid (this update " + TimeText(time) + ")";
    case ProblemCode::kCrlOutOfDate:
      return crl + " is out of date (next update " + TimeText(time) + ")";
    case ProblemCode::kCrlIssuerUnknown:
    case ProblemCode::kCrlAkiMismatch:
    case ProblemCode::kCrlSignatureFails:
    case ProblemCode::kCrlSignerCannotSignCrls:
    case ProblemCode::kCrlSignersNestTooDeep:
    case ProblemCode::kCrlSignerNotValid:
    case ProblemCode::kCrlSignerOtherAnchor:
      return crl + " is not trusted: " + TrustText(problem, false);
    case ProblemCode::kCrlEntryIssuerUnreadable:
      return crl + " cannot be used: an entry's certificate issuer cannot be read";
    case ProblemCode::kCrlEntryUnknownCritical:
      return crl + " cannot be used: an entry has a critical extension this tool does not "
                   "process";
    case ProblemCode::kCrlEntryMalformed:
      return crl + " cannot be used: malformed entry (" + problem.detail + ")";
    default:
      break;
  }
  return "";
}

std::string ReasonText(const pki::Result& result) {
  if (result.verdict != pki::Verdict::kOk) return ProblemText(result.problem);
  std::string text = "valid until " + TimeText(result.path.front().not_after);
  if (!result.revocation_checked) return text + ", revocation not checked";
  return text + (result.path.size() > 1 ? ", not revoked" : " (a trust anchor)");
}

std::string CrlTrustText(const Problem& problem) { return TrustText(problem, true); }

}  // namespace ostrel
