// Fetch over libcurl's easy interface: the redirects followed here, one at a time, so that
// each target's scheme is checked and counted before any connection to it, and every
// socket opened by a callback that checks its address first.

#include "fetch/http_fetcher.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "fetch/curl_library.h"

namespace ostrel {
namespace fetch {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* handle) const { Curl().easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { Curl().slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { Curl().url_cleanup(url); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Sets an option that this libcurl must have; one it refuses is a build that cannot keep
// the fetcher's rules.
template <typename Value>
void Set(CURL* handle, CURLoption option, Value value) {
  if (Curl().easy_setopt(handle, option, value) != CURLE_OK) {
    throw std::runtime_error("libcurl refuses option " + std::to_string(option));
  }
}

// The state of one fetch that libcurl's callbacks share.
struct Transfer {
  const FetchPolicy* policy = nullptr;
  CURL* handle = nullptr;
  FetchResult* result = nullptr;
  // Of the current request:
  std::vector<std::pair<std::string, std::string>> header_lines;  // the latest response's
  std::size_t header_bytes = 0;
  bool answered = false;  // a status line came
  bool body_started = false;
  bool headers_too_large = false;
  bool body_too_large = false;
  bool body_refused = false;  // the body of a status other than 200: not read
  bool address_refused = false;
  // An exception thrown inside a callback, carried across libcurl's C frames.
  std::exception_ptr pending;

  void StartRequest() {
    header_lines.clear();
    header_bytes = 0;
    answered = body_started = false;
    headers_too_large = body_too_large = body_refused = address_refused = false;
  }
};

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  try {
    transfer.header_bytes += length;
    if (transfer.header_bytes > transfer.policy->max_header_bytes) {
      transfer.headers_too_large = true;
      return 0;
    }
    if (transfer.body_started) return length;  // trailers: not the response's fields
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
      transfer.header_lines.clear();  // a new response (after a 1xx or a proxy's CONNECT)
      transfer.answered = true;
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      if (!transfer.header_lines.empty()) {
        transfer.header_lines.back().second.append(" ").append(line.substr(1));  // folded
      }
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      transfer.header_lines.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    }
    return length;
  } catch (...) {
    transfer.pending = std::current_exception();
    return 0;
  }
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  try {
    std::vector<unsigned char>& body = transfer.result->body;
    if (!transfer.body_started) {
      transfer.body_started = true;
      long status = 0;
      Curl().easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
      if (status != 200) {
        transfer.body_refused = true;
        return 0;
      }
      curl_off_t announced = -1;
      Curl().easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      if (announced > 0) {
        body.reserve(
            std::min(static_cast<std::size_t>(announced), transfer.policy->max_body_bytes));
      }
    }
    const std::size_t limit = transfer.policy->max_body_bytes;
    if (length > limit - body.size()) {
      transfer.body_too_large = true;
      return 0;
    }
    // Grown by doubling, but never past the limit: memory stays within it.
    if (length > body.capacity() - body.size()) {
      body.reserve(std::min(limit, std::max(body.capacity() * 2, body.size() + length)));
    }
    body.insert(body.end(), data, data + length);
    return length;
  } catch (...) {
    transfer.pending = std::current_exception();
    return 0;
  }
}

// The IPv4 or IPv6 address of a socket address libcurl is about to connect to.
std::optional<IpAddress> AddressOf(const curl_sockaddr& address) {
  sockaddr_storage storage{};
  std::memcpy(&storage, &address.addr, std::min<std::size_t>(address.addrlen, sizeof storage));
  IpAddress ip;
  if (address.family == AF_INET && address.addrlen >= sizeof(sockaddr_in)) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
    std::memcpy(ip.bytes.data(), &in.sin_addr, 4);
    return ip;
  }
  if (address.family == AF_INET6 && address.addrlen >= sizeof(sockaddr_in6)) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    ip.v6 = true;
    std::memcpy(ip.bytes.data(), &in6.sin6_addr, 16);
    return ip;
  }
  return std::nullopt;
}

// Opens the socket of every connection libcurl makes (to a server or a proxy, for the
// first request and for each redirect), after its address passed the rules: a refused
// address gets no socket, so it is never connected to.
curl_socket_t OnOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto& transfer = *static_cast<Transfer*>(user);
  try {
    const std::optional<IpAddress> ip = AddressOf(*address);
    std::optional<AddressRule> rule = AddressRule::kNotInternet;
    if (ip && purpose == CURLSOCKTYPE_IPCXN) rule = RefusingRule(*ip, transfer.policy->addresses);
    if (rule) {
      transfer.address_refused = true;
      transfer.result->refused_address =
          ip ? ip->ToString() : "address family " + std::to_string(address->family);
      transfer.result->refused_rule = *rule;
      return CURL_SOCKET_BAD;
    }
    transfer.result->connected.push_back(ip->ToString());
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  } catch (...) {
    transfer.pending = std::current_exception();
    return CURL_SOCKET_BAD;
  }
}

bool IsSchemeCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// The scheme of url in lower case (RFC 3986: a letter, then letters, digits, '+', '-' or
// '.', then ':'); "" when it has none.
std::string SchemeOf(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      std::isalpha(static_cast<unsigned char>(url[0])) == 0 ||
      !std::all_of(url.begin(), url.begin() + colon, IsSchemeCharacter)) {
    return "";
  }
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

// Whether a request's text holds only printable ASCII, no space: no line break or control
// character to add header lines or cut the URL.
bool IsPrintable(std::string_view text, bool spaces) {
  return std::all_of(text.begin(), text.end(), [spaces](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte > 0x20 && byte < 0x7f) || (spaces && (byte == ' ' || byte == '\t'));
  });
}

// What is wrong with url as a URL to fetch: kRefusedScheme, kInvalidRequest, or nullopt
// when it is an http or https URL with a host ("scheme://" and no third '/', where
// libcurl would take the path for the host) that libcurl parses.
std::optional<FetchOutcome> CheckUrl(const std::string& url) {
  if (!IsPrintable(url, false)) return FetchOutcome::kInvalidRequest;
  const std::string scheme = SchemeOf(url);
  if (scheme.empty()) return FetchOutcome::kInvalidRequest;
  if (scheme != "http" && scheme != "https") return FetchOutcome::kRefusedScheme;
  const std::string_view rest = std::string_view(url).substr(scheme.size() + 1);
  if (rest.substr(0, 2) != "//" || rest.size() == 2 || rest[2] == '/') {
    return FetchOutcome::kInvalidRequest;
  }
  const Url parsed(Curl().url());
  if (!parsed) throw std::bad_alloc();
  if (Curl().url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return FetchOutcome::kInvalidRequest;
  }
  return std::nullopt;
}

// The absolute URL of a redirect's Location from the URL that answered it; nullopt when
// it does not resolve. Any scheme resolves, for CheckUrl to refuse.
std::optional<std::string> Resolve(const std::string& base, const std::string& location) {
  const Url parsed(Curl().url());
  if (!parsed) throw std::bad_alloc();
  if (Curl().url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      Curl().url_set(parsed.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (Curl().url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
  const std::unique_ptr<char, void (*)(void*)> owned(text, Curl().free);
  return std::string(text);
}

bool IsTlsFailure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

// The outcome of a request that libcurl ended with code (not CURLE_OK).
FetchOutcome FailureOutcome(CURLcode code, const Transfer& transfer) {
  if (transfer.body_too_large || transfer.headers_too_large) return FetchOutcome::kTooLarge;
  switch (code) {
    case CURLE_FILESIZE_EXCEEDED:
      return FetchOutcome::kTooLarge;
    case CURLE_OPERATION_TIMEDOUT:
      return FetchOutcome::kTimeout;
    case CURLE_COULDNT_CONNECT:
      return transfer.address_refused ? FetchOutcome::kRefusedAddress
                                      : FetchOutcome::kConnectFailed;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FetchOutcome::kResolveFailed;
    case CURLE_PARTIAL_FILE:
      return FetchOutcome::kIncomplete;
    case CURLE_URL_MALFORMAT:
      return FetchOutcome::kInvalidRequest;
    default:
      return IsTlsFailure(code) ? FetchOutcome::kTlsFailed : FetchOutcome::kOther;
  }
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void CheckPolicy(const FetchPolicy& policy) {
  if (policy.connect_timeout.count() <= 0 || policy.total_timeout.count() <= 0) {
    throw std::invalid_argument("fetch timeouts must be positive");
  }
  if (policy.max_redirects < 0) throw std::invalid_argument("max_redirects must not be negative");
}

// The settings every request of a fetch shares.
void SetUp(CURL* handle, const FetchPolicy& policy, Transfer& transfer, curl_slist* headers,
           char* error_text) {
  Set(handle, CURLOPT_NOSIGNAL, 1L);
  Set(handle, CURLOPT_NOPROGRESS, 1L);
  Set(handle, CURLOPT_ERRORBUFFER, error_text);
  Set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  Set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Set(handle, CURLOPT_FOLLOWLOCATION, 0L);
  Set(handle, CURLOPT_HTTPGET, 1L);
  Set(handle, CURLOPT_HTTP09_ALLOWED, 0L);
  Set(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  Set(handle, CURLOPT_USERAGENT, policy.user_agent.c_str());
  Set(handle, CURLOPT_HTTPHEADER, headers);
  Set(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  Set(handle, CURLOPT_MAXFILESIZE_LARGE,
      static_cast<curl_off_t>(
          std::min<std::size_t>(policy.max_body_bytes, std::numeric_limits<curl_off_t>::max())));
  Set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  Set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  Set(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  Set(handle, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  Set(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!policy.ca_file.empty()) Set(handle, CURLOPT_CAINFO, policy.ca_file.c_str());
  if (policy.proxy) Set(handle, CURLOPT_PROXY, policy.proxy->c_str());
  Set(handle, CURLOPT_HEADERFUNCTION, &OnHeader);
  Set(handle, CURLOPT_HEADERDATA, &transfer);
  Set(handle, CURLOPT_WRITEFUNCTION, &OnBody);
  Set(handle, CURLOPT_WRITEDATA, &transfer);
  Set(handle, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
  Set(handle, CURLOPT_OPENSOCKETDATA, &transfer);
}

}  // namespace

std::string DefaultUserAgent() { return std::string("ostrel/") + OSTREL_FETCH_VERSION; }

namespace {

// A GET, or a POST of post when it is not null.
FetchResult Send(const FetchRequest& request, const FetchPolicy& policy, const PostBody* post) {
  CheckPolicy(policy);
  Curl();  // loads libcurl, or throws naming why it cannot
  const Clock::time_point start = Clock::now();
  FetchResult result;
  result.final_url = request.url;
  const auto finish = [&](FetchOutcome outcome) {
    result.outcome = outcome;
    if (outcome != FetchOutcome::kOk) result.body.clear();
    result.elapsed = Clock::now() - start;
    return std::move(result);
  };

  if (const std::optional<FetchOutcome> wrong = CheckUrl(request.url)) return finish(*wrong);
  List headers;
  const bool conditional = request.if_none_match || request.if_modified_since;
  for (const auto& [name, value] : {std::pair("If-None-Match: ", &request.if_none_match),
                                    std::pair("If-Modified-Since: ", &request.if_modified_since)}) {
    if (!*value) continue;
    if ((*value)->empty() || !IsPrintable(**value, true)) {
      return finish(FetchOutcome::kInvalidRequest);
    }
    curl_slist* longer = Curl().slist_append(headers.get(), (name + **value).c_str());
    if (longer == nullptr) throw std::bad_alloc();
    static_cast<void>(headers.release());
    headers.reset(longer);
  }

  if (post != nullptr) {
    if (post->content_type.empty() || !IsPrintable(post->content_type, true)) {
      return finish(FetchOutcome::kInvalidRequest);
    }
    curl_slist* longer =
        Curl().slist_append(headers.get(), ("Content-Type: " + post->content_type).c_str());
    if (longer == nullptr) throw std::bad_alloc();
    static_cast<void>(headers.release());
    headers.reset(longer);
  }

  const Easy handle(Curl().easy_init());
  if (!handle) throw std::bad_alloc();
  Transfer transfer;
  transfer.policy = &policy;
  transfer.handle = handle.get();
  transfer.result = &result;
  char error_text[CURL_ERROR_SIZE] = {};
  SetUp(handle.get(), policy, transfer, headers.get(), error_text);
  if (post != nullptr) {
    Set(handle.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post->bytes.size()));
    Set(handle.get(), CURLOPT_POSTFIELDS, static_cast<const void*>(post->bytes.data()));
  }

  std::string url = request.url;
  for (;;) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        policy.total_timeout - (Clock::now() - start));
    if (remaining.count() <= 0) return finish(FetchOutcome::kTimeout);
    Set(handle.get(), CURLOPT_URL, url.c_str());
    Set(handle.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    Set(handle.get(), CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::min(policy.connect_timeout, remaining).count()));
    result.final_url = url;
    transfer.StartRequest();
    error_text[0] = '\0';
    const CURLcode code = Curl().easy_perform(handle.get());
    if (transfer.pending) std::rethrow_exception(transfer.pending);

    // The status and fields of this request's answer; those of the one before (a
    // redirect) stay when this one got none.
    long status = 0;
    if (transfer.answered) Curl().easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 0) {
      result.http_status = static_cast<int>(status);
      result.headers = ParseResponseHeaders(transfer.header_lines, std::time(nullptr));
    }
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.body_refused)) {
      result.error_text = error_text[0] != '\0' ? error_text : Curl().easy_strerror(code);
      return finish(FailureOutcome(code, transfer));
    }
    if (status == 200) return finish(FetchOutcome::kOk);
    if (status == 304 && conditional) return finish(FetchOutcome::kNotModified);
    // A redirect's body is not read, so its target is resolved here, not by libcurl.
    const std::optional<std::string> target = IsRedirect(status) && result.headers.location
                                                  ? Resolve(url, *result.headers.location)
                                                  : std::nullopt;
    if (!target) return finish(FetchOutcome::kHttpStatus);
    result.redirect_url = *target;
    if (result.redirects == policy.max_redirects) return finish(FetchOutcome::kTooManyRedirects);
    if (const std::optional<FetchOutcome> wrong = CheckUrl(result.redirect_url)) {
      return finish(*wrong == FetchOutcome::kRefusedScheme ? *wrong : FetchOutcome::kHttpStatus);
    }
    ++result.redirects;
    url = std::move(result.redirect_url);
    result.redirect_url.clear();
  }
}

}  // namespace

FetchResult Fetch(const FetchRequest& request, const FetchPolicy& policy) {
  return Send(request, policy, nullptr);
}

FetchResult Fetch(const FetchRequest& request, const FetchPolicy& policy, const PostBody& post) {
  return Send(request, policy, &post);
}

}  // namespace fetch
}  // namespace ostrel
