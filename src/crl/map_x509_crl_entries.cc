// MapX509CRLEntries: one entry per serial text in an ordered map, with a hash index of
// the keys for lookups. New entries are made as map nodes of their own and linked into
// the map in key order in one pass.

#include "OstrelSDK/Common/Revocation.h"

#include <algorithm>
#include <new>
#include <utility>

#include "crl/serial.h"

namespace OstrelSDK {
namespace Common {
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
  // Orders the pending nodes by key, then links them in that order, each right after
  // the one before when the map holds nothing between them. Linking allocates nothing,
  // so nothing after the ordering can fail.
  const std::size_t n = pending.size();
  const auto order = internal::OrderByText(
      n, [this](std::size_t i) { return internal::SerialPrefix(pending[i].key()); },
      [this](std::size_t i) -> const std::string& { return pending[i].key(); });
  auto hint = entries.end();
  // The nodes are visited out of order: fetch handle, node and key text ahead, each a
  // step after the one it needs.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 3 * kAhead < n) __builtin_prefetch(&pending[order[i + 3 * kAhead].second]);
    if (i + 2 * kAhead < n) __builtin_prefetch(&pending[order[i + 2 * kAhead].second].key());
    if (i + kAhead < n) __builtin_prefetch(pending[order[i + kAhead].second].key().data());
    Node& node = pending[order[i].second];
    if (hint != entries.end() && !(node.key() < hint->first)) hint = entries.end();
    if (hint == entries.end() && !entries.empty() && node.key() < entries.rbegin()->first) {
      hint = entries.upper_bound(node.key());
    }
    hint = std::next(entries.insert(hint, std::move(node)));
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
