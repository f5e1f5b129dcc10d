// The facts of a CRL read from the CRL (in memory and from a file read lazily) and from the
// header of its index made by crl index: equal over CRLs of many headers, and the selection
// step, the delta pairing and the profile's CRL rules answer alike from each.

#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "crlindex/crl_index_file.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "openssl/openssl_support.h"
#include "pki/crl_scope.h"
#include "pki/crl_selection.h"
#include "pki/profile_rules.h"
#include "pkigen.h"
#include "tool_test_util.h"

namespace {

using ostrel::OpenSslCert;
using ostrel::OpenSslCrl;
using ostrel::pki::CrlFacts;
using ostrel::pki::CrlSelection;
using ostrel::pki::CrlView;
using ostrel::pki::DistributionPoint;
using ostrel::pki::Problem;
using ostrel::pki::ProblemCode;
using ostrel::pki::ProblemCodeName;
using ostrel::pki::Profile;

constexpr char kScenario[] = R"({
  "defaults": {"notBefore": "now-30d", "notAfter": "now+1y", "thisUpdate": "now-1d",
               "nextUpdate": "now+30d", "namePrefix": "O=Test", "profile": "ee",
               "key": {"type": "ec", "curve": "P-256"}},
  "certs": [
    {"id": "Root", "cn": "Root", "serial": 1, "profile": "root"},
    {"id": "Sub", "cn": "Sub CA", "serial": 2, "issuer": "Root", "profile": "ca"},
    {"id": "SubCa", "cn": "Sub Sub CA", "serial": 3, "issuer": "Sub", "profile": "ca"},
    {"id": "LeafNoDp", "cn": "No DP", "serial": "0x10", "issuer": "Sub"},
    {"id": "LeafUri", "cn": "URI DP", "serial": "0x11", "issuer": "Sub",
     "extAdd": [{"type": "cRLDistributionPoints",
                 "points": [{"fullName": [{"uri": "http://crl.example/sub.crl"}]}]}]},
    {"id": "LeafPart", "cn": "Part DP", "serial": "0x12", "issuer": "Sub",
     "extAdd": [{"type": "cRLDistributionPoints", "points": [{"relativeName": "CN=Part 1"}]}]},
    {"id": "IndirectLeaf", "cn": "Indirect", "serial": "0x13", "issuer": "Root",
     "extAdd": [{"type": "cRLDistributionPoints", "points": [{"cRLIssuer": ["O=Test, CN=Sub CA"]}]}]}
  ],
  "crls": [
    {"id": "Plain", "issuer": "Sub", "entries": [{"cert": "LeafNoDp", "reason": "keyCompromise"}]},
    {"id": "NoNextUpdate", "issuer": "Sub", "nextUpdate": null},
    {"id": "NotYetValid", "issuer": "Sub", "thisUpdate": "now+1d"},
    {"id": "OutOfDate", "issuer": "Sub", "thisUpdate": "now-20d", "nextUpdate": "now-10d"},
    {"id": "IdpUri", "issuer": "Sub",
     "extAdd": [{"type": "issuingDistributionPoint", "critical": true,
                 "fullName": [{"uri": "http://crl.example/sub.crl"}]}]},
    {"id": "IdpRelative", "issuer": "Sub",
     "extAdd": [{"type": "issuingDistributionPoint", "critical": true, "relativeName": "CN=Part 1"}]},
    {"id": "IdpOnlyUser", "issuer": "Sub",
     "extAdd": [{"type": "issuingDistributionPoint", "critical": true, "onlyContainsUserCerts": true}]},
    {"id": "IdpOnlyCa", "issuer": "Sub",
     "extAdd": [{"type": "issuingDistributionPoint", "critical": true, "onlyContainsCACerts": true}]},
    {"id": "IdpOnlyAttribute", "issuer": "Sub",
     "extAdd": [{"type": "issuingDistributionPoint", "critical": true,
                 "onlyContainsAttributeCerts": true}]},
    {"id": "IdpSomeReasons", "issuer": "Sub",
     "extAdd": [{"type": "issuingDistributionPoint", "critical": true,
                 "onlySomeReasons": ["keyCompromise", "superseded"]}]},
    {"id": "IdpUndecodable", "issuer": "Sub",
     "extAdd": [{"type": "issuingDistributionPoint", "critical": true, "der": "0500"}]},
    {"id": "Indirect", "issuer": "Sub",
     "extAdd": [{"type": "issuingDistributionPoint", "critical": true, "indirectCRL": true}],
     "entries": [{"serial": "0x13", "reason": "keyCompromise",
                  "ext": [{"type": "certificateIssuer", "critical": true, "names": ["O=Test, CN=Root"]}]}]},
    {"id": "Complete10", "issuer": "Sub", "extSet": {"cRLNumber": {"number": 10}},
     "extAdd": [{"type": "freshestCRL", "points": [{"fullName": [{"uri": "http://crl.example/delta.crl"}]}]}]},
    {"id": "Delta11", "issuer": "Sub", "extSet": {"cRLNumber": {"number": 11}},
     "extAdd": [{"type": "deltaCRLIndicator", "critical": true, "number": 10}]},
    {"id": "Delta11OtherScope", "issuer": "Sub", "extSet": {"cRLNumber": {"number": 11}},
     "extAdd": [{"type": "deltaCRLIndicator", "critical": true, "number": 10},
                {"type": "issuingDistributionPoint", "critical": true, "onlyContainsUserCerts": true}]},
    {"id": "DeltaWithoutNumber", "issuer": "Sub", "extSet": {"cRLNumber": null},
     "extAdd": [{"type": "deltaCRLIndicator", "critical": true, "number": 10}]},
    {"id": "AkiIssuerSerial", "issuer": "Sub",
     "extSet": {"authorityKeyIdentifier": {"keyid": false, "issuer": ["O=Test, CN=Root"], "serial": 2}}},
    {"id": "AkiFull", "issuer": "Sub",
     "extSet": {"authorityKeyIdentifier": {"keyid": true, "issuer": ["O=Test, CN=Root"], "serial": 2}}},
    {"id": "AkiCritical", "issuer": "Sub", "extSet": {"authorityKeyIdentifier": {"critical": true}}},
    {"id": "NoAki", "issuer": "Sub", "extSet": {"authorityKeyIdentifier": null}},
    {"id": "UnknownCritical", "issuer": "Sub",
     "extAdd": [{"type": "raw", "oid": "1.3.6.1.4.1.99999.1", "critical": true, "der": "0500"}]},
    {"id": "UnknownNonCritical", "issuer": "Sub",
     "extAdd": [{"type": "raw", "oid": "1.3.6.1.4.1.99999.1", "critical": false, "der": "0500"}]},
    {"id": "NumberCritical", "issuer": "Sub", "extSet": {"cRLNumber": {"critical": true, "number": 5}}},
    {"id": "NoNumber", "issuer": "Sub", "extSet": {"cRLNumber": null}},
    {"id": "NumberRepeated", "issuer": "Sub", "extAdd": [{"type": "cRLNumber", "number": 2}]},
    {"id": "Version1", "issuer": "Sub", "version": 1}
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

struct FactsCase {
  const char* crl;
  const char* cert;     // asked about at the time of the test
  ProblemCode problem;  // what the selection step says of the CRL for it
};

const FactsCase kCases[] = {
    {"Plain", "LeafNoDp", ProblemCode::kNone},
    {"NoNextUpdate", "LeafNoDp", ProblemCode::kNone},
    {"NotYetValid", "LeafNoDp", ProblemCode::kCrlNotYetValid},
    {"OutOfDate", "LeafNoDp", ProblemCode::kNone},  // stale
    {"IdpUri", "LeafUri", ProblemCode::kNone},
    {"IdpUri", "LeafNoDp", ProblemCode::kCrlScopeOtherPoint},
    {"IdpRelative", "LeafPart", ProblemCode::kNone},
    {"IdpRelative", "LeafUri", ProblemCode::kCrlScopeOtherPoint},
    {"IdpOnlyUser", "SubCa", ProblemCode::kCrlScopeOnlyUser},
    {"IdpOnlyCa", "LeafNoDp", ProblemCode::kCrlScopeOnlyCa},
    {"IdpOnlyAttribute", "LeafNoDp", ProblemCode::kCrlScopeOnlyAttribute},
    {"IdpSomeReasons", "LeafNoDp", ProblemCode::kNone},
    {"IdpUndecodable", "LeafNoDp", ProblemCode::kCrlMalformed},
    {"Indirect", "IndirectLeaf", ProblemCode::kNone},
    {"Complete10", "LeafNoDp", ProblemCode::kNone},
    {"Delta11", "LeafNoDp", ProblemCode::kDeltaWithoutComplete},
    {"Delta11OtherScope", "LeafNoDp", ProblemCode::kDeltaWithoutComplete},
    {"DeltaWithoutNumber", "LeafNoDp", ProblemCode::kDeltaWithoutComplete},
    {"AkiIssuerSerial", "LeafNoDp", ProblemCode::kNone},
    {"AkiFull", "LeafNoDp", ProblemCode::kNone},
    {"AkiCritical", "LeafNoDp", ProblemCode::kNone},
    {"NoAki", "LeafNoDp", ProblemCode::kNone},
    {"UnknownCritical", "LeafNoDp", ProblemCode::kCrlUnknownCritical},
    {"UnknownNonCritical", "LeafNoDp", ProblemCode::kNone},
    {"NumberCritical", "LeafNoDp", ProblemCode::kCrlNumberCritical},
    {"NoNumber", "LeafNoDp", ProblemCode::kCrlNumberMissing},
    {"NumberRepeated", "LeafNoDp", ProblemCode::kCrlMalformed},
    {"Version1", "LeafNoDp", ProblemCode::kCrlNumberMissing},
};

const char* const kCerts[] = {"LeafNoDp", "LeafUri", "LeafPart", "SubCa", "IndirectLeaf"};

std::string Hex(const unsigned char* data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

template <typename T, typename Encode>
std::string DerHex(const T* value, Encode encode) {
  if (value == nullptr) return "(null)";
  unsigned char* der = nullptr;
  const int size = encode(value, &der);
  const std::string text = size > 0 ? Hex(der, static_cast<std::size_t>(size)) : "(unencodable)";
  OPENSSL_free(der);
  return text;
}

// Every fact, named, as one text to compare.
std::string Describe(const CrlFacts& f) {
  std::ostringstream out;
  out << "issuer "
      << DerHex(f.issuer.get(),
                [](const X509_NAME* n, unsigned char** d) { return i2d_X509_NAME(n, d); })
      << "\nthis_update " << f.this_update << "\nnext_update " << f.has_next_update << " "
      << f.next_update << "\nnumber "
      << (f.number ? ostrel::pki::IntegerText(f.number.get()) : "(none)") << "\ndelta " << f.delta
      << " base " << (f.base_number ? ostrel::pki::IntegerText(f.base_number.get()) : "(none)")
      << "\naki "
      << Hex(reinterpret_cast<const unsigned char*>(f.authority_key_id.data()),
             f.authority_key_id.size())
      << "\nidp " << f.has_idp << " "
      << Hex(reinterpret_cast<const unsigned char*>(f.idp_der.data()), f.idp_der.size())
      << " names";
  if (f.idp_names == nullptr) out << " (null)";
  for (int i = 0; f.idp_names != nullptr && i < sk_GENERAL_NAME_num(f.idp_names.get()); ++i) {
    out << " "
        << DerHex(sk_GENERAL_NAME_value(f.idp_names.get(), i),
                  [](const GENERAL_NAME* n, unsigned char** d) {
                    return i2d_GENERAL_NAME(const_cast<GENERAL_NAME*>(n), d);
                  });
  }
  out << "\nscope user " << f.only_user << " ca " << f.only_ca << " attribute " << f.only_attribute
      << " indirect " << f.indirect << " reasons " << f.idp_reasons << "\nfreshest "
      << f.has_freshest_crl << "\nextensions";
  for (const ostrel::pki::CrlExtensionFact& e : f.extensions) {
    out << " " << e.nid << ":" << e.oid << (e.critical ? ":critical" : "");
  }
  out << "\nunknown_critical " << f.unknown_critical << "\nmalformed " << f.malformed
      << "\nalgorithms_match " << f.signature_algorithms_match;
  return out.str();
}

std::string SelectionText(const CrlSelection& s) {
  return std::string(s.from_issuer ? "from issuer " : "other issuer ") +
         ProblemCodeName(s.problem.code) + " value " + std::to_string(s.problem.value) + " crl " +
         s.problem.crl + " detail " + s.problem.detail + (s.stale ? " stale" : "");
}

std::string ProblemsText(const std::vector<Problem>& problems) {
  std::string text;
  for (const Problem& p : problems) {
    text += ProblemCodeName(p.code) + " depth " + std::to_string(p.depth) + ";";
  }
  return text;
}

// The forms a CRL's facts are read from.
enum Form { kMemory, kFile, kIndex, kForms };
const char* const kFormNames[] = {"memory", "file", "index"};

// One CRL's facts in each form, and the profile's findings on each.
struct Read {
  CrlFacts facts[kForms];
  std::vector<Problem> problems[kForms];
  CrlView View(int form) const { return CrlView{&facts[form], "the.crl", &problems[form]}; }
};

class CrlFactsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("crl_facts_test_" + std::to_string(::getpid())));
    std::filesystem::create_directories(*dir_);
    const std::string root = Write("root.pem", Gen().Pem("Root"));
    const std::string sub = Write("sub.pem", Gen().Pem("Sub"));
    reads_ = new std::map<std::string, Read>();
    for (const std::string& id : Gen().CrlIds()) {
      const std::string crl = Write(id + ".crl", Gen().Pem(id));
      const std::string index = Path(id + ".idx");
      // --allow-stale: the CRLs not current now are indexed too.
      const tool_test::Result made =
          tool_test::Run(std::string(OSTREL_TOOL) + " crl index --allow-stale --ca " + root +
                         " --untrusted " + sub + " -o " + index + " " + crl);
      ASSERT_EQ(made.status, 0) << id << ": " << made.err;
      Read& read = (*reads_)[id];
      read.facts[kMemory] = CrlFacts::FromCrl(OpenSslCrl(Gen().Der(id)).Native());
      read.facts[kFile] = CrlFacts::FromCrl(OpenSslCrl::FromFile(crl, {}).Native());
      read.facts[kIndex] = CrlFacts::FromIndex(ostrel::crlindex::CrlIndexFile(index).Info());
      for (int form = 0; form < kForms; ++form) {
        read.problems[form] = ostrel::pki::CheckCrl(read.facts[form], Profile::kRfc5280);
      }
    }
  }
  static void TearDownTestSuite() {
    delete reads_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }

  static std::string Path(const std::string& name) { return (*dir_ / name).string(); }
  static std::string Write(const std::string& name, const std::string& text) {
    tool_test::WriteText(Path(name), text);
    return Path(name);
  }
  static const Read& Of(const std::string& id) { return reads_->at(id); }
  static OpenSslCert Cert(const std::string& id) { return OpenSslCert(Gen().Der(id)); }

  static std::filesystem::path* dir_;
  static std::map<std::string, Read>* reads_;
};

std::filesystem::path* CrlFactsTest::dir_ = nullptr;
std::map<std::string, Read>* CrlFactsTest::reads_ = nullptr;

TEST_F(CrlFactsTest, EveryFormGivesTheSameFactsAndRules) {
  for (const std::string& id : Gen().CrlIds()) {
    SCOPED_TRACE(id);
    const Read& read = Of(id);
    const std::string facts = Describe(read.facts[kMemory]);
    for (int form = kFile; form < kForms; ++form) {
      SCOPED_TRACE(kFormNames[form]);
      EXPECT_EQ(Describe(read.facts[form]), facts);
      for (Profile profile : {Profile::kRfc5280, Profile::kWebPki}) {
        EXPECT_EQ(ProblemsText(ostrel::pki::CheckCrl(read.facts[form], profile)),
                  ProblemsText(ostrel::pki::CheckCrl(read.facts[kMemory], profile)));
      }
    }
  }
}

// The selection of each CRL for each certificate through each of its points, before the
// CRL's this update, now and past every next update: the same from every form, and for
// the case's certificate now, the problem the case names.
TEST_F(CrlFactsTest, SelectionAnswersAlikeFromEveryForm) {
  const std::time_t now = std::time(nullptr);
  for (const FactsCase& c : kCases) {
    SCOPED_TRACE(std::string(c.crl) + " for " + c.cert);
    const Read& read = Of(c.crl);
    std::vector<DistributionPoint> points;
    ProblemCode why = ProblemCode::kNone;
    ASSERT_TRUE(ostrel::pki::ReadDistributionPoints(Cert(c.cert).Native(), points, why));
    for (int form = 0; form < kForms; ++form) {
      SCOPED_TRACE(kFormNames[form]);
      const CrlSelection selection =
          ostrel::pki::SelectCrl(read.View(form), Cert(c.cert).Native(), points.front(), now);
      EXPECT_TRUE(selection.from_issuer);
      EXPECT_EQ(ProblemCodeName(selection.problem.code), ProblemCodeName(c.problem));
    }
  }
  for (const std::string& id : Gen().CrlIds()) {
    const Read& read = Of(id);
    const std::time_t times[] = {read.facts[kMemory].this_update - 1, now, now + 60 * 86400};
    for (const char* cert_id : kCerts) {
      const OpenSslCert cert = Cert(cert_id);
      std::vector<DistributionPoint> points;
      ProblemCode why = ProblemCode::kNone;
      ASSERT_TRUE(ostrel::pki::ReadDistributionPoints(cert.Native(), points, why));
      for (const DistributionPoint& point : points) {
        for (const std::time_t at : times) {
          SCOPED_TRACE(id + " for " + cert_id + " at " + std::to_string(at - now));
          const std::string expected =
              SelectionText(ostrel::pki::SelectCrl(read.View(kMemory), cert.Native(), point, at));
          const unsigned reasons = ostrel::pki::ReasonsCovered(point, read.facts[kMemory]);
          for (int form = kFile; form < kForms; ++form) {
            SCOPED_TRACE(kFormNames[form]);
            EXPECT_EQ(
                SelectionText(ostrel::pki::SelectCrl(read.View(form), cert.Native(), point, at)),
                expected);
            EXPECT_EQ(ostrel::pki::ReasonsCovered(point, read.facts[form]), reasons);
          }
        }
      }
    }
  }
}

// Whether one CRL applies as a delta over another, for every pair and every mix of forms.
// Of the table, one pair applies: the same issuer, scope and key identifier, the delta's
// base at the complete CRL's number.
TEST_F(CrlFactsTest, DeltaPairingIsTheSameFromEveryForm) {
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> applying;
  for (const std::string& complete_id : Gen().CrlIds()) {
    for (const std::string& delta_id : Gen().CrlIds()) {
      SCOPED_TRACE(delta_id + " over " + complete_id);
      const Read& complete = Of(complete_id);
      const Read& delta = Of(delta_id);
      const bool expected =
          ostrel::pki::DeltaApplies(complete.View(kMemory), delta.View(kMemory), now);
      if (expected) applying.push_back(delta_id + " over " + complete_id);
      for (int complete_form = 0; complete_form < kForms; ++complete_form) {
        for (int delta_form = 0; delta_form < kForms; ++delta_form) {
          SCOPED_TRACE(std::string(kFormNames[complete_form]) + ", " + kFormNames[delta_form]);
          EXPECT_EQ(
              ostrel::pki::DeltaApplies(complete.View(complete_form), delta.View(delta_form), now),
              expected);
        }
      }
    }
  }
  EXPECT_EQ(applying, std::vector<std::string>{"Delta11 over Complete10"});
}

}  // namespace
