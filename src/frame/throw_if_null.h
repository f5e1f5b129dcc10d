// ThrowIfNull: the library's null-pointer and allocation test. Internal, not exported.

#ifndef OSTRELSDK_COMMON_FRAME_THROW_IF_NULL_H_
#define OSTRELSDK_COMMON_FRAME_THROW_IF_NULL_H_

#include "OstrelSDK/Common/Exception.h"

namespace OstrelSDK {
namespace Common {
namespace internal {

// Throws a copy of exception when pointer is null; otherwise returns and discards it.
void ThrowIfNull(const void* pointer, OstrelException exception);

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_FRAME_THROW_IF_NULL_H_
