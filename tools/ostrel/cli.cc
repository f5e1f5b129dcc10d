// Command-line plumbing of ostrel.

#include "ostrel/cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>

#include "OstrelSDK/Common/BytesUtility.h"
#include "OstrelSDK/Common/Exception.h"
#include "ostrel/terminal_text.h"

namespace ostrel {
namespace {

// The system's reason when there is one, else the library's message.
std::string ReasonOf(const OstrelSDK::Common::OstrelException& e) {
  if (errno != 0) return std::strerror(errno);
  return FromGbk(e.GetException().message);
}

}  // namespace

void UsageError(const std::string& message) { throw CliError{message, true}; }

void InputError(const std::string& message) { throw CliError{message, false}; }

Args::Args(const std::vector<std::string>& argv, const std::set<std::string>& with_value,
           const std::set<std::string>& flags) {
  bool options_done = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      operands_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool has_inline_value = false;
    const std::size_t eq = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_inline_value = true;
    }
    if (with_value.count(name) != 0) {
      if (!has_inline_value) {
        if (i + 1 >= argv.size()) UsageError("option " + name + " needs a value");
        value = argv[++i];
      }
      values_[name] = value;
    } else if (flags.count(name) != 0 && !has_inline_value) {
      flags_.insert(name);
    } else {
      UsageError("unknown option " + arg);
    }
  }
}

bool Args::Has(const std::string& name) const {
  return flags_.count(name) != 0 || values_.count(name) != 0;
}

std::string Args::Value(const std::string& name, const std::string& fallback) const {
  const auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second;
}

int Args::IntValue(const std::string& name, int fallback) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return fallback;
  const std::string& text = it->second;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || value < -2147483647L - 1 ||
      value > 2147483647L) {
    UsageError("option " + name + " needs a whole number, not '" + text + "'");
  }
  return static_cast<int>(value);
}

std::string DisplayName(const std::string& path) {
  return path.empty() || path == "-" ? "standard input" : path;
}

std::vector<unsigned char> ReadInput(const std::string& path) {
  std::vector<unsigned char> bytes;
  if (path.empty() || path == "-") {
    std::cin.unsetf(std::ios::skipws);
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) InputError("standard input: read error");
    return bytes;
  }
  errno = 0;
  try {
    OstrelSDK::Common::BytesUtility::ReadFromFile(bytes, path);
  } catch (const OstrelSDK::Common::OstrelException& e) {
    InputError(path + ": cannot read: " + ReasonOf(e));
  }
  return bytes;
}

void WriteOutput(const std::string& path, const std::string& data) {
  if (path.empty() || path == "-") {
    std::cout.write(data.data(), static_cast<std::streamsize>(data.size()));
    std::cout.flush();
    if (!std::cout) InputError("standard output: write error");
    return;
  }
  errno = 0;
  try {
    OstrelSDK::Common::BytesUtility::WriteToFile(
        std::vector<unsigned char>(data.begin(), data.end()), path);
  } catch (const OstrelSDK::Common::OstrelException& e) {
    InputError(path + ": cannot write: " + ReasonOf(e));
  }
}

}  // namespace ostrel
