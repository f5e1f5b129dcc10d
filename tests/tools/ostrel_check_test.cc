// crl check on lists built by pkigen: lists no status may be read from (a critical
// extension not processed, of the list or of an entry; a certificate issuer that cannot
// be read; a delta CRL) give no answer by any way of asking, from the CRL or its index.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pkigen.h"
#include "tool_test_util.h"

namespace {

using tool_test::Contains;
using tool_test::Result;

const std::string kTool = OSTREL_TOOL;

constexpr char kScenario[] = R"({
  "defaults": {"key": {"type": "ec", "curve": "P-256"}, "digest": "sha256",
               "notBefore": "250101000000Z", "notAfter": "20991231000000Z",
               "thisUpdate": "250101000000Z", "nextUpdate": "20991231000000Z"},
  "certs": [{"id": "CheckCA", "serial": 1, "subject": "C=CN, O=Check, CN=Check CA",
             "profile": "root"}],
  "crls": [
    {"id": "Plain", "issuer": "CheckCA", "profile": "crl",
     "entries": [{"serial": 1, "date": "250102030405Z", "reason": "keyCompromise"},
                 {"serial": 2, "date": "250102030405Z"}]},
    {"id": "ListCritical", "issuer": "CheckCA", "profile": "crl",
     "extAdd": [{"type": "raw", "oid": "1.2.3.4.77", "critical": true, "der": "0500"}],
     "entries": [{"serial": 1, "date": "250102030405Z", "reason": "keyCompromise"}]},
    {"id": "EntryCritical", "issuer": "CheckCA", "profile": "crl",
     "entries": [{"serial": 1, "date": "250102030405Z", "reason": "keyCompromise"},
                 {"serial": 2, "date": "250102030405Z",
                  "ext": [{"type": "raw", "oid": "1.2.3.4.78", "critical": true, "der": "0500"}]}]},
    {"id": "IssuerUnreadable", "issuer": "CheckCA", "profile": "crl",
     "extAdd": [{"type": "issuingDistributionPoint", "critical": true, "indirectCRL": true}],
     "entries": [{"serial": 1, "date": "250102030405Z", "reason": "keyCompromise"},
                 {"serial": 2, "date": "250102030405Z",
                  "ext": [{"type": "certificateIssuer", "critical": true, "der": "0500"}]}]},
    {"id": "MalformedIdp", "issuer": "CheckCA", "profile": "crl",
     "extAdd": [{"type": "raw", "oid": "2.5.29.28", "critical": true, "der": "0500"}],
     "entries": [{"serial": 1, "date": "250102030405Z", "reason": "keyCompromise"}]},
    {"id": "Delta", "issuer": "CheckCA", "profile": "crl",
     "extSet": {"cRLNumber": {"number": 5}},
     "extAdd": [{"type": "deltaCRLIndicator", "critical": true, "number": 4}],
     "entries": [{"serial": 3, "date": "250102030405Z", "reason": "keyCompromise"}]}
  ]
})";

class OstrelCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_check_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    pkigen::Generator gen;
    gen.AddText(kScenario);
    for (const char* id : {"CheckCA", "Plain", "ListCritical", "EntryCritical", "IssuerUnreadable",
                           "MalformedIdp", "Delta"}) {
      const std::vector<unsigned char> der = gen.Der(id);
      tool_test::WriteText(Path(id), std::string(der.begin(), der.end()));
    }
    tool_test::WriteText(Path("serials.txt"), "01\n02\n03\n");
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  static std::string Path(const std::string& name) { return (dir_ / name).string(); }
  static Result Ostrel(const std::string& arguments) {
    return tool_test::Run("LC_ALL=C.UTF-8 " + kTool + " --utc " + arguments);
  }

  static std::filesystem::path dir_;
};

std::filesystem::path OstrelCheckTest::dir_;

// Every way crl check reads a list and answers from it: the one pass that keeps the
// serials asked (with and without the signature checked from its hash), the whole
// compact store, the library's stores with and without a cache, standard input through
// the tables and through the store's interface (JSON), and the index crl index wrote of
// the list (which it writes all the same, with a warning, as the faithful record verify
// judges the list by).
TEST_F(OstrelCheckTest, AListNoStatusMayBeReadFromGivesNoAnswer) {
  const std::string ca = "--ca " + Path("CheckCA");
  const std::string stdin_serials = " < " + Path("serials.txt");
  const struct {
    const char* list;
    std::string named;  // what the refusal names besides the file: "" for nothing more
    bool index_warned;  // crl index warns of it (a delta is indexed for verify to apply)
  } lists[] = {
      {"ListCritical", "1.2.3.4.77", true},
      {"EntryCritical", "", true},
      {"MalformedIdp", "issuing distribution point", true},
      {"Delta", "", false},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.list);
    const std::string crl = Path(l.list);
    const std::string index = Path(std::string(l.list) + ".idx");
    const Result indexed = Ostrel("crl index " + ca + " -o " + index + " " + crl);
    ASSERT_EQ(indexed.status, 0) << indexed.err;
    EXPECT_EQ(Contains(indexed.err, "warning: "), l.index_warned) << indexed.err;
    const std::string ways[] = {
        "--crl " + crl + " 01 03",
        ca + " --crl " + crl + " 01 03",
        "--store compact --crl " + crl + " 01",
        "--store map --crl " + crl + " 01",
        "--store sorted --cache 2 --crl " + crl + stdin_serials,
        "--crl " + crl + stdin_serials,
        "--json --crl " + crl + " 01",
        "--json --crl " + crl + stdin_serials,
        "--crl-index " + index + " 01",
        "--crl-index " + index + stdin_serials,
        "--json --crl-index " + index + stdin_serials,
        "--crl " + Path("Plain") + " --crl-index " + index + " 01",
    };
    for (const std::string& way : ways) {
      SCOPED_TRACE(way);
      const Result r = Ostrel("crl check " + way);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.out, "");
      const std::string file = Contains(way, "--crl-index") ? index : crl;
      EXPECT_TRUE(Contains(r.err, file)) << r.err;
      EXPECT_TRUE(Contains(r.err, l.named)) << r.err;
    }
  }
  // The same list without the extensions answers.
  const Result plain = Ostrel("crl check --crl " + Path("Plain") + " 01 02 03");
  EXPECT_EQ(plain.status, 1) << plain.err;
  EXPECT_EQ(plain.out,
            "01: revoked on 2025-01-02 03:04:05 +00:00 (keyCompromise)\n"
            "02: revoked on 2025-01-02 03:04:05 +00:00 (unspecified)\n"
            "03: not listed\n");
}

}  // namespace
