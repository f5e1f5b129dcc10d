// Whether a CRL comes from a trusted issuer: signature and issuer checked against trust
// anchors, for the commands that read one CRL.

#ifndef OSTREL_TOOLS_PKI_CRL_TRUST_H_
#define OSTREL_TOOLS_PKI_CRL_TRUST_H_

#include <ctime>
#include <string>
#include <vector>

#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "pki/problem.h"

namespace ostrel {
namespace pki {

// Why crl cannot be trusted (PathVerifier::CrlIssuerProblem), or kNone when it can: its issuer is
// one of anchors, or a certificate of intermediates whose path validates to one of them at time at
// (the path alone: there are no CRLs for its revocation); that certificate may sign CRLs (cRLSign
// where it has a keyUsage), matches the CRL's authority key identifier where both carry
// one, and its key verifies the CRL's signature. The CRL validation of PathVerifier,
// without the checks of currency and scope.
Problem CrlTrustProblem(const OpenSslCrl& crl, const std::vector<OpenSslCert>& anchors,
                        const std::vector<OpenSslCert>& intermediates, std::time_t at);

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_CRL_TRUST_H_
