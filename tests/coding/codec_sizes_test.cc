// Output sizes of the codings (internal), including lengths whose text cannot exist.

#include "coding/codec_sizes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "OstrelSDK/Common/Coding.h"

namespace OstrelSDK {
namespace Common {
namespace {

constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

TEST(CodecSizes, HexMatchesEncodedLength) {
  for (std::size_t n : {0, 1, 2, 3, 19, 20, 21, 40, 41, 100}) {
    for (char sep : {'\0', ':'}) {
      for (int line : {0, -2, 1, 3, 20}) {
        std::size_t size = 0;
        ASSERT_TRUE(internal::HexEncodedSize(n, sep, line, &size));
        EXPECT_EQ(size, HexCoding(sep, line).Encode(std::vector<unsigned char>(n, 7)).size());
      }
    }
  }
}

TEST(CodecSizes, Base64MatchesEncodedLength) {
  for (std::size_t n : {0, 1, 2, 3, 4, 56, 57, 58, 114, 1000}) {
    for (int line : {0, -2, 1, 4, 10, 76}) {
      std::size_t size = 0;
      ASSERT_TRUE(internal::Base64EncodedSize(n, line, &size));
      EXPECT_EQ(size, Base64Coding(line).Encode(std::vector<unsigned char>(n, 7)).size());
    }
  }
}

TEST(CodecSizes, OverflowIsReported) {
  std::size_t size = 0;
  EXPECT_FALSE(internal::HexEncodedSize(kMax / 2 + 1, 0, 0, &size));
  EXPECT_FALSE(internal::HexEncodedSize(kMax / 3, ':', 1, &size));
  EXPECT_FALSE(internal::Base64EncodedSize(kMax, 0, &size));
  EXPECT_FALSE(internal::Base64EncodedSize(kMax / 4 * 3, 1, &size));
  EXPECT_TRUE(internal::Base64EncodedSize(kMax / 8, 0, &size));
}

}  // namespace
}  // namespace Common
}  // namespace OstrelSDK
