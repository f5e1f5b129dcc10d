// The rank of problems: which of several is reported.

#include "pki/problem.h"

#include <string>

#include "pki/profile_rules.h"

namespace ostrel {
namespace pki {
namespace {

// Revocation stages, each a hundred ranks wide.
constexpr int kScopeStage = 100;
constexpr int kHeaderStage = 200;
constexpr int kCurrencyStage = 300;
constexpr int kIssuerStage = 400;
constexpr int kEntriesStage = 500;

}  // namespace

bool IsProfileCode(ProblemCode code) {
  return code > ProblemCode::kProfileFirst && code < ProblemCode::kRevocationFirst;
}

int Rank(const Problem& problem) {
  // Out of budget while checking a CRL's issuer: as far as the issuer checks got.
  if (problem.code == ProblemCode::kBudgetExhausted && !problem.crl.empty()) {
    return kIssuerStage + 4;
  }
  if (IsProfileCode(problem.code)) return problem.crl.empty() ? 20 : kHeaderStage;
  switch (problem.code) {
    case ProblemCode::kLibcrypto:
    case ProblemCode::kExpired:
    case ProblemCode::kNotYetValid:
    case ProblemCode::kKeyParametersMissing:
    case ProblemCode::kExtensionRepeated:
      return 10;
    case ProblemCode::kBudgetExhausted:
      return 30;
    case ProblemCode::kRevoked:
    case ProblemCode::kListedInStaleCrl:
    case ProblemCode::kCrlWithoutNextUpdate:
    case ProblemCode::kStatusNotDetermined:
    case ProblemCode::kRevocationFailure:
    case ProblemCode::kDistributionPointsRepeated:
    case ProblemCode::kDistributionPointsMalformed:
    case ProblemCode::kNoCrl:
    case ProblemCode::kReasonsUncovered:
      return 50;
    case ProblemCode::kDeltaWithoutComplete:
    case ProblemCode::kCrlScopeOtherPoint:
    case ProblemCode::kCrlScopeOnlyUser:
    case ProblemCode::kCrlScopeOnlyCa:
    case ProblemCode::kCrlScopeOnlyAttribute:
      return kScopeStage;
    case ProblemCode::kCrlMalformed:
    case ProblemCode::kCrlUnknownCritical:
    case ProblemCode::kCrlSignatureAlgorithmMismatch:
      return kHeaderStage;
    case ProblemCode::kCrlNotYetValid:
    case ProblemCode::kCrlOutOfDate:
      return kCurrencyStage;
    // Within the issuer checks, the further the candidate signer got, the higher.
    case ProblemCode::kCrlIssuerUnknown:
      return kIssuerStage;
    case ProblemCode::kCrlAkiMismatch:
      return kIssuerStage + 1;
    case ProblemCode::kCrlSignatureFails:
      return kIssuerStage + 2;
    case ProblemCode::kCrlSignerCannotSignCrls:
      return kIssuerStage + 3;
    case ProblemCode::kCrlSignersNestTooDeep:
    case ProblemCode::kCrlSignerNotValid:
    case ProblemCode::kCrlSignerOtherAnchor:
      return kIssuerStage + 4;
    case ProblemCode::kCrlEntryIssuerUnreadable:
    case ProblemCode::kCrlEntryUnknownCritical:
    case ProblemCode::kCrlEntryMalformed:
      return kEntriesStage;
    default:  // kNone and the block markers; the profile's codes are ranked above
      break;
  }
  return 0;
}

int RankStage(const Problem& problem) { return Rank(problem) / 100; }

std::string ProblemCodeName(ProblemCode code) {
  if (IsProfileCode(code)) {
    const char* rule = RuleName(code);
    return rule != nullptr ? rule : "rule_" + std::to_string(static_cast<int>(code));
  }
  switch (code) {
    case ProblemCode::kNone:
      return "none";
    case ProblemCode::kLibcrypto:
      return "libcrypto";
    case ProblemCode::kExpired:
      return "expired";
    case ProblemCode::kNotYetValid:
      return "not_yet_valid";
    case ProblemCode::kKeyParametersMissing:
      return "key_parameters_missing";
    case ProblemCode::kExtensionRepeated:
      return "extension_repeated";
    case ProblemCode::kBudgetExhausted:
      return "budget_exhausted";
    case ProblemCode::kRevoked:
      return "revoked";
    case ProblemCode::kListedInStaleCrl:
      return "listed_in_stale_crl";
    case ProblemCode::kCrlWithoutNextUpdate:
      return "crl_without_next_update";
    case ProblemCode::kStatusNotDetermined:
      return "status_not_determined";
    case ProblemCode::kRevocationFailure:
      return "revocation_failure";
    case ProblemCode::kDistributionPointsRepeated:
      return "distribution_points_repeated";
    case ProblemCode::kDistributionPointsMalformed:
      return "distribution_points_malformed";
    case ProblemCode::kNoCrl:
      return "no_crl";
    case ProblemCode::kReasonsUncovered:
      return "reasons_uncovered";
    case ProblemCode::kDeltaWithoutComplete:
      return "delta_without_complete";
    case ProblemCode::kCrlScopeOtherPoint:
      return "crl_scope_other_point";
    case ProblemCode::kCrlScopeOnlyUser:
      return "crl_scope_only_user";
    case ProblemCode::kCrlScopeOnlyCa:
      return "crl_scope_only_ca";
    case ProblemCode::kCrlScopeOnlyAttribute:
      return "crl_scope_only_attribute";
    case ProblemCode::kCrlMalformed:
      return "crl_malformed";
    case ProblemCode::kCrlUnknownCritical:
      return "crl_unknown_critical";
    case ProblemCode::kCrlSignatureAlgorithmMismatch:
      return "crl_signature_algorithm_mismatch";
    case ProblemCode::kCrlNotYetValid:
      return "crl_not_yet_valid";
    case ProblemCode::kCrlOutOfDate:
      return "crl_out_of_date";
    case ProblemCode::kCrlIssuerUnknown:
      return "crl_issuer_unknown";
    case ProblemCode::kCrlAkiMismatch:
      return "crl_aki_mismatch";
    case ProblemCode::kCrlSignatureFails:
      return "crl_signature_fails";
    case ProblemCode::kCrlSignerCannotSignCrls:
      return "crl_signer_cannot_sign_crls";
    case ProblemCode::kCrlSignersNestTooDeep:
      return "crl_signers_nest_too_deep";
    case ProblemCode::kCrlSignerNotValid:
      return "crl_signer_not_valid";
    case ProblemCode::kCrlSignerOtherAnchor:
      return "crl_signer_other_anchor";
    case ProblemCode::kCrlEntryIssuerUnreadable:
      return "crl_entry_issuer_unreadable";
    case ProblemCode::kCrlEntryUnknownCritical:
      return "crl_entry_unknown_critical";
    case ProblemCode::kCrlEntryMalformed:
      return "crl_entry_malformed";
    default:
      break;
  }
  return std::to_string(static_cast<int>(code));
}

}  // namespace pki
}  // namespace ostrel
