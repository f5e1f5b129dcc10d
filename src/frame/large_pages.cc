#include "frame/large_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace OstrelSDK {
namespace Common {
namespace internal {

void AskForLargePages(const void* block, std::size_t size) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  // Below two large pages a block may hold none whole: not worth a system call.
  if (block == nullptr || size < 2 * kLarge) return;
  const auto first = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t start = (first + kLarge - 1) & ~(kLarge - 1);
  const std::uintptr_t end = (first + size) & ~(kLarge - 1);
  if (end <= start) return;
  // Only whole large pages inside the block are named, so no neighbour is affected.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  static_cast<void>(madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE));
#else
  static_cast<void>(block);
  static_cast<void>(size);
#endif
}

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK
