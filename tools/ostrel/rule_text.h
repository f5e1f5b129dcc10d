// The words of the problems the validation profiles find (pki/profile_rules.h).

#ifndef OSTREL_TOOLS_OSTREL_RULE_TEXT_H_
#define OSTREL_TOOLS_OSTREL_RULE_TEXT_H_

#include <string>

#include "pki/problem.h"

namespace ostrel {

// What is wrong and the rule it breaks, in English, for a problem of the profile block
// ("serial number is 21 octets long; RFC 5280 allows at most 20"); the caller names the
// certificate. A code outside that block gets a generic text with its number.
std::string RuleProblemText(const pki::Problem& problem);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_RULE_TEXT_H_
