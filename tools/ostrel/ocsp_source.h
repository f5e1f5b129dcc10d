// The OCSP responders of verify --fetch: requests sent to the URLs certificates name, as
// GET or POST (pki/ocsp.h), under the fetcher's bounds and address rules (tools/fetch).

#ifndef OSTREL_TOOLS_OSTREL_OCSP_SOURCE_H_
#define OSTREL_TOOLS_OSTREL_OCSP_SOURCE_H_

#include <ctime>
#include <string>
#include <vector>

#include "fetch/http_fetcher.h"
#include "ostrel/fetch_cache.h"
#include "pki/ocsp.h"
#include "pki/sources.h"

namespace ostrel {

// The content type of a response (RFC 6960 A.1).
constexpr char kOcspResponseType[] = "application/ocsp-response";

// Asks responders under policy. What the verifier says verified is kept only in memory for
// the run: an answer is never taken from or written to the disk cache. The cache must
// outlive this (unused for now, null allowed).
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
