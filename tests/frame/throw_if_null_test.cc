// ThrowIfNull (internal).

#include "frame/throw_if_null.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace OstrelSDK {
namespace Common {
namespace {

using testing_util::ExpectThrowsItem;

TEST(ThrowIfNull, NonNullReturns) {
  // The address of a local is never null, so the prepared exception goes unused.
  const int value = 1;
  EXPECT_NO_THROW(internal::ThrowIfNull(&value, OstrelException(OstrelException::NULLPOINTER)));
}

TEST(ThrowIfNull, NullThrowsTheGivenException) {
  OstrelException e(OstrelException::ALLOCMEMORY);
  // The detail appended here must survive into the thrown exception, where it follows the item's
  // own message as [block].
  e.AppendDetail("block");
  ExpectThrowsItem([&] { internal::ThrowIfNull(nullptr, e); }, OstrelException::ALLOCMEMORY,
                   "[block]");
}

}  // namespace
}  // namespace Common
}  // namespace OstrelSDK
