// Sorting of serial texts by their prefixes, in place: an MSD radix sort of the 8-byte
// prefixes that carries each text's position (or the entry itself) along, with ties
// settled on the following 8 bytes and finally by the texts themselves. Shared by the
// sorted and the map store.

#ifndef OSTRELSDK_COMMON_CRL_SERIAL_SORT_H_
#define OSTRELSDK_COMMON_CRL_SERIAL_SORT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "crl/serial.h"

namespace OstrelSDK {
namespace Common {
namespace internal {

// Runs this short are sorted by insertion: a radix step over so few costs more.
constexpr std::size_t kInsertionRun = 24;

// An order-preserving packing of prefixes whose bytes come from a small set, such as
// hex digits: each byte is replaced by its rank among the bytes that occur, in as many
// bits as the ranks need, so that each byte the radix sort takes holds more of the order.
// Prefixes of eight upper-case hex digits, as in the normal form of long serials, take
// each digit's value in four bits instead, eight bytes at a time.
class PrefixPacking {
 public:
  // Looks at every byte of keys[0, n).
  PrefixPacking(const std::uint64_t* keys, std::size_t n) {
    std::size_t i = 0;
    while (i < n && AllHexDigits(keys[i])) ++i;
    if (i == n) {
      hex_ = true;
      bits_ = 4;
      return;
    }
    bool seen[256] = {};
    for (i = 0; i < n; ++i) {
      for (int b = 0; b < 64; b += 8) seen[(keys[i] >> b) & 0xFF] = true;
    }
    unsigned count = 0;
    for (int c = 0; c < 256; ++c) {
      if (!seen[c]) continue;
      rank_[c] = static_cast<unsigned char>(count);
      byte_[count] = static_cast<unsigned char>(c);
      ++count;
    }
    while ((1u << bits_) < count) ++bits_;
  }

  // True when packing shortens the keys.
  bool Worthwhile() const { return bits_ < 8; }

  std::uint64_t Pack(std::uint64_t key) const {
    if (hex_) return PackHex(key);
    std::uint64_t packed = 0;
    for (int b = 56; b >= 0; b -= 8) packed = packed << bits_ | rank_[(key >> b) & 0xFF];
    return packed;
  }

  std::uint64_t Unpack(std::uint64_t packed) const {
    if (hex_) return UnpackHex(packed);
    std::uint64_t key = 0;
    const std::uint64_t mask = (std::uint64_t{1} << bits_) - 1;
    for (int shift = 7 * static_cast<int>(bits_); shift >= 0; shift -= static_cast<int>(bits_)) {
      key = key << 8 | byte_[(packed >> shift) & mask];
    }
    return key;
  }

 private:
  static constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  static constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  static constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;

  // A high bit in each byte of x that lies strictly between above and below (both at
  // most 0x80): exact for every byte, as no byte's sum or difference carries into the
  // next and ~x clears the bytes of 0x80 and over.
  static std::uint64_t Between(std::uint64_t x, unsigned above, unsigned below) {
    const std::uint64_t low = x & kLows;
    return ((kOnes * (127 + below) - low) & ~x & (low + kOnes * (127 - above))) & kHighs;
  }

  // True when each of the eight bytes is one of 0-9 and A-F.
  static bool AllHexDigits(std::uint64_t key) {
    return (Between(key, '0' - 1, '9' + 1) | Between(key, 'A' - 1, 'F' + 1)) == kHighs;
  }

  // Each digit's value (0-9 keep their low four bits, A-F have 9 added to theirs), the
  // eight values then drawn together into 32 bits, first digit highest.
  static std::uint64_t PackHex(std::uint64_t key) {
    std::uint64_t x = (key & (kOnes * 0x0F)) + ((key >> 6) & kOnes) * 9;
    x = (x | x >> 4) & 0x00FF00FF00FF00FFull;
    x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
    return (x | x >> 16) & 0xFFFFFFFFull;
  }

  static std::uint64_t UnpackHex(std::uint64_t packed) {
    std::uint64_t x = packed & 0xFFFFFFFFull;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    x = (x | x << 8) & 0x00FF00FF00FF00FFull;
    x = (x | x << 4) & (kOnes * 0x0F);
    // 7 more for the values 10-15, whose byte reaches 16 when 6 is added.
    const std::uint64_t letters = ((x + kOnes * 6) >> 4) & kOnes;
    return x + kOnes * '0' + letters * 7;
  }

  unsigned char rank_[256] = {};
  unsigned char byte_[256] = {};
  unsigned bits_ = 1;
  bool hex_ = false;
};

// The highest bit in which keys[0, n) differ, or -1 when they are all equal.
inline int HighestDifference(const std::uint64_t* keys, std::size_t n) {
  std::uint64_t diff = 0;
  for (std::size_t i = 1; i < n; ++i) diff |= keys[i] ^ keys[0];
  return diff == 0 ? -1 : 63 - __builtin_clzll(diff);
}

// The digit that a radix step of a run of n keys takes: as many bits as the run needs to
// spread out, at most eight, from the highest bit in which the keys differ (they agree
// on everything above, so the buckets of these bits are runs of the final order).
struct Digit {
  Digit(int high, std::size_t n) {
    int width = 2;
    while (width < 8 && (std::size_t{1} << (width - 1)) < n) ++width;
    bits = width;
    shift = high >= width - 1 ? high - (width - 1) : 0;
  }
  unsigned Of(std::uint64_t key) const {
    return static_cast<unsigned>(key >> shift) & ((1u << bits) - 1);
  }
  int bits;
  int shift;
};

// Exchanges two values of a sort.
struct PlainSwap {
  template <typename Value>
  void operator()(Value& a, Value& b) const {
    using std::swap;
    swap(a, b);
  }
};

// Puts keys[0, n) in order of their digit, in place (American flag sort), each value
// carried along with its key by swap_values; end[b] is where bucket b ends, for the
// 2^digit.bits buckets.
template <typename Count, typename Value, typename SwapValues = PlainSwap>
void Distribute(std::uint64_t* keys, Value* values, std::size_t n, const Digit& digit, Count* end,
                SwapValues swap_values = SwapValues()) {
  const int buckets = 1 << digit.bits;
  Count head[256];
  std::fill(head, head + buckets, Count{0});
  for (std::size_t i = 0; i < n; ++i) ++head[digit.Of(keys[i])];
  Count sum = 0;
  for (int b = 0; b < buckets; ++b) {
    const Count count = head[b];
    head[b] = sum;
    sum = static_cast<Count>(sum + count);
    end[b] = sum;
  }
  for (int b = 0; b < buckets; ++b) {
    while (head[b] < end[b]) {
      // Carries the element at head[b] to its bucket, taking the one found there, until
      // one that belongs to b comes back.
      std::uint64_t k = keys[head[b]];
      unsigned d = digit.Of(k);
      if (d != static_cast<unsigned>(b)) {
        Value v = std::move(values[head[b]]);
        do {
          const Count to = head[d]++;
          // Each bucket is written in order but visited about once in 256 steps: fetch
          // its next element now, while the swaps of the other buckets go on.
          if (to + 8 < n) {
            const char* const next = reinterpret_cast<const char*>(&values[to + 1]);
            __builtin_prefetch(next, 1);
            __builtin_prefetch(next + sizeof(Value) - 1, 1);
            __builtin_prefetch(&keys[to + 8], 1);
          }
          std::swap(k, keys[to]);
          swap_values(v, values[to]);
          d = digit.Of(k);
        } while (d != static_cast<unsigned>(b));
        keys[head[b]] = k;
        values[head[b]] = std::move(v);
      }
      ++head[b];
    }
  }
}

// Sorts keys[0, n), each an order-preserving image (SerialPrefix, maybe packed) of the
// prefix of text_at(idx[i]), together with idx into ascending order of text. The order
// among equal texts is not fixed. Allocates nothing and cannot fail. Each level of the
// recursion takes 2 KiB of stack (4 KiB with 64-bit positions) and at least 5 bits of a
// chunk, so it is at most 13 levels deep for each of the 3 chunks; a few in practice.
template <typename Index, typename TextAt>
class TextSorter {
 public:
  TextSorter(std::uint64_t* keys, Index* idx, const TextAt& text_at)
      : keys_(keys), idx_(idx), text_at_(text_at) {}

  void Sort(std::size_t n) { Sort(0, n, 0); }

 private:
  // Eight-byte chunks of text compared by radix; further ties go to a comparison sort.
  static constexpr unsigned kRadixChunks = 3;

  // Sorts [first, first + n), whose keys hold chunk `chunk` of their texts and whose
  // texts agree on every chunk before it.
  void Sort(std::size_t first, std::size_t n, unsigned chunk) {
    if (n < 2) return;
    if (n <= kInsertionRun) {
      InsertionSort(first, n);
      return;
    }
    const int high = HighestDifference(keys_ + first, n);
    if (high < 0) {
      SortTies(first, n, chunk);
      return;
    }
    const Digit digit(high, n);
    Index end[256];
    Distribute(keys_ + first, idx_ + first, n, digit, end);
    std::size_t from = first;
    for (int b = 0; b < (1 << digit.bits); ++b) {
      const std::size_t to = first + end[b];
      if (to - from > 1) Sort(from, to - from, chunk);
      from = to;
    }
  }

  bool Less(std::uint64_t ka, Index ia, std::uint64_t kb, Index ib) const {
    if (ka != kb) return ka < kb;
    return text_at_(ia) < text_at_(ib);
  }

  void InsertionSort(std::size_t first, std::size_t n) {
    for (std::size_t i = first + 1; i < first + n; ++i) {
      const std::uint64_t k = keys_[i];
      const Index x = idx_[i];
      std::size_t j = i;
      while (j > first && Less(k, x, keys_[j - 1], idx_[j - 1])) {
        keys_[j] = keys_[j - 1];
        idx_[j] = idx_[j - 1];
        --j;
      }
      keys_[j] = k;
      idx_[j] = x;
    }
  }

  // [first, first + n): equal keys, so texts that agree up to the end of this chunk.
  void SortTies(std::size_t first, std::size_t n, unsigned chunk) {
    const std::size_t next = (chunk + 1) * std::size_t{8};
    if (chunk + 1 < kRadixChunks) {
      const std::uint64_t key = keys_[first];
      bool longer = false;
      for (std::size_t i = first; i < first + n; ++i) {
        const std::string& text = text_at_(idx_[i]);
        keys_[i] = SerialChunk(text, next);
        longer = longer || text.size() > next;
      }
      if (longer) Sort(first, n, chunk + 1);
      std::fill(keys_ + first, keys_ + first + n, key);
      if (longer) return;
    }
    // The keys are equal, so the positions can be sorted alone.
    std::sort(idx_ + first, idx_ + first + n,
              [this](Index a, Index b) { return text_at_(a) < text_at_(b); });
  }

  std::uint64_t* keys_;
  Index* idx_;
  const TextAt& text_at_;
};

// Sorts keys[0, n), the SerialPrefix of each text_at(idx[i]), with idx into ascending
// order of text, as TextSorter does; packs the keys for the sort where that helps.
template <typename Index, typename TextAt>
void SortByText(std::uint64_t* keys, Index* idx, std::size_t n, const TextAt& text_at) {
  TextSorter<Index, TextAt> sorter(keys, idx, text_at);
  const PrefixPacking packing(keys, n);
  if (n <= kInsertionRun || !packing.Worthwhile()) {
    sorter.Sort(n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) keys[i] = packing.Pack(keys[i]);
  sorter.Sort(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = packing.Unpack(keys[i]);
}

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_CRL_SERIAL_SORT_H_
