// The words of the profile's problems.

#include "ostrel/rule_text.h"

namespace ostrel {

std::string RuleProblemText(const pki::Problem& problem) {
  std::string text = "breaks profile rule " + std::to_string(static_cast<int>(problem.code));
  if (!problem.detail.empty()) text += " (" + problem.detail + ")";
  return text;
}

}  // namespace ostrel
