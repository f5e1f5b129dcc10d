// The table of problem codes: names, ranks, severities and named fields, the order of a
// list of problems, and the tool's words for every code.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ostrel/i18n.h"
#include "ostrel/problem_text.h"
#include "pki/problem.h"

namespace {

using ostrel::pki::FieldKind;
using ostrel::pki::kProblemCodeCount;
using ostrel::pki::kProblemCodes;
using ostrel::pki::Problem;
using ostrel::pki::ProblemCodeName;
using ostrel::pki::ProblemField;
using ostrel::pki::Severity;
using Code = ostrel::pki::ProblemCode;

bool IsIdentifier(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// The members of a problem in verify --json besides its named fields.
const std::set<std::string> kProblemMembers = {"code",  "depth", "text",  "detail", "value",
                                               "limit", "crl",   "names", "urls",   "cause"};

std::string Kind(FieldKind kind) { return std::to_string(static_cast<int>(kind)); }

TEST(ProblemTable, EveryCodeHasItsOwnNameAndPlace) {
  std::set<std::string> names;
  for (std::size_t i = 0; i < kProblemCodeCount; ++i) {
    const Code code = kProblemCodes[i];
    const std::string name = ProblemCodeName(code);
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsIdentifier(name));
    EXPECT_TRUE(names.insert(name).second) << "repeated name";
    EXPECT_EQ(ostrel::pki::ProblemIndex(code), i);
    // The profile block holds the codes between its markers, and no other.
    EXPECT_EQ(ostrel::pki::IsProfileCode(code),
              code > Code::kProfileFirst && code < Code::kProfileLast);
    EXPECT_EQ(ostrel::pki::CodeSeverity(code) == Severity::kNone, code == Code::kNone);
    // A field is named exactly when it has a kind, and its name is none of the members
    // the JSON problem object has anyway; a code's two fields differ.
    for (const ProblemField field :
         {ostrel::pki::ValueField(code), ostrel::pki::LimitField(code)}) {
      EXPECT_EQ(field.name != nullptr, field.kind != FieldKind::kNone);
      if (field.name == nullptr) continue;
      EXPECT_TRUE(IsIdentifier(field.name)) << field.name;
      EXPECT_EQ(kProblemMembers.count(field.name), 0u) << field.name;
      EXPECT_EQ(kProblemMembers.count(std::string(field.name) + "_code"), 0u) << field.name;
    }
    const ProblemField value = ostrel::pki::ValueField(code);
    const ProblemField limit = ostrel::pki::LimitField(code);
    if (value.name != nullptr && limit.name != nullptr) {
      EXPECT_NE(std::string(value.name), limit.name);
    }
  }
  // The markers are no rows.
  for (const Code marker : {Code::kProfileFirst, Code::kProfileLast, Code::kRevocationFirst}) {
    EXPECT_EQ(ostrel::pki::ProblemIndex(marker), kProblemCodeCount);
    EXPECT_EQ(ostrel::pki::CodeSeverity(marker), Severity::kNone);
  }
  EXPECT_EQ(ProblemCodeName(Code::kProfileLast),
            std::to_string(static_cast<int>(Code::kProfileLast)));
}

// Names scripts read, ranks and severities as the verifier orders problems by them, with
// and without a CRL the problem is about.
TEST(ProblemTable, NamesRanksAndSeveritiesOfRepresentativeCodes) {
  const struct {
    Code code;
    const char* name;
    int rank;
    int rank_with_crl;
    Severity severity;
    Severity severity_with_crl;
  } cases[] = {
      {Code::kNone, "none", 0, 0, Severity::kNone, Severity::kNone},
      {Code::kLibcrypto, "libcrypto", 10, 10, Severity::kTrust, Severity::kTrust},
      {Code::kExpired, "expired", 10, 10, Severity::kTime, Severity::kTime},
      {Code::kNotYetValid, "not_yet_valid", 10, 10, Severity::kTime, Severity::kTime},
      {Code::kKeyParametersMissing, "key_parameters_missing", 10, 10, Severity::kSignature,
       Severity::kSignature},
      {Code::kBudgetExhausted, "budget_exhausted", 30, 404, Severity::kTrust,
       Severity::kStatusUnknown},
      {Code::kPeerNameMismatch, "peer_name_mismatch", 20, 200, Severity::kConstraint,
       Severity::kStatusUnknown},
      {Code::kKeyUsageNotAsserted, "key_usage_not_asserted", 20, 200, Severity::kConstraint,
       Severity::kStatusUnknown},
      {Code::kRsaModulusTooSmall, "rsa_modulus_too_small", 20, 200, Severity::kSignature,
       Severity::kStatusUnknown},
      {Code::kWeakSignatureDigest, "weak_signature_digest", 20, 200, Severity::kSignature,
       Severity::kStatusUnknown},
      {Code::kSerialTooLong, "serial_too_long", 20, 200, Severity::kForm, Severity::kStatusUnknown},
      {Code::kCommonNameNotInAltName, "common_name_not_in_alt_name", 20, 200, Severity::kForm,
       Severity::kStatusUnknown},
      {Code::kCrlNumberMissing, "crl_number_missing", 20, 200, Severity::kForm,
       Severity::kStatusUnknown},
      {Code::kRevoked, "revoked", 50, 50, Severity::kRevoked, Severity::kRevoked},
      {Code::kListedInStaleCrl, "listed_in_stale_crl", 50, 50, Severity::kRemark,
       Severity::kRemark},
      {Code::kCrlWithoutNextUpdate, "crl_without_next_update", 50, 50, Severity::kRemark,
       Severity::kRemark},
      {Code::kNoCrl, "no_crl", 50, 50, Severity::kStatusUnknown, Severity::kStatusUnknown},
      {Code::kCrlFetchFailed, "crl_fetch_failed", 60, 60, Severity::kStatusUnknown,
       Severity::kStatusUnknown},
      {Code::kIssuerFetchFailed, "issuer_fetch_failed", 10, 10, Severity::kTrust, Severity::kTrust},
      {Code::kCrlFetchedOtherIssuer, "crl_fetched_other_issuer", 100, 100, Severity::kStatusUnknown,
       Severity::kStatusUnknown},
      {Code::kCrlScopeOnlyCa, "crl_scope_only_ca", 100, 100, Severity::kStatusUnknown,
       Severity::kStatusUnknown},
      {Code::kCrlMalformed, "crl_malformed", 200, 200, Severity::kStatusUnknown,
       Severity::kStatusUnknown},
      {Code::kCrlOutOfDate, "crl_out_of_date", 300, 300, Severity::kStatusUnknown,
       Severity::kStatusUnknown},
      {Code::kCrlIssuerUnknown, "crl_issuer_unknown", 400, 400, Severity::kStatusUnknown,
       Severity::kStatusUnknown},
      {Code::kCrlAkiMismatch, "crl_aki_mismatch", 401, 401, Severity::kStatusUnknown,
       Severity::kStatusUnknown},
      {Code::kCrlSignatureFails, "crl_signature_fails", 402, 402, Severity::kStatusUnknown,
       Severity::kStatusUnknown},
      {Code::kCrlSignerCannotSignCrls, "crl_signer_cannot_sign_crls", 403, 403,
       Severity::kStatusUnknown, Severity::kStatusUnknown},
      {Code::kCrlSignerNotValid, "crl_signer_not_valid", 404, 404, Severity::kStatusUnknown,
       Severity::kStatusUnknown},
      {Code::kCrlEntryMalformed, "crl_entry_malformed", 500, 500, Severity::kStatusUnknown,
       Severity::kStatusUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Problem problem;
    problem.code = c.code;
    EXPECT_EQ(ProblemCodeName(c.code), c.name);
    EXPECT_EQ(ostrel::pki::Rank(problem), c.rank);
    EXPECT_EQ(ostrel::pki::SeverityOf(problem), c.severity);
    problem.crl = "a.crl";
    EXPECT_EQ(ostrel::pki::Rank(problem), c.rank_with_crl);
    EXPECT_EQ(ostrel::pki::SeverityOf(problem), c.severity_with_crl);
  }
}

TEST(ProblemTable, NamedFieldsSayWhatValueAndLimitHold) {
  const struct {
    Code code;
    const char* value;  // "" when unused
    FieldKind value_kind;
    const char* limit;
    FieldKind limit_kind;
  } cases[] = {
      {Code::kRsaModulusTooSmall, "key_bits", FieldKind::kCount, "minimum_bits", FieldKind::kCount},
      {Code::kRevoked, "revoked_at", FieldKind::kTime, "reason", FieldKind::kReasonCode},
      {Code::kBudgetExhausted, "checks", FieldKind::kCount, "budget", FieldKind::kCount},
      {Code::kSerialTooLong, "octets", FieldKind::kCount, "maximum_octets", FieldKind::kCount},
      {Code::kExpired, "not_after", FieldKind::kTime, "", FieldKind::kNone},
      {Code::kNotYetValid, "not_before", FieldKind::kTime, "", FieldKind::kNone},
      {Code::kCrlOutOfDate, "next_update", FieldKind::kTime, "", FieldKind::kNone},
      {Code::kCrlNotYetValid, "this_update", FieldKind::kTime, "", FieldKind::kNone},
      {Code::kCrlSignerNotValid, "signer_verdict", FieldKind::kVerdict, "", FieldKind::kNone},
      {Code::kReasonsUncovered, "reasons", FieldKind::kReasonMask, "", FieldKind::kNone},
      {Code::kLibcrypto, "libcrypto_error", FieldKind::kLibcryptoError, "", FieldKind::kNone},
      {Code::kKeyUsageNotAsserted, "missing_key_usage", FieldKind::kKeyUsage, "", FieldKind::kNone},
      {Code::kIpAddressLength, "octets", FieldKind::kCount, "in_name_constraint", FieldKind::kFlag},
      {Code::kLeafNotVersion3, "version", FieldKind::kVersion, "", FieldKind::kNone},
      {Code::kPeerNameMismatch, "", FieldKind::kNone, "", FieldKind::kNone},
      {Code::kCrlSignatureFails, "", FieldKind::kNone, "", FieldKind::kNone},
  };
  const auto name = [](const ProblemField& field) {
    return std::string(field.name != nullptr ? field.name : "");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ProblemCodeName(c.code));
    const ProblemField value = ostrel::pki::ValueField(c.code);
    const ProblemField limit = ostrel::pki::LimitField(c.code);
    EXPECT_EQ(name(value), c.value);
    EXPECT_EQ(Kind(value.kind), Kind(c.value_kind));
    EXPECT_EQ(name(limit), c.limit);
    EXPECT_EQ(Kind(limit.kind), Kind(c.limit_kind));
  }
}

Problem Found(Code code, const std::string& detail, const std::string& crl = "") {
  Problem problem;
  problem.code = code;
  problem.detail = detail;
  problem.crl = crl;
  return problem;
}

// Most severe first; problems of one severity in the order they were found.
TEST(ProblemTable, SortPutsTheMostSevereFirstAndKeepsTheOrderOfTies) {
  std::vector<Problem> problems = {
      Found(Code::kSerialTooLong, "form 1"),
      Found(Code::kCrlNumberMissing, "refused CRL", "a.crl"),
      Found(Code::kRsaModulusTooSmall, "signature 1"),
      Found(Code::kCommonNameNotInAltName, "form 2"),
      Found(Code::kPeerNameMismatch, "constraint"),
      Found(Code::kWeakSignatureDigest, "signature 2"),
      Found(Code::kExpired, "time"),
      Found(Code::kLeafIsCa, "form 3"),
      Found(Code::kLibcrypto, "trust"),
  };
  ostrel::pki::SortBySeverity(problems);
  std::vector<std::string> order;
  order.reserve(problems.size());
  for (const Problem& problem : problems) order.push_back(problem.detail);
  EXPECT_EQ(order,
            (std::vector<std::string>{"trust", "signature 1", "signature 2", "time", "constraint",
                                      "form 1", "form 2", "form 3", "refused CRL"}));
}

// Every code has words; the profile's codes also when a CRL is refused for them.
TEST(ProblemTable, EveryCodeHasWords) {
  const ostrel::EnglishMessages english;
  for (const Code code : kProblemCodes) {
    if (code == Code::kNone) continue;
    SCOPED_TRACE(ProblemCodeName(code));
    Problem problem;
    problem.code = code;
    problem.detail = "DETAIL";
    problem.names = {"CN=Some CA"};
    problem.cause = std::make_shared<Problem>(Found(Code::kExpired, ""));
    const std::string text = ostrel::ProblemText(problem);
    EXPECT_NE(text, "");
    EXPECT_EQ(text.find("problem "), std::string::npos) << text;
    problem.crl = "a.crl";
    EXPECT_NE(ostrel::ProblemText(problem), "");
  }
}

}  // namespace
