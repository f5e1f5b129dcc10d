// ostrel verify with OCSP: answers given for offline use (--ocsp-response) and asked of
// responders under --fetch, from the test server on 127.0.0.1 (fetch_server.py): canned
// answers made by `openssl ocsp` for the cases it can make and by hand for the others, and
// openssl's own responder answering from an index. Every refusal is UNKNOWN with its code,
// never OK; a revoked answer from any source is REVOKED; -v and --json name each status's
// source.

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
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
constexpr std::time_t kDay = 24 * 60 * 60;

std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at; (at = text.find(key)) != std::string::npos;)
    text.replace(at, key.size(), value);
  return text;
}

// Root issues Sub, which issues the leaves (none with a CRL distribution point, each with
// one OCSP responder URL) and the responders. OtherRoot's responder is of another PKI.
constexpr const char* kScenario = R"({
  "defaults": {"notBefore": "now-30d", "notAfter": "now+10y", "thisUpdate": "now-1d",
               "nextUpdate": "now+30d", "key": {"type": "ec", "curve": "P-256"}},
  "certs": [
    {"id": "Root", "subject": "O=Test, CN=Ocsp Root", "serial": 1, "profile": "root"},
    {"id": "OtherRoot", "subject": "O=Test, CN=Other Root", "serial": 2, "profile": "root"},
    {"id": "Sub", "subject": "O=Test, CN=Ocsp Sub", "serial": 10, "issuer": "Root",
     "profile": "ca"},
    {"id": "Responder", "subject": "O=Test, CN=Responder", "serial": 20, "issuer": "Sub",
     "profile": "ee", "extAdd": [SIGNING, NOCHECK]},
    {"id": "CheckedResponder", "subject": "O=Test, CN=Checked Responder", "serial": 21,
     "issuer": "Sub", "profile": "ee", "extAdd": [SIGNING]},
    {"id": "PlainResponder", "subject": "O=Test, CN=Plain Responder", "serial": 22,
     "issuer": "Sub", "profile": "ee", "extAdd": [NOCHECK]},
    {"id": "ExpiredResponder", "subject": "O=Test, CN=Expired Responder", "serial": 23,
     "issuer": "Sub", "profile": "ee", "notAfter": "now-1d", "extAdd": [SIGNING, NOCHECK]},
    {"id": "OtherResponder", "subject": "O=Test, CN=Other Responder", "serial": 24,
     "issuer": "OtherRoot", "profile": "ee", "extAdd": [SIGNING, NOCHECK]},
    LEAVES
  ],
  "crls": [
    {"id": "RootCrl", "issuer": "Root"},
    {"id": "SubCrl", "issuer": "Sub"},
    {"id": "SubCrlStale", "issuer": "Sub", "thisUpdate": "now-20d", "nextUpdate": "now-10d"},
    {"id": "SubCrlResponderRevoked", "issuer": "Sub",
     "entries": [{"cert": "CheckedResponder", "reason": "keyCompromise"}]}
  ]
})";

constexpr const char* kSigning = R"({"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.9"]})";
constexpr const char* kNoCheck = R"({"type": "raw", "oid": "1.3.6.1.5.5.7.48.1.5", "der": "0500"})";

// A leaf: its id, serial (hex, as openssl's index writes it), whether the index lists it
// revoked (or at all), and the responder URL it names.
struct Leaf {
  const char* id;
  const char* serial;
  char index;  // 'V' good, 'R' revoked, 0 not in the index
  std::string responder;
};

const Leaf kLeaves[] = {
    {"Leaf", "0100", 'V', "{origin}/responder"},
    {"Revoked", "0101", 'R', "{origin}/responder"},
    {"Unlisted", "0102", 0, "{origin}/responder"},
    {"Canned", "0103", 'V', "{origin}/ocsp/canned.der"},
    // A responder URL with a query takes no path segment: the request is posted.
    {"Posted", "0104", 'V', "{origin}/responder?form=post"},
};

class OstrelOcspTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/ostrel_ocsp_test.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = new std::string(pattern);
    std::filesystem::create_directories(*dir_ + "/www");
    now_ = std::time(nullptr);
    server_ = new LocalServer(
        std::vector<std::string>{"--dir", *dir_ + "/www", "--ocsp",
                                 "-index index.txt -CA Sub.pem -rsigner Responder.pem -rkey "
                                 "Responder.key -ndays 1"},
        {});
    std::string leaves;
    for (const Leaf& leaf : kLeaves) {
      leaves += (leaves.empty() ? "" : ",\n") + std::string(R"({"id": ")") + leaf.id +
                R"(", "subject": "O=Test, CN=)" + leaf.id + R"(", "serialHex": ")" + leaf.serial +
                R"(", "issuer": "Sub", "profile": "ee", "extAdd": [{"type": )" +
                R"("authorityInfoAccess", "access": [{"method": "ocsp", "location": {"uri": ")" +
                leaf.responder + R"("}}]}]})";
    }
    std::string scenario = Replace(kScenario, "LEAVES", leaves);
    scenario = Replace(Replace(scenario, "SIGNING", kSigning), "NOCHECK", kNoCheck);
    gen_ = new pkigen::Generator();
    gen_->AddText(Replace(scenario, "{origin}", server_->Origin()));
    for (const char* id : {"Root", "OtherRoot", "Sub", "Responder", "CheckedResponder",
                           "PlainResponder", "ExpiredResponder", "OtherResponder"}) {
      Write(std::string("www/") + id + ".pem", gen_->Pem(id));
      Write(std::string("www/") + id + ".key", gen_->KeyPem(id));
    }
    for (const Leaf& leaf : kLeaves)
      Write(std::string("www/") + leaf.id + ".pem", gen_->Pem(leaf.id));
    for (const char* id : {"RootCrl", "SubCrl", "SubCrlStale", "SubCrlResponderRevoked"}) {
      const pkigen::Bytes der = gen_->Der(id);
      Write(std::string(id) + ".crl", std::string(der.begin(), der.end()));
    }
    // openssl's index: the year-long validity and the revocation (keyCompromise, two days
    // ago) of the leaves it lists.
    std::string index;
    for (const Leaf& leaf : kLeaves) {
      if (leaf.index == 0) continue;
      index += std::string(1, leaf.index) + "\t" + IndexTime(now_ + 365 * kDay) + "\t" +
               (leaf.index == 'R' ? IndexTime(now_ - 2 * kDay) + ",keyCompromise" : "") + "\t" +
               leaf.serial + "\tunknown\t/CN=" + leaf.id + "\n";
    }
    Write("www/index.txt", index);
  }
  static void TearDownTestSuite() {
    delete gen_;
    delete server_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  void SetUp() override { server_->Reset(); }

  static std::string IndexTime(std::time_t time) {
    char text[32];
    std::tm tm{};
    gmtime_r(&time, &tm);
    std::strftime(text, sizeof text, "%y%m%d%H%M%SZ", &tm);
    return text;
  }
  static std::string Write(const std::string& name, const std::string& text) {
    tool_test::WriteText(*dir_ + "/" + name, text);
    return *dir_ + "/" + name;
  }
  static std::string File(const std::string& name) { return *dir_ + "/" + name; }

  // The answer openssl's responder makes for cert (issued by issuer: the CA whose index it
  // is, Sub or Root), signed by signer, with options, written to www/name.
  static std::string Answer(const std::string& name, const std::string& cert,
                            const std::string& signer, const std::string& options = "-ndays 1",
                            const std::string& issuer = "Sub") {
    const std::string index = issuer == "Sub" ? "index.txt" : "root-index.txt";
    if (issuer != "Sub") {
      Write("www/root-index.txt",
            "V\t" + IndexTime(now_ + 365 * kDay) + "\t\t0A\tunknown\t/CN=" + cert + "\n");
    }
    const Result made =
        tool_test::Run("cd " + *dir_ + "/www && openssl ocsp -issuer " + issuer + ".pem -cert " +
                       cert + ".pem -no_nonce -reqout " + name + ".req && openssl ocsp -index " +
                       index + " -CA " + issuer + ".pem -rsigner " + signer + ".pem -rkey " +
                       signer + ".key -reqin " + name + ".req -respout " + name + " " + options);
    if (made.status != 0) throw std::runtime_error("openssl ocsp: " + made.err);
    return File("www/" + name);
  }

  static Result Ostrel(const std::string& arguments) {
    return tool_test::Run(
        "env -u http_proxy -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u no_proxy "
        "-u NO_PROXY XDG_CACHE_HOME=" +
        *dir_ + "/cache LC_ALL=C.UTF-8 TZ=UTC " + kTool + " " + arguments);
  }
  // verify of leaf under Root, Root's CRL given (Sub is not revoked), and options.
  static Result Verify(const std::string& leaf, const std::string& options) {
    return Ostrel("verify --json --ca " + File("www/Root.pem") + " --untrusted " +
                  File("www/Sub.pem") + " --crl " + File("RootCrl.crl") + " " + options + " " +
                  File("www/" + leaf + ".pem"));
  }
  // --fetch from the test server, with a cache of its own unless named.
  static std::string Fetching(const std::string& cache = "") {
    static int made = 0;
    return "--fetch --fetch-allow 127.0.0.0/8 --cache-dir " +
           (cache.empty() ? File("cache-" + std::to_string(++made)) : cache);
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
  static std::time_t now_;
};

std::string* OstrelOcspTest::dir_ = nullptr;
LocalServer* OstrelOcspTest::server_ = nullptr;
pkigen::Generator* OstrelOcspTest::gen_ = nullptr;
std::time_t OstrelOcspTest::now_ = 0;

// The certificate's entry of verify's JSON and the code of the verdict's problem.
struct Outcome {
  std::string verdict;
  std::string code;
  nlohmann::json leaf;  // path[0]'s revocation
  nlohmann::json document;
};

Outcome Read(const Result& run) {
  Outcome outcome;
  outcome.document = nlohmann::json::parse(run.out);
  const nlohmann::json& cert = outcome.document["certificates"][0];
  outcome.verdict = cert["verdict"];
  outcome.code = cert["problem"].is_null() ? "" : cert["problem"]["code"].get<std::string>();
  outcome.leaf = cert["path"][0]["revocation"];
  return outcome;
}

// A canned answer for the leaf Canned, given as a file and served by the test server to
// --fetch: each refusal named, each the same both ways.
struct CannedCase {
  const char* name;
  const char* signer;  // -rsigner; "" for the bytes of raw
  std::string options;
  std::string raw;  // hex of the whole response, when signer is ""
  std::string at;   // --at, "" now
  const char* verdict;
  const char* code;  // the verdict's problem, "" when OK
};

TEST_F(OstrelOcspTest, CannedAnswersGiveTheirVerdictGivenOrFetched) {
  const std::string later = std::to_string(now_ + 3 * kDay);
  const CannedCase cases[] = {
      {"GoodByIssuer", "Sub", "-ndays 1", "", "", "ok", ""},
      {"GoodByDelegated", "Responder", "-ndays 1", "", "", "ok", ""},
      {"ByKeyHash", "Responder", "-ndays 1 -resp_key_id", "", "", "ok", ""},
      {"DelegatedWithoutOcspSigning", "PlainResponder", "-ndays 1", "", "", "unknown",
       "ocsp_responder_not_authorized"},
      {"ExpiredResponder", "ExpiredResponder", "-ndays 1", "", "", "unknown",
       "ocsp_responder_expired"},
      {"Stale", "Sub", "-ndays 1", "", "@" + later, "unknown", "ocsp_out_of_date"},
      {"NoNextUpdateTooOld", "Sub", "", "", "@" + std::to_string(now_ + 7200), "unknown",
       "ocsp_too_old"},
      {"TryLater", "", "", "30030a0103", "", "unknown", "ocsp_try_later"},
      {"Unauthorized", "", "", "30030a0106", "", "unknown", "ocsp_unauthorized"},
      {"UnrelatedKey", "OtherResponder", "-ndays 1", "", "", "unknown",
       "ocsp_responder_not_issued_by_ca"},
      {"ResponderCertificateLeftOut", "Responder", "-ndays 1 -resp_no_certs", "", "", "unknown",
       "ocsp_responder_unknown"},
  };
  for (const CannedCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.signer[0] == '\0') {
      std::string bytes;
      for (std::size_t i = 0; i < c.raw.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(c.raw.substr(i, 2), nullptr, 16));
      }
      Write("www/canned.der", bytes);
    } else {
      Answer("canned.der", "Canned", c.signer, c.options);
    }
    const std::string at = c.at.empty() ? "" : " --at " + c.at;
    const Result given = Verify("Canned", "--ocsp-response " + File("www/canned.der") + at);
    const Result fetched = Verify("Canned", Fetching() + at);
    for (const auto& [how, run, source] :
         {std::tuple<const char*, const Result&, const char*>{"given", given, "stapled_ocsp"},
          {"fetched", fetched, "ocsp"}}) {
      SCOPED_TRACE(how);
      const Outcome outcome = Read(run);
      EXPECT_EQ(outcome.verdict, c.verdict) << run.out;
      EXPECT_EQ(outcome.code, c.code);
      EXPECT_EQ(run.status, c.code[0] == '\0' ? 0 : 1);
      if (c.code[0] == '\0') {
        EXPECT_EQ(outcome.leaf["sources"], nlohmann::json::array({source}));
      } else {
        EXPECT_EQ(outcome.leaf["sources"], nlohmann::json::array());
      }
    }
  }
}

TEST_F(OstrelOcspTest, OpensslsResponderAnswersGoodRevokedAndUnknown) {
  const struct {
    const char* leaf;
    const char* verdict;
    const char* code;
    const char* status;
    const char* request;  // how the server logged the one request
  } cases[] = {
      {"Leaf", "ok", "", "not_revoked", "/responder/"},
      {"Revoked", "revoked", "revoked", "revoked", "/responder/"},
      {"Unlisted", "unknown", "ocsp_certificate_unknown", "unknown", "/responder/"},
      {"Posted", "ok", "", "not_revoked", "POST /responder?form=post"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaf);
    for (const char* form : {"", "--ocsp-nonce"}) {
      SCOPED_TRACE(form);
      server_->Reset();
      const Result run = Verify(c.leaf, Fetching() + " " + form);
      const Outcome outcome = Read(run);
      EXPECT_EQ(outcome.verdict, c.verdict) << run.out << run.err;
      EXPECT_EQ(outcome.code, c.code);
      EXPECT_EQ(outcome.leaf["status"], c.status);
      if (c.code == std::string("revoked")) {
        EXPECT_EQ(outcome.leaf["reason"], "keyCompromise");
        EXPECT_EQ(outcome.leaf["sources"], nlohmann::json::array({"ocsp"}));
      }
      // One request to the responder the leaf names: GET when it fits in 255 bytes.
      const std::vector<std::string> asked = Requests();
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].rfind(c.request, 0), 0u) << asked[0];
    }
  }
}

TEST_F(OstrelOcspTest, AnswersAreCachedUntilTheirNextUpdate) {
  const std::string cache = File("cache-kept");
  const struct {
    const char* leaf;
    std::string options;
    int requests_again;   // of a second run with the cache the first left
    const char* sources;  // of the second run's status
  } cases[] = {
      {"Leaf", "", 0, "ocsp_cache"},
      {"Revoked", "", 0, "ocsp_cache"},
      // An answer that decides nothing is not kept; one to a nonce is never.
      {"Unlisted", "", 1, ""},
      {"Posted", "--ocsp-nonce", 1, "ocsp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaf);
    std::filesystem::remove_all(cache);
    const Outcome first = Read(Verify(c.leaf, Fetching(cache) + " " + c.options));
    server_->Reset();
    const Outcome again = Read(Verify(c.leaf, Fetching(cache) + " " + c.options));
    EXPECT_EQ(again.verdict, first.verdict);
    EXPECT_EQ(Requests().size(), static_cast<std::size_t>(c.requests_again));
    EXPECT_EQ(again.leaf["sources"],
              c.sources[0] == '\0' ? nlohmann::json::array() : nlohmann::json::array({c.sources}));
  }
  // A kept answer changed on disk is not used: it is asked for again. Nor is one kept when
  // a nonce is asked for.
  std::filesystem::remove_all(cache);
  Verify("Leaf", Fetching(cache));
  server_->Reset();
  EXPECT_EQ(Read(Verify("Leaf", Fetching(cache) + " --ocsp-nonce")).leaf["sources"],
            nlohmann::json::array({"ocsp"}));
  EXPECT_EQ(Requests().size(), 1u);
  const Result listed = Ostrel("cache list --cache-dir " + cache);
  EXPECT_TRUE(Contains(listed.out, "ocsp")) << listed.out;
  for (const auto& file : std::filesystem::directory_iterator(cache + "/ocsp")) {
    if (file.path().extension() == ".der") {
      std::string bytes = tool_test::ReadText(file.path().string());
      bytes.back() = static_cast<char>(bytes.back() ^ 1);
      tool_test::WriteText(file.path().string(), bytes);
    }
  }
  server_->Reset();
  const Outcome tampered = Read(Verify("Leaf", Fetching(cache)));
  EXPECT_EQ(tampered.verdict, "ok");
  EXPECT_EQ(tampered.leaf["sources"], nlohmann::json::array({"ocsp"}));
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(OstrelOcspTest, PoliciesTakeTheSourcesTheyName) {
  const std::string leaf_good = Answer("leaf-good.der", "Leaf", "Responder");
  const std::string leaf_revoked = Answer("leaf-revoked.der", "Revoked", "Responder");
  const std::string sub_good = Answer("sub-good.der", "Sub", "Root", "-ndays 1", "Root");
  const std::string sub_crl = " --crl " + File("SubCrl.crl");
  const struct {
    const char* name;
    const char* leaf;
    std::string options;
    const char* verdict;
    const char* code;
    int depth;                         // of the problem
    std::vector<std::string> sources;  // the leaf's
  } cases[] = {
      // crl: the CRL when there is one, the answer at hand where there is none.
      {"CrlWhereThereIsOne",
       "Leaf",
       sub_crl + " --ocsp-response " + leaf_good,
       "ok",
       "",
       0,
       {"crl"}},
      {"OcspWhereNoCrl", "Leaf", " --ocsp-response " + leaf_good, "ok", "", 0, {"stapled_ocsp"}},
      {"NeitherCrlNorAnswer", "Leaf", "", "unknown", "no_crl", 0, {}},
      // A revoked answer is revoked whatever the CRL says.
      {"RevokedAnswerOverGoodCrl",
       "Revoked",
       sub_crl + " --ocsp-response " + leaf_revoked,
       "revoked",
       "revoked",
       0,
       {"stapled_ocsp"}},
      {"RevokedAnswerUnderOcsp",
       "Revoked",
       " --revocation ocsp --ocsp-response " + leaf_revoked + " --ocsp-response " + sub_good,
       "revoked",
       "revoked",
       0,
       {"stapled_ocsp"}},
      // ocsp: every certificate of the path needs an answer, a CRL is not enough.
      {"OcspForEveryCertificate",
       "Leaf",
       " --revocation ocsp --ocsp-response " + leaf_good + " --ocsp-response " + sub_good,
       "ok",
       "",
       0,
       {"stapled_ocsp"}},
      {"OcspWithoutTheSubsAnswer",
       "Leaf",
       " --revocation ocsp --ocsp-response " + leaf_good,
       "unknown",
       "ocsp_no_answer",
       1,
       {"stapled_ocsp"}},
      {"OcspNotSatisfiedByCrl",
       "Leaf",
       sub_crl + " --revocation ocsp --ocsp-response " + sub_good,
       "unknown",
       "ocsp_no_answer",
       0,
       {}},
      // both: a CRL and an answer; any: either.
      {"BothGiven",
       "Leaf",
       sub_crl + " --revocation both --ocsp-response " + leaf_good + " --ocsp-response " + sub_good,
       "ok",
       "",
       0,
       {"crl", "stapled_ocsp"}},
      {"BothWithoutTheSubsAnswer",
       "Leaf",
       sub_crl + " --revocation both --ocsp-response " + leaf_good,
       "unknown",
       "ocsp_no_answer",
       1,
       {"crl", "stapled_ocsp"}},
      {"BothWithoutCrl",
       "Leaf",
       " --revocation both --ocsp-response " + leaf_good,
       "unknown",
       "no_crl",
       0,
       {}},
      {"BothWithoutAnswer",
       "Leaf",
       sub_crl + " --revocation both",
       "unknown",
       "ocsp_no_answer",
       0,
       {}},
      {"AnyCrl", "Leaf", sub_crl + " --revocation any", "ok", "", 0, {"crl"}},
      // A CRL that is there but out of date is no want of a CRL: crl does not fall back,
      // any takes the answer.
      {"CrlOutOfDate",
       "Leaf",
       " --crl " + File("SubCrlStale.crl") + " --ocsp-response " + leaf_good,
       "unknown",
       "crl_out_of_date",
       0,
       {}},
      {"AnyOverOutOfDateCrl",
       "Leaf",
       " --crl " + File("SubCrlStale.crl") + " --revocation any --ocsp-response " + leaf_good,
       "ok",
       "",
       0,
       {"stapled_ocsp"}},
      {"AnyNeither", "Leaf", " --revocation any", "unknown", "no_crl", 0, {}},
      {"AnyAnswer",
       "Leaf",
       " --revocation any --ocsp-response " + leaf_good,
       "ok",
       "",
       0,
       {"stapled_ocsp"}},
      // An answer for another certificate answers for none of the path.
      {"AnswerForAnotherSerial",
       "Unlisted",
       " --ocsp-response " + leaf_good,
       "unknown",
       "no_crl",
       0,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result run = Verify(c.leaf, c.options);
    const Outcome outcome = Read(run);
    EXPECT_EQ(outcome.verdict, c.verdict) << run.out << run.err;
    EXPECT_EQ(outcome.code, c.code);
    if (c.code[0] != '\0') {
      EXPECT_EQ(outcome.document["certificates"][0]["problem"]["depth"], c.depth);
    }
    EXPECT_EQ(outcome.leaf["sources"], nlohmann::json(c.sources));
  }
}

TEST_F(OstrelOcspTest, AnAnswerForNoCertificateOfThePathIsNamed) {
  const std::string leaf_good = Answer("leaf-good.der", "Leaf", "Responder");
  const Result run = Verify("Unlisted", "--revocation ocsp --ocsp-response " + leaf_good);
  const Outcome outcome = Read(run);
  EXPECT_EQ(outcome.verdict, "unknown");
  EXPECT_EQ(outcome.code, "ocsp_no_answer");
  EXPECT_EQ(outcome.document["certificates"][0]["ocsp_unmatched"],
            nlohmann::json::array({leaf_good}));
  EXPECT_TRUE(Contains(run.err, leaf_good)) << run.err;
  // The same answer for the certificate it is for is used, and not named.
  const Outcome used = Read(Verify("Leaf", "--ocsp-response " + leaf_good));
  EXPECT_EQ(used.verdict, "ok");
  EXPECT_EQ(used.document["certificates"][0]["ocsp_unmatched"], nlohmann::json::array());
}

TEST_F(OstrelOcspTest, AResponderWithoutNoCheckHasItsRevocationChecked) {
  const std::string answer = Answer("checked.der", "Leaf", "CheckedResponder");
  const std::string sub_good = Answer("sub-good.der", "Sub", "Root", "-ndays 1", "Root");
  const std::string ocsp =
      " --revocation ocsp --ocsp-response " + answer + " --ocsp-response " + sub_good;
  const struct {
    const char* name;
    std::string crl;  // Sub's CRL, given
    const char* verdict;
    const char* code;
    const char* responder_verdict;
  } cases[] = {
      {"ResponderNotRevoked", File("SubCrl.crl"), "ok", "", ""},
      {"ResponderRevoked", File("SubCrlResponderRevoked.crl"), "unknown",
       "ocsp_responder_not_valid", "revoked"},
      {"ResponderStatusUnknown", "", "unknown", "ocsp_responder_not_valid", "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result run = Verify("Leaf", (c.crl.empty() ? "" : "--crl " + c.crl) + ocsp);
    const Outcome outcome = Read(run);
    EXPECT_EQ(outcome.verdict, c.verdict) << run.out << run.err;
    EXPECT_EQ(outcome.code, c.code);
    if (c.responder_verdict[0] != '\0') {
      EXPECT_EQ(outcome.document["certificates"][0]["problem"]["responder_verdict"],
                c.responder_verdict);
    }
  }
}

TEST_F(OstrelOcspTest, VerboseNamesEachSource) {
  const std::string leaf_good = Answer("leaf-good.der", "Leaf", "Responder");
  const Result run = Ostrel("verify -v --ca " + File("www/Root.pem") + " --untrusted " +
                            File("www/Sub.pem") + " --crl " + File("RootCrl.crl") +
                            " --ocsp-response " + leaf_good + " " + File("www/Leaf.pem"));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "not revoked, from stapled OCSP\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "not revoked, from CRL\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "stapled OCSP " + leaf_good + ", delegated responder")) << run.out;
}

TEST_F(OstrelOcspTest, BadOptionsAndFilesAreErrors) {
  const std::string leaf = File("www/Leaf.pem");
  Write("not-ocsp.der", "not an OCSP response");
  const struct {
    const char* name;
    std::string options;
  } cases[] = {
      {"UnknownPolicy", "--revocation ldap"},
      {"BadMaxAge", "--ocsp-max-age 1y"},
      {"NonceWithoutFetch", "--ocsp-nonce"},
      {"NotAnOcspResponse", "--ocsp-response " + File("not-ocsp.der")},
      {"MissingFile", "--ocsp-response " + File("missing.der")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result run = Ostrel("verify --ca " + File("www/Root.pem") + " " + c.options + " " + leaf);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

}  // namespace
