// Revocation alone, on CRLs made in memory by pkigen and a validated path handed in: which
// CRLs answer (reasons covered, out of date, delta over complete, indirect issuers), and
// the CRL signer's path asked of a fake validator. Each case is asked of a checker of its
// own and of one that has answered another path first, its large-CRL threshold at zero
// (every CRL read for the serials of the path asked about only).

#include "pki/revocation.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "openssl/openssl_cert.h"
#include "pki/crl_scope.h"
#include "pkigen.h"

namespace {

using ostrel::OpenSslCert;
using ostrel::OpenSslCrl;
using ostrel::pki::Budget;
using ostrel::pki::CandidatePath;
using ostrel::pki::CrlInput;
using ostrel::pki::PathCertificate;
using ostrel::pki::Problem;
using ostrel::pki::ProblemCode;
using ostrel::pki::ProblemCodeName;
using ostrel::pki::Revocation;
using ostrel::pki::RevocationChecker;
using ostrel::pki::RevocationOptions;
using ostrel::pki::SignerNesting;
using ostrel::pki::SignerPath;
using ostrel::pki::SignerValidator;
using ostrel::pki::TrustAnchors;
using ostrel::pki::Verdict;

constexpr char kScenario[] = R"({
  "defaults": {"notBefore": "now-30d", "notAfter": "now+1y", "thisUpdate": "now-1d",
               "nextUpdate": "now+30d", "namePrefix": "O=Test", "profile": "ee",
               "key": {"type": "ec", "curve": "P-256"}},
  "profiles": {"crlsigner": [{"type": "authorityKeyIdentifier"}, {"type": "subjectKeyIdentifier"},
                             {"type": "keyUsage", "critical": true, "bits": ["cRLSign"]}]},
  "certs": [
    {"id": "Root", "cn": "Root", "serial": 1, "profile": "root"},
    {"id": "Sub", "cn": "Sub", "serial": 2, "issuer": "Root", "profile": "ca"},
    {"id": "CrlIssuer", "cn": "CRL Issuer", "serial": 3, "issuer": "Root", "profile": "crlsigner"},
    {"id": "L10", "cn": "L10", "serial": "0x10", "issuer": "Sub"},
    {"id": "L11", "cn": "L11", "serial": "0x11", "issuer": "Sub"},
    {"id": "L12", "cn": "L12", "serial": "0x12", "issuer": "Sub"},
    {"id": "L13", "cn": "L13", "serial": "0x13", "issuer": "Sub"},
    {"id": "Indirect50", "cn": "I50", "serial": "0x50", "issuer": "Sub",
     "extAdd": [{"type": "cRLDistributionPoints", "points": [{"cRLIssuer": ["O=Test, CN=CRL Issuer"]}]}]},
    {"id": "Indirect11", "cn": "I11", "serial": "0x11", "issuer": "Sub",
     "extAdd": [{"type": "cRLDistributionPoints", "points": [{"cRLIssuer": ["O=Test, CN=CRL Issuer"]}]}]}
  ],
  "crls": [
    {"id": "RootCrl", "issuer": "Root"},
    {"id": "SubCrl", "issuer": "Sub",
     "entries": [{"cert": "L10", "reason": "keyCompromise"}, {"cert": "L11", "reason": "certificateHold"}]},
    {"id": "SubCompromise", "issuer": "Sub",
     "extAdd": [{"type": "issuingDistributionPoint", "critical": true,
                 "onlySomeReasons": ["keyCompromise", "cACompromise"]}]},
    {"id": "SubOtherReasons", "issuer": "Sub",
     "extAdd": [{"type": "issuingDistributionPoint", "critical": true,
                 "onlySomeReasons": ["affiliationChanged", "superseded", "cessationOfOperation",
                                     "certificateHold", "privilegeWithdrawn", "aACompromise"]}]},
    {"id": "SubStale", "issuer": "Sub", "thisUpdate": "now-20d", "nextUpdate": "now-10d",
     "entries": [{"cert": "L10", "reason": "keyCompromise"}, {"cert": "L11", "reason": "certificateHold"}]},
    {"id": "Complete10", "issuer": "Sub", "extSet": {"cRLNumber": {"number": 10}},
     "entries": [{"cert": "L11", "reason": "certificateHold"}, {"cert": "L12", "reason": "keyCompromise"}]},
    {"id": "Delta11", "issuer": "Sub", "extSet": {"cRLNumber": {"number": 11}},
     "extAdd": [{"type": "deltaCRLIndicator", "critical": true, "number": 10}],
     "entries": [{"cert": "L11", "reason": "removeFromCRL"}, {"cert": "L12", "reason": "removeFromCRL"},
                 {"cert": "L13", "reason": "superseded"}]},
    {"id": "Delta12OverBase11", "issuer": "Sub", "extSet": {"cRLNumber": {"number": 12}},
     "extAdd": [{"type": "deltaCRLIndicator", "critical": true, "number": 11}],
     "entries": [{"cert": "L13", "reason": "keyCompromise"}]},
    {"id": "IndirectCrl", "issuer": "CrlIssuer",
     "extAdd": [{"type": "issuingDistributionPoint", "critical": true, "indirectCRL": true}],
     "entries": [{"serial": "0x50", "reason": "keyCompromise"},
                 {"serial": "0x11", "reason": "affiliationChanged",
                  "ext": [{"type": "certificateIssuer", "critical": true, "names": ["O=Test, CN=Sub"]}]}]}
  ]
})";

pkigen::Generator& Gen() {
  static pkigen::Generator* generator = [] {
    auto* made = new pkigen::Generator();
    made->AddText(kScenario, "kScenario");
    return made;
  }();
  return *generator;
}

// Answers every CRL signer's path with the verdict it is given, counting the questions.
class FakeSigners final : public SignerValidator {
 public:
  explicit FakeSigners(X509* anchor) : anchor_(anchor) {}
  SignerPath ValidateSigner(X509* /*signer*/, const SignerNesting& nesting,
                            Budget& /*budget*/) override {
    ++asked;
    EXPECT_TRUE(nesting.empty()) << "a path's own CRL signer is asked about from the top";
    SignerPath path;
    path.verdict = verdict;
    if (verdict == Verdict::kOk) {
      path.anchor = ostrel::pki::Share(anchor_);
    } else {
      path.problem.code = ProblemCode::kRevoked;
    }
    return path;
  }
  Verdict verdict = Verdict::kOk;
  int asked = 0;

 private:
  X509* anchor_;
};

// A note's value that is the next update of the out-of-date CRL.
constexpr long long kStaleNextUpdate = -1;

struct RevocationCase {
  const char* name;
  std::vector<std::string> crls;
  const char* leaf;  // the path: leaf, Sub, Root
  Revocation status;
  int reason;        // CRLReason, when revoked
  const char* note;  // ProblemCodeName of the leaf's note
  long long note_value;
  std::vector<std::string> answered;  // the CRLs that determined the leaf's status
  Verdict signer = Verdict::kOk;      // what the fake validator says of CRL signers
  int signers_asked = 0;
};

const RevocationCase kCases[] = {
    {"Listed", {"RootCrl", "SubCrl"}, "L10", Revocation::kRevoked, 1, "none", 0, {"SubCrl"}},
    {"ListedOnHold", {"RootCrl", "SubCrl"}, "L11", Revocation::kRevoked, 6, "none", 0, {"SubCrl"}},
    {"NotListed", {"RootCrl", "SubCrl"}, "L12", Revocation::kGood, -1, "none", 0, {"SubCrl"}},
    {"NoCrlOfTheIssuer", {"RootCrl"}, "L12", Revocation::kUnknown, -1, "no_crl", 0, {}},
    // Two CRLs of some reasons each cover them all together, and one alone leaves the
    // others' reasons unknown.
    {"ReasonsCoveredTogether",
     {"RootCrl", "SubCompromise", "SubOtherReasons"},
     "L12",
     Revocation::kGood,
     -1,
     "none",
     0,
     {"SubCompromise", "SubOtherReasons"}},
    {"ReasonsLeftUncovered",
     {"RootCrl", "SubCompromise"},
     "L12",
     Revocation::kUnknown,
     -1,
     "reasons_uncovered",
     ostrel::pki::kAllReasons & ~0x6u,
     {}},
    // Out of date: a revocation it lists is final, a hold and the rest tell nothing.
    {"StaleListsARevocation",
     {"RootCrl", "SubStale"},
     "L10",
     Revocation::kRevoked,
     1,
     "listed_in_stale_crl",
     0,
     {"SubStale"}},
    {"StaleListsAHold",
     {"RootCrl", "SubStale"},
     "L11",
     Revocation::kUnknown,
     -1,
     "crl_out_of_date",
     kStaleNextUpdate,
     {}},
    {"StaleListsNothing",
     {"RootCrl", "SubStale"},
     "L12",
     Revocation::kUnknown,
     -1,
     "crl_out_of_date",
     kStaleNextUpdate,
     {}},
    // A delta over its complete CRL: its removeFromCRL lifts a hold, never a revocation,
    // and its own entries count.
    {"DeltaLiftsAHold",
     {"RootCrl", "Complete10", "Delta11"},
     "L11",
     Revocation::kGood,
     -1,
     "none",
     0,
     {"Complete10", "Delta11"}},
    {"DeltaLeavesARevocation",
     {"RootCrl", "Complete10", "Delta11"},
     "L12",
     Revocation::kRevoked,
     1,
     "none",
     0,
     {"Complete10", "Delta11"}},
    {"DeltaRevokes",
     {"RootCrl", "Complete10", "Delta11"},
     "L13",
     Revocation::kRevoked,
     4,
     "none",
     0,
     {"Complete10", "Delta11"}},
    {"DeltaOverAnotherBase",
     {"RootCrl", "Complete10", "Delta12OverBase11"},
     "L13",
     Revocation::kGood,
     -1,
     "none",
     0,
     {"Complete10"}},
    {"DeltaAlone",
     {"RootCrl", "Delta11"},
     "L13",
     Revocation::kUnknown,
     -1,
     "delta_without_complete",
     0,
     {}},
    // An indirect CRL: an entry belongs to the CRL issuer until a certificateIssuer names
    // another; its signer is neither on the path nor an anchor, so its path is asked for.
    {"IndirectEntryOfTheIssuer",
     {"RootCrl", "IndirectCrl"},
     "Indirect11",
     Revocation::kRevoked,
     3,
     "none",
     0,
     {"IndirectCrl"},
     Verdict::kOk,
     1},
    {"IndirectEntryOfTheCrlIssuerItself",
     {"RootCrl", "IndirectCrl"},
     "Indirect50",
     Revocation::kGood,
     -1,
     "none",
     0,
     {"IndirectCrl"},
     Verdict::kOk,
     1},
    {"IndirectSignerNotValid",
     {"RootCrl", "IndirectCrl"},
     "Indirect11",
     Revocation::kUnknown,
     -1,
     "crl_signer_not_valid",
     static_cast<long long>(Verdict::kRevoked),
     {},
     Verdict::kRevoked,
     1},
};

class RevocationTest : public testing::TestWithParam<RevocationCase> {
 protected:
  OpenSslCert& Cert(const std::string& id) {
    auto known = certs_.find(id);
    if (known == certs_.end()) known = certs_.emplace(id, OpenSslCert(Gen().Der(id))).first;
    return known->second;
  }
  X509* Native(const std::string& id) { return const_cast<X509*>(Cert(id).Native()); }

  // The statuses of the path from leaf through Sub to Root.
  std::vector<PathCertificate> Check(RevocationChecker& checker, FakeSigners& signers,
                                     const std::string& leaf) {
    const CandidatePath path{Native(leaf), Native("Sub"), Native("Root")};
    std::vector<PathCertificate> out(path.size());
    Budget budget;
    checker.CheckPath(path, SignerNesting(), budget, signers, out);
    return out;
  }

  std::map<std::string, OpenSslCert> certs_;
};

TEST_P(RevocationTest, AnswersFromTheCrls) {
  const RevocationCase& c = GetParam();
  std::vector<CrlInput> crls;
  for (const std::string& id : c.crls) crls.push_back(CrlInput{id, OpenSslCrl(Gen().Der(id))});
  TrustAnchors anchors({Cert("Root")});
  const std::vector<X509*> signers{Native("Sub"), Native("CrlIssuer")};
  for (const bool after_another : {false, true}) {
    SCOPED_TRACE(after_another ? "after another path" : "alone");
    RevocationOptions options;
    options.time = std::time(nullptr);
    if (after_another) options.path_serials_from = 0;
    RevocationChecker checker(crls, {}, options, anchors, signers);
    FakeSigners fake(Native("Root"));
    fake.verdict = c.signer;
    if (after_another) Check(checker, fake, "L13");
    fake.asked = 0;
    const std::vector<PathCertificate> out = Check(checker, fake, c.leaf);
    const PathCertificate& leaf = out[0];
    EXPECT_EQ(static_cast<int>(leaf.revocation), static_cast<int>(c.status));
    EXPECT_EQ(leaf.reason_code, c.reason);
    EXPECT_EQ(ProblemCodeName(leaf.note.code), c.note);
    const long long note_value =
        c.note_value != kStaleNextUpdate
            ? c.note_value
            : ostrel::pki::CrlFacts::FromCrl(OpenSslCrl(Gen().Der("SubStale")).Native())
                  .next_update;
    EXPECT_EQ(leaf.note.value, note_value);
    std::vector<std::string> answered;
    for (const auto& crl : leaf.crls) answered.push_back(crl.file);
    EXPECT_EQ(answered, c.answered);
    EXPECT_EQ(static_cast<int>(out[1].revocation), static_cast<int>(Revocation::kGood))
        << "Sub, from the root's CRL";
    EXPECT_EQ(static_cast<int>(out[2].revocation), static_cast<int>(Revocation::kNotChecked))
        << "the anchor";
    if (!after_another) {
      EXPECT_EQ(fake.asked, c.signers_asked);
    }
    if (c.note == std::string("crl_signer_not_valid")) {
      ASSERT_EQ(leaf.note.names.size(), 1u);
      EXPECT_EQ(leaf.note.names[0], "CN=CRL Issuer,O=Test");
      ASSERT_NE(leaf.note.cause, nullptr);
      EXPECT_EQ(leaf.note.cause->code, ProblemCode::kRevoked);
      EXPECT_EQ(leaf.note.crl, "IndirectCrl");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RevocationTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
