// The compact store's tables and the static search tree over each: one serial length and
// sign to a table, its entries in ascending order of serial bytes, found through a tree
// of their eight-byte prefixes, sixteen to a node, so that a lookup reads one node per
// level and the upper levels stay in cache. The in-memory store and the mapped index
// file lay their tables out alike and search them with this code.

#ifndef OSTREL_TOOLS_CRLINDEX_SEARCH_TREE_H_
#define OSTREL_TOOLS_CRLINDEX_SEARCH_TREE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ostrel {
namespace crlindex {

// What a raw lookup gives: nothing but numbers.
struct RawEntry {
  bool found = false;
  std::int64_t seconds = 0;  // revocation time, seconds since 1970 (UTC)
  std::int32_t reason = 0;   // X509CRLEntry::REASONCODE_..., 0 without a reason
  std::uint8_t flags = 0;    // EntryFlags bits
};

namespace internal {

// Entries per node of the lookup index: sixteen prefixes, two cache lines.
constexpr std::size_t kFanout = 16;

// Where the levels of a table's lookup index lie in its index array: level 1 holds every
// kFanout-th prefix, level 2 every kFanout-th of level 1, and so on up to a level of at
// most kFanout; each level padded with ~0 to a multiple of kFanout.
struct IndexLevels {
  explicit IndexLevels(std::size_t entries);
  unsigned count = 0;           // levels above the prefixes
  std::size_t offset[16] = {};  // of each level in the index array
  std::size_t size[16] = {};    // its padded size
  std::size_t total = 0;        // items in the index array
};

// Count rounded up to a multiple of kFanout: the prefixes array's padded size.
inline std::size_t PaddedCount(std::size_t count) {
  return (count + kFanout - 1) / kFanout * kFanout;
}

// One serial length and sign of a store, in ascending order of serial bytes. Whoever
// holds the view owns the memory it points to.
struct TableView {
  bool negative = false;
  std::uint32_t length = 0;  // serial bytes of every entry here
  std::size_t count = 0;
  // The bytes every serial here starts with, common_length of them.
  const unsigned char* common = nullptr;
  std::uint32_t common_length = 0;
  // The eight serial bytes after the common ones, big-endian, zero-padded: count of
  // them, then ~0 up to PaddedCount(count).
  const std::uint64_t* prefixes = nullptr;
  // The levels of the lookup index (IndexLevels), in one array.
  const std::uint64_t* index = nullptr;
  // One record of RecordSize() bytes per entry, so that a hit reads one place: the serial
  // bytes past the prefix (TailLength()), the revocation time as an unsigned offset
  // from seconds_base of seconds_width bytes (4 or 8; with 8 the offset wraps, so any
  // int64 is held), the reason (4 bytes) and the flags (1 byte), all unaligned.
  const unsigned char* records = nullptr;
  std::int64_t seconds_base = 0;
  unsigned seconds_width = 8;
  // The index's levels for count, as IndexLevels gives them (SetTables fills them in).
  unsigned levels = 0;
  std::size_t level_offset[16] = {};

  std::size_t PrefixLength() const { return std::min<std::size_t>(length - common_length, 8); }
  std::size_t TailLength() const { return length - common_length - PrefixLength(); }
  std::size_t RecordSize() const { return TailLength() + seconds_width + 5; }
  const unsigned char* Record(std::size_t i) const { return records + i * RecordSize(); }
  // The position (0 to count - 1) of key, whose length and sign are this table's, or
  // count when it is not here.
  std::size_t Locate(const unsigned char* key) const;
  // The entry at position i.
  RawEntry At(std::size_t i) const;
  // The serial bytes at position i into key (length bytes).
  void KeyAt(std::size_t i, unsigned char* key) const;
};

// Bytes [0, n) (n at most 8) as a big-endian number, zeros after them: numbers of equal-
// length keys compare as the bytes do (a table's prefixes).
inline std::uint64_t Chunk(const unsigned char* bytes, std::size_t n) {
  if (n >= 8) {
    std::uint64_t value;
    std::memcpy(&value, bytes, 8);
    return __builtin_bswap64(value);
  }
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = value << 8 | (i < n ? bytes[i] : 0);
  return value;
}

}  // namespace internal
}  // namespace crlindex
}  // namespace ostrel

#endif  // OSTREL_TOOLS_CRLINDEX_SEARCH_TREE_H_
