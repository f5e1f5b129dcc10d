// The verdict on a certificate from what the stages found on its candidate paths.

#ifndef OSTREL_TOOLS_PKI_AGGREGATE_H_
#define OSTREL_TOOLS_PKI_AGGREGATE_H_

#include <vector>

#include "pki/problem.h"
#include "pki/verdict.h"

namespace ostrel {
namespace pki {

// What the stages found on one candidate path (or, when no candidate reached an anchor or
// the search was cut short, on what the builder reached).
struct PathFindings {
  // The certificate first; when revocation was checked, the statuses filled in.
  std::vector<PathCertificate> path;
  // The builder's and the validator's problems, in the order found; empty when the path
  // validated.
  std::vector<Problem> problems;
};

// The candidate whose verdict is given: the first without problems, else the first of
// those whose most telling problem (the highest Rank among theirs) ranks highest; null
// when there is none.
const PathFindings* ChosenPath(const std::vector<PathFindings>& candidates);

// The verdict on the chosen candidate (ChosenPath): INVALID when it has a problem, else
// REVOKED when a certificate of it is revoked, else UNKNOWN when the status of one is not
// known, else OK (with revocation_checked false, every path without problems is OK).
// problems holds what makes the verdict, most severe first (SortBySeverity): the path's
// problems, or for REVOKED and UNKNOWN the revoked certificates' kRevoked then the unknown
// ones' reasons, each from the certificate asked about up; problem is the first of them
// (kNone for OK), concerns the certificate it concerns. With no candidate at all, INVALID
// with no path.
Result Aggregate(const std::vector<PathFindings>& candidates, bool revocation_checked);

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_AGGREGATE_H_
