// Serial text normalisation.

#include "crl/serial.h"

#include <initializer_list>

namespace OstrelSDK {
namespace Common {
namespace internal {
namespace {

// What each byte becomes; 0 for the bytes that are dropped (a zero byte itself is kept,
// which the loop handles apart).
struct SerialMap {
  unsigned char to[256];
};

constexpr SerialMap MakeSerialMap() {
  SerialMap map{};
  for (int c = 0; c < 256; ++c) map.to[c] = static_cast<unsigned char>(c);
  for (int c = 'a'; c <= 'f'; ++c) map.to[c] = static_cast<unsigned char>(c - 0x20);
  for (unsigned char c : {' ', ':', '\t', '\n', '\r'}) map.to[c] = 0;
  return map;
}

constexpr SerialMap kSerialMap = MakeSerialMap();

}  // namespace

std::string NormaliseSerial(const std::string& serial) {
  std::string result(serial.size(), '\0');
  std::size_t n = 0;
  for (const char ch : serial) {
    const auto c = static_cast<unsigned char>(ch);
    const unsigned char to = kSerialMap.to[c];
    result[n] = static_cast<char>(to);
    n += (to != 0 || c == 0) ? 1 : 0;
  }
  result.resize(n);
  return result;
}

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK
