// The compact store's radix sort.

#include "crlindex/radix_sort.h"

#include <algorithm>
#include <cstring>

namespace ostrel {
namespace crlindex {
namespace internal {

KeyPos* SortPairs(KeyPos* a, KeyPos* tmp, std::size_t n) {
  constexpr std::size_t kFew = 16;
  const auto insertion = [](KeyPos* x, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i) {
      const KeyPos held = x[i];
      std::size_t j = i;
      while (j > 0 && held.key < x[j - 1].key) {
        x[j] = x[j - 1];
        --j;
      }
      x[j] = held;
    }
  };
  if (n <= kFew) {
    insertion(a, n);
    return a;
  }
  std::uint64_t any = 0;
  std::uint64_t all = ~std::uint64_t{0};
  for (std::size_t i = 0; i < n; ++i) {
    any |= a[i].key;
    all &= a[i].key;
  }
  const std::uint64_t differ = any ^ all;
  if (differ == 0) return a;  // equal keys: already in the order of Add
  const unsigned high = 63 - static_cast<unsigned>(__builtin_clzll(differ));
  const unsigned log2 = 63 - static_cast<unsigned>(__builtin_clzll(n));
  const unsigned bits = std::min({11u, log2 + 1, high + 1});
  const unsigned shift = high + 1 - bits;
  const std::size_t places = std::size_t{1} << bits;
  const std::uint64_t mask = places - 1;
  // Where each place starts, then (after the pass) where it ends.
  std::uint32_t at[2049];
  std::memset(at, 0, sizeof(std::uint32_t) * (places + 1));
  for (std::size_t i = 0; i < n; ++i) ++at[((a[i].key >> shift) & mask) + 1];
  std::uint32_t most = 0;  // in one place
  for (std::size_t b = 1; b < places; ++b) {
    most = std::max(most, at[b]);
    at[b] += at[b - 1];
  }
  most = std::max(most, static_cast<std::uint32_t>(n - at[places - 1]));
  for (std::size_t i = 0; i < n; ++i) tmp[at[(a[i].key >> shift) & mask]++] = a[i];
  if (most > kFew) {
    std::size_t first = 0;
    for (std::size_t b = 0; b < places; first = at[b], ++b) {
      const std::size_t count = at[b] - first;
      if (count <= kFew) continue;
      const KeyPos* const sorted = SortPairs(tmp + first, a + first, count);
      if (sorted != tmp + first) std::memcpy(tmp + first, sorted, count * sizeof(KeyPos));
    }
  }
  insertion(tmp, n);
  return tmp;
}

}  // namespace internal
}  // namespace crlindex
}  // namespace ostrel
