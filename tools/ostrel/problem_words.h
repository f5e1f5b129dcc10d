// The words of each problem code: one function for every row of the table
// (pki/problem_codes.h), declared here, defined in problem_text.cc (the path's and
// revocation's codes) and rule_text.cc (the profile's), so that a code without words does
// not link.

#ifndef OSTREL_TOOLS_OSTREL_PROBLEM_WORDS_H_
#define OSTREL_TOOLS_OSTREL_PROBLEM_WORDS_H_

#include <string>

#include "pki/problem.h"

namespace ostrel {

// What is wrong, in words (UTF-8), for a problem of code Code; ProblemText dispatches here.
template <pki::ProblemCode Code>
std::string ProblemWords(const pki::Problem&);

#define OSTREL_DECLARE_PROBLEM_WORDS(code, ...) \
  template <>                                   \
  std::string ProblemWords<pki::ProblemCode::code>(const pki::Problem&);
OSTREL_PKI_PROBLEM_CODES(OSTREL_DECLARE_PROBLEM_WORDS)
#undef OSTREL_DECLARE_PROBLEM_WORDS

// The type of a table of them, made from the table's rows in their order.
using ProblemWordsFunction = std::string (*)(const pki::Problem&);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_PROBLEM_WORDS_H_
