// The compact store's serial parses and the normal form's text.

#include "crlindex/serial_parse.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "crlindex/hex_sixteen.h"

namespace ostrel {
namespace crlindex {
namespace {

// What each byte of a serial text is: a digit's value (0 to 15), or one of these. Tables,
// not comparisons: random hex digits would mispredict a branch on every other one.
constexpr unsigned char kBad = 0xFF;
constexpr unsigned char kSkip = 0x10;  // dropped by the normal form: space : tab LF CR
constexpr unsigned char kMinus = 0x20;

struct ByteClasses {
  unsigned char normal[256];  // the tool's normal form: 0-9 and A-F only
  unsigned char query[256];   // a query before normalising: a-f too, and separators
};

constexpr ByteClasses MakeByteClasses() {
  ByteClasses t{};
  for (int c = 0; c < 256; ++c) {
    t.normal[c] = kBad;
    t.query[c] = kBad;
  }
  for (int c = '0'; c <= '9'; ++c) t.normal[c] = t.query[c] = static_cast<unsigned char>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) {
    t.normal[c] = t.query[c] = static_cast<unsigned char>(c - 'A' + 10);
    t.query[c + 0x20] = static_cast<unsigned char>(c - 'A' + 10);
  }
  for (const char c : {' ', ':', '\t', '\n', '\r'}) t.query[static_cast<unsigned char>(c)] = kSkip;
  t.query[static_cast<unsigned char>('-')] = kMinus;
  return t;
}

constexpr ByteClasses kClasses = MakeByteClasses();

inline unsigned char ClassOf(const unsigned char (&table)[256], char c) {
  return table[static_cast<unsigned char>(c)];
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Eight digits of the normal form (0-9, A-F) at text into four bytes at out, eight
// characters at once; false, with out unspecified, when one of them is not such a digit.
inline bool ParseEight(const char* text, unsigned char* out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t x;
  std::memcpy(&x, text, 8);
  if ((x & kHigh) != 0) return false;
  // Each byte below 0x80: adding 0x80 - c sets its high bit exactly when it is c or more,
  // with no carry into the next byte.
  const auto at_least = [x](unsigned c) { return (x + kOnes * (0x80 - c)) & kHigh; };
  const std::uint64_t digit = at_least('0') & ~at_least('9' + 1);
  const std::uint64_t letter = at_least('A') & ~at_least('F' + 1);
  if ((digit | letter) != kHigh) return false;
  // Nibbles (a letter's low four bits plus 9), then each pair of them into a byte, the
  // first character the high nibble, and the four bytes together.
  const std::uint64_t nibbles = (x & (kOnes * 0x0F)) + (letter >> 7) * 9;
  std::uint64_t v = (nibbles & 0x00FF00FF00FF00FFull) << 4 | (nibbles >> 8 & 0x00FF00FF00FF00FFull);
  v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
  v = (v | v >> 16) & 0xFFFFFFFFull;
  const auto bytes = static_cast<std::uint32_t>(v);
  std::memcpy(out, &bytes, 4);
  return true;
#else
  unsigned bad = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const unsigned high = ClassOf(kClasses.normal, text[2 * i]);
    const unsigned low = ClassOf(kClasses.normal, text[2 * i + 1]);
    bad |= (high | low) & 0xF0;
    out[i] = static_cast<unsigned char>(high << 4 | (low & 0x0F));
  }
  return bad == 0;
#endif
}

}  // namespace

namespace internal {

long ParseInto(std::string_view text, unsigned char* out, bool& negative) {
  negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() % 2 != 0) return -1;
  const std::size_t n = text.size() / 2;
  std::size_t i = 0;
  for (; kHexSixteen && i + 8 <= n; i += 8) {
    if (!HexSixteen<false>(text.data() + 2 * i, out + i)) return -1;
  }
  for (; i + 4 <= n; i += 4) {
    if (!ParseEight(text.data() + 2 * i, out + i)) return -1;
  }
  unsigned bad = 0;
  for (; i < n; ++i) {
    const unsigned high = ClassOf(kClasses.normal, text[2 * i]);
    const unsigned low = ClassOf(kClasses.normal, text[2 * i + 1]);
    bad |= (high | low) & 0xF0;
    out[i] = static_cast<unsigned char>(high << 4 | (low & 0x0F));
  }
  return bad != 0 ? -1 : static_cast<long>(n);
}

long ParseQuery(const std::string& text, unsigned char* out, bool& negative) {
  negative = false;
  std::size_t digits = 0;
  int high = 0;
  bool any = false;  // a byte kept before this one
  for (const char ch : text) {
    const unsigned value = ClassOf(kClasses.query, ch);
    if (value < 16) {
      any = true;
      if (digits % 2 == 0) {
        high = static_cast<int>(value);
      } else {
        out[digits / 2] = static_cast<unsigned char>(high << 4 | static_cast<int>(value));
      }
      ++digits;
      continue;
    }
    if (value == kSkip) continue;
    if (value == kMinus && !any) {
      negative = true;
      any = true;
      continue;
    }
    return -1;
  }
  if (digits == 0 || digits % 2 != 0) return -1;
  return static_cast<long>(digits / 2);
}

}  // namespace internal

bool ParseNormalSerial(std::string_view text, std::vector<unsigned char>& bytes, bool& negative) {
  bytes.resize(text.size() / 2 + 1);
  const long n = internal::ParseInto(text, bytes.data(), negative);
  if (n < 0) return false;
  bytes.resize(static_cast<std::size_t>(n));
  return true;
}

std::string NormalSerialText(const unsigned char* bytes, std::size_t length, bool negative) {
  std::string text(2 * length + (negative ? 1 : 0), '-');
  char* out = &text[negative ? 1 : 0];
  for (std::size_t i = 0; i < length; ++i) {
    out[2 * i] = kHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace crlindex
}  // namespace ostrel
