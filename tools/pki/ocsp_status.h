// Which source a certificate's revocation status is taken from: the CRLs' status (from
// RevocationChecker) and OCSP answers, combined under the policy asked for.

#ifndef OSTREL_TOOLS_PKI_OCSP_STATUS_H_
#define OSTREL_TOOLS_PKI_OCSP_STATUS_H_

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "pki/ocsp.h"
#include "pki/problem.h"
#include "pki/sources.h"
#include "pki/verdict.h"

namespace ostrel {
namespace pki {

// Which sources decide a status. kCrl: the CRLs, and OCSP only where no CRL can be had
// (none at hand, none fetched). kOcsp: OCSP alone. kBoth: a CRL and OCSP must both say
// not revoked. kAny: either saying not revoked is enough. Under every policy, a revoked
// answer from any source asked is revoked.
enum class RevocationPolicy { kCrl, kOcsp, kBoth, kAny };

// An OCSP response given for offline use (a file, a server's staple) and its label.
struct OcspResponseInput {
  std::string label;
  std::vector<unsigned char> der;
};

// How OCSP answers are had and judged.
struct OcspSettings {
  RevocationPolicy policy = RevocationPolicy::kCrl;
  // Answers at hand; each is checked for every certificate of the path it may answer for.
  std::vector<OcspResponseInput> responses;
  // A nonce in every request sent (RFC 8954); large responders do not support them.
  bool nonce = false;
  // How long an answer without nextUpdate stays current.
  std::time_t max_age = kOcspDefaultMaxAge;
  // Asked for the answer of the responders a certificate names (its authorityInfoAccess
  // OCSP URIs) when the policy needs one and none at hand decides; null: never. Not owned.
  OcspSource* source = nullptr;
};

// What OCSP said of one certificate, from one source.
struct OcspStatus {
  // True when an answer was had and checked (its status is then kGood, kRevoked, or
  // kUnknown with problem), or asking for one failed (kUnknown, problem).
  bool asked = false;
  Revocation status = Revocation::kUnknown;
  Problem problem;
  // When revoked: the revocation time and the CRLReason code (0 when none is given).
  std::time_t revocation_time = 0;
  int reason_code = 0;
  // The answer that gave the status; from empty when none did.
  OcspUsed used;
};

// Sets entry's status (revocation, its date and reason, note, sources, ocsp) from the
// CRLs' status already on it and OCSP under policy: stapled is what the answers at hand
// say, fetch asks a responder and is called at most once, only when the policy needs
// OCSP and stapled does not say good. depth is entry's place in the path, for the notes.
void DecideStatus(RevocationPolicy policy, const OcspStatus& stapled,
                  const std::function<OcspStatus()>& fetch, int depth, PathCertificate& entry);

// The names --revocation takes ("crl", "ocsp", "both", "any"); false for another.
bool ParseRevocationPolicy(const std::string& name, RevocationPolicy& policy);

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_OCSP_STATUS_H_
