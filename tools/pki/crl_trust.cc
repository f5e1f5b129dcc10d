// Whether a CRL comes from a trusted issuer.

#include "pki/crl_trust.h"

#include <utility>

#include "pki/path_verifier.h"

namespace ostrel {
namespace pki {

std::string CrlTrustProblem(const OpenSslCrl& crl, const std::vector<OpenSslCert>& anchors,
                            const std::vector<OpenSslCert>& intermediates, std::time_t at) {
  VerifyParams params;
  params.anchors = anchors;
  params.untrusted = intermediates;
  params.time = at;
  // Only this CRL is at hand: the issuer's path is checked, not its revocation.
  params.check_revocation = false;
  PathVerifier verifier(std::move(params));
  std::string problem = verifier.CrlIssuerProblem(crl);
  // The reasons speak of the CRL as "it"; alone they need its name.
  if (problem.rfind("its ", 0) == 0) problem.replace(0, 4, "the CRL's ");
  if (problem.rfind("it is ", 0) == 0) problem.replace(0, 6, "the CRL is ");
  return problem;
}

}  // namespace pki
}  // namespace ostrel
