// What an index records of the CRL it is made from (crl_index_file.h's header): shared by
// crl index and the SDK's CrlIndex::Build, so that both write the same header.

#ifndef OSTREL_TOOLS_CRLINDEX_CRL_INDEX_INFO_H_
#define OSTREL_TOOLS_CRLINDEX_CRL_INDEX_INFO_H_

#include "crlindex/crl_index_file.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"

namespace ostrel {
namespace crlindex {

// The header of an index of crl, signed by signer: the CRL's digest, issuer, scope,
// update times, numbers and extensions, and the signer's DER. crl's update times must be
// readable (as a decoded CRL's are). Throws std::bad_alloc when libcrypto cannot encode
// what it decoded.
CrlIndexInfo IndexInfoOf(const OpenSslCrl& crl, const OpenSslCert& signer);

}  // namespace crlindex
}  // namespace ostrel

#endif  // OSTREL_TOOLS_CRLINDEX_CRL_INDEX_INFO_H_
