// Normal form of serial number texts, shared by the stores.

#ifndef OSTRELSDK_COMMON_CRL_SERIAL_H_
#define OSTRELSDK_COMMON_CRL_SERIAL_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace OstrelSDK {
namespace Common {
namespace internal {

// a to f upper-cased; space, ':', tab, LF and CR dropped; every other byte kept. One
// pass into a string sized once.
std::string NormaliseSerial(const std::string& serial);

// The eight bytes of text from offset on as a big-endian number, zeros past its end.
// Where two texts agree before offset and their chunks differ, the texts compare as
// their chunks do, so sorting and searching can compare numbers first and texts only on
// ties.
inline std::uint64_t SerialChunk(const std::string& text, std::size_t offset) {
  unsigned char bytes[8] = {};
  if (offset < text.size()) {
    const std::size_t count = std::min<std::size_t>(text.size() - offset, 8);
    // Raw bytes into a fixed block, not a C string.
    std::memcpy(bytes, text.data() + offset, count);  // NOLINT(bugprone-not-null-terminated-result)
  }
  std::uint64_t value = 0;
  // cppcheck-suppress useStlAlgorithm ; a shift loop reads clearer than accumulate
  for (unsigned char b : bytes) value = value << 8 | b;
  return value;
}

// The first eight bytes of text, as SerialChunk gives them.
inline std::uint64_t SerialPrefix(const std::string& text) { return SerialChunk(text, 0); }

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_CRL_SERIAL_H_
