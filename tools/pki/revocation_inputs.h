// The CRLs revocation checking works from: CRLs and CRL indexes, each with the label it
// is reported under.

#ifndef OSTREL_TOOLS_PKI_REVOCATION_INPUTS_H_
#define OSTREL_TOOLS_PKI_REVOCATION_INPUTS_H_

#include <memory>
#include <string>

#include "crlindex/crl_index_file.h"
#include "openssl/openssl_crl.h"

namespace ostrel {
namespace pki {

// A CRL and the label it is reported under (usually its file name).
struct CrlInput {
  std::string label;
  OpenSslCrl crl;
};

// A CRL index (crlindex/crl_index_file.h) and the label it is reported under. Its header
// gives the facts of the CRL it came from and its sections the entries; it serves only when
// the signer certificate it records is a CRL signer the verifier accepts for that CRL.
struct CrlIndexInput {
  std::string label;
  std::shared_ptr<crlindex::CrlIndexFile> index;
};

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_REVOCATION_INPUTS_H_
