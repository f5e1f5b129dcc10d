// Path validation and revocation checking: the rule cases of pki_rules.json (one per rule
// the verifier applies, each failing when the rule is taken out; path building among
// them), the values the verdict
// carries, loading each CRL once, and the CRL trust check of the one-CRL commands. The
// certificates and CRLs are made by pkigen.

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Revocation.h"
#include "crlindex/compact_store.h"
#include "crlindex/crl_index_file.h"
#include "openssl/openssl_support.h"
#include "pki/crl_scope.h"
#include "pki/crl_selection.h"
#include "pki/crl_trust.h"
#include "pki/path_verifier.h"
#include "pkigen.h"

namespace {

using ostrel::OpenSslCert;
using ostrel::OpenSslCrl;
using ostrel::pki::CrlInput;
using ostrel::pki::PathVerifier;
using ostrel::pki::Problem;
using ostrel::pki::ProblemCode;
using ostrel::pki::ProblemCodeName;
using ostrel::pki::Result;
using ostrel::pki::Revocation;
using ostrel::pki::Verdict;
using ostrel::pki::VerifyParams;

pkigen::Generator& Rules() {
  static pkigen::Generator generator(OSTREL_PKI_KEY_DIR);
  static const bool added = (generator.AddFile(OSTREL_PKI_RULES), true);
  static_cast<void>(added);
  return generator;
}

OpenSslCert Cert(const std::string& id) { return OpenSslCert(Rules().Der(id)); }
CrlInput Crl(const std::string& id) { return CrlInput{id, OpenSslCrl(Rules().Der(id))}; }

// Parameters of a verifier with Root for its anchor, Sub for an intermediate, the CRLs
// named and the time now.
VerifyParams UnderSub(const std::vector<std::string>& crls) {
  VerifyParams params;
  params.anchors = {Cert("Root")};
  params.untrusted = {Cert("Sub")};
  for (const std::string& id : crls) params.crls.push_back(Crl(id));
  params.time = std::time(nullptr);
  return params;
}

std::string Note(const pkigen::Case& c, const std::string& key) {
  const auto it = c.notes.find(key);
  return it == c.notes.end() ? "" : it->second;
}

VerifyParams ParamsOf(const pkigen::Case& c) {
  VerifyParams params;
  params.anchors = {Cert(c.anchor)};
  if (!Note(c, "extraAnchor").empty()) params.anchors.push_back(Cert(Note(c, "extraAnchor")));
  for (const std::string& id : c.untrusted) params.untrusted.push_back(Cert(id));
  for (const std::string& id : c.crls) params.crls.push_back(Crl(id));
  params.time = std::time(nullptr);
  params.check_revocation = Note(c, "noCrlCheck").empty();
  if (Note(c, "profile") == "webpki") params.rules.profile = ostrel::pki::Profile::kWebPki;
  if (!Note(c, "maxDepth").empty()) params.max_depth = std::stoi(Note(c, "maxDepth"));
  // A validation time on a CRL's this update or next update exactly.
  if (!Note(c, "atThisUpdate").empty()) {
    params.time =
        static_cast<std::time_t>(Crl(Note(c, "atThisUpdate")).crl.GetThisUpdate().GetDate());
  }
  if (!Note(c, "atNextUpdate").empty()) {
    params.time =
        static_cast<std::time_t>(Crl(Note(c, "atNextUpdate")).crl.GetNextUpdate().GetDate());
  }
  return params;
}

std::vector<pkigen::Case> RuleCases() { return Rules().Cases(); }

class RuleTest : public testing::TestWithParam<pkigen::Case> {};

// The problem's code and, where the case names them, what it carries.
void ExpectProblem(const pkigen::Case& c, const Problem& problem) {
  const std::string code = ProblemCodeName(problem.code);
  EXPECT_EQ(code, Note(c, "problem"));
  if (!Note(c, "reasonCode").empty()) {
    EXPECT_EQ(std::to_string(problem.limit), Note(c, "reasonCode"));
  }
  if (!Note(c, "problemName").empty()) {
    ASSERT_FALSE(problem.names.empty()) << code;
    EXPECT_EQ(problem.names.front(), Note(c, "problemName"));
  }
  if (!Note(c, "problemValue").empty()) {
    EXPECT_EQ(std::to_string(problem.value), Note(c, "problemValue"));
  }
  if (!Note(c, "problemDetail").empty()) {
    EXPECT_EQ(problem.detail, Note(c, "problemDetail"));
  }
  if (!Note(c, "cause").empty()) {
    ASSERT_NE(problem.cause, nullptr) << code;
    EXPECT_EQ(ProblemCodeName(problem.cause->code), Note(c, "cause"));
  }
}

TEST_P(RuleTest, GivesTheVerdict) {
  const pkigen::Case& c = GetParam();
  PathVerifier verifier(ParamsOf(c));
  const Result result = verifier.Verify(Cert(c.target));
  const std::string code = ProblemCodeName(result.problem.code);
  EXPECT_EQ(ostrel::pki::VerdictName(result.verdict), Note(c, "verdict")) << code;
  EXPECT_EQ(result.verdict == Verdict::kOk, c.valid);
  EXPECT_EQ(std::to_string(result.concerns), Note(c, "concerns")) << code;
  EXPECT_EQ(result.problem.depth, result.verdict == Verdict::kOk ? 0 : result.concerns);
  ExpectProblem(c, result.problem);
  if (!Note(c, "pathLength").empty()) {
    EXPECT_EQ(std::to_string(result.path.size()), Note(c, "pathLength"));
    EXPECT_TRUE(result.path.back().trust_anchor);
  }
  if (!Note(c, "anchorName").empty()) {
    EXPECT_EQ(result.path.back().subject, Note(c, "anchorName"));
    EXPECT_TRUE(result.path.back().trust_anchor);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleTest, testing::ValuesIn(RuleCases()),
                         [](const auto& info) { return info.param.id; });

TEST(PathVerifier, PathOnlyWithoutCrls) {
  VerifyParams params = UnderSub({});
  params.check_revocation = false;
  PathVerifier verifier(std::move(params));
  const Result result = verifier.Verify(Cert("Leaf10"));
  EXPECT_EQ(result.verdict, Verdict::kOk) << ProblemCodeName(result.problem.code);
  EXPECT_FALSE(result.revocation_checked);
  EXPECT_EQ(result.path.at(0).revocation, Revocation::kNotChecked);
}

// Counts the CRLs whose entries load, and the entries.
class LoadCounter : public OstrelSDK::Common::Progress {
 public:
  void OnBegin(int /*total*/) override { ++loads; }
  void OnEnd() override {}
  void OnRun(int step) override { last_step = step; }
  void OnError() override {}
  int loads = 0;
  int last_step = -1;
};

TEST(PathVerifier, EachCrlLoadsOnceForEveryCertificate) {
  LoadCounter counter;
  VerifyParams params = UnderSub({"RootCrl", "SubCrlRevoking", "OtherNameCrl"});
  params.progress = &counter;
  PathVerifier verifier(std::move(params));
  EXPECT_EQ(verifier.Verify(Cert("Leaf10")).verdict, Verdict::kRevoked);
  EXPECT_EQ(counter.loads, 2) << "the CRL of another name is never loaded";
  EXPECT_EQ(counter.last_step, 3) << "four entries";
  for (const char* leaf : {"Leaf11", "Leaf12", "Leaf13"}) {
    EXPECT_EQ(verifier.Verify(Cert(leaf)).verdict, Verdict::kOk) << leaf;
  }
  EXPECT_EQ(counter.loads, 2) << "the CRLs already loaded serve again";
}

TEST(PathVerifier, AForgedCrlStaysRefusedForEveryCertificate) {
  VerifyParams params = UnderSub({"RootCrl", "ForgedCrl"});
  PathVerifier verifier(std::move(params));
  for (const char* leaf : {"Leaf10", "Leaf11", "Leaf10"}) {
    const Result result = verifier.Verify(Cert(leaf));
    EXPECT_EQ(result.verdict, Verdict::kUnknown) << leaf;
    EXPECT_EQ(result.problem.code, ProblemCode::kCrlSignatureFails)
        << ProblemCodeName(result.problem.code);
    EXPECT_EQ(result.problem.crl, "ForgedCrl");
  }
}

TEST(PathVerifier, PathListsEveryCertificateWithTheCrlsThatAnswered) {
  VerifyParams params = UnderSub({"RootCrl", "Complete10", "Delta11"});
  PathVerifier verifier(std::move(params));

  const Result good = verifier.Verify(Cert("Leaf13"));
  ASSERT_EQ(good.verdict, Verdict::kOk) << ProblemCodeName(good.problem.code);
  ASSERT_EQ(good.path.size(), 3u);
  const auto& leaf = good.path[0];
  EXPECT_EQ(leaf.subject, "CN=Leaf 13,O=Test");
  EXPECT_EQ(leaf.issuer, "CN=Sub CA,O=Test");
  EXPECT_EQ(leaf.serial, "13");
  EXPECT_LT(leaf.not_before, leaf.not_after);
  EXPECT_FALSE(leaf.trust_anchor);
  EXPECT_EQ(leaf.revocation, Revocation::kGood);
  ASSERT_EQ(leaf.crls.size(), 2u);
  EXPECT_EQ(leaf.crls[0].file, "Complete10");
  EXPECT_EQ(leaf.crls[0].issuer, "CN=Sub CA,O=Test");
  EXPECT_EQ(leaf.crls[0].number, "0A");
  EXPECT_FALSE(leaf.crls[0].delta);
  EXPECT_TRUE(leaf.crls[0].has_next_update);
  EXPECT_LT(leaf.crls[0].this_update, leaf.crls[0].next_update);
  EXPECT_EQ(leaf.crls[1].file, "Delta11");
  EXPECT_EQ(leaf.crls[1].number, "0B");
  EXPECT_TRUE(leaf.crls[1].delta);
  EXPECT_EQ(good.path[1].revocation, Revocation::kGood);
  EXPECT_EQ(good.path[1].crls.at(0).file, "RootCrl");
  EXPECT_TRUE(good.path[2].trust_anchor);
  EXPECT_EQ(good.path[2].revocation, Revocation::kNotChecked);

  const Result revoked = verifier.Verify(Cert("Leaf10"));
  ASSERT_EQ(revoked.verdict, Verdict::kRevoked);
  EXPECT_EQ(revoked.path[0].reason_code, 1);
  ASSERT_EQ(revoked.path[0].crls.size(), 2u);
  // The entry's date: pkigen takes the delta's this update, a day ago.
  EXPECT_LT(revoked.path[0].revocation_date, std::time(nullptr) - 86000);
  EXPECT_GT(revoked.path[0].revocation_date, std::time(nullptr) - 87000);
}

// The DER i2d makes of value.
template <typename T>
std::vector<unsigned char> DerOf(const T* value, int (*encode)(const T*, unsigned char**)) {
  unsigned char* der = nullptr;
  const int size = encode(value, &der);
  std::vector<unsigned char> bytes(der, der + (size > 0 ? size : 0));
  OPENSSL_free(der);
  return bytes;
}

// An index whose recorded issuer is not exactly one Name, or whose extensions are not
// exactly one SEQUENCE OF Extension, cannot give the facts of a CRL: the verifier refuses
// it whole, naming it (and leaves nothing allocated behind, which the asan preset's
// LeakSanitizer checks). The same header with both readable is taken.
TEST(PathVerifier, AnIndexWhoseHeaderCannotBeReadIsRefused) {
  const OpenSslCrl crl(Rules().Der("SubCrlRevoking"));
  const std::vector<unsigned char> issuer =
      DerOf<X509_NAME>(X509_CRL_get_issuer(crl.Native()), i2d_X509_NAME);
  const std::vector<unsigned char> extensions =
      DerOf<STACK_OF(X509_EXTENSION)>(X509_CRL_get0_extensions(crl.Native()), i2d_X509_EXTENSIONS);
  ASSERT_FALSE(issuer.empty());
  ASSERT_FALSE(extensions.empty());
  const std::vector<unsigned char> not_a_name = {0x30, 0x03, 0x02, 0x01, 0x01};
  std::vector<unsigned char> issuer_and_more = issuer;
  issuer_and_more.push_back(0x00);
  std::vector<unsigned char> extensions_and_more = extensions;
  extensions_and_more.insert(extensions_and_more.end(), extensions.begin(), extensions.end());
  struct Case {
    const char* name;
    std::vector<unsigned char> issuer;
    std::vector<unsigned char> extensions;
    bool refused;
  };
  const Case cases[] = {
      {"Readable", issuer, extensions, false},
      {"NoExtensions", issuer, {}, false},
      {"IssuerNotAName", not_a_name, extensions, true},
      {"NoIssuer", {}, extensions, true},
      {"IssuerAndMore", issuer_and_more, extensions, true},
      {"ExtensionsNotExtensions", issuer, not_a_name, true},
      {"ExtensionsAndMore", issuer, extensions_and_more, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ostrel::crlindex::CrlIndexInfo info;
    info.issuer = c.issuer;
    info.extensions = c.extensions;
    info.this_update = std::time(nullptr) - 60;
    info.signer = Rules().Der("Sub");
    const std::string path = testing::TempDir() + "pki_verifier_unreadable.idx";
    ostrel::crlindex::WriteCrlIndex(path, info, {});
    VerifyParams params = UnderSub({"RootCrl"});
    params.crl_indexes = {{"odd.idx", std::make_shared<ostrel::crlindex::CrlIndexFile>(path)}};
    try {
      PathVerifier verifier(std::move(params));
      EXPECT_FALSE(c.refused) << "the index was taken";
    } catch (const OstrelSDK::Common::OstrelException& e) {
      EXPECT_TRUE(c.refused) << e.GetException().message;
      EXPECT_EQ(e.GetException().code, OstrelSDK::Common::OstrelException::CRLFORMAT.code);
      EXPECT_NE(e.GetException().message.find("odd.idx"), std::string::npos)
          << e.GetException().message;
    }
    std::remove(path.c_str());
  }
}

// An index's sections are refused as its CRL's entries would be: a section whose
// certificate issuer does not decode, or an entry flagged with an unknown critical
// extension (which refuses them over an unreadable issuer), leaves the status unknown.
TEST(PathVerifier, AnIndexsSectionsAreRefusedAsTheCrlsEntriesWouldBe) {
  const OpenSslCrl crl(Rules().Der("SubCrlRevoking"));
  const X509_CRL* native = crl.Native();
  ostrel::crlindex::CrlIndexInfo info;
  info.issuer = DerOf<X509_NAME>(X509_CRL_get_issuer(native), i2d_X509_NAME);
  info.extensions =
      DerOf<STACK_OF(X509_EXTENSION)>(X509_CRL_get0_extensions(native), i2d_X509_EXTENSIONS);
  long long seconds = 0;
  ASSERT_TRUE(ostrel::UtcSeconds(X509_CRL_get0_lastUpdate(native), seconds));
  info.this_update = seconds;
  ASSERT_TRUE(ostrel::UtcSeconds(X509_CRL_get0_nextUpdate(native), seconds));
  info.has_next_update = true;
  info.next_update = seconds;
  info.signer = Rules().Der("Sub");
  const OpenSslCert leaf = Cert("Leaf10");
  const ASN1_INTEGER* serial = X509_get0_serialNumber(leaf.Native());
  struct Case {
    const char* name;
    bool unreadable_section;  // a second section, of an issuer that does not decode
    bool unknown_critical;    // the leaf's entry flagged
    Verdict verdict;
    const char* problem;
  };
  const Case cases[] = {
      {"Readable", false, false, Verdict::kRevoked, "revoked"},
      {"UnreadableIssuer", true, false, Verdict::kUnknown, "crl_entry_issuer_unreadable"},
      {"UnknownCritical", false, true, Verdict::kUnknown, "crl_entry_unknown_critical"},
      {"Both", true, true, Verdict::kUnknown, "crl_entry_unknown_critical"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ostrel::crlindex::CompactX509CRLEntries own;
    own.AddRaw(ASN1_STRING_get0_data(serial), static_cast<std::size_t>(ASN1_STRING_length(serial)),
               false, info.this_update, 1,
               c.unknown_critical ? ostrel::crlindex::EntryFlags::kUnknownCritical : 0);
    own.AddFinal();
    ostrel::crlindex::CompactX509CRLEntries other;
    const unsigned char other_serial[] = {0x99};
    other.AddRaw(other_serial, 1, false, info.this_update, 1,
                 ostrel::crlindex::EntryFlags::kCertificateIssuer);
    other.AddFinal();
    std::vector<ostrel::crlindex::CrlIndexSection> sections = {{{}, &own}};
    if (c.unreadable_section) sections.push_back({{0x05, 0x00}, &other});
    const std::string path = testing::TempDir() + "pki_verifier_sections.idx";
    ostrel::crlindex::WriteCrlIndex(path, info, sections);
    VerifyParams params = UnderSub({"RootCrl"});
    params.crl_indexes = {{"sub.idx", std::make_shared<ostrel::crlindex::CrlIndexFile>(path)}};
    PathVerifier verifier(std::move(params));
    const Result result = verifier.Verify(leaf);
    EXPECT_EQ(result.verdict, c.verdict);
    EXPECT_EQ(ProblemCodeName(result.problem.code), c.problem);
    std::remove(path.c_str());
  }
}

struct TrustCase {
  const char* name;
  const char* crl;
  std::vector<std::string> intermediates;
  ProblemCode problem;  // kNone when trusted
  const char* signer;   // the name the problem is about
};

const TrustCase kTrustCases[] = {
    {"AnchorsCrl", "RootCrl", {}, ProblemCode::kNone, ""},
    {"IntermediatesCrl", "SubCrl", {"Sub"}, ProblemCode::kNone, ""},
    {"IntermediateNotGiven", "SubCrl", {}, ProblemCode::kCrlIssuerUnknown, "CN=Sub CA,O=Test"},
    {"Forged", "ForgedCrl", {"Sub"}, ProblemCode::kCrlSignatureFails, "CN=Sub CA,O=Test"},
    {"NoCrlSign",
     "NoCrlSignCaCrl",
     {"NoCrlSignCa"},
     ProblemCode::kCrlSignerCannotSignCrls,
     "CN=No CRL Sign CA,O=Test"},
    {"IntermediateUnderAnotherRoot",
     "ForeignSignerCrl",
     {"ForeignSubCrlSigner"},
     ProblemCode::kCrlSignerNotValid,
     "CN=Sub CA,O=Test"},
    {"OutOfDateStillTrusted", "StaleCrl", {"Sub"}, ProblemCode::kNone, ""},
};

class CrlTrustTest : public testing::TestWithParam<TrustCase> {};

TEST_P(CrlTrustTest, ChecksIssuerAndSignature) {
  const TrustCase& c = GetParam();
  std::vector<OpenSslCert> intermediates;
  for (const std::string& id : c.intermediates) intermediates.push_back(Cert(id));
  const Problem problem = ostrel::pki::CrlTrustProblem(Crl(c.crl).crl, {Cert("Root")},
                                                       intermediates, std::time(nullptr));
  EXPECT_EQ(ProblemCodeName(problem.code), ProblemCodeName(c.problem));
  EXPECT_TRUE(problem.crl.empty()) << "a CRL alone is not named by a label";
  if (c.problem != ProblemCode::kNone) {
    ASSERT_FALSE(problem.names.empty());
    EXPECT_EQ(problem.names.front(), c.signer);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CrlTrustTest, testing::ValuesIn(kTrustCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The pure revocation steps, each alone.

using OstrelSDK::Common::X509CRLEntry;

X509CRLEntry Entry(int reason) {
  X509CRLEntry entry;
  entry.serialNumber = "10";
  entry.reasonCode = reason;
  return entry;
}

struct EffectiveCase {
  const char* name;
  int complete;   // -1: not listed
  int delta;      // -1: not listed
  int effective;  // -1: not listed
};

const EffectiveCase kEffectiveCases[] = {
    {"NeitherLists", -1, -1, -1},
    {"CompleteOnly", X509CRLEntry::REASONCODE_KEY_COMPROMISE, -1,
     X509CRLEntry::REASONCODE_KEY_COMPROMISE},
    {"DeltaRevokes", -1, X509CRLEntry::REASONCODE_SUPERSEDED, X509CRLEntry::REASONCODE_SUPERSEDED},
    {"DeltaOverridesAHold", X509CRLEntry::REASONCODE_CERTIFICATION_HOLD,
     X509CRLEntry::REASONCODE_KEY_COMPROMISE, X509CRLEntry::REASONCODE_KEY_COMPROMISE},
    {"RemoveFromCrlLiftsAHold", X509CRLEntry::REASONCODE_CERTIFICATION_HOLD,
     X509CRLEntry::REASONCODE_REMOVE_FROM_CRL, X509CRLEntry::REASONCODE_REMOVE_FROM_CRL},
    {"RemoveFromCrlLeavesARevocation", X509CRLEntry::REASONCODE_KEY_COMPROMISE,
     X509CRLEntry::REASONCODE_REMOVE_FROM_CRL, X509CRLEntry::REASONCODE_KEY_COMPROMISE},
    {"RemoveFromCrlOfAnUnlisted", -1, X509CRLEntry::REASONCODE_REMOVE_FROM_CRL,
     X509CRLEntry::REASONCODE_REMOVE_FROM_CRL},
};

class EffectiveEntryTest : public testing::TestWithParam<EffectiveCase> {};

TEST_P(EffectiveEntryTest, CombinesCompleteAndDelta) {
  const EffectiveCase& c = GetParam();
  const X509CRLEntry complete = c.complete < 0 ? X509CRLEntry() : Entry(c.complete);
  const X509CRLEntry delta = c.delta < 0 ? X509CRLEntry() : Entry(c.delta);
  const X509CRLEntry effective = ostrel::pki::EffectiveEntry(complete, delta);
  EXPECT_EQ(effective.Empty(), c.effective < 0);
  if (c.effective >= 0) {
    EXPECT_EQ(effective.reasonCode, c.effective);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EffectiveEntryTest, testing::ValuesIn(kEffectiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The CRLs of the rule cases as the steps see them.
struct ViewedCrl {
  explicit ViewedCrl(const std::string& id)
      : input(Crl(id)), facts(ostrel::pki::CrlFacts::FromCrl(input.crl.Native())) {}
  ostrel::pki::CrlView View() const { return {&facts, input.label, nullptr}; }
  std::time_t ThisUpdate() const { return facts.this_update; }
  CrlInput input;
  ostrel::pki::CrlFacts facts;
};

TEST(CrlSelection, CurrencyAtTheTimeGiven) {
  const ViewedCrl crl("SubCrlUntilTwoDaysAgo");
  const std::time_t this_update = crl.facts.this_update;
  const std::time_t next_update = crl.facts.next_update;
  const OpenSslCert leaf = Cert("Leaf11");
  ostrel::pki::DistributionPoint point;  // the one RFC 5280 assumes without the extension
  struct Case {
    const char* name;
    std::time_t at;
    ProblemCode problem;
    bool stale;
  };
  const Case cases[] = {
      {"BeforeThisUpdate", this_update - 1, ProblemCode::kCrlNotYetValid, false},
      {"AtThisUpdate", this_update, ProblemCode::kNone, false},
      {"AtNextUpdate", next_update, ProblemCode::kNone, false},
      {"AfterNextUpdate", next_update + 1, ProblemCode::kNone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ostrel::pki::CrlSelection selection =
        ostrel::pki::SelectCrl(crl.View(), leaf.Native(), point, c.at);
    EXPECT_TRUE(selection.from_issuer);
    EXPECT_EQ(ProblemCodeName(selection.problem.code), ProblemCodeName(c.problem));
    EXPECT_EQ(selection.stale, c.stale);
  }
  // Another issuer's CRL is not considered at all.
  const ostrel::pki::CrlSelection other =
      ostrel::pki::SelectCrl(ViewedCrl("RootCrl").View(), leaf.Native(), point, this_update);
  EXPECT_FALSE(other.from_issuer);
}

TEST(CrlSelection, DeltaAppliesOnlyInsideItsNumbers) {
  const ViewedCrl complete("Complete10");
  struct Case {
    const char* delta;
    bool applies;
  };
  const Case cases[] = {
      {"Delta11", true},             // base 10, number 11
      {"Delta12OverBase11", false},  // base one past the complete CRL's number
      {"Delta13OverBase12", false},
      {"DeltaOtherScope", false},
      {"DeltaWithoutNumber", false},  // malformed
      {"Complete10", false},          // not a delta
      {"RootCrl", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    const ViewedCrl delta(c.delta);
    EXPECT_EQ(ostrel::pki::DeltaApplies(complete.View(), delta.View(), delta.ThisUpdate()),
              c.applies);
  }
  const ViewedCrl delta("Delta11");
  EXPECT_FALSE(ostrel::pki::DeltaApplies(complete.View(), delta.View(), delta.ThisUpdate() - 1))
      << "a delta not yet valid";
}

// The DER of a CRL with its outer signature AlgorithmIdentifier's parameters changed (a NULL
// dropped, or one added where there is none); the signed part and the signature untouched.
std::vector<unsigned char> OtherOuterParameters(const std::vector<unsigned char>& der) {
  using Bytes = std::vector<unsigned char>;
  struct Item {
    std::size_t content;
    std::size_t end;
  };
  const auto read = [&der](std::size_t at) {
    std::size_t length = der[at + 1];
    std::size_t content = at + 2;
    if ((length & 0x80) != 0) {
      const std::size_t count = length & 0x7F;
      length = 0;
      for (std::size_t i = 0; i < count; ++i) length = length << 8 | der[content++];
    }
    return Item{content, content + length};
  };
  const auto encode = [](unsigned char tag, const Bytes& content) {
    Bytes out = {tag};
    if (content.size() < 0x80) {
      out.push_back(static_cast<unsigned char>(content.size()));
    } else {
      Bytes length;
      for (std::size_t n = content.size(); n != 0; n >>= 8) {
        length.insert(length.begin(), static_cast<unsigned char>(n));
      }
      out.push_back(static_cast<unsigned char>(0x80 | length.size()));
      out.insert(out.end(), length.begin(), length.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
  };
  const Item outer = read(0);
  const Item tbs = read(outer.content);
  const Item algorithm = read(tbs.end);
  Bytes parameters(der.begin() + static_cast<long>(algorithm.content),
                   der.begin() + static_cast<long>(algorithm.end));
  const Bytes null = {0x05, 0x00};
  if (parameters.size() > 2 && Bytes(parameters.end() - 2, parameters.end()) == null) {
    parameters.resize(parameters.size() - 2);
  } else {
    parameters.insert(parameters.end(), null.begin(), null.end());
  }
  Bytes content(der.begin() + static_cast<long>(outer.content),
                der.begin() + static_cast<long>(tbs.end));
  const Bytes changed = encode(0x30, parameters);
  content.insert(content.end(), changed.begin(), changed.end());
  content.insert(content.end(), der.begin() + static_cast<long>(algorithm.end),
                 der.begin() + static_cast<long>(outer.end));
  return encode(0x30, content);
}

// A CRL whose outer signature algorithm identifier differs from the one inside its signed
// part is refused by the selection step, by name, and a delta of that kind never applies.
TEST(CrlSelection, SignatureAlgorithmsMustBeEqual) {
  const OpenSslCert leaf = Cert("Leaf11");
  ostrel::pki::DistributionPoint point;
  const ViewedCrl complete("Complete10");
  const ViewedCrl delta("Delta11");
  const OpenSslCrl changed_complete(OtherOuterParameters(Rules().Der("Complete10")));
  const OpenSslCrl changed_delta(OtherOuterParameters(Rules().Der("Delta11")));
  ASSERT_FALSE(changed_complete.SignatureAlgorithmsMatch());
  ASSERT_FALSE(changed_delta.SignatureAlgorithmsMatch());
  const ostrel::pki::CrlFacts complete_facts =
      ostrel::pki::CrlFacts::FromCrl(changed_complete.Native());
  const ostrel::pki::CrlFacts delta_facts = ostrel::pki::CrlFacts::FromCrl(changed_delta.Native());
  const std::time_t at = delta.ThisUpdate();

  EXPECT_EQ(ProblemCodeName(
                ostrel::pki::SelectCrl(complete.View(), leaf.Native(), point, at).problem.code),
            ProblemCodeName(ProblemCode::kNone));
  const ostrel::pki::CrlSelection selection =
      ostrel::pki::SelectCrl({&complete_facts, "changed.crl", nullptr}, leaf.Native(), point, at);
  EXPECT_TRUE(selection.from_issuer);
  EXPECT_EQ(ProblemCodeName(selection.problem.code),
            ProblemCodeName(ProblemCode::kCrlSignatureAlgorithmMismatch));
  EXPECT_EQ(selection.problem.crl, "changed.crl");

  EXPECT_TRUE(ostrel::pki::DeltaApplies(complete.View(), delta.View(), at));
  EXPECT_FALSE(
      ostrel::pki::DeltaApplies(complete.View(), {&delta_facts, "changed-delta.crl", nullptr}, at));
}

// The three ways a CRL's entries load give the same answers: through the library's
// interface into the sorted store (the reference), as bytes and seconds into the compact
// store whole, and as bytes for the serials of the path alone (then whole when another
// serial is asked). Over every rule case and the CRLs below, each verifier is asked about
// the case's certificate, then others of the hierarchy, then the first again.
constexpr char kLoadCrls[] = R"({
 "defaults": {"thisUpdate": "now-1d", "nextUpdate": "now+30d", "namePrefix": "O=Test"},
 "crls": [
  {"id": "LoadRepeatedSerial", "issuer": "Sub",
   "entries": [{"cert": "Leaf10", "reason": "keyCompromise"}, {"cert": "Leaf11", "reason": "certificateHold"},
               {"cert": "Leaf10", "reason": "affiliationChanged"}, {"cert": "Leaf11", "reason": "certificateHold"}]},
  {"id": "LoadIndirectSeveral", "issuer": "CrlIssuer",
   "extAdd": [{"type": "issuingDistributionPoint", "critical": true, "indirectCRL": true}],
   "entries": [{"serial": "0x50", "reason": "superseded",
                "ext": [{"type": "certificateIssuer", "critical": true, "names": ["O=Test, CN=Other CA"]}]},
               {"serial": "0x11", "reason": "keyCompromise"},
               {"serial": "0x20", "reason": "keyCompromise",
                "ext": [{"type": "certificateIssuer", "critical": true, "names": ["O=Test, CN=Sub CA"]}]},
               {"serial": 1, "reason": "keyCompromise",
                "ext": [{"type": "certificateIssuer", "critical": true, "names": ["O=Test, CN=Other CA"]}]},
               {"serial": "0x50", "reason": "cessationOfOperation",
                "ext": [{"type": "certificateIssuer", "critical": true, "names": ["O=Test, CN=Sub CA"]}]}]},
  {"id": "LoadUnknownCriticalLate", "issuer": "Sub",
   "entries": [{"cert": "Leaf10", "reason": "keyCompromise"},
               {"serial": "0x99", "reason": "keyCompromise",
                "ext": [{"type": "raw", "oid": "1.3.6.1.4.1.99999.7", "critical": true, "der": "0500"}]}]},
  {"id": "LoadMalformedEntry", "issuer": "Sub",
   "entries": [{"cert": "Leaf20", "reason": "keyCompromise"},
               {"cert": "Leaf11", "ext": [{"type": "raw", "oid": "2.5.29.21", "der": "0500"}]}]}
]})";

// Entries enough for the verifier's default to keep only a path's serials of it: Leaf10
// and Leaf20 among 10,000 others.
constexpr int kLargeCrlEntries = 10002;

// And enough for its signature to be checked from the hash of the pass that reads it
// (50,000 or more): Leaf10 among them, signed well, forged, and with an entry after
// Leaf10's that does not decode.
constexpr int kVeryLargeCrlEntries = 50001;

std::string LargeCrlText() {
  std::string text = R"({"defaults": {"thisUpdate": "now-1d", "nextUpdate": "now+30d",
    "namePrefix": "O=Test"}, "crls": [{"id": "LoadLarge", "issuer": "Sub", "entries": [
    {"cert": "Leaf20", "reason": "keyCompromise"})";
  for (int i = 0; i < kLargeCrlEntries - 2; ++i) {
    text += R"(, {"serial": ")" + std::to_string(1000000 + i) + R"(", "reason": "superseded"})";
  }
  text += R"(, {"cert": "Leaf10", "reason": "affiliationChanged"}]})";
  std::string many;
  for (int i = 0; i < kVeryLargeCrlEntries - 1; ++i) {
    many += R"({"serial": ")" + std::to_string(2000000 + i) + R"(", "reason": "superseded"}, )";
  }
  many += R"({"cert": "Leaf10", "reason": "affiliationChanged"})";
  for (const char* id : {"LoadVeryLarge", "LoadVeryLargeForged", "LoadVeryLargeMalformed"}) {
    const std::string kind = id;
    text += R"(, {"id": ")" + kind + R"(", "issuer": "Sub", "entries": [)" + many;
    if (kind == "LoadVeryLargeMalformed") {
      text += R"(, {"serial": 7, "ext": [{"type": "raw", "oid": "2.5.29.21", "der": "0500"}]})";
    }
    text += kind == "LoadVeryLargeForged" ? R"(], "corruptSignature": true})" : "]}";
  }
  return text + "]}";
}

pkigen::Generator& LoadRules() {
  static pkigen::Generator generator(OSTREL_PKI_KEY_DIR);
  static const bool added =
      (generator.AddFile(OSTREL_PKI_RULES), generator.AddText(kLoadCrls, "kLoadCrls"),
       generator.AddText(LargeCrlText(), "LargeCrlText"), true);
  static_cast<void>(added);
  return generator;
}

// Everything a result says, causes included, as one text to compare.
std::string ProblemText(const Problem& problem) {
  std::string text = ProblemCodeName(problem.code);
  text += " depth " + std::to_string(problem.depth) + " value " + std::to_string(problem.value) +
          " limit " + std::to_string(problem.limit) + " crl " + problem.crl + " detail " +
          problem.detail;
  for (const std::string& name : problem.names) text += " name " + name;
  if (problem.cause != nullptr) text += " cause (" + ProblemText(*problem.cause) + ")";
  return text;
}

std::string ResultText(const Result& result) {
  std::string text = std::string(ostrel::pki::VerdictName(result.verdict)) + " concerns " +
                     std::to_string(result.concerns) + ": " + ProblemText(result.problem);
  for (const ostrel::pki::PathCertificate& cert : result.path) {
    text += "\n  " + cert.serial + " revocation " +
            std::to_string(static_cast<int>(cert.revocation)) + " date " +
            std::to_string(cert.revocation_date) + " reason " + std::to_string(cert.reason_code) +
            " note " + ProblemText(cert.note);
    for (const ostrel::pki::CrlAnswer& crl : cert.crls) {
      text += " crl " + crl.file + (crl.delta ? " (delta)" : "");
    }
  }
  return text;
}

enum class Load { kSortedStore, kWhole, kPathSerials };

struct LoadCase {
  std::string name;
  std::string target;
  std::vector<std::string> untrusted;
  std::vector<std::string> crls;
  bool from_file = false;  // the CRLs read lazily from files, their entries checked on load
  std::string verdict;     // of the target; "" for the rule cases (RuleTest checks them)
  std::string problem;
  std::shared_ptr<const pkigen::Case> rule;  // the rule case it runs, if any
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

std::vector<LoadCase> LoadCases() {
  std::vector<LoadCase> cases = {
      {"Direct",
       "Leaf10",
       {"Sub"},
       {"RootCrl", "SubCrlRevoking"},
       false,
       "REVOKED",
       "revoked",
       nullptr},
      {"DirectFromFile",
       "Leaf10",
       {"Sub"},
       {"RootCrl", "SubCrlRevoking"},
       true,
       "REVOKED",
       "revoked",
       nullptr},
      {"NegativeSerial",
       "LeafNegative",
       {"Sub"},
       {"RootCrl", "SubCrlRevoking"},
       false,
       "INVALID",
       "serial_negative",
       nullptr},
      {"RepeatedSerial",
       "Leaf10",
       {"Sub"},
       {"RootCrl", "LoadRepeatedSerial"},
       false,
       "REVOKED",
       "revoked",
       nullptr},
      {"RepeatedHold",
       "Leaf11",
       {"Sub"},
       {"RootCrl", "LoadRepeatedSerial"},
       false,
       "REVOKED",
       "revoked",
       nullptr},
      {"IndirectSeveralIssuers",
       "IndirectLeaf",
       {"Sub", "CrlIssuer"},
       {"RootCrl", "LoadIndirectSeveral"},
       false,
       "REVOKED",
       "revoked",
       nullptr},
      {"IndirectOtherIssuersSerial",
       "Leaf20",
       {"Sub", "CrlIssuer"},
       {"RootCrl", "SubCrl", "LoadIndirectSeveral"},
       false,
       "OK",
       "none",
       nullptr},
      {"UnknownCriticalAfterTheEntry",
       "Leaf10",
       {"Sub"},
       {"RootCrl", "LoadUnknownCriticalLate"},
       false,
       "UNKNOWN",
       "crl_entry_unknown_critical",
       nullptr},
      // Found when the entries are counted, before any is stored.
      {"MalformedEntryAfterTheEntry",
       "Leaf20",
       {"Sub"},
       {"RootCrl", "LoadMalformedEntry"},
       true,
       "UNKNOWN",
       "revocation_failure",
       nullptr},
      {"Delta",
       "Leaf11",
       {"Sub"},
       {"RootCrl", "Complete10", "Delta11"},
       false,
       "OK",
       "none",
       nullptr},
      {"Large", "Leaf10", {"Sub"}, {"RootCrl", "LoadLarge"}, false, "REVOKED", "revoked", nullptr},
      {"VeryLarge",
       "Leaf10",
       {"Sub"},
       {"RootCrl", "LoadVeryLarge"},
       false,
       "REVOKED",
       "revoked",
       nullptr},
      {"VeryLargeFromFile",
       "Leaf10",
       {"Sub"},
       {"RootCrl", "LoadVeryLarge"},
       true,
       "REVOKED",
       "revoked",
       nullptr},
      {"VeryLargeForged",
       "Leaf10",
       {"Sub"},
       {"RootCrl", "LoadVeryLargeForged"},
       true,
       "UNKNOWN",
       "crl_signature_fails",
       nullptr},
      {"VeryLargeMalformed",
       "Leaf10",
       {"Sub"},
       {"RootCrl", "LoadVeryLargeMalformed"},
       true,
       "UNKNOWN",
       "revocation_failure",
       nullptr},
  };
  for (const pkigen::Case& c : RuleCases()) {
    LoadCase load{"Rule" + c.id, c.target, c.untrusted, c.crls,
                  false,         "",       "",          std::make_shared<const pkigen::Case>(c)};
    cases.push_back(std::move(load));
  }
  return cases;
}

class LoadTest : public testing::TestWithParam<LoadCase> {
 protected:
  // The answers of one verifier, its CRLs loaded the given way.
  static std::vector<std::string> Answers(const LoadCase& c, Load load) {
    const pkigen::Case* rule = c.rule.get();
    // The rule cases as RuleTest makes them, the others from the generator that adds
    // their CRLs.
    pkigen::Generator& generator = rule != nullptr ? Rules() : LoadRules();
    auto cert = [&](const std::string& id) { return OpenSslCert(generator.Der(id)); };
    VerifyParams params;
    if (rule != nullptr) {
      params = ParamsOf(*rule);
    } else {
      params.anchors = {cert("Root")};
      for (const std::string& id : c.untrusted) params.untrusted.push_back(cert(id));
      params.time = std::time(nullptr);
    }
    params.crls.clear();
    for (const std::string& id : c.crls) {
      const std::vector<unsigned char> der = generator.Der(id);
      if (!c.from_file) {
        params.crls.push_back(CrlInput{id, OpenSslCrl(der)});
        continue;
      }
      const std::string path = testing::TempDir() + "load_" + id + ".crl";
      std::FILE* file = std::fopen(path.c_str(), "wb");
      EXPECT_NE(file, nullptr) << path;
      if (file == nullptr) return {};
      EXPECT_EQ(std::fwrite(der.data(), 1, der.size(), file), der.size());
      std::fclose(file);
      params.crls.push_back(CrlInput{id, OpenSslCrl::FromFile(path, {})});
    }
    if (load == Load::kSortedStore) {
      params.entry_store = [] {
        return std::make_unique<OstrelSDK::Common::SortedX509CRLEntries>();
      };
    }
    params.path_serials_from = load == Load::kPathSerials ? 0 : SIZE_MAX;
    PathVerifier verifier(std::move(params));
    std::vector<std::string> answers;
    for (const std::string& id : {c.target, std::string("Leaf10"), std::string("Leaf11"),
                                  std::string("Leaf20"), std::string("IndirectLeaf"), c.target}) {
      answers.push_back(id + ": " + ResultText(verifier.Verify(cert(id))));
    }
    return answers;
  }
};

TEST_P(LoadTest, EveryWayGivesTheSameAnswers) {
  const LoadCase& c = GetParam();
  const std::vector<std::string> reference = Answers(c, Load::kSortedStore);
  ASSERT_FALSE(reference.empty());
  if (!c.verdict.empty()) {
    EXPECT_EQ(reference.front().rfind(c.target + ": " + c.verdict + " ", 0), 0u)
        << reference.front();
    EXPECT_NE(reference.front().find(": " + c.problem + " depth"), std::string::npos)
        << reference.front();
  }
  EXPECT_EQ(Answers(c, Load::kWhole), reference) << "whole";
  EXPECT_EQ(Answers(c, Load::kPathSerials), reference) << "the path's serials";
}

INSTANTIATE_TEST_SUITE_P(Loads, LoadTest, testing::ValuesIn(LoadCases()),
                         [](const auto& info) { return info.param.name; });

TEST(PathVerifier, ACrlReadForThePathLoadsAgainForAnotherSerial) {
  LoadCounter counter;
  VerifyParams params = UnderSub({"RootCrl", "SubCrlRevoking"});
  params.progress = &counter;
  params.path_serials_from = 0;
  PathVerifier verifier(std::move(params));
  EXPECT_EQ(verifier.Verify(Cert("Leaf10")).verdict, Verdict::kRevoked);
  EXPECT_EQ(counter.loads, 2);
  EXPECT_EQ(verifier.Verify(Cert("Leaf10")).verdict, Verdict::kRevoked);
  EXPECT_EQ(counter.loads, 2) << "the same serials again: the entries kept serve";
  EXPECT_EQ(verifier.Verify(Cert("Leaf20")).verdict, Verdict::kRevoked);
  EXPECT_EQ(counter.loads, 4) << "another leaf: both CRLs read again, whole";
  for (const char* leaf : {"Leaf11", "Leaf10", "Leaf20"}) {
    EXPECT_NE(verifier.Verify(Cert(leaf)).verdict, Verdict::kUnknown) << leaf;
  }
  EXPECT_EQ(counter.loads, 4) << "loaded whole, they serve every serial";
}

TEST(PathVerifier, ALargeCrlIsFirstReadForThePathAlone) {
  // The verifier's own threshold, which the tool uses.
  LoadCounter counter;
  VerifyParams params;
  params.anchors = {OpenSslCert(LoadRules().Der("Root"))};
  params.untrusted = {OpenSslCert(LoadRules().Der("Sub"))};
  params.crls = {CrlInput{"RootCrl", OpenSslCrl(LoadRules().Der("RootCrl"))},
                 CrlInput{"LoadLarge", OpenSslCrl(LoadRules().Der("LoadLarge"))}};
  params.time = std::time(nullptr);
  params.progress = &counter;
  ASSERT_GE(static_cast<std::size_t>(params.crls.back().crl.GetEntryCount()),
            params.path_serials_from);
  PathVerifier verifier(std::move(params));
  struct Step {
    const char* leaf;
    Verdict verdict;
    int reason;
    int loads;  // CRL loads so far
  };
  const Step steps[] = {
      {"Leaf10", Verdict::kRevoked, 3, 2},
      {"Leaf10", Verdict::kRevoked, 3, 2},  // the same serials: what was kept serves
      {"Leaf20", Verdict::kRevoked, 1, 3},  // another: the large CRL loaded again, whole
      {"Leaf11", Verdict::kOk, -1, 3},
      {"Leaf10", Verdict::kRevoked, 3, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.leaf);
    const Result result = verifier.Verify(OpenSslCert(LoadRules().Der(step.leaf)));
    EXPECT_EQ(result.verdict, step.verdict) << ProblemCodeName(result.problem.code);
    EXPECT_EQ(result.path.at(0).reason_code, step.reason);
    EXPECT_EQ(counter.loads, step.loads);
    EXPECT_EQ(counter.last_step, kLargeCrlEntries - 1) << "every entry read";
  }
}

// Counts how the loads of CRL entries begin and how they end.
class LoadJournal : public OstrelSDK::Common::Progress {
 public:
  void OnBegin(int /*total*/) override { ++begins; }
  void OnEnd() override { ++ends; }
  void OnRun(int /*step*/) override {}
  void OnError() override { ++errors; }
  int begins = 0;
  int ends = 0;
  int errors = 0;
};

// A store of the library's interface that refuses every entry it is given.
class RefusingStore final : public OstrelSDK::Common::X509CRLEntries {
 public:
  X509CRLEntry Find(const std::string& /*serial*/) override { return X509CRLEntry(); }
  void Clear() override {}
  void Add(const X509CRLEntry& /*entry*/) override {
    OstrelSDK::Common::OstrelException e(OstrelSDK::Common::OstrelException::CRLFORMAT);
    e.AppendDetail("refused");
    throw e;
  }
  void AddFinal() override {}
};

// Each load of a CRL's entries tells the progress sink of its end once, or of its failure
// once and of no end, whichever way it loads; a load that fails leaves the status unknown.
TEST(PathVerifier, EachLoadEndsOnceOnTheProgressSink) {
  struct Case {
    const char* name;
    Load load;
    bool refusing;  // the entries go into a RefusingStore
    Verdict verdict;
    const char* problem;
    int ends;
    int errors;
  };
  const Case cases[] = {
      {"SortedStore", Load::kSortedStore, false, Verdict::kRevoked, "revoked", 2, 0},
      {"Whole", Load::kWhole, false, Verdict::kRevoked, "revoked", 2, 0},
      {"PathSerials", Load::kPathSerials, false, Verdict::kRevoked, "revoked", 2, 0},
      // The root's CRL lists nothing, so that only the other's load fails.
      {"StoreRefuses", Load::kSortedStore, true, Verdict::kUnknown, "crl_entry_malformed", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadJournal journal;
    VerifyParams params = UnderSub({"RootCrl", "SubCrlRevoking"});
    params.progress = &journal;
    if (c.refusing) {
      params.entry_store = [] { return std::make_unique<RefusingStore>(); };
    } else if (c.load == Load::kSortedStore) {
      params.entry_store = [] {
        return std::make_unique<OstrelSDK::Common::SortedX509CRLEntries>();
      };
    }
    params.path_serials_from = c.load == Load::kPathSerials ? 0 : SIZE_MAX;
    PathVerifier verifier(std::move(params));
    for (int round = 0; round < 2; ++round) {
      const Result result = verifier.Verify(Cert("Leaf10"));
      EXPECT_EQ(result.verdict, c.verdict);
      EXPECT_EQ(ProblemCodeName(result.problem.code), c.problem);
    }
    EXPECT_EQ(journal.begins, 2) << "each CRL loaded once";
    EXPECT_EQ(journal.ends, c.ends);
    EXPECT_EQ(journal.errors, c.errors);
  }
}

}  // namespace
