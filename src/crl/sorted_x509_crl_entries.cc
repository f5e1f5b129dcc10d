// SortedX509CRLEntries: sorted once in AddFinal, binary search in Find.

#include "OstrelSDK/Common/Revocation.h"

#include <algorithm>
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

X509CRLEntry SortedX509CRLEntries::Find(const std::string& serial) {
  const std::string key = PreAdjust(serial);
  const std::uint64_t key_prefix = internal::SerialPrefix(key);
  // Upper bound by halving: the first entry whose serial text orders after the key.
  std::size_t first = 0;
  std::size_t count = entries.size();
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
  if (first == 0) return X509CRLEntry();
  const X509CRLEntry& candidate = entries[first - 1];
  return candidate.serialNumber == key ? candidate : X509CRLEntry();
}

void SortedX509CRLEntries::Clear() {
  entries.clear();
  prefixes.clear();
}

void SortedX509CRLEntries::Add(const X509CRLEntry& entry) {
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
  // Sorts (prefix, position) pairs, which stay in cache, then moves the entries into
  // their places once. Ties of prefix fall back to the serial texts.
  const std::size_t n = entries.size();
  std::vector<std::pair<std::uint64_t, std::size_t>> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = {prefixes[i], i};
  std::sort(order.begin(), order.end(), [this](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return entries[a.second].serialNumber < entries[b.second].serialNumber;
  });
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
}

SortedX509CRLEntries::const_iterator SortedX509CRLEntries::GetBegin() const {
  return entries.begin();
}

SortedX509CRLEntries::const_iterator SortedX509CRLEntries::GetEnd() const { return entries.end(); }

}  // namespace Common
}  // namespace OstrelSDK
