// The words of the profile's problems (the profile block of pki::ProblemCode).

#ifndef OSTREL_TOOLS_OSTREL_RULE_TEXT_H_
#define OSTREL_TOOLS_OSTREL_RULE_TEXT_H_

#include <string>

#include "pki/problem.h"

namespace ostrel {

// The rule a certificate, path or CRL breaks, in words (UTF-8), without naming the
// certificate or CRL concerned.
std::string RuleProblemText(const pki::Problem& problem);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_RULE_TEXT_H_
