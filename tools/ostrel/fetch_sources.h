// What verify --fetch and crl fetch get over HTTP and HTTPS (tools/fetch): the fetch
// options and their bounds, the CRLs and issuers the verifier asks for (pki/sources.h),
// and the verifier's problem for a fetch that gave nothing.

#ifndef OSTREL_TOOLS_OSTREL_FETCH_SOURCES_H_
#define OSTREL_TOOLS_OSTREL_FETCH_SOURCES_H_

#include <openssl/x509.h>

#include <string>
#include <vector>

#include "fetch/http_fetcher.h"
#include "pki/problem.h"
#include "pki/sources.h"

namespace CLI {
class App;
}  // namespace CLI

namespace ostrel {

class FetchCache;

// The fetch options as given.
struct FetchOptions {
  std::string timeout;                // --fetch-timeout: "TOTAL" or "CONNECT,TOTAL" seconds
  bool public_only = false;           // --fetch-public-only
  std::vector<std::string> allow;     // --fetch-allow CIDR (repeatable)
  std::string max_crl_size = "128M";  // --max-crl-size
};

// Adds --fetch-timeout, --fetch-public-only, --fetch-allow and --max-crl-size to app.
void AddFetchOptions(CLI::App& app, FetchOptions& options);

// The names of the options AddFetchOptions adds that were given on app's command line.
std::vector<std::string> FetchOptionsGiven(const CLI::App& app);

// The fetch policy the options ask for; a usage error for a value that is none (a
// timeout that is not a positive number of seconds, a CIDR block that is not one).
fetch::FetchPolicy PolicyOf(const FetchOptions& options);

// The problem of code (kCrlFetchFailed or kIssuerFetchFailed) about url for a fetch under
// policy that gave nothing (result.outcome not kOk).
pki::Problem FailureProblem(pki::ProblemCode code, const std::string& url,
                            const fetch::FetchResult& result, const fetch::FetchPolicy& policy);

// The CRLs and issuers of verify --fetch: fetched under the policy, and, with a cache,
// taken from it while its entries are fresh and kept in it once the verifier says they
// verified. The cache must outlive this.
class FetchingSources final : public pki::CrlSource, public pki::IssuerSource {
 public:
  FetchingSources(fetch::FetchPolicy policy, FetchCache* cache);

  pki::CrlSourceAnswer ForDistributionPoint(const std::string& url) override;
  void Verified(const std::string& url, const OpenSslCrl& crl, X509* signer) override;
  pki::IssuerSourceAnswer ForCaIssuers(const std::string& url) override;
  void Verified(const std::string& url, X509* issuer) override;

 private:
  fetch::FetchPolicy policy_;
  FetchCache* cache_;
};

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_FETCH_SOURCES_H_
