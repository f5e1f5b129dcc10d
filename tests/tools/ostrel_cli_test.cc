// The ostrel command line: answers and exit statuses on the sample PKI and on fixtures,
// and clear errors on bad input.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_util.h"
#include "tool_test_util.h"

namespace {

using cli_test::CliFixture;
using tool_test::Contains;
using tool_test::Fixture;
using tool_test::Result;

// Both paths come from build macros and are pasted unquoted into shell command lines, so neither
// may hold a space or a shell character.
const std::string kTool = OSTREL_TOOL;
const std::string kSamples = OSTREL_SAMPLES;

// The arguments reach the shell unescaped, which is what lets callers write redirections and
// quoted words such as '00 80'. The locale prefix makes the output UTF-8, which the Chinese text
// compared further down needs; tests that call tool_test::Run with kTool themselves go without it.
Result Ostrel(const std::string& arguments) {
  return tool_test::Run("LC_ALL=C.UTF-8 " + kTool + " " + arguments);
}

// Gives each test an empty scratch directory of its own, while the files behind CliFixture are
// shared by the suite.
class OstrelCliTest : public ::testing::Test {
 protected:
  // Runs once, before the first test. The returned value is dropped: the call is there for its
  // effect, ahead of the tests that ask CliFixture for files.
  static void SetUpTestSuite() { cli_test::CliFixtureDir(); }

  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    // Within one process the tests run one after another and reuse the name, which works because
    // TearDown removes the whole tree after each.
    dir_ =
        std::filesystem::temp_directory_path() / ("ostrel_cli_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Only joins the names and creates nothing. Tests rely on that to name a file that must not
  // exist, such as "missing" or "missing.pem".
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(OstrelCliTest, VerifyShowsTheThreeOutcomesOfTheSamplePki) {
  // The string ends in a space so that further options or a certificate path can be appended
  // directly.
  const std::string trust = "--ca " + kSamples + "/root.pem --untrusted " + kSamples +
                            "/intermediate.pem --crl " + kSamples + "/root.crl --crl " + kSamples +
                            "/intermediate.crl ";
  // One run over four certificates has one exit status: a single certificate that is not OK makes
  // it 1, although valid.pem passes. The same trust options with valid.pem alone give 0 below.
  const Result r = Ostrel("verify " + trust + kSamples + "/valid.pem " + kSamples +
                          "/revoked.pem " + kSamples + "/on-hold.pem " + kSamples + "/expired.pem");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.out, "valid.pem: CN=valid,O=Ostrel Sample,C=CN (serial 1000): OK"))
      << r.out;
  // The match stops before the date. Tests that compare whole timestamps pass --utc; this one does
  // not.
  EXPECT_TRUE(Contains(r.out,
                       "revoked.pem: CN=revoked,O=Ostrel Sample,C=CN (serial 1001): "
                       "REVOKED: revoked on "));
  EXPECT_TRUE(Contains(r.out, "(keyCompromise)"));
  EXPECT_TRUE(Contains(r.out, "(certificateHold)"));
  EXPECT_TRUE(Contains(r.out,
                       "expired.pem: CN=expired,O=Ostrel Sample,C=CN (serial 1003): "
                       "INVALID: expired on "));
  // A revoked or expired certificate is an answer, so it goes to standard output and leaves
  // standard error empty.
  EXPECT_EQ(r.err, "");

  const Result good = Ostrel("verify " + trust + kSamples + "/valid.pem");
  EXPECT_EQ(good.status, 0) << good.err;

  // A certificate of another issuer is not covered by these CRLs.
  const Result other =
      Ostrel("verify " + trust + "--ca " + Fixture("ca.pem") + " " + Fixture("ec256.pem"));
  // The fixture root is added as a CA here, so the verdict turns on the missing CRL and not on a
  // missing trust anchor. Unknown counts as failure: exit 1, not 0.
  EXPECT_EQ(other.status, 1);
  EXPECT_TRUE(Contains(other.out, "UNKNOWN: no CRL from CN=Fixture Root,O=Fixture CA,C=CN"))
      << other.out;
}

// A revocation in an old list still holds, but the absence of a serial proves nothing, since a
// newer list may have added it. So with the same stale CRL, FF12 is REVOKED while the unlisted 0F
// is UNKNOWN.
TEST_F(OstrelCliTest, AnOutOfDateCrlAnswersOnlyRevocations) {
  const std::string stale = Fixture("stale.crl");
  const std::string ca = "--ca " + Fixture("ca.pem") + " ";
  const Result both = Ostrel("verify " + ca + "--crl " + stale + " " + Fixture("signbyte.pem") +
                             " " + Fixture("unlisted.pem"));
  EXPECT_EQ(both.status, 1);
  EXPECT_TRUE(Contains(both.out, "(serial FF12): REVOKED: revoked on ")) << both.out;
  EXPECT_TRUE(Contains(
      both.out, "(serial 0F): UNKNOWN: the CRL " + stale + " is out of date (next update 2020-"));
  EXPECT_TRUE(Contains(both.err, "warning: " + stale + ": the CRL's next update (")) << both.err;

  // The control run: the same unlisted certificate passes with the current CRL, so it was the
  // list's date alone that made it unknown above.
  const Result fresh =
      Ostrel("verify " + ca + "--crl " + Fixture("ca.crl") + " " + Fixture("unlisted.pem"));
  EXPECT_EQ(fresh.status, 0) << fresh.out;
  EXPECT_EQ(fresh.err, "");

  // Without CRL checks the CRLs are not looked at: nothing is said of their dates.
  const Result unchecked =
      Ostrel("verify " + ca + "--no-crl-check --crl " + stale + " " + Fixture("unlisted.pem"));
  EXPECT_EQ(unchecked.status, 0) << unchecked.out;
  EXPECT_EQ(unchecked.err, "");
}

// A list that is not current at --at (now by default) gives no answer at all, from a CRL
// or an index, by every way of reading it; with --allow-stale the answers come with a
// warning, a revocation stays one, and a certificateHold is only listed (it may have been
// released since), exit 1 all the same. Each list is judged on its own.
TEST_F(OstrelCliTest, AStaleListGivesNoGoodAnswer) {
  const std::string stale = Fixture("stale.crl");  // this update 2020-01-01, next 2020-02-01
  const std::string fresh = Fixture("ca.crl");     // the same entries, current
  const std::string stale_index = Path("stale.idx");
  const std::string fresh_index = Path("fresh.idx");
  // Both indexes have to exist before the table below is run, hence ASSERT. The stale list is
  // indexed under --allow-stale, the current one without it.
  ASSERT_EQ(Ostrel("crl index --allow-stale --ca " + Fixture("ca.pem") + " -o " + stale_index +
                   " " + stale)
                .status,
            0);
  ASSERT_EQ(
      Ostrel("crl index --ca " + Fixture("ca.pem") + " -o " + fresh_index + " " + fresh).status, 0);
  // One serial per file: 0C is on hold in both lists and 0F is in neither, so each can be asked
  // through standard input as well as on the command line.
  tool_test::WriteText(Path("hold.txt"), "0C\n");
  tool_test::WriteText(Path("unlisted.txt"), "0F\n");
  const std::string hold_in = " < " + Path("hold.txt");
  const std::string unlisted_in = " < " + Path("unlisted.txt");
  // The same entry has two wordings. A stale list says "listed on", a current one "revoked on",
  // with the same date and reason, so comparing the whole line shows which list the answer was
  // judged by.
  const std::string listed =
      "0C: listed on 2025-07-01 00:00:00 +00:00 (certificateHold) in a CRL "
      "that is not current\n";
  const std::string revoked_hold = "0C: revoked on 2025-07-01 00:00:00 +00:00 (certificateHold)\n";
  struct Case {
    const char* name;
    std::string arguments;  // after crl check
    int status;
    std::string out;
    std::string err_part;  // "" for none: no refusal and no warning
  };
  // Stops after the date, so the time of day is not compared. It also starts without "ostrel: " or
  // "warning: ", so one string serves both the refusals and, with "warning: " put before it, the
  // allowed answers.
  const std::string out_of_date = "the CRL " + stale + " is out of date (next update 2020-02-01 ";
  const std::string index_out_of_date =
      "the CRL " + stale_index + " is out of date (next update 2020-02-01 ";
  // Both ends of the validity period belong to it: at 2020-02-01T00:00:00Z the list still answers,
  // and one second later it is refused. A stale index is refused even beside a current CRL. In the
  // three cases that mix lists under --allow-stale, the list written first words the answer: the
  // current CRL before the stale index gives "revoked on", the stale CRL before the current index
  // gives "listed on". The warning about the stale one appears in either order.
  const Case cases[] = {
      {"OutOfDate", "--crl " + stale + " 0F", 1, "", out_of_date},
      {"OutOfDateStdin", "--crl " + stale + unlisted_in, 1, "", out_of_date},
      {"OutOfDateWithCa", "--ca " + Fixture("ca.pem") + " --crl " + stale + " 0F", 1, "",
       out_of_date},
      {"NotYetValid", "--at 2019-12-31 --crl " + stale + " 0F", 1, "",
       "the CRL " + stale + " is not yet valid (this update 2020-01-01 "},
      {"IndexOutOfDate", "--crl-index " + stale_index + " 0F", 1, "", index_out_of_date},
      {"StaleIndexBesideCurrentCrl", "--crl " + fresh + " --crl-index " + stale_index + " 0F", 1,
       "", index_out_of_date},
      {"CurrentOnItsThisUpdate", "--at 2020-01-01 --crl " + stale + " 0F", 0, "0F: not listed\n",
       ""},
      {"CurrentOnItsNextUpdate", "--at 2020-02-01T00:00:00Z --crl " + stale + " 0F", 0,
       "0F: not listed\n", ""},
      {"StaleASecondLater", "--at 2020-02-01T00:00:01Z --crl " + stale + " 0F", 1, "", out_of_date},
      {"AllowedNotListed", "--allow-stale --crl " + stale + " 0F", 0, "0F: not listed\n",
       "warning: " + out_of_date},
      {"AllowedRevocationStands", "--allow-stale --crl " + stale + " FF12", 1,
       "FF12: revoked on 2025-06-01 12:00:00 +00:00 (cACompromise)\n", "warning: "},
      {"AllowedHoldIsListed", "--allow-stale --crl " + stale + " 0C", 1, listed, "warning: "},
      {"AllowedHoldStdin", "--allow-stale --crl " + stale + hold_in, 1, listed, "warning: "},
      {"AllowedHoldWholeStore", "--allow-stale --store map --crl " + stale + " 0C", 1, listed,
       "warning: "},
      {"AllowedHoldCachedStdin", "--allow-stale --cache 4 --crl " + stale + hold_in, 1, listed,
       "warning: "},
      {"AllowedHoldFromIndex", "--allow-stale --crl-index " + stale_index + " 0C", 1, listed,
       "warning: " + index_out_of_date},
      {"AllowedHoldFromIndexStdin", "--allow-stale --crl-index " + stale_index + hold_in, 1, listed,
       "warning: "},
      {"HoldOfCurrentList", "--crl " + fresh + " 0C", 1, revoked_hold, ""},
      {"CurrentCrlAnswersFirst",
       "--allow-stale --crl " + fresh + " --crl-index " + stale_index + hold_in, 1, revoked_hold,
       "warning: "},
      {"StaleCrlAnswersFirst",
       "--allow-stale --crl " + stale + " --crl-index " + fresh_index + hold_in, 1, listed,
       "warning: "},
      {"CurrentIndexAfterStaleOne",
       "--allow-stale --crl-index " + fresh_index + " --crl-index " + stale_index + hold_in, 1,
       revoked_hold, "warning: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected lines hold whole timestamps with +00:00, so --utc is needed to make them
    // independent of the machine's time zone.
    const Result r = Ostrel("--utc crl check " + c.arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    // An empty err_part does not mean empty standard error: these runs give no --ca in most cases,
    // and a note that the signature was not checked may be there. So just the warning and the
    // out-of-date text are ruled out.
    if (c.err_part.empty()) {
      EXPECT_FALSE(Contains(r.err, "warning: ")) << r.err;
      EXPECT_FALSE(Contains(r.err, "out of date")) << r.err;
    } else {
      EXPECT_TRUE(Contains(r.err, c.err_part)) << r.err;
    }
  }

  // The JSON says of each list whether it is current, and marks the hold.
  const cli_test::JsonFields json = cli_test::ReadJson(
      Ostrel("crl check --json --allow-stale --crl " + stale + " 0C 0F FF12").out);
  // Booleans are read with the index operator and compared as bare words; strings go through Text.
  ASSERT_TRUE(json.parsed) << json.error;
  EXPECT_EQ(json["crl.current"], "false");
  EXPECT_EQ(json["crl.out_of_date"], "true");
  // Answers are numbered in the order the serials were asked: 0 is 0C, 1 is 0F and 2 is FF12. The
  // stale mark is checked on the hold, whose status changes from revoked to listed.
  EXPECT_EQ(json.Text("answers.0.status"), "listed");
  EXPECT_EQ(json["answers.0.stale"], "true");
  EXPECT_EQ(json.Text("answers.1.status"), "not_listed");
  EXPECT_EQ(json.Text("answers.2.status"), "revoked");
  const cli_test::JsonFields early = cli_test::ReadJson(
      Ostrel("crl check --json --at 2019-12-31 --allow-stale --crl " + stale + " 0F").out);
  // Not current and out of date are separate facts. On 2019-12-31 the list has not begun to be
  // valid, so both fields are false.
  EXPECT_EQ(early["crl.current"], "false");
  EXPECT_EQ(early["crl.out_of_date"], "false");
  const cli_test::JsonFields indexed =
      cli_test::ReadJson(Ostrel("crl check --json --allow-stale --crl-index " + stale_index +
                                " --crl-index " + fresh_index + " 0F")
                             .out);
  ASSERT_TRUE(indexed.parsed) << indexed.error;
  // With no --crl given, the crl object describes the first index on the command line. The second
  // is found at indexes.1 and carries its own current flag, so one stale list does not mark the
  // other.
  EXPECT_EQ(indexed.Text("crl.file"), stale_index);
  EXPECT_EQ(indexed.Text("crl.this_update"), "2020-01-01T00:00:00Z");
  EXPECT_EQ(indexed.Text("crl.next_update"), "2020-02-01T00:00:00Z");
  EXPECT_EQ(indexed["crl.current"], "false");
  EXPECT_EQ(indexed.Text("indexes.1.file"), fresh_index);
  EXPECT_EQ(indexed["indexes.1.current"], "true");
  EXPECT_EQ(
      cli_test::ReadJson(Ostrel("crl check --json --crl " + fresh + " 0F").out)["crl.current"],
      "true");
}

// Four stores, each without a cache and with one of two entries, must give the same answers. The
// cache is smaller than the number of serials asked, so it cannot hold them all.
TEST_F(OstrelCliTest, CrlCheckAnswersInEveryStoreWithAndWithoutCache) {
  for (const char* store : {"compact", "simple", "sorted", "map"}) {
    for (const char* cache : {"0", "2"}) {
      SCOPED_TRACE(std::string(store) + " cache " + cache);
      const std::string command =
          "crl check --crl " + Fixture("ca.crl.der") + " --store " + store + " --cache " + cache;
      // The serials are spelled with a colon, a space and leading zero byte, a 0x prefix, and in
      // both letter cases. Answers use one form: ff:12 becomes FF12 and '00 80' becomes 80. Asking
      // 0F twice gives two lines, as duplicates are not merged.
      const Result listed = Ostrel(command + " ff:12 '00 80' 0x0d 0F 0f");
      EXPECT_EQ(listed.status, 1) << listed.err;
      EXPECT_TRUE(Contains(listed.out, "FF12: revoked on ")) << listed.out;
      // Each string spans the end of one answer and the start of the next, so it checks the order
      // of the answers as well as their reasons.
      EXPECT_TRUE(Contains(listed.out, "(cACompromise)\n80: revoked on "));
      EXPECT_TRUE(Contains(listed.out, "(unspecified)\n0D: removed from CRL on "));
      EXPECT_TRUE(Contains(listed.out, "0F: not listed\n0F: not listed\n"));

      // 0D is in the list, but as removeFromCRL, which does not count as revoked; with the other
      // two serials not listed, the exit status is 0.
      const Result clean = Ostrel(command + " 0f 0d 1234");
      EXPECT_EQ(clean.status, 0) << clean.out;
    }
  }
  // The input holds a 20-byte serial with colons, then a blank line, then a serial ending in CR
  // LF. The blank line must give no answer and the CR must not become part of the serial.
  tool_test::WriteText(Path("serials.txt"),
                       "7f:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10:11:12:13\n\n0e\r\n");
  const Result piped =
      tool_test::Run(kTool + " crl check --crl " + Fixture("ca.crl") + " < " + Path("serials.txt"));
  EXPECT_EQ(piped.status, 1);
  EXPECT_TRUE(Contains(piped.out, "7F0102030405060708090A0B0C0D0E0F10111213: revoked on "));
  // The second answer follows straight after the first, which shows that the blank line between
  // them printed nothing.
  EXPECT_TRUE(Contains(piped.out, "(affiliationChanged)\n0E: revoked on "));
  EXPECT_FALSE(Contains(piped.out, "#")) << "no progress bar when piped";

  // The status of bad input wins over that of a revocation: 01 alone would give 1, but xyz makes
  // it 2. The answer for 01, given before the bad serial, is still printed.
  const Result bad = Ostrel("crl check --crl " + Fixture("ca.crl") + " 01 xyz");
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(Contains(bad.err, "'xyz': not a serial number"));
  EXPECT_TRUE(Contains(bad.out, "01: revoked on "));
}

// Output is captured here, and no bar is drawn then by default, so --progress has to force it. The
// bar goes to standard output; the expected text runs on to "01: " to show that it ends its line
// before the first answer.
TEST_F(OstrelCliTest, ProgressBarOnRequest) {
  const Result r = Ostrel("crl check --progress --crl " + Fixture("ca.crl") + " 01");
  EXPECT_TRUE(Contains(r.out,
                       "Loading 9 CRL entries\n ALL\t# # # # # # # # # # # # # # # # # # # # "
                       "[100%]\n NOW\t# # # # # # # # # # # # # # # # # # # # [100%]\n01: "))
      << r.out;
}

// Showing a list is not a judgement on it, so the exit status is 0 although it holds revocations.
// The newline before 0C ties the serial to the start of a line, and the one after each reason ties
// that to the end.
TEST_F(OstrelCliTest, CrlShowListsEveryEntry) {
  const Result r = Ostrel("crl show " + Fixture("ca.crl"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Issuer: CN=Fixture Root,O=Fixture CA,C=CN\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Entries: 9\n"));
  EXPECT_TRUE(Contains(r.out, "\n0C ")) << r.out;
  EXPECT_TRUE(Contains(r.out, " certificateHold\n"));
  EXPECT_TRUE(Contains(r.out, " removeFromCRL\n"));
}

TEST_F(OstrelCliTest, CertShowRendersInTheTerminalCharsetOrRaw) {
  // The library format has Chinese labels and puts a newline after each field; the line on
  // validity is in English in both formats.
  const Result r = Ostrel("cert show --format library " + Fixture("rsa2048.pem"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "版本: 1\n序列号: 01\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "CN=张三,"));
  EXPECT_TRUE(Contains(r.out, "Validity: valid now\n"));
  // The default text is English, the names in the terminal's character set too.
  const Result text = Ostrel("cert show " + Fixture("rsa2048.pem"));
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_FALSE(Contains(text.out, "版本")) << text.out;
  EXPECT_TRUE(Contains(text.out, ",CN=张三,"));
  EXPECT_TRUE(Contains(text.out, "\nValidity: valid now\n"));

  // With --raw the labels and names are not in UTF-8, so the expected text is written as byte
  // escapes. The quotes keep the shell from taking the separator for a pipe; it replaces the
  // newline after each field.
  const Result raw = Ostrel("--raw cert show --format library --sep '|' " + Fixture("rsa2048.pem"));
  EXPECT_TRUE(Contains(raw.out, "\xB0\xE6\xB1\xBE: 1|")) << raw.out;
  EXPECT_TRUE(Contains(raw.out, "CN=\xD5\xC5\xC8\xFD,"));

  // Shown in full, exit 0; --check makes the expiry the exit status.
  for (const char* format : {"", "--format library "}) {
    for (const char* check : {"", "--check "}) {
      SCOPED_TRACE(std::string(format) + check);
      const Result expired =
          Ostrel(std::string("cert show ") + format + check + kSamples + "/expired.pem");
      // The expiry text is expected in all four combinations of format and check; the exit status
      // depends on --check alone.
      EXPECT_EQ(expired.status, check[0] == '\0' ? 0 : 1);
      EXPECT_TRUE(Contains(expired.out, "Validity: expired on 2021-01-01 ")) << expired.out;
    }
  }
}

TEST_F(OstrelCliTest, BadInputExitsTwoNamingTheFile) {
  const std::string good = tool_test::ReadText(Fixture("ca.crl.der"));
  std::string broken_pem = tool_test::ReadText(Fixture("ca.crl"));
  // The first character after the line break is at offset 1, so this changes the fifth character
  // of the first base64 line. An exclamation mark is not in the base64 alphabet: the PEM header
  // still reads well, but the body cannot be decoded.
  broken_pem[broken_pem.find('\n') + 5] = '!';
  std::string cert_pem = tool_test::ReadText(Fixture("ec256.pem"));
  cert_pem[cert_pem.find('\n') + 5] = '!';
  std::string noise;
  // Fixed noise, so that a failure can be repeated. As 131 is odd, the expression runs through all
  // 256 byte values before it starts again, here twice. It starts with 0x07, not with the 0x30
  // that opens a DER certificate or CRL.
  for (int i = 0; i < 512; ++i) noise.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  // Cut to a third, the file still opens with a DER header, but the length stated there reaches
  // past the end of the data.
  tool_test::WriteText(Path("truncated.der"), good.substr(0, good.size() / 3));
  tool_test::WriteText(Path("broken.pem"), broken_pem);
  tool_test::WriteText(Path("broken-cert.pem"), cert_pem);
  tool_test::WriteText(Path("empty"), "");
  tool_test::WriteText(Path("noise.bin"), noise);
  std::filesystem::create_directories(Path("folder"));

  const std::string cert = Fixture("ec256.pem");
  const std::string crl = Fixture("ca.crl");
  for (const char* name :
       {"truncated.der", "broken.pem", "empty", "noise.bin", "folder", "missing"}) {
    const std::string bad = Path(name);
    // Each bad path is tried in every role: as a list to show, to check against and to verify
    // with, then as a certificate to show and to verify. The last command is given a good CRL, so
    // the certificate is what fails.
    for (const std::string& arguments :
         {"crl show " + bad, "crl check --crl " + bad + " 01", "verify --crl " + bad + " " + cert,
          "cert show " + bad, "verify --crl " + crl + " " + bad}) {
      SCOPED_TRACE(arguments);
      const Result r = Ostrel(arguments);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      // Searching backwards from position 0 can match only at the start, so a result of 0 means
      // that the message begins with this text. The same test for a prefix is used throughout.
      EXPECT_EQ(r.err.rfind("ostrel: " + bad + ": ", 0), 0u) << r.err;
      // The C++ runtime prints this word when an exception is not caught, so its absence shows
      // that the error was handled and reported.
      EXPECT_FALSE(Contains(r.err, "terminate")) << r.err;
    }
  }
  const Result broken_cert = Ostrel("cert show " + Path("broken-cert.pem"));
  EXPECT_EQ(broken_cert.status, 2);
  EXPECT_TRUE(Contains(broken_cert.err, "broken-cert.pem: ")) << broken_cert.err;
}

// Checks just the status and the first word for a wide range of mistakes; the exact messages are
// compared in UsageErrorsNameTheProblemAndTheHelp.
TEST_F(OstrelCliTest, UsageErrorsExitTwo) {
  for (const char* arguments :
       {"", "frobnicate", "crl", "crl check 01", "crl check --crl", "verify --crl x",
        "crl check --store tree --crl x 01", "crl check --cache -1 --crl x 01", "cert show",
        "cert sign x", "hex encode --line-bytes many"}) {
    SCOPED_TRACE(arguments);
    const Result r = Ostrel(arguments);
    EXPECT_EQ(r.status, 2);
    // Two openings are allowed because the empty command line prints the help, which starts with
    // "Usage: ", instead of an error.
    EXPECT_EQ(r.err.rfind("ostrel: ", 0) == 0 || r.err.rfind("Usage: ", 0) == 0, true) << r.err;
  }
}

TEST_F(OstrelCliTest, HexAndBase64RoundTripEveryByte) {
  std::string bytes;
  // All 256 values are present, including zero, newline and bytes above 0x7F, so a step that
  // treats the data as text would show as a difference.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  tool_test::WriteText(Path("all.bin"), bytes);
  for (const char* coding : {"hex", "base64"}) {
    SCOPED_TRACE(coding);
    const Result encoded =
        Ostrel(std::string(coding) + " encode -o " + Path("all.txt") + " " + Path("all.bin"));
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    // Encoding reads a file operand and writes with -o, while decoding reads standard input and
    // writes standard output, so the round trip covers both ways in and out.
    const Result decoded = tool_test::Run(kTool + " " + coding + " decode < " + Path("all.txt"));
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out, bytes);
  }
  // Twelve characters cover four bytes, each two digits and a separator.
  EXPECT_EQ(Ostrel("hex encode --sep : " + Path("all.bin")).out.substr(0, 12), "00:01:02:03:");
  // The g is no hex digit, and decoding must fail with status 2 instead of skipping it.
  const Result bad = tool_test::Run("printf '0g' | " + kTool + " hex decode");
  EXPECT_EQ(bad.status, 2);
}

TEST_F(OstrelCliTest, OptionFormsAndOrderGiveTheSameAnswer) {
  const std::string crl = Fixture("ca.crl.der");
  // This run sets the reference: every variant below must give its status and its output exactly.
  // It is asserted first, since equal failures would otherwise pass as equal answers.
  const Result first = Ostrel("crl check --crl " + crl + " ff12 0f");
  ASSERT_EQ(first.status, 1) << first.err;
  EXPECT_TRUE(Contains(first.out, "FF12: revoked on ")) << first.out;
  EXPECT_TRUE(Contains(first.out, "(cACompromise)\n0F: not listed\n")) << first.out;
  // The variants join option and value with an equals sign, put options between or after the
  // serials, end the options with a double dash, and place --raw before the command or among its
  // operands. Store, cache and --no-progress must not change the text either.
  for (const std::string& arguments :
       {"crl check --crl=" + crl + " ff12 0f", "crl check ff12 --crl " + crl + " 0f",
        "crl check ff12 0f --crl " + crl,
        "crl check --store=map --cache=2 --crl " + crl + " -- ff12 0f",
        "--raw crl check --crl " + crl + " ff12 0f", "crl check --crl " + crl + " ff12 --raw 0f",
        "crl check --no-progress --crl " + crl + " ff12 0f"}) {
    SCOPED_TRACE(arguments);
    const Result r = Ostrel(arguments);
    EXPECT_EQ(r.status, first.status);
    EXPECT_EQ(r.out, first.out);
  }
  // A value that starts like an option is still the option's value.
  EXPECT_EQ(Ostrel("hex encode --sep - " + Fixture("ca.crl.der")).out.substr(0, 3), "30-");
}

TEST_F(OstrelCliTest, NegativeSerialIsShownAndFoundAsOpensslPrintsIt) {
  const std::string cert = CliFixture("negative.pem");
  // OpenSSL's own output is the reference for how a negative serial is written. The assertion
  // after it makes sure that the fixture really holds one before the tool is compared with it.
  const std::string serial =
      tool_test::Field(tool_test::Run("openssl x509 -noout -serial -in " + cert).out, "serial");
  ASSERT_EQ(serial, "-1001");
  const Result shown = Ostrel("cert show --format library " + cert);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(Contains(shown.out, "序列号: " + serial + "\n")) << shown.out;
  const Result text = Ostrel("cert show " + cert);
  // The serial is hexadecimal with a sign: 1001 in hex is 4096 + 1, so the decimal form is -4097.
  EXPECT_TRUE(Contains(text.out, "\nSerial: " + serial + " (decimal -4097)\n")) << text.out;

  const std::string check =
      "crl check --ca " + Fixture("ca.pem") + " --crl " + CliFixture("negative.crl");
  // The second query has no double dash, so it looks like an option and must still be read as a
  // serial. Colons and a 0x after the sign are accepted too, and all four are answered as -1001.
  for (const char* query : {"-- -1001", "-1001", "-- -10:01", "-- -0x1001"}) {
    SCOPED_TRACE(query);
    const Result listed = Ostrel(check + " " + std::string(query));
    EXPECT_EQ(listed.status, 1) << listed.err;
    EXPECT_EQ(listed.out.rfind("-1001: revoked on 2025-01-02 ", 0), 0u) << listed.out;
    EXPECT_TRUE(Contains(listed.out, "(keyCompromise)\n"));
    // Because --ca is given, not even the note about an unchecked signature may appear.
    EXPECT_EQ(listed.err, "");
  }
  // The positive serial of the same digits is another certificate.
  const Result positive = Ostrel(check + " -- 1001");
  EXPECT_EQ(positive.status, 0);
  EXPECT_EQ(positive.out, "1001: not listed\n");
}

TEST_F(OstrelCliTest, CrlWithoutNextUpdateIsNotStale) {
  const std::string crl = CliFixture("no-next-update.crl");
  // The next update is optional in a CRL. OpenSSL confirms that the fixture really lacks it; with
  // a date in it, the checks below would prove nothing.
  ASSERT_TRUE(
      Contains(tool_test::Run("openssl crl -noout -text -in " + crl).out, "Next Update: NONE"));
  const Result shown = Ostrel("crl show --ca " + Fixture("ca.pem") + " " + crl);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(Contains(shown.out, "\nNext update: none\n")) << shown.out;
  EXPECT_EQ(shown.err, "");

  const Result checked = Ostrel("crl check --ca " + Fixture("ca.pem") + " --crl " + crl + " 01 02");
  // The status comes from 01 being revoked, not from the missing date: 02 is answered as not
  // listed, which a stale list would refuse to do.
  EXPECT_EQ(checked.status, 1);
  EXPECT_TRUE(Contains(checked.out, "01: revoked on ")) << checked.out;
  EXPECT_TRUE(Contains(checked.out, "02: not listed\n"));
  EXPECT_EQ(checked.err, "") << "no staleness warning";
}

TEST_F(OstrelCliTest, CrlSignatureIsCheckedAgainstTheGivenCas) {
  const std::string sample_ca = kSamples + "/intermediate.pem";
  const std::string sample_crl = kSamples + "/intermediate.crl";
  const std::string forged = CliFixture("forged.crl");
  struct Case {
    const char* name;
    std::string arguments;
    int status;
    std::string err_part;  // "" for no message at all
  };
  // Three outcomes are told apart. A list that fails the check is refused with 1, a CA file that
  // cannot be used gives 2, and without --ca the list is used with a note. One matching CA among
  // several is enough. The forged list is refused even when standard input asks nothing;
  // unchecked, it lets 1001 pass with 0, although the sample PKI has that serial revoked. The case
  // of the expired signer needs --allow-stale, so that the refusal is about the signer and not the
  // list's date.
  const Case cases[] = {
      {"SampleCrlAndItsCa", "crl show --ca " + sample_ca + " " + sample_crl, 0, ""},
      {"OneOfTwoAnchors",
       "crl show --ca " + Fixture("ca.pem") + " --ca=" + sample_ca + " " + sample_crl, 0, ""},
      {"BundleOfAnchors", "crl check --ca " + Path("bundle.pem") + " --crl " + sample_crl + " 1000",
       0, ""},
      {"ForgedShow", "crl show --ca " + sample_ca + " " + forged, 1,
       "ostrel: " + forged + ": not trusted: the CRL's signature does not verify"},
      {"ForgedCheck", "crl check --ca " + sample_ca + " --crl " + forged + " 1001", 1,
       "ostrel: " + forged + ": not trusted: the CRL's signature does not verify"},
      {"ForgedCheckStdin", "crl check --ca " + sample_ca + " --crl " + forged + " < /dev/null", 1,
       "ostrel: " + forged + ": not trusted: "},
      {"OtherCa", "crl show --ca " + Fixture("ca.pem") + " " + sample_crl, 1,
       "ostrel: " + sample_crl + ": not trusted: the CRL's issuer "},
      // The issuer's path is validated at --at: the intermediate has expired by 2127.
      {"SignerExpiredAtTheTimeAsked",
       "crl check --ca " + kSamples + "/root.pem --untrusted " + sample_ca +
           " --allow-stale --at 2127-01-01 --crl " + sample_crl + " 1000",
       1, "ostrel: " + sample_crl + ": not trusted: the CRL's issuer's certificate "},
      {"Unchecked", "crl show " + sample_crl, 0,
       "ostrel: note: " + sample_crl + ": the CRL's signature was not checked (use --ca)\n"},
      {"UncheckedForgery", "crl check --crl " + forged + " 1001", 0,
       "ostrel: note: " + forged + ": the CRL's signature was not checked (use --ca)\n"},
      {"MissingCaFile", "crl show --ca " + Path("missing.pem") + " " + sample_crl, 2,
       "ostrel: " + Path("missing.pem") + ": cannot read: "},
      {"CaFileNotACertificate", "crl show --ca " + sample_crl + " " + sample_crl, 2,
       "ostrel: " + sample_crl + ": "},
  };
  // The table above only names this file, so it has to be written before the loop runs. Two PEM
  // certificates joined end to end make the bundle.
  tool_test::WriteText(Path("bundle.pem"),
                       tool_test::ReadText(Fixture("ca.pem")) + tool_test::ReadText(sample_ca));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Ostrel(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err_part.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      // The expected text must open the output, so nothing else may be reported before it.
      EXPECT_EQ(r.err.rfind(c.err_part, 0), 0u) << r.err;
    }
    // A refused or unreadable input gives no answer.
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");
    }
  }
}

// A CRL whose signature algorithm identifier differs from the one inside its signed part is
// no valid CRL: every way crl check reads it under --ca refuses it (the one pass that hashes
// the signed bytes, a whole store, serials from standard input), as crl show --ca and crl
// index do; crl show says it, and verify, which cannot use it, names it and the reason.
TEST_F(OstrelCliTest, CrlWithDifferingSignatureAlgorithmsIsRefused) {
  // All commands below use the same CA and index path, so the two altered lists and the sound one
  // at the end differ in nothing but the list.
  const std::string ca = Fixture("ca.pem");
  tool_test::WriteText(Path("serials.txt"), "FF12\n0F\n");
  const std::string index = Path("made.idx");
  const std::string certs = Fixture("unlisted.pem") + " " + Fixture("signbyte.pem");
  for (const std::string& crl : {CliFixture("alg-parameters.crl"), CliFixture("alg-inner.crl")}) {
    SCOPED_TRACE(crl);
    for (const std::string& arguments :
         {"crl check --ca " + ca + " --crl " + crl + " FF12 0F",
          "crl check --ca " + ca + " --store map --crl " + crl + " FF12",
          "crl check --ca " + ca + " --crl " + crl + " < " + Path("serials.txt"),
          "crl check --json --ca " + ca + " --crl " + crl + " 0F",
          "crl show --ca " + ca + " " + crl, "crl index --ca " + ca + " -o " + index + " " + crl}) {
      SCOPED_TRACE(arguments);
      const Result r = Ostrel(arguments);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // The expected text ends in a newline, so the whole first line is compared, not just its
      // beginning.
      EXPECT_EQ(r.err.rfind("ostrel: " + crl +
                                ": not trusted: the CRL's signature algorithm differs from the one "
                                "inside its signed part\n",
                            0),
                0u)
          << r.err;
    }
    // A refused list must leave no index behind. This has to be checked before the end of the
    // test, where the sound CRL is indexed to the same path.
    EXPECT_FALSE(std::filesystem::exists(index));

    // Without --ca the list can still be shown, with status 0, and the mismatch is reported as a
    // property of it.
    const Result shown = Ostrel("crl show --json " + crl);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(cli_test::ReadJson(shown.out)["signature_algorithms_match"], "false");
    EXPECT_TRUE(
        Contains(Ostrel("crl show " + crl).out, "\nSignature algorithm inside the signed part: "));

    // Neither the unlisted certificate nor the listed one gets an answer from it.
    const Result verified = Ostrel("verify --json --ca " + ca + " --crl " + crl + " " + certs);
    EXPECT_EQ(verified.status, 1);
    const cli_test::JsonFields json = cli_test::ReadJson(verified.out);
    // The numbers follow the order in certs: 0 is the unlisted certificate, 1 is the listed FF12.
    // The problem names the CRL by the path given on the command line.
    for (const char* at : {"certificates.0.", "certificates.1."}) {
      SCOPED_TRACE(at);
      EXPECT_EQ(json.Text(std::string(at) + "verdict"), "unknown");
      EXPECT_EQ(json.Text(std::string(at) + "problem.code"), "crl_signature_algorithm_mismatch");
      EXPECT_EQ(json.Text(std::string(at) + "problem.crl"), crl);
    }
  }
  // The CRL both were made from passes the same commands.
  const std::string crl = Fixture("ca.crl");
  // The control for the refusals above: with this CRL the same CA, serial and commands succeed.
  EXPECT_EQ(Ostrel("crl check --ca " + ca + " --crl " + crl + " 0F").status, 0);
  EXPECT_EQ(Ostrel("crl index --ca " + ca + " -o " + index + " " + crl).status, 0);
  EXPECT_EQ(cli_test::ReadJson(Ostrel("crl show --json " + crl).out)["signature_algorithms_match"],
            "true");
  EXPECT_EQ(Ostrel("verify --ca " + ca + " --crl " + crl + " " + Fixture("unlisted.pem")).status,
            0);
}

// Every option of the command line, as the generated help of each command names it.
TEST_F(OstrelCliTest, EveryCommandHasGeneratedHelp) {
  struct Case {
    std::string command;
    // Written as the help prints them, with the short form first and the placeholder of the value
    // after the name, as in "-w,--wrap N".
    std::vector<std::string> names;  // options and subcommands the help lists
  };
  const Case cases[] = {
      {"",
       {"--raw", "-V,--version", "-h,--help", "hex", "base64", "cert", "crl", "verify", "cache"}},
      {"hex", {"encode", "decode"}},
      {"hex encode", {"--sep C", "--line-bytes N", "-o OUT", "FILE"}},
      {"hex decode", {"--sep C", "--line-bytes N", "-o OUT", "FILE"}},
      {"base64", {"encode", "decode"}},
      {"base64 encode", {"-w,--wrap N", "--crlf", "-o OUT", "FILE"}},
      {"base64 decode", {"-w,--wrap N", "--lenient", "-o OUT", "FILE"}},
      {"cert", {"show"}},
      {"cert show", {"--format FORMAT", "--sep TEXT", "--json", "--check", "FILE"}},
      {"crl", {"show", "check", "index", "fetch"}},
      {"crl show", {"--ca FILE", "--untrusted FILE", "--json", "--format FORMAT", "FILE"}},
      {"crl check",
       {"--crl FILE", "--ca FILE", "--untrusted FILE", "--store NAME", "--cache N", "--progress",
        "--no-progress", "--json", "--at TIME", "--allow-stale", "SERIAL"}},
      {"crl index",
       {"-o,--output FILE", "--ca FILE", "--at TIME", "--allow-stale", "--max-crl-size", "CRL"}},
      {"crl fetch",
       {"-o,--output FILE", "--fetch-timeout SECONDS", "--fetch-public-only", "--fetch-allow CIDR",
        "--max-crl-size SIZE", "URL"}},
      {"verify",
       {"--ca FILE", "--untrusted FILE", "--crl FILE", "--no-crl-check", "-v,--verbose", "--json",
        "--progress", "--no-progress", "--at TIME", "--host NAME", "--ip ADDRESS",
        "--email ADDRESS", "--purpose PURPOSE", "--key-usage NAME[,NAME]", "--max-depth",
        "--profile", "--each", "CERT"}},
      // verify's CRL indexes, size bound, fetching and cache.
      {"verify",
       {"--crl-index FILE", "--max-crl-size SIZE", "--fetch", "--fetch-timeout SECONDS",
        "--fetch-public-only", "--fetch-allow CIDR", "--cache-dir DIR", "--cache-max-age TIME",
        "--cache-size SIZE"}},
      {"cache", {"list", "clear"}},
      {"cache list", {"--cache-dir DIR"}},
      {"cache clear", {"--cache-dir DIR"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Result help = Ostrel(c.command + " --help");
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.err, "");
    // The space at the end keeps a command from matching a longer word: "crl show" must be
    // followed by a space in the usage line.
    const std::string usage = "Usage: ostrel " + c.command + (c.command.empty() ? "" : " ");
    EXPECT_TRUE(Contains(help.out, usage)) << help.out;
    for (const std::string& name : c.names) {
      // A line of its own, the name followed by its default ("=76") or description.
      const std::size_t at = help.out.find("\n  " + name);
      // The match starts at the newline, so 3 steps over it and the two spaces of indent, and the
      // length of the name leads to the character after it. For FILE that is at + 7. A name not
      // found gives a null character, which fails below. Only the first match is looked at, so a
      // name that also begins an earlier, longer entry would fail.
      const char after = at == std::string::npos ? '\0' : help.out[at + 3 + name.size()];
      EXPECT_TRUE(after == ' ' || after == '=') << name << "\n" << help.out;
    }
    // The short option and the help command must print the very same text as --help.
    EXPECT_EQ(Ostrel(c.command + " -h").out, help.out);
    EXPECT_EQ(Ostrel("help " + c.command).out, help.out);
  }
}

// A command line that names one family has only that family's options built; every other
// builds the whole tree (as "help COMMAND" and OSTREL_BUILD_ALL_COMMANDS do). Each
// command's help, and its usage errors, must not tell the two apart.
TEST_F(OstrelCliTest, CommandsBuiltAloneAnswerAsInTheWholeTree) {
  // Runs the same command line with the variable that has the whole tree built, as the reference
  // for the normal run.
  const auto whole = [](const std::string& arguments) {
    return tool_test::Run("OSTREL_BUILD_ALL_COMMANDS=1 LC_ALL=C.UTF-8 " + kTool + " " + arguments);
  };
  // The subcommands a help lists, each line "  NAME  description" under "Subcommands:".
  const auto subcommands = [](const std::string& help) {
    std::vector<std::string> names;
    std::size_t at = help.find("\nSubcommands:\n");
    if (at == std::string::npos) return names;
    // 14 is the length of the heading searched for, both its newlines included, so the position is
    // now the start of the first entry.
    at += 14;
    // The list ends at the first line without the two spaces of indent, or at the end of the text.
    // For a line starting "  hex  ", the name begins at offset 2 and ends before the next space,
    // at offset 5, which gives "hex".
    while (at < help.size() && help.compare(at, 2, "  ") == 0) {
      const std::size_t end = help.find(' ', at + 2);
      names.push_back(help.substr(at + 2, end - at - 2));
      at = help.find('\n', at);
      // The last line may lack a newline; going to the end of the text then stops the loop.
      at = at == std::string::npos ? help.size() : at + 1;
    }
    return names;
  };
  // The commands are found by walking the help texts, so a new one is covered without being added
  // here. The walk goes depth first from the top level; a command whose help lists no subcommands
  // adds nothing, which is how it comes to an end.
  std::vector<std::string> pending = subcommands(whole("--help").out);
  // With an empty list the loop would not run at all, and the test would pass without comparing
  // anything.
  ASSERT_FALSE(pending.empty());
  std::vector<std::string> visited;
  while (!pending.empty()) {
    const std::string path = pending.back();
    pending.pop_back();
    SCOPED_TRACE(path);
    const Result help = Ostrel(path + " --help");
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out, Ostrel("help " + path).out);
    EXPECT_EQ(help.out, whole(path + " --help").out);
    const std::vector<std::string> children = subcommands(help.out);
    // Builds the full path of the child, so "crl" with the child "check" is queued as "crl check".
    for (const std::string& child : children) pending.emplace_back(path).append(" ").append(child);
    visited.push_back(path);
    // Errors of usage (a missing operand or command, an unknown option, a missing value,
    // extra words) and the top level's options after the command.
    for (const char* tail :
         {"", " --no-such-option", " --at", " a b c d", " -- -a", " a -- -b",
          " --utc --no-such-option", " --raw -V", " --utc -h", " cache verify"}) {
      SCOPED_TRACE(tail);
      // Status, output and errors are compared between the two runs, not with fixed values: the
      // same tail is a usage error for one command and may be valid for another.
      const Result alone = Ostrel(path + tail);
      const Result all = whole(path + tail);
      EXPECT_EQ(alone.status, all.status);
      EXPECT_EQ(alone.out, all.out);
      EXPECT_EQ(alone.err, all.err);
    }
  }
  // The walk reached the commands under the families too.
  for (const char* path : {"hex decode", "crl check", "cache clear"}) {
    // Guards the walk itself: if the help of the families no longer had the heading that is
    // searched for, their commands would drop out without a failure.
    EXPECT_NE(std::find(visited.begin(), visited.end(), path), visited.end()) << path;
  }
}

TEST_F(OstrelCliTest, VersionNamesToolLibraryAndOpenssl) {
  // OpenSSL's command line tool supplies the expected version, so no number has to be kept up to
  // date here.
  const std::string openssl = tool_test::Run("openssl version").out;
  // "OpenSSL 3.0.19 27 Jan 2026 (Library: OpenSSL 3.0.19 27 Jan 2026)": the library part is
  // the libcrypto that runs, the one ostrel loads too.
  const std::size_t library = openssl.find("(Library: ");
  // 10 is the length of "(Library: ", so the text kept runs from after it to the closing bracket.
  // Where the output has no such part, the first line is used whole.
  const std::string in_use =
      library == std::string::npos
          ? openssl.substr(0, openssl.find('\n'))
          : openssl.substr(library + 10, openssl.find(')', library) - library - 10);
  // The last form gives the option after a command that lacks its required --crl: the version is
  // printed all the same, with status 0.
  for (const char* option : {"--version", "-V", "crl check -V"}) {
    SCOPED_TRACE(option);
    const Result r = Ostrel(option);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(std::string("ostrel ") + OSTREL_EXPECTED_VERSION + "\n", 0), 0u) << r.out;
    EXPECT_TRUE(Contains(r.out, std::string("\nlibrary: CommonDll9 ") + OSTREL_EXPECTED_VERSION +
                                    ", SONAME " + OSTREL_EXPECTED_SONAME + ", loaded from /"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "\nOpenSSL: " + in_use)) << r.out << openssl;
  }
  // The library named is the file loaded, found under its SONAME.
  const Result r = Ostrel("--version");
  // 12 is the length of "loaded from ", so the path runs from there to the end of its line.
  const std::size_t from = r.out.find("loaded from ") + 12;
  const std::string loaded = r.out.substr(from, r.out.find('\n', from) - from);
  EXPECT_TRUE(std::filesystem::is_regular_file(loaded)) << loaded;
  // Compares the files, not the spelling of their paths, so a library reached through a symbolic
  // link under its SONAME still counts as the same file.
  EXPECT_TRUE(std::filesystem::equivalent(loaded, OSTREL_LIBRARY_FILE)) << loaded;
}

TEST_F(OstrelCliTest, UsageErrorsNameTheProblemAndTheHelp) {
  struct Case {
    std::string arguments;
    // Matched as a prefix, so it may stop early. "crl: a command is needed: show, check" leaves
    // out the other subcommands, and "hex encode: " leaves the rest of the wording open.
    std::string message;  // the error line, after "ostrel: "
    std::string help;     // the command whose help the hint names
  };
  const std::string crl = Fixture("ca.crl");
  // Errors that arise within a command begin with its full name, and the hint leads to that
  // command's help; only an unknown top-level command points to the tool's own. The clash of
  // --json and --progress is reported although verify is given a CRL in place of a certificate, so
  // it is found before that file is judged.
  const Case cases[] = {
      {"frobnicate", "unknown command 'frobnicate'", "ostrel"},
      {"--frob crl show " + crl, "crl show: The following argument was not expected: --frob",
       "ostrel crl show"},
      {"crl", "crl: a command is needed: show, check", "ostrel crl"},
      {"crl list", "crl: unknown command 'list'", "ostrel crl"},
      {"hex", "hex: a command is needed: encode, decode", "ostrel hex"},
      {"cert show", "cert show: FILE is required", "ostrel cert show"},
      {"crl show", "crl show: FILE is required", "ostrel crl show"},
      {"crl show " + crl + " " + crl, "crl show: ", "ostrel crl show"},
      {"crl show --ca", "crl show: --ca", "ostrel crl show"},
      {"crl check 01", "crl check: --crl is required", "ostrel crl check"},
      {"crl check --crl " + crl + " --store", "crl check: --store", "ostrel crl check"},
      {"crl check --crl " + crl + " --store tree", "crl check: --store: tree", "ostrel crl check"},
      {"crl check --crl " + crl + " --cache -1 01", "crl check: --cache: ", "ostrel crl check"},
      {"crl check --json --progress --crl " + crl + " 01",
       "crl check: --progress cannot be used with --json", "ostrel crl check"},
      {"verify", "verify: CERT is required", "ostrel verify"},
      {"verify --untrusted", "verify: --untrusted", "ostrel verify"},
      {"verify --json --progress " + crl, "verify: --progress cannot be used with --json",
       "ostrel verify"},
      {"hex encode --sep ab", "hex encode: --sep: takes one character, not 'ab'",
       "ostrel hex encode"},
      {"hex encode --line-bytes many", "hex encode: ", "ostrel hex encode"},
      {"hex decode a b", "hex decode: ", "ostrel hex decode"},
      {"base64 encode -w", "base64 encode: --wrap", "ostrel base64 encode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result r = Ostrel(c.arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("ostrel: " + c.message, 0), 0u) << r.err;
    EXPECT_TRUE(Contains(r.err, "\nTry '" + c.help + " --help'.\n")) << r.err;
  }
  // Without a command: the help, on standard error.
  const Result bare = Ostrel("");
  // The text is the same as that of --help, but asking for nothing is an error: status 2, with
  // standard output left empty for callers that read it.
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.err, Ostrel("--help").out);
}

}  // namespace
