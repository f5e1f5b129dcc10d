// DN: the one-line text form.

#include <gtest/gtest.h>

#include <string>

#include "OstrelSDK/Common/Values.h"

namespace OstrelSDK {
namespace Common {
namespace {

struct DnCase {
  const char* name;
  void (*fill)(DN&);
  std::string text;
};

const DnCase kDnCases[] = {
    {"Empty", [](DN&) {}, ""},
    {"CommonNameOnly", [](DN& d) { d.CN = "Alice"; }, "CN=Alice"},
    {"FixedOrder",
     [](DN& d) {
       d.O = "Acme";
       d.C = "CN";
       d.CN = "Alice";
     },
     "CN=Alice,C=CN,O=Acme"},
    {"AllShown",
     [](DN& d) {
       d.PHONE = "p";
       d.SN = "sn";
       d.T = "t";
       d.ALIAS = "a";
       d.G = "g";
       d.E = "e";
       d.L = "l";
       d.S = "s";
       d.OU = "ou";
       d.O = "o";
       d.C = "c";
       d.CN = "cn";
     },
     "CN=cn,C=c,O=o,OU=ou,S=s,L=l,E=e,G=g,ALIAS=a,T=t,SN=sn,PHONE=p"},
    {"ExtrasNotShown", [](DN& d) { d.extra1 = d.extra2 = d.extra3 = d.extra4 = d.extra5 = "x"; },
     ""},
    {"ValueWithComma", [](DN& d) { d.OU = "Sales,East"; }, "OU=Sales,East"},
    {"OnlyOneTrailingCommaRemoved", [](DN& d) { d.PHONE = "123,"; }, "PHONE=123,"},
    {"RawBytes", [](DN& d) { d.CN = std::string("\xd5\xc5\0=\"", 5); },
     std::string("CN=\xd5\xc5\0=\"", 8)},
};

class DnTest : public testing::TestWithParam<DnCase> {};

TEST_P(DnTest, MatchesTable) {
  DN dn;
  GetParam().fill(dn);
  EXPECT_EQ(dn.ToString(), GetParam().text);
  const DN copy(dn);
  DN assigned;
  assigned = dn;
  EXPECT_EQ(copy.ToString(), GetParam().text);
  EXPECT_EQ(assigned.ToString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, DnTest, testing::ValuesIn(kDnCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dn, CopiesEveryField) {
  DN dn;
  std::string* fields[] = {&dn.CN,     &dn.C,      &dn.O,     &dn.OU,     &dn.S,    &dn.L,
                           &dn.T,      &dn.SN,     &dn.G,     &dn.extra1, &dn.E,    &dn.extra2,
                           &dn.extra3, &dn.extra4, &dn.PHONE, &dn.extra5, &dn.ALIAS};
  for (int i = 0; i < 17; ++i) *fields[i] = "v" + std::to_string(i);
  DN copy(dn);
  DN assigned;
  assigned = dn;
  EXPECT_EQ(copy.extra1, "v9");
  EXPECT_EQ(copy.extra5, "v15");
  EXPECT_EQ(assigned.extra3, "v12");
  EXPECT_EQ(assigned.ALIAS, "v16");
  EXPECT_EQ(copy.ToString(), dn.ToString());
}

}  // namespace
}  // namespace Common
}  // namespace OstrelSDK
