// OCSP requests of verify --fetch over HTTP and HTTPS.

#include "ostrel/ocsp_source.h"

#include <algorithm>
#include <utility>

#include "ostrel/fetch_sources.h"

namespace ostrel {

OcspFetchingSource::OcspFetchingSource(fetch::FetchPolicy policy, FetchCache* cache)
    : policy_(std::move(policy)), cache_(cache) {
  // An OCSP response is small: no answer of a responder needs the bound of a CRL.
  policy_.max_body_bytes = std::min<std::size_t>(policy_.max_body_bytes, 1 << 20);
}

pki::OcspSourceAnswer OcspFetchingSource::ForResponder(const std::string& url,
                                                       const pki::OcspRequest& request) {
  pki::OcspSourceAnswer answer;
  const pki::OcspHttpRequest http = pki::OcspHttpRequestFor(url, request.der);
  const fetch::FetchRequest fetch_request{http.url, std::nullopt, std::nullopt};
  fetch::FetchResult result;
  try {
    result = http.post ? fetch::Fetch(fetch_request, policy_,
                                      fetch::PostBody{http.body, pki::kOcspRequestType})
                       : fetch::Fetch(fetch_request, policy_);
  } catch (const std::exception& e) {
    answer.problem = pki::FetchProblem(pki::ProblemCode::kOcspFetchFailed, url,
                                       pki::FetchFailure::kOther, 0, e.what());
    return answer;
  }
  if (result.outcome != fetch::FetchOutcome::kOk) {
    answer.problem = FailureProblem(pki::ProblemCode::kOcspFetchFailed, url, result, policy_);
    return answer;
  }
  answer.der = std::move(result.body);
  return answer;
}

void OcspFetchingSource::Verified(const std::string& /*url*/, const pki::OcspRequest& /*request*/,
                                  const std::vector<unsigned char>& /*der*/,
                                  std::time_t /*next_update*/) {
  static_cast<void>(cache_);
}

}  // namespace ostrel
