// Whether a CRL comes from a trusted issuer.

#include "pki/crl_trust.h"

#include <utility>

#include "pki/path_verifier.h"

namespace ostrel {
namespace pki {

Problem CrlTrustProblem(const OpenSslCrl& crl, const std::vector<OpenSslCert>& anchors,
                        const std::vector<OpenSslCert>& intermediates, std::time_t at) {
  VerifyParams params;
  params.anchors = anchors;
  params.untrusted = intermediates;
  params.time = at;
  // Only this CRL is at hand: the issuer's path is checked, not its revocation.
  params.check_revocation = false;
  PathVerifier verifier(std::move(params));
  return verifier.CrlIssuerProblem(crl);
}

}  // namespace pki
}  // namespace ostrel
