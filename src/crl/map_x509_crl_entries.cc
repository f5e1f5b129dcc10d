// MapX509CRLEntries: one entry per serial text in an ordered map.

#include "OstrelSDK/Common/Revocation.h"

namespace OstrelSDK {
namespace Common {

MapX509CRLEntries::MapX509CRLEntries() = default;
MapX509CRLEntries::MapX509CRLEntries(const MapX509CRLEntries& other) = default;
MapX509CRLEntries::MapX509CRLEntries(MapX509CRLEntries&& other) noexcept = default;
MapX509CRLEntries& MapX509CRLEntries::operator=(const MapX509CRLEntries& other) = default;
MapX509CRLEntries& MapX509CRLEntries::operator=(MapX509CRLEntries&& other) noexcept = default;
MapX509CRLEntries::~MapX509CRLEntries() = default;

X509CRLEntry MapX509CRLEntries::Find(const std::string& serial) {
  const auto it = entries.find(PreAdjust(serial));
  return it != entries.end() ? it->second : X509CRLEntry();
}

void MapX509CRLEntries::Clear() { entries.clear(); }

void MapX509CRLEntries::Add(const X509CRLEntry& entry) {
  entries.insert_or_assign(entry.serialNumber, entry);
}

void MapX509CRLEntries::AddFinal() {}

MapX509CRLEntries::const_iterator MapX509CRLEntries::GetBegin() const { return entries.begin(); }

MapX509CRLEntries::const_iterator MapX509CRLEntries::GetEnd() const { return entries.end(); }

}  // namespace Common
}  // namespace OstrelSDK
