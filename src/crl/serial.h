// Normal form of serial number texts, shared by the stores.

#ifndef OSTRELSDK_COMMON_CRL_SERIAL_H_
#define OSTRELSDK_COMMON_CRL_SERIAL_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace OstrelSDK {
namespace Common {
namespace internal {

// a to f upper-cased; space, ':', tab, LF and CR dropped; every other byte kept. One
// pass into a string sized once.
std::string NormaliseSerial(const std::string& serial);

// The first eight bytes of text as a big-endian number, zeros after a shorter text:
// texts whose prefixes differ compare as their prefixes do, so sorting and searching
// can compare numbers first and texts only on ties.
inline std::uint64_t SerialPrefix(const std::string& text) {
  unsigned char bytes[8] = {};
  // Raw bytes into a fixed block, not a C string.
  std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), 8));  // NOLINT(bugprone-not-null-terminated-result)
  std::uint64_t value = 0;
  // cppcheck-suppress useStlAlgorithm ; a shift loop reads clearer than accumulate
  for (unsigned char b : bytes) value = value << 8 | b;
  return value;
}

// The positions 0 to n - 1 of a sequence of texts, each with its prefix, in ascending
// order of text: the (prefix, position) pairs are sorted, which keeps the work in cache,
// and text_at(position) is compared only where prefixes tie.
template <typename PrefixAt, typename TextAt>
std::vector<std::pair<std::uint64_t, std::size_t>> OrderByText(std::size_t n, PrefixAt prefix_at,
                                                               TextAt text_at) {
  std::vector<std::pair<std::uint64_t, std::size_t>> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = {prefix_at(i), i};
  std::sort(order.begin(), order.end(), [&text_at](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return text_at(a.second) < text_at(b.second);
  });
  return order;
}

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_CRL_SERIAL_H_
