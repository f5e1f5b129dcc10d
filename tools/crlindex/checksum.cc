// CRC-32C for the index file: the SSE 4.2 instruction eight bytes at a time where the
// processor has it, a table eight bytes at a time elsewhere.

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
        kTables.t[5][(low >> 16) & 0xFF] ^ kTables.t[4][low >> 24] ^
        kTables.t[3][high & 0xFF] ^ kTables.t[2][(high >> 8) & 0xFF] ^
        kTables.t[1][(high >> 16) & 0xFF] ^ kTables.t[0][high >> 24];
    p += 8;
    n -= 8;
  }
  for (; n > 0; --n, ++p) c = (c >> 8) ^ kTables.t[0][(c ^ *p) & 0xFF];
  return c;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t Hardware(const unsigned char* p, std::size_t n,
                                                          std::uint32_t c) {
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
