// What verify --fetch and crl fetch get over HTTP and HTTPS (tools/fetch): the fetch and
// cache options and their bounds, the CRLs and issuers the verifier asks for
// (pki/sources.h), through the cache, and the verifier's problem for a fetch that gave
// nothing.

#ifndef OSTREL_TOOLS_OSTREL_FETCH_SOURCES_H_
#define OSTREL_TOOLS_OSTREL_FETCH_SOURCES_H_

#include <openssl/x509.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fetch/http_fetcher.h"
#include "ostrel/fetch_cache.h"
#include "pki/problem.h"
#include "pki/sources.h"

namespace CLI {
class App;
}  // namespace CLI

namespace ostrel {

// The fetch options as given.
struct FetchOptions {
  std::string timeout;                // --fetch-timeout: "TOTAL" or "CONNECT,TOTAL" seconds
  bool public_only = false;           // --fetch-public-only
  std::vector<std::string> allow;     // --fetch-allow CIDR (repeatable)
  std::string max_crl_size = "128M";  // --max-crl-size
};

// The cache options as given.
struct CacheOptions {
  std::string dir;              // --cache-dir; "": FetchCache::DefaultDirectory()
  std::string max_age = "24h";  // --cache-max-age
  std::string max_size = "1G";  // --cache-size
};

// Adds --fetch-timeout, --fetch-public-only, --fetch-allow and, with size, --max-crl-size
// to app.
void AddFetchOptions(CLI::App& app, FetchOptions& options, bool size = true);
// Adds --cache-dir to app, and with limits --cache-max-age and --cache-size.
void AddCacheOptions(CLI::App& app, CacheOptions& options, bool limits);

// The names of the options AddFetchOptions and AddCacheOptions add that were given on
// app's command line.
std::vector<std::string> FetchOptionsGiven(const CLI::App& app);

// The fetch policy the options ask for; a usage error for a value that is none (a
// timeout that is not a positive number of seconds, a CIDR block that is not one).
fetch::FetchPolicy PolicyOf(const FetchOptions& options);

// The cache the options name: the directory checked (FetchCache), made when create is
// set; a usage error for limits that are none, an input error when no directory is named
// and neither XDG_CACHE_HOME nor HOME says where it is.
std::unique_ptr<FetchCache> CacheOf(const CacheOptions& options, bool create);

// The problem of code (kCrlFetchFailed or kIssuerFetchFailed) about url for a fetch under
// policy that gave nothing (result.outcome not kOk).
pki::Problem FailureProblem(pki::ProblemCode code, const std::string& url,
                            const fetch::FetchResult& result, const fetch::FetchPolicy& policy);

// The CRLs and issuers of verify --fetch: fetched under the policy, and, with a cache,
// taken from it while its entries are fresh (asked again with the entry's validators once
// they are not: a 304 keeps the entry) and kept in it once the verifier says they
// verified. A cache that cannot keep something is warned about on standard error; the
// answer stands. The cache must outlive this.
class FetchingSources final : public pki::CrlSource, public pki::IssuerSource {
 public:
  FetchingSources(fetch::FetchPolicy policy, FetchCache* cache);

  pki::CrlSourceAnswer ForDistributionPoint(const std::string& url) override;
  void Verified(const std::string& url, const OpenSslCrl& crl, X509* signer) override;
  pki::IssuerSourceAnswer ForCaIssuers(const std::string& url) override;
  void Verified(const std::string& url, X509* issuer) override;

 private:
  // What a fetch not yet kept answered: for the cache, once it verifies.
  struct Fetched {
    fetch::ResponseHeaders headers;
    std::int64_t at = 0;
  };
  // The fetch of url, conditional on what an entry holds; error gets what stopped it
  // before any request (the fetcher's own failure), and the outcome is then kOther.
  fetch::FetchResult Get(const std::string& url, const CachedEntry& cached, std::string& error);
  void Warn(const std::string& url, const std::string& what);

  fetch::FetchPolicy policy_;
  FetchCache* cache_;
  std::map<std::string, Fetched> crls_;
  std::map<std::string, Fetched> issuers_;
};

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_FETCH_SOURCES_H_
