// Path building alone, over certificates made by pkigen and a fake signature check that
// says which issuer signed which certificate (every one, unless told otherwise) and counts
// what it is asked: the order candidates come in, what a path may hold, the budget's
// count, the depth bound and what a search that reaches no anchor names.

#include "pki/path_builder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "openssl/openssl_cert.h"
#include "pkigen.h"

namespace {

using ostrel::OpenSslCert;
using ostrel::pki::Budget;
using ostrel::pki::BuildOptions;
using ostrel::pki::BuildOutcome;
using ostrel::pki::CandidatePath;
using ostrel::pki::PathBuilder;
using ostrel::pki::ProblemCode;
using ostrel::pki::ProblemCodeName;
using ostrel::pki::TrustAnchors;

// Certificates of the JSON objects given (pkigen's), numbered in order, without
// extensions unless they ask for some, all valid now from one notBefore unless they say
// otherwise. Signatures do not matter (the check is faked), so a loop of issuers is
// written with issuerName.
std::string Scenario(const std::string& certs) {
  nlohmann::json scenario = nlohmann::json::parse(
      R"({"defaults": {"notBefore": "20240101000000Z", "notAfter": "now+1y", "profile": "none",
                       "namePrefix": "O=Test", "key": {"type": "ec", "curve": "P-256"}}})");
  scenario["certs"] = nlohmann::json::parse("[" + certs + "]");
  int serial = 0;
  for (nlohmann::json& cert : scenario["certs"]) cert["serial"] = ++serial;
  return scenario.dump();
}

class PathBuilderTest : public testing::Test {
 protected:
  void Make(const std::string& certs) { gen_.AddText(Scenario(certs), "scenario"); }

  X509* Cert(const std::string& id) {
    auto known = certs_.find(id);
    if (known == certs_.end()) {
      known = certs_.emplace(id, OpenSslCert(gen_.Der(id))).first;
      ids_[known->second.Native()] = id;
    }
    return const_cast<X509*>(known->second.Native());
  }

  std::string Ids(const CandidatePath& path) {
    std::string text;
    for (X509* cert : path) text += (text.empty() ? "" : " ") + ids_[cert];
    return text;
  }

  // Every candidate from leaf, in the order handed over (each refused), and the outcome.
  std::vector<std::string> Candidates(const std::string& leaf,
                                      const std::vector<std::string>& anchors,
                                      const std::vector<std::string>& intermediates,
                                      BuildOutcome* outcome = nullptr, int max_depth = -1) {
    std::vector<OpenSslCert> anchor_certs;
    for (const std::string& id : anchors) {
      Cert(id);
      anchor_certs.push_back(certs_.at(id));
    }
    TrustAnchors trust(anchor_certs);
    std::vector<X509*> pool;
    for (const std::string& id : intermediates) pool.push_back(Cert(id));
    BuildOptions options;
    options.max_depth = max_depth;
    options.time = std::time(nullptr);
    int calls = 0;
    PathBuilder builder(
        trust, pool,
        [this, &calls](X509* cert, X509* issuer) {
          ++calls;
          return signed_.empty() || signed_.count({ids_[cert], ids_[issuer]}) != 0;
        },
        options);
    std::vector<std::string> seen;
    Budget budget;
    BuildOutcome got = builder.ForEachCandidate(Cert(leaf), budget, [&](const CandidatePath& p) {
      seen.push_back(Ids(p));
      return p == accept_;
    });
    EXPECT_EQ(got.accepted, !accept_.empty() && !seen.empty() && seen.back() == Ids(accept_));
    EXPECT_EQ(got.candidates, static_cast<int>(seen.size()));
    EXPECT_EQ(budget.Used(), calls) << "each check taken from the budget";
    checks_ += calls;
    if (outcome != nullptr) *outcome = std::move(got);
    return seen;
  }

  pkigen::Generator gen_;
  std::map<std::string, OpenSslCert> certs_;
  std::map<const X509*, std::string> ids_;
  // The (certificate, issuer) pairs whose signature verifies; empty: every pair.
  std::set<std::pair<std::string, std::string>> signed_;
  CandidatePath accept_;  // the candidate the callback takes; empty: none
  int checks_ = 0;
};

TEST_F(PathBuilderTest, LoopsEndAndAPathLeavesThem) {
  // A issues B, B issues A; B is also certified by the root.
  Make(R"({"id": "Root", "cn": "Root"},
          {"id": "A", "cn": "A", "key": "KA", "issuerName": "O=Test, CN=B"},
          {"id": "B", "cn": "B", "key": "KB", "issuerName": "O=Test, CN=A"},
          {"id": "BbyRoot", "cn": "B", "key": "KB2", "issuer": "Root"},
          {"id": "Leaf", "cn": "Leaf", "issuer": "A"})");
  BuildOutcome outcome;
  EXPECT_EQ(Candidates("Leaf", {"Root"}, {"A", "B"}, &outcome), std::vector<std::string>{});
  EXPECT_EQ(ProblemCodeName(outcome.problem.code), "issuer_not_found");
  EXPECT_EQ(outcome.problem.depth, 2) << "B, whose issuer A is already on the path";
  EXPECT_EQ(Ids(outcome.reached), "Leaf A B");
  EXPECT_EQ(outcome.problem.names.at(0), "CN=A,O=Test");
  EXPECT_EQ(checks_, 2);

  checks_ = 0;
  EXPECT_EQ(Candidates("Leaf", {"Root"}, {"A", "B", "BbyRoot"}, &outcome),
            std::vector<std::string>{"Leaf A BbyRoot Root"});
  EXPECT_EQ(outcome.problem.code, ProblemCode::kNone) << "every candidate was handed over";
}

TEST_F(PathBuilderTest, ASubjectWithOneKeyIsOnAPathOnce) {
  // A1 and A2 are one CA (subject and key) certified by B and by the root; B by A.
  Make(R"({"id": "Root", "cn": "Root"},
          {"id": "A1", "cn": "A", "key": "KA", "issuer": "B"},
          {"id": "B", "cn": "B", "key": "KB", "issuer": "A2"},
          {"id": "A2", "cn": "A", "key": "KA", "issuer": "Root"},
          {"id": "Leaf", "cn": "Leaf", "issuer": "A1"})");
  EXPECT_EQ(Candidates("Leaf", {"Root"}, {"A1", "B", "A2"}),
            (std::vector<std::string>{"Leaf A2 Root"}));
}

TEST_F(PathBuilderTest, AnchorsBeforeIntermediatesAndAnAnchorNeverBetween) {
  // Sub is an anchor and also offered as an intermediate; SubTwin has its name, another key.
  Make(R"({"id": "Root", "cn": "Root"},
          {"id": "Sub", "cn": "Sub", "issuer": "Root"},
          {"id": "SubTwin", "cn": "Sub", "key": "KTwin", "issuer": "Root"},
          {"id": "Leaf", "cn": "Leaf", "issuer": "Sub"})");
  EXPECT_EQ(Candidates("Leaf", {"Root", "Sub"}, {"SubTwin", "Sub"}),
            (std::vector<std::string>{"Leaf Sub", "Leaf SubTwin Root"}));
  // The certificate asked about is a candidate on its own when it is an anchor.
  EXPECT_EQ(Candidates("Sub", {"Root", "Sub"}, {}), (std::vector<std::string>{"Sub", "Sub Root"}));
}

TEST_F(PathBuilderTest, KeyIdentifierOrder) {
  // Three CAs of one name: the key the leaf's authority key identifier names, one without
  // a subject key identifier, and another key with one.
  Make(R"({"id": "Root", "cn": "Root"},
          {"id": "IOther", "cn": "I", "key": "KO", "issuer": "Root",
           "ext": [{"type": "subjectKeyIdentifier"}]},
          {"id": "INone", "cn": "I", "key": "KN", "issuer": "Root"},
          {"id": "IMatch", "cn": "I", "key": "KM", "issuer": "Root",
           "ext": [{"type": "subjectKeyIdentifier"}]},
          {"id": "Leaf", "cn": "Leaf", "issuer": "IMatch",
           "ext": [{"type": "authorityKeyIdentifier"}]},
          {"id": "LeafWithoutKeyId", "cn": "Leaf", "issuer": "IMatch"})");
  EXPECT_EQ(Candidates("Leaf", {"Root"}, {"IOther", "INone", "IMatch"}),
            (std::vector<std::string>{"Leaf IMatch Root", "Leaf INone Root"}))
      << "another key identifier is never the issuer";
  EXPECT_EQ(Candidates("LeafWithoutKeyId", {"Root"}, {"IOther", "INone", "IMatch"}),
            (std::vector<std::string>{"LeafWithoutKeyId IOther Root", "LeafWithoutKeyId INone Root",
                                      "LeafWithoutKeyId IMatch Root"}))
      << "nothing to compare: the order given";
}

TEST_F(PathBuilderTest, ValidOnesFirstThenTheNewest) {
  Make(R"({"id": "Root", "cn": "Root"},
          {"id": "IExpired", "cn": "I", "key": "K1", "issuer": "Root",
           "notBefore": "now-5d", "notAfter": "now-1d"},
          {"id": "IOld", "cn": "I", "key": "K2", "issuer": "Root", "notBefore": "now-300d"},
          {"id": "INotYet", "cn": "I", "key": "K3", "issuer": "Root", "notBefore": "now+1d"},
          {"id": "INew", "cn": "I", "key": "K4", "issuer": "Root", "notBefore": "now-10d"},
          {"id": "Leaf", "cn": "Leaf", "issuer": "INew"})");
  EXPECT_EQ(Candidates("Leaf", {"Root"}, {"IExpired", "IOld", "INotYet", "INew"}),
            (std::vector<std::string>{"Leaf INew Root", "Leaf IOld Root", "Leaf INotYet Root",
                                      "Leaf IExpired Root"}));
}

TEST_F(PathBuilderTest, OnlyIssuersWhoseSignatureVerifiesGoOn) {
  Make(R"({"id": "Root", "cn": "Root"},
          {"id": "Forged", "cn": "I", "key": "KF", "issuer": "Root"},
          {"id": "Real", "cn": "I", "key": "KR", "issuer": "Root"},
          {"id": "Leaf", "cn": "Leaf", "issuer": "Real"})");
  signed_ = {{"Leaf", "Real"}, {"Real", "Root"}, {"Forged", "Root"}};
  accept_ = {Cert("Leaf"), Cert("Real"), Cert("Root")};
  BuildOutcome outcome;
  EXPECT_EQ(Candidates("Leaf", {"Root"}, {"Forged", "Real"}, &outcome),
            (std::vector<std::string>{"Leaf Real Root"}));
  EXPECT_TRUE(outcome.accepted);
  EXPECT_EQ(checks_, 3);
}

TEST_F(PathBuilderTest, GivesUpAfterExactlyTheBudget) {
  // Twelve CAs of one name, each certifying the others: no path, and more orders of them
  // than the budget allows.
  std::string certs = R"({"id": "Root", "cn": "Root"})";
  std::vector<std::string> pool;
  for (int i = 0; i < 12; ++i) {
    certs += R"(, {"id": "X)" + std::to_string(i) + R"(", "cn": "X", "key": "KX)" +
             std::to_string(i) + R"(", "issuerName": "O=Test, CN=X"})";
    pool.push_back("X" + std::to_string(i));
  }
  Make(certs + R"(, {"id": "Leaf", "cn": "Leaf", "issuer": "X0"})");
  BuildOutcome outcome;
  EXPECT_EQ(Candidates("Leaf", {"Root"}, pool, &outcome), std::vector<std::string>{});
  EXPECT_EQ(checks_, 100);
  EXPECT_EQ(outcome.problem.code, ProblemCode::kBudgetExhausted);
  EXPECT_EQ(outcome.problem.value, 100) << "the checks made";
  EXPECT_EQ(outcome.problem.limit, 100) << "the budget";
  EXPECT_EQ(outcome.problem.depth, 0);
  EXPECT_EQ(Ids(outcome.reached), "Leaf");
}

TEST_F(PathBuilderTest, DepthBoundCountsIntermediates) {
  // Leaf <- I1 <- I2 <- Root, I1 self-issued (a rollover under I2's name).
  Make(R"({"id": "Root", "cn": "Root"},
          {"id": "I2", "cn": "I", "key": "K2", "issuer": "Root"},
          {"id": "I1", "cn": "I", "key": "K1", "issuer": "I2"},
          {"id": "Leaf", "cn": "Leaf", "issuer": "I1"})");
  signed_ = {{"Leaf", "I1"}, {"I1", "I2"}, {"I2", "Root"}};
  struct Case {
    const char* name;
    int max_depth;
    std::vector<std::string> candidates;
    ProblemCode problem;
    int depth;
    const char* reached;
    int checks;
  };
  const Case cases[] = {
      {"Unbounded", -1, {"Leaf I1 I2 Root"}, ProblemCode::kNone, 0, "", 4},
      {"ExactlyTwo", 2, {"Leaf I1 I2 Root"}, ProblemCode::kNone, 0, "", 4},
      {"One", 1, {}, ProblemCode::kDepthExceeded, 1, "Leaf I1", 2},
      {"None", 0, {}, ProblemCode::kDepthExceeded, 0, "Leaf", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    checks_ = 0;
    BuildOutcome outcome;
    EXPECT_EQ(Candidates("Leaf", {"Root"}, {"I1", "I2"}, &outcome, c.max_depth), c.candidates);
    EXPECT_EQ(ProblemCodeName(outcome.problem.code), ProblemCodeName(c.problem));
    EXPECT_EQ(outcome.problem.depth, c.depth);
    EXPECT_EQ(Ids(outcome.reached), c.reached);
    if (c.problem == ProblemCode::kDepthExceeded) {
      EXPECT_EQ(outcome.problem.value, c.max_depth) << "the bound";
    }
    EXPECT_EQ(checks_, c.checks) << "no check spent past the bound";
  }
}

TEST_F(PathBuilderTest, DeadEndsNameWhatIsMissing) {
  Make(R"({"id": "Root", "cn": "Root"},
          {"id": "Sub", "cn": "Sub", "issuer": "Root"},
          {"id": "Mid", "cn": "Mid", "issuer": "Sub",
           "ext": [{"type": "authorityKeyIdentifier", "keyid": "0a0b0c0d"},
                   {"type": "authorityInfoAccess", "access": [
                      {"method": "ocsp", "location": {"uri": "http://ocsp.example/"}},
                      {"method": "caIssuers", "location": {"uri": "http://ca.example/sub.der"}},
                      {"method": "caIssuers", "location": {"uri": "ldap://ca.example/sub"}}]}]},
          {"id": "Leaf", "cn": "Leaf", "issuer": "Mid"},
          {"id": "Lone", "cn": "Lone"})");
  struct Case {
    const char* name;
    std::string leaf;
    std::vector<std::string> intermediates;
    std::set<std::pair<std::string, std::string>> signed_pairs;
    const char* problem;
    int depth;
    std::vector<std::string> names;
    const char* detail;
    long long value;
  };
  const Case cases[] = {
      {"IssuerMissingDeeper",
       "Leaf",
       {"Mid"},
       {},
       "issuer_not_found",
       1,
       {"CN=Sub,O=Test", "http://ca.example/sub.der", "ldap://ca.example/sub"},
       "0A0B0C0D",
       0},
      {"IssuerWithoutKeyIdOrUris", "Leaf", {}, {}, "issuer_not_found", 0, {"CN=Mid,O=Test"}, "", 0},
      {"IssuerPresentSignatureFails",
       "Leaf",
       {"Mid"},
       {{"Leaf", "Sub"}},
       "issuer_signature_fails",
       0,
       {"CN=Mid,O=Test"},
       "",
       1},
      {"SelfSigned", "Lone", {}, {}, "self_signed_not_trusted", 0, {"CN=Lone,O=Test"}, "", 0},
      {"SelfIssuedOnly",
       "Lone",
       {},
       {{"Root", "Root"}},
       "issuer_not_found",
       0,
       {"CN=Lone,O=Test"},
       "",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    signed_ = c.signed_pairs;
    BuildOutcome outcome;
    EXPECT_EQ(Candidates(c.leaf, {"Root"}, c.intermediates, &outcome), std::vector<std::string>{});
    EXPECT_EQ(ProblemCodeName(outcome.problem.code), c.problem);
    EXPECT_EQ(outcome.problem.depth, c.depth);
    EXPECT_EQ(outcome.reached.size(), static_cast<std::size_t>(c.depth) + 1);
    EXPECT_EQ(outcome.problem.names, c.names);
    EXPECT_EQ(outcome.problem.detail, c.detail);
    EXPECT_EQ(outcome.problem.value, c.value);
  }
}

}  // namespace
