// Shared by the tool's tests: the fixtures made with the openssl command line, and
// running commands with their output and exit status.

#ifndef OSTREL_TESTS_TOOLS_TOOL_TEST_UTIL_H_
#define OSTREL_TESTS_TOOLS_TOOL_TEST_UTIL_H_

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace tool_test {

struct Result {
  int status;  // exit status, or -1 when the command did not exit normally
  std::string out;
  std::string err;
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
  const std::string text = ReadText(path);
  return std::vector<unsigned char>(text.begin(), text.end());
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs command through the shell; standard error is captured separately.
inline Result Run(const std::string& command) {
  const std::string err_path =
      (std::filesystem::temp_directory_path() / ("ostrel_test_err_" + std::to_string(::getpid())))
          .string();
  FILE* pipe = ::popen((command + " 2>" + err_path).c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  Result result{-1, "", ""};
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.err = ReadText(err_path);
  std::filesystem::remove(err_path);
  return result;
}

// The folder of fixtures, made on first use when the test run has not made it yet.
inline const std::string& FixtureDir() {
  static const std::string dir = [] {
    const std::string path = OSTREL_FIXTURE_DIR;
    if (!std::filesystem::exists(path + "/ca.crl.der")) {
      const Result made = Run(std::string("bash ") + OSTREL_FIXTURE_SCRIPT + " " + path);
      if (made.status != 0) throw std::runtime_error("cannot make fixtures: " + made.err);
    }
    return path;
  }();
  return dir;
}

inline std::string Fixture(const std::string& name) { return FixtureDir() + "/" + name; }

// Whether text holds part anywhere.
inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The value after "key=" in openssl's "key=value" output lines.
inline std::string Field(const std::string& output, const std::string& key) {
  const std::size_t at = output.find(key + "=");
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size() + 1;
  return output.substr(start, output.find('\n', start) - start);
}

}  // namespace tool_test

#endif  // OSTREL_TESTS_TOOLS_TOOL_TEST_UTIL_H_
