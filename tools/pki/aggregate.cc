// From the stages' findings to the verdict.

#include "pki/aggregate.h"

#include <algorithm>

namespace ostrel {
namespace pki {
namespace {

int MostTelling(const std::vector<Problem>& problems) {
  int rank = 0;
  for (const Problem& problem : problems) rank = std::max(rank, Rank(problem));
  return rank;
}

// The index of the certificate a problem concerns, within the path.
int Concerned(const Problem& problem, const std::vector<PathCertificate>& path) {
  const int last = static_cast<int>(path.size()) - 1;
  return problem.depth >= 0 && problem.depth <= last ? problem.depth : 0;
}

}  // namespace

const PathFindings* ChosenPath(const std::vector<PathFindings>& candidates) {
  const PathFindings* chosen = nullptr;
  for (const PathFindings& candidate : candidates) {
    if (candidate.problems.empty()) return &candidate;
    if (chosen == nullptr || MostTelling(candidate.problems) > MostTelling(chosen->problems)) {
      chosen = &candidate;
    }
  }
  return chosen;
}

Result Aggregate(const std::vector<PathFindings>& candidates, bool revocation_checked) {
  Result result;
  result.revocation_checked = revocation_checked;
  const PathFindings* chosen = ChosenPath(candidates);
  if (chosen == nullptr) return result;
  result.path = chosen->path;
  result.problems = chosen->problems;
  SortBySeverity(result.problems);
  if (result.problems.empty() && revocation_checked) {
    // Every certificate but the anchor: the revoked ones first, then those whose status
    // is not known.
    const std::size_t below_anchor = result.path.empty() ? 0 : result.path.size() - 1;
    for (std::size_t i = 0; i < below_anchor; ++i) {
      const PathCertificate& entry = result.path[i];
      if (entry.revocation != Revocation::kRevoked) continue;
      Problem revoked;
      revoked.code = ProblemCode::kRevoked;
      revoked.depth = static_cast<int>(i);
      revoked.value = entry.revocation_date;
      revoked.limit = entry.reason_code;
      result.problems.push_back(std::move(revoked));
    }
    const bool any_revoked = !result.problems.empty();
    for (std::size_t i = 0; i < below_anchor; ++i) {
      const PathCertificate& entry = result.path[i];
      if (entry.revocation == Revocation::kGood || entry.revocation == Revocation::kRevoked) {
        continue;
      }
      Problem unknown = entry.note;
      if (unknown.code == ProblemCode::kNone) unknown.code = ProblemCode::kStatusNotDetermined;
      unknown.depth = static_cast<int>(i);
      result.problems.push_back(std::move(unknown));
    }
    if (!result.problems.empty()) {
      result.verdict = any_revoked ? Verdict::kRevoked : Verdict::kUnknown;
      result.problem = result.problems.front();
      result.concerns = Concerned(result.problem, result.path);
      return result;
    }
  }
  if (!result.problems.empty()) {
    result.verdict = Verdict::kInvalid;
    result.problem = result.problems.front();
    result.concerns = Concerned(result.problem, result.path);
    return result;
  }
  result.verdict = Verdict::kOk;
  return result;
}

}  // namespace pki
}  // namespace ostrel
