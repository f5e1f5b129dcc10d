// The fetch options, the verifier's sources over the fetcher, and the problems of fetches
// that gave nothing.

#include "ostrel/fetch_sources.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <ctime>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "openssl/shown_text.h"
#include "ostrel/cli.h"
#include "ostrel/error_text.h"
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

void AddFetchOptions(CLI::App& app, FetchOptions& options, bool size) {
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
  if (!size) return;
  app.add_option("--max-crl-size", options.max_crl_size,
                 _("Refuse a fetched answer larger than SIZE bytes (K, M, G: KiB, MiB, GiB)"))
      ->type_name("SIZE")
      ->capture_default_str();
}

void AddCacheOptions(CLI::App& app, CacheOptions& options, bool limits) {
  app.add_option("--cache-dir", options.dir,
                 _("The cache of fetched CRLs and issuers (default $XDG_CACHE_HOME/ostrel, "
                   "or ~/.cache/ostrel)"))
      ->type_name("DIR");
  if (!limits) return;
  app.add_option("--cache-max-age", options.max_age,
                 _("Ask the server again after at most TIME (seconds, or with s, m, h, d), "
                   "whatever its answer allowed"))
      ->type_name("TIME")
      ->capture_default_str();
  app.add_option("--cache-size", options.max_size,
                 _("Keep the cache within SIZE bytes (K, M, G: KiB, MiB, GiB), the least "
                   "recently used going first"))
      ->type_name("SIZE")
      ->capture_default_str();
}

std::vector<std::string> FetchOptionsGiven(const CLI::App& app) {
  std::vector<std::string> given;
  for (const char* name : {"--fetch-timeout", "--fetch-public-only", "--fetch-allow",
                           "--max-crl-size", "--cache-dir", "--cache-max-age", "--cache-size"}) {
    if (app.get_option_no_throw(name) != nullptr && app.count(name) > 0) given.emplace_back(name);
  }
  return given;
}

std::unique_ptr<FetchCache> CacheOf(const CacheOptions& options, bool create) {
  CacheLimits limits;
  // A duration: seconds, or a number with s, m, h or d.
  const std::string& age = options.max_age;
  const std::size_t digits = age.find_first_not_of("0123456789");
  const std::string unit = digits == std::string::npos ? "" : age.substr(digits);
  const std::int64_t scale = unit.empty() || unit == "s" ? 1
                             : unit == "m"               ? 60
                             : unit == "h"               ? 3600
                             : unit == "d"               ? 86400
                                                         : 0;
  if (digits == 0 || scale == 0 || age.size() - unit.size() > 9) {
    UsageError(Format(_("--cache-max-age: '%s' is not a time (seconds, or a number with s, m, h "
                        "or d)"),
                      {age}));
  }
  limits.max_age = std::stoll(age.substr(0, age.size() - unit.size())) * scale;
  limits.max_bytes = ParseByteSize("--cache-size", options.max_size);
  const std::string dir = options.dir.empty() ? FetchCache::DefaultDirectory() : options.dir;
  if (dir.empty()) {
    InputError(
        _("no cache directory: neither XDG_CACHE_HOME nor HOME is set (--cache-dir names "
          "one)"));
  }
  return std::make_unique<FetchCache>(dir, limits, create);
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

fetch::FetchResult FetchingSources::Get(const std::string& url, const CachedEntry& cached,
                                        std::string& error) {
  fetch::FetchRequest request{url, std::nullopt, std::nullopt};
  if (cached.found) {
    request.if_none_match = cached.etag;
    request.if_modified_since = cached.last_modified;
  }
  try {
    return fetch::Fetch(request, policy_);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  fetch::FetchResult failed;
  failed.outcome = fetch::FetchOutcome::kOther;
  failed.error_text = error;
  return failed;
}

void FetchingSources::Warn(const std::string& url, const std::string& what) {
  std::cout.flush();
  std::cerr << "ostrel: "
            << EscapeControls(Format(_("warning: %s is not kept in the cache: %s"), {url, what}))
            << '\n';
}

pki::CrlSourceAnswer FetchingSources::ForDistributionPoint(const std::string& url) {
  pki::CrlSourceAnswer answer;
  const CachedEntry cached = cache_ != nullptr ? cache_->FindCrl(url) : CachedEntry();
  if (cached.found && cached.fresh) {
    answer.indexes.push_back({url, cached.index});
    return answer;
  }
  std::string error;
  fetch::FetchResult result = Get(url, cached, error);
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  if (result.outcome == fetch::FetchOutcome::kNotModified && cached.found) {
    // What the cache holds is still what the server publishes.
    try {
      cache_->RenewCrl(url, result.headers, now);
    } catch (const std::exception& e) {
      Warn(url, e.what());
    }
    answer.indexes.push_back({url, cached.index});
    return answer;
  }
  if (result.outcome != fetch::FetchOutcome::kOk) {
    answer.problem = FailureProblem(pki::ProblemCode::kCrlFetchFailed, url, result, policy_);
    return answer;
  }
  const fetch::ResponseHeaders headers = result.headers;
  try {
    answer.crls.push_back({url, OpenSslCrl(std::move(result.body))});
  } catch (const OstrelException&) {
    answer.problem = FetchProblem(pki::ProblemCode::kCrlFetchFailed, url, FetchFailure::kNotCrl, 0,
                                  headers.content_type.value_or(""));
    return answer;
  }
  crls_[url] = Fetched{headers, now};
  return answer;
}

void FetchingSources::Verified(const std::string& url, const OpenSslCrl& crl, X509* signer) {
  const auto fetched = crls_.find(url);
  if (cache_ == nullptr || fetched == crls_.end()) return;
  const Fetched answered = fetched->second;
  crls_.erase(fetched);
  try {
    cache_->KeepCrl(url, crl, signer, answered.headers, answered.at);
  } catch (const OstrelException& e) {
    Warn(url, ErrorText(e));
  } catch (const std::exception& e) {
    Warn(url, e.what());
  }
}

pki::IssuerSourceAnswer FetchingSources::ForCaIssuers(const std::string& url) {
  pki::IssuerSourceAnswer answer;
  const CachedEntry cached = cache_ != nullptr ? cache_->FindIssuer(url) : CachedEntry();
  if (cached.found && cached.fresh) {
    answer.certs = cached.certs;
    return answer;
  }
  std::string error;
  const fetch::FetchResult result = Get(url, cached, error);
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  if (result.outcome == fetch::FetchOutcome::kNotModified && cached.found) {
    try {
      cache_->RenewIssuer(url, result.headers, now);
    } catch (const std::exception& e) {
      Warn(url, e.what());
    }
    answer.certs = cached.certs;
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
    return answer;
  }
  issuers_[url] = Fetched{result.headers, now};
  return answer;
}

void FetchingSources::Verified(const std::string& url, X509* issuer) {
  const auto fetched = issuers_.find(url);
  if (cache_ == nullptr || fetched == issuers_.end()) return;
  try {
    cache_->KeepIssuer(url, issuer, fetched->second.headers, fetched->second.at);
  } catch (const OstrelException& e) {
    Warn(url, ErrorText(e));
  } catch (const std::exception& e) {
    Warn(url, e.what());
  }
}

}  // namespace ostrel
