// The words of the verifier's problems.

#include "ostrel/problem_text.h"

#include "OstrelSDK/Common/Values.h"
#include "ostrel/i18n.h"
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
  const std::string name = FirstName(problem);
  switch (problem.code) {
    case ProblemCode::kCrlIssuerUnknown:
      return Format(alone ? _("the CRL's issuer %s is not a trusted CA, nor has a certificate "
                              "here to check its signature with")
                          : _("its issuer %s is not a trusted CA, nor has a certificate here "
                              "to check its signature with"),
                    {name});
    case ProblemCode::kCrlAkiMismatch:
      return Format(alone ? _("the CRL's authority key identifier matches no certificate of %s")
                          : _("its authority key identifier matches no certificate of %s"),
                    {name});
    case ProblemCode::kCrlSignatureFails:
      return Format(alone ? _("the CRL's signature does not verify with the key of %s")
                          : _("its signature does not verify with the key of %s"),
                    {name});
    case ProblemCode::kCrlSignerCannotSignCrls:
      return Format(alone ? _("the CRL is signed by %s, whose key usage does not allow signing "
                              "CRLs")
                          : _("it is signed by %s, whose key usage does not allow signing CRLs"),
                    {name});
    case ProblemCode::kCrlSignersNestTooDeep:
      return _("the paths of CRL issuers nest too deeply");
    case ProblemCode::kCrlSignerNotValid: {
      std::string verdict = pki::VerdictName(static_cast<pki::Verdict>(problem.value));
      if (!problem.detail.empty()) verdict += " (" + problem.detail + ")";
      const std::string cause = problem.cause != nullptr ? ProblemText(*problem.cause) : "";
      return Format(alone ? _("the CRL's issuer's certificate %s is %s: %s")
                          : _("its issuer's certificate %s is %s: %s"),
                    {name, verdict, cause});
    }
    case ProblemCode::kCrlSignerOtherAnchor:
      return Format(alone ? _("the CRL's issuer's certificate %s validates to another trust "
                              "anchor")
                          : _("its issuer's certificate %s validates to another trust anchor"),
                    {name});
    case ProblemCode::kCrlSignatureAlgorithmMismatch:
      return alone ? _("the CRL's signature algorithm differs from the one inside its signed "
                       "part")
                   : _("its signature algorithm differs from the one inside its signed part");
    case ProblemCode::kBudgetExhausted:
      return Format(alone ? _("the CRL's issuer was not checked: path building gave up after %s "
                              "signature checks")
                          : _("its issuer was not checked: path building gave up after %s "
                              "signature checks"),
                    {std::to_string(problem.limit)});
    default:
      break;
  }
  return "";
}

std::string ScopeText(ProblemCode code) {
  switch (code) {
    case ProblemCode::kCrlScopeOtherPoint:
      return _("its distribution point is not one the certificate names");
    case ProblemCode::kCrlScopeOnlyUser:
      return _("it covers only end-entity certificates");
    case ProblemCode::kCrlScopeOnlyCa:
      return _("it covers only CA certificates");
    case ProblemCode::kCrlScopeOnlyAttribute:
      return _("it covers only attribute certificates");
    default:
      break;
  }
  return "";
}

}  // namespace

std::string ProblemText(const Problem& problem) {
  if (pki::IsProfileCode(problem.code)) {
    if (problem.crl.empty()) return RuleProblemText(problem);
    return Format(_("the CRL %s is refused: %s"), {problem.crl, RuleProblemText(problem)});
  }
  const std::string& crl = problem.crl;
  const auto time = static_cast<std::time_t>(problem.value);
  switch (problem.code) {
    case ProblemCode::kLibcrypto:
    case ProblemCode::kRevocationFailure:
      return problem.detail;
    case ProblemCode::kExpired:
      return Format(_("expired on %s"), {TimeText(time)});
    case ProblemCode::kNotYetValid:
      return Format(_("not yet valid (from %s)"), {TimeText(time)});
    case ProblemCode::kKeyParametersMissing:
      return _(
          "its DSA key lacks its domain parameters, and no issuer given that signed it has "
          "them");
    case ProblemCode::kExtensionRepeated:
      return Format(_("it has two %s extensions; RFC 5280 section 4.2 allows one of each type"),
                    {problem.detail});
    case ProblemCode::kBudgetExhausted:
      if (!problem.crl.empty()) return crl + " is not trusted: " + TrustText(problem, false);
      return Format(_("path building gave up after %s signature checks"),
                    {std::to_string(problem.limit)});
    case ProblemCode::kRevoked:
      return Format(_("revoked on %s (%s)"),
                    {TimeText(time), ReasonName(static_cast<int>(problem.limit))});
    case ProblemCode::kListedInStaleCrl:
      return Format(_("listed in the CRL %s, which is out of date"), {crl});
    case ProblemCode::kCrlWithoutNextUpdate:
      return Format(_("the CRL %s gives no next update"), {crl});
    case ProblemCode::kStatusNotDetermined:
      return _("revocation status not determined");
    case ProblemCode::kDistributionPointsRepeated:
      return _("repeated CRL distribution points extension");
    case ProblemCode::kDistributionPointsMalformed:
      return _("malformed CRL distribution points extension");
    case ProblemCode::kNoCrl: {
      std::string names;
      for (const std::string& name : problem.names) {
        names = names.empty() ? name : Format(_("%s or %s"), {names, name});
      }
      return Format(_("no CRL from %s"), {names});
    }
    case ProblemCode::kReasonsUncovered:
      return Format(_("the CRLs that serve leave reasons uncovered: %s"),
                    {pki::ReasonMaskText(static_cast<unsigned>(problem.value))});
    case ProblemCode::kDeltaWithoutComplete:
      return Format(_("the delta CRL %s serves only over a complete CRL, and none serves"),
                    {problem.crl});
    case ProblemCode::kCrlScopeOtherPoint:
    case ProblemCode::kCrlScopeOnlyUser:
    case ProblemCode::kCrlScopeOnlyCa:
    case ProblemCode::kCrlScopeOnlyAttribute:
      return Format(_("the CRL %s does not cover it: %s"), {crl, ScopeText(problem.code)});
    case ProblemCode::kCrlMalformed:
      return Format(_("the CRL %s is malformed: %s"), {crl, problem.detail});
    case ProblemCode::kCrlSignatureAlgorithmMismatch:
      return Format(_("the CRL %s is not valid: %s"), {crl, TrustText(problem, false)});
    case ProblemCode::kCrlUnknownCritical:
      return Format(_("the CRL %s has a critical extension this tool does not process (%s)"),
                    {crl, problem.detail});
    case ProblemCode::kCrlNotYetValid:
      return Format(_("the CRL %s is not yet valid (this update %s)"), {crl, TimeText(time)});
    case ProblemCode::kCrlOutOfDate:
      return Format(_("the CRL %s is out of date (next update %s)"), {crl, TimeText(time)});
    case ProblemCode::kCrlIssuerUnknown:
    case ProblemCode::kCrlAkiMismatch:
    case ProblemCode::kCrlSignatureFails:
    case ProblemCode::kCrlSignerCannotSignCrls:
    case ProblemCode::kCrlSignersNestTooDeep:
    case ProblemCode::kCrlSignerNotValid:
    case ProblemCode::kCrlSignerOtherAnchor:
      return Format(_("the CRL %s is not trusted: %s"), {crl, TrustText(problem, false)});
    case ProblemCode::kCrlEntryIssuerUnreadable:
      return Format(_("the CRL %s cannot be used: an entry's certificate issuer cannot be read"),
                    {crl});
    case ProblemCode::kCrlEntryUnknownCritical:
      return Format(_("the CRL %s cannot be used: an entry has a critical extension this tool "
                      "does not process"),
                    {crl});
    case ProblemCode::kCrlEntryMalformed:
      return Format(_("the CRL %s cannot be used: malformed entry (%s)"), {crl, problem.detail});
    default:
      break;
  }
  return "";
}

std::string ReasonText(const pki::Result& result) {
  if (result.verdict != pki::Verdict::kOk) return ProblemText(result.problem);
  const std::string until = TimeText(result.path.front().not_after);
  if (!result.revocation_checked) {
    return Format(_("valid until %s, revocation not checked"), {until});
  }
  return Format(result.path.size() > 1 ? _("valid until %s, not revoked")
                                       : _("valid until %s (a trust anchor)"),
                {until});
}

std::string CrlTrustText(const Problem& problem) { return TrustText(problem, true); }

}  // namespace ostrel
