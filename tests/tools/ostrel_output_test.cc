// What every command shares about its output: write errors of standard output, times
// in local time with their offset or in UTC, error lines in words with the library's
// code.

#include <gtest/gtest.h>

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

// Both values come from macros set by the build and are pasted unquoted into shell command lines,
// so neither path may contain a space or another character the shell treats specially.
const std::string kTool = OSTREL_TOOL;
const std::string kSamples = OSTREL_SAMPLES;

// Assignments in `environment` land between LC_ALL and the tool, so the shell applies them to this
// one process; an empty string just leaves an extra space. As the shell parses `arguments` too, a
// caller can append redirections such as "> /dev/full" or "< file".
Result Ostrel(const std::string& environment, const std::string& arguments) {
  return tool_test::Run("LC_ALL=C.UTF-8 " + environment + " " + kTool + " " + arguments);
}

bool IsAscii(const std::string& text) {
  for (const char c : text) {
    // Plain char may be signed, in which case a byte such as 0xD6 would be negative and slip under
    // 0x80; the cast compares the byte's value.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

class OstrelOutputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cli_test::CliFixtureDir(); }

  void SetUp() override {
    // The process ID keeps test processes that run at the same time out of each other's files.
    // Tests within one process reuse the same name, which works because TearDown removes the
    // folder before the next SetUp.
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_output_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(OstrelOutputTest, AFullStandardOutputIsAnErrorOfEveryCommand) {
  // The string ends with a space so that the certificate's path can be appended directly. It
  // carries a CRL for the leaf's issuer and one for the intermediate's.
  const std::string trust = "--ca " + kSamples + "/root.pem --untrusted " + kSamples +
                            "/intermediate.pem --crl " + kSamples + "/intermediate.crl --crl " +
                            kSamples + "/root.crl ";
  const std::string crl = kSamples + "/intermediate.crl";
  tool_test::WriteText(Path("bytes"), "abc");
  // The expected statuses include both 0 and 1 (serial 1001 and revoked.pem are revoked), which
  // shows that a write error replaces either verdict.
  const struct {
    std::string arguments;
    int status;  // with the output written to /dev/null
  } cases[] = {
      {"cert show " + kSamples + "/valid.pem", 0},
      {"cert show --json " + kSamples + "/valid.pem", 0},
      {"crl show " + crl, 0},
      {"crl show --json " + crl, 0},
      {"crl check --crl " + crl + " 1000", 0},
      {"crl check --crl " + crl + " 1001", 1},
      {"crl check --json --crl " + crl + " 1000", 0},
      {"verify " + trust + kSamples + "/valid.pem", 0},
      {"verify -v " + trust + kSamples + "/revoked.pem", 1},
      {"verify --json " + trust + kSamples + "/valid.pem", 0},
      {"hex encode " + Path("bytes"), 0},
      {"base64 encode " + Path("bytes"), 0},
      {"--help", 0},
      {"--version", 0},
  };
  // Each command runs twice. The run to /dev/null proves that the command works and gives its
  // usual status, so the failure in the second run can be put down to the output alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result fine = Ostrel("", c.arguments + " > /dev/null");
    EXPECT_EQ(fine.status, c.status) << fine.err;
    EXPECT_FALSE(Contains(fine.err, "standard output")) << fine.err;
    // Linux fails each write to /dev/full with "no space left on device". Small outputs may sit in
    // a buffer until the end, so a tool that ignored the result of its last flush would still
    // return 0 or 1 here.
    const Result full = Ostrel("", c.arguments + " > /dev/full");
    EXPECT_EQ(full.status, 2);
    // The codec commands name the output and its problem as their -o FILE would be.
    EXPECT_TRUE(Contains(full.err, "ostrel: standard output: write error") ||
                Contains(full.err, "ostrel: standard output: no space left: "))
        << full.err;
  }
  // Piped serials answered one line at a time, each flushed as it is answered.
  const Result piped = tool_test::Run("printf '1000\\n1001\\n' | LC_ALL=C.UTF-8 " + kTool +
                                      " crl check --crl " + crl + " > /dev/full");
  // A pipeline's status is that of its last command, here the tool. Serial 1001 is revoked and
  // would give 1 with a working output, so 2 can come only from the write error.
  EXPECT_EQ(piped.status, 2);
  EXPECT_TRUE(Contains(piped.err, "standard output: write error")) << piped.err;
}

TEST_F(OstrelOutputTest, TimesShowTheirOffsetOrUtc) {
  const std::string seasons = CliFixture("seasons.crl");
  const std::string dst = CliFixture("dst.crl");
  // Several cases below read dst.idx, so the test stops here if the index cannot be built.
  ASSERT_EQ(Ostrel("", "crl index --ca " + Fixture("ca.pem") + " -o " + Path("dst.idx") + " " + dst)
                .status,
            0);
  tool_test::WriteText(Path("serials"), "01\n02\n");
  // The two revocations are an hour apart but fall on the same wall clock time: 05:30 UTC less
  // four hours and 06:30 UTC less five hours are both 01:30. Only the offset tells them apart, so
  // these lines are compared with it. The same pair is expected from the CRL, from its index and
  // with serials read from standard input.
  const std::vector<std::string> repeated = {
      "01: revoked on 2025-11-02 01:30:00 -04:00 (keyCompromise)\n",
      "02: revoked on 2025-11-02 01:30:00 -05:00 (superseded)\n"};
  // `shown` holds pieces that must occur somewhere in standard output, not the whole of it, so a
  // case may list just the lines it is about. Status 1 marks the cases where a certificate or
  // serial is revoked.
  const struct {
    std::string environment;
    std::string arguments;
    std::vector<std::string> shown;
    int status;
  } cases[] = {
      {"TZ=America/New_York",
       "crl show " + seasons,
       {"01 2025-01-15 07:00:00 -05:00 keyCompromise\n",
        "02 2025-07-01 08:00:00 -04:00 superseded\n"},
       0},
      {"TZ=Asia/Kolkata",
       "crl show " + seasons,
       {"01 2025-01-15 17:30:00 +05:30 keyCompromise\n"},
       0},
      {"TZ=America/New_York",
       "--utc crl show " + seasons,
       {"01 2025-01-15 12:00:00 +00:00 keyCompromise\n",
        "02 2025-07-01 12:00:00 +00:00 superseded\n"},
       0},
      {"TZ=America/New_York",
       "crl show " + seasons + " --utc",
       {"01 2025-01-15 12:00:00 +00:00 keyCompromise\n"},
       0},
      {"TZ=America/New_York",
       "crl check --crl " + seasons + " 02",
       {"02: revoked on 2025-07-01 08:00:00 -04:00 (superseded)\n"},
       1},
      // The hour repeated in New York when daylight saving ends: UTC tells the two apart.
      {"TZ=America/New_York",
       "--utc crl show " + CliFixture("dst.crl"),
       {"01 2025-11-02 05:30:00 +00:00 keyCompromise\n",
        "02 2025-11-02 06:30:00 +00:00 superseded\n"},
       0},
      // In local time, each instant of that hour with its own offset: from the list, its
      // index and standard input, and in verify's verdicts.
      {"TZ=America/New_York",
       "crl show " + dst,
       {"01 2025-11-02 01:30:00 -04:00 keyCompromise\n",
        "02 2025-11-02 01:30:00 -05:00 superseded\n"},
       0},
      {"TZ=America/New_York",
       "crl show " + CliFixture("dst-update.crl"),
       {"This update: 2025-11-02 01:30:00 -05:00\n"},
       0},
      {"TZ=America/New_York", "crl check --crl " + dst + " 01 02", repeated, 1},
      {"TZ=America/New_York", "crl check --crl-index " + Path("dst.idx") + " 01 02", repeated, 1},
      {"TZ=America/New_York", "crl check --crl-index " + Path("dst.idx") + " < " + Path("serials"),
       repeated, 1},
      {"TZ=America/New_York",
       "verify --ca " + Fixture("ca.pem") + " --crl " + CliFixture("dst.crl") + " " +
           CliFixture("dst-01.pem"),
       {"revoked on 2025-11-02 01:30:00 -04:00 (keyCompromise)\n"},
       1},
      {"TZ=America/New_York",
       "verify -v --ca " + Fixture("ca.pem") + " --crl " + CliFixture("dst.crl") + " " +
           CliFixture("dst-02.pem"),
       {"REVOKED: revoked on 2025-11-02 01:30:00 -05:00 (superseded)\n",
        "-05:00: revoked on 2025-11-02 01:30:00 -05:00 (superseded), from CRL\n"},
       1},
      // The path's validity periods, from the certificates' own times.
      {"TZ=America/New_York",
       "verify -v --no-crl-check --ca " + kSamples + "/root.pem --untrusted " + kSamples +
           "/intermediate.pem " + kSamples + "/valid.pem",
       {"valid 2024-12-31 19:00:00 -05:00 to 2124-12-31 18:59:59 -05:00"},
       0},
      {"TZ=America/New_York",
       "--utc verify -v --no-crl-check --ca " + kSamples + "/root.pem --untrusted " + kSamples +
           "/intermediate.pem " + kSamples + "/valid.pem",
       {"valid 2025-01-01 00:00:00 +00:00 to 2124-12-31 23:59:59 +00:00"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment + " " + c.arguments);
    const Result r = Ostrel(c.environment, c.arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Most pieces end in a newline, which also pins the end of the line: nothing may follow the
    // reason.
    for (const std::string& shown : c.shown) EXPECT_TRUE(Contains(r.out, shown)) << r.out;
  }
  // JSON stays RFC 3339 in UTC with --utc too.
  const cli_test::JsonFields json =
      cli_test::ReadJson(Ostrel("TZ=America/New_York", "--utc crl show --json " + seasons).out);
  ASSERT_TRUE(json.parsed) << json.error;
  // Entries count from 0, so this is serial 02. In text the same instant is 08:00:00 -04:00 in New
  // York; the quotes are part of the expected value because fields are compared as JSON text.
  EXPECT_EQ(json["entries.1.revocation_date"], "\"2025-07-01T12:00:00Z\"");
}

TEST_F(OstrelOutputTest, ErrorLinesNameTheFileTheProblemAndTheLibraryCode) {
  // The explicit length of 12 takes in the literal's closing zero byte: six header bytes, the five
  // of " junk" and that zero. The header opens a DER SEQUENCE whose four length bytes claim far
  // more data than the file has.
  tool_test::WriteText(Path("junk.bin"), std::string("\x30\x84\xff\xff\xff\xff junk", 12));
  tool_test::WriteText(Path("empty"), "");
  std::filesystem::create_directories(Path("folder"));
  const std::string junk = Path("junk.bin");
  // The text between `start` and `end` is left open, so the wording of the problem can change
  // without touching the table; the file, the kind of problem and the code cannot.
  const struct {
    std::string arguments;
    std::string start;  // the error line's start, after "ostrel: "
    std::string end;    // and its end
  } cases[] = {
      {"cert show " + junk, junk + ": not a certificate: ", " (error -10007)\n"},
      {"cert show " + Path("empty"), Path("empty") + ": not a certificate: ", " (error -10007)\n"},
      {"crl show " + junk, junk + ": not a CRL: ", " (error -10012)\n"},
      {"crl check --crl " + junk + " 01", junk + ": not a CRL: ", " (error -10012)\n"},
      {"verify --crl " + junk + " " + kSamples + "/valid.pem",
       junk + ": not a CRL: ", " (error -10012)\n"},
      {"cert show " + Path("folder"), Path("folder") + ": cannot read: ", "\n"},
      {"cert show " + Path("missing"),
       Path("missing") + ": cannot read: ", "No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result r = Ostrel("", c.arguments);
    EXPECT_EQ(r.status, 2);
    // Taking the last "ostrel: " skips anything printed earlier and leaves one message with its
    // newline, which is why the expected ends include "\n".
    const std::string line = r.err.substr(r.err.rfind("ostrel: "));
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(line.rfind("ostrel: " + c.start, 0), 0u) << r.err;
    // The sizes are unsigned: with a line shorter than the expected end, the subtraction below
    // would wrap round and substr would throw.
    ASSERT_GE(line.size(), c.end.size());
    EXPECT_EQ(line.substr(line.size() - c.end.size()), c.end) << r.err;
    // Words, not the library's GBK or its Chinese: nothing outside ASCII here.
    EXPECT_TRUE(IsAscii(r.err)) << r.err;
  }
}

}  // namespace
