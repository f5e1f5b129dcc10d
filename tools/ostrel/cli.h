// Command-line plumbing of ostrel: exit codes, errors, input and output.

#ifndef OSTREL_TOOLS_OSTREL_CLI_H_
#define OSTREL_TOOLS_OSTREL_CLI_H_

#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "openssl/mapped_file.h"

namespace ostrel {

// Exit status, as grep's: success, a negative answer, an error.
constexpr int kExitOk = 0;
constexpr int kExitNegative = 1;
constexpr int kExitError = 2;

// An error that ends the command with status (kExitError, or kExitNegative for a refusal);
// the text is shown after "ostrel: ", its control characters escaped (EscapeAsciiControls).
// Usage errors also print a hint to --help.
struct CliError {
  std::string message;
  bool usage;
  int status;
};

[[noreturn]] void UsageError(const std::string& message);
[[noreturn]] void InputError(const std::string& message);
// An input that is well formed but must not be used (a CRL whose signature does not
// verify): ends the command with kExitNegative before any answer.
[[noreturn]] void Refusal(const std::string& message);

// The whole contents of path, or of standard input for "-" or "", as ReadLimited reads
// them (limits; item for what a refusal says the input is not): an input error naming
// the file when it cannot be read, is of a kind not read (CheckInputKind), or passes a
// limit.
std::vector<unsigned char> ReadInput(const std::string& path, const ReadLimits& limits,
                                     const OstrelSDK::Common::ExceptionItem& item,
                                     bool pipes = true);

// An input error naming path and what it is (a directory, a character device...) when it
// is neither a regular file nor, with pipes, a named pipe; nothing for standard input or
// a path whose kind cannot be had (opening it says why).
void CheckInputKind(const std::string& path, bool pipes = true);

// "FILE changed while it was read" when a read of a mapped input faulted (it was cut
// short while mapped: what was read of it is not the file's); "" when none did.
std::string ChangedInputText();

// How a path is named in messages: "standard input" for "-" or "", else the path with its
// control characters escaped (EscapeControls).
std::string DisplayName(const std::string& path);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_CLI_H_
