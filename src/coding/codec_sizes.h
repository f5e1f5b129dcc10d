// Output sizes of the codings, computed without overflow, and the sizing of their output
// buffers.

#ifndef OSTRELSDK_COMMON_CODING_CODEC_SIZES_H_
#define OSTRELSDK_COMMON_CODING_CODEC_SIZES_H_

#include <cstddef>

namespace OstrelSDK {
namespace Common {
namespace internal {

// Length of the hex text of n bytes. False when it does not fit a size_t.
bool HexEncodedSize(std::size_t n, char seperator, int maxLineByte, std::size_t* size);

// Length of the Base64 text of n bytes, line breaks included. False when it does not
// fit a size_t.
bool Base64EncodedSize(std::size_t n, int maxLineLen, std::size_t* size);

// Characters per full line of Base64 text: whole groups of four, at least one.
inline std::size_t Base64GroupsPerLine(int maxLineLen) {
  return maxLineLen < 8 ? 1 : static_cast<std::size_t>(maxLineLen) / 4;
}

// Sizes out (a std::string or byte vector) for a result that will overwrite all of it:
// what it held is not kept, so nothing is copied into new storage and only growth beyond
// its present length is filled. Throws what resize throws, with out emptied.
template <typename Buffer>
void ResizeForOverwrite(Buffer& out, std::size_t size) {
  if (size > out.capacity()) out.clear();
  try {
    out.resize(size);
  } catch (...) {
    out.clear();
    throw;
  }
}

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_CODING_CODEC_SIZES_H_
