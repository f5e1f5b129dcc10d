// Base64 encoding and decoding over raw memory, shared by Base64Coding and its tests.

#ifndef OSTRELSDK_COMMON_CODING_BASE64_KERNELS_H_
#define OSTRELSDK_COMMON_CODING_BASE64_KERNELS_H_

#include <cstddef>

namespace OstrelSDK {
namespace Common {
namespace internal {

// Writes the Base64 text of in[0, n) to out, which holds Base64EncodedSize() characters.
void Base64Encode(const unsigned char* in, std::size_t n, int maxLineLen, char* out);

// Room that Base64Decode needs for a text of n > 0 characters.
inline std::size_t Base64DecodeRoom(std::size_t n) {
  return n % 4 == 0 ? n / 4 * 3 + 1 : n / 4 * 3 + 4;
}

// Decodes text[0, n) into out (Base64DecodeRoom(n) bytes) and returns the byte count.
std::size_t Base64Decode(const unsigned char* text, std::size_t n, unsigned char* out);

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_CODING_BASE64_KERNELS_H_
