// The verifier's sources (pki/sources.h) in place of the network: what they give is
// checked as a given CRL or intermediate is, a source is told only of what verified, each
// URL is asked once per verifier, at most kFetchBudget requests are made for one
// certificate, and an issuer a source gives is never a trust anchor. The sources here are
// tables of answers; the certificates and CRLs are made by pkigen.

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "openssl/openssl_support.h"
#include "pki/path_verifier.h"
#include "pki/sources.h"
#include "pkigen.h"

namespace {

using ostrel::OpenSslCert;
using ostrel::OpenSslCrl;
using ostrel::pki::CrlSourceAnswer;
using ostrel::pki::FetchFailure;
using ostrel::pki::IssuerSourceAnswer;
using ostrel::pki::PathVerifier;
using ostrel::pki::ProblemCode;
using ostrel::pki::ProblemCodeName;
using ostrel::pki::Result;
using ostrel::pki::Verdict;
using ostrel::pki::VerifyParams;

pkigen::Generator& Pki() {
  static pkigen::Generator generator;
  static const bool added = (generator.AddText(R"({
    "defaults": {"notBefore": "now-30d", "notAfter": "now+10y", "thisUpdate": "now-1d",
                 "nextUpdate": "now+30d", "key": {"type": "ec", "curve": "P-256"}},
    "keys": {"OtherKey": {"type": "ec", "curve": "P-256"}},
    "certs": [
      {"id": "Root", "subject": "O=Test, CN=Root", "serial": 1, "profile": "root"},
      {"id": "Sub", "subject": "O=Test, CN=Sub", "serial": 2, "issuer": "Root", "profile": "ca"},
      {"id": "SubOtherKey", "subject": "O=Test, CN=Sub", "serial": 3, "issuer": "Root",
       "profile": "ca", "key": "OtherKey"},
      {"id": "SubSelfSigned", "subject": "O=Test, CN=Sub", "serial": 4, "key": "Sub",
       "profile": "root"},
      {"id": "Leaf", "subject": "O=Test, CN=leaf", "serial": 10, "issuer": "Sub", "profile": "ee",
       "extAdd": [{"type": "cRLDistributionPoints", "points": [{"fullName": [
         {"uri": "http://crl.test/sub.crl"}]}]},
                  {"type": "authorityInfoAccess", "access": [{"method": "caIssuers",
                   "location": {"uri": "http://ca.test/sub.p7c"}}]}]},
      {"id": "Leaf2", "subject": "O=Test, CN=leaf2", "serial": 11, "issuer": "Sub",
       "profile": "ee", "extAdd": [{"type": "cRLDistributionPoints", "points": [{"fullName": [
         {"uri": "http://crl.test/sub.crl"}]}]}]},
      {"id": "LeafManyPoints", "subject": "O=Test, CN=many", "serial": 12, "issuer": "Sub",
       "profile": "ee", "extAdd": [{"type": "cRLDistributionPoints", "points": [
         {"fullName": [{"uri": "http://crl.test/1"}]}, {"fullName": [{"uri": "http://crl.test/2"}]},
         {"fullName": [{"uri": "http://crl.test/3"}]}, {"fullName": [{"uri": "http://crl.test/4"}]},
         {"fullName": [{"uri": "http://crl.test/5"}]}, {"fullName": [{"uri": "http://crl.test/6"}]},
         {"fullName": [{"uri": "http://crl.test/7"}]}, {"fullName": [{"uri": "http://crl.test/8"}]},
         {"fullName": [{"uri": "http://crl.test/9"}]}, {"fullName": [{"uri": "http://crl.test/10"}]}
       ]}]}
    ],
    "crls": [
      {"id": "RootCrl", "issuer": "Root"},
      {"id": "SubCrl", "issuer": "Sub"},
      {"id": "SubCrlRevoking", "issuer": "Sub", "entries": [{"cert": "Leaf", "reason": "keyCompromise"}]},
      {"id": "SubCrlForged", "issuer": "Sub", "corruptSignature": true},
      {"id": "SubCrlStale", "issuer": "Sub", "thisUpdate": "now-20d", "nextUpdate": "now-10d"},
      {"id": "RootCrlAtSubsUrl", "issuer": "Root"}
    ]
  })"),
                             true);
  static_cast<void>(added);
  return generator;
}

OpenSslCert Cert(const std::string& id) { return OpenSslCert(Pki().Der(id)); }
OpenSslCrl Crl(const std::string& id) { return OpenSslCrl(Pki().Der(id)); }

// Answers from tables, and a record of what was asked and told.
class TableSource final : public ostrel::pki::CrlSource, public ostrel::pki::IssuerSource {
 public:
  std::map<std::string, std::string> crls;                  // URL -> CRL id
  std::map<std::string, std::vector<std::string>> issuers;  // URL -> certificate ids
  std::vector<std::string> asked;
  std::vector<std::pair<std::string, std::string>> told;  // URL, subject of the signer or issuer

  CrlSourceAnswer ForDistributionPoint(const std::string& url) override {
    asked.push_back(url);
    CrlSourceAnswer answer;
    const auto found = crls.find(url);
    if (found == crls.end()) {
      answer.problem = ostrel::pki::FetchProblem(ProblemCode::kCrlFetchFailed, url,
                                                 FetchFailure::kHttpStatus, 404);
    } else {
      answer.crls.push_back({url, Crl(found->second)});
    }
    return answer;
  }
  void Verified(const std::string& url, const OpenSslCrl& /*crl*/, X509* signer) override {
    told.emplace_back(url, ostrel::NameText(X509_get_subject_name(signer)));
  }
  IssuerSourceAnswer ForCaIssuers(const std::string& url) override {
    asked.push_back(url);
    IssuerSourceAnswer answer;
    const auto found = issuers.find(url);
    if (found == issuers.end()) {
      answer.problem = ostrel::pki::FetchProblem(ProblemCode::kIssuerFetchFailed, url,
                                                 FetchFailure::kHttpStatus, 404);
    } else {
      for (const std::string& id : found->second) answer.certs.push_back(Cert(id));
    }
    return answer;
  }
  void Verified(const std::string& url, X509* issuer) override {
    told.emplace_back(url, ostrel::NameText(X509_get_subject_name(issuer)));
  }
};

VerifyParams Params(TableSource& source, bool with_sub) {
  VerifyParams params;
  params.anchors = {Cert("Root")};
  if (with_sub) params.untrusted = {Cert("Sub")};
  params.crls = {{"root.crl", Crl("RootCrl")}};
  params.time = std::time(nullptr);
  params.crl_source = &source;
  params.issuer_source = &source;
  return params;
}

using Told = std::vector<std::pair<std::string, std::string>>;

// A CRL a source gives serves only once it passed every check a given CRL passes, and
// the source hears of it only then.
TEST(FetchSources, ACrlFromASourceIsCheckedAsAGivenOne) {
  const struct {
    const char* name;
    const char* crl;  // at the leaf's distribution point; "" none
    Verdict verdict;
    ProblemCode code;
    Told told;
  } cases[] = {
      {"Good",
       "SubCrl",
       Verdict::kOk,
       ProblemCode::kNone,
       {{"http://crl.test/sub.crl", "CN=Sub,O=Test"}}},
      {"Revoking",
       "SubCrlRevoking",
       Verdict::kRevoked,
       ProblemCode::kRevoked,
       {{"http://crl.test/sub.crl", "CN=Sub,O=Test"}}},
      {"Forged", "SubCrlForged", Verdict::kUnknown, ProblemCode::kCrlSignatureFails, {}},
      {"Stale", "SubCrlStale", Verdict::kUnknown, ProblemCode::kCrlOutOfDate, {}},
      // The root's CRL at the leaf's point says nothing of the leaf, but is the root's
      // all the same: it serves for the intermediate.
      {"OtherIssuer",
       "RootCrlAtSubsUrl",
       Verdict::kUnknown,
       ProblemCode::kCrlFetchedOtherIssuer,
       {{"http://crl.test/sub.crl", "CN=Root,O=Test"}}},
      {"Missing", "", Verdict::kUnknown, ProblemCode::kCrlFetchFailed, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableSource source;
    if (*c.crl != '\0') source.crls["http://crl.test/sub.crl"] = c.crl;
    PathVerifier verifier(Params(source, true));
    const Result result = verifier.Verify(Cert("Leaf"));
    EXPECT_EQ(result.verdict, c.verdict) << ProblemCodeName(result.problem.code);
    EXPECT_EQ(result.problem.code, c.code) << ProblemCodeName(result.problem.code);
    if (c.code != ProblemCode::kNone && c.code != ProblemCode::kRevoked) {
      EXPECT_EQ(result.problem.crl, "http://crl.test/sub.crl");
    }
    EXPECT_EQ(source.asked, std::vector<std::string>{"http://crl.test/sub.crl"});
    EXPECT_EQ(source.told, c.told);
  }
}

// The CRLs given are asked first: the source only when they leave the status unknown.
TEST(FetchSources, SourcesAreAskedOnlyForWhatIsMissingAndOncePerUrl) {
  TableSource given;
  VerifyParams params = Params(given, true);
  params.crls.push_back({"sub.crl", Crl("SubCrl")});
  PathVerifier with_crl(std::move(params));
  EXPECT_EQ(with_crl.Verify(Cert("Leaf")).verdict, Verdict::kOk);
  EXPECT_EQ(given.asked, std::vector<std::string>{});

  // Two leaves of one distribution point: one request serves both.
  TableSource shared;
  shared.crls["http://crl.test/sub.crl"] = "SubCrl";
  PathVerifier verifier(Params(shared, true));
  EXPECT_EQ(verifier.Verify(Cert("Leaf")).verdict, Verdict::kOk);
  EXPECT_EQ(verifier.Verify(Cert("Leaf2")).verdict, Verdict::kOk);
  EXPECT_EQ(shared.asked, std::vector<std::string>{"http://crl.test/sub.crl"});

  // Ten points that all fail: eight requests, then the certificate's budget is spent.
  TableSource failing;
  PathVerifier bounded(Params(failing, true));
  const Result result = bounded.Verify(Cert("LeafManyPoints"));
  EXPECT_EQ(result.verdict, Verdict::kUnknown);
  EXPECT_EQ(failing.asked.size(), static_cast<std::size_t>(ostrel::pki::kFetchBudget));
}

// An issuer a source gives joins the intermediates only when it issued the certificate,
// and never as a trust anchor.
TEST(FetchSources, AnIssuerFromASourceIsOnlyAnIntermediate) {
  const struct {
    const char* name;
    std::vector<std::string> certs;  // at the leaf's caIssuers
    Verdict verdict;
    ProblemCode code;
    Told told;
  } cases[] = {
      {"TheIssuer",
       {"Sub"},
       Verdict::kOk,
       ProblemCode::kNone,
       {{"http://ca.test/sub.p7c", "CN=Sub,O=Test"}}},
      {"AmongOthers",
       {"Root", "SubOtherKey", "Sub"},
       Verdict::kOk,
       ProblemCode::kNone,
       {{"http://ca.test/sub.p7c", "CN=Sub,O=Test"}}},
      {"NameWithoutTheKey",
       {"SubOtherKey"},
       Verdict::kInvalid,
       ProblemCode::kIssuerFetchFailed,
       {}},
      // The issuer's name and key, self-signed: it issued the leaf, but is no anchor.
      {"SelfSignedIssuer",
       {"SubSelfSigned"},
       Verdict::kInvalid,
       ProblemCode::kSelfSignedNotTrusted,
       {{"http://ca.test/sub.p7c", "CN=Sub,O=Test"}}},
      {"Nothing", {}, Verdict::kInvalid, ProblemCode::kIssuerFetchFailed, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableSource source;
    if (!c.certs.empty()) source.issuers["http://ca.test/sub.p7c"] = c.certs;
    source.crls["http://crl.test/sub.crl"] = "SubCrl";
    PathVerifier verifier(Params(source, false));
    const Result result = verifier.Verify(Cert("Leaf"));
    EXPECT_EQ(result.verdict, c.verdict) << ProblemCodeName(result.problem.code);
    EXPECT_EQ(result.problem.code, c.code) << ProblemCodeName(result.problem.code);
    Told issuers_told;
    for (const auto& told : source.told) {
      if (told.first == "http://ca.test/sub.p7c") issuers_told.push_back(told);
    }
    EXPECT_EQ(issuers_told, c.told);
  }
}

}  // namespace
