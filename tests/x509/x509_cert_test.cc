// X509Cert's rendering and validity check, through a fake certificate module.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Certificate.h"
#include "OstrelSDK/Common/Exception.h"
#include "test_util.h"

namespace OstrelSDK {
namespace Common {
namespace {

using testing_util::ExpectThrowsItem;

// A certificate whose values are set by the test; it records the order of the calls.
class FakeCert : public X509Cert {
 public:
  void Decode(const std::vector<unsigned char>&) override {}
  std::vector<unsigned char> GetEncoded() const override { return {}; }
  std::string GetSignatureAlgorithm() const override { return "sha256WithRSAEncryption"; }
  std::string GetEncodedText() const override { return Log("text"), encoded_text; }
  int GetVersion() const override { return Log("version"), version; }
  std::string GetSerialNumber(int form) const override {
    Log("serial " + std::to_string(form));
    return serial;
  }
  std::vector<unsigned char> GetPublicKey() const override { return Log("key"), key; }
  Date GetNotBefore() const override { return Log("before"), not_before; }
  Date GetNotAfter() const override { return Log("after"), not_after; }
  DN GetIssuer() const override { return Log("issuer"), issuer; }
  DN GetSubject() const override { return Log("subject"), subject; }
  std::vector<X509Extenstion> GetExtensions() const override { return {}; }

  int version = 2;
  std::string serial = "0A1B";
  std::vector<unsigned char> key = {0x30, 0x0D};
  Date not_before{2020, 1, 1, 0, 0, 0};
  Date not_after{2030, 12, 31, 23, 59, 59};
  DN issuer;
  DN subject;
  std::string encoded_text = "-----BEGIN CERTIFICATE-----";
  mutable std::vector<std::string> calls;

 private:
  void Log(const std::string& call) const { calls.push_back(call); }
};

const std::string kVersion = "\xb0\xe6\xb1\xbe: ";
const std::string kSerial = "\xd0\xf2\xc1\xd0\xba\xc5: ";
const std::string kBefore = "\xc6\xf0\xca\xbc\xc8\xd5\xc6\xda: ";
const std::string kAfter = "\xd6\xd5\xd6\xb9\xc8\xd5\xc6\xda: ";
const std::string kIssuer = "\xc7\xa9\xb7\xa2\xd5\xdf: ";
const std::string kSubject = "\xd6\xf7\xcc\xe2: ";
const std::string kKey = "\xb9\xab\xd4\xbf:";
const std::string kEncoded = "\xd6\xa4\xca\xe9\xb1\xe0\xc2\xeb:";

class X509CertTest : public testing::Test {
 protected:
  void SetUp() override {
    cert.issuer.CN = "Root CA";
    cert.issuer.C = "CN";
    cert.subject.CN = "Alice";
  }
  FakeCert cert;
};

TEST_F(X509CertTest, RendersEightEntriesInOrder) {
  EXPECT_EQ(cert.ToString("\n"),
            kVersion + "3\n" + kSerial + "0A1B\n" + kBefore + "2020-01-01 00:00:00\n" + kAfter +
                "2030-12-31 23:59:59\n" + kIssuer + "CN=Root CA,C=CN\n" + kSubject + "CN=Alice\n" +
                kKey + "\n30:0D\n" + kEncoded + "\n-----BEGIN CERTIFICATE-----\n");
  EXPECT_EQ(cert.calls, (std::vector<std::string>{"version", "serial 1", "before", "after",
                                                  "issuer", "subject", "key", "text"}));
}

TEST_F(X509CertTest, EmptySeparatorAndEmptyKey) {
  cert.key.clear();
  cert.version = 0;
  EXPECT_EQ(cert.ToString(""), kVersion + "1" + kSerial + "0A1B" + kBefore + "2020-01-01 00:00:00" +
                                   kAfter + "2030-12-31 23:59:59" + kIssuer + "CN=Root CA,C=CN" +
                                   kSubject + "CN=Alice" + kKey + kEncoded +
                                   "-----BEGIN CERTIFICATE-----");
  EXPECT_NE(cert.ToString("|").find(kKey + "||" + kEncoded), std::string::npos);
}

TEST_F(X509CertTest, LongKeySpansHexLines) {
  cert.key.assign(45, 0xAB);
  const std::string text = cert.ToString("\n");
  std::string line;
  for (int i = 0; i < 20; ++i) line += i == 0 ? "AB" : ":AB";
  const std::string key_text = line + "\r\n" + line + "\r\nAB:AB:AB:AB:AB";
  EXPECT_NE(text.find(kKey + "\n" + key_text + "\n" + kEncoded), std::string::npos);
}

TEST_F(X509CertTest, VersionPlusOneDoesNotOverflow) {
  cert.version = INT_MAX;
  EXPECT_EQ(cert.ToString("\n").substr(0, kVersion.size() + 11), kVersion + "2147483648\n");
  cert.version = -1;
  EXPECT_EQ(cert.ToString("\n").substr(0, kVersion.size() + 2), kVersion + "0\n");
}

TEST_F(X509CertTest, ExceptionFromModulePassesThrough) {
  class Broken : public FakeCert {
   public:
    DN GetSubject() const override { throw OstrelException(OstrelException::CERTFORMAT); }
  } broken;
  ExpectThrowsItem([&] { broken.ToString("\n"); }, OstrelException::CERTFORMAT);
}

struct ValidityCase {
  const char* name;
  Date date;
  bool valid;
  bool asks_end;
};

const ValidityCase kValidityCases[] = {
    {"AtStart", Date(2020, 1, 1, 0, 0, 0), true, true},
    {"AtEnd", Date(2030, 12, 31, 23, 59, 59), true, true},
    {"Inside", Date(2025, 6, 1), true, true},
    {"SecondBeforeStart", Date(2019, 12, 31, 23, 59, 59), false, false},
    {"SecondAfterEnd", Date(2031, 1, 1, 0, 0, 0), false, true},
};

class ValidityTest : public X509CertTest, public testing::WithParamInterface<ValidityCase> {};

TEST_P(ValidityTest, BoundsInclusiveToTheSecond) {
  const ValidityCase& c = GetParam();
  if (c.valid) {
    EXPECT_NO_THROW(cert.checkValidity(c.date));
  } else {
    ExpectThrowsItem([&] { cert.checkValidity(c.date); }, OstrelException::CERTEXPIRED);
  }
  const bool asked_end =
      std::find(cert.calls.begin(), cert.calls.end(), "after") != cert.calls.end();
  EXPECT_EQ(asked_end, c.asks_end);
}

INSTANTIATE_TEST_SUITE_P(Table, ValidityTest, testing::ValuesIn(kValidityCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X509CertTest, StartAfterEndFailsEveryCheck) {
  cert.not_before = Date(2030, 1, 1);
  cert.not_after = Date(2020, 1, 1);
  for (const Date& d : {Date(2019, 1, 1), Date(2025, 1, 1), Date(2031, 1, 1), Date(2030, 1, 1)}) {
    ExpectThrowsItem([&] { cert.checkValidity(d); }, OstrelException::CERTEXPIRED);
  }
}

TEST_F(X509CertTest, CheckAgainstNow) {
  cert.not_before = Date(2000, 1, 1);
  cert.not_after = Date(9999, 1, 1);
  EXPECT_NO_THROW(cert.checkValidity());
  cert.not_after = Date(2001, 1, 1);
  ExpectThrowsItem([&] { cert.checkValidity(); }, OstrelException::CERTEXPIRED);
}

}  // namespace
}  // namespace Common
}  // namespace OstrelSDK
