// X509CRLEntry and serial normalisation (PreAdjust).

#include <gtest/gtest.h>

#include <string>

#include "OstrelSDK/Common/Revocation.h"
#include "test_util.h"

namespace OstrelSDK {
namespace Common {
namespace {

using testing_util::Entry;

TEST(X509CRLEntry, DefaultIsEmpty) {
  const X509CRLEntry e;
  EXPECT_TRUE(e.Empty());
  EXPECT_FALSE(e.IsRevoked());
  EXPECT_EQ(e.reasonCode, 0);
  EXPECT_EQ(e.revocationDate.ToString(), "1990-01-01 00:00:00");
}

TEST(X509CRLEntry, ReasonCodes) {
  EXPECT_EQ(X509CRLEntry::REASONCODE_UNSPECIFIED, 0);
  EXPECT_EQ(X509CRLEntry::REASONCODE_KEY_COMPROMISE, 1);
  EXPECT_EQ(X509CRLEntry::REASONCODE_CA_COMPROMISE, 2);
  EXPECT_EQ(X509CRLEntry::REASONCODE_AFFILIATION_CHANGE, 3);
  EXPECT_EQ(X509CRLEntry::REASONCODE_SUPERSEDED, 4);
  EXPECT_EQ(X509CRLEntry::REASONCODE_CESSATION_OF_OPERATION, 5);
  EXPECT_EQ(X509CRLEntry::REASONCODE_CERTIFICATION_HOLD, 6);
  EXPECT_EQ(X509CRLEntry::REASONCODE_REMOVE_FROM_CRL, 8);
  EXPECT_EQ(X509CRLEntry::REASONCODE_PRIVILEGE_WITH_DRAWN, 9);
  EXPECT_EQ(X509CRLEntry::REASONCODE_AS_COMPROMISE, 10);
}

struct RevokedCase {
  const char* name;
  std::string serial;
  int reason;
  bool empty;
  bool revoked;
};

const RevokedCase kRevokedCases[] = {
    {"RemovedFromCrl", "01", 8, false, false}, {"Hold", "01", 6, false, true},
    {"UnusedSeven", "01", 7, false, true},     {"OutsideTable", "01", 42, false, true},
    {"Negative", "01", -1, false, true},       {"EmptySerial", "", 1, true, false},
};

class RevokedTest : public testing::TestWithParam<RevokedCase> {};

TEST_P(RevokedTest, EmptyAndRevoked) {
  const RevokedCase& c = GetParam();
  const X509CRLEntry e = Entry(c.serial, c.reason);
  EXPECT_EQ(e.Empty(), c.empty);
  EXPECT_EQ(e.IsRevoked(), c.revoked);
}

INSTANTIATE_TEST_SUITE_P(Table, RevokedTest, testing::ValuesIn(kRevokedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(X509CRLEntry, ComparesSerialTextsOnly) {
  X509CRLEntry a = Entry("1A", 1);
  X509CRLEntry b = Entry("1A", 9);
  b.revocationDate = Date(2020, 1, 1);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(a > b);

  const struct {
    const char* low;
    const char* high;
  } ordered[] = {{"0A", "0a"}, {"0A", "0A1"}, {"0A1", "A"}, {"", "0"}, {"7F", "\x80"}};
  for (const auto& pair : ordered) {
    SCOPED_TRACE(std::string(pair.low) + " < " + pair.high);
    EXPECT_TRUE(Entry(pair.low) < Entry(pair.high));
    EXPECT_TRUE(Entry(pair.high) > Entry(pair.low));
    EXPECT_FALSE(Entry(pair.low) == Entry(pair.high));
  }
}

TEST(X509CRLEntry, CopiesAreIndependent) {
  X509CRLEntry a = Entry("01", 1);
  X509CRLEntry b(a);
  X509CRLEntry c;
  c = a;
  b.serialNumber = "02";
  c.reasonCode = 5;
  EXPECT_EQ(a.serialNumber, "01");
  EXPECT_EQ(a.reasonCode, 1);
}

// Exposes the protected PreAdjust.
class Normaliser : public SimpleX509CRLEntries {
 public:
  using SimpleX509CRLEntries::PreAdjust;
};

struct PreAdjustCase {
  const char* name;
  std::string text;
  std::string normal;
};

const PreAdjustCase kPreAdjustCases[] = {
    {"Colons", "0a:1b:2c", "0A1B2C"},
    {"Whitespace", " 01 ff\r\n", "01FF"},
    {"OtherBytesKept", "0x7e-Gz", "0x7E-Gz"},
    {"LeadingZerosKept", "00AB", "00AB"},
    {"Empty", "", ""},
    {"OnlySeparators", ": \t::\t ", ""},
    {"TabsAndLineBreaks", "a\tb\nc\rd", "ABCD"},
    {"ZeroByteKept", std::string("a\0b", 3), std::string("A\0B", 3)},
    {"HighBytesKept", "\xe1\xe6", "\xe1\xe6"},
    {"OnlyAToF", "abcdefghijklmnopqrstuvwxyz", "ABCDEFghijklmnopqrstuvwxyz"},
};

class PreAdjustTest : public testing::TestWithParam<PreAdjustCase> {};

TEST_P(PreAdjustTest, NormalFormAndIdempotent) {
  const PreAdjustCase& c = GetParam();
  Normaliser n;
  EXPECT_EQ(n.PreAdjust(c.text), c.normal);
  EXPECT_EQ(n.PreAdjust(n.PreAdjust(c.text)), c.normal);
}

INSTANTIATE_TEST_SUITE_P(Table, PreAdjustTest, testing::ValuesIn(kPreAdjustCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Common
}  // namespace OstrelSDK
