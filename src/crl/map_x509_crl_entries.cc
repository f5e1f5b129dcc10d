// MapX509CRLEntries: one entry per serial text in an ordered map, with a hash index of
// the keys for lookups.

#include "OstrelSDK/Common/Revocation.h"

#include <new>

namespace OstrelSDK {
namespace Common {

MapX509CRLEntries::MapX509CRLEntries() = default;

MapX509CRLEntries::MapX509CRLEntries(const MapX509CRLEntries& other)
    : X509CRLEntries(other), entries(other.entries) {
  IndexAll();
}

MapX509CRLEntries::MapX509CRLEntries(MapX509CRLEntries&& other) noexcept = default;

MapX509CRLEntries& MapX509CRLEntries::operator=(const MapX509CRLEntries& other) {
  if (this != &other) {
    MapX509CRLEntries copy(other);
    *this = std::move(copy);
  }
  return *this;
}

MapX509CRLEntries& MapX509CRLEntries::operator=(MapX509CRLEntries&& other) noexcept = default;
MapX509CRLEntries::~MapX509CRLEntries() = default;

void MapX509CRLEntries::IndexAll() {
  index.clear();
  index.reserve(entries.size());
  for (const auto& [key, entry] : entries) index.emplace(key, &entry);
}

X509CRLEntry MapX509CRLEntries::Find(const std::string& serial) {
  const std::string key = PreAdjust(serial);
  const auto it = index.find(key);
  return it != index.end() ? *it->second : X509CRLEntry();
}

void MapX509CRLEntries::Clear() {
  index.clear();
  entries.clear();
}

void MapX509CRLEntries::Add(const X509CRLEntry& entry) {
  const auto [it, inserted] = entries.insert_or_assign(entry.serialNumber, entry);
  if (!inserted) return;
  try {
    index.emplace(it->first, &it->second);
  } catch (const std::bad_alloc&) {
    entries.erase(it);  // keep the map and its index alike
    throw;
  }
}

void MapX509CRLEntries::AddFinal() {}

MapX509CRLEntries::const_iterator MapX509CRLEntries::GetBegin() const { return entries.begin(); }

MapX509CRLEntries::const_iterator MapX509CRLEntries::GetEnd() const { return entries.end(); }

}  // namespace Common
}  // namespace OstrelSDK
