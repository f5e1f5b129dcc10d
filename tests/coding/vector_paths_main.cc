// main() for the coding tests, which run twice: on the vector kernels (where the CPU
// has them) and, with --scalar, on the scalar code alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "coding/simd_kernels.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scalar") == 0) OstrelSDK::Common::internal::SetVectorEnabled(false);
  }
  std::printf("coding kernels: %s\n",
              OstrelSDK::Common::internal::VectorEnabled() ? "vector" : "scalar");
  return RUN_ALL_TESTS();
}
