// AskForLargePages: advice to the system to back a large block with large pages.
// Internal, not exported.

#ifndef OSTRELSDK_COMMON_FRAME_LARGE_PAGES_H_
#define OSTRELSDK_COMMON_FRAME_LARGE_PAGES_H_

#include <cstddef>

namespace OstrelSDK {
namespace Common {
namespace internal {

// Asks that the whole large pages inside block[0, size) be backed by large pages when
// first written, where the system offers them: a store filling tens of megabytes of
// fresh memory then takes a few hundred page faults instead of tens of thousands. Only
// advice; the block and its contents are the same either way, and nothing is reported.
void AskForLargePages(const void* block, std::size_t size) noexcept;

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_FRAME_LARGE_PAGES_H_
