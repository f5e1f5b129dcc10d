// X509CRLEntry and the X509CRLEntries base.

#include "OstrelSDK/Common/Revocation.h"
#include "crl/serial.h"

namespace OstrelSDK {
namespace Common {

const int X509CRLEntry::REASONCODE_UNSPECIFIED;
const int X509CRLEntry::REASONCODE_KEY_COMPROMISE;
const int X509CRLEntry::REASONCODE_CA_COMPROMISE;
const int X509CRLEntry::REASONCODE_AFFILIATION_CHANGE;
const int X509CRLEntry::REASONCODE_SUPERSEDED;
const int X509CRLEntry::REASONCODE_CESSATION_OF_OPERATION;
const int X509CRLEntry::REASONCODE_CERTIFICATION_HOLD;
const int X509CRLEntry::REASONCODE_REMOVE_FROM_CRL;
const int X509CRLEntry::REASONCODE_PRIVILEGE_WITH_DRAWN;
const int X509CRLEntry::REASONCODE_AS_COMPROMISE;

X509CRLEntry::X509CRLEntry() : reasonCode(REASONCODE_UNSPECIFIED) {}
X509CRLEntry::X509CRLEntry(const X509CRLEntry& other) = default;
X509CRLEntry::X509CRLEntry(X509CRLEntry&& other) noexcept = default;
X509CRLEntry& X509CRLEntry::operator=(const X509CRLEntry& other) = default;
X509CRLEntry& X509CRLEntry::operator=(X509CRLEntry&& other) noexcept = default;
X509CRLEntry::~X509CRLEntry() = default;

bool X509CRLEntry::Empty() const { return serialNumber.empty(); }

bool X509CRLEntry::IsRevoked() const {
  return !serialNumber.empty() && reasonCode != REASONCODE_REMOVE_FROM_CRL;
}

bool X509CRLEntry::operator==(const X509CRLEntry& other) const {
  return serialNumber == other.serialNumber;
}

bool X509CRLEntry::operator<(const X509CRLEntry& other) const {
  return serialNumber < other.serialNumber;
}

bool X509CRLEntry::operator>(const X509CRLEntry& other) const {
  return serialNumber > other.serialNumber;
}

X509CRLEntries::X509CRLEntries() = default;
X509CRLEntries::X509CRLEntries(const X509CRLEntries&) = default;
X509CRLEntries& X509CRLEntries::operator=(const X509CRLEntries&) = default;
X509CRLEntries::~X509CRLEntries() = default;

std::string X509CRLEntries::PreAdjust(const std::string& serial) {
  return internal::NormaliseSerial(serial);
}

}  // namespace Common
}  // namespace OstrelSDK
