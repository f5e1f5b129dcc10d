// One bounded HTTP or HTTPS GET of a URL that may come from anyone's certificate (a CRL
// distribution point, an issuer's address), over libcurl: every bound and address rule
// of fetching lives here. The answer is a typed outcome with the body and the response's
// cache fields; words are the caller's business.
//
// Bounds: a connect timeout (for each connection) and a total timeout (for the whole
// fetch, redirects included), a number of redirects, a number of body bytes (counted as
// they arrive, whatever Content-Length says, so memory stays within the limit) and of
// header bytes.
//
// Schemes: http and https only, for the URL and for every redirect (https to http
// included: what is fetched is signed); anything else (file, ftp, ldap, ...) is refused
// before any connection. https verifies the server's certificate and host name against
// the system's CA bundle (or ca_file), TLS 1.2 at least.
//
// Requests: GET, or a POST of a body given (an OCSP request), with the user agent and any
// conditional values, no cookies, no .netrc, no content decoding (the body is the bytes sent). Only
// a 200 answer is a body; the body of any other status is not read. HTTP/0.9 answers are refused
// (kOther).
//
// Addresses: the address of every connection is checked by AddressPolicy's rules when
// the socket is opened, before it connects, so that it is the address actually connected
// to: a name resolving to another address by the time of the connection (DNS rebinding),
// or a redirect to a refused address, is refused the same way, and never connected to.
//
// Proxies: with FetchPolicy::proxy unset, libcurl's proxy environment variables are
// honoured (http_proxy, https_proxy, ALL_PROXY and their upper-case forms but HTTP_PROXY,
// and no_proxy / NO_PROXY). Through a proxy the connection is to the proxy, so the address
// checked is the proxy's: the target's name is resolved by the proxy and CANNOT be checked
// by address here. A proxy is the user's own choice of trust; a service that must keep
// requests off its internal network either runs without one (proxy = "") or makes the
// proxy enforce the same rules. A target that no_proxy excludes is connected to directly,
// and checked.
//
// Fetch() may be called from several threads at once: each call has its own libcurl
// handle, and libcurl is initialised once for the process.

#ifndef OSTREL_TOOLS_FETCH_HTTP_FETCHER_H_
#define OSTREL_TOOLS_FETCH_HTTP_FETCHER_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "fetch/address_rules.h"
#include "fetch/http_headers.h"

namespace ostrel {
namespace fetch {

// "ostrel/<version>".
std::string DefaultUserAgent();

// The bounds and rules of a fetch.
struct FetchPolicy {
  // For each connection (to the server or the proxy, TLS handshake included).
  std::chrono::milliseconds connect_timeout{5000};
  // For the whole fetch, every redirect and the whole body included.
  std::chrono::milliseconds total_timeout{30000};
  // Redirects followed (301, 302, 303, 307, 308); one more is kTooManyRedirects.
  int max_redirects = 3;
  // Body bytes kept; one more is kTooLarge. Large enough for the CRLs of large CAs.
  std::size_t max_body_bytes = std::size_t{128} << 20;
  // Header bytes of the responses to each request (status lines and field lines, any
  // informational response's included); one more is kTooLarge.
  std::size_t max_header_bytes = std::size_t{64} << 10;
  // The addresses that may be connected to.
  AddressPolicy addresses;
  std::string user_agent = DefaultUserAgent();
  // nullopt: libcurl's proxy environment variables (above); "": no proxy whatever the
  // environment says; otherwise the proxy's URL.
  std::optional<std::string> proxy;
  // A file of PEM CA certificates trusted for https in place of the system's bundle; ""
  // for the system's.
  std::string ca_file;
};

// What to fetch. A conditional request (either value given) gets kNotModified when the
// server answers 304.
struct FetchRequest {
  std::string url;                               // http:// or https://
  std::optional<std::string> if_none_match;      // an ETag from an earlier response
  std::optional<std::string> if_modified_since;  // a Last-Modified from an earlier response
};

enum class FetchOutcome {
  kOk,                // 200, and the whole body in body
  kNotModified,       // 304 to a conditional request: what the caller holds is current
  kHttpStatus,        // any other final status (http_status): 404, 500, 204, a 304 asked
                      // for nothing, a 3xx that is no redirect; its body is not read
  kTimeout,           // the connect or total timeout passed
  kTooLarge,          // more than max_body_bytes of body, or max_header_bytes of header
  kIncomplete,        // the connection closed before the body Content-Length announced
  kInvalidRequest,    // the URL does not parse, or a conditional value holds a control
                      // character or line break (which would add header lines)
  kRefusedScheme,     // the URL, or a redirect (redirect_url), is not http or https
  kRefusedAddress,    // a connection to refused_address was refused by refused_rule
  kTooManyRedirects,  // more than max_redirects redirects (redirect_url the one not taken)
  kResolveFailed,     // the host (or the proxy) name does not resolve
  kConnectFailed,     // no connection could be made (refused, unreachable)
  kTlsFailed,         // the TLS handshake or the server's certificate or name failed
  kOther,             // anything else libcurl reports (error_text)
};

// The answer of a fetch. Fields other than those named for an outcome are as they were
// when the fetch stopped: headers and http_status are the last response's, if any.
struct FetchResult {
  FetchOutcome outcome = FetchOutcome::kOther;
  int http_status = 0;  // the last response's status; 0 when none came
  // The URL of the last request (the one after the redirects followed).
  std::string final_url;
  // For kRefusedScheme and kTooManyRedirects after a response, the redirect not followed.
  std::string redirect_url;
  int redirects = 0;  // redirects followed
  // The body: kOk only, empty for every other outcome.
  std::vector<unsigned char> body;
  // The last response's cache fields (for kOk and kNotModified the answer's).
  ResponseHeaders headers;
  // For kRefusedAddress: the address refused (its text) and the rule. Also set when a
  // refused address was passed over for another of the host's addresses that connected;
  // refused_rule means nothing while refused_address is "".
  std::string refused_address;
  AddressRule refused_rule = AddressRule::kLoopback;
  // The addresses connected to (or attempted), in order: only addresses the rules allowed.
  std::vector<std::string> connected;
  // libcurl's words for a failure, for kOther and the network outcomes.
  std::string error_text;
  std::chrono::steady_clock::duration elapsed{};
};

// Fetches request.url by GET under policy. Never throws for what the network or the
// server does; throws std::invalid_argument for a policy that makes no sense (a timeout
// that is not positive, negative redirects), std::bad_alloc, and std::runtime_error when
// libcurl cannot be initialised.
FetchResult Fetch(const FetchRequest& request, const FetchPolicy& policy);

// A body sent with POST in place of the GET (an OCSP request), as content_type.
struct PostBody {
  std::vector<unsigned char> bytes;
  std::string content_type;
};

// Fetch of request with POST of post (a redirect repeats it to the new URL); kInvalidRequest
// for a content type that is empty or holds a control character.
FetchResult Fetch(const FetchRequest& request, const FetchPolicy& policy, const PostBody& post);

}  // namespace fetch
}  // namespace ostrel

#endif  // OSTREL_TOOLS_FETCH_HTTP_FETCHER_H_
