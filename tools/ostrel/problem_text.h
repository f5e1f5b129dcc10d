// The words of the verifier's verdicts and problems (tools/pki hands them over as values).

#ifndef OSTREL_TOOLS_OSTREL_PROBLEM_TEXT_H_
#define OSTREL_TOOLS_OSTREL_PROBLEM_TEXT_H_

#include <ctime>
#include <string>

#include "pki/problem.h"
#include "pki/verdict.h"

namespace ostrel {

// Why, in words (UTF-8), without naming the certificate it concerns: "expired on DATE",
// "the CRL x.crl is not trusted: its signature does not verify with the key of CN=...".
std::string ProblemText(const pki::Problem& problem);

// The reason given with a verdict: ProblemText of its problem, or for OK "valid until
// DATE" and whether revocation was checked.
std::string ReasonText(const pki::Result& result);

// Why a CRL read on its own is not trusted (pki::CrlTrustProblem), speaking of "the CRL".
std::string CrlTrustText(const pki::Problem& problem);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_PROBLEM_TEXT_H_
