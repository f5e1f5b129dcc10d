// Base64Coding and Coding::BASE64.

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Coding.h"
#include "test_util.h"

namespace OstrelSDK {
namespace Common {
namespace {

using testing_util::Bytes;
using testing_util::ToBytes;

struct Base64EncodeCase {
  const char* name;
  std::string bytes;
  int max_line_len;
  std::string text;
};

const Base64EncodeCase kBase64EncodeCases[] = {
    {"Empty", "", 0, ""},
    {"EmptyLined", "", 4, ""},
    {"OneByte", "A", 0, "QQ=="},
    {"TwoBytes", "AB", 0, "QUI="},
    {"ThreeBytes", "ABC", 0, "QUJD"},
    {"FullLineEndsWithBreak", "ABC", 4, "QUJD\r\n"},
    {"BreakBeforeFinalGroup", "ABCD", 4, "QUJD\r\nRA=="},
    {"TwoGroupLine", "ABCDEF", 8, "QUJDREVG\r\n"},
    {"LineOfTenHoldsEight", "ABCDEFG", 10, "QUJDREVG\r\nRw=="},
    {"LineOfOneHoldsFour", "ABCDEF", 1, "QUJD\r\nREVG\r\n"},
    {"LineOfSevenHoldsFour", "ABCDE", 7, "QUJD\r\nREU="},
    {"NegativeIsOneLine", "ABCDEF", -4, "QUJDREVG"},
    {"MinIsOneLine", "ABCDEF", INT_MIN, "QUJDREVG"},
    {"AllBits", std::string("\xff\xff\xff\x00\x00\x00", 6), 0, "////AAAA"},
    {"AlphabetEnds", "\xfb\xff\xbf", 0, "+/+/"},
};

class Base64EncodeTest : public testing::TestWithParam<Base64EncodeCase> {};

TEST_P(Base64EncodeTest, MatchesTable) {
  const Base64EncodeCase& c = GetParam();
  const Base64Coding coding(c.max_line_len);
  std::string text = "old";
  coding.Encode(ToBytes(c.bytes), text);
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(coding.Encode(ToBytes(c.bytes)), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, Base64EncodeTest, testing::ValuesIn(kBase64EncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Base64DecodeCase {
  const char* name;
  std::string text;
  std::string bytes;
};

const Base64DecodeCase kBase64DecodeCases[] = {
    {"Empty", "", ""},
    {"LinedText", "QUJD\r\nRA==", "ABCD"},
    {"LeadingSpace", " QUJD", "ABC"},
    {"LineFeedInsideGroupIsZero", "QUJ\nRA==", "\x41\x42\x40\x44"},
    {"OutsideAlphabetIsZero", "QU*D", std::string("\x41\x40\x03", 3)},
    {"AllPads", "====", std::string("\0", 1)},
    {"TrailingBreak", "QQ==\r\n", "A"},
    {"PadThenMore", "QQ==QUJD", "AABC"},
    {"ThirdPadIgnoresFourth", "QQ=x", "A"},
    {"FourthPad", "QUI=", "AB"},
    {"TabIsNotSkipped", "\tQUJ", "\x01\x05\x09"},
    // A text that ends inside a group reads as if padded with '='.
    {"EndsAfterTwo", "QQ", "A"},
    {"EndsAfterThree", "QUI", "AB"},
    {"EndsAfterOne", "Q", "\x40"},
    {"EndsAfterSpaceAndOne", "QUJD \r\nQ", "ABC\x40"},
    {"EndsWithThreeAndPad", "QQ=", "A"},
    {"OnlySpaces", " \r\n ", ""},
    {"HighBytesAreZero", "\x80\xff\xfe\xc0", std::string("\0\0\0", 3)},
    {"BraceAboveZIsZero", "{|}~", std::string("\0\0\0", 3)},
};

class Base64DecodeTest : public testing::TestWithParam<Base64DecodeCase> {};

TEST_P(Base64DecodeTest, MatchesTable) {
  const Base64DecodeCase& c = GetParam();
  Bytes out = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Coding::BASE64.Decode(c.text, out);
  EXPECT_EQ(out, ToBytes(c.bytes));
  EXPECT_EQ(Base64Coding(76).Decode(c.text), ToBytes(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(Table, Base64DecodeTest, testing::ValuesIn(kBase64DecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Base64Coding, DefaultsAndSetters) {
  Base64Coding coding;
  EXPECT_EQ(coding.GetMaxLineLen(), 0);
  EXPECT_EQ(Coding::BASE64.GetMaxLineLen(), 0);
  coding.SetMaxLineLen(-3);
  EXPECT_EQ(coding.GetMaxLineLen(), -3);
  Base64Coding copy(coding);
  Base64Coding assigned(64);
  assigned = copy;
  EXPECT_EQ(assigned.GetMaxLineLen(), -3);
}

TEST(Base64Coding, LineLengths) {
  const Bytes bytes57(57, 0x41);
  const std::string text = Base64Coding(76).Encode(bytes57);
  ASSERT_EQ(text.size(), 78u);
  EXPECT_EQ(text.substr(76), "\r\n");
  EXPECT_EQ(text.find("\r\n"), 76u);

  const Bytes bytes(1000, 0x7E);
  EXPECT_EQ(Coding::BASE64.Encode(bytes).find("\r\n"), std::string::npos);
  for (int len : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 64, 76}) {
    SCOPED_TRACE(len);
    const std::string lined = Base64Coding(len).Encode(bytes);
    const std::size_t expected = 4 * static_cast<std::size_t>(len < 8 ? 1 : len / 4);
    std::size_t start = 0;
    for (std::size_t at = lined.find("\r\n"); at != std::string::npos;
         at = lined.find("\r\n", start)) {
      EXPECT_EQ(at - start, expected);
      start = at + 2;
    }
    EXPECT_LE(lined.size() - start, expected);
  }
}

TEST(Base64Coding, RoundTripsRandomBuffers) {
  std::mt19937 rng(1234);
  for (std::size_t n = 0; n < 300; ++n) {
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    for (int len : {0, -1, 1, 4, 5, 64, 76}) {
      SCOPED_TRACE(std::to_string(n) + " bytes, line " + std::to_string(len));
      const Base64Coding coding(len);
      EXPECT_EQ(coding.Decode(coding.Encode(bytes)), bytes);
    }
  }
}

}  // namespace
}  // namespace Common
}  // namespace OstrelSDK
