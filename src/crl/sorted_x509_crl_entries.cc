// SortedX509CRLEntries: sorted once in AddFinal (unless already in order), binary search
// in Find.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "OstrelSDK/Common/Revocation.h"
#include "crl/serial.h"
#include "crl/serial_sort.h"
#include "frame/large_pages.h"

namespace OstrelSDK {
namespace Common {
namespace {

// Stores of at least this many entries free their serial texts in address order.
constexpr std::size_t kOrderedReleaseFrom = std::size_t{1} << 16;

// Frees the serial texts that live outside their strings in ascending order of address
// (to within 4 KiB), leaving the entries with empty texts. Freed in the store's sorted
// order, which is random in memory, each free would touch a cache line of its own, and
// the allocator's lists of free blocks would come out in that random order, so that the
// next large load (which takes its texts from those lists) would walk memory at random
// too; in address order both run through memory in sequence. Only speed depends on the
// order: without room for it, the texts are left to go as they stand.
void ReleaseSerialTexts(std::vector<X509CRLEntry>& entries) noexcept {
  const std::size_t n = entries.size();
  if (n < kOrderedReleaseFrom || n > std::numeric_limits<std::uint32_t>::max()) return;
  const std::size_t inline_capacity = std::string().capacity();
  const auto address = [](const std::string& text) {
    return reinterpret_cast<std::uintptr_t>(text.data());
  };
  std::uintptr_t low = std::numeric_limits<std::uintptr_t>::max();
  std::uintptr_t high = 0;
  std::size_t held = 0;
  // Texts below the one before: about half of them after a sort of entries added in
  // random order, few where the entries were added in order and stayed there, which
  // are freed in sequence as they stand.
  std::size_t descents = 0;
  std::uintptr_t last = 0;
  for (const X509CRLEntry& entry : entries) {
    if (entry.serialNumber.capacity() <= inline_capacity) continue;
    const std::uintptr_t at = address(entry.serialNumber);
    if (at < last) ++descents;
    last = at;
    low = std::min(low, at);
    high = std::max(high, at);
    ++held;
  }
  if (held < kOrderedReleaseFrom || descents < held / 8) return;
  // Buckets of at least a page of addresses, and at least four texts a bucket on average,
  // found by counting.
  unsigned shift = 12;
  while (((high - low) >> shift) >= held / 4) ++shift;
  const std::size_t buckets = ((high - low) >> shift) + 1;
  const std::unique_ptr<std::uint32_t[]> start(new (std::nothrow) std::uint32_t[buckets + 1]());
  const std::unique_ptr<std::uint32_t[]> order(new (std::nothrow) std::uint32_t[held]);
  if (!start || !order) return;
  const auto bucket = [&](const std::string& text) { return (address(text) - low) >> shift; };
  for (const X509CRLEntry& entry : entries) {
    if (entry.serialNumber.capacity() > inline_capacity) ++start[bucket(entry.serialNumber) + 1];
  }
  for (std::size_t b = 1; b <= buckets; ++b) start[b] += start[b - 1];
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& text = entries[i].serialNumber;
    if (text.capacity() > inline_capacity) {
      order[start[bucket(text)]++] = static_cast<std::uint32_t>(i);
    }
  }
  constexpr std::size_t kAhead = 16;
  for (std::size_t k = 0; k < held; ++k) {
    if (k + kAhead < held) __builtin_prefetch(&entries[order[k + kAhead]], 1);
    std::string().swap(entries[order[k]].serialNumber);
  }
}

}  // namespace

SortedX509CRLEntries::SortedX509CRLEntries() = default;
SortedX509CRLEntries::SortedX509CRLEntries(const SortedX509CRLEntries& other) = default;
SortedX509CRLEntries::SortedX509CRLEntries(SortedX509CRLEntries&& other) noexcept = default;
SortedX509CRLEntries& SortedX509CRLEntries::operator=(const SortedX509CRLEntries& other) = default;
SortedX509CRLEntries& SortedX509CRLEntries::operator=(SortedX509CRLEntries&& other) noexcept =
    default;
SortedX509CRLEntries::~SortedX509CRLEntries() { ReleaseSerialTexts(entries); }

namespace {

constexpr std::size_t kSampleStride = 64;

// Moves and exchanges of entries member by member, inline: the sort makes millions.
static_assert(sizeof(Date) == 6 * sizeof(int), "MoveEntry copies every field of Date");

// Inlined by force: the compiler otherwise keeps the string's move assignment out of line.
__attribute__((always_inline)) inline void MoveEntry(X509CRLEntry& to, X509CRLEntry& from) {
  to.serialNumber = std::move(from.serialNumber);
  to.revocationDate.year = from.revocationDate.year;
  to.revocationDate.month = from.revocationDate.month;
  to.revocationDate.day = from.revocationDate.day;
  to.revocationDate.hour = from.revocationDate.hour;
  to.revocationDate.minute = from.revocationDate.minute;
  to.revocationDate.second = from.revocationDate.second;
  to.reasonCode = from.reasonCode;
}

struct SwapEntries {
  void operator()(X509CRLEntry& a, X509CRLEntry& b) const {
    a.serialNumber.swap(b.serialNumber);
    std::swap(a.revocationDate.year, b.revocationDate.year);
    std::swap(a.revocationDate.month, b.revocationDate.month);
    std::swap(a.revocationDate.day, b.revocationDate.day);
    std::swap(a.revocationDate.hour, b.revocationDate.hour);
    std::swap(a.revocationDate.minute, b.revocationDate.minute);
    std::swap(a.revocationDate.second, b.revocationDate.second);
    std::swap(a.reasonCode, b.reasonCode);
  }
};

// Runs of at most this many entries (256 KiB) are sorted by their positions and then
// moved into place while they stay in cache; longer ones are first split by radix.
constexpr std::size_t kCachedRun = 4096;

// Sorts entries and their keys (the prefixes, maybe packed) together by serial text.
// Splitting by radix moves each entry to its run's place through a few streams at a
// time; within a run, the order is found on (key, position) pairs, then applied.
template <typename Index>
class EntrySorter {
 public:
  // from has room for as many positions as entries.
  EntrySorter(X509CRLEntry* entries, std::uint64_t* keys, Index* from)
      : entries_(entries), keys_(keys), from_(from) {}

  void Sort(std::size_t first, std::size_t n) {
    if (n < 2) return;
    const int high = n > kCachedRun ? internal::HighestDifference(keys_ + first, n) : -1;
    if (high < 0) {
      SortRun(first, n);
      return;
    }
    Index end[256];
    const internal::Digit digit(high, n);
    internal::Distribute(keys_ + first, entries_ + first, n, digit, end, SwapEntries());
    std::size_t from = first;
    for (int b = 0; b < (1 << digit.bits); ++b) {
      const std::size_t to = first + end[b];
      if (to - from > 1) Sort(from, to - from);
      from = to;
    }
  }

 private:
  void SortRun(std::size_t first, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) from_[i] = static_cast<Index>(i);
    X509CRLEntry* const run = entries_ + first;
    // The run's entries are asked for in sequence while their order is found, so that the
    // moves, which follow that order, find them in cache.
    const char* const bytes = reinterpret_cast<const char*>(run);
    for (std::size_t at = 0; at < n * sizeof(X509CRLEntry); at += 64) {
      __builtin_prefetch(bytes + at, 1, 2);
    }
    const auto text_at = [run](Index i) -> const std::string& { return run[i].serialNumber; };
    internal::TextSorter<Index, decltype(text_at)>(keys_ + first, from_, text_at).Sort(n);
    Permute(run, n);
  }

  // Moves run[0, n) so that position k holds the entry that stood at from_[k], cycle by
  // cycle; from_ ends as 0, 1, 2, ...
  void Permute(X509CRLEntry* run, std::size_t n) {
    for (std::size_t start = 0; start < n; ++start) {
      if (from_[start] == start) continue;
      X509CRLEntry held;
      MoveEntry(held, run[start]);
      std::size_t to = start;
      while (true) {
        const std::size_t src = from_[to];
        from_[to] = static_cast<Index>(to);
        if (src == start) break;
        MoveEntry(run[to], run[src]);
        to = src;
      }
      MoveEntry(run[to], held);
    }
  }

  X509CRLEntry* entries_;
  std::uint64_t* keys_;
  Index* from_;
};

// Sorts entries by serial text, prefixes (theirs, in the same order) along with them.
// Allocates only the positions, before anything moves.
template <typename Index>
void SortEntries(std::vector<X509CRLEntry>& entries, std::vector<std::uint64_t>& prefixes) {
  const std::size_t n = entries.size();
  std::uint64_t* const keys = prefixes.data();
  // A run of equal keys can be as long as the whole; the positions are 4 bytes per
  // entry all the same.
  // Left unwritten here (each run sets its own), so the advice comes before any page is.
  const std::unique_ptr<Index[]> from(new Index[n]);
  internal::AskForLargePages(from.get(), n * sizeof(Index));
  const internal::PrefixPacking packing(keys, n);
  const bool pack = n > kCachedRun && packing.Worthwhile();
  if (pack) {
    for (std::size_t i = 0; i < n; ++i) keys[i] = packing.Pack(keys[i]);
  }
  EntrySorter<Index>(entries.data(), keys, from.get()).Sort(0, n);
  if (pack) {
    for (std::size_t i = 0; i < n; ++i) keys[i] = packing.Unpack(keys[i]);
  }
}

// True when the entries stand in ascending order of serial text already, as in a CRL
// whose issuer sorted it: one pass over the prefixes, which touches a text only where
// two prefixes tie.
bool InOrder(const std::vector<X509CRLEntry>& entries, const std::vector<std::uint64_t>& prefixes) {
  for (std::size_t i = 1; i < prefixes.size(); ++i) {
    if (prefixes[i - 1] < prefixes[i]) continue;
    if (prefixes[i - 1] > prefixes[i] || entries[i].serialNumber < entries[i - 1].serialNumber) {
      return false;
    }
  }
  return true;
}

}  // namespace

X509CRLEntry SortedX509CRLEntries::Find(const std::string& serial) {
  const std::string key = PreAdjust(serial);
  const std::uint64_t key_prefix = internal::SerialPrefix(key);
  std::size_t first = 0;
  std::size_t count = entries.size();
  if (!samples.empty()) {
    // Sorted: the entries that share the key's prefix lie from the sample block before
    // the first sample not below it to the first sample above it.
    const auto low = std::lower_bound(samples.begin(), samples.end(), key_prefix);
    const auto high = std::upper_bound(low, samples.end(), key_prefix);
    const std::size_t from = static_cast<std::size_t>(low - samples.begin());
    first = (from == 0 ? 0 : from - 1) * kSampleStride;
    const std::size_t end =
        std::min(entries.size(), static_cast<std::size_t>(high - samples.begin()) * kSampleStride);
    count = end - first;
  }
  const std::size_t range_start = first;
  // Upper bound by halving: the first entry whose serial text orders after the key.
  while (count > 0) {
    const std::size_t step = count / 2;
    const std::size_t mid = first + step;
    const std::uint64_t p = prefixes[mid];
    const bool key_before = key_prefix != p ? key_prefix < p : key < entries[mid].serialNumber;
    if (key_before) {
      count = step;
    } else {
      first = mid + 1;
      count -= step + 1;
    }
  }
  if (first == range_start) return X509CRLEntry();
  const X509CRLEntry& candidate = entries[first - 1];
  return candidate.serialNumber == key ? candidate : X509CRLEntry();
}

void SortedX509CRLEntries::Clear() {
  ReleaseSerialTexts(entries);
  entries.clear();
  prefixes.clear();
  samples.clear();
}

void SortedX509CRLEntries::Add(const X509CRLEntry& entry) {
  samples.clear();  // the sequence may no longer be in order
  prefixes.push_back(internal::SerialPrefix(entry.serialNumber));
  // Keeps the two vectors the same length if the entry cannot be added.
  struct Undo {
    std::vector<std::uint64_t>& prefixes;
    bool done = false;
    ~Undo() {
      // done is set by Add after a successful push_back.
      // cppcheck-suppress knownConditionTrueFalse
      if (!done) prefixes.pop_back();
    }
  } undo{prefixes};
  entries.push_back(entry);
  undo.done = true;
}

void SortedX509CRLEntries::Reserve(std::size_t count) {
  entries.reserve(count);
  prefixes.reserve(count);
  // A large store is mostly fresh memory, first written by the Adds that follow.
  internal::AskForLargePages(entries.data(), entries.capacity() * sizeof(X509CRLEntry));
  internal::AskForLargePages(prefixes.data(), prefixes.capacity() * sizeof(std::uint64_t));
}

void SortedX509CRLEntries::AddFinal() {
  const std::size_t n = entries.size();
  // Entries added in order (a list its issuer sorted, as OpenSSL does) stay where they
  // are; equal texts may stand in any order.
  if (!InOrder(entries, prefixes)) {
    // In place, with positions of 4 bytes each (while fewer than 2^32) as working memory:
    // the entries are never copied to a second sequence.
    if (n <= std::numeric_limits<std::uint32_t>::max()) {
      SortEntries<std::uint32_t>(entries, prefixes);
    } else {
      SortEntries<std::size_t>(entries, prefixes);
    }
  }
  // The store is complete: give back what growth left over.
  prefixes.shrink_to_fit();
  samples.clear();
  try {
    samples.reserve(n / kSampleStride + 1);
  } catch (const std::bad_alloc&) {
    return;  // the samples only speed lookups up; without them Find searches it all
  }
  for (std::size_t i = 0; i < n; i += kSampleStride) samples.push_back(prefixes[i]);
}

SortedX509CRLEntries::const_iterator SortedX509CRLEntries::GetBegin() const {
  return entries.begin();
}

SortedX509CRLEntries::const_iterator SortedX509CRLEntries::GetEnd() const { return entries.end(); }

}  // namespace Common
}  // namespace OstrelSDK
