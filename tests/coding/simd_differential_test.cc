// The vector kernels (AVX2, and AVX-512 where the CPU has it) against the scalar code on
// random inputs (fixed seed): every byte value, whitespace, separators, '=' and bad
// characters at random places, lined Base64 text with faults near the line ends, every
// line width, and lengths around every vector width. Outputs,
// decode positions and the bytes written must be identical, and neither path may write
// past its room.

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

// Run with the AVX2 kernels alone (false) and with the AVX-512 ones too (true).
class SimdDifferential : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!(SetVectorEnabled(true), VectorEnabled())) GTEST_SKIP() << "no AVX2 on this CPU";
    SetWideVectorEnabled(GetParam());
    if (GetParam() && !WideVectorEnabled()) GTEST_SKIP() << "no AVX-512 VBMI on this CPU";
  }
  void TearDown() override {
    SetVectorEnabled(true);
    SetWideVectorEnabled(true);
  }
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

// Decodes text (not empty) on both paths into guarded buffers: the same bytes, and no
// write past the room.
void ExpectSameBase64Decode(const std::string& text) {
  const std::size_t n = text.size();
  const std::size_t room = Base64DecodeRoom(n);
  Output results[2];
  BothPaths([&](bool vector) {
    Output& r = results[vector];
    r.bytes.assign(room + kGuardBytes, kGuard);
    r.count = Base64Decode(reinterpret_cast<const unsigned char*>(text.data()), n, r.bytes.data());
    ASSERT_LE(r.count, room);
    ExpectGuard(r.bytes, room);
    r.bytes.resize(r.count);
  });
  ASSERT_EQ(results[0].bytes, results[1].bytes);
}

TEST_P(SimdDifferential, HexEncodeWithAndWithoutSeparatorsAndLines) {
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

// Lengths 0 to 300 one by one, and a few larger: with every line width, the last lines
// of each text meet the vector code's bounds at each distance from the end.
std::vector<std::size_t> LinedLengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (const std::size_t n : {511u, 1024u, 2047u, 3001u}) lengths.push_back(n);
  return lengths;
}

TEST_P(SimdDifferential, LinedEncodingInEveryLineWidth) {
  for (const std::size_t n : LinedLengths()) {
    const std::vector<unsigned char> in = RandomBytes(n);
    for (int line = 1; line <= 128; ++line) {
      for (const char sep : {'\0', ':', ' '}) {
        std::size_t size = 0;
        ASSERT_TRUE(HexEncodedSize(n, sep, line, &size));
        std::string results[2];
        BothPaths([&](bool vector) {
          const std::vector<unsigned char> exact(in);
          std::vector<unsigned char> out(size + kGuardBytes, kGuard);
          HexEncode(exact.data(), n, sep, line, reinterpret_cast<char*>(out.data()));
          ExpectGuard(out, size);
          results[vector].assign(out.begin(), out.begin() + static_cast<long>(size));
        });
        ASSERT_EQ(results[0], results[1])
            << "hex n " << n << " sep " << int(sep) << " line " << line;
      }
      if (line < 4) continue;
      std::size_t size = 0;
      ASSERT_TRUE(Base64EncodedSize(n, line, &size));
      std::string results[2];
      BothPaths([&](bool vector) {
        const std::vector<unsigned char> exact(in);
        std::vector<unsigned char> out(size + kGuardBytes, kGuard);
        Base64Encode(exact.data(), n, line, reinterpret_cast<char*>(out.data()));
        ExpectGuard(out, size);
        results[vector].assign(out.begin(), out.begin() + static_cast<long>(size));
      });
      ASSERT_EQ(results[0], results[1]) << "base64 n " << n << " line " << line;
    }
  }
}

TEST_P(SimdDifferential, HexDecodeWithSkipsSeparatorsAndBadCharacters) {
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

TEST_P(SimdDifferential, Base64EncodeInOneLineAndInLines) {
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

TEST_P(SimdDifferential, Base64DecodeWithWhitespacePaddingAndForeignBytes) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
  const std::string odd[] = {"\r\n ", "=", every_byte};
  for (const std::size_t n : Lengths()) {
    if (n == 0) continue;
    for (const std::string& extras : odd) {
      for (const unsigned rarity : {0u, 5u, 61u, 499u}) {
        const std::string text = RandomText(n, alphabet, extras, rarity);
        ExpectSameBase64Decode(text);
        if (HasFailure()) FAIL() << "n " << n << " rarity " << rarity;
      }
    }
  }
}

// One way to spoil lined Base64 text near a line's end (or its start), where the vector
// code decides between decoding, skipping and handing back to the scalar code.
enum class LineFault {
  kLength,      // the line one to six characters shorter or longer
  kStraySpace,  // a space, CR or LF inside the line, or one more after it
  kPad,         // '=' among the last or first characters
  kForeign,     // a character outside the alphabet there
  kBlankLine,   // the ending twice
  kCount
};

// count lines of width alphabet characters, each followed by ending; each line is
// spoiled with probability 1 / rarity (never when rarity is 0) by one fault, and the
// text ends in a short last line with its padding.
std::string LinedText(std::mt19937& random, std::size_t count, std::size_t width,
                      const std::string& ending, unsigned rarity) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string foreign = std::string("*-.\t\x00\x80\xff", 7);
  const std::string spaces = " \r\n";
  std::string text;
  for (std::size_t l = 0; l < count; ++l) {
    std::size_t length = width;
    const bool spoil = rarity != 0 && random() % rarity == 0;
    const auto fault = static_cast<LineFault>(random() % static_cast<unsigned>(LineFault::kCount));
    if (spoil && fault == LineFault::kLength) {
      const std::size_t by = 1 + random() % 6;
      length = random() % 2 == 0 ? length - by : length + by;
    }
    std::string line;
    for (std::size_t i = 0; i < length; ++i) line += alphabet[random() % 64];
    // Somewhere among the last four characters, or the first four.
    const std::size_t at = random() % 2 == 0 ? length - 1 - random() % 4 : random() % 4;
    if (spoil && fault == LineFault::kStraySpace) {
      if (random() % 2 == 0) {
        line.insert(at, 1, spaces[random() % 3]);
      } else {
        line += spaces[random() % 3];
      }
    }
    if (spoil && fault == LineFault::kPad) line[at] = '=';
    if (spoil && fault == LineFault::kForeign) line[at] = foreign[random() % foreign.size()];
    text += line + ending;
    if (spoil && fault == LineFault::kBlankLine) text += ending;
  }
  const std::size_t last = random() % 8;
  for (std::size_t i = 0; i < last; ++i) text += alphabet[random() % 64];
  if (last % 4 != 0) text.append(4 - last % 4, '=');
  return text;
}

TEST_P(SimdDifferential, Base64DecodeOfLinedTextWithFaultsNearLineEnds) {
  const struct {
    std::size_t width;
    const char* ending;
  } shapes[] = {{64, "\n"}, {64, "\r\n"},  {76, "\n"},    {76, "\r\n"},
                {32, "\n"}, {36, " \r\n"}, {128, "\r\n"}, {20, "\n"}};
  for (const auto& shape : shapes) {
    for (const unsigned rarity : {0u, 1u, 3u, 11u}) {
      for (int round = 0; round < 40; ++round) {
        const std::size_t count = static_cast<std::size_t>(round) % 20 + random_() % 20;
        std::string text = LinedText(random_, count, shape.width, shape.ending, rarity);
        // Cut at any place now and then, so that the text also ends inside a line.
        if (round % 3 == 0 && !text.empty()) text.resize(random_() % text.size() + 1);
        if (text.empty()) continue;
        ExpectSameBase64Decode(text);
        if (HasFailure()) {
          FAIL() << "width " << shape.width << " rarity " << rarity << " round " << round
                 << " text " << ::testing::PrintToString(text);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, SimdDifferential, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Avx512" : "Avx2");
                         });

}  // namespace
