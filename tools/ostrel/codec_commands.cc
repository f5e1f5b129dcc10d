// ostrel hex and ostrel base64: encode and decode files or standard input.

#include <string>
#include <vector>

#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Exception.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/terminal_text.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::Base64Coding;
using OstrelSDK::Common::BaseCoding;
using OstrelSDK::Common::HexCoding;
using OstrelSDK::Common::OstrelException;

struct CodecJob {
  std::string mode;    // "encode" or "decode"
  std::string input;   // path, or "-" for standard input
  std::string output;  // path, or "-" for standard output
};

CodecJob ParseJob(const std::string& command, const Args& args) {
  const auto& operands = args.Operands();
  if (operands.empty()) UsageError(command + ": expected encode or decode");
  CodecJob job{operands[0], operands.size() > 1 ? operands[1] : "-", args.Value("-o", "-")};
  if (job.mode != "encode" && job.mode != "decode") {
    UsageError(command + ": expected encode or decode, not '" + job.mode + "'");
  }
  if (operands.size() > 2) UsageError(command + ": more than one input file");
  return job;
}

// Position of the first character that hex decoding rejects, for the error message.
std::size_t FirstNonHex(const std::string& text, char seperator) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && c != '\r' && c != '\n' && c != ' ' && c != seperator) return i;
  }
  return text.size();
}

void Encode(const BaseCoding& coding, const CodecJob& job) {
  std::string text = coding.Encode(ReadInput(job.input));
  if (!text.empty() && text.back() != '\n') text += '\n';
  WriteOutput(job.output, text);
}

}  // namespace

int RunHex(const std::vector<std::string>& argv) {
  const Args args(argv, {"--sep", "--line-bytes", "-o"}, {});
  const CodecJob job = ParseJob("hex", args);
  const std::string sep = args.Value("--sep", "");
  if (sep.size() > 1) UsageError("hex: --sep takes one character, not '" + sep + "'");
  const HexCoding coding(sep.empty() ? '\0' : sep[0], args.IntValue("--line-bytes", 0));
  if (job.mode == "encode") {
    Encode(coding, job);
    return kExitOk;
  }
  const std::vector<unsigned char> input = ReadInput(job.input);
  const std::string text(input.begin(), input.end());
  std::vector<unsigned char> bytes;
  try {
    coding.Decode(text, bytes);
  } catch (const OstrelException& e) {
    const std::size_t at = FirstNonHex(text, coding.GetSeperator());
    InputError("hex decode: " + DisplayName(job.input) + ": not hex at offset " +
               std::to_string(at) + " (" + FromGbk(e.GetException().message) + ")");
  }
  WriteOutput(job.output, std::string(bytes.begin(), bytes.end()));
  return kExitOk;
}

int RunBase64(const std::vector<std::string>& argv) {
  const Args args(argv, {"-w", "--wrap", "-o"}, {});
  const CodecJob job = ParseJob("base64", args);
  const int wrap = args.IntValue("-w", args.IntValue("--wrap", 76));
  const Base64Coding coding(wrap);
  if (job.mode == "encode") {
    Encode(coding, job);
    return kExitOk;
  }
  const std::vector<unsigned char> input = ReadInput(job.input);
  const std::vector<unsigned char> bytes = coding.Decode(std::string(input.begin(), input.end()));
  WriteOutput(job.output, std::string(bytes.begin(), bytes.end()));
  return kExitOk;
}

}  // namespace ostrel
