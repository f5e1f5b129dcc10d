// ostrel verify --fetch against a server the test starts on 127.0.0.1 (fetch_server.py):
// CRLs from the certificates' distribution points (DER, PEM, delta CRLs), issuers from
// their caIssuers (PEM, DER, PKCS#7), and every way a fetch can fail, each answered with
// the URL and what went wrong, never with a good status. The server's log says which
// requests were made. No other address is ever connected to: those the certificates name
// elsewhere (169.254.169.254, ldap) must be refused before any connection.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fetch_test_server.h"
#include "pkigen.h"
#include "tool_test_util.h"

namespace {

using fetch_test::LocalServer;
using tool_test::Contains;
using tool_test::Result;

const std::string kTool = OSTREL_TOOL;

std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at; (at = text.find(key)) != std::string::npos;)
    text.replace(at, key.size(), value);
  return text;
}

// A PKI whose certificates name the test server's URLs ({origin}): a root (the trust
// anchor), an intermediate whose CRL is the root's, and leaves whose distribution points
// and caIssuers each lead to one of the server's answers.
constexpr const char* kScenario = R"({
  "defaults": {"notBefore": "now-30d", "notAfter": "now+10y", "thisUpdate": "now-1d",
               "nextUpdate": "now+30d", "key": {"type": "ec", "curve": "P-256"}},
  "certs": [
    {"id": "Root", "subject": "O=Test, CN=Fetch Root", "serial": 1, "profile": "root"},
    {"id": "OtherRoot", "subject": "O=Test, CN=Other Root", "serial": 2, "profile": "root"},
    {"id": "Sub", "subject": "O=Test, CN=Fetch Sub", "serial": 10, "issuer": "Root",
     "profile": "ca", "extAdd": [{"type": "cRLDistributionPoints", "points": [
       {"fullName": [{"uri": "{origin}/files/root.crl"}]}]}]},
    LEAVES
  ],
  "crls": [
    {"id": "RootCrl", "issuer": "Root"},
    {"id": "SubCrl", "issuer": "Sub", "extSet": {"cRLNumber": {"number": 5}},
     "entries": [{"cert": "LeafRevoked", "reason": "keyCompromise", "date": "19710101000000Z"}]},
    {"id": "SubDelta", "issuer": "Sub", "extSet": {"cRLNumber": {"number": 6}},
     "extAdd": [{"type": "deltaCRLIndicator", "critical": true, "number": 5}],
     "entries": [{"cert": "LeafDelta", "reason": "cACompromise", "date": "19720101000000Z"}]},
    {"id": "SubStale", "issuer": "Sub", "thisUpdate": "now-20d", "nextUpdate": "now-10d"},
    {"id": "SubForged", "issuer": "Sub", "corruptSignature": true},
    {"id": "SubCrlNext", "issuer": "Sub", "extSet": {"cRLNumber": {"number": 7}},
     "entries": [{"cert": "LeafRevalidated", "reason": "superseded", "date": "19730101000000Z"}]},
    {"id": "OtherCrl", "issuer": "OtherRoot"}
  ]
})";

// A leaf: its id, the URIs of its one distribution point, of its freshest CRL point and
// of its caIssuers ("" none).
struct Leaf {
  const char* id;
  std::vector<std::string> points;
  std::string freshest;
  std::string ca_issuers;
};

std::string LeafJson(const Leaf& leaf, int serial) {
  std::string json = std::string(R"({"id": ")") + leaf.id + R"(", "subject": "O=Test, CN=)" +
                     leaf.id + R"(", "serial": )" + std::to_string(serial) +
                     R"(, "issuer": "Sub", "profile": "ee", "extAdd": [)";
  std::string names;
  for (const std::string& uri : leaf.points) {
    names += (names.empty() ? "" : ", ") + std::string(R"({"uri": ")") + uri + "\"}";
  }
  json += R"({"type": "cRLDistributionPoints", "points": [{"fullName": [)" + names + "]}]}";
  if (!leaf.freshest.empty()) {
    json += R"(, {"type": "freshestCRL", "points": [{"fullName": [{"uri": ")" + leaf.freshest +
            "\"}]}]}";
  }
  if (!leaf.ca_issuers.empty()) {
    json +=
        R"(, {"type": "authorityInfoAccess", "access": [{"method": "caIssuers", "location": {"uri": ")" +
        leaf.ca_issuers + "\"}}]}";
  }
  return json + "]}";
}

std::vector<std::string> ManyPoints() {
  std::vector<std::string> points;
  for (int i = 0; i < 10; ++i) points.push_back("{origin}/status/404?n=" + std::to_string(i));
  return points;
}

const Leaf kLeaves[] = {
    {"LeafDer", {"{origin}/files/sub.crl"}, "", ""},
    {"LeafPem", {"{origin}/files/sub-pem.crl"}, "", ""},
    {"LeafRevoked", {"{origin}/files/sub.crl"}, "", ""},
    {"LeafDelta", {"{origin}/files/sub.crl"}, "{origin}/files/sub-delta.crl", ""},
    {"LeafNotFound", {"{origin}/status/404"}, "", ""},
    {"LeafServerError", {"{origin}/status/500"}, "", ""},
    {"LeafNotModified", {"{origin}/always304"}, "", ""},
    {"LeafLoop", {"{origin}/loop"}, "", ""},
    {"LeafToMetadata", {"{origin}/to?u=http://169.254.169.254/latest/meta-data/"}, "", ""},
    {"LeafSlow", {"{origin}/slow"}, "", ""},
    {"LeafEndless", {"{origin}/endless"}, "", ""},
    {"LeafHtml", {"{origin}/files/page.html"}, "", ""},
    {"LeafOtherIssuer", {"{origin}/files/other.crl"}, "", ""},
    {"LeafStale", {"{origin}/files/stale.crl"}, "", ""},
    {"LeafForged", {"{origin}/files/forged.crl"}, "", ""},
    {"LeafLdap", {"ldap://ldap.example.test/cn=Fetch%20Sub?certificateRevocationList"}, "", ""},
    {"LeafLdapThenHttp",
     {"ldap://ldap.example.test/cn=Fetch%20Sub?certificateRevocationList",
      "{origin}/files/sub.crl"},
     "",
     ""},
    {"LeafMany", ManyPoints(), "", ""},
    {"LeafAiaPem", {"{origin}/files/sub.crl"}, "", "{origin}/files/sub.pem"},
    {"LeafAiaDer", {"{origin}/files/sub.crl"}, "", "{origin}/files/sub.cer"},
    {"LeafAiaPkcs7", {"{origin}/files/sub.crl"}, "", "{origin}/files/sub.p7c"},
    {"LeafAiaNotFound", {"{origin}/files/sub.crl"}, "", "{origin}/status/404"},
    {"LeafAiaOtherCa", {"{origin}/files/sub.crl"}, "", "{origin}/files/other-ca.pem"},
    {"LeafAiaHtml", {"{origin}/files/sub.crl"}, "", "{origin}/files/page.html"},
    // Asked again each time (max-age=0), and served slowly (for two processes at once).
    {"LeafRevalidated", {"{origin}/files/reval.crl?max-age=0"}, "", ""},
    {"LeafSlowCrl", {"{origin}/files/sub.crl?delay=1"}, "", ""},
};

class OstrelFetchTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/ostrel_fetch_test.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = new std::string(pattern);
    std::filesystem::create_directories(*dir_ + "/www");
    server_ = new LocalServer(std::vector<std::string>{"--dir", *dir_ + "/www"}, {});
    std::string leaves;
    int serial = 100;
    for (const Leaf& leaf : kLeaves)
      leaves += (leaves.empty() ? "" : ",\n") + LeafJson(leaf, serial++);
    gen_ = new pkigen::Generator();
    gen_->AddText(Replace(Replace(kScenario, "LEAVES", leaves), "{origin}", server_->Origin()));
    const auto der = [](const std::string& id) {
      const pkigen::Bytes bytes = gen_->Der(id);
      return std::string(bytes.begin(), bytes.end());
    };
    Serve("root.crl", der("RootCrl"));
    Serve("sub.crl", der("SubCrl"));
    Serve("sub-pem.crl", gen_->Pem("SubCrl"));
    Serve("sub-delta.crl", der("SubDelta"));
    Serve("stale.crl", der("SubStale"));
    Serve("forged.crl", der("SubForged"));
    Serve("reval.crl", der("SubCrl"));
    Serve("other.crl", der("OtherCrl"));
    Serve("page.html", "<!DOCTYPE html><html><body>Not here</body></html>\n");
    Serve("sub.pem", gen_->Pem("Sub"));
    Serve("sub.cer", der("Sub"));
    Serve("other-ca.pem", gen_->Pem("OtherRoot"));
    const std::string sub_pem = Write("sub.pem", gen_->Pem("Sub"));
    const Result p7 = tool_test::Run("openssl crl2pkcs7 -nocrl -certfile " + sub_pem +
                                     " -outform DER -out " + *dir_ + "/www/sub.p7c");
    if (p7.status != 0) throw std::runtime_error("openssl crl2pkcs7: " + p7.err);
    Write("root.pem", gen_->Pem("Root"));
    for (const Leaf& leaf : kLeaves) Write(std::string(leaf.id) + ".pem", gen_->Pem(leaf.id));
  }
  static void TearDownTestSuite() {
    delete gen_;
    delete server_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  void SetUp() override {
    server_->Reset();
    Serve("reval.crl", Der("SubCrl"));
    std::filesystem::remove_all(*dir_ + "/cache");
  }

  static std::string Write(const std::string& name, const std::string& text) {
    tool_test::WriteText(*dir_ + "/" + name, text);
    return *dir_ + "/" + name;
  }
  static void Serve(const std::string& name, const std::string& bytes) {
    Write("www/" + name, bytes);
  }
  static std::string File(const std::string& name) { return *dir_ + "/" + name; }
  static std::string Der(const std::string& id) {
    const pkigen::Bytes bytes = gen_->Der(id);
    return std::string(bytes.begin(), bytes.end());
  }
  // The cache of a test (removed before each), or one of several.
  static std::string Cache(const std::string& name = "default") { return *dir_ + "/cache/" + name; }
  static std::string Url(const std::string& path) { return server_->Url(path); }

  // ostrel with the environment's proxies out of the way (the requests go to the server
  // itself) and the default cache in the test's folder, in English and UTC.
  static std::string Command(const std::string& arguments) {
    return "env -u http_proxy -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u no_proxy "
           "-u NO_PROXY XDG_CACHE_HOME=" +
           Cache("xdg") + " LC_ALL=C.UTF-8 TZ=UTC " + kTool + " " + arguments;
  }
  static Result Ostrel(const std::string& arguments) { return tool_test::Run(Command(arguments)); }
  // verify --fetch of a leaf under the root alone, the test server allowed, with the cache
  // cache.
  static std::string VerifyArguments(const std::string& leaf, const std::string& options,
                                     const std::string& cache) {
    return "verify --fetch --fetch-allow 127.0.0.0/8 --cache-dir " + cache + " --ca " +
           File("root.pem") + " " + options + " " + File(leaf + ".pem");
  }
  static Result Verify(const std::string& leaf, const std::string& options = "",
                       const std::string& cache = Cache()) {
    return Ostrel(VerifyArguments(leaf, options, cache));
  }
  // The paths the server was asked for since the last Reset, in order.
  static std::vector<std::string> Requests() {
    std::vector<std::string> paths;
    for (const fetch_test::Logged& logged : server_->Log()) paths.push_back(logged.path);
    return paths;
  }

  static std::string* dir_;
  static LocalServer* server_;
  static pkigen::Generator* gen_;
};

std::string* OstrelFetchTest::dir_ = nullptr;
LocalServer* OstrelFetchTest::server_ = nullptr;
pkigen::Generator* OstrelFetchTest::gen_ = nullptr;

// What verify --fetch answers for one leaf (its intermediate fetched or given), and which
// requests it made.
struct FetchCase {
  const char* leaf;
  std::string options;
  const char* verdict;
  const char* code;     // the problem's; "" when OK
  const char* failure;  // the problem's failure, for a fetch failure; "" otherwise
  long long number;     // its failure_number
  std::string url;      // the problem's crl (a CRL's) or urls[0] (an issuer's); "{origin}"
  std::vector<std::string> requests;
  // Those of the same run again with the cache the first one left: what failed is asked
  // again, what verified is not.
  std::vector<std::string> again;
};

TEST_F(OstrelFetchTest, EachAnswerOfTheServerGivesItsVerdict) {
  const std::string sub = "--untrusted " + File("sub.pem");
  const std::string root_crl = "/files/root.crl";
  const FetchCase cases[] = {
      {"LeafDer", sub, "ok", "", "", 0, "", {"/files/sub.crl", root_crl}, {}},
      {"LeafPem", sub, "ok", "", "", 0, "", {"/files/sub-pem.crl", root_crl}, {}},
      {"LeafRevoked", sub, "revoked", "revoked", "", 0, "", {"/files/sub.crl", root_crl}, {}},
      {"LeafDelta",
       sub,
       "revoked",
       "revoked",
       "",
       0,
       "",
       {"/files/sub.crl", "/files/sub-delta.crl", root_crl},
       {}},
      {"LeafNotFound",
       sub,
       "unknown",
       "crl_fetch_failed",
       "http_status",
       404,
       "{origin}/status/404",
       {"/status/404", root_crl},
       {"/status/404"}},
      {"LeafServerError",
       sub,
       "unknown",
       "crl_fetch_failed",
       "http_status",
       500,
       "{origin}/status/500",
       {"/status/500", root_crl},
       {"/status/500"}},
      {"LeafNotModified",
       sub,
       "unknown",
       "crl_fetch_failed",
       "http_status",
       304,
       "{origin}/always304",
       {"/always304", root_crl},
       {"/always304"}},
      {"LeafLoop",
       sub,
       "unknown",
       "crl_fetch_failed",
       "too_many_redirects",
       3,
       "{origin}/loop",
       {"/loop", "/loop", "/loop", "/loop", root_crl},
       {"/loop", "/loop", "/loop", "/loop"}},
      {"LeafToMetadata",
       sub,
       "unknown",
       "crl_fetch_failed",
       "refused_address",
       0,
       "{origin}/to?u=http://169.254.169.254/latest/meta-data/",
       {"/to?u=http://169.254.169.254/latest/meta-data/", root_crl},
       {"/to?u=http://169.254.169.254/latest/meta-data/"}},
      {"LeafSlow",
       sub + " --fetch-timeout 1",
       "unknown",
       "crl_fetch_failed",
       "timeout",
       1000,
       "{origin}/slow",
       {"/slow", root_crl},
       {"/slow"}},
      {"LeafEndless",
       sub + " --max-crl-size 1M",
       "unknown",
       "crl_fetch_failed",
       "too_large",
       1 << 20,
       "{origin}/endless",
       {"/endless", root_crl},
       {"/endless"}},
      {"LeafHtml",
       sub,
       "unknown",
       "crl_fetch_failed",
       "not_a_crl",
       0,
       "{origin}/files/page.html",
       {"/files/page.html", root_crl},
       {"/files/page.html"}},
      {"LeafOtherIssuer",
       sub,
       "unknown",
       "crl_fetched_other_issuer",
       "",
       0,
       "{origin}/files/other.crl",
       {"/files/other.crl", root_crl},
       {"/files/other.crl"}},
      {"LeafStale",
       sub,
       "unknown",
       "crl_out_of_date",
       "",
       0,
       "{origin}/files/stale.crl",
       {"/files/stale.crl", root_crl},
       {"/files/stale.crl"}},
      {"LeafForged",
       sub,
       "unknown",
       "crl_signature_fails",
       "",
       0,
       "{origin}/files/forged.crl",
       {"/files/forged.crl", root_crl},
       {"/files/forged.crl"}},
      {"LeafLdap",
       sub,
       "unknown",
       "crl_fetch_failed",
       "scheme_not_fetched",
       0,
       "ldap://ldap.example.test/cn=Fetch%20Sub?certificateRevocationList",
       {root_crl},
       {}},
      {"LeafLdapThenHttp", sub, "ok", "", "", 0, "", {"/files/sub.crl", root_crl}, {}},
      // Eight requests for one certificate, then no more: not even for its intermediate.
      {"LeafMany",
       sub,
       "unknown",
       "crl_fetch_failed",
       "http_status",
       404,
       "{origin}/status/404?n=0",
       {"/status/404?n=0", "/status/404?n=1", "/status/404?n=2", "/status/404?n=3",
        "/status/404?n=4", "/status/404?n=5", "/status/404?n=6", "/status/404?n=7"},
       {"/status/404?n=0", "/status/404?n=1", "/status/404?n=2", "/status/404?n=3",
        "/status/404?n=4", "/status/404?n=5", "/status/404?n=6", "/status/404?n=7"}},
      {"LeafAiaPem", "", "ok", "", "", 0, "", {"/files/sub.pem", "/files/sub.crl", root_crl}, {}},
      {"LeafAiaDer", "", "ok", "", "", 0, "", {"/files/sub.cer", "/files/sub.crl", root_crl}, {}},
      {"LeafAiaPkcs7", "", "ok", "", "", 0, "", {"/files/sub.p7c", "/files/sub.crl", root_crl}, {}},
      {"LeafAiaNotFound",
       "",
       "invalid",
       "issuer_fetch_failed",
       "http_status",
       404,
       "{origin}/status/404",
       {"/status/404"},
       {"/status/404"}},
      {"LeafAiaOtherCa",
       "",
       "invalid",
       "issuer_fetch_failed",
       "not_the_issuer",
       0,
       "{origin}/files/other-ca.pem",
       {"/files/other-ca.pem"},
       {"/files/other-ca.pem"}},
      {"LeafAiaHtml",
       "",
       "invalid",
       "issuer_fetch_failed",
       "not_a_certificate",
       0,
       "{origin}/files/page.html",
       {"/files/page.html"},
       {"/files/page.html"}},
  };
  for (const FetchCase& c : cases) {
    SCOPED_TRACE(c.leaf);
    server_->Reset();
    const Result r = Verify(c.leaf, "--json " + c.options, Cache(c.leaf));
    EXPECT_EQ(r.status, std::string(c.verdict) == "ok" ? 0 : 1) << r.err;
    const nlohmann::json answer = nlohmann::json::parse(r.out).at("certificates").at(0);
    EXPECT_EQ(answer.at("verdict"), c.verdict) << answer.dump();
    if (*c.code != '\0') {
      const nlohmann::json& problem = answer.at("problem");
      EXPECT_EQ(problem.at("code"), c.code) << problem.dump();
      const std::string url = Replace(c.url, "{origin}", server_->Origin());
      if (*c.failure != '\0') {
        EXPECT_EQ(problem.at("failure"), c.failure) << problem.dump();
        EXPECT_EQ(problem.value("failure_number", 0LL), c.number) << problem.dump();
        EXPECT_EQ(problem.at("urls").at(0), url);
      }
      if (std::string(c.code).rfind("crl_", 0) == 0) {
        EXPECT_EQ(problem.at("crl"), url);
      }
      // The words name the URL too.
      EXPECT_TRUE(Contains(answer.at("reason").get<std::string>(), url)) << answer.at("reason");
    }
    EXPECT_EQ(Requests(), c.requests);
    server_->Reset();
    const Result again = Verify(c.leaf, "--json " + c.options, Cache(c.leaf));
    EXPECT_EQ(again.status, r.status);
    EXPECT_EQ(nlohmann::json::parse(again.out).at("certificates").at(0).at("verdict"), c.verdict);
    EXPECT_EQ(Requests(), c.again);
  }
}

// Without --fetch nothing is fetched whatever the certificates name, and with it the
// server's own address is refused unless allowed: the default rules refuse loopback.
TEST_F(OstrelFetchTest, NothingIsFetchedUnlessAskedAndAllowed) {
  const std::string common = "--ca " + File("root.pem") + " --untrusted " + File("sub.pem") +
                             " --json " + File("LeafDer.pem");
  const nlohmann::json unasked =
      nlohmann::json::parse(Ostrel("verify " + common).out)["certificates"][0];
  EXPECT_EQ(unasked.at("problem").at("code"), "no_crl");
  EXPECT_EQ(unasked.at("problem").at("urls"), nlohmann::json({Url("/files/sub.crl")}));

  const nlohmann::json refused =
      nlohmann::json::parse(Ostrel("verify --fetch " + common).out)["certificates"][0];
  EXPECT_EQ(refused.at("verdict"), "unknown");
  EXPECT_EQ(refused.at("problem").at("failure"), "refused_address");
  EXPECT_EQ(refused.at("problem").at("detail"), "127.0.0.1");
  // Not even the issuer of a missing intermediate is fetched.
  const Result no_issuer = Ostrel("verify --ca " + File("root.pem") + " " + File("LeafAiaPem.pem"));
  EXPECT_EQ(no_issuer.status, 1);
  EXPECT_TRUE(Contains(no_issuer.out, "INVALID: its issuer CN=Fetch Sub,O=Test")) << no_issuer.out;
  EXPECT_EQ(Requests(), std::vector<std::string>{});

  // --fetch-public-only refuses the allowed block's addresses no more than the default.
  const Result public_only =
      Verify("LeafDer", "--fetch-public-only --untrusted " + File("sub.pem"));
  EXPECT_EQ(public_only.status, 0) << public_only.out;
}

TEST_F(OstrelFetchTest, FetchOptionsNeedFetchAndWellFormedValues) {
  const std::string leaf = " --ca " + File("root.pem") + " " + File("LeafDer.pem");
  for (const char* options :
       {"--fetch-allow 127.0.0.0/8", "--fetch-timeout 3", "--fetch-public-only",
        "--cache-dir /nonexistent", "--fetch --fetch-allow 127.0.0.1/8",
        "--fetch --fetch-allow nowhere", "--fetch --fetch-timeout 0", "--fetch --fetch-timeout 2,x",
        "--fetch --max-crl-size 1Q"}) {
    SCOPED_TRACE(options);
    const Result r = Ostrel(std::string("verify ") + options + leaf);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Requests(), std::vector<std::string>{});
}

// -v names each CRL that answered by the URL it came from.
TEST_F(OstrelFetchTest, VerboseNamesTheUrls) {
  const Result r = Verify("LeafAiaPkcs7", "-v");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "     CRL " + Url("/files/sub.crl") + ": issuer CN=Fetch Sub,O=Test"))
      << r.out;
  EXPECT_TRUE(
      Contains(r.out, "     CRL " + Url("/files/root.crl") + ": issuer CN=Fetch Root,O=Test"))
      << r.out;
}

// The files of the cache's entries of one kind ("crls", "issuers") whose name ends so.
std::vector<std::string> CacheFiles(const std::string& cache, const std::string& kind,
                                    const std::string& suffix) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(cache + "/" + kind, error)) {
    const std::string name = file.path().string();
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// An entry whose files do not read back whole is refused and fetched again, and the
// answer is as right as the first.
TEST_F(OstrelFetchTest, ATamperedEntryIsRefusedAndFetchedAgain) {
  // What becomes of the files: a byte changed, removed, or replaced by another good file.
  enum class Change { kByte, kRemove, kReplace };
  const struct {
    const char* name;
    const char* kind;
    const char* suffix;
    Change change;
    std::vector<std::string> again;
  } cases[] = {
      {"IndexByte", "crls", ".idx", Change::kByte, {"/files/sub.crl", "/files/root.crl"}},
      {"CrlByte", "crls", ".crl", Change::kByte, {"/files/sub.crl", "/files/root.crl"}},
      {"RecordByte", "crls", ".meta", Change::kByte, {"/files/sub.crl", "/files/root.crl"}},
      {"IndexGone", "crls", ".idx", Change::kRemove, {"/files/sub.crl", "/files/root.crl"}},
      {"IssuerByte", "issuers", ".pem", Change::kByte, {"/files/sub.pem"}},
      // Another certificate that reads well: still not the one fetched.
      {"IssuerReplaced", "issuers", ".pem", Change::kReplace, {"/files/sub.pem"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cache = Cache(c.name);
    ASSERT_EQ(Verify("LeafAiaPem", "", cache).status, 0);
    const std::vector<std::string> files = CacheFiles(cache, c.kind, c.suffix);
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
      if (c.change == Change::kRemove) {
        std::filesystem::remove(file);
      } else if (c.change == Change::kReplace) {
        tool_test::WriteText(file, gen_->Pem("OtherRoot"));
      } else {
        std::string bytes = tool_test::ReadText(file);
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
        tool_test::WriteText(file, bytes);
      }
    }
    server_->Reset();
    const Result again = Verify("LeafAiaPem", "", cache);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(Requests(), c.again);
    // Kept again, whole: a third run asks nothing.
    server_->Reset();
    EXPECT_EQ(Verify("LeafAiaPem", "", cache).status, 0);
    EXPECT_EQ(Requests(), std::vector<std::string>{});
  }
}

// The cache is trusted as ~/.ssh is: a directory another user owns or may write to is
// refused before anything is fetched.
TEST_F(OstrelFetchTest, AnUnsafeCacheDirectoryIsRefused) {
  const struct {
    const char* name;
    mode_t mode;
    bool other_owner;
    bool refused;
  } cases[] = {
      {"Private", 0700, false, false},        {"ReadableByOthers", 0755, false, false},
      {"WritableByGroup", 0770, false, true}, {"WritableByOthers", 0707, false, true},
      {"WritableByAll", 0777, false, true},   {"AnotherUsers", 0700, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only root can give a folder to another user.
    if (c.other_owner && ::geteuid() != 0) continue;
    const std::string cache = Cache(c.name);
    std::filesystem::create_directories(cache);
    ASSERT_EQ(::chmod(cache.c_str(), c.mode), 0);
    if (c.other_owner) {
      ASSERT_EQ(::chown(cache.c_str(), 65534, 65534), 0);
    }
    server_->Reset();
    const Result r = Verify("LeafDer", "--untrusted " + File("sub.pem"), cache);
    EXPECT_EQ(r.status, c.refused ? 2 : 0) << r.out << r.err;
    if (c.refused) {
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(Contains(r.err, "ostrel: the cache directory " + cache + " is refused: "))
          << r.err;
      EXPECT_EQ(Requests(), std::vector<std::string>{});
    }
  }
  // A file where the folder would be, and a folder inside the cache that others may write.
  const std::string file = Write("not-a-folder", "x");
  EXPECT_EQ(Verify("LeafDer", "", file).status, 2);
  const std::string cache = Cache("InnerFolder");
  ASSERT_EQ(Verify("LeafDer", "--untrusted " + File("sub.pem"), cache).status, 0);
  ASSERT_EQ(::chmod((cache + "/crls").c_str(), 0777), 0);
  EXPECT_EQ(Verify("LeafDer", "--untrusted " + File("sub.pem"), cache).status, 2);
}

// Two processes that fill the same entry at once (each answer slow to come) both answer
// right, and leave an entry that serves a third.
TEST_F(OstrelFetchTest, TwoProcessesFillingOneEntryBothAnswerRight) {
  const std::string cache = Cache("shared");
  const std::string command =
      Command(VerifyArguments("LeafSlowCrl", "--untrusted " + File("sub.pem"), cache));
  const Result both = tool_test::Run(
      "(" + command + " > " + File("first.out") + "; echo $? > " + File("first.status") + ") & (" +
      command + " > " + File("second.out") + "; echo $? > " + File("second.status") + ") & wait");
  EXPECT_EQ(both.status, 0) << both.err;
  for (const char* run : {"first", "second"}) {
    SCOPED_TRACE(run);
    EXPECT_EQ(tool_test::ReadText(File(std::string(run) + ".status")), "0\n");
    const std::string out = tool_test::ReadText(File(std::string(run) + ".out"));
    EXPECT_EQ(out.rfind(File("LeafSlowCrl.pem") + ": CN=LeafSlowCrl,O=Test (serial ", 0), 0u)
        << out;
    EXPECT_TRUE(Contains(out, "): OK: valid until ")) << out;
  }
  // Both asked, at once: each request took a second, and both were in flight together.
  const std::vector<std::string> requests = Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/files/sub.crl?delay=1"), 2);
  server_->Reset();
  EXPECT_EQ(Verify("LeafSlowCrl", "--untrusted " + File("sub.pem"), cache).status, 0);
  EXPECT_EQ(Requests(), std::vector<std::string>{});
}

// An entry no longer fresh is asked for again with its validator: a 304 keeps it, a new
// CRL replaces it.
TEST_F(OstrelFetchTest, AStaleEntryIsAskedForAgainConditionally) {
  const std::string sub = "--untrusted " + File("sub.pem") + " --json";
  ASSERT_EQ(Verify("LeafRevalidated", sub).status, 0);
  std::vector<fetch_test::Logged> log = server_->Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().if_none_match, "");

  // max-age=0: asked again, and not modified.
  server_->Reset();
  const Result kept = Verify("LeafRevalidated", sub);
  EXPECT_EQ(kept.status, 0) << kept.out;
  log = server_->Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.front().path, "/files/reval.crl?max-age=0");
  EXPECT_NE(log.front().if_none_match, "");
  EXPECT_NE(log.front().if_modified_since, "");

  // A newer CRL published there: fetched whole, and it revokes the leaf.
  Serve("reval.crl", Der("SubCrlNext"));
  server_->Reset();
  const Result replaced = Verify("LeafRevalidated", sub);
  EXPECT_EQ(replaced.status, 1);
  EXPECT_EQ(nlohmann::json::parse(replaced.out)["certificates"][0].at("verdict"), "revoked");
  ASSERT_EQ(server_->Log().size(), 1u);

  // --cache-max-age 0 asks again whatever the server allowed; without it, nothing is asked.
  server_->Reset();
  ASSERT_EQ(Verify("LeafDer", sub).status, 0);
  server_->Reset();
  ASSERT_EQ(Verify("LeafDer", sub + " --cache-max-age 0").status, 0);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"/files/sub.crl", "/files/root.crl"}));
  for (const fetch_test::Logged& logged : server_->Log()) EXPECT_NE(logged.if_none_match, "");
  server_->Reset();
  ASSERT_EQ(Verify("LeafDer", sub).status, 0);
  EXPECT_EQ(Requests(), std::vector<std::string>{});
}

// Beyond its size bound, the cache lets the least recently used entries go.
TEST_F(OstrelFetchTest, TheSizeBoundEvictsTheLeastRecentlyUsed) {
  const std::string sub = "--untrusted " + File("sub.pem");
  const auto bytes = [](const std::string& cache) {
    std::uintmax_t total = 0;
    for (const auto& file : std::filesystem::recursive_directory_iterator(cache)) {
      if (file.is_regular_file()) total += file.file_size();
    }
    return total;
  };
  // The bytes of the three entries the two leaves leave (sub.crl, sub-pem.crl, root.crl).
  const std::string measured = Cache("measured");
  ASSERT_EQ(Verify("LeafDer", sub, measured).status, 0);
  ASSERT_EQ(Verify("LeafPem", sub, measured).status, 0);
  const std::uintmax_t all = bytes(measured);

  // One byte short: sub.crl's entry, used least recently, goes; root.crl's, used by both,
  // stays.
  const std::string bounded = Cache("bounded");
  const std::string limit = " --cache-size " + std::to_string(all - 1);
  ASSERT_EQ(Verify("LeafDer", sub + limit, bounded).status, 0);
  ASSERT_EQ(Verify("LeafPem", sub + limit, bounded).status, 0);
  EXPECT_LE(bytes(bounded), all - 1);
  server_->Reset();
  ASSERT_EQ(Verify("LeafPem", sub + limit, bounded).status, 0);
  EXPECT_EQ(Requests(), std::vector<std::string>{});
  ASSERT_EQ(Verify("LeafDer", sub + limit, bounded).status, 0);
  EXPECT_EQ(Requests(), std::vector<std::string>{"/files/sub.crl"});
}

// crl fetch writes the CRL at a URL, within verify --fetch's bounds, and nothing but a
// CRL: a failure leaves the file as it was.
TEST_F(OstrelFetchTest, CrlFetchWritesOnlyACrl) {
  const struct {
    const char* name;
    std::string url;
    std::string options;
    int status;
    std::string written;  // the file after; "" as it was
    std::vector<std::string> requests;
  } cases[] = {
      {"Der", Url("/files/sub.crl"), "", 0, Der("SubCrl"), {"/files/sub.crl"}},
      {"Pem", Url("/files/sub-pem.crl"), "", 0, gen_->Pem("SubCrl"), {"/files/sub-pem.crl"}},
      {"ThroughRedirect",
       Url("/to?u=/files/sub.crl"),
       "",
       0,
       Der("SubCrl"),
       {"/to?u=/files/sub.crl", "/files/sub.crl"}},
      {"NotFound", Url("/status/404"), "", 2, "", {"/status/404"}},
      {"Html", Url("/files/page.html"), "", 2, "", {"/files/page.html"}},
      {"Loop", Url("/loop"), "", 2, "", {"/loop", "/loop", "/loop", "/loop"}},
      {"ToMetadata",
       Url("/to?u=http://169.254.169.254/"),
       "",
       2,
       "",
       {"/to?u=http://169.254.169.254/"}},
      {"Endless", Url("/endless"), "--max-crl-size 1M", 2, "", {"/endless"}},
      {"Slow", Url("/slow"), "--fetch-timeout 0.5", 2, "", {"/slow"}},
      {"Ldap", "ldap://ldap.example.test/cn=x", "", 2, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    const std::string out = Write("fetched.crl", "old");
    const Result r = Ostrel("crl fetch --fetch-allow 127.0.0.0/8 " + c.options + " -o " + out +
                            " '" + c.url + "'");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(tool_test::ReadText(out), c.written.empty() ? "old" : c.written);
    EXPECT_EQ(Requests(), c.requests);
    if (c.status != 0) {
      EXPECT_TRUE(Contains(r.err, c.url)) << r.err;
    }
  }
  // The same address rules: the server's own is refused unless allowed.
  server_->Reset();
  EXPECT_EQ(Ostrel("crl fetch -o " + File("fetched.crl") + " " + Url("/files/sub.crl")).status, 2);
  EXPECT_EQ(Requests(), std::vector<std::string>{});
}

// cache list shows each entry, cache clear removes them all, and what was removed is
// fetched again.
TEST_F(OstrelFetchTest, CacheListShowsAndClearRemoves) {
  const std::string cache = Cache("listed");
  ASSERT_EQ(Verify("LeafAiaPem", "", cache).status, 0);
  const Result list = Ostrel("cache list --cache-dir " + cache);
  EXPECT_EQ(list.status, 0) << list.err;
  const std::vector<std::string> lines = fetch_test::Split(list.out, '\n');
  ASSERT_EQ(lines.size(), 4u) << list.out;  // three entries and the last line's end
  EXPECT_EQ(lines[0].rfind("crl " + Url("/files/root.crl") + ": CN=Fetch Root,O=Test, ", 0), 0u)
      << list.out;
  EXPECT_EQ(lines[1].rfind("crl " + Url("/files/sub.crl") + ": CN=Fetch Sub,O=Test, ", 0), 0u)
      << list.out;
  EXPECT_EQ(lines[2].rfind("issuer " + Url("/files/sub.pem") + ": CN=Fetch Sub,O=Test, ", 0), 0u)
      << list.out;

  for (const std::string& file : CacheFiles(cache, "crls", ".idx")) {
    tool_test::WriteText(file, "damaged");
  }
  EXPECT_TRUE(Contains(Ostrel("cache list --cache-dir " + cache).out,
                       "crl " + Url("/files/sub.crl") + ": damaged"));

  const Result clear = Ostrel("cache clear --cache-dir " + cache);
  EXPECT_EQ(clear.status, 0) << clear.err;
  EXPECT_EQ(clear.out, "3 entries removed from " + cache + "\n");
  EXPECT_EQ(Ostrel("cache list --cache-dir " + cache).out, "");
  server_->Reset();
  ASSERT_EQ(Verify("LeafAiaPem", "", cache).status, 0);
  EXPECT_EQ(Requests(),
            (std::vector<std::string>{"/files/sub.pem", "/files/sub.crl", "/files/root.crl"}));

  // A cache that does not exist holds nothing; one that others may write to is refused.
  EXPECT_EQ(Ostrel("cache list --cache-dir " + Cache("missing")).out, "");
  EXPECT_FALSE(std::filesystem::exists(Cache("missing")));
  ASSERT_EQ(::chmod(cache.c_str(), 0777), 0);
  EXPECT_EQ(Ostrel("cache list --cache-dir " + cache).status, 2);
  EXPECT_EQ(Ostrel("cache clear --cache-dir " + cache).status, 2);
}

}  // namespace
