// The fetch options, the verifier's sources over the fetcher, and the problems of fetches
// that gave nothing.

#include "ostrel/fetch_sources.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "ostrel/cli.h"
#include "ostrel/i18n.h"
#include "ostrel/pki_inputs.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::OstrelException;
using pki::FetchFailure;
using pki::FetchProblem;

// A number of seconds (decimals allowed) as milliseconds; 0 when text is none or not
// positive.
long long Milliseconds(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return 0;
  try {
    std::size_t used = 0;
    const double seconds = std::stod(text, &used);
    if (used != text.size() || !(seconds > 0) || seconds > 86400) return 0;
    return std::max(1LL, std::llround(seconds * 1000));
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

void AddFetchOptions(CLI::App& app, FetchOptions& options) {
  app.add_option("--fetch-timeout", options.timeout,
                 _("Give up a fetch after SECONDS in all (default 30), or CONNECT,TOTAL "
                   "seconds (connecting: default 5)"))
      ->type_name("SECONDS");
  app.add_flag("--fetch-public-only", options.public_only,
               _("Fetch from public addresses only: no private, shared or reserved ones"));
  app.add_option("--fetch-allow", options.allow,
                 _("Allow fetching from the addresses of this CIDR block, whatever the rules "
                   "(repeatable)"))
      ->type_name("CIDR")
      ->allow_extra_args(false);
  app.add_option("--max-crl-size", options.max_crl_size,
                 _("Refuse a fetched answer larger than SIZE bytes (K, M, G: KiB, MiB, GiB)"))
      ->type_name("SIZE")
      ->capture_default_str();
}

std::vector<std::string> FetchOptionsGiven(const CLI::App& app) {
  std::vector<std::string> given;
  for (const char* name :
       {"--fetch-timeout", "--fetch-public-only", "--fetch-allow", "--max-crl-size"}) {
    if (app.count(name) > 0) given.emplace_back(name);
  }
  return given;
}

fetch::FetchPolicy PolicyOf(const FetchOptions& options) {
  fetch::FetchPolicy policy;
  if (!options.timeout.empty()) {
    const std::size_t comma = options.timeout.find(',');
    const long long total = Milliseconds(
        comma == std::string::npos ? options.timeout : options.timeout.substr(comma + 1));
    const long long connect = comma == std::string::npos
                                  ? std::min<long long>(5000, total)
                                  : Milliseconds(options.timeout.substr(0, comma));
    if (total == 0 || connect == 0) {
      UsageError(Format(_("--fetch-timeout: '%s' is not SECONDS or CONNECT,TOTAL (positive "
                          "numbers of seconds)"),
                        {options.timeout}));
    }
    policy.connect_timeout = std::chrono::milliseconds(connect);
    policy.total_timeout = std::chrono::milliseconds(total);
  }
  policy.addresses.public_only = options.public_only;
  for (const std::string& block : options.allow) {
    try {
      policy.addresses.allow.push_back(fetch::ParseCidr(block));
    } catch (const fetch::CidrError& e) {
      UsageError(Format(_("--fetch-allow: '%s' is not a CIDR block (ADDRESS/LENGTH, with no "
                          "bits set past the length)"),
                        {e.Text()}));
    }
  }
  policy.max_body_bytes = ParseByteSize("--max-crl-size", options.max_crl_size);
  return policy;
}

pki::Problem FailureProblem(pki::ProblemCode code, const std::string& url,
                            const fetch::FetchResult& result, const fetch::FetchPolicy& policy) {
  using O = fetch::FetchOutcome;
  switch (result.outcome) {
    case O::kHttpStatus:
    case O::kNotModified:
      return FetchProblem(code, url, FetchFailure::kHttpStatus, result.http_status);
    case O::kTimeout:
      return FetchProblem(code, url, FetchFailure::kTimeout, policy.total_timeout.count());
    case O::kTooLarge:
      return FetchProblem(code, url, FetchFailure::kTooLarge,
                          static_cast<long long>(policy.max_body_bytes));
    case O::kIncomplete:
      return FetchProblem(code, url, FetchFailure::kIncomplete);
    case O::kInvalidRequest:
      return FetchProblem(code, url, FetchFailure::kInvalidUrl);
    case O::kRefusedScheme:
      return result.redirect_url.empty()
                 ? FetchProblem(code, url, FetchFailure::kSchemeNotFetched)
                 : FetchProblem(code, url, FetchFailure::kRefusedRedirect, 0, result.redirect_url);
    case O::kRefusedAddress:
      // Loopback, link-local, unspecified and non-Internet addresses are always refused;
      // the others only when just public addresses are allowed.
      return FetchProblem(code, url, FetchFailure::kRefusedAddress,
                          result.refused_rule >= fetch::AddressRule::kPrivate ? 1 : 0,
                          result.refused_address);
    case O::kTooManyRedirects:
      return FetchProblem(code, url, FetchFailure::kTooManyRedirects, policy.max_redirects,
                          result.redirect_url);
    case O::kResolveFailed:
      return FetchProblem(code, url, FetchFailure::kResolveFailed);
    case O::kConnectFailed:
      return FetchProblem(code, url, FetchFailure::kConnectFailed, 0, result.error_text);
    case O::kTlsFailed:
      return FetchProblem(code, url, FetchFailure::kTlsFailed, 0, result.error_text);
    case O::kOk:
    case O::kOther:
      break;
  }
  return FetchProblem(code, url, FetchFailure::kOther, 0, result.error_text);
}

FetchingSources::FetchingSources(fetch::FetchPolicy policy, FetchCache* cache)
    : policy_(std::move(policy)), cache_(cache) {}

pki::CrlSourceAnswer FetchingSources::ForDistributionPoint(const std::string& url) {
  pki::CrlSourceAnswer answer;
  fetch::FetchResult result;
  try {
    result = fetch::Fetch(fetch::FetchRequest{url, {}, {}}, policy_);
  } catch (const std::runtime_error& e) {
    answer.problem =
        FetchProblem(pki::ProblemCode::kCrlFetchFailed, url, FetchFailure::kOther, 0, e.what());
    return answer;
  }
  if (result.outcome != fetch::FetchOutcome::kOk) {
    answer.problem = FailureProblem(pki::ProblemCode::kCrlFetchFailed, url, result, policy_);
    return answer;
  }
  try {
    answer.crls.push_back({url, OpenSslCrl(std::move(result.body))});
  } catch (const OstrelException&) {
    answer.problem = FetchProblem(pki::ProblemCode::kCrlFetchFailed, url, FetchFailure::kNotCrl, 0,
                                  result.headers.content_type.value_or(""));
  }
  return answer;
}

void FetchingSources::Verified(const std::string& /*url*/, const OpenSslCrl& /*crl*/,
                               X509* /*signer*/) {}

pki::IssuerSourceAnswer FetchingSources::ForCaIssuers(const std::string& url) {
  pki::IssuerSourceAnswer answer;
  fetch::FetchResult result;
  try {
    result = fetch::Fetch(fetch::FetchRequest{url, {}, {}}, policy_);
  } catch (const std::runtime_error& e) {
    answer.problem =
        FetchProblem(pki::ProblemCode::kIssuerFetchFailed, url, FetchFailure::kOther, 0, e.what());
    return answer;
  }
  if (result.outcome != fetch::FetchOutcome::kOk) {
    answer.problem = FailureProblem(pki::ProblemCode::kIssuerFetchFailed, url, result, policy_);
    return answer;
  }
  try {
    answer.certs = DecodeCertificates(result.body);
  } catch (const OstrelException&) {
    answer.problem =
        FetchProblem(pki::ProblemCode::kIssuerFetchFailed, url, FetchFailure::kNotCertificate);
  }
  return answer;
}

void FetchingSources::Verified(const std::string& /*url*/, X509* /*issuer*/) {}

}  // namespace ostrel
