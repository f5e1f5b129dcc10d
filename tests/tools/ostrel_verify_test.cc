// ostrel verify: the outcomes on the sample PKI, the forged CRL refused, a verdict about
// an intermediate named as such, the path and the CRLs that answered with -v, the JSON
// document, CRL bundles, and the exit statuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pki/problem.h"
#include "pkigen.h"
#include "tool_test_util.h"

namespace {

using tool_test::Contains;
using tool_test::Result;

// Both strings come from macros the build must define: the tool's path and the directory of the
// sample PKI. They have to stand above kTrust, which is also built at static initialization and
// reads kSamples through Sample(); objects of one source file are initialized in the order they
// are written.
const std::string kTool = OSTREL_TOOL;
const std::string kSamples = OSTREL_SAMPLES;

// Runs the tool through tool_test::Run with a fixed locale and time zone, so the texts and times
// compared below do not depend on the machine. The arguments are shell text: some tests put
// redirections such as "< file" or single quotes in them, so anything the shell treats specially
// must be quoted by the caller.
Result Ostrel(const std::string& arguments) {
  return tool_test::Run("LC_ALL=C.UTF-8 TZ=UTC " + kTool + " " + arguments);
}

// The path goes into command lines without quotes, so the samples directory must have no spaces in
// its name.
std::string Sample(const std::string& name) { return kSamples + "/" + name; }

// The root as anchor, the intermediate as an untrusted certificate and the root's CRL. That
// settles the intermediate's own revocation but not a leaf's, for which a test adds the
// intermediate's CRL itself. The trailing space lets callers append the next option directly.
const std::string kTrust = "--ca " + Sample("root.pem") + " --untrusted " +
                           Sample("intermediate.pem") + " --crl " + Sample("root.crl") + " ";

// Gives each test a scratch directory that is made before it and removed after it. The process id
// in its name keeps test processes running at the same time apart; tests within one process run
// one after another and reuse the name.
class OstrelVerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_verify_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  // Removes the directory with what the test and the tool wrote in it, so nothing a test leaves
  // behind can be found by the next one in the same process.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Only forms the name and creates nothing, which is why tests also use it for files that must be
  // missing and for outputs the tool is to write itself.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Returns the path it wrote, so that a call can stand in the middle of a command line being put
  // together. A second call with the same name is meant to stand for the same file, so names must
  // differ within a test when the contents do.
  std::string Write(const std::string& name, const std::string& text) const {
    tool_test::WriteText(Path(name), text);
    return Path(name);
  }

  std::filesystem::path dir_;
};

// Four leaves in one run reach three verdicts: one good, two revoked (the certificate on hold
// counts as revoked) and one expired. A single bad verdict is enough for exit status 1, so the
// good leaf is asked again alone to see status 0. The last part swaps the intermediate's CRL for
// one whose signature does not verify.
TEST_F(OstrelVerifyTest, SampleOutcomesAndTheForgedCrl) {
  const Result r = Ostrel("verify " + kTrust + "--crl " + Sample("intermediate.crl") + " " +
                          Sample("valid.pem") + " " + Sample("revoked.pem") + " " +
                          Sample("on-hold.pem") + " " + Sample("expired.pem"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.out,
                       "valid.pem: CN=valid,O=Ostrel Sample,C=CN (serial 1000): OK: "
                       "valid until 2124-12-31 23:59:59 +00:00, not revoked\n"))
      << r.out;
  // Only the start of the two revocation texts is compared, so the revocation dates in the sample
  // CRL are not fixed by this test.
  EXPECT_TRUE(Contains(r.out, "(serial 1001): REVOKED: revoked on "));
  EXPECT_TRUE(Contains(r.out, "(serial 1002): REVOKED: revoked on "));
  EXPECT_TRUE(Contains(r.out, "(serial 1003): INVALID: expired on 2021-01-01 00:00:00 +00:00\n"));

  // Here the CRL is given as "--crl=file" where the run above wrote "--crl file"; both spellings
  // must be accepted. A good verdict also has to leave standard error empty.
  const Result good = Ostrel("verify " + kTrust + "--crl=" + Sample("intermediate.crl") + " " +
                             Sample("valid.pem"));
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  EXPECT_EQ(good.err, "");

  // The forged list must count for nothing in either direction. The revoked leaf is not reported
  // as revoked on its word, and the valid leaf is not cleared by it: both end as UNKNOWN with
  // status 1, and the reason names the file and the key that was tried.
  const Result forged = Ostrel("verify " + kTrust + "--crl " + Sample("forged.crl") + " " +
                               Sample("revoked.pem") + " " + Sample("valid.pem"));
  EXPECT_EQ(forged.status, 1) << forged.err;
  for (const char* leaf : {"CN=revoked,O=Ostrel Sample,C=CN (serial 1001)",
                           "CN=valid,O=Ostrel Sample,C=CN (serial 1000)"}) {
    EXPECT_TRUE(Contains(forged.out, std::string(leaf) + ": UNKNOWN: the CRL " +
                                         Sample("forged.crl") +
                                         " is not trusted: its signature does not verify with "
                                         "the key of CN=Ostrel Sample Intermediate CA,"))
        << forged.out;
  }
}

TEST_F(OstrelVerifyTest, WithoutAnchorsOrCrls) {
  // The sample root is in no system store.
  const Result untrusted =
      Ostrel("verify --untrusted " + Sample("intermediate.pem") + " " + Sample("valid.pem"));
  // The leaf's own issuer is found here, since the intermediate is given. The chain breaks one
  // step higher, at the missing root, so the message has to put "intermediate" and that
  // certificate's name before the reason; otherwise it would read as a statement about the leaf.
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_TRUE(Contains(untrusted.out,
                       "(serial 1000): INVALID: intermediate CN=Ostrel Sample "
                       "Intermediate CA,OU=Sample PKI,O=Ostrel Sample,C=CN: its issuer "
                       "CN=Ostrel Sample Root CA,OU=Sample PKI,O=Ostrel Sample,C=CN (key "
                       "identifier EB70120FB4CE0E5B8462D567A46DA2680EFCE284) is not among the "
                       "certificates given\n"))
      << untrusted.out;

  // The options are written out because kTrust would bring in the root's CRL. The path is
  // complete, yet with no CRL at all the verdict must be UNKNOWN and not OK: missing revocation
  // data is never taken as "not revoked".
  const Result no_crls = Ostrel("verify --ca " + Sample("root.pem") + " --untrusted " +
                                Sample("intermediate.pem") + " " + Sample("valid.pem"));
  EXPECT_EQ(no_crls.status, 1);
  EXPECT_TRUE(Contains(no_crls.out,
                       "(serial 1000): UNKNOWN: no CRL from CN=Ostrel Sample "
                       "Intermediate CA,OU=Sample PKI,O=Ostrel Sample,C=CN (give it with "
                       "--crl, or check the path only with --no-crl-check)\n"))
      << no_crls.out;

  // The certificate asked about is the revoked sample. With revocation left out it passes with
  // status 0, and the text must say "revocation not checked" so that this OK cannot be mistaken
  // for a full one.
  const Result path_only =
      Ostrel("verify --no-crl-check --ca " + Sample("root.pem") + " --untrusted " +
             Sample("intermediate.pem") + " " + Sample("revoked.pem"));
  EXPECT_EQ(path_only.status, 0) << path_only.out;
  EXPECT_TRUE(Contains(path_only.out,
                       "OK: valid until 2124-12-31 23:59:59 +00:00, revocation not "
                       "checked\n"));
}

// What is missing is named with where the certificate says it is published, and what
// the user can do: fetch it, or leave revocation out. Nothing is fetched.
TEST_F(OstrelVerifyTest, MissingCrlsAndIssuersNameTheirUrls) {
  // The validity times are relative to now, so this PKI stays current whenever the test runs
  // without --at. The leaf carries two CRL addresses and one issuer address, and only the root
  // issues a CRL, so the leaf's revocation is the one thing that cannot be answered.
  pkigen::Generator gen;
  gen.AddText(R"({
    "defaults": {"notBefore": "now-30d", "notAfter": "now+10y", "thisUpdate": "now-1d",
                 "nextUpdate": "now+30d", "key": {"type": "ec", "curve": "P-256"}},
    "certs": [{"id": "Root", "subject": "O=Test, CN=Test Root", "serial": 1, "profile": "root"},
              {"id": "Sub", "subject": "O=Test, CN=Sub CA", "serial": 10, "issuer": "Root",
               "profile": "ca"},
              {"id": "Leaf", "subject": "O=Test, CN=leaf", "serial": 11, "issuer": "Sub",
               "profile": "ee", "extAdd": [
                 {"type": "cRLDistributionPoints", "points": [
                   {"fullName": [{"uri": "http://crl.example.test/sub.crl"},
                                 {"uri": "ldap://ldap.example.test/cn=Sub%20CA"}]}]},
                 {"type": "authorityInfoAccess", "access": [
                   {"method": "caIssuers", "location": {"uri": "http://ca.example.test/sub.p7c"}}]}]}],
    "crls": [{"id": "RootCrl", "issuer": "Root"}]
  })");
  const std::string root = Write("root.pem", gen.Pem("Root"));
  const std::string sub = Write("sub.pem", gen.Pem("Sub"));
  const std::string leaf = Write("leaf.pem", gen.Pem("Leaf"));
  const std::string root_crl = Write("root.crl", gen.Pem("RootCrl"));

  // Both addresses of the distribution point must appear in the certificate's order, joined by
  // "or", the ldap one with its %20 left as it is.
  const Result no_crl =
      Ostrel("verify --ca " + root + " --untrusted " + sub + " --crl " + root_crl + " " + leaf);
  EXPECT_EQ(no_crl.status, 1);
  EXPECT_TRUE(Contains(no_crl.out,
                       "UNKNOWN: no CRL from CN=Sub CA,O=Test; the certificate's CRL is "
                       "published at http://crl.example.test/sub.crl or "
                       "ldap://ldap.example.test/cn=Sub%20CA (--fetch fetches it; "
                       "--no-crl-check checks the path only)\n"))
      << no_crl.out;
  // The same question as JSON. The problem is assigned to a value and not a reference because the
  // parsed document is a temporary that is gone at the end of the statement.
  const Result json = Ostrel("verify --json --ca " + root + " --untrusted " + sub + " --crl " +
                             root_crl + " " + leaf);
  const nlohmann::json problem = nlohmann::json::parse(json.out)["certificates"][0]["problem"];
  EXPECT_EQ(problem.at("code"), "no_crl");
  // Depth counts from the certificate asked about: 0 is the leaf, whose issuer's CRL is missing.
  EXPECT_EQ(problem.at("depth"), 0);
  EXPECT_EQ(problem.at("urls"), nlohmann::json({"http://crl.example.test/sub.crl",
                                                "ldap://ldap.example.test/cn=Sub%20CA"}));

  // Sub is left out this time, so path building fails at the leaf. The text is compared in two
  // parts around the key identifier, which belongs to the generated key and is not known in
  // advance.
  const Result no_issuer = Ostrel("verify --ca " + root + " " + leaf);
  EXPECT_EQ(no_issuer.status, 1);
  EXPECT_TRUE(Contains(no_issuer.out, "INVALID: its issuer CN=Sub CA,O=Test (key identifier "))
      << no_issuer.out;
  EXPECT_TRUE(Contains(no_issuer.out,
                       ") is not among the certificates given; its issuer's certificate is "
                       "published at http://ca.example.test/sub.p7c (--fetch fetches it)\n"))
      << no_issuer.out;
}

// The path is numbered from the leaf (0) up to the root (2), and the CRL shown below a certificate
// is the one its issuer published: intermediate.crl answers for the leaf and root.crl for the
// intermediate. The root ends the path as the trust anchor and gets no revocation answer.
TEST_F(OstrelVerifyTest, VerboseShowsThePathAndTheCrlsThatAnswered) {
  const Result r = Ostrel("verify -v " + kTrust + "--crl " + Sample("intermediate.crl") + " " +
                          Sample("valid.pem"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      Contains(r.out,
               "\n  0: CN=valid,O=Ostrel Sample,C=CN (serial 1000), valid "
               "2025-01-01 00:00:00 +00:00 to 2124-12-31 23:59:59 +00:00: not revoked\n     "
               "CRL " +
                   Sample("intermediate.crl") +
                   ": issuer CN=Ostrel Sample Intermediate CA,OU=Sample PKI,O=Ostrel "
                   "Sample,C=CN, CRL number 1000, this update "))
      << r.out;
  EXPECT_TRUE(Contains(r.out,
                       "\n  1: CN=Ostrel Sample Intermediate CA,OU=Sample PKI,O=Ostrel "
                       "Sample,C=CN (serial 1000), valid "));
  EXPECT_TRUE(
      Contains(r.out, "     CRL " + Sample("root.crl") + ": issuer CN=Ostrel Sample Root CA"));
  EXPECT_TRUE(Contains(r.out,
                       "\n  2: CN=Ostrel Sample Root CA,OU=Sample PKI,O=Ostrel Sample,C=CN "
                       "(serial "));
  EXPECT_TRUE(Contains(r.out, ": trust anchor\n"));
}

// A PKI made here: the root revokes the intermediate; both CRLs in one PEM file.
TEST_F(OstrelVerifyTest, RevokedIntermediateIsNamedAndBundlesHoldSeveralCrls) {
  // The revocation date is a fixed day in 1971, although the other times follow the clock, so the
  // texts below can be compared word for word. The CA's own CRL is empty: the leaf itself is not
  // revoked, and what condemns it is the root's entry for Sub.
  pkigen::Generator gen;
  gen.AddText(R"({
    "defaults": {"notBefore": "now-30d", "notAfter": "now+10y", "thisUpdate": "now-1d",
                 "nextUpdate": "now+30d", "key": {"type": "ec", "curve": "P-256"}},
    "certs": [{"id": "Root", "subject": "O=Test, CN=Test Root", "serial": 1, "profile": "root"},
              {"id": "Sub", "subject": "O=Test, CN=Sub CA", "serial": 10, "issuer": "Root",
               "profile": "ca"},
              {"id": "Leaf", "subject": "O=Test, CN=leaf", "serial": "0x1001", "issuer": "Sub",
               "profile": "ee"}],
    "crls": [{"id": "RootCrl", "issuer": "Root",
              "entries": [{"cert": "Sub", "reason": "keyCompromise", "date": "19710101000000Z"}]},
             {"id": "SubCrl", "issuer": "Sub"}]
  })");
  // The order matters below. The root's CRL comes first and is reported as "crls.pem #1", the CA's
  // second as "crls.pem #2".
  const std::string bundle = Write("crls.pem", gen.Pem("RootCrl") + gen.Pem("SubCrl"));
  const std::string trust = "--ca " + Write("root.pem", gen.Pem("Root")) + " --untrusted " +
                            Write("sub.pem", gen.Pem("Sub")) + " --crl " + bundle + " ";
  const std::string cert = Write("leaf.pem", gen.Pem("Leaf"));

  // The verdict line is headed by the leaf's name but must say that the revoked certificate is the
  // intermediate. With -v both CRLs are listed, each with its place in the bundle, so a reader can
  // tell which list of the file gave which answer.
  const Result r = Ostrel("verify -v " + trust + cert);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.out,
                       "leaf.pem: CN=leaf,O=Test (serial 1001): REVOKED: intermediate "
                       "CN=Sub CA,O=Test: revoked on 1971-01-01 00:00:00 +00:00 (keyCompromise)\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "CRL " + bundle + " #1: issuer CN=Test Root,O=Test")) << r.out;
  EXPECT_TRUE(Contains(r.out, "CRL " + bundle + " #2: issuer CN=Sub CA,O=Test")) << r.out;

  const Result json = Ostrel("verify --json " + trust + cert);
  EXPECT_EQ(json.status, 1);
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  // A reference is enough here because doc stays alive to the end of the test; the same holds for
  // problem and path below.
  const nlohmann::json& first = doc.at("certificates").at(0);
  EXPECT_EQ(first.at("file"), cert);
  // The certificate's place in its file, counted from 1.
  EXPECT_EQ(first.at("index"), 1);
  // Serials are strings of hexadecimal digits without a prefix: the generator was given 0x1001.
  EXPECT_EQ(first.at("serial"), "1001");
  EXPECT_EQ(first.at("verdict"), "revoked");
  // The depth of the certificate the verdict is about: 1 is Sub, one step above the leaf. This is
  // how a program learns what the text says with the word "intermediate".
  EXPECT_EQ(first.at("concerns"), 1);
  // Times inside JSON texts are RFC 3339 UTC, as the members are.
  EXPECT_EQ(first.at("reason"), "revoked on 1971-01-01T00:00:00Z (keyCompromise)");
  // The problem's named fields: the time as the other times, the reason by name and code.
  const nlohmann::json& problem = first.at("problem");
  EXPECT_EQ(problem.at("code"), "revoked");
  EXPECT_EQ(problem.at("revoked_at"), "1971-01-01T00:00:00Z");
  EXPECT_EQ(problem.at("reason"), "keyCompromise");
  // The number RFC 5280 assigns to keyCompromise.
  EXPECT_EQ(problem.at("reason_code"), 1);
  EXPECT_EQ(problem.at("limit"), 1);
  const nlohmann::json& path = first.at("path");
  // An assertion that ends the test, because the indexing below on a const array does not check
  // its bounds: path[2] on a shorter path would be undefined behaviour.
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path[0].at("revocation").at("status"), "not_revoked");
  // The leaf is cleared by the CA's list, second in the bundle, so the file member carries the
  // same "#2" suffix as the text output.
  EXPECT_EQ(path[0].at("revocation").at("crls").at(0).at("file"), bundle + " #2");
  EXPECT_EQ(path[1].at("subject"), "CN=Sub CA,O=Test");
  EXPECT_EQ(path[1].at("revocation").at("status"), "revoked");
  EXPECT_EQ(path[1].at("revocation").at("revocation_date"), "1971-01-01T00:00:00Z");
  EXPECT_EQ(path[1].at("revocation").at("reason"), "keyCompromise");
  EXPECT_EQ(path[1].at("revocation").at("reason_code"), 1);
  // The CRL number is hexadecimal in whole octets, hence "01" and not "1". The definition above
  // sets no number, so this is the generator's own default.
  EXPECT_EQ(path[1].at("revocation").at("crls").at(0).at("crl_number"), "01");
  // The next update follows the clock, so only its being present as a string can be checked.
  EXPECT_TRUE(path[1].at("revocation").at("crls").at(0).at("next_update").is_string());
  // The anchor is trusted because it was given, so the answer marks it and reports no revocation
  // check for it.
  EXPECT_EQ(path[2].at("trust_anchor"), true);
  EXPECT_EQ(path[2].at("revocation").at("status"), "not_checked");
}

// Standard input ("-") serves as a CRL file (a bundle of several larger than one read)
// or as a certificate file, with the answers the same files give.
TEST_F(OstrelVerifyTest, StandardInputIsACrlBundleOrACertificate) {
  // Filler entries with the serials 100000 to 102999, none of them the leaf's, to make the CRL
  // large. Each piece ends in a comma and a space, so the list is only valid JSON with another
  // entry after it: the leaf's own, written last.
  std::string entries;
  for (int i = 0; i < 3000; ++i) {
    entries += R"({"serial": ")" + std::to_string(100000 + i) + R"(", "reason": "superseded"}, )";
  }
  pkigen::Generator gen;
  gen.AddText(R"({
    "defaults": {"notBefore": "now-30d", "notAfter": "now+10y", "thisUpdate": "now-1d",
                 "nextUpdate": "now+30d", "key": {"type": "ec", "curve": "P-256"}},
    "certs": [{"id": "Root", "subject": "O=Test, CN=Test Root", "serial": 1, "profile": "root"},
              {"id": "Sub", "subject": "O=Test, CN=Sub CA", "serial": 10, "issuer": "Root",
               "profile": "ca"},
              {"id": "Leaf", "subject": "O=Test, CN=leaf", "serial": "0x1001", "issuer": "Sub",
               "profile": "ee"}],
    "crls": [{"id": "RootCrl", "issuer": "Root"},
             {"id": "SubCrl", "issuer": "Sub", "entries": [)" +
              entries +
              R"({"cert": "Leaf", "reason": "keyCompromise", "date": "19710101000000Z"}]}]
  })");
  const std::string bundle = Write("crls.pem", gen.Pem("RootCrl") + gen.Pem("SubCrl"));
  // The limit is 2 * 65536 = 131072 bytes. It guards the premise of the test: if the generated
  // bundle ever became smaller, the test would stop here instead of passing on an input that needs
  // fewer reads. Raise the number of filler entries if it fails.
  ASSERT_GT(std::filesystem::file_size(bundle), 2u << 16) << "three reads of standard input";
  const std::string anchors = "--ca " + Write("root.pem", gen.Pem("Root")) + " --untrusted " +
                              Write("sub.pem", gen.Pem("Sub")) + " ";
  const std::string cert = Write("leaf.pem", gen.Pem("Leaf"));
  // Begins with the colon so that each run can put its own name for the certificate in front: the
  // path of the file, or "standard input".
  const std::string answer =
      ": CN=leaf,O=Test (serial 1001): REVOKED: revoked on 1971-01-01 00:00:00 +00:00 "
      "(keyCompromise)\n";

  // The run from files sets the reference, and the whole of standard output is compared. The
  // leaf's entry is the last of 3001 in the second CRL, so input cut short anywhere would lose
  // this answer.
  const Result files = Ostrel("verify " + anchors + "--crl " + bundle + " " + cert);
  EXPECT_EQ(files.status, 1) << files.err;
  EXPECT_EQ(files.out, cert + answer);
  // "--crl -" reads the bundle from standard input through the shell's redirection. The
  // certificate is still a file, so the output must equal the reference exactly.
  const Result crls = Ostrel("verify " + anchors + "--crl - " + cert + " < " + bundle);
  EXPECT_EQ(crls.status, 1) << crls.err;
  EXPECT_EQ(crls.out, cert + answer);
  // Now "-" stands where a CERT is expected, and the answer is headed "standard input" in place of
  // a path.
  const Result leaf = Ostrel("verify " + anchors + "--crl " + bundle + " - < " + cert);
  EXPECT_EQ(leaf.status, 1) << leaf.err;
  EXPECT_EQ(leaf.out, "standard input" + answer);
}

// A bad trust input (anchors, intermediates, CRLs) stops the command before any answer.
TEST_F(OstrelVerifyTest, BadFilesExitTwoBeforeAnyAnswer) {
  // 300 bytes of one control character: neither PEM nor anything that parses as a certificate or
  // CRL. It is written into the scratch directory because the check at the end expects every
  // refused file to lie there.
  const std::string noise = Write("noise.bin", std::string(300, '\x07'));
  const std::string crl_pem = tool_test::ReadText(Sample("root.crl"));
  std::string broken = crl_pem;
  // Puts a character outside the base64 alphabet into the first line after the BEGIN line, so the
  // block still looks like a CRL from outside but cannot be decoded.
  broken[broken.find('\n') + 5] = '!';
  // The sound CRL comes first. The whole bundle must still be refused: using the readable part and
  // dropping the rest would hide that a revocation list is missing.
  const std::string bundle = Write("bundle.pem", crl_pem + broken);
  const std::string leaf = Sample("valid.pem");
  // One bad input per run: noise as anchor, as intermediate and as CRL, then the half-broken
  // bundle, then a file that does not exist. The certificate asked about is good in each run, so
  // an answer on standard output could only come from going on without the bad input.
  for (const std::string& arguments :
       {"verify --ca " + noise + " " + leaf, "verify --untrusted " + noise + " " + leaf,
        "verify " + kTrust + "--crl " + noise + " " + leaf,
        "verify " + kTrust + "--crl " + bundle + " " + leaf,
        "verify " + kTrust + "--crl " + Path("missing.crl") + " " + leaf}) {
    SCOPED_TRACE(arguments);
    const Result r = Ostrel(arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // rfind with start position 0 can only match at the very beginning, so this is a "starts with"
    // test: the message must open with the tool's name and the path of the file at fault. The same
    // idiom is used for messages further down.
    EXPECT_EQ(r.err.rfind("ostrel: " + dir_.string() + "/", 0), 0u) << r.err;
  }
}

// Each CERT is answered on its own: an unreadable or malformed one gets an error line
// naming it, the others their verdicts, and the exit status is the worst of all.
TEST_F(OstrelVerifyTest, BatchAnswersEveryCertAndExitsWithTheWorst) {
  // Unlike a bad trust input, a bad CERT spoils only its own answer, so this test mixes an
  // unparsable file and a missing one with good ones and expects the verdicts of the others to be
  // printed.
  const std::string noise = Write("noise.bin", std::string(300, '\x07'));
  const std::string missing = Path("missing.pem");
  const std::string trust = kTrust + "--crl " + Sample("intermediate.crl") + " ";
  // The bad files stand second and fourth, so the revoked leaf is answered after a failure: the
  // run has to carry on past it and must still remember it for the exit status.
  const Result r = Ostrel("verify " + trust + Sample("valid.pem") + " " + noise + " " +
                          Sample("revoked.pem") + " " + missing);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.out, "valid.pem: CN=valid,O=Ostrel Sample,C=CN (serial 1000): OK"))
      << r.out;
  EXPECT_TRUE(Contains(r.out,
                       "revoked.pem: CN=revoked,O=Ostrel Sample,C=CN (serial 1001): "
                       "REVOKED"))
      << r.out;
  EXPECT_TRUE(Contains(r.err, "ostrel: " + noise + ": ")) << r.err;
  EXPECT_TRUE(Contains(r.err, "ostrel: " + missing + ": ")) << r.err;

  // One run per combination. The exit status is the highest that any single certificate would
  // give: 0 for OK, 1 for another verdict, 2 for a file that cannot be used.
  struct Case {
    const char* name;
    std::string certs;
    int status;
  };
  // The last case shows that it is the worst and not the latest: the unreadable file comes first
  // (2), the revoked leaf after it (1), and the status stays 2.
  const Case cases[] = {
      {"AllGood", Sample("valid.pem"), 0},
      {"OneRevoked", Sample("valid.pem") + " " + Sample("revoked.pem"), 1},
      {"OneUnreadableAmongGood", Sample("valid.pem") + " " + noise, 2},
      {"UnreadableBeatsRevoked", noise + " " + Sample("revoked.pem"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Ostrel("verify " + trust + c.certs).status, c.status);
  }

  // Even with status 2 the document must be complete JSON. The unreadable file keeps its place in
  // the array with an "error" member where the other has a "verdict", so entries can be matched
  // with the arguments by position.
  const Result json = Ostrel("verify --json " + trust + noise + " " + Sample("valid.pem"));
  EXPECT_EQ(json.status, 2);
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  ASSERT_EQ(doc.at("certificates").size(), 2u);
  EXPECT_EQ(doc["certificates"][0].at("file"), noise);
  EXPECT_TRUE(Contains(doc["certificates"][0].at("error").get<std::string>(), noise));
  EXPECT_EQ(doc["certificates"][1].at("verdict"), "ok");
}

// A PKI of fixed dates, a fullchain.pem (the leaf, then its intermediate) and its CRLs,
// for the options that say what to ask: the time, the anchors, the depth, each alone.
class OstrelVerifyOptionsTest : public OstrelVerifyTest {
 protected:
  // The base class must run first, since Write needs the directory it makes. Two windows matter to
  // the tests: the leaf is valid from 2024-01-01 to 2025-01-01, the CRLs are current from
  // 2024-04-01 to 2024-06-01. A question that consults the CRLs has to set --at inside the second
  // window to get an OK.
  void SetUp() override {
    OstrelVerifyTest::SetUp();
    gen_.AddText(R"({
      "defaults": {"notBefore": "20200101000000Z", "notAfter": "20400101000000Z",
                   "thisUpdate": "20240401000000Z", "nextUpdate": "20240601000000Z",
                   "key": {"type": "ec", "curve": "P-256"}},
      "certs": [{"id": "Root", "subject": "O=Test, CN=Test Root", "serial": 1, "profile": "root"},
                {"id": "Sub", "subject": "O=Test, CN=Sub CA", "serial": 2, "issuer": "Root",
                 "profile": "ca"},
                {"id": "Leaf", "subject": "O=Test, CN=leaf", "serial": 3, "issuer": "Sub",
                 "profile": "ee", "notBefore": "20240101000000Z",
                 "notAfter": "20250101000000Z"}],
      "crls": [{"id": "RootCrl", "issuer": "Root"}, {"id": "SubCrl", "issuer": "Sub"}]
    })");
    root_ = Write("root.pem", gen_.Pem("Root"));
    sub_ = Write("sub.pem", gen_.Pem("Sub"));
    // The file holds the leaf's own intermediate, so tests that verify it need no --untrusted.
    chain_ = Write("fullchain.pem", gen_.Pem("Leaf") + gen_.Pem("Sub"));
    // Starts and ends with a space, so it can be placed between two other arguments without
    // further care.
    crls_ = " --crl " + Write("root.crl", gen_.Pem("RootCrl")) + " --crl " +
            Write("sub.crl", gen_.Pem("SubCrl")) + " ";
  }

  // Kept as a member so that a test can take further PEM text of the same certificates after SetUp
  // has written its files.
  pkigen::Generator gen_;
  std::string root_, sub_, chain_, crls_;
};

TEST_F(OstrelVerifyOptionsTest, TimeAnchorsDepthAndChainFiles) {
  // A directory of anchors as systems keep them: a certificate, a text file that is none, and a
  // symbolic link with a hash-like name to the same certificate. The case DirectoryOfAnchors
  // passes only if the README is no error and finding the root twice does no harm.
  std::filesystem::create_directories(Path("cadir"));
  tool_test::WriteText(Path("cadir/root.pem"), gen_.Pem("Root"));
  tool_test::WriteText(Path("cadir/README"), "not a certificate\n");
  // The link's target is relative and is resolved from the directory that holds the link, so
  // "root.pem" means cadir/root.pem and not the file SetUp wrote one level up.
  std::filesystem::create_symlink("root.pem", Path("cadir/0123abcd.0"));
  // Noon UTC on 2024-05-01, inside both the leaf's validity and the CRLs' window.
  // OffsetIsTheSameTime (14:00 at +02:00) and SecondsSinceTheEpoch (1714564800) below write this
  // same instant.
  const std::string at = " --at 2024-05-01T12:00:00Z ";
  struct Case {
    const char* name;
    std::string arguments;
    int status;
    std::string line;  // a part of standard output
  };
  const std::string leaf = "CN=leaf,O=Test (serial 03): ";
  // Each case moves one thing away from the good question. On 2024-07-01 the leaf is still valid
  // but the CRLs ended on 2024-06-01, hence UNKNOWN and not INVALID. @1700000000 falls in November
  // 2023, before the leaf began. With --each the second certificate of the file no longer helps
  // the first, so #1 lacks its issuer while #2, the CA, is good. Sub as anchor shows that an
  // anchor need not be self-signed. The depth bound counts intermediates, so 0 refuses Sub and 1
  // allows it.
  const Case cases[] = {
      {"ChainFileBuildsItsPath", "--ca " + root_ + crls_ + at + chain_, 0,
       "fullchain.pem: " + leaf + "OK: valid until 2025-01-01 00:00:00 +00:00, not revoked\n"},
      {"OffsetIsTheSameTime", "--ca " + root_ + crls_ + "--at 2024-05-01T14:00:00+02:00 " + chain_,
       0, leaf + "OK"},
      {"SecondsSinceTheEpoch", "--ca " + root_ + crls_ + "--at @1714564800 " + chain_, 0,
       leaf + "OK"},
      {"AfterTheLeafExpired",
       "--ca " + root_ + " --no-crl-check --at 2026-01-01T00:00:00Z " + chain_, 1,
       leaf + "INVALID: expired on 2025-01-01 00:00:00 +00:00\n"},
      {"BeforeTheLeafBegan", "--ca " + root_ + " --no-crl-check --at @1700000000 " + chain_, 1,
       leaf + "INVALID: not yet valid (from 2024-01-01 00:00:00 +00:00)\n"},
      {"CrlOutOfDateAtThatTime", "--ca " + root_ + crls_ + "--at 2024-07-01T00:00:00Z " + chain_, 1,
       leaf + "UNKNOWN: the CRL " + Path("sub.crl") + " is out of date (next update "},
      {"EachCertificateAlone", "--each --ca " + root_ + " --no-crl-check" + at + chain_, 1,
       "fullchain.pem #1: " + leaf + "INVALID: its issuer CN=Sub CA,O=Test (key identifier "},
      {"EachStillAnswersTheSecond", "--each --ca " + root_ + " --no-crl-check" + at + chain_, 1,
       "fullchain.pem #2: CN=Sub CA,O=Test (serial 02): OK"},
      {"DirectoryOfAnchors", "--ca " + Path("cadir") + crls_ + at + chain_, 0, leaf + "OK"},
      {"IntermediateAsAnchor", "--ca " + sub_ + " --no-crl-check" + at + chain_, 0,
       leaf + "OK: valid until 2025-01-01 00:00:00 +00:00, revocation not checked\n"},
      {"DepthZeroRefusesTheIntermediate",
       "--max-depth 0 --ca " + root_ + " --no-crl-check" + at + chain_, 1,
       leaf + "INVALID: path building stopped at the bound of 0 intermediate certificates "},
      {"DepthOneAllowsIt", "--max-depth 1 --ca " + root_ + " --no-crl-check" + at + chain_, 0,
       leaf + "OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Ostrel("verify " + c.arguments);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, c.line)) << r.out;
  }
  // The CRLs are current at --at: no warning that they have since gone out of date.
  const Result quiet = Ostrel("verify --ca " + root_ + crls_ + at + chain_);
  // The wall clock is past the CRLs' next update, so a warning here would mean that their age was
  // measured against the present and not against --at.
  EXPECT_EQ(quiet.err, "");
}

// A wrong option value must end with status 2 and nothing on standard output, although the
// certificate file and the anchor are good: a question that was not understood gets no verdict.
// The second half turns to spellings that must be accepted.
TEST_F(OstrelVerifyOptionsTest, BadOptionValuesAreUsageErrors) {
  struct Case {
    const char* name;
    std::string options;
    std::string error;  // a part of standard error
  };
  // Most cases look for no more than the option's name in the message; some also want the refused
  // value or its faulty part, such as signEverything from a list whose first name is fine.
  // 2023-02-29 fails because 2023 is no leap year, and +24:00 because the hour of an offset ends
  // at 23. TwoPeerNames and HostAndEmail hold values that are good alone: a question may name one
  // peer only.
  const Case cases[] = {
      {"TimeNotRfc3339", "--at 2024-05", "--at"},
      {"DateAndHourOnly", "--at 2024-05-01T12", "--at"},
      {"DateNotALeapDay", "--at 2023-02-29", "--at"},
      {"DateWithTrailingText", "--at 2024-05-01x", "--at"},
      {"TimeMonthThirteen", "--at 2024-13-01T00:00:00Z", "--at"},
      {"TimeNotALeapDay", "--at 2023-02-29T00:00:00Z", "--at"},
      {"TimeOffsetHourOutOfRange", "--at 2024-05-01T00:00:00+24:00", "--at"},
      {"TimeWithoutZone", "--at 2024-05-01T00:00:00", "--at"},
      {"SecondsNotANumber", "--at @12x", "--at"},
      {"UnknownKeyUsage", "--key-usage digitalSignature,signEverything", "signEverything"},
      {"EmptyKeyUsage", "--key-usage digitalSignature,", "--key-usage"},
      {"UnknownPurpose", "--purpose serverAuth", "--purpose"},
      {"MalformedOid", "--purpose 1..2", "--purpose"},
      {"TwoPeerNames", "--host a.example --ip 192.0.2.1", "--host"},
      {"HostAndEmail", "--host a.example --email a@a.example", "--host"},
      {"UnknownProfile", "--profile browser", "--profile"},
      {"NegativeDepth", "--max-depth -1", "--max-depth"},
      {"HostWithSpace", "--host 'a b.example'", "--host: 'a b.example' is not"},
      {"HostWildcard", "--host '*.example.com'", "--host"},
      {"IpOutOfRange", "--ip 192.0.2.256", "--ip: '192.0.2.256' is not"},
      {"IpAsHost", "--ip www.example.com", "--ip"},
      {"EmailWithoutAt", "--email alice.example.com", "--email: 'alice.example.com' is not"},
  };
  // The options go through the shell, which is why the host with a space and the wildcard are
  // quoted in the table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Ostrel("verify --ca " + root_ + " " + c.options + " " + chain_);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, c.error)) << r.err;
  }
  // What they accept.
  const Result good = Ostrel("verify --ca " + root_ +
                             " --no-crl-check --at 2024-05-01t12:00:00.5z "
                             "--key-usage digitalSignature --key-usage keyEncipherment,cRLSign "
                             "--purpose 1.3.6.1.5.5.7.3.1 --ip 192.0.2.1 --profile rfc5280 " +
                             chain_);
  // Only the parsing is judged: the options must not be a usage error (2) or cause a message. The
  // verdict itself is left open, since the question asks for a key usage and an address without
  // regard to what this leaf holds. Accepted here are lower-case "t" and "z", a fraction of a
  // second, a repeated --key-usage and a purpose given as an OID.
  EXPECT_NE(good.status, 2) << good.err;
  EXPECT_EQ(good.err, "");
  // Second 60 is how RFC 3339 writes a leap second, and 2024 does have a 29 February, so this time
  // must be taken and the leaf, valid throughout 2024, must pass.
  const Result leap_day =
      Ostrel("verify --ca " + root_ + " --no-crl-check --at 2024-02-29T23:59:60Z " + chain_);
  EXPECT_EQ(leap_day.status, 0) << leap_day.out << leap_day.err;
  // Key usage and purpose names in any letter case, each the bit or OID of its name: the
  // leaf asserts digitalSignature and keyEncipherment, not keyCertSign.
  struct NameCase {
    const char* options;
    int status;
    const char* purpose;  // the OID in the JSON, "" for none
  };
  // A name read as the wrong bit would change the status: the two usages the leaf asserts give 0,
  // the CA usages KEYCERTSIGN and CRLSIGN give 1. For purposes the document shows the OID the name
  // was turned into, so the mapping is checked directly.
  const NameCase names[] = {
      {"--key-usage DIGITALSIGNATURE,keyencipherment", 0, ""},
      {"--key-usage digitalsignature --key-usage KeyEncipherment", 0, ""},
      {"--key-usage KEYCERTSIGN", 1, ""},
      {"--key-usage CRLSIGN", 1, ""},
      {"--purpose SERVER", 0, "1.3.6.1.5.5.7.3.1"},
      {"--purpose Client", 0, "1.3.6.1.5.5.7.3.2"},
      {"--purpose ANY", 0, "2.5.29.37.0"},
  };
  for (const NameCase& c : names) {
    SCOPED_TRACE(c.options);
    const Result r =
        Ostrel("verify --json --ca " + root_ + " --no-crl-check --at 2024-05-01T12:00:00Z " +
               c.options + " " + chain_);
    EXPECT_EQ(r.status, c.status) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    if (c.purpose[0] != '\0') {
      EXPECT_EQ(doc.at("purpose"), c.purpose);
    }
    // Status 1 alone could come from another fault, so the problem's code has to confirm that it
    // was the key usage that failed.
    if (c.status == 1) {
      EXPECT_EQ(doc.at("certificates").at(0).at("problem").at("code"), "key_usage_not_asserted");
    }
  }
  // A date alone is its midnight in UTC, whatever the time zone.
  for (const char* date : {"2024-05-01", "2024-02-29"}) {
    SCOPED_TRACE(date);
    // Calls tool_test::Run itself because Ostrel() would set TZ=UTC and hide the point. Shanghai
    // is eight hours ahead: if the date were read as local midnight, 2024-05-01 would come out as
    // 2024-04-30T16:00:00Z.
    const Result r = tool_test::Run("TZ=Asia/Shanghai " + kTool + " verify --json --ca " + root_ +
                                    " --no-crl-check --at " + date + " " + chain_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out).at("time"), std::string(date) + "T00:00:00Z");
  }
}

TEST_F(OstrelVerifyOptionsTest, JsonCarriesTheQuestionAndTheProblem) {
  // Asked a year after the leaf expired, with a host and a purpose, so the document has all parts
  // of the question to give back. No --profile is given: the "rfc5280" below is the default being
  // reported.
  const Result r = Ostrel("verify --json --ca " + root_ +
                          " --no-crl-check --at 2026-01-01T00:00:00Z --host www.example.com "
                          "--purpose server " +
                          chain_);
  EXPECT_EQ(r.status, 1) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc.at("time"), "2026-01-01T00:00:00Z");
  EXPECT_EQ(doc.at("peer").at("kind"), "host");
  EXPECT_EQ(doc.at("peer").at("name"), "www.example.com");
  EXPECT_EQ(doc.at("purpose"), "1.3.6.1.5.5.7.3.1");
  EXPECT_EQ(doc.at("profile"), "rfc5280");
  const nlohmann::json& result = doc.at("certificates").at(0);
  EXPECT_EQ(result.at("verdict"), "invalid");
  EXPECT_EQ(result.at("problem").at("code"), "expired");
  EXPECT_EQ(result.at("problem").at("depth"), 0);
  // 1735689600 seconds after the epoch is 2025-01-01T00:00:00Z, so value and not_after give the
  // same instant in two forms.
  EXPECT_EQ(result.at("problem").at("value"), 1735689600);  // the leaf's notAfter
  EXPECT_EQ(result.at("problem").at("not_after"), "2025-01-01T00:00:00Z");

  // The exit status is left unchecked because the question is what matters here. The time given in
  // seconds comes back as RFC 3339, the peer's kind follows the option used, and a purpose that
  // was not asked is present as null rather than missing.
  const Result ok = Ostrel("verify --json --ca " + root_ + " --no-crl-check --at @1714564800 " +
                           "--profile webpki --email a@example.com " + chain_);
  const nlohmann::json ok_doc = nlohmann::json::parse(ok.out);
  EXPECT_EQ(ok_doc.at("time"), "2024-05-01T12:00:00Z");
  EXPECT_EQ(ok_doc.at("peer").at("kind"), "email");
  EXPECT_TRUE(ok_doc.at("purpose").is_null());
  EXPECT_EQ(ok_doc.at("profile"), "webpki");
  EXPECT_EQ(ok_doc.at("certificates").at(0).at("path").size(), 3u);
}

// CERT files of several certificates in any order, key-rollover pairs, unrelated
// certificates, and leaves with many names, none, and names of each kind, for the leaf
// found wherever it stands and the names a mismatch lists.
class OstrelVerifyLeafTest : public OstrelVerifyTest {
 protected:
  // Builds the definition from a fixed text and two generated runs, then leaves it to each test
  // which certificates go into which file. No CRLs are defined, so these tests use --no-crl-check.
  void SetUp() override {
    OstrelVerifyTest::SetUp();
    std::string same;  // eleven self-signed certificates of one name, each with its own key
    // Each piece starts with a comma because the run is appended after the last fixed certificate.
    // The serials are 101 to 111.
    for (int i = 1; i <= 11; ++i) {
      same += R"(, {"id": "Same)" + std::to_string(i) + R"(", "subject": "CN=Same", "serial": )" +
              std::to_string(100 + i) + R"(, "profile": "root"})";
    }
    std::string dns;
    // These pieces end with a comma, since the IP and email entries follow them in the same list.
    // Twelve names are two more than a mismatch prints.
    for (int i = 1; i <= 12; ++i) dns += R"({"dns": "n)" + std::to_string(i) + R"(.example"}, )";
    gen_.AddText(R"({
      "defaults": {"notBefore": "20200101000000Z", "notAfter": "20400101000000Z",
                   "key": {"type": "ec", "curve": "P-256"}},
      "certs": [{"id": "Root", "subject": "O=Test, CN=Test Root", "serial": 1, "profile": "root"},
                {"id": "Sub", "subject": "O=Test, CN=Sub CA", "serial": 2, "issuer": "Root",
                 "profile": "ca"},
                {"id": "Leaf", "subject": "O=Test, CN=leaf", "serial": 3, "issuer": "Sub",
                 "profile": "ee"},
                {"id": "Other", "subject": "O=Test, CN=other leaf", "serial": 4, "issuer": "Sub",
                 "profile": "ee"},
                {"id": "Named", "serial": 5, "issuer": "Sub", "profile": "ee",
                 "subject": "O=Test, CN=named, emailAddress=subject@example.com",
                 "extAdd": [{"type": "subjectAltName", "names": [)" +
                 dns +
                 R"({"ip": "192.0.2.1"}, {"ip": "2001:db8::1"}, {"email": "a@example.com"}]}]},
                {"id": "OldWithNew", "subject": "O=Test, CN=Roll Root", "serial": 20,
                 "key": "OldKey", "signKey": "NewKey", "profile": "root"},
                {"id": "NewWithOld", "subject": "O=Test, CN=Roll Root", "serial": 21,
                 "key": "NewKey", "signKey": "OldKey", "profile": "root"},
                {"id": "Escaping", "subject": "O=Test, CN=escaping", "serial": 6,
                 "issuer": "Sub", "profile": "ee",
                 "extAdd": [{"type": "subjectAltName", "names": [{"dns": "a\u001b[2Jb.example"}]}]},
                {"id": "NewSignedByAnother", "subject": "O=Test, CN=Roll Root", "serial": 22,
                 "key": "NewKey", "signKey": "ThirdKey", "profile": "root"})" +
                 same + R"(]
    })");
  }

  // A file of the certificates, in that order.
  std::string File(const std::string& name, const std::vector<std::string>& ids) {
    // The order of ids is the order in the file, so a certificate's number in messages and in the
    // JSON index is its place in ids plus one.
    std::string text;
    for (const std::string& id : ids) text += gen_.Pem(id);
    return Write(name, text);
  }

  pkigen::Generator gen_;
};

// A file of several certificates has one leaf when exactly one of them issued none of the others;
// the rest then serve as its intermediates. The cases move the leaf through the file and then take
// away that uniqueness, where the tool must refuse with status 2 and point to --each rather than
// pick one.
TEST_F(OstrelVerifyLeafTest, TheLeafIsTheCertificateThatIssuesNoneOfTheOthers) {
  // No --untrusted: the intermediate has to come from the file under test, which shows that the
  // certificates not chosen as leaf are still used for the path.
  const std::string trust =
      "--ca " + Write("root.pem", gen_.Pem("Root")) + " --no-crl-check --at 2024-05-01T12:00:00Z ";
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    int status;
    std::string answer;  // a part of standard output (of standard error for status 2)
    int index;           // the leaf's place in the file, in JSON; 0 for none
  };
  const std::string leaf = "CN=leaf,O=Test (serial 03): OK: ";
  // RepeatedLeafPassedOver holds the leaf twice and must not count as two leaves. In the rollover
  // pair none is left over, in UnrelatedLeaves two are (#1 and #3). Of the eleven certificates of
  // one name each could have issued each other one: 11 * 10 = 110 signatures to try, over the
  // bound of 100 in the message, where ten would need only 90. NameWithoutSignature finds #2,
  // whose serial 20 prints as hexadecimal 14; status 1 follows because it does not lead to the
  // given root.
  const Case cases[] = {
      {"LeafFirst", {"Leaf", "Sub"}, 0, leaf, 1},
      {"LeafLast", {"Sub", "Leaf"}, 0, leaf, 2},
      {"LeafBetween", {"Sub", "Leaf", "Root"}, 0, leaf, 2},
      {"RepeatedLeafPassedOver", {"Leaf", "Sub", "Leaf"}, 0, leaf, 1},
      {"KeyRolloverPair",
       {"OldWithNew", "NewWithOld"},
       2,
       ": none of its 2 certificates is a leaf: each issues another of them",
       0},
      {"UnrelatedLeaves",
       {"Leaf", "Sub", "Other"},
       2,
       ": certificates #1, #3 issue none of the others",
       0},
      // The name alone issues nothing: the second certificate carries the first one's
      // issuer name and key but did not sign it.
      {"NameWithoutSignature",
       {"NewSignedByAnother", "OldWithNew"},
       1,
       "CN=Roll Root,O=Test (serial 14): ",
       2},
      {"TooManyToTell",
       {"Same1", "Same2", "Same3", "Same4", "Same5", "Same6", "Same7", "Same8", "Same9", "Same10",
        "Same11"},
       2,
       ": the search for the leaf among its 11 certificates gave up after 100 signature checks",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = File(std::string(c.name) + ".pem", c.ids);
    const Result r = Ostrel("verify -v " + trust + file);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // Built for all cases, though with index 0 it names no certificate and is not compared.
    const std::string note = "the leaf is certificate #" + std::to_string(c.index) +
                             " of the file, not the first: it issues none of the others\n";
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("ostrel: " + file + c.answer, 0), 0u) << r.err;
      EXPECT_TRUE(Contains(r.err, "; --each verifies each certificate on its own")) << r.err;
    } else {
      EXPECT_EQ(r.out.rfind(file + ": " + c.answer, 0), 0u) << r.out;
      // Compares two truths, so it checks both directions: the note must be there when the leaf is
      // not first, and must be absent when it is.
      EXPECT_EQ(Contains(r.out, note), c.index > 1) << r.out;
    }
    const Result json = Ostrel("verify --json " + trust + file);
    const nlohmann::json result = nlohmann::json::parse(json.out).at("certificates").at(0);
    // In JSON a refusal is an "error" member of the file's entry instead of a verdict, and it has
    // to hold the same explanation as standard error.
    if (c.index == 0) {
      EXPECT_TRUE(Contains(result.at("error").get<std::string>(), c.answer)) << json.out;
    } else {
      EXPECT_EQ(result.at("index"), c.index) << json.out;
    }
  }
  // What the refusal suggests answers each certificate of the file on its own.
  const Result each = Ostrel("verify --each --untrusted " + File("sub.pem", {"Sub"}) + " " + trust +
                             File("unrelated.pem", {"Leaf", "Other"}));
  // With --each neither certificate is compared with the other as a possible leaf, so the two
  // unrelated ones that were refused together now pass. Sub has to be supplied separately because
  // this file does not contain it.
  EXPECT_EQ(each.status, 0) << each.out << each.err;
  EXPECT_TRUE(Contains(each.out, "unrelated.pem #1: " + leaf)) << each.out;
  EXPECT_TRUE(Contains(each.out, "unrelated.pem #2: CN=other leaf,O=Test (serial 04): OK: "));
}

// What the verdict echoes of a certificate (here a malformed name the reason quotes, and
// the names a mismatch lists) comes with its control characters escaped.
TEST_F(OstrelVerifyLeafTest, EchoedNamesAreEscaped) {
  const std::string trust = "--ca " + Write("root.pem", gen_.Pem("Root")) + " --untrusted " +
                            Write("sub.pem", gen_.Pem("Sub")) +
                            " --no-crl-check --at 2024-05-01T12:00:00Z ";
  const std::string leaf = Write("escaping.pem", gen_.Pem("Escaping"));
  // Two ways lead the same name into the output. Without a peer the verdict is about the malformed
  // name and quotes it; with --host it is also among the names listed for the mismatch. -v is on
  // so that the longer listing is covered as well.
  for (const std::string& peer : {std::string(), std::string("--host other.example ")}) {
    SCOPED_TRACE(peer);
    const Result r = Ostrel("verify -v " + trust + peer + leaf);
    EXPECT_EQ(r.status, 1) << r.err;
    // The backslash is doubled for C++: the output must hold the four visible characters \x1b.
    EXPECT_TRUE(Contains(r.out, "a\\x1b[2Jb.example")) << r.out;
    // The raw escape character must appear nowhere. Sent to a terminal, the sequence ESC [2J
    // clears the screen, so a certificate's name could wipe or disguise the verdict that quotes
    // it.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  }
}

// For each kind of peer the explanation must list the certificate's names of that kind and no
// others, and must say so when there are none. Named has names of all three kinds, bare.pem is the
// plain leaf without any. The text, the JSON and the -v listing are each checked against the same
// table.
TEST_F(OstrelVerifyLeafTest, APeerNameMismatchListsTheNamesOfItsKind) {
  const std::string trust = "--ca " + Write("root.pem", gen_.Pem("Root")) + " --untrusted " +
                            Write("sub.pem", gen_.Pem("Sub")) +
                            " --no-crl-check --at 2024-05-01T12:00:00Z ";
  const std::string named = Write("named.pem", gen_.Pem("Named"));
  const std::string bare = Write("bare.pem", gen_.Pem("Leaf"));
  std::string ten;
  // Gives "n1.example, n2.example" and so on to n10.example, the part of the twelve names that is
  // printed in full.
  for (int i = 1; i <= 10; ++i)
    ten += (i == 1 ? "" : ", ") + ("n" + std::to_string(i)) + ".example";
  // One question and its expected explanation in both forms. names is the wording in the text
  // output; the members after it are what JSON must hold as separate values.
  struct Case {
    const char* name;
    std::string arguments;
    std::string names;  // after the reason's "; "
    std::vector<std::string> json_names;
    int more;                          // more_names
    std::vector<std::string> subject;  // subject_emails; absent unless an email is asked
  };
  std::vector<std::string> ten_names;
  for (int i = 1; i <= 10; ++i) ten_names.push_back("n" + std::to_string(i) + ".example");
  // HostOfMany lists ten names and counts the other two: 12 - 10 = 2 more, in the text and in
  // more_names. HostThatIsAnIp uses --host with an address, which is compared with the IP entries,
  // so those are listed. In the Email case the subject's emailAddress is shown apart, because it
  // looks like a candidate but takes no part in matching.
  const Case cases[] = {
      {"HostOfMany",
       "--host other.example " + named,
       "the certificate's DNS names: " + ten + " and 2 more",
       ten_names,
       2,
       {}},
      {"HostOfNone", "--host other.example " + bare, "the certificate has no DNS name", {}, 0, {}},
      {"Ip",
       "--ip 192.0.2.9 " + named,
       "the certificate's IP addresses: 192.0.2.1, 2001:db8::1",
       {"192.0.2.1", "2001:db8::1"},
       0,
       {}},
      {"HostThatIsAnIp",
       "--host 2001:db8::2 " + named,
       "the certificate's IP addresses: 192.0.2.1, 2001:db8::1",
       {"192.0.2.1", "2001:db8::1"},
       0,
       {}},
      {"IpOfNone", "--ip 192.0.2.9 " + bare, "the certificate has no IP address", {}, 0, {}},
      {"Email",
       "--email b@example.com " + named,
       "the certificate's email addresses: a@example.com; its subject's emailAddress, which is "
       "not matched: subject@example.com",
       {"a@example.com"},
       0,
       {"subject@example.com"}},
      {"EmailOfNone",
       "--email b@example.com " + bare,
       "the certificate has no email address in its subjectAltName",
       {},
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Ostrel("verify " + trust + c.arguments);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.out, "INVALID: no subjectAltName entry matches ")) << r.out;
    EXPECT_TRUE(Contains(r.out, " is not consulted); " + c.names + "\n")) << r.out;
    const Result json = Ostrel("verify --json " + trust + c.arguments);
    const nlohmann::json result = nlohmann::json::parse(json.out).at("certificates").at(0);
    const nlohmann::json& problem = result.at("problem");
    EXPECT_EQ(problem.at("code"), "peer_name_mismatch");
    // When there is no name of the kind, the member is an empty array and not left out.
    EXPECT_EQ(problem.at("names"), nlohmann::json(c.json_names));
    EXPECT_EQ(problem.at("more_names"), c.more);
    // The member must be present exactly when the question starts with --email. For the leaf
    // without addresses it is then an empty array, which the comparison below covers.
    EXPECT_EQ(problem.contains("subject_emails"), c.arguments.rfind("--email", 0) == 0);
    if (problem.contains("subject_emails")) {
      EXPECT_EQ(problem.at("subject_emails"), nlohmann::json(c.subject));
    }
    EXPECT_TRUE(Contains(result.at("reason").get<std::string>(), "; " + c.names));
    // The same names where every problem is listed.
    EXPECT_EQ(result.at("problems").at(0), problem);
    // The mismatch is the only problem here, so its line must be followed directly by "  0: ", the
    // first line of the path.
    const Result verbose = Ostrel("verify -v " + trust + c.arguments);
    EXPECT_TRUE(Contains(verbose.out, "\n  problem: no subjectAltName entry matches "))
        << verbose.out;
    EXPECT_TRUE(Contains(verbose.out, " is not consulted); " + c.names + "\n  0: ")) << verbose.out;
  }
  // A name that matches: no list.
  const Result match = Ostrel("verify " + trust + "--host n12.example " + named);
  // n12.example is one of the two names the mismatch above only counted. It must still match, so
  // the shortening may affect the display and never the comparison.
  EXPECT_EQ(match.status, 0) << match.out;
  EXPECT_FALSE(Contains(match.out, "DNS names")) << match.out;
}

// Leaves with several faults at once under the Web PKI's rules: Weak has a 1024-bit RSA
// key, a SHA-1 signature and a common name that is none of its subjectAltName entries;
// Long a serial of 21 octets (found first) and a 1024-bit key (more severe).
class OstrelVerifyProblemsTest : public OstrelVerifyTest {
 protected:
  // The root outlives the leaves by ten years, so at a time in 2041 only the leaf has expired.
  // Long's serial has its top bit set in 20 octets; DER puts a zero octet in front to keep it
  // positive, which makes 21.
  void SetUp() override {
    OstrelVerifyTest::SetUp();
    gen_.AddText(R"({
      "defaults": {"notBefore": "20200101000000Z", "notAfter": "20400101000000Z",
                   "key": {"type": "ec", "curve": "P-256"}},
      "keys": {"WeakKey": {"type": "rsa", "bits": 1024}},
      "certs": [{"id": "Root", "subject": "O=Test, CN=Test Root", "serial": 1, "profile": "root",
                 "notAfter": "20500101000000Z"},
                {"id": "Weak", "subject": "O=Test, CN=leaf.example", "serial": 2,
                 "issuer": "Root", "profile": "ee", "key": "WeakKey", "digest": "sha1",
                 "extAdd": [{"type": "subjectAltName", "names": [{"dns": "www.example"}]},
                            {"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.1"]}]},
                {"id": "Long", "subject": "O=Test, CN=www.example",
                 "serial": "0x8000000000000000000000000000000000000001", "issuer": "Root",
                 "profile": "ee", "key": "WeakKey",
                 "extAdd": [{"type": "subjectAltName", "names": [{"dns": "www.example"}]},
                            {"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.1"]}]}]
    })");
    // The common question of these tests, ending in a space. root.pem is also named through Path()
    // by the cases that want another time or profile.
    ask_ = "--ca " + Write("root.pem", gen_.Pem("Root")) +
           " --no-crl-check --at 2024-05-01T12:00:00Z --profile webpki ";
    weak_ = Write("weak.pem", gen_.Pem("Weak"));
    long_ = Write("long.pem", gen_.Pem("Long"));
  }

  pkigen::Generator gen_;
  std::string ask_, weak_, long_;
};

// verify --json's answer on the one CERT of arguments.
nlohmann::json Answer(const std::string& arguments) {
  const Result r = Ostrel("verify --json " + arguments);
  // Status 0 and 1 are both fine, since callers judge the verdict themselves; 2 would mean there
  // is no answer to look at. The entry is returned by value because the parsed document ends with
  // this function.
  EXPECT_NE(r.status, 2) << r.err;
  return nlohmann::json::parse(r.out).at("certificates").at(0);
}

// Keeps the order of the answer, on which the severity check relies.
std::vector<std::string> Codes(const nlohmann::json& problems) {
  std::vector<std::string> codes;
  for (const nlohmann::json& problem : problems) codes.push_back(problem.at("code"));
  return codes;
}

// The severity of the code named name (none for a name that is no code).
ostrel::pki::Severity SeverityOfCode(const std::string& name) {
  // Looks the name up by going through the library's list of codes, so the test takes the
  // severities from the library and holds no table of its own that could fall behind it.
  for (const ostrel::pki::ProblemCode code : ostrel::pki::kProblemCodes) {
    if (ostrel::pki::ProblemCodeName(code) == name) return ostrel::pki::CodeSeverity(code);
  }
  return ostrel::pki::Severity::kNone;
}

// Every problem found on the path, most severe first, in JSON and with -v; the verdict
// line names the first, as without -v.
TEST_F(OstrelVerifyProblemsTest, EveryProblemIsListedMostSevereFirst) {
  // ThreeFaults and ExpiredBesideTheProfilesProblems ask about the same leaf, in 2024 and in 2041:
  // the later time adds "expired" without hiding the rest. ExpiredAlone leaves out the webpki
  // profile, and then the small key and the SHA-1 signature raise no problem. The two cases in
  // 2041 cannot use ask_ because it already sets the time.
  const struct {
    const char* name;
    std::string arguments;
    std::vector<std::string> codes;  // most severe first; those of one severity sorted
  } cases[] = {
      // The key and the digest are of one severity, the common name of a lower one.
      {"ThreeFaults",
       ask_ + weak_,
       {"rsa_modulus_too_small", "weak_signature_digest", "common_name_not_in_alt_name"}},
      // Found: the serial, the key, the key usage; the key is the most severe.
      {"Reordered",
       ask_ + "--key-usage keyAgreement " + long_,
       {"rsa_modulus_too_small", "key_usage_not_asserted", "serial_too_long"}},
      // libcrypto's refusal alone (RFC 5280's rules find nothing more).
      {"ExpiredAlone",
       "--ca " + Path("root.pem") + " --no-crl-check --at 2041-01-01T00:00:00Z " + weak_,
       {"expired"}},
      // libcrypto's refusal beside the profile's: every rule runs on the path whatever
      // libcrypto said.
      {"ExpiredBesideTheProfilesProblems",
       "--ca " + Path("root.pem") + " --no-crl-check --at 2041-01-01T00:00:00Z " +
           "--profile webpki " + weak_,
       {"rsa_modulus_too_small", "weak_signature_digest", "expired",
        "common_name_not_in_alt_name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const nlohmann::json answer = Answer(c.arguments);
    EXPECT_EQ(answer.at("verdict"), "invalid");
    const nlohmann::json& problems = answer.at("problems");
    // The order among problems of one severity is the order the rules found them in,
    // the profile's business; here they are compared sorted.
    std::vector<std::string> codes = Codes(problems);
    // Checked on the order as it was answered, before the sort below, which would otherwise make
    // the check pass by itself. A lower enum value is the more severe one.
    for (std::size_t i = 1; i < codes.size(); ++i) {
      EXPECT_LE(SeverityOfCode(codes[i - 1]), SeverityOfCode(codes[i])) << codes[i];
    }
    // Sorts by severity and then by name, so that problems of equal severity compare the same
    // whichever was found first: the key and the digest of ThreeFaults may arrive in either order.
    std::stable_sort(codes.begin(), codes.end(), [](const std::string& a, const std::string& b) {
      return SeverityOfCode(a) < SeverityOfCode(b) ||
             (SeverityOfCode(a) == SeverityOfCode(b) && a < b);
    });
    EXPECT_EQ(codes, c.codes);
    // The next line takes the first element and, further down, the -v text is built on there being
    // at least one, so an empty list ends the test here.
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(answer.at("problem"), problems.at(0));

    const Result plain = Ostrel("verify " + c.arguments);
    const Result verbose = Ostrel("verify -v " + c.arguments);
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(verbose.status, 1);
    // The verdict line, then one line per problem in the same order (the first in the
    // verdict line's words, the others as in JSON, where their texts hold no times), then
    // the path.
    const std::string verdict = "INVALID: ";
    // The text after "INVALID: " is cut out below; if it were not there, find would return npos
    // and the cut would start at a meaningless place.
    ASSERT_TRUE(Contains(plain.out, verdict)) << plain.out;
    // Builds the expected start of the -v output from the plain one. The plain output is a single
    // verdict line; its reason, line end included, is repeated as the first problem, and the rest
    // follow from JSON. The closing "  0: " is the start of the path, so an extra problem line
    // would be noticed.
    std::string listed = plain.out;
    listed += "  problem: " + plain.out.substr(plain.out.find(verdict) + verdict.size());
    bool timeless = true;
    // Starts at 1 because the first problem was taken from the plain text. In ExpiredAlone the
    // expiry is that first one, so its time is already in the text form and the exact comparison
    // still holds.
    for (std::size_t i = 1; i < problems.size(); ++i) {
      listed += "  problem: " + problems[i].at("text").get<std::string>() + "\n";
      // The text of an expiry holds a time, which JSON writes in another form than the text
      // output, so such a line cannot be copied from one to the other.
      timeless = timeless && problems[i].at("code") != "expired";
    }
    listed += "  0: ";
    if (timeless) {
      EXPECT_EQ(verbose.out.substr(0, listed.size()), listed) << verbose.out;
    } else {
      // Where the wording differs, the number of problem lines is compared instead. The line break
      // at the start of the search text keeps it to whole lines, and stepping at forward by one
      // moves the search past the match just counted.
      std::size_t lines = 0;
      for (std::size_t at = 0; (at = verbose.out.find("\n  problem: ", at)) != std::string::npos;
           ++at) {
        ++lines;
      }
      EXPECT_EQ(lines, problems.size()) << verbose.out;
    }
  }
  // Index 1 because the key's size is listed ahead of the key usage for this leaf, as in the case
  // Reordered. The member names just the usages that were asked and are lacking.
  const nlohmann::json usage = Answer(ask_ + "--key-usage keyAgreement " + long_);
  EXPECT_EQ(usage.at("problems").at(1).at("missing_key_usage"),
            (std::vector<std::string>{"keyAgreement"}));
  // An OK verdict has none.
  const nlohmann::json ok = Answer("--ca " + Path("root.pem") +
                                   " --no-crl-check --at 2024-05-01T12:00:00Z " + Path("root.pem"));
  // The root is both the certificate asked about and the anchor, and it must pass; an OK still has
  // a "problems" member, but an empty one.
  EXPECT_EQ(ok.at("verdict"), "ok");
  EXPECT_TRUE(ok.at("problems").empty());
}

// A mismatch below a more severe problem lists the leaf's names where it is listed, and
// the verdict's reason, about the other problem, lists none.
TEST_F(OstrelVerifyProblemsTest, AMismatchNotFirstListsTheNames) {
  // The weak leaf has more severe faults than the wrong host, so the mismatch is pushed down the
  // list. What is checked is that its details travel with its own entry and do not leak into the
  // verdict.
  const std::string arguments = ask_ + "--host other.example " + weak_;
  const nlohmann::json answer = Answer(arguments);
  // The key and the digest come first (which of them is the profile's business).
  EXPECT_NE(answer.at("problem").at("code"), "peer_name_mismatch");
  EXPECT_FALSE(answer.at("problem").contains("more_names"));
  // Without this flag the loop would succeed on an answer that has no mismatch at all.
  bool listed = false;
  for (const nlohmann::json& problem : answer.at("problems")) {
    if (problem.at("code") != "peer_name_mismatch") continue;
    listed = true;
    EXPECT_EQ(problem.at("names"), (std::vector<std::string>{"www.example"}));
    EXPECT_EQ(problem.at("more_names"), 0);
  }
  EXPECT_TRUE(listed) << answer.dump();
  const std::string names = "the certificate's DNS names: www.example";
  EXPECT_FALSE(Contains(answer.at("reason").get<std::string>(), names));
  const Result verbose = Ostrel("verify -v " + arguments);
  EXPECT_EQ(verbose.status, 1);
  EXPECT_TRUE(Contains(verbose.out, "consulted); " + names + "\n")) << verbose.out;
  // The part up to the first line break is the verdict line. The names have to appear further
  // down, at the mismatch's own line, and not here.
  EXPECT_FALSE(Contains(verbose.out.substr(0, verbose.out.find('\n')), names)) << verbose.out;
}

// A problem's named fields beside its value and limit.
TEST_F(OstrelVerifyProblemsTest, JsonNamesWhatValueAndLimitHold) {
  // The over-long serial is a problem of this leaf too, but the key is more severe and therefore
  // the one reported. value and limit are general members whose meaning depends on the code; for a
  // small key they are the bits found and the least allowed, repeated as key_bits and
  // minimum_bits.
  const Result r = Ostrel("verify --json " + ask_ + long_);
  EXPECT_EQ(r.status, 1) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  const nlohmann::json& problem = doc.at("certificates").at(0).at("problem");
  EXPECT_EQ(problem.at("code"), "rsa_modulus_too_small");
  EXPECT_EQ(problem.at("key_bits"), 1024);
  EXPECT_EQ(problem.at("minimum_bits"), 2048);
  EXPECT_EQ(problem.at("value"), 1024);
  EXPECT_EQ(problem.at("limit"), 2048);
}

}  // namespace

// An index made from a CRL must lead to the same output as the CRL itself. The test builds indexes
// of both sample CRLs, compares the two ways, and then feeds damaged and wrong files as an index.
TEST_F(OstrelVerifyTest, CrlIndexAnswersAsItsCrlAndABadIndexIsAnInputError) {
  const std::string root_index = Path("root.idx");
  const std::string index = Path("intermediate.idx");
  // Assertions that end the test, since everything after needs both files. Each CRL is indexed
  // with its own issuer as the anchor, so the intermediate's needs no root here.
  ASSERT_EQ(Ostrel("crl index --ca " + Sample("root.pem") + " -o " + root_index + " " +
                   Sample("root.crl"))
                .status,
            0);
  ASSERT_EQ(Ostrel("crl index --ca " + Sample("intermediate.pem") + " -o " + index + " " +
                   Sample("intermediate.crl"))
                .status,
            0);
  // kTrust is not used because it names the root's CRL, and the second run must draw on indexes
  // alone.
  const std::string anchors =
      "--ca " + Sample("root.pem") + " --untrusted " + Sample("intermediate.pem") + " ";
  const std::string certs =
      Sample("valid.pem") + " " + Sample("revoked.pem") + " " + Sample("on-hold.pem");
  const Result from_crls = Ostrel("verify " + anchors + "--crl " + Sample("root.crl") + " --crl " +
                                  Sample("intermediate.crl") + " " + certs);
  const Result from_indexes = Ostrel("verify " + anchors + "--crl-index " + root_index +
                                     " --crl-index " + index + " " + certs);
  EXPECT_EQ(from_indexes.status, 1) << from_indexes.err;
  // The entire output is compared, dates and wording included; it can be, because without -v no
  // CRL file is named.
  EXPECT_EQ(from_indexes.out, from_crls.out);
  EXPECT_TRUE(Contains(from_indexes.out, "(serial 1001): REVOKED: revoked on "))
      << from_indexes.out;

  // Without the intermediate's index nothing answers for the leaf.
  const Result missing =
      Ostrel("verify " + anchors + "--crl-index " + root_index + " " + Sample("valid.pem"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Contains(missing.out, "UNKNOWN")) << missing.out;

  // A truncated, a corrupt and a foreign index: errors naming the file, exit 2, no answer.
  const std::string whole = tool_test::ReadText(index);
  std::string corrupt = whole;
  // Flips the lowest bit of the byte in the middle. The length stays right, so the damage has to
  // be found from the contents, unlike in the truncated copy, which is half as long.
  corrupt[corrupt.size() / 2] ^= 0x01;
  const std::string bad_files[] = {Write("truncated.idx", whole.substr(0, whole.size() / 2)),
                                   Write("corrupt.idx", corrupt), Sample("root.crl")};
  for (const std::string& bad : bad_files) {
    SCOPED_TRACE(bad);
    const Result r = Ostrel("verify " + anchors + "--crl-index " + bad + " " + Sample("valid.pem"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The message must start with the index's own path, so that with several files on the command
    // line the user knows which one to replace.
    EXPECT_EQ(r.err.rfind("ostrel: " + bad + ": ", 0), 0u) << r.err;
  }
}

// An index answers only when the signer it records validates at the validation time
// under the anchors given, revocation included, and only while its CRL is current.
TEST_F(OstrelVerifyTest, CrlIndexOfAnUntrustedSignerOrAStaleListGivesNoGoodAnswer) {
  // Four signers share the subject name of Sub, each with a certificate of its own that allows
  // signing CRLs and nothing else. They differ in one point each: sound, revoked by the root,
  // valid for one more day, or issued by a root that is not trusted here. StaleCrl is signed by
  // Sub itself and is current for one more day.
  pkigen::Generator gen;
  gen.AddText(R"({
    "defaults": {"notBefore": "now-30d", "notAfter": "now+10y", "thisUpdate": "now-1d",
                 "nextUpdate": "now+30d", "key": {"type": "ec", "curve": "P-256"}},
    "profiles": {
      "crlsigner": [{"type": "authorityKeyIdentifier"}, {"type": "subjectKeyIdentifier"},
                    {"type": "keyUsage", "critical": true, "bits": ["cRLSign"]}]},
    "certs": [{"id": "Root", "subject": "O=Test, CN=Test Root", "serial": 1, "profile": "root"},
              {"id": "OtherRoot", "subject": "O=Test, CN=Other Root", "serial": 2,
               "profile": "root"},
              {"id": "Sub", "subject": "O=Test, CN=Sub CA", "serial": 10, "issuer": "Root",
               "profile": "ca"},
              {"id": "Leaf", "subject": "O=Test, CN=leaf", "serial": "0x30", "issuer": "Sub",
               "profile": "ee"},
              {"id": "GoodSigner", "subject": "O=Test, CN=Sub CA", "serial": "0x22",
               "issuer": "Root", "profile": "crlsigner"},
              {"id": "RevokedSigner", "subject": "O=Test, CN=Sub CA", "serial": "0x23",
               "issuer": "Root", "profile": "crlsigner"},
              {"id": "ExpiringSigner", "subject": "O=Test, CN=Sub CA", "serial": "0x24",
               "issuer": "Root", "profile": "crlsigner", "notAfter": "now+1d"},
              {"id": "ForeignSigner", "subject": "O=Test, CN=Sub CA", "serial": "0x25",
               "issuer": "OtherRoot", "profile": "crlsigner"}],
    "crls": [{"id": "RootCrl", "issuer": "Root",
              "entries": [{"cert": "RevokedSigner", "reason": "keyCompromise"}]},
             {"id": "GoodCrl", "issuer": "GoodSigner"},
             {"id": "RevokedCrl", "issuer": "RevokedSigner"},
             {"id": "ExpiringCrl", "issuer": "ExpiringSigner"},
             {"id": "ForeignCrl", "issuer": "ForeignSigner"},
             {"id": "StaleCrl", "issuer": "Sub", "nextUpdate": "now+1d"}]
  })");
  const std::string root = Write("root.pem", gen.Pem("Root"));
  const std::string other_root = Write("other-root.pem", gen.Pem("OtherRoot"));
  const std::string sub = Write("sub.pem", gen.Pem("Sub"));
  const std::string root_crl = Write("root.crl", gen.Pem("RootCrl"));
  const std::string leaf = Write("leaf.pem", gen.Pem("Leaf"));
  // Each index made by crl index, which checks the CRL's signature against its anchor.
  auto index = [&](const std::string& crl, const std::string& signer, const std::string& ca) {
    // Makes the index of one CRL under an anchor chosen by the caller and returns its path.
    // ForeignCrl is indexed under the other root, so making it succeeds, and whatever is wrong
    // with it can only show when verify is asked with the first root.
    const std::string out = Path(crl + ".idx");
    const Result made =
        Ostrel("crl index --ca " + ca + " --untrusted " + Write(signer + ".pem", gen.Pem(signer)) +
               " -o " + out + " " + Write(crl + ".crl", gen.Pem(crl)));
    EXPECT_EQ(made.status, 0) << crl << ": " << made.err;
    return out;
  };
  // Two days are 172800 seconds: past the end of what expires after one day, but well within the
  // 30 days of the remaining lists, the root's among them. So at this time just the signer or the
  // list under test is out of date.
  const std::string two_days_on = "@" + std::to_string(std::time(nullptr) + 2 * 86400);
  struct Case {
    const char* name;
    std::string index;
    std::string at;
    int status;
    const char* verdict;
  };
  // The indexes are made while this table is filled, before the first verify runs. No case is good
  // except the first, and the others must give UNKNOWN, not INVALID: the leaf's path is sound, but
  // nobody entitled to speak has said whether it is revoked.
  const Case cases[] = {
      {"signer that validates", index("GoodCrl", "GoodSigner", root), "", 0, ": OK: "},
      {"signer revoked by the root", index("RevokedCrl", "RevokedSigner", root), "", 1,
       ": UNKNOWN: "},
      {"signer expired at --at", index("ExpiringCrl", "ExpiringSigner", root), two_days_on, 1,
       ": UNKNOWN: "},
      {"signer under another anchor", index("ForeignCrl", "ForeignSigner", other_root), "", 1,
       ": UNKNOWN: "},
      {"list out of date at --at", index("StaleCrl", "Sub", root), two_days_on, 1, ": UNKNOWN: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The signer's certificate is not passed to verify, so what is known of it comes from the
    // index. The root's CRL has to be given: it holds the entry that revokes one of the signers
    // and the answer for Sub itself.
    const Result r =
        Ostrel("verify --ca " + root + " --untrusted " + sub + " --crl " + root_crl +
               " --crl-index " + c.index + (c.at.empty() ? "" : " --at " + c.at) + " " + leaf);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, c.verdict)) << r.out;
  }
}

// The CRLs of the index cases below: a root, its CA and four leaves, and the CA's lists.
class OstrelCrlIndexTest : public OstrelVerifyTest {
 protected:
  // Defines many CRLs of one CA that differ in a single trait each, so a test can name the trait
  // by its id. The files of a CRL and its index are made only when a test asks for them, through
  // CrlFile and IndexFile.
  void SetUp() override {
    OstrelVerifyTest::SetUp();
    // In Indirect the certificate issuer carries over from entry to entry, as RFC 5280 has it:
    // 0x10 belongs to Other CA, 0x12 names none and so belongs to Other CA too, and 0x13 returns
    // to Sub CA. Only leaf 13 is therefore revoked by it. Delta11 builds on number 10, which
    // Complete10 has; Delta12OverBase11 builds on 11, which no complete list here has. The last
    // list's next update has a fraction of a second, which RFC 5280 does not allow.
    gen_.AddText(R"({
      "defaults": {"notBefore": "now-30d", "notAfter": "now+10y", "thisUpdate": "now-1d",
                   "nextUpdate": "now+30d", "key": {"type": "ec", "curve": "P-256"}},
      "certs": [{"id": "Root", "subject": "O=Test, CN=Test Root", "serial": 1, "profile": "root"},
                {"id": "Sub", "subject": "O=Test, CN=Sub CA", "serial": 2, "issuer": "Root",
                 "profile": "ca"},
                {"id": "Leaf10", "subject": "O=Test, CN=leaf 10", "serial": "0x10", "issuer": "Sub", "profile": "ee"},
                {"id": "Leaf11", "subject": "O=Test, CN=leaf 11", "serial": "0x11", "issuer": "Sub", "profile": "ee"},
                {"id": "Leaf12", "subject": "O=Test, CN=leaf 12", "serial": "0x12", "issuer": "Sub", "profile": "ee"},
                {"id": "Leaf13", "subject": "O=Test, CN=leaf 13", "serial": "0x13", "issuer": "Sub", "profile": "ee"}],
      "crls": [
        {"id": "RootCrl", "issuer": "Root"},
        {"id": "Plain", "issuer": "Sub", "entries": [{"cert": "Leaf12", "reason": "keyCompromise"}]},
        {"id": "CriticalNumber", "issuer": "Sub", "extSet": {"cRLNumber": {"critical": true, "number": 5}}},
        {"id": "CriticalAki", "issuer": "Sub", "extSet": {"authorityKeyIdentifier": {"critical": true}}},
        {"id": "NonCriticalIdp", "issuer": "Sub",
         "extAdd": [{"type": "issuingDistributionPoint", "critical": false, "onlyContainsUserCerts": true}]},
        {"id": "CaOnlyIdp", "issuer": "Sub",
         "extAdd": [{"type": "issuingDistributionPoint", "critical": true, "onlyContainsCACerts": true}]},
        {"id": "UnknownCritical", "issuer": "Sub",
         "extAdd": [{"type": "raw", "oid": "1.3.6.1.4.1.99999.1", "critical": true, "der": "0500"}]},
        {"id": "UnknownNonCritical", "issuer": "Sub",
         "extAdd": [{"type": "raw", "oid": "1.3.6.1.4.1.99999.1", "critical": false, "der": "0500"}]},
        {"id": "UnknownCriticalEntry", "issuer": "Sub",
         "entries": [{"serial": "0x99", "reason": "keyCompromise",
                      "ext": [{"type": "raw", "oid": "1.3.6.1.4.1.99999.7", "critical": true, "der": "0500"}]}]},
        {"id": "RepeatedNumber", "issuer": "Sub", "extAdd": [{"type": "cRLNumber", "number": 2}]},
        {"id": "Version1", "issuer": "Sub", "version": 1},
        {"id": "Indirect", "issuer": "Sub",
         "extAdd": [{"type": "issuingDistributionPoint", "critical": true, "indirectCRL": true}],
         "entries": [{"serial": "0x10", "reason": "keyCompromise",
                      "ext": [{"type": "certificateIssuer", "critical": true, "names": ["O=Test, CN=Other CA"]}]},
                     {"serial": "0x12", "reason": "keyCompromise"},
                     {"serial": "0x13", "reason": "superseded",
                      "ext": [{"type": "certificateIssuer", "critical": true, "names": ["O=Test, CN=Sub CA"]}]}]},
        {"id": "Complete10", "issuer": "Sub", "extSet": {"cRLNumber": {"number": 10}},
         "entries": [{"cert": "Leaf11", "reason": "certificateHold"}, {"cert": "Leaf12", "reason": "keyCompromise"}]},
        {"id": "Delta11", "issuer": "Sub", "extSet": {"cRLNumber": {"number": 11}},
         "extAdd": [{"type": "deltaCRLIndicator", "critical": true, "number": 10}],
         "entries": [{"cert": "Leaf10", "reason": "keyCompromise"}, {"cert": "Leaf11", "reason": "removeFromCRL"},
                     {"cert": "Leaf12", "reason": "removeFromCRL"}]},
        {"id": "Delta12OverBase11", "issuer": "Sub", "extSet": {"cRLNumber": {"number": 12}},
         "extAdd": [{"type": "deltaCRLIndicator", "critical": true, "number": 11}],
         "entries": [{"cert": "Leaf10", "reason": "keyCompromise"}]},
        {"id": "UnreadableNextUpdate", "issuer": "Sub", "nextUpdate": {"generalizedTime": "20991231000000.5Z"}}]
    })");
    root_ = Write("root.pem", gen_.Pem("Root"));
    sub_ = Write("sub.pem", gen_.Pem("Sub"));
    leaves_ = Write("leaf10.pem", gen_.Pem("Leaf10")) + " " +
              Write("leaf11.pem", gen_.Pem("Leaf11")) + " " +
              Write("leaf12.pem", gen_.Pem("Leaf12")) + " " +
              Write("leaf13.pem", gen_.Pem("Leaf13"));
  }
  // The CRL id as a file (id.crl), or its index made by crl index (id.idx).
  std::string CrlFile(const std::string& id) { return Write(id + ".crl", gen_.Pem(id)); }
  // Writes id.crl as well as id.idx, so the two differ in their ending alone, which Verify relies
  // on. A failure to make the index is reported but does not stop the test; the path is returned
  // either way.
  std::string IndexFile(const std::string& id) {
    const std::string out = Path(id + ".idx");
    const Result made = Ostrel("crl index --ca " + root_ + " --untrusted " + sub_ + " -o " + out +
                               " " + CrlFile(id));
    EXPECT_EQ(made.status, 0) << id << ": " << made.err;
    return out;
  }
  // verify -v of the four leaves with the root's CRL and the CRLs given (as --crl or
  // --crl-index options), file names made alike so that the two forms compare.
  Result Verify(const std::string& crls) {
    Result r = Ostrel("verify -v --ca " + root_ + " --untrusted " + sub_ + " --crl " +
                      CrlFile("RootCrl") + " " + crls + " " + leaves_);
    // With -v the output names the files, so ".idx" is turned into ".crl" to let the two forms be
    // compared as whole texts. Each replacement removes the match it found, so the loop ends.
    // Standard error is left as it was.
    for (std::size_t at = r.out.find(".idx"); at != std::string::npos;
         at = r.out.find(".idx", at)) {
      r.out.replace(at, 4, ".crl");
    }
    return r;
  }

  pkigen::Generator gen_;
  std::string root_;
  std::string sub_;
  std::string leaves_;
};

// Each CRL extension as an index judges as the CRL: criticality of the CRL number, the
// AKI and the IDP, unknown critical extensions of the CRL or of an entry, a repeated
// extension, an indirect CRL's certificate issuers. The verdicts where the rules are plain show
// that the cases differ.
TEST_F(OstrelCrlIndexTest, AnIndexIsJudgedByItsCrlsExtensions) {
  // Leaf 13 serves as the probe because the lists leave it out, except for Indirect, where it is
  // the one leaf revoked. So a list that may be used gives OK and one that may not gives UNKNOWN.
  // Where the second column is empty, nothing is claimed but that both forms agree.
  const struct {
    const char* crl;
    const char* leaf13;  // what leaf 13 gets from the CRL, "" when only compared
  } cases[] = {
      {"Plain", "(serial 13): OK: "},
      {"CriticalNumber", "(serial 13): UNKNOWN: "},
      {"CriticalAki", ""},
      {"NonCriticalIdp", ""},
      {"CaOnlyIdp", "(serial 13): UNKNOWN: "},
      {"UnknownCritical", "(serial 13): UNKNOWN: "},
      {"UnknownNonCritical", "(serial 13): OK: "},
      {"UnknownCriticalEntry", "(serial 13): UNKNOWN: "},
      {"RepeatedNumber", "(serial 13): UNKNOWN: "},
      {"Indirect", "(serial 13): REVOKED: "},
      {"Version1", ""},  // no extensions at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.crl);
    // The CRL's answer is the reference. The index must match it in status and in the full -v
    // output, whatever that answer is, so a rule applied to one form and forgotten in the other
    // shows up here.
    const Result from_crl = Verify("--crl " + CrlFile(c.crl));
    const Result from_index = Verify("--crl-index " + IndexFile(c.crl));
    EXPECT_EQ(from_index.status, from_crl.status) << from_index.err;
    EXPECT_EQ(from_index.out, from_crl.out);
    EXPECT_TRUE(Contains(from_crl.out, c.leaf13)) << from_crl.out;
    // crl check answers from either alike.
    const Result check_crl = Ostrel("crl check --crl " + CrlFile(c.crl) + " 10 12 99");
    // Names the index by its path instead of calling IndexFile again, which relies on the run
    // above having made it. Unlike in Verify the outputs are compared as they are, without
    // changing any file name.
    const Result check_index =
        Ostrel("crl check --crl-index " + Path(std::string(c.crl) + ".idx") + " 10 12 99");
    EXPECT_EQ(check_index.status, check_crl.status);
    EXPECT_EQ(check_index.out, check_crl.out);
  }
}

// A delta CRL pairs with its complete CRL whichever of the two is an index, and a delta
// over another base number applies in neither form.
TEST_F(OstrelCrlIndexTest, DeltaPairingIsTheSameWithIndexes) {
  // Delta11 applies to the complete list: it adds leaf 10 and releases leaf 11, which was only on
  // hold. Leaf 12 stays revoked, since removeFromCRL can lift a hold but not a key compromise.
  // Delta12OverBase11 needs a complete list of number 11 or later and has only number 10, so the
  // complete list speaks alone: leaf 10 is good, 11 and 12 are revoked.
  const struct {
    const char* delta;
    const char* verdicts[4];  // leaves 10 to 13
  } cases[] = {
      {"Delta11",
       {"(serial 10): REVOKED: ", "(serial 11): OK: ", "(serial 12): REVOKED: ",
        "(serial 13): OK: "}},
      {"Delta12OverBase11",
       {"(serial 10): OK: ", "(serial 11): REVOKED: ", "(serial 12): REVOKED: ",
        "(serial 13): OK: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delta);
    // The pair as two plain CRLs, checked against the table first, so the comparisons that follow
    // are made with an answer known to be right.
    const Result from_crls =
        Verify("--crl " + CrlFile("Complete10") + " --crl " + CrlFile(c.delta));
    for (const char* verdict : c.verdicts)
      EXPECT_TRUE(Contains(from_crls.out, verdict)) << from_crls.out;
    // The three remaining combinations: complete list as index, delta as index, and both. Pairing
    // needs the CRL number of one and the base number of the other, so an index has to keep both
    // for this to work.
    const std::string forms[] = {
        "--crl-index " + IndexFile("Complete10") + " --crl " + CrlFile(c.delta),
        "--crl " + CrlFile("Complete10") + " --crl-index " + IndexFile(c.delta),
        "--crl-index " + IndexFile("Complete10") + " --crl-index " + IndexFile(c.delta)};
    for (const std::string& form : forms) {
      SCOPED_TRACE(form);
      const Result r = Verify(form);
      EXPECT_EQ(r.status, from_crls.status) << r.err;
      EXPECT_EQ(r.out, from_crls.out);
    }
  }
  // The delta alone, as an index too, determines nothing.
  const Result alone = Verify("--crl-index " + IndexFile("Delta11"));
  // A delta reports only changes since its base. Leaf 13 is not in it, and without the complete
  // list that silence must not be read as "not revoked".
  EXPECT_EQ(alone.out, Verify("--crl " + CrlFile("Delta11")).out);
  EXPECT_TRUE(Contains(alone.out, "(serial 13): UNKNOWN: ")) << alone.out;
}

// An index of the first format is not used, and none is made of a CRL whose next update
// cannot be read: errors that say what is wrong, no answer.
TEST_F(OstrelCrlIndexTest, OldFormatsAndUnreadableTimesAreRefused) {
  // Starts from an index the tool has just made and changes nothing but the version, so the
  // refusal can only be about that field.
  std::string old = tool_test::ReadText(IndexFile("Plain"));
  old[12] = 1;  // the format version (the byte order of this machine: little-endian)
  // With the 1 at offset 12 these make the bytes 01 00 00 00, a 32-bit 1 in little-endian order.
  // All four are set so that the result does not depend on what was there.
  old[13] = old[14] = old[15] = 0;
  const std::string old_index = Write("old.idx", old);
  // Both commands that read an index are tried, and each must name the file, the version it found,
  // the one it reads and the way to make a new index.
  for (const std::string& command : {"crl check --crl-index " + old_index + " 12",
                                     "verify --ca " + root_ + " --untrusted " + sub_ +
                                         " --crl-index " + old_index + " " + leaves_}) {
    SCOPED_TRACE(command);
    const Result r = Ostrel(command);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, old_index + ": ")) << r.err;
    EXPECT_TRUE(Contains(r.err,
                         "format version 1, this tool reads version 2; make the index "
                         "again with ostrel crl index"))
        << r.err;
  }

  const std::string out = Path("unreadable.idx");
  const Result made = Ostrel("crl index --ca " + root_ + " --untrusted " + sub_ + " -o " + out +
                             " " + CrlFile("UnreadableNextUpdate"));
  EXPECT_EQ(made.status, 2);
  EXPECT_TRUE(Contains(made.err, "nextUpdate is not a valid time")) << made.err;
  // A refused CRL must leave no file under the requested name; otherwise a later verify could pick
  // up an index of a list whose end is unknown.
  EXPECT_FALSE(std::filesystem::exists(out));
}
