// The names of fetch failures, and the problems made of them.

#include "pki/sources.h"

#include <cctype>

namespace ostrel {
namespace pki {

std::string FetchFailureName(int failure) {
  switch (static_cast<FetchFailure>(failure)) {
    case FetchFailure::kSchemeNotFetched:
      return "scheme_not_fetched";
    case FetchFailure::kFetchLimit:
      return "fetch_limit";
    case FetchFailure::kInvalidUrl:
      return "invalid_url";
    case FetchFailure::kHttpStatus:
      return "http_status";
    case FetchFailure::kTimeout:
      return "timeout";
    case FetchFailure::kTooLarge:
      return "too_large";
    case FetchFailure::kIncomplete:
      return "incomplete";
    case FetchFailure::kRefusedAddress:
      return "refused_address";
    case FetchFailure::kTooManyRedirects:
      return "too_many_redirects";
    case FetchFailure::kRefusedRedirect:
      return "refused_redirect";
    case FetchFailure::kResolveFailed:
      return "resolve_failed";
    case FetchFailure::kConnectFailed:
      return "connect_failed";
    case FetchFailure::kTlsFailed:
      return "tls_failed";
    case FetchFailure::kNotCrl:
      return "not_a_crl";
    case FetchFailure::kNotCertificate:
      return "not_a_certificate";
    case FetchFailure::kNotIssuer:
      return "not_the_issuer";
    case FetchFailure::kOther:
      return "other";
  }
  return std::to_string(failure);
}

bool IsFetchedScheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

Problem FetchProblem(ProblemCode code, const std::string& url, FetchFailure failure,
                     long long limit, const std::string& detail) {
  Problem problem;
  problem.code = code;
  problem.value = static_cast<long long>(failure);
  problem.limit = limit;
  problem.detail = detail;
  if (code == ProblemCode::kCrlFetchFailed) problem.crl = url;
  problem.urls = {url};
  return problem;
}

}  // namespace pki
}  // namespace ostrel
