// SimpleX509CRLEntries: linear search in the order of Add.

#include <algorithm>

#include "OstrelSDK/Common/Revocation.h"

namespace OstrelSDK {
namespace Common {

SimpleX509CRLEntries::SimpleX509CRLEntries() = default;
SimpleX509CRLEntries::SimpleX509CRLEntries(const SimpleX509CRLEntries& other) = default;
SimpleX509CRLEntries::SimpleX509CRLEntries(SimpleX509CRLEntries&& other) noexcept = default;
SimpleX509CRLEntries& SimpleX509CRLEntries::operator=(const SimpleX509CRLEntries& other) = default;
SimpleX509CRLEntries& SimpleX509CRLEntries::operator=(SimpleX509CRLEntries&& other) noexcept =
    default;
SimpleX509CRLEntries::~SimpleX509CRLEntries() = default;

X509CRLEntry SimpleX509CRLEntries::Find(const std::string& serial) {
  const std::string key = PreAdjust(serial);
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&key](const X509CRLEntry& e) { return e.serialNumber == key; });
  return it != entries.end() ? *it : X509CRLEntry();
}

void SimpleX509CRLEntries::Clear() { entries.clear(); }

void SimpleX509CRLEntries::Add(const X509CRLEntry& entry) { entries.push_back(entry); }

void SimpleX509CRLEntries::AddFinal() {}

SimpleX509CRLEntries::const_iterator SimpleX509CRLEntries::GetBegin() const {
  return entries.begin();
}

SimpleX509CRLEntries::const_iterator SimpleX509CRLEntries::GetEnd() const { return entries.end(); }

}  // namespace Common
}  // namespace OstrelSDK
