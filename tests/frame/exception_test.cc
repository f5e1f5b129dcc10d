// ExceptionItem, OstrelException and the predefined items.

#include "OstrelSDK/Common/Exception.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace OstrelSDK {
namespace Common {
namespace {

struct PredefinedItem {
  const char* name;
  const ExceptionItem* item;
  int code;
  const char* message;  // GBK bytes
};

const PredefinedItem kPredefined[] = {
    {"UNKNOWN", &OstrelException::UNKNOWN, -10001, "\xce\xb4\xd6\xaa\xb4\xed\xce\xf3"},
    {"ASSERTFAILED", &OstrelException::ASSERTFAILED, -10002, "\xb6\xcf\xd1\xd4\xca\xa7\xb0\xdc"},
    {"NULLPOINTER", &OstrelException::NULLPOINTER, -10003, "\xbf\xd5\xd6\xb8\xd5\xeb"},
    {"ALLOCMEMORY", &OstrelException::ALLOCMEMORY, -10004,
     "\xc4\xda\xb4\xe6\xc9\xea\xc7\xeb\xca\xa7\xb0\xdc"},
    {"CODING", &OstrelException::CODING, -10005,
     "\xb1\xe0\xc2\xeb\xbb\xf2\xbd\xe2\xc2\xeb\xb4\xed\xce\xf3"},
    {"USERCANCLE", &OstrelException::USERCANCLE, -10006,
     "\xd3\xc3\xbb\xa7\xc8\xa1\xcf\xfb\xb2\xd9\xd7\xf7"},
    {"CERTFORMAT", &OstrelException::CERTFORMAT, -10007,
     "\xd6\xa4\xca\xe9\xb1\xe0\xc2\xeb\xb8\xf1\xca\xbd\xb4\xed\xce\xf3"},
    {"CERTEXPIRED", &OstrelException::CERTEXPIRED, -10008,
     "\xd6\xa4\xca\xe9\xd2\xd1\xb9\xfd\xc6\xda\xbb\xf2\xbb\xb9\xce\xb4\xc9\xfa\xd0\xa7"},
    {"OPENFILE", &OstrelException::OPENFILE, -10009,
     "\xb4\xf2\xbf\xaa\xce\xc4\xbc\xfe\xb4\xed\xce\xf3"},
    {"UNSPPORTOP", &OstrelException::UNSPPORTOP, -10010,
     "\xb2\xbb\xd6\xa7\xb3\xd6\xb2\xd9\xd7\xf7"},
    {"CERTCHAINVERIFY", &OstrelException::CERTCHAINVERIFY, -10011,
     "\xd6\xa4\xca\xe9\xc1\xb4\xd1\xe9\xd6\xa4\xb4\xed\xce\xf3"},
    {"CRLFORMAT", &OstrelException::CRLFORMAT, -10012,
     "\xba\xda\xc3\xfb\xb5\xa5\xb1\xe0\xc2\xeb\xb8\xf1\xca\xbd\xb4\xed\xce\xf3"},
    {"RSAPRIKEYFORMAT", &OstrelException::RSAPRIKEYFORMAT, -10013,
     "RSA\xcb\xbd\xd4\xbf\xb1\xe0\xc2\xeb\xb8\xf1\xca\xbd\xb4\xed\xce\xf3"},
    {"RSAPUBKEYFORMAT", &OstrelException::RSAPUBKEYFORMAT, -10014,
     "RSA\xb9\xab\xd4\xbf\xb1\xe0\xc2\xeb\xb8\xf1\xca\xbd\xb4\xed\xce\xf3"},
    {"CERTSTATUS", &OstrelException::CERTSTATUS, -10015,
     "\xd6\xa4\xca\xe9\xd7\xb4\xcc\xac\xce\xde\xd0\xa7"},
};

class PredefinedItemTest : public testing::TestWithParam<PredefinedItem> {};

TEST_P(PredefinedItemTest, CodeMessageAndText) {
  const PredefinedItem& p = GetParam();
  EXPECT_EQ(p.item->code, p.code);
  EXPECT_EQ(p.item->message, std::string(p.message));
  EXPECT_EQ(p.item->ToString(), std::to_string(p.code) + ": " + p.message);
  EXPECT_EQ(OstrelException(*p.item).ToString(),
            "(" + std::to_string(p.code) + ": " + p.message + ")");
}

INSTANTIATE_TEST_SUITE_P(All, PredefinedItemTest, testing::ValuesIn(kPredefined),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExceptionItem, ComparesCodesOnly) {
  const ExceptionItem a(5, "one");
  const ExceptionItem b(5, "two");
  const ExceptionItem c(6, "one");
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(a != c);
  EXPECT_TRUE(OstrelException::CODING.AppendDetail("x") == OstrelException::CODING);
}

TEST(ExceptionItem, AppendDetailAccumulatesInBrackets) {
  ExceptionItem item(OstrelException::UNKNOWN);
  ExceptionItem& same = item.AppendDetail("a");
  EXPECT_EQ(&same, &item);
  item.AppendDetail("b").AppendDetail("");
  EXPECT_EQ(item.message, "\xce\xb4\xd6\xaa\xb4\xed\xce\xf3[a][b][]");
}

TEST(ExceptionItem, ConstAppendDetailLeavesItemUnchanged) {
  const ExceptionItem copy = OstrelException::NULLPOINTER.AppendDetail("x");
  EXPECT_EQ(copy.message, "\xbf\xd5\xd6\xb8\xd5\xeb[x]");
  EXPECT_EQ(copy.code, -10003);
  EXPECT_EQ(OstrelException::NULLPOINTER.message, "\xbf\xd5\xd6\xb8\xd5\xeb");
}

TEST(ExceptionItem, OverWriteDetailReplacesMessageKeepsCode) {
  ExceptionItem item(OstrelException::OPENFILE);
  item.AppendDetail("gone");
  EXPECT_EQ(&item.OverWriteDetail("x"), &item);
  EXPECT_EQ(item.ToString(), "-10009: x");
}

TEST(ExceptionItem, CopiesAreIndependent) {
  ExceptionItem a(1, "a");
  ExceptionItem b(a);
  b.AppendDetail("b");
  ExceptionItem c(2, "c");
  c = a;
  c.OverWriteDetail("z");
  EXPECT_EQ(a.message, "a");
  EXPECT_EQ(b.message, "a[b]");
  EXPECT_EQ(c.ToString(), "1: z");
}

TEST(OstrelException, DefaultCarriesUnknown) {
  const OstrelException e;
  EXPECT_EQ(e.GetException().code, -10001);
  EXPECT_EQ(e.ToString(), "(-10001: \xce\xb4\xd6\xaa\xb4\xed\xce\xf3)");
  EXPECT_EQ(e.GetMessage(), "");
}

TEST(OstrelException, ConstructorsFromCodeAndMessage) {
  EXPECT_EQ(OstrelException(7, static_cast<const char*>(nullptr)).ToString(), "(7: )");
  EXPECT_EQ(OstrelException(7, "text").ToString(), "(7: text)");
  EXPECT_EQ(OstrelException(-3, std::string("a\0b", 3)).GetException().message,
            std::string("a\0b", 3));
}

TEST(OstrelException, AppendDetailChainsAndToString) {
  OstrelException e(OstrelException::CODING);
  EXPECT_EQ(&e.AppendDetail("abc"), &e);
  EXPECT_EQ(e.ToString(),
            "(-10005: \xb1\xe0\xc2\xeb\xbb\xf2\xbd\xe2\xc2\xeb\xb4\xed\xce\xf3[abc])");
  e.AppendDetail("1").AppendDetail("2");
  EXPECT_EQ(e.GetException().message, OstrelException::CODING.message + "[abc][1][2]");
}

TEST(OstrelException, OverWriteDetail) {
  OstrelException e(OstrelException::OPENFILE);
  EXPECT_EQ(&e.OverWriteDetail("x"), &e);
  EXPECT_EQ(e.ToString(), "(-10009: x)");
}

TEST(OstrelException, GetExceptionReturnsACopy) {
  const OstrelException e(OstrelException::CODING);
  ExceptionItem item = e.GetException();
  item.OverWriteDetail("changed");
  item.code = 1;
  EXPECT_EQ(e.GetException().code, -10005);
  EXPECT_EQ(e.GetException().message, OstrelException::CODING.message);
}

TEST(OstrelException, CopyAndAssignment) {
  OstrelException a(OstrelException::CERTSTATUS);
  a.AppendDetail("d");
  OstrelException b(a);
  OstrelException c;
  c = a;
  EXPECT_EQ(b.ToString(), a.ToString());
  EXPECT_EQ(c.ToString(), a.ToString());
}

class NamedException : public OstrelException {
 public:
  NamedException() : OstrelException(OstrelException::CERTFORMAT) {}
  std::string GetMessage() const override { return "module says"; }
};

TEST(OstrelException, ToStringUsesVirtualGetMessage) {
  const NamedException derived;
  const OstrelException& base = derived;
  EXPECT_EQ(base.ToString(), "module says(-10007: " + OstrelException::CERTFORMAT.message + ")");
}

TEST(OstrelException, NotCaughtAsStdException) {
  bool caught_std = false;
  bool caught_ours = false;
  try {
    try {
      throw OstrelException(OstrelException::CODING);
    } catch (const std::exception&) {
      caught_std = true;
    }
  } catch (const OstrelException& e) {
    caught_ours = e.GetException() == OstrelException::CODING;
  }
  EXPECT_FALSE(caught_std);
  EXPECT_TRUE(caught_ours);
}

}  // namespace
}  // namespace Common
}  // namespace OstrelSDK
