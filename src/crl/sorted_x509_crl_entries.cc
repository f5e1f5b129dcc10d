// SortedX509CRLEntries: sorted once in AddFinal, binary search in Find.

#include "OstrelSDK/Common/Revocation.h"

#include <algorithm>
#include <new>
#include <utility>

#include "crl/serial.h"

namespace OstrelSDK {
namespace Common {
SortedX509CRLEntries::SortedX509CRLEntries() = default;
SortedX509CRLEntries::SortedX509CRLEntries(const SortedX509CRLEntries& other) = default;
SortedX509CRLEntries::SortedX509CRLEntries(SortedX509CRLEntries&& other) noexcept = default;
SortedX509CRLEntries& SortedX509CRLEntries::operator=(const SortedX509CRLEntries& other) =
    default;
SortedX509CRLEntries& SortedX509CRLEntries::operator=(SortedX509CRLEntries&& other) noexcept =
    default;
SortedX509CRLEntries::~SortedX509CRLEntries() = default;

namespace {

constexpr std::size_t kSampleStride = 64;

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
    const std::size_t end = std::min(
        entries.size(), static_cast<std::size_t>(high - samples.begin()) * kSampleStride);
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

void SortedX509CRLEntries::AddFinal() {
  // Orders the positions, then moves the entries into their places once.
  const std::size_t n = entries.size();
  const auto order = internal::OrderByText(
      n, [this](std::size_t i) { return prefixes[i]; },
      [this](std::size_t i) -> const std::string& { return entries[i].serialNumber; });
  std::vector<X509CRLEntry> sorted;
  sorted.reserve(n);
  // Gathers in sorted order; the entries are read out of order, so fetch a few ahead.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(&entries[order[i + kAhead].second]);
    sorted.push_back(std::move(entries[order[i].second]));
  }
  entries.swap(sorted);
  for (std::size_t i = 0; i < n; ++i) prefixes[i] = order[i].first;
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
