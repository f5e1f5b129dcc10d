// The fetcher against servers the tests start on 127.0.0.1 (fetch_server.py): outcomes,
// bounds, redirects, conditional requests, cache fields, TLS, proxies and the address
// rules at connect time. No other address is ever connected to: those the tests name
// (169.254.169.254, 127.0.0.2, ::1, 0.0.0.0) must be refused before any connection.

#include "fetch/http_fetcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fetch_test_server.h"

namespace ostrel {
namespace fetch {
namespace {

using fetch_test::LocalServer;
using fetch_test::Logged;
using std::chrono::milliseconds;

}  // namespace

// Outcomes and rules by number in failure messages.
void PrintTo(FetchOutcome outcome, std::ostream* out) {
  *out << "outcome " << static_cast<int>(outcome);
}
void PrintTo(AddressRule rule, std::ostream* out) { *out << "rule " << static_cast<int>(rule); }

namespace {

void RunShell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

class HttpFetcherTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // What the environment says of proxies would change where the requests go.
    for (const char* name : kProxyVariables) ::unsetenv(name);
    char pattern[] = "/tmp/http_fetcher_test.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = new std::string(pattern);
    // Bytes of every value, as a DER file has them.
    body_ = new std::vector<unsigned char>();
    for (int i = 0; i < 3000; ++i) body_->push_back(static_cast<unsigned char>((i * 7) ^ (i >> 8)));
    std::ofstream(*dir_ + "/body.der", std::ios::binary)
        .write(reinterpret_cast<const char*>(body_->data()),
               static_cast<std::streamsize>(body_->size()));
    // A self-signed server certificate for 127.0.0.1, and one for a name only.
    for (const auto& [name, san] :
         {std::pair<std::string, std::string>("ip", "IP:127.0.0.1"),
          std::pair<std::string, std::string>("name", "DNS:fetch.test")}) {
      RunShell(
          "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "
          "/CN=fetch-test"
          " -addext subjectAltName=" +
          san + " -keyout " + *dir_ + "/" + name + ".key -out " + *dir_ + "/" + name +
          ".pem 2>/dev/null");
    }
    server_ = new LocalServer(*dir_ + "/body.der");
    tls_ip_ = new LocalServer(*dir_ + "/body.der", {*dir_ + "/ip.pem", *dir_ + "/ip.key"});
    tls_name_ = new LocalServer(*dir_ + "/body.der", {*dir_ + "/name.pem", *dir_ + "/name.key"});
  }
  static void TearDownTestSuite() {
    delete tls_name_;
    delete tls_ip_;
    delete server_;
    std::filesystem::remove_all(*dir_);
    delete body_;
    delete dir_;
  }
  void SetUp() override { server_->Reset(); }
  void TearDown() override {
    for (const char* name : kProxyVariables) ::unsetenv(name);
  }

  // The test servers' addresses allowed, short timeouts.
  static FetchPolicy LocalPolicy() {
    FetchPolicy policy;
    policy.addresses.allow = {ParseCidr("127.0.0.0/8")};
    policy.connect_timeout = milliseconds(5000);
    policy.total_timeout = milliseconds(10000);
    return policy;
  }
  static FetchResult Get(const std::string& url, const FetchPolicy& policy = LocalPolicy()) {
    return Fetch(FetchRequest{url, std::nullopt, std::nullopt}, policy);
  }

  static std::string* dir_;
  static std::vector<unsigned char>* body_;
  static LocalServer* server_;
  static LocalServer* tls_ip_;
  static LocalServer* tls_name_;
};

std::string* HttpFetcherTest::dir_ = nullptr;
std::vector<unsigned char>* HttpFetcherTest::body_ = nullptr;
LocalServer* HttpFetcherTest::server_ = nullptr;
LocalServer* HttpFetcherTest::tls_ip_ = nullptr;
LocalServer* HttpFetcherTest::tls_name_ = nullptr;

// What one fetch from the plain server must answer.
struct OutcomeCase {
  const char* name;
  std::string path;  // "{origin}" stands for the server's "http://127.0.0.1:PORT"
  FetchOutcome outcome;
  int http_status;           // of the last response (0: none)
  std::size_t requests;      // the server saw this many
  int redirects;             // followed
  std::string redirect_url;  // not followed; "{origin}" as above
  int max_redirects = 3;
  std::size_t max_body_bytes = 100000;
  const char* allow = "127.0.0.0/8";
};

std::string Expand(std::string text, const std::string& origin) {
  const std::string key = "{origin}";
  for (std::size_t at; (at = text.find(key)) != std::string::npos;)
    text.replace(at, key.size(), origin);
  return text;
}

TEST_F(HttpFetcherTest, OutcomesMatchTable) {
  using O = FetchOutcome;
  const OutcomeCase cases[] = {
      {"Body", "/body", O::kOk, 200, 1, 0, ""},
      {"NotFound", "/status/404", O::kHttpStatus, 404, 1, 0, ""},
      {"ServerError", "/status/500", O::kHttpStatus, 500, 1, 0, ""},
      {"NoContent", "/status/204", O::kHttpStatus, 204, 1, 0, ""},
      {"PartialContent", "/status/206", O::kHttpStatus, 206, 1, 0, ""},
      {"MultipleChoicesIsNoRedirect", "/status/300", O::kHttpStatus, 300, 1, 0, ""},
      {"EndlessErrorBodyUnread", "/endless-404", O::kHttpStatus, 404, 1, 0, ""},
      {"NotModifiedUnasked", "/always304", O::kHttpStatus, 304, 1, 0, ""},
      {"ChainWithinLimit", "/chain/3", O::kOk, 200, 4, 3, ""},
      {"ChainPastLimit", "/chain/4", O::kTooManyRedirects, 302, 4, 3, "{origin}/chain/0"},
      {"NoRedirectsAllowed", "/chain/1", O::kTooManyRedirects, 302, 1, 0, "{origin}/chain/0", 0},
      {"Loop", "/loop", O::kTooManyRedirects, 302, 4, 3, "{origin}/loop"},
      {"RelativeRedirect", "/to?u=/body", O::kOk, 200, 2, 1, ""},
      {"SchemeRelativeRedirect", "/to?u=//127.0.0.1:{port}/body", O::kOk, 200, 2, 1, ""},
      {"RedirectToNotFound", "/to?u=/status/404", O::kHttpStatus, 404, 2, 1, ""},
      {"RedirectToFile", "/to?u=file:///etc/passwd", O::kRefusedScheme, 302, 1, 0,
       "file:///etc/passwd"},
      {"RedirectToLdap", "/to?u=ldap://127.0.0.1/cn=x", O::kRefusedScheme, 302, 1, 0,
       "ldap://127.0.0.1/cn=x"},
      {"RedirectToFtp", "/to?u=ftp://127.0.0.1/x", O::kRefusedScheme, 302, 1, 0,
       "ftp://127.0.0.1/x"},
      {"UnsizedBodyAtLimit", "/body-unsized", O::kOk, 200, 1, 0, "", 3, 3000},
      {"UnsizedBodyPastLimit", "/body-unsized", O::kTooLarge, 200, 1, 0, "", 3, 2999},
      {"SizedBodyPastLimit", "/body", O::kTooLarge, 200, 1, 0, "", 3, 2999},
      {"EndlessBody", "/endless", O::kTooLarge, 200, 1, 0, ""},
      {"EndlessChunkedBody", "/endless-chunked", O::kTooLarge, 200, 1, 0, ""},
      {"ContentLengthShorterThanBody", "/short-length", O::kOk, 200, 1, 0, ""},
      {"ContentLengthLongerThanBody", "/long-length", O::kIncomplete, 200, 1, 0, ""},
      {"ContentLengthPastLimit", "/huge-length", O::kTooLarge, 200, 1, 0, ""},
      {"HeadersPastLimit", "/many-headers", O::kTooLarge, 200, 1, 0, ""},
      {"NoHttpAnswer", "/garbage", O::kOther, 0, 1, 0, ""},
      // The rules at connect time, for a redirect's target.
      {"RedirectToMetadataAddress", "/to?u=http://169.254.169.254/latest/meta-data/",
       O::kRefusedAddress, 302, 1, 1, ""},
      {"RedirectToOtherLoopback", "/to?u=http://127.0.0.2:{port}/body", O::kRefusedAddress, 302, 1,
       1, "", 3, 100000, "127.0.0.1/32"},
      {"RedirectToHexLoopback", "/to?u=http://0x7f000002:{port}/body", O::kRefusedAddress, 302, 1,
       1, "", 3, 100000, "127.0.0.1/32"},
      {"RedirectToUnspecified", "/to?u=http://0.0.0.0:{port}/body", O::kRefusedAddress, 302, 1, 1,
       ""},
      {"RedirectToV6Loopback", "/to?u=http://[::1]:{port}/body", O::kRefusedAddress, 302, 1, 1, ""},
      {"RedirectToMappedLoopback", "/to?u=http://[::ffff:127.0.0.2]:{port}/body",
       O::kRefusedAddress, 302, 1, 1, "", 3, 100000, "127.0.0.1/32"},
  };
  const std::string origin = server_->Origin();
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    FetchPolicy policy = LocalPolicy();
    policy.max_redirects = c.max_redirects;
    policy.max_body_bytes = c.max_body_bytes;
    policy.addresses.allow = {ParseCidr(c.allow)};
    std::string path = c.path;
    for (std::size_t at; (at = path.find("{port}")) != std::string::npos;) {
      path.replace(at, 6, std::to_string(server_->Port()));
    }
    const FetchResult result = Get(origin + path, policy);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.http_status, c.http_status);
    EXPECT_EQ(server_->Log().size(), c.requests);
    EXPECT_EQ(result.redirects, c.redirects);
    EXPECT_EQ(result.redirect_url, Expand(c.redirect_url, origin));
    if (c.outcome == O::kOk) {
      EXPECT_FALSE(result.body.empty());
    } else {
      EXPECT_TRUE(result.body.empty());
    }
    // Only the server's own address was ever connected to.
    for (const std::string& address : result.connected) EXPECT_EQ(address, "127.0.0.1");
  }
}

TEST_F(HttpFetcherTest, BodiesAreTheServedBytes) {
  for (const char* path : {"/body", "/body-unsized", "/chain/2"}) {
    SCOPED_TRACE(path);
    const FetchResult result = Get(server_->Url(path));
    ASSERT_EQ(result.outcome, FetchOutcome::kOk);
    EXPECT_EQ(result.body, *body_);
    EXPECT_EQ(result.final_url,
              server_->Url(std::string(path).substr(0, 6) == "/chain" ? "/chain/0" : path));
  }
  const FetchResult declared = Get(server_->Url("/short-length"));
  EXPECT_EQ(declared.body, std::vector<unsigned char>(16, 'A'));
}

TEST_F(HttpFetcherTest, RefusedAddressIsNeverConnected) {
  struct Case {
    const char* name;
    std::string target;
    std::string address;
    AddressRule rule;
  };
  const Case cases[] = {
      {"CloudMetadata", "http://169.254.169.254/latest/meta-data/", "169.254.169.254",
       AddressRule::kLinkLocal},
      {"V6LinkLocal", "http://[fe80::1]/", "fe80::1", AddressRule::kLinkLocal},
      {"Unspecified", "http://0.0.0.0:" + std::to_string(server_->Port()) + "/body", "0.0.0.0",
       AddressRule::kUnspecified},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    // Long timeouts: a refusal arrives at once, not when a connection attempt gives up.
    FetchPolicy policy = LocalPolicy();
    policy.connect_timeout = milliseconds(20000);
    policy.total_timeout = milliseconds(25000);
    const FetchResult result = Get(server_->Url("/to?u=" + c.target), policy);
    EXPECT_EQ(result.outcome, FetchOutcome::kRefusedAddress);
    EXPECT_EQ(result.refused_address, c.address);
    EXPECT_EQ(result.refused_rule, c.rule);
    EXPECT_EQ(result.final_url, c.target);
    // The last answer is the redirect's.
    EXPECT_EQ(result.http_status, 302);
    EXPECT_EQ(result.headers.location, c.target);
    EXPECT_EQ(result.connected, std::vector<std::string>{"127.0.0.1"});
    EXPECT_LT(result.elapsed, policy.connect_timeout / 2);
    ASSERT_EQ(server_->Log().size(), 1u);  // the redirect only
  }
}

TEST_F(HttpFetcherTest, DefaultPolicyRefusesThisMachine) {
  struct Case {
    const char* name;
    bool public_only;
    const char* allow;  // "" none
    FetchOutcome outcome;
  };
  const Case cases[] = {
      {"Default", false, "", FetchOutcome::kRefusedAddress},
      {"PublicOnly", true, "", FetchOutcome::kRefusedAddress},
      {"OtherBlockAllowed", false, "10.0.0.0/8", FetchOutcome::kRefusedAddress},
      {"NeighbourAllowed", false, "127.0.0.2/32", FetchOutcome::kRefusedAddress},
      {"ServerAllowed", false, "127.0.0.1/32", FetchOutcome::kOk},
      {"AllowBeatsPublicOnly", true, "127.0.0.0/8", FetchOutcome::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    FetchPolicy policy;
    policy.addresses.public_only = c.public_only;
    if (*c.allow != '\0') policy.addresses.allow = {ParseCidr(c.allow)};
    const FetchResult result = Get(server_->Url("/body"), policy);
    EXPECT_EQ(result.outcome, c.outcome);
    const bool refused = c.outcome == FetchOutcome::kRefusedAddress;
    EXPECT_EQ(server_->Log().size(), refused ? 0u : 1u);
    EXPECT_EQ(result.connected.empty(), refused);
    if (refused) {
      EXPECT_EQ(result.refused_address, "127.0.0.1");
      EXPECT_EQ(result.refused_rule, AddressRule::kLoopback);
    }
  }
}

TEST_F(HttpFetcherTest, ConditionalRequests) {
  struct Case {
    const char* name;
    std::optional<std::string> if_none_match;
    std::optional<std::string> if_modified_since;
    FetchOutcome outcome;
  };
  const Case cases[] = {
      {"MatchingTag", "\"v1\"", std::nullopt, FetchOutcome::kNotModified},
      {"OneOfTags", "\"v0\", \"v1\"", std::nullopt, FetchOutcome::kNotModified},
      {"OtherTag", "\"v0\"", std::nullopt, FetchOutcome::kOk},
      {"SameTime", std::nullopt, "Sun, 06 Nov 1994 08:49:37 GMT", FetchOutcome::kNotModified},
      {"EarlierTime", std::nullopt, "Sat, 05 Nov 1994 08:49:37 GMT", FetchOutcome::kOk},
      {"TagDecidesOverTime", "\"v0\"", "Sun, 06 Nov 1994 08:49:37 GMT", FetchOutcome::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    const FetchResult result = Fetch(
        FetchRequest{server_->Url("/body"), c.if_none_match, c.if_modified_since}, LocalPolicy());
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.body.empty(), c.outcome == FetchOutcome::kNotModified);
    EXPECT_EQ(result.headers.etag, "\"v1\"");
    const std::vector<Logged> log = server_->Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].if_none_match, c.if_none_match.value_or(""));
    EXPECT_EQ(log[0].if_modified_since, c.if_modified_since.value_or(""));
    EXPECT_EQ(log[0].user_agent, std::string("ostrel/") + OSTREL_EXPECTED_VERSION);
  }
}

TEST_F(HttpFetcherTest, CacheFieldsOfTheAnswer) {
  const FetchResult result = Get(server_->Url("/chain/1"));
  ASSERT_EQ(result.outcome, FetchOutcome::kOk);
  const ResponseHeaders& headers = result.headers;
  EXPECT_EQ(headers.etag, "\"v1\"");
  ASSERT_TRUE(headers.last_modified);
  EXPECT_EQ(headers.last_modified->text, "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(headers.last_modified->time, 784111777);
  ASSERT_TRUE(headers.expires);
  EXPECT_EQ(headers.expires->time, 2114380800);  // 2037-01-01
  ASSERT_TRUE(headers.date);
  EXPECT_EQ(headers.date->time, 1445412480);  // 2015-10-21 07:28:00
  EXPECT_EQ(headers.content_type, "application/pkix-crl");
  EXPECT_TRUE(headers.has_cache_control);
  EXPECT_EQ(headers.cache_control.max_age, 600);
  EXPECT_TRUE(headers.cache_control.no_cache);
  EXPECT_FALSE(headers.cache_control.no_store);

  // A field folded over two lines is read whole.
  const FetchResult folded = Get(server_->Url("/folded"));
  ASSERT_EQ(folded.outcome, FetchOutcome::kOk);
  EXPECT_EQ(folded.headers.cache_control.max_age, 600);
  EXPECT_TRUE(folded.headers.cache_control.no_store);

  // A response without them (the redirect's fields are not the answer's).
  const FetchResult plain = Get(server_->Url("/to?u=/status/404"));
  EXPECT_FALSE(plain.headers.etag);
  EXPECT_FALSE(plain.headers.last_modified);
  EXPECT_FALSE(plain.headers.has_cache_control);
}

TEST_F(HttpFetcherTest, TimeoutsStopWaiting) {
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {{"NoBodyAfterHeaders", "/slow"}, {"NoAnswer", "/silent"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FetchPolicy policy = LocalPolicy();
    policy.total_timeout = milliseconds(1000);
    const FetchResult result = Get(server_->Url(c.path), policy);
    EXPECT_EQ(result.outcome, FetchOutcome::kTimeout);
    EXPECT_TRUE(result.body.empty());
  }
}

TEST_F(HttpFetcherTest, ConnectTimeoutBoundsEachConnection) {
  // A listening socket whose queue is full: the kernel drops further connection requests,
  // so a connection attempt hangs.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  FetchPolicy policy = LocalPolicy();
  policy.connect_timeout = milliseconds(300);
  policy.total_timeout = milliseconds(20000);
  const FetchResult result =
      Get("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", policy);
  EXPECT_EQ(result.outcome, FetchOutcome::kTimeout);
  EXPECT_LT(result.elapsed, policy.total_timeout / 2);
  for (const int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST_F(HttpFetcherTest, ClosedPortIsConnectFailure) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);  // bound, never listening: nothing there
  const FetchResult result =
      Get("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
  EXPECT_EQ(result.outcome, FetchOutcome::kConnectFailed);
  EXPECT_EQ(result.connected, std::vector<std::string>{"127.0.0.1"});
  EXPECT_FALSE(result.error_text.empty());
}

TEST_F(HttpFetcherTest, RequestsRefusedBeforeAnyConnection) {
  struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> if_none_match;
    FetchOutcome outcome;
  };
  const std::string origin = server_->Origin();
  const Case cases[] = {
      {"File", "file:///etc/passwd", std::nullopt, FetchOutcome::kRefusedScheme},
      {"Ftp", "ftp://127.0.0.1/crl", std::nullopt, FetchOutcome::kRefusedScheme},
      {"Ldap", "ldap://127.0.0.1/cn=CA?certificateRevocationList", std::nullopt,
       FetchOutcome::kRefusedScheme},
      {"Gopher", "gopher://127.0.0.1/", std::nullopt, FetchOutcome::kRefusedScheme},
      {"NoScheme", "127.0.0.1/body", std::nullopt, FetchOutcome::kInvalidRequest},
      {"Empty", "", std::nullopt, FetchOutcome::kInvalidRequest},
      {"Space", origin + "/bo dy", std::nullopt, FetchOutcome::kInvalidRequest},
      {"LineBreakInUrl", origin + "/body\r\nX-Injected: 1", std::nullopt,
       FetchOutcome::kInvalidRequest},
      {"LineBreakInTag", origin + "/body", "\"v1\"\r\nX-Injected: 1",
       FetchOutcome::kInvalidRequest},
      {"EmptyTag", origin + "/body", "", FetchOutcome::kInvalidRequest},
      {"NoHost", "http:///body", std::nullopt, FetchOutcome::kInvalidRequest},
      {"EmptyAuthority", "http://", std::nullopt, FetchOutcome::kInvalidRequest},
      {"OneSlash", "http:/127.0.0.1/body", std::nullopt, FetchOutcome::kInvalidRequest},
      {"NoSlash", "https:127.0.0.1/body", std::nullopt, FetchOutcome::kInvalidRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FetchResult result =
        Fetch(FetchRequest{c.url, c.if_none_match, std::nullopt}, LocalPolicy());
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_TRUE(result.connected.empty());
  }
  EXPECT_TRUE(server_->Log().empty());
  // The scheme's case does not matter.
  EXPECT_EQ(Get("HTTP://127.0.0.1:" + std::to_string(server_->Port()) + "/body").outcome,
            FetchOutcome::kOk);
}

TEST_F(HttpFetcherTest, HttpsVerifiesServerAndName) {
  struct Case {
    const char* name;
    const LocalServer* server;
    std::string ca_file;  // "" for the system's bundle
    FetchOutcome outcome;
  };
  const Case cases[] = {
      {"Trusted", tls_ip_, *dir_ + "/ip.pem", FetchOutcome::kOk},
      {"UnknownIssuer", tls_ip_, "", FetchOutcome::kTlsFailed},
      {"OtherName", tls_name_, *dir_ + "/name.pem", FetchOutcome::kTlsFailed},
      {"OtherServersCertificate", tls_name_, *dir_ + "/ip.pem", FetchOutcome::kTlsFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FetchPolicy policy = LocalPolicy();
    policy.ca_file = c.ca_file;
    const FetchResult result = Get(c.server->Url("/body"), policy);
    EXPECT_EQ(result.outcome, c.outcome);
    if (c.outcome == FetchOutcome::kOk) {
      EXPECT_EQ(result.body, *body_);
    }
  }
  // A redirect from https to a refused scheme is refused as from http.
  FetchPolicy policy = LocalPolicy();
  policy.ca_file = *dir_ + "/ip.pem";
  EXPECT_EQ(Get(tls_ip_->Url("/to?u=file:///etc/passwd"), policy).outcome,
            FetchOutcome::kRefusedScheme);
}

// Through a proxy, the address checked is the proxy's; without one (no_proxy, or the
// policy's proxy ""), the target's.
TEST_F(HttpFetcherTest, ProxyFromTheEnvironment) {
  struct Case {
    const char* name;
    const char* no_proxy;                     // nullptr: unset
    std::optional<std::string> policy_proxy;  // FetchPolicy::proxy
    const char* allow;                        // "" none
    FetchOutcome outcome;
    std::string refused_address;
    std::size_t requests;
  };
  const std::string target = "http://169.254.169.254/latest/meta-data/";
  const Case cases[] = {
      {"ThroughProxy", nullptr, std::nullopt, "127.0.0.0/8", FetchOutcome::kOk, "", 1},
      {"ProxyAddressRefused", nullptr, std::nullopt, "", FetchOutcome::kRefusedAddress, "127.0.0.1",
       0},
      {"TargetExcludedFromProxy", "169.254.169.254", std::nullopt, "127.0.0.0/8",
       FetchOutcome::kRefusedAddress, "169.254.169.254", 0},
      {"EveryTargetExcluded", "*", std::nullopt, "127.0.0.0/8", FetchOutcome::kRefusedAddress,
       "169.254.169.254", 0},
      {"NoProxyByPolicy", nullptr, std::string(), "127.0.0.0/8", FetchOutcome::kRefusedAddress,
       "169.254.169.254", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    ::setenv("http_proxy", server_->Origin().c_str(), 1);
    if (c.no_proxy != nullptr) {
      ::setenv("no_proxy", c.no_proxy, 1);
    } else {
      ::unsetenv("no_proxy");
    }
    FetchPolicy policy = LocalPolicy();
    policy.proxy = c.policy_proxy;
    policy.addresses.allow.clear();
    if (*c.allow != '\0') policy.addresses.allow = {ParseCidr(c.allow)};
    const FetchResult result = Get(target, policy);
    EXPECT_EQ(result.outcome, c.outcome);
    const std::vector<Logged> log = server_->Log();
    ASSERT_EQ(log.size(), c.requests);
    if (c.outcome == FetchOutcome::kOk) {
      EXPECT_EQ(log[0].path, target);
      const std::string expected = "via proxy " + target;
      EXPECT_EQ(result.body, std::vector<unsigned char>(expected.begin(), expected.end()));
      EXPECT_EQ(result.connected, std::vector<std::string>{"127.0.0.1"});
    } else {
      EXPECT_EQ(result.refused_address, c.refused_address);
      EXPECT_TRUE(result.connected.empty());
    }
  }
}

TEST_F(HttpFetcherTest, ConcurrentFetches) {
  std::vector<std::vector<FetchResult>> results(6);
  std::vector<std::thread> threads;
  for (auto& mine : results) {
    threads.emplace_back([&mine] {
      for (int i = 0; i < 4; ++i)
        mine.push_back(Get(server_->Url(i % 2 == 0 ? "/body" : "/chain/1")));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& mine : results) {
    for (const FetchResult& result : mine) {
      EXPECT_EQ(result.outcome, FetchOutcome::kOk);
      EXPECT_EQ(result.body, *body_);
    }
  }
}

TEST_F(HttpFetcherTest, PolicyMisuseThrows) {
  struct Case {
    const char* name;
    void (*spoil)(FetchPolicy&);
  };
  const Case cases[] = {
      {"ZeroTotal", [](FetchPolicy& p) { p.total_timeout = milliseconds(0); }},
      {"NegativeConnect", [](FetchPolicy& p) { p.connect_timeout = milliseconds(-1); }},
      {"NegativeRedirects", [](FetchPolicy& p) { p.max_redirects = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FetchPolicy policy = LocalPolicy();
    c.spoil(policy);
    EXPECT_THROW(Get(server_->Url("/body"), policy), std::invalid_argument);
  }
  EXPECT_TRUE(server_->Log().empty());
}

}  // namespace
}  // namespace fetch
}  // namespace ostrel
