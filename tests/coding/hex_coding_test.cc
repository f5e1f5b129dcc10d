// HexCoding and Coding::HEX.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Exception.h"
#include "test_util.h"

namespace OstrelSDK {
namespace Common {
namespace {

using testing_util::Bytes;
using testing_util::ExpectThrowsItem;

const std::string kIllegal =
    "[HEX\xbd\xe2\xc2\xeb\xca\xb1\xd3\xf6\xb5\xbd\xb7\xc7\xb7\xa8\xd7\xd6\xb7\xfb";

struct HexEncodeCase {
  const char* name;
  char seperator;
  int max_line_byte;
  Bytes bytes;
  std::string text;
};

const HexEncodeCase kHexEncodeCases[] = {
    {"Empty", 0, 0, {}, ""},
    {"EmptyWithSettings", ':', 2, {}, ""},
    {"Plain", 0, 0, {0x01, 0xAB, 0xFF}, "01ABFF"},
    {"ZeroNibbles", 0, 0, {0x00, 0x0F, 0xF0}, "000FF0"},
    {"Separator", ':', 0, {0x01, 0xAB, 0xFF}, "01:AB:FF"},
    {"LinesOfTwo", ':', 2, {0x01, 0xAB, 0xFF}, "01:AB\r\nFF"},
    {"LinesOfOne", ':', 1, {0x01, 0xAB, 0xFF}, "01\r\nAB\r\nFF"},
    {"LineHoldsAll", ':', 3, {0x01, 0xAB, 0xFF}, "01:AB:FF"},
    {"NoTrailingBreak", 0, 2, {0x01, 0x02, 0x03, 0x04}, "0102\r\n0304"},
    {"NegativeLineIsNone", '-', -5, {0x01, 0x02, 0x03}, "01-02-03"},
    {"MinLineIsNone", 0, INT_MIN, {0x01, 0x02, 0x03}, "010203"},
    {"SingleByteNoSeparator", ':', 1, {0xE7}, "E7"},
    {"SeparatorIsDigit", 'A', 0, {0x01, 0x02}, "01A02"},
};

class HexEncodeTest : public testing::TestWithParam<HexEncodeCase> {};

TEST_P(HexEncodeTest, MatchesTable) {
  const HexEncodeCase& c = GetParam();
  const HexCoding coding(c.seperator, c.max_line_byte);
  std::string text = "old contents";
  coding.Encode(c.bytes, text);
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(coding.Encode(c.bytes), c.text);
  const BaseCoding& base = coding;
  EXPECT_EQ(base.Encode(c.bytes), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, HexEncodeTest, testing::ValuesIn(kHexEncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct HexDecodeCase {
  const char* name;
  char seperator;
  std::string text;
  Bytes bytes;   // output after the call
  int bad_char;  // -1 when no exception, else the offending character
};

const HexDecodeCase kHexDecodeCases[] = {
    {"Empty", 0, "", {}, -1},
    {"MixedCase", 0, "0aF0", {0x0A, 0xF0}, -1},
    {"SkipsAndDropsLoneDigit", 0, "0a Bc\r\nD", {0x0A, 0xBC}, -1},
    {"SpaceInsideByte", 0, "A B", {0xAB}, -1},
    {"BadDigitKeepsPrefix", 0, "12G4", {0x12}, 'G'},
    {"PendingHalfNotKept", 0, "123G", {0x12}, 'G'},
    {"SeparatorSkipped", '-', "01-02", {0x01, 0x02}, -1},
    {"SeparatorAnywhere", '-', "0-1--0-2", {0x01, 0x02}, -1},
    {"NoSeparatorRejectsDash", 0, "01-02", {0x01}, '-'},
    {"ZeroSeparatorSkipsNul",
     0,
     std::string("0\0"
                 "1\0",
                 4),
     {0x01},
     -1},
    {"TabIsIllegal", 0, "01\t02", {0x01}, '\t'},
    {"HighByteIsIllegal", 0, "01\xff", {0x01}, 0xff},
    {"SeparatorIsDigitTakenAsDigit", 'A', "01A02", {0x01, 0xA0}, -1},
    {"OnlySkipped", ':', ": \r\n:", {}, -1},
    {"LongRun",
     0,
     "000102030405060708090A0B0C0D0E0F",
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
     -1},
};

class HexDecodeTest : public testing::TestWithParam<HexDecodeCase> {};

TEST_P(HexDecodeTest, MatchesTable) {
  const HexDecodeCase& c = GetParam();
  const HexCoding coding(c.seperator);
  Bytes out = {0xEE, 0xEE, 0xEE};
  if (c.bad_char >= 0) {
    ExpectThrowsItem([&] { coding.Decode(c.text, out); }, OstrelException::CODING,
                     kIllegal + std::string(1, static_cast<char>(c.bad_char)) + "]");
  } else {
    coding.Decode(c.text, out);
    EXPECT_EQ(coding.Decode(c.text), c.bytes);
  }
  EXPECT_EQ(out, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, HexDecodeTest, testing::ValuesIn(kHexDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HexCoding, DefaultsAndSetters) {
  HexCoding coding;
  EXPECT_EQ(coding.GetSeperator(), 0);
  EXPECT_EQ(coding.GetMaxLineByte(), 0);
  EXPECT_EQ(Coding::HEX.GetSeperator(), 0);
  EXPECT_EQ(Coding::HEX.GetMaxLineByte(), 0);
  coding.SetSeperator(':');
  coding.SetMaxLineByte(-7);
  EXPECT_EQ(coding.GetSeperator(), ':');
  EXPECT_EQ(coding.GetMaxLineByte(), -7);
  HexCoding copy(coding);
  EXPECT_EQ(copy.GetSeperator(), ':');
  HexCoding assigned;
  assigned = coding;
  EXPECT_EQ(assigned.GetMaxLineByte(), -7);
}

TEST(HexCoding, RoundTripsEveryByteWithAnySettings) {
  Bytes all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<unsigned char>(b));
  for (char sep : {'\0', ':', ' ', '-', '\n'}) {
    for (int line : {0, 1, 7, 20, 255, 256, 1000}) {
      SCOPED_TRACE(std::string("sep ") + std::to_string(sep) + " line " + std::to_string(line));
      const HexCoding coding(sep, line);
      EXPECT_EQ(coding.Decode(coding.Encode(all)), all);
      EXPECT_EQ(Coding::HEX.Decode(HexCoding(0, line).Encode(all)), all);
    }
  }
}

TEST(HexCoding, LineLayout) {
  const Bytes bytes(45, 0x5A);
  const std::string text = HexCoding(':', 20).Encode(bytes);
  const std::string line20 = [] {
    std::string s = "5A";
    for (int i = 1; i < 20; ++i) s += ":5A";
    return s;
  }();
  EXPECT_EQ(text, line20 + "\r\n" + line20 + "\r\n5A:5A:5A:5A:5A");
}

}  // namespace
}  // namespace Common
}  // namespace OstrelSDK
