// SortedX509CRLEntries: sorted once in AddFinal, binary search in Find.

#include "OstrelSDK/Common/Revocation.h"

#include <algorithm>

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
  const auto bound = std::upper_bound(
      entries.begin(), entries.end(), key,
      [](const std::string& k, const X509CRLEntry& e) { return k < e.serialNumber; });
  if (bound == entries.begin()) return X509CRLEntry();
  const X509CRLEntry& candidate = *(bound - 1);
  return candidate.serialNumber == key ? candidate : X509CRLEntry();
}

void SortedX509CRLEntries::Clear() { entries.clear(); }

void SortedX509CRLEntries::Add(const X509CRLEntry& entry) { entries.push_back(entry); }

void SortedX509CRLEntries::AddFinal() {
  std::sort(entries.begin(), entries.end());
  // The store is complete: give back what growth left over.
  entries.shrink_to_fit();
}

SortedX509CRLEntries::const_iterator SortedX509CRLEntries::GetBegin() const {
  return entries.begin();
}

SortedX509CRLEntries::const_iterator SortedX509CRLEntries::GetEnd() const { return entries.end(); }

}  // namespace Common
}  // namespace OstrelSDK
