// Shared by the command-line tests: the inputs made by make_cli_fixtures.sh, and JSON
// output read back through a strict parser.

#ifndef OSTREL_TESTS_TOOLS_CLI_TEST_UTIL_H_
#define OSTREL_TESTS_TOOLS_CLI_TEST_UTIL_H_

#include <unistd.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "tool_test_util.h"

namespace cli_test {

// The folder of inputs made by make_cli_fixtures.sh, made on first use when the test run
// has not made it yet.
inline const std::string& CliFixtureDir() {
  static const std::string dir = [] {
    const std::string path = OSTREL_CLI_FIXTURE_DIR;
    if (!std::filesystem::exists(path + "/no-next-update.crl")) {
      const tool_test::Result made =
          tool_test::Run(std::string("bash ") + OSTREL_CLI_FIXTURE_SCRIPT + " " + path + " " +
                         tool_test::FixtureDir() + " " + OSTREL_SAMPLES);
      if (made.status != 0) throw std::runtime_error("cannot make CLI fixtures: " + made.err);
    }
    return path;
  }();
  return dir;
}

inline std::string CliFixture(const std::string& name) { return CliFixtureDir() + "/" + name; }

// Every value of a JSON text by its path ("entries.0.serial"), each as JSON ("\"01\"",
// "1", "null"); see json_flatten.py. parsed is false, and error says why, when the text
// is not UTF-8 JSON (with lines: one complete document per line).
struct JsonFields {
  bool parsed = false;
  std::string error;
  std::map<std::string, std::string> values;

  // The value at path as JSON, or "(absent)".
  std::string operator[](const std::string& path) const {
    const auto it = values.find(path);
    return it == values.end() ? "(absent)" : it->second;
  }
  // The string at path without its quotes (for strings without escapes).
  std::string Text(const std::string& path) const {
    const std::string value = (*this)[path];
    if (value.size() < 2 || value.front() != '"') return value;
    return value.substr(1, value.size() - 2);
  }
  bool Has(const std::string& path) const { return values.count(path) != 0; }
};

inline JsonFields ReadJson(const std::string& text, bool lines = false) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("ostrel_json_" + std::to_string(::getpid()) + ".json"))
                               .string();
  tool_test::WriteText(path, text);
  const tool_test::Result r = tool_test::Run(std::string("python3 ") + OSTREL_JSON_FLATTEN +
                                             (lines ? " --lines" : "") + " < " + path);
  std::filesystem::remove(path);
  JsonFields fields;
  fields.parsed = r.status == 0;
  fields.error = r.err;
  std::size_t at = 0;
  while (fields.parsed && at < r.out.size()) {
    const std::size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end - at);
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) fields.values[line.substr(0, eq)] = line.substr(eq + 1);
    at = end == std::string::npos ? r.out.size() : end + 1;
  }
  return fields;
}

}  // namespace cli_test

#endif  // OSTREL_TESTS_TOOLS_CLI_TEST_UTIL_H_
