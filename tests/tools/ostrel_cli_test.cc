// The ostrel command line: answers and exit statuses on the sample PKI and on fixtures,
// and clear errors on bad input.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_test_util.h"

namespace {

using tool_test::Fixture;
using tool_test::Result;

const std::string kTool = OSTREL_TOOL;
const std::string kSamples = OSTREL_SAMPLES;

Result Ostrel(const std::string& arguments) {
  return tool_test::Run("LC_ALL=C.UTF-8 " + kTool + " " + arguments);
}

class OstrelCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tool_test::FixtureDir(); }

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_cli_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(OstrelCliTest, VerifyShowsTheThreeOutcomesOfTheSamplePki) {
  const std::string trust = "--ca " + kSamples + "/root.pem --untrusted " + kSamples +
                            "/intermediate.pem --crl " + kSamples + "/root.crl --crl " + kSamples +
                            "/intermediate.crl ";
  const Result r = Ostrel("verify " + trust + kSamples + "/valid.pem " + kSamples +
                          "/revoked.pem " + kSamples + "/on-hold.pem " + kSamples + "/expired.pem");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.out, "valid.pem: CN=valid,O=Ostrel Sample,C=CN (serial 1000): OK"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "revoked.pem: CN=revoked,O=Ostrel Sample,C=CN (serial 1001): "
                              "REVOKED: revoked on "));
  EXPECT_TRUE(Contains(r.out, "(keyCompromise)"));
  EXPECT_TRUE(Contains(r.out, "(certificateHold)"));
  EXPECT_TRUE(Contains(r.out, "expired.pem: CN=expired,O=Ostrel Sample,C=CN (serial 1003): "
                              "INVALID: expired on "));
  EXPECT_EQ(r.err, "");

  const Result good = Ostrel("verify " + trust + kSamples + "/valid.pem");
  EXPECT_EQ(good.status, 0) << good.err;

  // A certificate of another issuer is not covered by these CRLs.
  const Result other = Ostrel("verify " + trust + "--ca " + Fixture("ca.pem") + " " +
                              Fixture("ec256.pem"));
  EXPECT_EQ(other.status, 1);
  EXPECT_TRUE(Contains(other.out, "UNKNOWN: no CRL from CN=Fixture Root,O=Fixture CA,C=CN"))
      << other.out;
}

TEST_F(OstrelCliTest, AnOutOfDateCrlAnswersOnlyRevocations) {
  const std::string stale = Fixture("stale.crl");
  const std::string ca = "--ca " + Fixture("ca.pem") + " ";
  const Result both = Ostrel("verify " + ca + "--crl " + stale + " " + Fixture("signbyte.pem") +
                             " " + Fixture("unlisted.pem"));
  EXPECT_EQ(both.status, 1);
  EXPECT_TRUE(Contains(both.out, "(serial FF12): REVOKED: revoked on ")) << both.out;
  EXPECT_TRUE(Contains(both.out, "(serial 0F): UNKNOWN: the CRL " + stale +
                                     " is out of date (next update 2020-"));
  EXPECT_TRUE(Contains(both.err, "warning: " + stale + ": the CRL's next update (")) << both.err;

  const Result fresh =
      Ostrel("verify " + ca + "--crl " + Fixture("ca.crl") + " " + Fixture("unlisted.pem"));
  EXPECT_EQ(fresh.status, 0) << fresh.out;
  EXPECT_EQ(fresh.err, "");

  const Result check = Ostrel("crl check --crl " + stale + " 0F");
  EXPECT_EQ(check.status, 0);
  EXPECT_TRUE(Contains(check.out, "0F: not listed"));
  EXPECT_TRUE(Contains(check.err, "has passed; its answers may be out of date"));
}

TEST_F(OstrelCliTest, CrlCheckAnswersInEveryStoreWithAndWithoutCache) {
  for (const char* store : {"simple", "sorted", "map"}) {
    for (const char* cache : {"0", "2"}) {
      SCOPED_TRACE(std::string(store) + " cache " + cache);
      const std::string command = "crl check --crl " + Fixture("ca.crl.der") + " --store " +
                                  store + " --cache " + cache;
      const Result listed = Ostrel(command + " ff:12 '00 80' 0x0d 0F 0f");
      EXPECT_EQ(listed.status, 1) << listed.err;
      EXPECT_TRUE(Contains(listed.out, "FF12: revoked on ")) << listed.out;
      EXPECT_TRUE(Contains(listed.out, "(cACompromise)\n80: revoked on "));
      EXPECT_TRUE(Contains(listed.out, "(unspecified)\n0D: removed from CRL on "));
      EXPECT_TRUE(Contains(listed.out, "0F: not listed\n0F: not listed\n"));

      const Result clean = Ostrel(command + " 0f 0d 1234");
      EXPECT_EQ(clean.status, 0) << clean.out;
    }
  }
  tool_test::WriteText(Path("serials.txt"), "7f:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10:11:12:13\n\n0e\r\n");
  const Result piped =
      tool_test::Run(kTool + " crl check --crl " + Fixture("ca.crl") + " < " + Path("serials.txt"));
  EXPECT_EQ(piped.status, 1);
  EXPECT_TRUE(Contains(piped.out, "7F0102030405060708090A0B0C0D0E0F10111213: revoked on "));
  EXPECT_TRUE(Contains(piped.out, "(affiliationChanged)\n0E: revoked on "));
  EXPECT_FALSE(Contains(piped.out, "#")) << "no progress bar when piped";

  const Result bad = Ostrel("crl check --crl " + Fixture("ca.crl") + " 01 xyz");
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(Contains(bad.err, "'xyz': not a serial number"));
  EXPECT_TRUE(Contains(bad.out, "01: revoked on "));
}

TEST_F(OstrelCliTest, ProgressBarOnRequest) {
  const Result r = Ostrel("crl check --progress --crl " + Fixture("ca.crl") + " 01");
  EXPECT_TRUE(Contains(r.out, "Loading 9 CRL entries\n ALL\t# # # # # # # # # # # # # # # # # # # # "
                              "[100%]\n NOW\t# # # # # # # # # # # # # # # # # # # # [100%]\n01: "))
      << r.out;
}

TEST_F(OstrelCliTest, CrlShowListsEveryEntry) {
  const Result r = Ostrel("crl show " + Fixture("ca.crl"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Issuer: CN=Fixture Root,C=CN,O=Fixture CA\n"));
  EXPECT_TRUE(Contains(r.out, "Entries: 9\n"));
  EXPECT_TRUE(Contains(r.out, "\n0C ")) << r.out;
  EXPECT_TRUE(Contains(r.out, " certificateHold\n"));
  EXPECT_TRUE(Contains(r.out, " removeFromCRL\n"));
}

TEST_F(OstrelCliTest, CertShowRendersInTheTerminalCharsetOrRaw) {
  const Result r = Ostrel("cert show " + Fixture("rsa2048.pem"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "版本: 1\n序列号: 01\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "CN=张三,"));
  EXPECT_TRUE(Contains(r.out, "Validity: valid now\n"));

  const Result raw = Ostrel("--raw cert show --sep '|' " + Fixture("rsa2048.pem"));
  EXPECT_TRUE(Contains(raw.out, "\xB0\xE6\xB1\xBE: 1|")) << raw.out;
  EXPECT_TRUE(Contains(raw.out, "CN=\xD5\xC5\xC8\xFD,"));

  const Result expired = Ostrel("cert show " + kSamples + "/expired.pem");
  EXPECT_EQ(expired.status, 1);
  EXPECT_TRUE(Contains(expired.out, "Validity: expired on 2021-01-01 "));
}

TEST_F(OstrelCliTest, BadInputExitsTwoNamingTheFile) {
  const std::string good = tool_test::ReadText(Fixture("ca.crl.der"));
  std::string broken_pem = tool_test::ReadText(Fixture("ca.crl"));
  broken_pem[broken_pem.find('\n') + 5] = '!';
  std::string cert_pem = tool_test::ReadText(Fixture("ec256.pem"));
  cert_pem[cert_pem.find('\n') + 5] = '!';
  std::string noise;
  for (int i = 0; i < 512; ++i) noise.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  tool_test::WriteText(Path("truncated.der"), good.substr(0, good.size() / 3));
  tool_test::WriteText(Path("broken.pem"), broken_pem);
  tool_test::WriteText(Path("broken-cert.pem"), cert_pem);
  tool_test::WriteText(Path("empty"), "");
  tool_test::WriteText(Path("noise.bin"), noise);
  std::filesystem::create_directories(Path("folder"));

  const std::string cert = Fixture("ec256.pem");
  const std::string crl = Fixture("ca.crl");
  for (const char* name : {"truncated.der", "broken.pem", "empty", "noise.bin", "folder", "missing"}) {
    const std::string bad = Path(name);
    for (const std::string& arguments :
         {"crl show " + bad, "crl check --crl " + bad + " 01", "verify --crl " + bad + " " + cert,
          "cert show " + bad, "verify --crl " + crl + " " + bad}) {
      SCOPED_TRACE(arguments);
      const Result r = Ostrel(arguments);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("ostrel: " + bad + ": ", 0), 0u) << r.err;
      EXPECT_FALSE(Contains(r.err, "terminate")) << r.err;
    }
  }
  const Result broken_cert = Ostrel("cert show " + Path("broken-cert.pem"));
  EXPECT_EQ(broken_cert.status, 2);
  EXPECT_TRUE(Contains(broken_cert.err, "broken-cert.pem: ")) << broken_cert.err;
}

TEST_F(OstrelCliTest, UsageErrorsExitTwo) {
  for (const char* arguments :
       {"", "frobnicate", "crl", "crl check 01", "crl check --crl", "verify --crl x",
        "crl check --store tree --crl x 01", "crl check --cache -1 --crl x 01", "cert show",
        "cert sign x", "hex encode --line-bytes many"}) {
    SCOPED_TRACE(arguments);
    const Result r = Ostrel(arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("ostrel: ", 0) == 0 || r.err.rfind("Usage: ", 0) == 0, true) << r.err;
  }
}

TEST_F(OstrelCliTest, HexAndBase64RoundTripEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  tool_test::WriteText(Path("all.bin"), bytes);
  for (const char* coding : {"hex", "base64"}) {
    SCOPED_TRACE(coding);
    const Result encoded =
        Ostrel(std::string(coding) + " encode -o " + Path("all.txt") + " " + Path("all.bin"));
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const Result decoded = tool_test::Run(kTool + " " + coding + " decode < " + Path("all.txt"));
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out, bytes);
  }
  EXPECT_EQ(Ostrel("hex encode --sep : " + Path("all.bin")).out.substr(0, 12), "00:01:02:03:");
  const Result bad = tool_test::Run("printf '0g' | " + kTool + " hex decode");
  EXPECT_EQ(bad.status, 2);
}

}  // namespace
