// MapX509CRLEntries: one entry per serial text in an ordered map, with a hash index of
// the keys for lookups. New entries are made as map nodes of their own and linked into
// the map in key order in one pass.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "OstrelSDK/Common/Revocation.h"
#include "crl/serial.h"
#include "crl/serial_sort.h"

namespace OstrelSDK {
namespace Common {
namespace {

using Map = std::map<std::string, X509CRLEntry>;

// Links the nodes into map in order of key, each right after the one before when the
// map holds nothing between them. Allocates only the order, before the first link; the
// linking itself allocates nothing, so nothing after the ordering can fail.
template <typename Index>
void LinkInOrder(Map& map, std::vector<Map::node_type>& nodes) {
  const std::size_t n = nodes.size();
  std::vector<std::uint64_t> keys(n);
  std::vector<Index> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    keys[i] = internal::SerialPrefix(nodes[i].key());
    order[i] = static_cast<Index>(i);
  }
  internal::SortByText(keys.data(), order.data(), n,
                       [&nodes](Index i) -> const std::string& { return nodes[i].key(); });
  auto hint = map.end();
  // The nodes are visited out of order: fetch handle, node and key text ahead, each a
  // step after the one it needs.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 3 * kAhead < n) __builtin_prefetch(&nodes[order[i + 3 * kAhead]]);
    if (i + 2 * kAhead < n) __builtin_prefetch(&nodes[order[i + 2 * kAhead]].key());
    if (i + kAhead < n) __builtin_prefetch(nodes[order[i + kAhead]].key().data());
    Map::node_type& node = nodes[order[i]];
    if (hint != map.end() && !(node.key() < hint->first)) hint = map.end();
    if (hint == map.end() && !map.empty() && node.key() < map.rbegin()->first) {
      hint = map.upper_bound(node.key());
    }
    // After the last element, the place for the next is the end again: no need to
    // climb the tree for the successor.
    const auto at = map.insert(hint, std::move(node));
    if (hint != map.end()) hint = std::next(at);
  }
}

}  // namespace

MapX509CRLEntries::MapX509CRLEntries() = default;

MapX509CRLEntries::MapX509CRLEntries(const MapX509CRLEntries& other) : X509CRLEntries(other) {
  {
    const std::lock_guard<std::mutex> lock(other.linking);
    other.LinkPending();
    entries = other.entries;
  }
  IndexAll();
}

MapX509CRLEntries::MapX509CRLEntries(MapX509CRLEntries&& other) noexcept
    : X509CRLEntries(other),
      entries(std::move(other.entries)),
      pending(std::move(other.pending)),
      index(std::move(other.index)) {}

MapX509CRLEntries& MapX509CRLEntries::operator=(const MapX509CRLEntries& other) {
  if (this != &other) {
    MapX509CRLEntries copy(other);
    *this = std::move(copy);
  }
  return *this;
}

MapX509CRLEntries& MapX509CRLEntries::operator=(MapX509CRLEntries&& other) noexcept {
  if (this != &other) {
    entries = std::move(other.entries);
    pending = std::move(other.pending);
    index = std::move(other.index);
  }
  return *this;
}

MapX509CRLEntries::~MapX509CRLEntries() = default;

void MapX509CRLEntries::IndexAll() {
  index.Clear();
  for (auto& [key, entry] : entries) index.Insert(&key, &entry);
}

void MapX509CRLEntries::LinkPending() const {
  if (pending.empty()) return;
  const std::size_t n = pending.size();
  if (n <= std::numeric_limits<std::uint32_t>::max()) {
    LinkInOrder<std::uint32_t>(entries, pending);
  } else {
    LinkInOrder<std::size_t>(entries, pending);
  }
  std::vector<Node>().swap(pending);
}

X509CRLEntry MapX509CRLEntries::Find(const std::string& serial) {
  const std::string key = PreAdjust(serial);
  const X509CRLEntry* found = index.Find(key);
  return found != nullptr ? *found : X509CRLEntry();
}

void MapX509CRLEntries::Clear() {
  index.Clear();
  pending.clear();
  entries.clear();
}

void MapX509CRLEntries::Add(const X509CRLEntry& entry) {
  // A node of its own, made in an empty map and taken out of it; one index lookup then
  // says whether the key is new (keep the node) or known (replace that entry, drop it).
  std::map<std::string, X509CRLEntry> maker;
  maker.emplace(entry.serialNumber, entry);
  Node node = maker.extract(maker.begin());
  const auto [stored, inserted] = index.Insert(&node.key(), &node.mapped());
  if (!inserted) {
    *stored = entry;  // replaces the stored entry, linked or pending
    return;
  }
  try {
    pending.push_back(std::move(node));  // the node itself stays where it is
  } catch (...) {
    index.Erase(node.key());  // keep the nodes and the index alike
    throw;
  }
}

void MapX509CRLEntries::Reserve(std::size_t count) {
  index.Reserve(count);
  if (count > entries.size() + pending.size()) pending.reserve(count - entries.size());
}

void MapX509CRLEntries::AddFinal() {
  const std::lock_guard<std::mutex> lock(linking);
  LinkPending();
}

MapX509CRLEntries::const_iterator MapX509CRLEntries::GetBegin() const {
  const std::lock_guard<std::mutex> lock(linking);
  LinkPending();
  return entries.begin();
}

MapX509CRLEntries::const_iterator MapX509CRLEntries::GetEnd() const {
  const std::lock_guard<std::mutex> lock(linking);
  LinkPending();
  return entries.end();
}

}  // namespace Common
}  // namespace OstrelSDK
