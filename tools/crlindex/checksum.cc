// CRC-32C for the index file: the SSE 4.2 instruction eight bytes at a time where the
// processor has it (on a large input three streams at once, joined after), a table eight
// bytes at a time elsewhere.

#include <array>
#include <cstring>

#include "crlindex/index_format.h"

namespace ostrel {
namespace crlindex {
namespace format {
namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78;  // reflected Castagnoli polynomial

struct Tables {
  std::uint32_t t[8][256];
};

constexpr Tables MakeTables() {
  Tables tables{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t c = b;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ kPolynomial : c >> 1;
    tables.t[0][b] = c;
  }
  for (std::uint32_t b = 0; b < 256; ++b) {
    for (int k = 1; k < 8; ++k) {
      const std::uint32_t prev = tables.t[k - 1][b];
      tables.t[k][b] = (prev >> 8) ^ tables.t[0][prev & 0xFF];
    }
  }
  return tables;
}

constexpr Tables kTables = MakeTables();

std::uint32_t Portable(const unsigned char* p, std::size_t n, std::uint32_t c) {
  while (n >= 8) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + 4, 4);
    // The table steps take the bytes in memory order, least significant first.
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
      low = __builtin_bswap32(low);
      high = __builtin_bswap32(high);
    }
    low ^= c;
    c = kTables.t[7][low & 0xFF] ^ kTables.t[6][(low >> 8) & 0xFF] ^
        kTables.t[5][(low >> 16) & 0xFF] ^ kTables.t[4][low >> 24] ^ kTables.t[3][high & 0xFF] ^
        kTables.t[2][(high >> 8) & 0xFF] ^ kTables.t[1][(high >> 16) & 0xFF] ^
        kTables.t[0][high >> 24];
    p += 8;
    n -= 8;
  }
  for (; n > 0; --n, ++p) c = (c >> 8) ^ kTables.t[0][(c ^ *p) & 0xFF];
  return c;
}

// The CRC register (without the inversions) run through n zero bytes: a linear map of
// the register, raised to the n-th power by squaring. CRC(c, A B) is the register after
// A run through |B| zero bytes, xor CRC(0, B), so independently computed parts join.
using Operator = std::array<std::uint32_t, 32>;  // the image of each register bit

std::uint32_t Apply(const Operator& op, std::uint32_t value) {
  std::uint32_t sum = 0;
  for (int bit = 0; value != 0; ++bit, value >>= 1) {
    if ((value & 1) != 0) sum ^= op[static_cast<std::size_t>(bit)];
  }
  return sum;
}

Operator Square(const Operator& op) {
  Operator result{};
  for (std::size_t bit = 0; bit < 32; ++bit) result[bit] = Apply(op, op[bit]);
  return result;
}

std::uint32_t ThroughZeros(std::uint32_t c, std::size_t n) {
  Operator op{};
  op[0] = kPolynomial;  // one zero bit: bit 0 shifts out and brings the polynomial in
  for (std::size_t bit = 1; bit < 32; ++bit) op[bit] = 1u << (bit - 1);
  for (int i = 0; i < 3; ++i) op = Square(op);  // one zero byte
  while (n != 0) {
    if ((n & 1) != 0) c = Apply(op, c);
    n >>= 1;
    if (n != 0) op = Square(op);
  }
  return c;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t Hardware(const unsigned char* p, std::size_t n,
                                                         std::uint32_t c) {
  // The instruction's latency is three cycles and one can start each cycle: three
  // independent thirds keep it busy. Joining them costs a few thousand operations.
  constexpr std::size_t kThreeWay = std::size_t{3} * 16384;
  if (n >= kThreeWay) {
    const std::size_t part = n / 3 / 8 * 8;
    const unsigned char* b = p + part;
    const unsigned char* d = p + 2 * part;
    std::uint64_t ca = c;
    std::uint64_t cb = 0;
    std::uint64_t cd = 0;
    for (std::size_t i = 0; i < part; i += 8) {
      std::uint64_t wa;
      std::uint64_t wb;
      std::uint64_t wd;
      std::memcpy(&wa, p + i, 8);
      std::memcpy(&wb, b + i, 8);
      std::memcpy(&wd, d + i, 8);
      ca = __builtin_ia32_crc32di(ca, wa);
      cb = __builtin_ia32_crc32di(cb, wb);
      cd = __builtin_ia32_crc32di(cd, wd);
    }
    std::uint32_t joined =
        ThroughZeros(static_cast<std::uint32_t>(ca), part) ^ static_cast<std::uint32_t>(cb);
    joined = ThroughZeros(joined, part) ^ static_cast<std::uint32_t>(cd);
    c = joined;
    p += 3 * part;
    n -= 3 * part;
  }
  std::uint64_t c64 = c;
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    c64 = __builtin_ia32_crc32di(c64, word);
    p += 8;
    n -= 8;
  }
  c = static_cast<std::uint32_t>(c64);
  for (; n > 0; --n, ++p) c = __builtin_ia32_crc32qi(c, *p);
  return c;
}

bool HasInstruction() {
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}
#endif

}  // namespace

std::uint32_t Crc32cPortable(const unsigned char* data, std::size_t n, std::uint32_t crc) {
  return ~Portable(data, n, ~crc);
}

std::uint32_t Crc32c(const unsigned char* data, std::size_t n, std::uint32_t crc) {
#if defined(__x86_64__)
  if (HasInstruction()) return ~Hardware(data, n, ~crc);
#endif
  return Crc32cPortable(data, n, crc);
}

std::uint32_t FileChecksum(const unsigned char* data, std::size_t size) {
  const unsigned char zeros[4] = {};
  std::uint32_t crc = Crc32c(data, kChecksumAt);
  crc = Crc32c(zeros, 4, crc);
  return Crc32c(data + kChecksumAt + 4, size - kChecksumAt - 4, crc);
}

}  // namespace format
}  // namespace crlindex
}  // namespace ostrel
