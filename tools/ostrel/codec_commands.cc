// ostrel hex and ostrel base64: encode and decode files or standard input.

#include <CLI/CLI.hpp>
#include <memory>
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

// What one encode or decode run was asked.
struct CodecJob {
  std::string input = "-";   // path, or "-" for standard input
  std::string output = "-";  // path, or "-" for standard output
  std::string separator;     // hex: --sep, one character or none
  int line_bytes = 0;        // hex: --line-bytes
  int wrap = 76;             // base64: -w, --wrap
};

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

int Hex(bool encode, const CodecJob& job) {
  const HexCoding coding(job.separator.empty() ? '\0' : job.separator[0], job.line_bytes);
  if (encode) {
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

int Base64(bool encode, const CodecJob& job) {
  const Base64Coding coding(job.wrap);
  if (encode) {
    Encode(coding, job);
    return kExitOk;
  }
  const std::vector<unsigned char> input = ReadInput(job.input);
  const std::vector<unsigned char> bytes = coding.Decode(std::string(input.begin(), input.end()));
  WriteOutput(job.output, std::string(bytes.begin(), bytes.end()));
  return kExitOk;
}

// The input and output of an encode or decode subcommand.
void AddFiles(CLI::App& sub, CodecJob& job) {
  sub.add_option("-o", job.output, "Write to OUT instead of standard output")->type_name("OUT");
  sub.add_option("FILE", job.input, "Input file; - or none: standard input")->type_name("");
}

// The error text when --sep is not one character, else "".
std::string OneCharacter(const std::string& value) {
  if (value.size() <= 1) return "";
  return "takes one character, not '" + value + "'";
}

}  // namespace

void AddCodecCommands(CLI::App& app, std::vector<Command>& commands) {
  CLI::App* hex = app.add_subcommand("hex", "Hexadecimal text of bytes, and back");
  hex->require_subcommand(1);
  for (const bool encode : {true, false}) {
    auto job = std::make_shared<CodecJob>();
    CLI::App* sub = hex->add_subcommand(
        encode ? "encode" : "decode",
        encode ? "Hexadecimal text (upper-case) of FILE" : "Bytes of the hexadecimal text in FILE");
    if (!encode) {
      sub->footer(
          "Decoding skips line breaks, spaces and the separator C; any other character that is\n"
          "not a hexadecimal digit is an error.");
    }
    sub->add_option("--sep", job->separator,
                    encode ? "Put C between bytes" : "Skip C between digits")
        ->type_name("C")
        ->check(CLI::Validator(OneCharacter, ""));
    sub->add_option("--line-bytes", job->line_bytes, "Bytes per line (0: one line)")
        ->type_name("N");
    AddFiles(*sub, *job);
    commands.push_back({sub, [encode, job] { return Hex(encode, *job); }});
  }

  CLI::App* base64 = app.add_subcommand("base64", "Base64 text of bytes, and back");
  base64->require_subcommand(1);
  for (const bool encode : {true, false}) {
    auto job = std::make_shared<CodecJob>();
    CLI::App* sub =
        base64->add_subcommand(encode ? "encode" : "decode",
                               encode ? "Base64 text of FILE" : "Bytes of the Base64 text in FILE");
    if (!encode) {
      sub->footer(
          "Decoding is lenient: line breaks and spaces are skipped, other characters outside\n"
          "the alphabet count as 0, and a text that ends inside a group is read as padded.");
    }
    sub->add_option("-w,--wrap", job->wrap, "Characters per line (0: one line)")
        ->type_name("N")
        ->capture_default_str();
    AddFiles(*sub, *job);
    commands.push_back({sub, [encode, job] { return Base64(encode, *job); }});
  }
}

}  // namespace ostrel
