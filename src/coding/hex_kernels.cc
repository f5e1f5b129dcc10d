// Table-driven hex encoding and decoding.

#include "coding/hex_kernels.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "coding/simd_kernels.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "word stores assume little-endian");

namespace OstrelSDK {
namespace Common {
namespace internal {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The two digit characters of each byte value as one 16-bit word in memory order, so
// that four bytes make one 64-bit store.
struct HexPairTable {
  std::uint16_t pairs[256];
};

constexpr HexPairTable MakeHexPairTable() {
  HexPairTable table{};
  for (int b = 0; b < 256; ++b) {
    const auto first = static_cast<std::uint16_t>(static_cast<unsigned char>(kHexDigits[b >> 4]));
    const auto second = static_cast<std::uint16_t>(static_cast<unsigned char>(kHexDigits[b & 0xF]));
    // Little-endian: the first character is the low byte.
    table.pairs[b] = static_cast<std::uint16_t>(first | second << 8);
  }
  return table;
}

constexpr HexPairTable kHexPairs = MakeHexPairTable();

inline void StorePair(char* out, unsigned char b) { std::memcpy(out, &kHexPairs.pairs[b], 2); }

// Character classes for decoding: 0 to 15 a digit's value, kSkip for CR, LF and space,
// kOther for everything else (the separator is tested apart).
constexpr std::uint8_t kSkip = 0x10;
constexpr std::uint8_t kOther = 0x20;

struct HexValueTable {
  std::uint8_t values[256];
};

constexpr HexValueTable MakeHexValueTable() {
  HexValueTable table{};
  // A loop, not std::fill, which is not constexpr in C++17.
  // cppcheck-suppress useStlAlgorithm
  for (std::uint8_t& value : table.values) value = kOther;
  for (int c = '0'; c <= '9'; ++c) table.values[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table.values[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) table.values[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  table.values[static_cast<unsigned char>('\r')] = kSkip;
  table.values[static_cast<unsigned char>('\n')] = kSkip;
  table.values[static_cast<unsigned char>(' ')] = kSkip;
  return table;
}

constexpr HexValueTable kHexValues = MakeHexValueTable();

// One line of k >= 1 bytes; returns the position after it.
inline char* EncodeLine(const unsigned char* in, std::size_t k, char seperator, char* out) {
  std::size_t i = 0;
  if (seperator == 0) {
    i = HexEncodeBulk(in, k, out);
    out += i * 2;
    for (; i + 4 <= k; i += 4) {
      const std::uint64_t word = std::uint64_t{kHexPairs.pairs[in[i]]} |
                                 std::uint64_t{kHexPairs.pairs[in[i + 1]]} << 16 |
                                 std::uint64_t{kHexPairs.pairs[in[i + 2]]} << 32 |
                                 std::uint64_t{kHexPairs.pairs[in[i + 3]]} << 48;
      std::memcpy(out, &word, 8);
      out += 8;
    }
    for (; i < k; ++i) {
      StorePair(out, in[i]);
      out += 2;
    }
    return out;
  }
  // Two bytes with their separators, "AA:BB:", as one 64-bit store advancing by six; the
  // two bytes past them are overwritten by what follows, so the line's last byte or two
  // go apart.
  const std::uint64_t sep = static_cast<unsigned char>(seperator);
  i = HexEncodeSeparatedBulk(in, k, seperator, out);
  out += i * 3;
  for (; i + 2 < k; i += 2) {
    const std::uint64_t word = std::uint64_t{kHexPairs.pairs[in[i]]} | sep << 16 |
                               std::uint64_t{kHexPairs.pairs[in[i + 1]]} << 24 | sep << 40;
    std::memcpy(out, &word, 8);
    out += 6;
  }
  if (i + 1 < k) {
    StorePair(out, in[i++]);
    out[2] = seperator;
    out += 3;
  }
  StorePair(out, in[k - 1]);
  return out + 2;
}

}  // namespace

void HexEncode(const unsigned char* in, std::size_t n, char seperator, int maxLineByte, char* out) {
  if (n == 0) return;
  const std::size_t per_line = maxLineByte > 0 ? static_cast<std::size_t>(maxLineByte) : n;
  if (seperator != 0 && per_line < n) {
    // Whole lines with their breaks from the vector code while it can, the rest below.
    const std::size_t lines = HexEncodeSeparatedLinesBulk(in, n, per_line, seperator, out);
    in += lines * per_line;
    n -= lines * per_line;
    out += lines * (per_line * 3 + 1);
  }
  while (n > per_line) {
    out = EncodeLine(in, per_line, seperator, out);
    out[0] = '\r';
    out[1] = '\n';
    out += 2;
    in += per_line;
    n -= per_line;
  }
  EncodeLine(in, n, seperator, out);
}

std::size_t HexDecode(const unsigned char* text, std::size_t n, char seperator, unsigned char* out,
                      std::size_t* bad) {
  const unsigned char sep = static_cast<unsigned char>(seperator);
  unsigned char* const start = out;
  std::size_t i = 0;
  unsigned high = 0;
  bool have_high = false;
  const bool vector = VectorEnabled();
  while (i < n) {
    // Common case: two digits in a row where a byte begins; long runs of them go to the
    // vector code.
    if (!have_high) {
      if (vector) {
        const std::size_t taken = HexDecodeBulk(text + i, n - i, out);
        i += taken;
        out += taken / 2;
      }
      while (i + 1 < n) {
        const unsigned a = kHexValues.values[text[i]];
        const unsigned b = kHexValues.values[text[i + 1]];
        if ((a | b) >= 16) break;
        *out++ = static_cast<unsigned char>(a << 4 | b);
        i += 2;
      }
      if (i >= n) break;
    }
    const unsigned char c = text[i];
    const unsigned v = kHexValues.values[c];
    if (v < 16) {
      if (have_high) {
        *out++ = static_cast<unsigned char>(high << 4 | v);
        have_high = false;
      } else {
        high = v;
        have_high = true;
      }
    } else if (v != kSkip && c != sep) {
      *bad = i;
      return static_cast<std::size_t>(out - start);
    }
    ++i;
  }
  *bad = n;
  return static_cast<std::size_t>(out - start);
}

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK
