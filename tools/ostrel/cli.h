// Command-line plumbing of ostrel: exit codes, errors, options, input and output.

#ifndef OSTREL_TOOLS_OSTREL_CLI_H_
#define OSTREL_TOOLS_OSTREL_CLI_H_

#include <map>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// Exit status, as grep's: success, a negative answer, an error.
constexpr int kExitOk = 0;
constexpr int kExitNegative = 1;
constexpr int kExitError = 2;

// An error that ends the command with kExitError; the text is shown after "ostrel: ".
// Usage errors also print a hint to --help.
struct CliError {
  std::string message;
  bool usage;
};

[[noreturn]] void UsageError(const std::string& message);
[[noreturn]] void InputError(const std::string& message);

// Options and operands of one command. Options are "--name", "--name=value",
// "--name value" or "-x value"; "--" ends the options; "-" is an operand.
class Args {
 public:
  // with_value: the options that take a value; flags: those that do not. Names are
  // given as written, e.g. "--sep", "-o".
  Args(const std::vector<std::string>& argv, const std::set<std::string>& with_value,
       const std::set<std::string>& flags);

  bool Has(const std::string& name) const;
  std::string Value(const std::string& name, const std::string& fallback) const;
  // The value as an int; a usage error when it is not one.
  int IntValue(const std::string& name, int fallback) const;
  const std::vector<std::string>& Operands() const { return operands_; }

 private:
  std::map<std::string, std::string> values_;
  std::set<std::string> flags_;
  std::vector<std::string> operands_;
};

// The whole contents of path, or of standard input for "-" or "".
std::vector<unsigned char> ReadInput(const std::string& path);

// Writes data to path, or to standard output for "-" or "".
void WriteOutput(const std::string& path, const std::string& data);

// How a path is named in messages.
std::string DisplayName(const std::string& path);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_CLI_H_
