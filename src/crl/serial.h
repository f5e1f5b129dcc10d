// Normal form of serial number texts, shared by the stores.

#ifndef OSTRELSDK_COMMON_CRL_SERIAL_H_
#define OSTRELSDK_COMMON_CRL_SERIAL_H_

#include <string>

namespace OstrelSDK {
namespace Common {
namespace internal {

// a to f upper-cased; space, ':', tab, LF and CR dropped; every other byte kept. One
// pass into a string sized once.
std::string NormaliseSerial(const std::string& serial);

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_CRL_SERIAL_H_
