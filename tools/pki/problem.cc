// The table of problem codes as data: names, ranks, severities and named fields.

#include "pki/problem.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace ostrel {
namespace pki {
namespace {

// The rank column's values. Path problems: libcrypto's refusals, then the profile's, then
// an exhausted budget; revocation problems from 50, by stage, each stage a hundred wide.
constexpr int kPathRank = 10;
constexpr int kProfileRank = 20;
constexpr int kBudgetRank = 30;
constexpr int kRevocationRank = 50;
constexpr int kFetchStage = 60;
// Revocation stages, each a hundred ranks wide.
constexpr int kScopeStage = 100;
// Profile codes that carry a CRL label are given this stage too, so a CRL refused by a profile
// rule ties with one that cannot be read.
constexpr int kHeaderStage = 200;
constexpr int kCurrencyStage = 300;
// The issuer checks use the ranks 400 to 404. The offsets have to stay below 100, or RankStage
// would count them as the entries stage.
constexpr int kIssuerStage = 400;
constexpr int kEntriesStage = 500;

// The value and limit columns' field kinds.
constexpr ProblemField kNoField{};
constexpr ProblemField Count(const char* name) { return {name, FieldKind::kCount}; }
constexpr ProblemField Version(const char* name) { return {name, FieldKind::kVersion}; }
constexpr ProblemField Depth(const char* name) { return {name, FieldKind::kDepth}; }
constexpr ProblemField Flag(const char* name) { return {name, FieldKind::kFlag}; }
constexpr ProblemField Time(const char* name) { return {name, FieldKind::kTime}; }
constexpr ProblemField ReasonCode(const char* name) { return {name, FieldKind::kReasonCode}; }
constexpr ProblemField ReasonMask(const char* name) { return {name, FieldKind::kReasonMask}; }
constexpr ProblemField KeyUsage(const char* name) { return {name, FieldKind::kKeyUsage}; }
constexpr ProblemField VerdictOf(const char* name) { return {name, FieldKind::kVerdict}; }
constexpr ProblemField LibcryptoError(const char* name) {
  return {name, FieldKind::kLibcryptoError};
}
constexpr ProblemField FetchFailureOf(const char* name) { return {name, FieldKind::kFetchFailure}; }

struct Row {
  ProblemCode code;
  const char* name;
  int rank;
  Severity severity;
  ProblemField value;
  ProblemField limit;
};

#define OSTREL_PKI_ROW(code, name, rank, severity, value, limit) \
  Row{ProblemCode::code, name, rank, Severity::severity, value, limit},
constexpr Row kRows[] = {OSTREL_PKI_PROBLEM_CODES(OSTREL_PKI_ROW)};
#undef OSTREL_PKI_ROW

// The rows of the first two blocks, to count them.
#define OSTREL_PKI_CODE(code, ...) ProblemCode::code,
constexpr ProblemCode kPathCodes[] = {OSTREL_PKI_PATH_PROBLEM_CODES(OSTREL_PKI_CODE)};
constexpr ProblemCode kProfileCodes[] = {OSTREL_PKI_PROFILE_PROBLEM_CODES(OSTREL_PKI_CODE)};
#undef OSTREL_PKI_CODE
constexpr int kPathRows = static_cast<int>(std::size(kPathCodes));
constexpr int kProfileRows = static_cast<int>(std::size(kProfileCodes));

constexpr int kProfileStart = static_cast<int>(ProblemCode::kProfileFirst) + 1;
constexpr int kRevocationStart = static_cast<int>(ProblemCode::kRevocationFirst) + 1;
constexpr int kRevocationRows = static_cast<int>(kProblemCodeCount) - kPathRows - kProfileRows;

// Each block must end before the next one's marker.
static_assert(kPathRows <= static_cast<int>(ProblemCode::kProfileFirst));
static_assert(static_cast<int>(ProblemCode::kProfileLast) == kProfileStart + kProfileRows);
static_assert(static_cast<int>(ProblemCode::kProfileLast) <
              static_cast<int>(ProblemCode::kRevocationFirst));
static_assert(sizeof kRows / sizeof kRows[0] == kProblemCodeCount);

const Row* RowOf(ProblemCode code) {
  const std::size_t index = ProblemIndex(code);
  return index < kProblemCodeCount ? &kRows[index] : nullptr;
}

}  // namespace

std::size_t ProblemIndex(ProblemCode code) {
  const int value = static_cast<int>(code);
  if (value >= 0 && value < kPathRows) return static_cast<std::size_t>(value);
  if (value >= kProfileStart && value < kProfileStart + kProfileRows) {
    return static_cast<std::size_t>(kPathRows + value - kProfileStart);
  }
  if (value >= kRevocationStart && value < kRevocationStart + kRevocationRows) {
    return static_cast<std::size_t>(kPathRows + kProfileRows + value - kRevocationStart);
  }
  return kProblemCodeCount;
}

// Both bounds are strict, so the markers 1000 and 2000 are outside the block. kProfileLast is
// inside it, and a code added between the markers belongs to the block without a change here.
bool IsProfileCode(ProblemCode code) {
  return code > ProblemCode::kProfileFirst && code < ProblemCode::kRevocationFirst;
}

int Rank(const Problem& problem) {
  // Out of budget while checking a CRL's issuer: as far as the issuer checks got.
  if (problem.code == ProblemCode::kBudgetExhausted && !problem.crl.empty()) {
    return kIssuerStage + 4;
  }
  // A CRL the profile refuses: with the checks of the CRL's header.
  if (IsProfileCode(problem.code) && !problem.crl.empty()) return kHeaderStage;
  const Row* row = RowOf(problem.code);
  return row != nullptr ? row->rank : 0;
}

// Integer division drops the offset within a stage: kCrlSignatureFails ranks 402 and gives 4, the
// same as kCrlIssuerUnknown at 400. Every rank below 100 gives 0.
int RankStage(const Problem& problem) { return Rank(problem) / 100; }

Severity CodeSeverity(ProblemCode code) {
  const Row* row = RowOf(code);
  return row != nullptr ? row->severity : Severity::kNone;
}

Severity SeverityOf(const Problem& problem) {
  // The same two cases as Rank's: a CRL refused, so a status not determined.
  if (!problem.crl.empty() &&
      (problem.code == ProblemCode::kBudgetExhausted || IsProfileCode(problem.code))) {
    return Severity::kStatusUnknown;
  }
  return CodeSeverity(problem.code);
}

void SortBySeverity(std::vector<Problem>& problems) {
  std::stable_sort(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) {
    return SeverityOf(a) < SeverityOf(b);
  });
}

ProblemField ValueField(ProblemCode code) {
  const Row* row = RowOf(code);
  return row != nullptr ? row->value : kNoField;
}

ProblemField LimitField(ProblemCode code) {
  const Row* row = RowOf(code);
  return row != nullptr ? row->limit : kNoField;
}

const char* CodeName(ProblemCode code) {
  const Row* row = RowOf(code);
  return row != nullptr ? row->name : nullptr;
}

std::string ProblemCodeName(ProblemCode code) {
  const char* name = CodeName(code);
  return name != nullptr ? name : std::to_string(static_cast<int>(code));
}

}  // namespace pki
}  // namespace ostrel
