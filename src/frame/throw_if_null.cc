// ThrowIfNull.

#include "frame/throw_if_null.h"

#include <utility>

namespace OstrelSDK {
namespace Common {
namespace internal {

void ThrowIfNull(const void* pointer, OstrelException exception) {
  if (pointer == nullptr) throw std::move(exception);
}

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK
