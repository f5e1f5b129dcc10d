// Hex encoding and decoding over raw memory, shared by HexCoding and its tests.

#ifndef OSTRELSDK_COMMON_CODING_HEX_KERNELS_H_
#define OSTRELSDK_COMMON_CODING_HEX_KERNELS_H_

#include <cstddef>

namespace OstrelSDK {
namespace Common {
namespace internal {

// Writes the hex text of in[0, n) to out, which holds HexEncodedSize() characters.
void HexEncode(const unsigned char* in, std::size_t n, char seperator, int maxLineByte, char* out);

// Decodes text[0, n) into out, which holds at least n / 2 bytes, and returns the number
// of bytes written. *bad is n on success, otherwise the position of the first character
// that is neither a hex digit nor skipped; the bytes before it are written.
std::size_t HexDecode(const unsigned char* text, std::size_t n, char seperator, unsigned char* out,
                      std::size_t* bad);

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_CODING_HEX_KERNELS_H_
