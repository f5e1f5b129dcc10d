// The leaf of a file of certificates, by names and signatures.

#include "ostrel/chain_leaf.h"

#include <openssl/err.h>
#include <openssl/x509.h>

namespace ostrel {

LeafSearch FindLeaf(const std::vector<OpenSslCert>& certs, int budget) {
  LeafSearch search;
  const std::size_t count = certs.size();
  if (count <= 1) return search;
  std::vector<bool> repeated(count, false);
  for (std::size_t i = 1; i < count; ++i) {
    for (std::size_t k = 0; k < i && !repeated[i]; ++k) {
      repeated[i] = X509_cmp(certs[k].Native(), certs[i].Native()) == 0;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (repeated[i]) continue;
    const X509* issuer = certs[i].Native();
    const X509_NAME* subject = X509_get_subject_name(issuer);
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    bool issues = false;
    for (std::size_t j = 0; j < count && !issues && key != nullptr; ++j) {
      if (j == i || repeated[j] ||
          X509_NAME_cmp(subject, X509_get_issuer_name(certs[j].Native())) != 0) {
        continue;
      }
      if (search.checks == budget) {
        ERR_clear_error();
        search.outcome = LeafSearch::Outcome::kGaveUp;
        return search;
      }
      ++search.checks;
      issues = X509_verify(const_cast<X509*>(certs[j].Native()), key) == 1;
    }
    if (!issues) search.candidates.push_back(i);
  }
  ERR_clear_error();
  if (search.candidates.size() == 1) {
    search.leaf = search.candidates.front();
    search.candidates.clear();
  } else {
    search.outcome =
        search.candidates.empty() ? LeafSearch::Outcome::kNone : LeafSearch::Outcome::kSeveral;
  }
  return search;
}

}  // namespace ostrel
