// The OCSP responders of verify --fetch: requests sent to the URLs certificates name, as
// GET or POST (pki/ocsp.h), under the fetcher's bounds and address rules (tools/fetch).

#ifndef OSTREL_TOOLS_OSTREL_OCSP_SOURCE_H_
#define OSTREL_TOOLS_OSTREL_OCSP_SOURCE_H_

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "fetch/http_fetcher.h"
#include "ostrel/fetch_cache.h"
#include "pki/ocsp.h"
#include "pki/sources.h"

namespace ostrel {

// The most bytes an answer of a responder may have (or --max-crl-size, when smaller).
constexpr std::size_t kOcspMaxResponse = std::size_t{1} << 20;

// Asks responders under policy, and with a cache takes an answer to a request without a
// nonce from it until the answer's next update, keeping those the verifier says verified
// (an answer is checked again on every use). A cache that cannot keep one is warned about
// on standard error; the answer stands. The cache (null: none) must outlive this.
class OcspFetchingSource final : public pki::OcspSource {
 public:
  OcspFetchingSource(fetch::FetchPolicy policy, FetchCache* cache);

  pki::OcspSourceAnswer ForResponder(const std::string& url,
                                     const pki::OcspRequest& request) override;
  void Verified(const std::string& url, const pki::OcspRequest& request,
                const std::vector<unsigned char>& der, std::time_t next_update) override;

 private:
  fetch::FetchPolicy policy_;
  FetchCache* cache_;
};

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_OCSP_SOURCE_H_
