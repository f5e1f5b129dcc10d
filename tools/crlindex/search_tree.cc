// Lookups in the compact store's tables.

#include "crlindex/search_tree.h"

namespace ostrel {
namespace crlindex {
namespace internal {

IndexLevels::IndexLevels(std::size_t entries) {
  std::size_t items = PaddedCount(entries);
  while (items > kFanout && count < 16) {
    items = PaddedCount(items / kFanout);
    offset[count] = total;
    size[count] = items;
    total += items;
    ++count;
  }
}

namespace {

// memcmp of n bytes, eight at a time as big-endian numbers (no call for the usual
// eight-byte tails).
inline int CompareBytes(const unsigned char* a, const unsigned char* b, std::size_t n) {
  while (n >= 8) {
    const std::uint64_t x = Chunk(a, 8);
    const std::uint64_t y = Chunk(b, 8);
    if (x != y) return x < y ? -1 : 1;
    a += 8;
    b += 8;
    n -= 8;
  }
  return n == 0 ? 0 : std::memcmp(a, b, n);
}

// How many of the kFanout items at a are below x (the padding, ~0, never is).
inline std::size_t CountBelow(const std::uint64_t* a, std::uint64_t x) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < kFanout; ++i) n += a[i] < x ? 1 : 0;
  return n;
}

}  // namespace

std::size_t TableView::Locate(const unsigned char* key) const {
  if (count == 0) return count;
  if (common_length != 0 && CompareBytes(key, common, common_length) != 0) return count;
  const unsigned char* const rest = key + common_length;
  const std::uint64_t x = Chunk(rest, PrefixLength());
  // Down the index, one node of kFanout items per level: the items below x in the top
  // node, then in the node of the level below that the last of them heads, and so on
  // down to the prefixes. A level's first item is the first of the level below, so none
  // below x at one level means none below it at all the others.
  const std::uint64_t* const top = levels == 0 ? prefixes : index + level_offset[levels - 1];
  std::size_t below = CountBelow(top, x);
  for (int j = static_cast<int>(levels) - 2; j >= -1 && below != 0; --j) {
    const std::uint64_t* const level = j >= 0 ? index + level_offset[j] : prefixes;
    const std::size_t node = (below - 1) * kFanout;
    __builtin_prefetch(level + node + 8);
    if (j < 0) {
      // The records of the node's entries, fetched beside its prefixes: a hit reads one
      // of them next.
      const unsigned char* const from = records + node * RecordSize();
      for (std::size_t at = 0; at < kFanout * RecordSize(); at += 64) __builtin_prefetch(from + at);
    }
    below = node + CountBelow(level + node, x);
  }
  const std::size_t first = below;
  // first: the first prefix at or above x.
  if (first >= count || prefixes[first] != x) return count;
  const std::size_t tail = TailLength();
  if (tail == 0) return first;
  const unsigned char* const key_tail = rest + PrefixLength();
  const int c = CompareBytes(Record(first), key_tail, tail);
  if (c >= 0) return c == 0 ? first : count;
  // Serials that share the prefix: a binary search by tail over the run of them.
  std::size_t end = first + 1;
  std::size_t step = 1;
  while (end < count && prefixes[end] == x) {
    end = std::min(count, end + step);
    step *= 2;
  }
  std::size_t low = first + 1;
  std::size_t high = end;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const bool before = prefixes[mid] == x && CompareBytes(Record(mid), key_tail, tail) < 0;
    if (before) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low < count && prefixes[low] == x && CompareBytes(Record(low), key_tail, tail) == 0) {
    return low;
  }
  return count;
}

RawEntry TableView::At(std::size_t i) const {
  const unsigned char* r = Record(i) + TailLength();
  RawEntry entry;
  entry.found = true;
  if (seconds_width == 4) {
    std::uint32_t offset;
    std::memcpy(&offset, r, 4);
    // Wraps as the eight-byte form does, whatever the base (a table the index reader
    // accepts never wraps).
    entry.seconds = static_cast<std::int64_t>(static_cast<std::uint64_t>(seconds_base) + offset);
  } else {
    std::uint64_t offset;
    std::memcpy(&offset, r, 8);
    entry.seconds = static_cast<std::int64_t>(static_cast<std::uint64_t>(seconds_base) + offset);
  }
  std::memcpy(&entry.reason, r + seconds_width, 4);
  entry.flags = r[seconds_width + 4];
  return entry;
}

void TableView::KeyAt(std::size_t i, unsigned char* key) const {
  if (common_length != 0) std::memcpy(key, common, common_length);
  const std::uint64_t p = prefixes[i];
  const std::size_t n = PrefixLength();
  for (std::size_t b = 0; b < n; ++b) {
    key[common_length + b] = static_cast<unsigned char>(p >> (8 * (7 - b)));
  }
  const std::size_t tail = TailLength();
  if (tail != 0) std::memcpy(key + common_length + n, Record(i), tail);
}

}  // namespace internal
}  // namespace crlindex
}  // namespace ostrel
