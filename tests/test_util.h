// Helpers shared by the tests.

#ifndef OSTRELSDK_COMMON_TESTS_TEST_UTIL_H_
#define OSTRELSDK_COMMON_TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"

namespace OstrelSDK {
namespace Common {
namespace testing_util {

using Bytes = std::vector<unsigned char>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Runs f and expects it to throw an OstrelException carrying item's code, with
// message item.message followed by expected_suffix (e.g. "[detail]").
inline void ExpectThrowsItem(const std::function<void()>& f, const ExceptionItem& item,
                             const std::string& expected_suffix = "") {
  try {
    f();
  } catch (const OstrelException& e) {
    EXPECT_EQ(e.GetException().code, item.code);
    EXPECT_EQ(e.GetException().message, item.message + expected_suffix);
    return;
  }
  ADD_FAILURE() << "expected an OstrelException with code " << item.code;
}

// Returns the exception f throws; fails the test when it throws none.
inline OstrelException CatchOstrel(const std::function<void()>& f) {
  try {
    f();
  } catch (const OstrelException& e) {
    return e;
  }
  ADD_FAILURE() << "expected an OstrelException";
  return OstrelException();
}

}  // namespace testing_util
}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_TESTS_TEST_UTIL_H_
