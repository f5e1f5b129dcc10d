// Laying the compact store's staged entries out as tables.

#include "crlindex/store_layout.h"

#include "crlindex/radix_sort.h"

namespace ostrel {
namespace crlindex {
namespace internal {
namespace {

// memcpy of n bytes, without a call for the lengths of a record's parts (8 to 32).
inline void CopyShort(unsigned char* to, const unsigned char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    unsigned char head[8];
    unsigned char tail[8];
    std::memcpy(head, from, 8);
    std::memcpy(tail, from + n - 8, 8);
    std::memcpy(to, head, 8);
    std::memcpy(to + n - 8, tail, 8);
  } else if (n > 16 && n <= 32) {
    unsigned char head[16];
    unsigned char tail[16];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + n - 16, 16);
    std::memcpy(to, head, 16);
    std::memcpy(to + n - 16, tail, 16);
  } else {
    std::memcpy(to, from, n);
  }
}

// The bytes all serials of staged start with: up to the first byte in which the prefix
// bits differ, or, when the first eight bytes are all the same, as far as every serial
// agrees with the first. None for a single serial.
std::size_t CommonLength(const StagedEntries& staged) {
  const std::size_t n = staged.Size();
  const std::size_t length = staged.length;
  std::size_t common = 0;
  const std::uint64_t first_differ = staged.any ^ staged.all;
  if (first_differ != 0) {
    common = static_cast<std::size_t>(__builtin_clzll(first_differ)) / 8;
  } else {
    common = length;
    for (std::size_t i = 1; i < n && common > 8; ++i) {
      std::size_t c = 8;
      while (c < common && staged.Key(i)[c] == staged.Key(0)[c]) ++c;
      common = c;
    }
  }
  return common == length ? 0 : common;
}

// Puts staged records into the arrays of a table whose common bytes and time base and
// width are set: the prefix into the prefixes, and into the record the tail, the time (as
// an offset from the base), the reason and the flags. Made where the records are written,
// so that its fields stay in registers.
class TableWriter {
 public:
  TableWriter(TableArrays& table, std::size_t length)
      : table_(table),
        length_(length),
        common_(table.common.size()),
        base_(static_cast<std::uint64_t>(table.seconds_base)),
        narrow_(table.seconds_width == 4) {
    const TableView shape = table.View();
    prefix_ = shape.PrefixLength();
    tail_ = shape.TailLength();
    record_ = shape.RecordSize();
  }

  std::size_t Common() const { return common_; }
  std::size_t Tail() const { return tail_; }
  std::size_t Record() const { return record_; }
  std::uint64_t PrefixOf(const unsigned char* key) const { return Chunk(key + common_, prefix_); }
  // Room for count entries.
  void Resize(std::size_t count) {
    table_.prefixes.resize(PaddedCount(count));
    table_.records.resize(count * record_);
  }
  // The entry of staged record key, whose prefix is p, into place at.
  void Put(std::size_t at, const unsigned char* key, std::uint64_t p) {
    table_.prefixes[at] = p;
    unsigned char* r = &table_.records[at * record_];
    if (tail_ != 0) CopyShort(r, key + common_ + prefix_, tail_);
    r += tail_;
    const unsigned char* const payload = key + length_;
    std::int64_t when;
    std::memcpy(&when, payload, 8);
    const std::uint64_t offset = static_cast<std::uint64_t>(when) - base_;
    if (narrow_) {
      const auto offset32 = static_cast<std::uint32_t>(offset);
      std::memcpy(r, &offset32, 4);
      r += 4;
    } else {
      std::memcpy(r, &offset, 8);
      r += 8;
    }
    std::memcpy(r, payload + 8, 5);  // reason and flags
  }

 private:
  TableArrays& table_;
  const std::size_t length_;
  const std::size_t common_;
  const std::uint64_t base_;
  const bool narrow_;
  std::size_t prefix_ = 0;
  std::size_t tail_ = 0;
  std::size_t record_ = 0;
};

// The staged entries, which come in ascending order, in one pass: of equal serials (there
// are some when repeats) only the last added. The number of entries put.
std::size_t PutInOrder(const StagedEntries& staged, TableArrays& table, bool repeats) {
  TableWriter writer(table, staged.length);
  const std::size_t n = staged.Size();
  const std::size_t length = staged.length;
  const std::size_t size = staged.RecordSize();
  const unsigned char* const records = staged.records.data();
  const auto key_of = [records, size](std::size_t i) { return records + i * size; };
  const auto kept = [&](std::size_t i) {
    return !repeats || i + 1 == n || std::memcmp(key_of(i), key_of(i + 1), length) != 0;
  };
  std::size_t distinct = n;
  if (repeats) {
    distinct = 0;
    for (std::size_t i = 0; i < n; ++i) distinct += kept(i) ? 1 : 0;
  }
  writer.Resize(distinct);
  std::size_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (kept(i)) writer.Put(m++, key_of(i), writer.PrefixOf(key_of(i)));
  }
  return m;
}

// The staged entries in any order: one radix pass on the highest bits in which the
// prefixes differ, from the staged records (read in order) straight to their buckets in
// the table's arrays; then each bucket, small enough to stay in cache, sorted in place,
// of equal serials only the last added kept and the bucket moved down over the places
// those left. Frees the staged records once they are in the table. The number of entries
// put.
std::size_t PutSorted(StagedEntries& staged, TableArrays& table) {
  TableWriter writer(table, staged.length);
  const std::size_t n = staged.Size();
  const std::size_t size = staged.RecordSize();
  const unsigned char* const records = staged.records.data();
  const auto key_of = [records, size](std::size_t i) { return records + i * size; };
  const std::size_t common = writer.Common();
  const std::size_t tail = writer.Tail();
  const std::size_t record = writer.Record();
  std::uint64_t differ = staged.any ^ staged.all;
  if (common != 0) {
    std::uint64_t any = 0;
    std::uint64_t all = ~std::uint64_t{0};
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t p = writer.PrefixOf(key_of(i));
      any |= p;
      all &= p;
    }
    differ = any ^ all;
  }
  // Buckets of some hundreds of entries, and at most 1024 of them, so that the places
  // being written stay in cache: up to ten bits, none for a thousand entries.
  unsigned bits = 0;
  unsigned shift = 0;
  if (differ != 0) {
    const unsigned high = 63 - static_cast<unsigned>(__builtin_clzll(differ));
    const unsigned log2 = 63 - static_cast<unsigned>(__builtin_clzll(n));
    bits = std::min({10u, log2 > 9 ? log2 - 9 : 0u, high + 1});
    shift = bits == 0 ? 0 : high + 1 - bits;
  }
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  const auto digit = [shift, mask](std::uint64_t p) {
    return static_cast<std::size_t>((p >> shift) & mask);
  };
  std::vector<std::uint32_t> start(mask + 2, 0);
  for (std::size_t i = 0; i < n; ++i) ++start[digit(writer.PrefixOf(key_of(i))) + 1];
  for (std::size_t b = 1; b <= mask + 1; ++b) start[b] += start[b - 1];
  std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
  writer.Resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t p = writer.PrefixOf(key_of(i));
    writer.Put(next[digit(p)]++, key_of(i), p);
  }
  staged.records = GrowingBytes();  // the tables hold everything now
  std::size_t largest = 0;
  for (std::size_t b = 0; b <= mask; ++b)
    largest = std::max<std::size_t>(largest, start[b + 1] - start[b]);
  std::vector<KeyPos> pair_space(2 * largest);
  std::vector<unsigned char> scratch(largest * record);
  const auto tail_of = [&](std::uint32_t pos) { return scratch.data() + pos * record; };
  const auto same = [&](const KeyPos& x, const KeyPos& y) {
    return x.key == y.key && (tail == 0 || std::memcmp(tail_of(x.pos), tail_of(y.pos), tail) == 0);
  };
  std::size_t m = 0;
  for (std::size_t b = 0; b <= mask; ++b) {
    const std::size_t first = start[b];
    const std::size_t k = start[b + 1] - first;
    // Positions within the bucket are in the order of Add.
    KeyPos* pairs = pair_space.data();
    for (std::size_t i = 0; i < k; ++i) {
      pairs[i] = {table.prefixes[first + i], static_cast<std::uint32_t>(i)};
    }
    pairs = SortPairs(pairs, pairs + largest, k);
    if (k != 0) std::memcpy(scratch.data(), &table.records[first * record], k * record);
    if (tail != 0) {
      // Serials that share the prefix: by tail, equal ones still in the order of Add.
      std::size_t run = 0;
      for (std::size_t i = 1; i <= k; ++i) {
        if (i < k && pairs[i].key == pairs[run].key) continue;
        if (i - run > 1) {
          std::sort(pairs + run, pairs + i, [&](const KeyPos& x, const KeyPos& y) {
            const int c = std::memcmp(tail_of(x.pos), tail_of(y.pos), tail);
            return c != 0 ? c < 0 : x.pos < y.pos;
          });
        }
        run = i;
      }
    }
    for (std::size_t i = 0; i < k; ++i) {
      if (i + 1 < k && same(pairs[i], pairs[i + 1])) continue;
      table.prefixes[m] = pairs[i].key;
      CopyShort(&table.records[m * record], tail_of(pairs[i].pos), record);
      ++m;
    }
  }
  writer.Resize(m);
  return m;
}

// Each level of the table's lookup index from the one below it.
void BuildIndex(TableArrays& table) {
  const IndexLevels levels(table.count);
  table.index.resize(levels.total, ~std::uint64_t{0});
  const std::uint64_t* below = table.prefixes.data();
  std::size_t below_size = table.prefixes.size();
  for (unsigned j = 0; j < levels.count; ++j) {
    std::uint64_t* level = table.index.data() + levels.offset[j];
    for (std::size_t i = 0; i * kFanout < below_size; ++i) level[i] = below[i * kFanout];
    below = level;
    below_size = levels.size[j];
  }
}

}  // namespace

TableArrays LayOut(StagedEntries& staged) {
  const std::size_t n = staged.Size();
  const std::size_t length = staged.length;
  TableArrays table;
  table.negative = staged.negative;
  table.length = staged.length;
  // All the staged entries' times: those that equal serials or the entries aside dropped
  // count too.
  if (static_cast<std::uint64_t>(staged.high) - static_cast<std::uint64_t>(staged.low) <=
      std::numeric_limits<std::uint32_t>::max()) {
    table.seconds_width = 4;
    table.seconds_base = staged.low;
  }
  const std::size_t common = CommonLength(staged);
  table.common.assign(staged.Key(0), staged.Key(0) + common);
  bool in_order = true;
  bool repeats = false;
  for (std::size_t i = 1; i < n && in_order; ++i) {
    const int c = std::memcmp(staged.Key(i - 1), staged.Key(i), length);
    in_order = c <= 0;
    repeats = repeats || c == 0;
  }
  table.count = in_order ? PutInOrder(staged, table, repeats) : PutSorted(staged, table);
  std::fill(table.prefixes.begin() + static_cast<long>(table.count), table.prefixes.end(),
            ~std::uint64_t{0});
  BuildIndex(table);
  return table;
}

}  // namespace internal
}  // namespace crlindex
}  // namespace ostrel
