// Writes the public header OstrelSDK/Pki/ProblemCode.h from the verifier's table of
// problem codes (tools/pki/problem_codes.h): one enumerator per row, of the same value
// as the engine's, so that the two enums convert by value and never drift apart.
// Usage: problem_code_header OUTPUT

#include <fstream>
#include <iostream>

#include "pki/problem.h"

namespace {

struct Row {
  const char* enumerator;
  const char* name;
  int value;
};

constexpr Row kRows[] = {
#define OSTREL_SDK_ROW(code, name, ...) \
  {#code, name, static_cast<int>(ostrel::pki::ProblemCode::code)},
    OSTREL_PKI_PROBLEM_CODES(OSTREL_SDK_ROW)
#undef OSTREL_SDK_ROW
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: problem_code_header OUTPUT\n";
    return 2;
  }
  std::ofstream out(argv[1]);
  out << "/// \\file\n"
         "/// The codes of the problems a Verdict reports (made at build time from the\n"
         "/// verifier's table; each enumerator's comment is its stable name, Problem::Name).\n"
         "#if __cplusplus < 201703L\n"
         "#error \"OstrelSDK needs C++17: compile with -std=c++17 or later\"\n"
         "#endif\n\n"
         "#ifndef OSTRELSDK_PKI_PROBLEMCODE_H_\n"
         "#define OSTRELSDK_PKI_PROBLEMCODE_H_\n\n"
         "namespace OstrelSDK {\n"
         "namespace Pki {\n\n"
         "/// Why a certificate, a path or a CRL is refused: path building and validation\n"
         "/// from 0, the profile's rules from 1001, revocation from 2001. Values are\n"
         "/// stable within a SONAME; new codes are added at the end of their block.\n"
         "enum class ProblemCode : int {\n";
  for (const Row& row : kRows) {
    out << "  " << row.enumerator << " = " << row.value << ",  ///< " << row.name << "\n";
  }
  out << "};\n\n"
         "}  // namespace Pki\n"
         "}  // namespace OstrelSDK\n\n"
         "#endif  // OSTRELSDK_PKI_PROBLEMCODE_H_\n";
  return out.good() ? 0 : 1;
}
