// The certificate extension records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OstrelSDK/Common/Certificate.h"

namespace OstrelSDK {
namespace Common {
namespace {

TEST(X509Extenstion, ConstructorsAndRawText) {
  const X509Extenstion empty;
  EXPECT_EQ(empty.ToString(), " : ");
  EXPECT_FALSE(empty.critical);
  const X509Extenstion named("2.5.29.19");
  EXPECT_FALSE(named.critical);
  EXPECT_TRUE(named.value.empty());
  const std::vector<unsigned char> raw = {0x30, 0x00, 0xff, 0x80, 'x'};
  const X509Extenstion full("2.5.29.15", true, raw);
  EXPECT_TRUE(full.critical);
  EXPECT_EQ(full.GetValueAsString(), std::string("\x30\x00\xff\x80x", 5));
  EXPECT_EQ(full.ToString(), std::string("2.5.29.15 : \x30\x00\xff\x80x", 17));
  X509Extenstion copy(full);
  X509Extenstion assigned;
  assigned = full;
  EXPECT_EQ(copy.ToString(), full.ToString());
  EXPECT_TRUE(assigned.critical);
}

TEST(BasicConstraints, Defaults) {
  const BasicConstraints none;
  EXPECT_FALSE(none.isCA);
  EXPECT_EQ(none.pathLenConstraint, -1);
  const BasicConstraints ca(true, 3);
  EXPECT_TRUE(ca.isCA);
  EXPECT_EQ(ca.pathLenConstraint, 3);
}

TEST(KeyUsage, BitsAndAnyOf) {
  EXPECT_EQ(KeyUsage::DIGITALSIGNATURE, 1);
  EXPECT_EQ(KeyUsage::KEYCERTSIGN, 32);
  EXPECT_EQ(KeyUsage::DECIPHERONLY, 256);
  const KeyUsage usage(KeyUsage::KEYCERTSIGN | KeyUsage::CRLSIGN);
  EXPECT_TRUE(usage.HasUsage(KeyUsage::DIGITALSIGNATURE | KeyUsage::KEYCERTSIGN));
  EXPECT_FALSE(usage.HasUsage(KeyUsage::DIGITALSIGNATURE));
  EXPECT_FALSE(usage.HasUsage(0));
  EXPECT_FALSE(KeyUsage(-1).HasUsage(0));
  const ExtendedKeyUsage eku(ExtendedKeyUsage::SSLSERVER | ExtendedKeyUsage::TIMESTAMP);
  EXPECT_EQ(ExtendedKeyUsage::TIMESTAMP, 64);
  EXPECT_TRUE(eku.HasUsage(ExtendedKeyUsage::TIMESTAMP));
  EXPECT_FALSE(eku.HasUsage(ExtendedKeyUsage::SMIME | ExtendedKeyUsage::OCSPSIGN));
}

TEST(DistPoint, DefaultsAndReasons) {
  DistPoint point;
  EXPECT_TRUE(point.distPointNames.names.empty());
  EXPECT_TRUE(point.crlIssuerNames.names.empty());
  for (int bits : {0, 1, 2, 64, -1}) EXPECT_FALSE(point.HasReason(bits));
  point.reasons = DistPoint::REASON_KEY_COMPROMISE | DistPoint::REASON_CERTIFICATE_HOLD;
  EXPECT_TRUE(point.HasReason(DistPoint::REASON_CERTIFICATE_HOLD | DistPoint::REASON_UNUSED));
  EXPECT_FALSE(point.HasReason(DistPoint::REASON_CA_COMPROMISE));
  EXPECT_FALSE(point.HasReason(0));
}

TEST(GeneralNames, GetNamesInOrderWithDuplicates) {
  GeneralNames names;
  EXPECT_TRUE(names.GetNames(GeneralName::TYPE_DNS).empty());
  const std::pair<int, const char*> items[] = {{GeneralName::TYPE_DNS, "a.example"},
                                               {GeneralName::TYPE_URI, "http://x/"},
                                               {GeneralName::TYPE_DNS, "b.example"},
                                               {GeneralName::TYPE_DNS, "a.example"}};
  for (const auto& [type, text] : items) {
    GeneralName n;
    n.type = type;
    n.name = text;
    names.names.push_back(n);
  }
  EXPECT_EQ(names.GetNames(GeneralName::TYPE_DNS),
            (std::vector<std::string>{"a.example", "b.example", "a.example"}));
  EXPECT_EQ(names.GetNames(GeneralName::TYPE_URI), (std::vector<std::string>{"http://x/"}));
  for (int type : {GeneralName::TYPE_EMAIL, 9, -1}) EXPECT_TRUE(names.GetNames(type).empty());
  EXPECT_EQ(names.names.size(), 4u);
  const GeneralName blank;
  EXPECT_EQ(blank.type, 0);
  EXPECT_EQ(GeneralName::TYPE_RID, 8);
  const AuthorityInfoAccess access;
  EXPECT_EQ(access.locationType, 0);
  EXPECT_TRUE(access.accessMethod.empty() && access.location.empty());
}

}  // namespace
}  // namespace Common
}  // namespace OstrelSDK
