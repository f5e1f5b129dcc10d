// The words of the problems the validation profiles find (pki/profile_rules.h).

#ifndef OSTREL_TOOLS_OSTREL_RULE_TEXT_H_
#define OSTREL_TOOLS_OSTREL_RULE_TEXT_H_

#include <string>
#include <vector>

#include "pki/problem.h"

namespace ostrel {

// What is wrong and the rule it breaks, in English, for a problem of the profile block
// ("serial number is 21 octets long; RFC 5280 allows at most 20"); the caller names the
// certificate. A code outside that block gets a generic text with its number.
std::string RuleProblemText(const pki::Problem& problem);

// The names of libcrypto's KU_* bits set in bits, in the order of RFC 5280's KeyUsage
// ("digitalSignature", "keyCertSign").
std::vector<std::string> KeyUsageNames(long long bits);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_RULE_TEXT_H_
