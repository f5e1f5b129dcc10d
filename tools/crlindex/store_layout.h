// The compact store's entries between Add and lookup: staged as they come, one record per
// entry in the order of Add, and laid out by AddFinal into the arrays of a table
// (search_tree.h), sorted, of equal serials the last added.

#ifndef OSTREL_TOOLS_CRLINDEX_STORE_LAYOUT_H_
#define OSTREL_TOOLS_CRLINDEX_STORE_LAYOUT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "crlindex/page_allocator.h"
#include "crlindex/search_tree.h"

namespace ostrel {
namespace crlindex {
namespace internal {

// Entries of one sign and length as they were added.
struct StagedEntries {
  bool negative = false;
  std::uint32_t length = 0;
  // One record per entry, in the order of Add: the serial bytes, the seconds (8 bytes),
  // the reason (4) and the flags (1); all of an entry in one place, so that laying the
  // table out reads one place per entry.
  GrowingBytes records;
  // Kept up by Push, so that AddFinal needs no pass for them: the bits all prefixes
  // have (all) and some have (any), the earliest and latest time.
  std::uint64_t any = 0;
  std::uint64_t all = ~std::uint64_t{0};
  std::int64_t low = std::numeric_limits<std::int64_t>::max();
  std::int64_t high = std::numeric_limits<std::int64_t>::min();

  std::size_t RecordSize() const { return length + 13; }
  std::size_t Size() const { return records.size() / RecordSize(); }
  std::size_t Bytes() const { return records.capacity(); }
  const unsigned char* Key(std::size_t i) const { return records.data() + i * RecordSize(); }
  [[gnu::always_inline]] void Push(const unsigned char* bytes, std::int64_t when,
                                   std::int32_t reason, std::uint8_t bits) {
    unsigned char* const r = records.Append(RecordSize());
    if (length == 16) {  // the usual length, copied without a call
      std::memcpy(r, bytes, 16);
    } else {
      std::memcpy(r, bytes, length);
    }
    std::memcpy(r + length, &when, 8);
    std::memcpy(r + length + 8, &reason, 4);
    r[length + 12] = bits;
    const std::uint64_t p = Chunk(bytes, std::min<std::size_t>(length, 8));
    any |= p;
    all &= p;
    low = std::min(low, when);
    high = std::max(high, when);
  }
};

// One laid-out table: the arrays a TableView points into.
struct TableArrays {
  bool negative = false;
  std::uint32_t length = 0;
  std::size_t count = 0;
  std::int64_t seconds_base = 0;
  unsigned seconds_width = 8;
  std::vector<unsigned char> common;
  std::vector<std::uint64_t, LineAllocator<std::uint64_t>> prefixes;
  std::vector<std::uint64_t, LineAllocator<std::uint64_t>> index;
  std::vector<unsigned char, LineAllocator<unsigned char>> records;

  TableView View() const {
    TableView v;
    v.negative = negative;
    v.length = length;
    v.count = count;
    v.common = common.data();
    v.common_length = static_cast<std::uint32_t>(common.size());
    v.prefixes = prefixes.data();
    v.index = index.data();
    v.records = records.data();
    v.seconds_base = seconds_base;
    v.seconds_width = seconds_width;
    return v;
  }
  std::size_t Bytes() const {
    return CapacityBytes(common) + CapacityBytes(prefixes) + CapacityBytes(index) +
           CapacityBytes(records);
  }
};

// The table of staged's entries (of equal serials the last added): one pass when they
// come in order, else one radix pass into buckets small enough to sort in cache. May free
// staged's records on the way.
TableArrays LayOut(StagedEntries& staged);

}  // namespace internal
}  // namespace crlindex
}  // namespace ostrel

#endif  // OSTREL_TOOLS_CRLINDEX_STORE_LAYOUT_H_
