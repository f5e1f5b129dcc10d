// OCSP requests of verify --fetch over HTTP and HTTPS, and the answers the cache keeps.

#include "ostrel/ocsp_source.h"

#include <openssl/evp.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <iostream>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "openssl/shown_text.h"
#include "ostrel/error_text.h"
#include "ostrel/fetch_sources.h"
#include "ostrel/i18n.h"

namespace ostrel {
namespace {

// The cache's key of an answer: the responder's URL and the SHA-256 of the request asked of
// it (its CertID, as no nonce is sent when an answer may be kept).
std::string CacheKey(const std::string& url, const std::vector<unsigned char>& request) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(request.data(), request.size(), digest, &size, EVP_sha256(), nullptr);
  static const char kDigits[] = "0123456789abcdef";
  std::string key = url + "#";
  for (unsigned int i = 0; i < size; ++i) {
    key += kDigits[digest[i] >> 4];
    key += kDigits[digest[i] & 0x0F];
  }
  return key;
}

}  // namespace

OcspFetchingSource::OcspFetchingSource(fetch::FetchPolicy policy, FetchCache* cache)
    : policy_(std::move(policy)), cache_(cache) {
  // An OCSP response is small: no answer of a responder needs the bound of a CRL.
  policy_.max_body_bytes = std::min<std::size_t>(policy_.max_body_bytes, kOcspMaxResponse);
}

pki::OcspSourceAnswer OcspFetchingSource::ForResponder(const std::string& url,
                                                       const pki::OcspRequest& request) {
  pki::OcspSourceAnswer answer;
  if (cache_ != nullptr && request.nonce.empty()) {
    CachedEntry cached = cache_->FindOcsp(CacheKey(url, request.der));
    if (cached.found && cached.fresh) {
      answer.der = std::move(cached.der);
      answer.cached = true;
      return answer;
    }
  }
  const pki::OcspHttpRequest http = pki::OcspHttpRequestFor(url, request.der);
  const fetch::FetchRequest fetch_request{http.url, std::nullopt, std::nullopt};
  fetch::FetchResult result;
  try {
    result = http.post ? fetch::Fetch(fetch_request, policy_,
                                      fetch::PostBody{http.body, pki::kOcspRequestType})
                       : fetch::Fetch(fetch_request, policy_);
  } catch (const std::runtime_error& e) {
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

void OcspFetchingSource::Verified(const std::string& url, const pki::OcspRequest& request,
                                  const std::vector<unsigned char>& der, std::time_t next_update) {
  if (cache_ == nullptr || !request.nonce.empty()) return;
  std::string failure;
  try {
    cache_->KeepOcsp(CacheKey(url, request.der), der, next_update, std::time(nullptr));
  } catch (const OstrelSDK::Common::OstrelException& e) {
    failure = ErrorText(e);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty()) return;
  std::cout.flush();
  std::cerr << "ostrel: "
            << EscapeControls(Format(_("warning: %s is not kept in the cache: %s"), {url, failure}))
            << '\n';
}

}  // namespace ostrel
