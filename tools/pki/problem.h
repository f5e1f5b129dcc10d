// Why a certificate, a path or a CRL is refused, as a value: a code naming the rule
// broken, the certificate of the path it concerns and the details its words are made
// from. The words themselves are the command line's business (tools/ostrel).

#ifndef OSTREL_TOOLS_PKI_PROBLEM_H_
#define OSTREL_TOOLS_PKI_PROBLEM_H_

#include <string>
#include <vector>

namespace ostrel {
namespace pki {

enum class ProblemCode {
  kNone = 0,

  // ---- Path building and libcrypto's path validation ----
  // libcrypto refused the path: value is the X509_V_ERR_* code, detail its text.
  kLibcrypto,

  // ---- Profile rules on certificates and paths (profile_rules.h) ----
  kProfileFirst = 1000,

  // ---- Revocation ----
  kRevocationFirst = 2000,
};

struct Problem {
  ProblemCode code = ProblemCode::kNone;
  // Index into the path of the certificate concerned (0: the certificate asked about);
  // -1 when the problem is the whole path's.
  int depth = 0;
  // What the words need: a name, an OID, a file, libcrypto's text.
  std::string detail;
  // A number the rule is about (octets, bits, a count) and the limit it broke.
  long long value = 0;
  long long limit = 0;
};

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_PROBLEM_H_
