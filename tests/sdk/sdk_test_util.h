// Helpers of the SDK's tests: a per-test temporary directory, the sample PKI's files, and
// the check that a call throws a PkiException of an item about an input.

#ifndef OSTREL_TESTS_SDK_SDK_TEST_UTIL_H_
#define OSTREL_TESTS_SDK_SDK_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "OstrelSDK/Pki.h"

namespace sdk_test {

inline std::string Sample(const std::string& name) {
  return std::string(OSTREL_SAMPLES) + "/" + name;
}

// A directory of the test's own, removed after it.
class TempDirTest : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_sdk_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }

  std::filesystem::path dir_;
};

// The PkiException f throws; fails the test when it throws none.
inline OstrelSDK::Pki::PkiException CatchPki(const std::function<void()>& f) {
  try {
    f();
  } catch (const OstrelSDK::Pki::PkiException& e) {
    return e;
  }
  ADD_FAILURE() << "no PkiException thrown";
  return OstrelSDK::Pki::PkiException(OstrelSDK::Common::OstrelException::UNKNOWN, "", "");
}

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace sdk_test

#endif  // OSTREL_TESTS_SDK_SDK_TEST_UTIL_H_
