// The verdict from the stages' findings, as values alone: which candidate is chosen, and
// what its problems and statuses make of it.

#include "pki/aggregate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ostrel::pki::Aggregate;
using ostrel::pki::PathCertificate;
using ostrel::pki::PathFindings;
using ostrel::pki::Problem;
using ostrel::pki::ProblemCode;
using ostrel::pki::ProblemCodeName;
using ostrel::pki::Result;
using ostrel::pki::Revocation;
using ostrel::pki::Verdict;

Problem At(ProblemCode code, int depth) {
  Problem problem;
  problem.code = code;
  problem.depth = depth;
  return problem;
}

// A certificate of a path, named by its subject, with a revocation status.
PathCertificate Cert(const std::string& subject, Revocation status = Revocation::kGood,
                     ProblemCode note = ProblemCode::kNone) {
  PathCertificate cert;
  cert.subject = subject;
  cert.revocation = status;
  cert.note.code = note;
  if (status == Revocation::kRevoked) {
    cert.revocation_date = 1700000000;
    cert.reason_code = 1;
  }
  return cert;
}

PathFindings Path(const std::string& name, std::vector<Problem> problems,
                  std::vector<PathCertificate> below = {}) {
  PathFindings findings;
  findings.path = {Cert(name + "-leaf")};
  for (PathCertificate& cert : below) findings.path.push_back(std::move(cert));
  findings.path.push_back(Cert(name + "-anchor", Revocation::kNotChecked));
  findings.path.back().trust_anchor = true;
  findings.problems = std::move(problems);
  return findings;
}

std::vector<std::string> Codes(const std::vector<Problem>& problems) {
  std::vector<std::string> codes;
  for (const Problem& problem : problems) {
    codes.push_back(ProblemCodeName(problem.code) + "@" + std::to_string(problem.depth));
  }
  return codes;
}

struct AggregateCase {
  const char* name;
  std::vector<PathFindings> candidates;
  bool revocation_checked;
  Verdict verdict;
  const char* chosen;  // the subject of the chosen path's first certificate; "" none
  int concerns;
  std::vector<std::string> problems;  // the first is the problem
};

PathFindings Revoked(const std::string& name, Revocation leaf, ProblemCode leaf_note,
                     Revocation sub, ProblemCode sub_note) {
  PathFindings findings = Path(name, {}, {Cert(name + "-sub", sub, sub_note)});
  findings.path[0].revocation = leaf;
  findings.path[0].note.code = leaf_note;
  if (leaf == Revocation::kRevoked) {
    findings.path[0].revocation_date = 1700000000;
    findings.path[0].reason_code = 1;
  }
  return findings;
}

const AggregateCase kCases[] = {
    {"FirstWithoutProblems",
     {Path("a", {At(ProblemCode::kExpired, 1)}), Path("b", {})},
     false,
     Verdict::kOk,
     "b-leaf",
     0,
     {}},
    // A path the profile refuses passed libcrypto's checks: it got further.
    {"HighestRankChosen",
     {Path("a", {At(ProblemCode::kExpired, 1)}),
      Path("b", {At(ProblemCode::kSubjectKeyIdMissing, 1)}),
      Path("c", {At(ProblemCode::kNotCa, 1)})},
     false,
     Verdict::kInvalid,
     "b-leaf",
     1,
     {"subject_key_id_missing@1"}},
    {"FirstOfEqualRank",
     {Path("a", {At(ProblemCode::kExpired, 0), At(ProblemCode::kSerialTooLong, 0)}),
      Path("b", {At(ProblemCode::kSubjectKeyIdMissing, 1)})},
     false,
     Verdict::kInvalid,
     "a-leaf",
     0,
     {"expired@0", "serial_too_long@0"}},
    // Listed most severe first, whatever the order they were found in; ties as found.
    {"MostSevereFirst",
     {Path("a", {At(ProblemCode::kSerialTooLong, 0), At(ProblemCode::kNotCa, 1),
                 At(ProblemCode::kExpired, 0), At(ProblemCode::kPathLengthExceeded, 1)})},
     false,
     Verdict::kInvalid,
     "a-leaf",
     0,
     {"expired@0", "not_a_ca@1", "path_length_exceeded@1", "serial_too_long@0"}},
    // The search cut short by its bounds outranks every candidate it did try.
    {"BudgetOutranksTheCandidates",
     {Path("a", {At(ProblemCode::kSubjectKeyIdMissing, 1)}),
      Path("cut", {At(ProblemCode::kBudgetExhausted, 0)})},
     true,
     Verdict::kInvalid,
     "cut-leaf",
     0,
     {"budget_exhausted@0"}},
    {"DepthOutranksTheCandidates",
     {Path("a", {At(ProblemCode::kExpired, 1)}), Path("cut", {At(ProblemCode::kDepthExceeded, 1)})},
     false,
     Verdict::kInvalid,
     "cut-leaf",
     1,
     {"depth_exceeded@1"}},
    {"PathWideProblemConcernsTheLeaf",
     {Path("a", {At(ProblemCode::kPeerNameMalformed, -1)})},
     false,
     Verdict::kInvalid,
     "a-leaf",
     0,
     {"peer_name_malformed@-1"}},
    // Revocation: revoked ones first, then the unknown ones, each from the leaf up.
    {"RevokedBeforeUnknown",
     {Revoked("r", Revocation::kUnknown, ProblemCode::kNoCrl, Revocation::kRevoked,
              ProblemCode::kNone)},
     true,
     Verdict::kRevoked,
     "r-leaf",
     1,
     {"revoked@1", "no_crl@0"}},
    {"RevokedLeaf",
     {Revoked("r", Revocation::kRevoked, ProblemCode::kListedInStaleCrl, Revocation::kGood,
              ProblemCode::kCrlWithoutNextUpdate)},
     true,
     Verdict::kRevoked,
     "r-leaf",
     0,
     {"revoked@0"}},
    {"UnknownWithoutANote",
     {Revoked("u", Revocation::kGood, ProblemCode::kNone, Revocation::kNotChecked,
              ProblemCode::kNone)},
     true,
     Verdict::kUnknown,
     "u-leaf",
     1,
     {"status_not_determined@1"}},
    {"AllGoodWithRemarks",
     {Revoked("g", Revocation::kGood, ProblemCode::kCrlWithoutNextUpdate, Revocation::kGood,
              ProblemCode::kNone)},
     true,
     Verdict::kOk,
     "g-leaf",
     0,
     {}},
    {"StatusesNotAskedFor",
     {Revoked("n", Revocation::kNotChecked, ProblemCode::kNone, Revocation::kNotChecked,
              ProblemCode::kNone)},
     false,
     Verdict::kOk,
     "n-leaf",
     0,
     {}},
    {"NoCandidate", {}, true, Verdict::kInvalid, "", 0, {}},
};

class AggregateTest : public testing::TestWithParam<AggregateCase> {};

TEST_P(AggregateTest, GivesTheVerdict) {
  const AggregateCase& c = GetParam();
  const Result result = Aggregate(c.candidates, c.revocation_checked);
  EXPECT_EQ(ostrel::pki::VerdictName(result.verdict),
            std::string(ostrel::pki::VerdictName(c.verdict)));
  EXPECT_EQ(result.path.empty() ? "" : result.path.front().subject, c.chosen);
  EXPECT_EQ(result.concerns, c.concerns);
  EXPECT_EQ(Codes(result.problems), c.problems);
  EXPECT_EQ(ProblemCodeName(result.problem.code),
            c.problems.empty() ? "none" : ProblemCodeName(result.problems.front().code));
  EXPECT_EQ(result.revocation_checked, c.revocation_checked);
  if (result.problem.code == ProblemCode::kRevoked) {
    EXPECT_EQ(result.problem.value, 1700000000) << "the revocation date";
    EXPECT_EQ(result.problem.limit, 1) << "the reason";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AggregateTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
