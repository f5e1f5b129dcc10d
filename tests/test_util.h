// Helpers shared by the tests.

#ifndef OSTRELSDK_COMMON_TESTS_TEST_UTIL_H_
#define OSTRELSDK_COMMON_TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Revocation.h"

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

// A revocation entry with the given serial text and reason, default date.
inline X509CRLEntry Entry(const std::string& serial, int reason = 0) {
  X509CRLEntry e;
  e.serialNumber = serial;
  e.reasonCode = reason;
  return e;
}

// A progress sink that records every call it receives.
class RecordingSink : public Progress {
 public:
  void OnBegin(int total) override { calls.push_back("begin " + std::to_string(total)); }
  void OnEnd() override { calls.push_back("end"); }
  void OnRun(int step) override { calls.push_back("run " + std::to_string(step)); }
  void OnError() override { calls.push_back("error"); }
  std::vector<std::string> calls;
};

}  // namespace testing_util
}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_TESTS_TEST_UTIL_H_
