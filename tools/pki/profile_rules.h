// The rules a validation profile adds to libcrypto's path validation: RFC 5280's MUSTs
// that a verifier can see (rfc5280) and the Web PKI's (webpki), the peer name, and the
// purpose and key usage asked of the leaf.

#ifndef OSTREL_TOOLS_PKI_PROFILE_RULES_H_
#define OSTREL_TOOLS_PKI_PROFILE_RULES_H_

#include <openssl/x509.h>

#include <string>
#include <vector>

#include "pki/problem.h"

namespace ostrel {
namespace pki {

struct CrlFacts;  // pki/crl_scope.h

enum class Profile { kRfc5280, kWebPki };

// The name the leaf must be valid for.
struct PeerName {
  enum class Kind { kNone, kHost, kIp, kEmail };
  Kind kind = Kind::kNone;
  std::string value;  // as given on the command line
};

struct RuleOptions {
  Profile profile = Profile::kRfc5280;
  PeerName peer;
  // Dotted OID of the extended key usage asked of the leaf; "" none asked (webpki then
  // asks serverAuth); "2.5.29.37.0" any.
  std::string purpose;
  // Key usage bits the leaf must assert, as libcrypto's KU_* values (KU_DIGITAL_SIGNATURE...).
  unsigned key_usage = 0;
};

// The profile's rules on a path that libcrypto has built and validated: path[0] the
// certificate asked about, path.back() the trust anchor. Every problem found, each with
// the depth of the certificate it concerns; empty when the path passes (and for an empty
// path). The trust anchor is an input, a name and a key: the form of its fields and
// extensions is not judged; its name constraints and extended key usage still bound the
// path below it, and under webpki its key and (self-signed) its lack of an extended key
// usage are judged. A path of one certificate is that certificate as a leaf. The peer
// name, purpose and key usage are asked of path[0]. Under webpki a CA certificate at
// path[0] of which neither a peer name nor a purpose is asked is judged by the CA
// certificate rules, as an intermediate is; asked either, by the subscriber rules, which
// refuse a CA.
std::vector<Problem> CheckPath(const std::vector<X509*>& path, const RuleOptions& options);

// The profile's rules on a CRL that is about to answer, from its facts (those of a CRL or
// of an index of one); empty when it passes.
std::vector<Problem> CheckCrl(const CrlFacts& crl, Profile profile);

// A short stable name of a profile problem's rule, for JSON output ("serial_too_long"):
// its ProblemCodeName; nullptr for a code outside the profile block.
const char* RuleName(ProblemCode code);

// The dotted OIDs of the purposes asked by name.
inline constexpr char kServerAuthOid[] = "1.3.6.1.5.5.7.3.1";
inline constexpr char kAnyExtendedKeyUsageOid[] = "2.5.29.37.0";

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_PROFILE_RULES_H_
