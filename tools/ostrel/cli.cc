// Command-line plumbing of ostrel.

#include "ostrel/cli.h"

#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "openssl/shown_text.h"
#include "ostrel/error_text.h"
#include "ostrel/i18n.h"

namespace ostrel {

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

std::vector<unsigned char> ReadInput(const std::string& path, const ReadLimits& limits,
                                     const OstrelSDK::Common::ExceptionItem& item, bool pipes) {
  CheckInputKind(path, pipes);
  try {
    return ReadLimited(path.empty() ? "-" : path, limits, item, pipes);
  } catch (const OstrelSDK::Common::OstrelException& e) {
    if (e.GetException().code == OstrelSDK::Common::OstrelException::OPENFILE.code) {
      // The detail is "path: reason".
      const std::string detail = ErrorDetail(e);
      const std::string marker = (path.empty() ? "-" : path) + ": ";
      if (detail.rfind(marker, 0) == 0) {
        InputError(
            Format(_("%s: cannot read: %s"), {DisplayName(path), detail.substr(marker.size())}));
      }
    }
    InputError(DisplayName(path) + ": " + ErrorText(e));
  }
}

void CheckInputKind(const std::string& path, bool pipes) {
  FileKind kind = FileKind::kRegular;
  if (path.empty() || path == "-" || !KindOf(path, kind)) return;
  const char* text = nullptr;
  switch (kind) {
    case FileKind::kRegular:
      return;
    case FileKind::kPipe:
      if (pipes) return;
      text = N_("%s: cannot read: it is a named pipe");
      break;
    case FileKind::kDirectory:
      text = N_("%s: cannot read: it is a directory");
      break;
    case FileKind::kCharacterDevice:
      text = N_("%s: cannot read: it is a character device");
      break;
    case FileKind::kBlockDevice:
      text = N_("%s: cannot read: it is a block device");
      break;
    case FileKind::kSocket:
      text = N_("%s: cannot read: it is a socket");
      break;
    case FileKind::kOther:
      text = N_("%s: cannot read: it is not a regular file");
      break;
  }
  InputError(Format(_(text), {DisplayName(path)}));
}

std::string ChangedInputText() {
  const std::string name = MappedFile::FaultedName();
  if (name.empty()) return "";
  return Format(_("%s changed while it was read"), {DisplayName(name)});
}

}  // namespace ostrel
