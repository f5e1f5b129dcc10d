// The sort of the compact store's layout: 64-bit keys with their positions, ordered by
// key and, among equal keys, by position, with counting passes on the bits in which the
// keys differ.

#ifndef OSTREL_TOOLS_CRLINDEX_RADIX_SORT_H_
#define OSTREL_TOOLS_CRLINDEX_RADIX_SORT_H_

#include <cstddef>
#include <cstdint>

namespace ostrel {
namespace crlindex {
namespace internal {

struct KeyPos {
  std::uint64_t key;
  std::uint32_t pos;
};

// Sorts pairs that come in ascending order of position by key, keeping equal keys in
// that order: a stable counting pass on the highest bits in which the keys differ (twice
// as many places as the range has entries, so that few share a place), from a to tmp;
// the same again for any place that got more than a few; then one insertion pass over
// the whole range, which moves each entry only within its place. Each level takes five
// bits or more, so that at most thirteen are on the stack at once.
// Returns where the result lies: a or tmp (both of n).
KeyPos* SortPairs(KeyPos* a, KeyPos* tmp, std::size_t n);

}  // namespace internal
}  // namespace crlindex
}  // namespace ostrel

#endif  // OSTREL_TOOLS_CRLINDEX_RADIX_SORT_H_
