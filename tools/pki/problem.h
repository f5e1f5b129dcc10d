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
  // Peer name, purpose and key usage (both profiles).
  kPeerNameMalformed,        // detail: the name given, as given
  kPeerNameMismatch,         // detail: the name; no subjectAltName entry of its kind matches
  kWildcardOverPublicSuffix, // detail: the wildcard entry that alone would have matched
  kPurposeNotAllowed,        // detail: the purpose's dotted OID; depth: leaf or CA
  kKeyUsageNotAsserted,      // value: the KU_* bits asked and missing
  // RFC 5280's MUSTs (both profiles).
  kAuthorityKeyIdMissing,
  kSubjectKeyIdMissing,
  kKeyCertSignWithoutCa,
  kSerialZero,
  kSerialNegative,
  kSerialTooLong,                 // value: octets of content; limit: 20
  kNameConstraintsNotCritical,
  kNameConstraintsEmpty,          // neither permitted nor excluded subtrees
  kEmptySubjectWithoutAltName,
  kEmptySubjectAltNameNotCritical,
  kDnsNameMalformed,              // detail: the name; value: 1 in a name constraint
  kEmailMalformed,                // detail: the address; value: 1 in a name constraint
  kIpAddressLength,               // value: octets; limit: 1 in a name constraint
  kWildcardInExcludedSubtree,     // detail: the entry; value: depth of the constraining CA
  kIntermediateNotVersion3,       // value: the version number (1, 2)
  kCrlNumberMissing,
  kCrlNumberCritical,
  // The Web PKI's rules (webpki).
  kBasicConstraintsMissing,
  kBasicConstraintsNotCritical,
  kPolicyConstraintsNotCritical,
  kRootHasExtendedKeyUsage,
  kRootAuthorityKeyIdNotOwn,      // an issuer or serial, or a key id other than its SKI
  kRsaModulusTooSmall,            // value: bits; limit: 2048
  kRsaModulusNotMultipleOf8,      // value: bits
  kCurveNotAllowed,               // detail: the curve's name
  kKeyTypeNotAllowed,             // detail: the key type's name
  kWeakSignatureDigest,           // detail: the digest's name (SHA1, MD5...)
  kLeafNotVersion3,               // value: the version number (1, 2)
  kLeafIsCa,
  kLeafWithoutAltName,
  kLeafWithoutExtendedKeyUsage,
  kLeafAnyExtendedKeyUsage,
  kLeafExtendedKeyUsageCritical,
  kCommonNameNotInAltName,        // detail: the common name
  kAuthorityInfoAccessMalformed,
  kProfileLast,                   // not a problem: the end of this block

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
