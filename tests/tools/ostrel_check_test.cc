// crl check on lists built by pkigen: lists no status may be read from (a critical
// extension not processed, of the list or of an entry; an extension that cannot be read;
// a delta CRL) give no answer by any way of asking, from the CRL or its index;
// an indirect CRL listing a serial under several certificate issuers answers with the
// entry that says most of it, the same by every way of asking.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "cli_test_util.h"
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
    {"id": "MalformedIdp", "issuer": "CheckCA", "profile": "crl",
     "extAdd": [{"type": "raw", "oid": "2.5.29.28", "critical": true, "der": "0500"}],
     "entries": [{"serial": 1, "date": "250102030405Z", "reason": "keyCompromise"}]},
    {"id": "Delta", "issuer": "CheckCA", "profile": "crl",
     "extSet": {"cRLNumber": {"number": 5}},
     "extAdd": [{"type": "deltaCRLIndicator", "critical": true, "number": 4}],
     "entries": [{"serial": 3, "date": "250102030405Z", "reason": "keyCompromise"}]},
    {"id": "Indirect", "issuer": "CheckCA", "profile": "crl",
     "extAdd": [{"type": "issuingDistributionPoint", "critical": true, "indirectCRL": true}],
     "entries": [
       {"serial": 16, "date": "250301000000Z", "reason": "removeFromCRL"},
       {"serial": 32, "date": "250301000000Z", "reason": "certificateHold"},
       {"serial": 48, "date": "250401000000Z", "reason": "keyCompromise"},
       {"serial": 64, "date": "250301000000Z", "reason": "superseded"},
       {"serial": 16, "date": "250201000000Z", "reason": "keyCompromise",
        "ext": [{"type": "certificateIssuer", "critical": true, "names": ["C=CN, CN=Other CA"]}]},
       {"serial": 32, "date": "250501000000Z", "reason": "superseded"},
       {"serial": 48, "date": "250201000000Z", "reason": "cACompromise"},
       {"serial": 80, "date": "250301000000Z", "reason": "removeFromCRL"},
       {"serial": 64, "date": "250301000000Z", "reason": "keyCompromise",
        "ext": [{"type": "certificateIssuer", "critical": true, "names": ["C=CN, CN=Third CA"]}]},
       {"serial": 16, "date": "250101000000Z", "reason": "removeFromCRL"},
       {"serial": 32, "date": "250601000000Z", "reason": "certificateHold"},
       {"serial": 80, "date": "250101000000Z", "reason": "certificateHold"},
       {"serial": 96, "date": "250101000000Z", "reason": "removeFromCRL"}]}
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
    for (const char* id : {"CheckCA", "Plain", "ListCritical", "EntryCritical", "MalformedIdp",
                           "Delta", "Indirect"}) {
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

// An indirect CRL listing serials under its own name and two other certificate issuers:
// each serial is answered by the entry that says most of it (a revocation for good over a
// certificateHold over removeFromCRL; of two alike the earlier, then the lower reason
// code), whichever issuer's section holds it and in whatever order, by every way of
// asking, from the CRL and from its index; the JSON names the issuers that list it.
TEST_F(OstrelCheckTest, ASerialListedForSeveralIssuersGetsTheStrongestAnswer) {
  const std::string crl = Path("Indirect");
  const std::string index = Path("Indirect.idx");
  const Result indexed = Ostrel("crl index --ca " + Path("CheckCA") + " -o " + index + " " + crl);
  ASSERT_EQ(indexed.status, 0) << indexed.err;
  const std::string own = "CN=Check CA,O=Check,C=CN";  // RFC 4514: the last RDN first
  const std::string other = "CN=Other CA,C=CN";
  const std::string third = "CN=Third CA,C=CN";
  const struct {
    const char* serial;
    std::string text;                  // the answer after "SERIAL: "
    const char* status;                // in JSON
    std::vector<std::string> issuers;  // in JSON, in the list's order
  } answers[] = {
      // removeFromCRL under the CRL issuer and the third, keyCompromise under the other.
      {"10",
       "revoked on 2025-02-01 00:00:00 +00:00 (keyCompromise)",
       "revoked",
       {own, other, third}},
      // A hold, then a later revocation for good, then a later hold again.
      {"20", "revoked on 2025-05-01 00:00:00 +00:00 (superseded)", "revoked", {own, other, third}},
      // Two revocations: the earlier.
      {"30", "revoked on 2025-02-01 00:00:00 +00:00 (cACompromise)", "revoked", {own, other}},
      // Two revocations of one time: the lower reason code.
      {"40", "revoked on 2025-03-01 00:00:00 +00:00 (keyCompromise)", "revoked", {own, third}},
      // A release under one issuer, a hold under another.
      {"50", "revoked on 2025-01-01 00:00:00 +00:00 (certificateHold)", "revoked", {other, third}},
      {"60", "removed from CRL on 2025-01-01 00:00:00 +00:00", "removed_from_crl", {third}},
      {"70", "not listed", "not_listed", {}},
  };
  std::string serials;
  std::string expected;
  for (const auto& a : answers) {
    serials += std::string(" ") + a.serial;
    expected += std::string(a.serial) + ": " + a.text + "\n";
  }
  std::string lines;
  for (const auto& a : answers) lines += std::string(a.serial) + "\n";
  tool_test::WriteText(Path("indirect.txt"), lines);
  const std::string piped = " < " + Path("indirect.txt");
  const std::string ca = "--ca " + Path("CheckCA") + " ";
  for (const std::string& way :
       {"--crl " + crl + serials, ca + "--crl " + crl + serials,
        "--store compact --crl " + crl + serials, "--store map --crl " + crl + serials,
        "--store sorted --cache 2 --crl " + crl + piped, "--crl " + crl + piped,
        "--crl-index " + index + serials, "--crl-index " + index + piped,
        "--cache 2 --crl-index " + index + piped}) {
    SCOPED_TRACE(way);
    const Result r = Ostrel("crl check " + way);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, expected);
  }
  for (const std::string& way :
       {"--json --crl " + crl + serials, "--json --crl " + crl + piped,
        "--json --store map --crl " + crl + piped, "--json --crl-index " + index + serials,
        "--json --crl-index " + index + piped}) {
    SCOPED_TRACE(way);
    const Result r = Ostrel("crl check " + way);
    EXPECT_EQ(r.status, 1) << r.err;
    const bool lines_out = Contains(way, "<");
    const cli_test::JsonFields json = cli_test::ReadJson(r.out, lines_out);
    ASSERT_TRUE(json.parsed) << json.error << r.out;
    for (std::size_t i = 0; i < std::size(answers); ++i) {
      const auto& a = answers[i];
      SCOPED_TRACE(a.serial);
      const std::string at = (lines_out ? "" : "answers.") + std::to_string(i) + ".";
      EXPECT_EQ(json.Text(at + "status"), a.status);
      for (std::size_t n = 0; n < a.issuers.size(); ++n) {
        const std::string name = at + "issuers." + std::to_string(n) + ".0.";
        EXPECT_EQ(json.Text(name + "type"), "directoryName");
        EXPECT_EQ(json.Text(name + "value"), a.issuers[n]);
      }
      EXPECT_FALSE(json.Has(at + "issuers." + std::to_string(a.issuers.size()) + ".0.type"));
    }
    // The answer's date and reason, as the text's.
    const std::string first = lines_out ? "0." : "answers.0.";
    EXPECT_EQ(json.Text(first + "reason"), "keyCompromise");
    EXPECT_EQ(json.Text(first + "revocation_date"), "2025-02-01T00:00:00Z");
  }
}

}  // namespace
