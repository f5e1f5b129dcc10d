// The vector kernels against the scalar code on random inputs (fixed seed): every byte
// value, whitespace, separators, '=' and bad characters at random places, and lengths
// around every vector width. Outputs, decode positions and the bytes written must be
// identical, and neither path may write past its room.

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "coding/base64_kernels.h"
#include "coding/codec_sizes.h"
#include "coding/hex_kernels.h"
#include "coding/simd_kernels.h"

namespace {

using namespace OstrelSDK::Common::internal;

constexpr unsigned char kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 64;

// Runs f on the scalar and on the vector path; restores the vector path afterwards.
template <typename F>
void BothPaths(F f) {
  SetVectorEnabled(false);
  f(false);
  SetVectorEnabled(true);
  f(true);
}

// Lengths 0 to a few thousand, dense around multiples of the vector widths.
std::vector<std::size_t> Lengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (std::size_t base : {256u, 384u, 511u, 1024u, 2047u, 3000u}) {
    for (std::size_t d = 0; d < 6; ++d) lengths.push_back(base + d);
  }
  return lengths;
}

struct Output {
  std::vector<unsigned char> bytes;  // room plus guard
  std::size_t count = 0;
  std::size_t bad = 0;
};

class SimdDifferential : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!(SetVectorEnabled(true), VectorEnabled())) GTEST_SKIP() << "no AVX2 on this CPU";
  }
  void TearDown() override { SetVectorEnabled(true); }
  std::mt19937 random_{20261222};

  std::vector<unsigned char> RandomBytes(std::size_t n) {
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>(random_());
    return bytes;
  }

  // Text from alphabet, with each position replaced by one of extras with probability
  // 1 / rarity (none when rarity is 0).
  std::string RandomText(std::size_t n, const std::string& alphabet, const std::string& extras,
                         unsigned rarity) {
    std::string text(n, ' ');
    for (char& c : text) {
      if (rarity != 0 && !extras.empty() && random_() % rarity == 0) {
        c = extras[random_() % extras.size()];
      } else {
        c = alphabet[random_() % alphabet.size()];
      }
    }
    return text;
  }
};

void ExpectGuard(const std::vector<unsigned char>& buffer, std::size_t room) {
  for (std::size_t i = room; i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], kGuard) << "written past the room at " << i - room;
  }
}

TEST_F(SimdDifferential, HexEncodeWithAndWithoutSeparatorsAndLines) {
  for (const std::size_t n : Lengths()) {
    const std::vector<unsigned char> in = RandomBytes(n);
    for (const char sep : {'\0', ':', ' '}) {
      for (const int line : {0, 1, 16, 20, 33, 64}) {
        std::size_t size = 0;
        ASSERT_TRUE(HexEncodedSize(n, sep, line, &size));
        std::string results[2];
        BothPaths([&](bool vector) {
          std::vector<unsigned char> out(size + kGuardBytes, kGuard);
          HexEncode(in.data(), n, sep, line, reinterpret_cast<char*>(out.data()));
          ExpectGuard(out, size);
          results[vector].assign(out.begin(), out.begin() + static_cast<long>(size));
        });
        ASSERT_EQ(results[0], results[1]) << "n " << n << " sep " << int(sep) << " line " << line;
      }
    }
  }
}

TEST_F(SimdDifferential, HexDecodeWithSkipsSeparatorsAndBadCharacters) {
  const std::string digits = "0123456789abcdefABCDEF";
  const std::string odd[] = {"\r\n :", "\r\n :gG\x80\xff", "\x00Z"};
  for (const std::size_t n : Lengths()) {
    for (const std::string& extras : odd) {
      for (const unsigned rarity : {0u, 7u, 97u, 601u}) {
        const std::string text = RandomText(n, digits, extras, rarity);
        Output results[2];
        BothPaths([&](bool vector) {
          Output& r = results[vector];
          r.bytes.assign(n / 2 + kGuardBytes, kGuard);
          r.count = HexDecode(reinterpret_cast<const unsigned char*>(text.data()), n, ':',
                              r.bytes.data(), &r.bad);
          ExpectGuard(r.bytes, n / 2);
          r.bytes.resize(r.count);
        });
        ASSERT_EQ(results[0].bad, results[1].bad) << "n " << n << " rarity " << rarity;
        ASSERT_EQ(results[0].bytes, results[1].bytes) << "n " << n << " rarity " << rarity;
      }
    }
  }
}

TEST_F(SimdDifferential, Base64EncodeInOneLineAndInLines) {
  for (const std::size_t n : Lengths()) {
    const std::vector<unsigned char> in = RandomBytes(n);
    for (const int line : {0, 3, 4, 64, 76, 77, 100}) {
      std::size_t size = 0;
      ASSERT_TRUE(Base64EncodedSize(n, line, &size));
      std::string results[2];
      BothPaths([&](bool vector) {
        // An exact-size input copy, so that a read past its end shows under ASan.
        const std::vector<unsigned char> exact(in);
        std::vector<unsigned char> out(size + kGuardBytes, kGuard);
        Base64Encode(exact.data(), n, line, reinterpret_cast<char*>(out.data()));
        ExpectGuard(out, size);
        results[vector].assign(out.begin(), out.begin() + static_cast<long>(size));
      });
      ASSERT_EQ(results[0], results[1]) << "n " << n << " line " << line;
    }
  }
}

TEST_F(SimdDifferential, Base64DecodeWithWhitespacePaddingAndForeignBytes) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
  const std::string odd[] = {"\r\n ", "=", every_byte};
  for (const std::size_t n : Lengths()) {
    if (n == 0) continue;
    for (const std::string& extras : odd) {
      for (const unsigned rarity : {0u, 5u, 61u, 499u}) {
        const std::string text = RandomText(n, alphabet, extras, rarity);
        const std::size_t room = Base64DecodeRoom(n);
        Output results[2];
        BothPaths([&](bool vector) {
          Output& r = results[vector];
          r.bytes.assign(room + kGuardBytes, kGuard);
          r.count = Base64Decode(reinterpret_cast<const unsigned char*>(text.data()), n,
                                 r.bytes.data());
          ASSERT_LE(r.count, room);
          ExpectGuard(r.bytes, room);
          r.bytes.resize(r.count);
        });
        ASSERT_EQ(results[0].bytes, results[1].bytes) << "n " << n << " rarity " << rarity;
      }
    }
  }
}

}  // namespace
