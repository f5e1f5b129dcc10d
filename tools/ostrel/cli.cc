// Command-line plumbing of ostrel.

#include "ostrel/cli.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "OstrelSDK/Common/BytesUtility.h"
#include "OstrelSDK/Common/Exception.h"
#include "openssl/shown_text.h"
#include "ostrel/error_text.h"
#include "ostrel/i18n.h"

namespace ostrel {
namespace {

// The system's reason when there is one, else the library's error in words.
std::string ReasonOf(const OstrelSDK::Common::OstrelException& e) {
  if (errno != 0) return std::strerror(errno);
  return ErrorText(e);
}

}  // namespace

// The messages are one line each: a control character in one came from what it echoes (a
// value on the command line), and is shown escaped.
void UsageError(const std::string& message) {
  throw CliError{EscapeAsciiControls(message), true, kExitError};
}

void InputError(const std::string& message) {
  throw CliError{EscapeAsciiControls(message), false, kExitError};
}

void Refusal(const std::string& message) {
  throw CliError{EscapeAsciiControls(message), false, kExitNegative};
}

std::string DisplayName(const std::string& path) {
  return path.empty() || path == "-" ? _("standard input") : EscapeControls(path);
}

std::vector<unsigned char> ReadInput(const std::string& path) {
  std::vector<unsigned char> bytes;
  if (path.empty() || path == "-") {
    // In large blocks through stdin's own buffer, which std::cin (synced with it) reads
    // too: a byte at a time through std::cin costs a second per 60 MB.
    std::vector<unsigned char> block(std::size_t{1} << 16);
    for (std::size_t got = 0; (got = std::fread(block.data(), 1, block.size(), stdin)) > 0;) {
      bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    }
    if (std::ferror(stdin) != 0) InputError(_("standard input: read error"));
    return bytes;
  }
  errno = 0;
  try {
    OstrelSDK::Common::BytesUtility::ReadFromFile(bytes, path);
  } catch (const OstrelSDK::Common::OstrelException& e) {
    InputError(Format(_("%s: cannot read: %s"), {DisplayName(path), ReasonOf(e)}));
  }
  return bytes;
}

}  // namespace ostrel
