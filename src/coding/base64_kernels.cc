// Table-driven Base64 encoding and decoding, a whole group per step.

#include "coding/base64_kernels.h"

#include <cstdint>
#include <cstring>

#include "coding/codec_sizes.h"
#include "coding/simd_kernels.h"

namespace OstrelSDK {
namespace Common {
namespace internal {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two alphabet characters for each 12-bit value: a group of three bytes is two lookups.
struct PairTable {
  char pairs[4096][2];
};

constexpr PairTable MakePairTable() {
  PairTable table{};
  for (int v = 0; v < 4096; ++v) {
    table.pairs[v][0] = kAlphabet[v >> 6];
    table.pairs[v][1] = kAlphabet[v & 63];
  }
  return table;
}

constexpr PairTable kPairs = MakePairTable();

// Value of each character already shifted to its place in a group's 24 bits. Characters
// outside the alphabet, '=' and bytes above 'z' included, are worth 0. Bits above the 24
// flag what needs the careful path: a space where a group begins, '=' in the third or
// fourth place.
constexpr std::uint32_t kNeedsCare = 0x80000000u;

struct DecodeTables {
  std::uint32_t shifted[4][256];
};

constexpr DecodeTables MakeDecodeTables() {
  DecodeTables tables{};
  for (int v = 0; v < 64; ++v) {
    const auto c = static_cast<unsigned char>(kAlphabet[v]);
    const auto value = static_cast<std::uint32_t>(v);
    tables.shifted[0][c] = value << 18;
    tables.shifted[1][c] = value << 12;
    tables.shifted[2][c] = value << 6;
    tables.shifted[3][c] = value;
  }
  tables.shifted[0][static_cast<unsigned char>('\r')] = kNeedsCare;
  tables.shifted[0][static_cast<unsigned char>('\n')] = kNeedsCare;
  tables.shifted[0][static_cast<unsigned char>(' ')] = kNeedsCare;
  tables.shifted[2][static_cast<unsigned char>('=')] = kNeedsCare;
  tables.shifted[3][static_cast<unsigned char>('=')] = kNeedsCare;
  return tables;
}

constexpr DecodeTables kDecode = MakeDecodeTables();

inline std::uint32_t GroupValue(const unsigned char* g) {
  return kDecode.shifted[0][g[0]] | kDecode.shifted[1][g[1]] | kDecode.shifted[2][g[2]] |
         kDecode.shifted[3][g[3]];
}

inline bool IsGroupSpace(unsigned char c) { return c == '\r' || c == '\n' || c == ' '; }

inline std::uint32_t Load24(const unsigned char* in) {
  return static_cast<std::uint32_t>(in[0]) << 16 | static_cast<std::uint32_t>(in[1]) << 8 | in[2];
}

// Encodes groups of three bytes; readable bytes from in may be read.
inline char* EncodeGroups(const unsigned char* in, std::size_t groups, std::size_t readable,
                          char* out) {
  const std::size_t fast = Base64EncodeBulk(in, groups, readable, out);
  in += fast * 3;
  out += fast * 4;
  for (std::size_t g = fast; g < groups; ++g) {
    const std::uint32_t v = Load24(in);
    std::memcpy(out, kPairs.pairs[v >> 12], 2);
    std::memcpy(out + 2, kPairs.pairs[v & 0xFFF], 2);
    in += 3;
    out += 4;
  }
  return out;
}

// Stores the three bytes of v (and one byte of slack) at out.
inline void Store24(std::uint32_t v, unsigned char* out) {
  const std::uint32_t be = __builtin_bswap32((v & 0xFFFFFFu) << 8);
  std::memcpy(out, &be, 4);
}

}  // namespace

void Base64Encode(const unsigned char* in, std::size_t n, int maxLineLen, char* out) {
  const unsigned char* const end = in + n;
  std::size_t full = n / 3;
  if (maxLineLen > 0) {
    const std::size_t per_line = Base64GroupsPerLine(maxLineLen);
    // A break follows every full line of groups, also the last one. The vector code
    // takes whole lines while it can, the loop below the rest.
    const std::size_t lines = Base64EncodeLinesBulk(in, full / per_line, per_line, n, out);
    in += lines * per_line * 3;
    out += lines * (per_line * 4 + 2);
    full -= lines * per_line;
    while (full >= per_line) {
      out = EncodeGroups(in, per_line, static_cast<std::size_t>(end - in), out);
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
      in += per_line * 3;
      full -= per_line;
    }
  }
  out = EncodeGroups(in, full, static_cast<std::size_t>(end - in), out);
  in += full * 3;
  switch (n % 3) {
    case 1:
      out[0] = kAlphabet[in[0] >> 2];
      out[1] = kAlphabet[(in[0] & 3) << 4];
      out[2] = '=';
      out[3] = '=';
      break;
    case 2:
      out[0] = kAlphabet[in[0] >> 2];
      out[1] = kAlphabet[(in[0] & 3) << 4 | in[1] >> 4];
      out[2] = kAlphabet[(in[1] & 15) << 2];
      out[3] = '=';
      break;
    default:
      break;
  }
}

std::size_t Base64Decode(const unsigned char* text, std::size_t n, unsigned char* out) {
  unsigned char* const start = out;
  std::size_t pos = 0;
  // The vector code takes whole groups and the whitespace between them; after a stretch
  // it could not take, the next 32 characters go group by group here.
  const bool vector = VectorEnabled();
  std::size_t scalar_until = 0;
  while (pos + 4 <= n) {
    if (!vector) {
      // Whole groups inside the text: two at a time while neither needs care.
      while (pos + 8 <= n) {
        const std::uint32_t v0 = GroupValue(text + pos);
        const std::uint32_t v1 = GroupValue(text + pos + 4);
        if (((v0 | v1) & kNeedsCare) != 0) break;
        Store24(v0, out);
        Store24(v1, out + 3);
        out += 6;
        pos += 8;
      }
    } else if (pos >= scalar_until) {
      std::size_t produced = 0;
      pos += Base64DecodeBulk(text + pos, n - pos, out, &produced);
      out += produced;
      scalar_until = pos + 32;
    }
    if (pos + 4 > n) break;
    // One group with care: a space where it begins is skipped, '=' ends it early.
    const unsigned char c0 = text[pos];
    if (IsGroupSpace(c0)) {
      ++pos;
      continue;
    }
    const std::uint32_t v = GroupValue(text + pos);
    Store24(v, out);
    out += text[pos + 2] == '=' ? 1 : (text[pos + 3] == '=' ? 2 : 3);
    pos += 4;
  }
  // The end of the text: whitespace where a group begins, then at most one group that
  // the text cuts short. Its missing characters count as '='.
  while (pos < n && IsGroupSpace(text[pos])) ++pos;
  const std::size_t left = n - pos;
  // cppcheck misreads the skip loop above as leaving nothing; left is 0 to 3 here.
  // cppcheck-suppress knownConditionTrueFalse
  if (left > 0) {
    const unsigned char* g = text + pos;
    std::uint32_t v = kDecode.shifted[0][g[0]];
    // cppcheck-suppress knownConditionTrueFalse ; same misreading as above
    if (left > 1) v |= kDecode.shifted[1][g[1]];
    const bool third = left > 2 && g[2] != '=';
    // cppcheck-suppress knownConditionTrueFalse ; same misreading as above
    if (third) v |= kDecode.shifted[2][g[2]];
    v &= 0xFFFFFFu;
    Store24(v, out);
    // cppcheck-suppress knownConditionTrueFalse ; same misreading as above
    out += third ? 2 : 1;
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK
