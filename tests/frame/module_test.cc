// The module's sample exports.

#include "OstrelSDK/Common/Module.h"

#include <gtest/gtest.h>

// Pins the exported values and that assignment yields its left operand.
TEST(Module, SampleExports) {
  EXPECT_EQ(fnCommonDll(), 42);
  EXPECT_EQ(nCommonDll, 0);
  CCommonDll a;
  CCommonDll b;
  EXPECT_EQ(&(a = b), &a);
}
