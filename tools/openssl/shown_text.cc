// Echoed text with its control characters escaped, and labels cut to a length.

#include "openssl/shown_text.h"

namespace ostrel {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHexEscape(unsigned char c, std::string& out) {
  out += "\\x";
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0x0F];
}

// A UTF-8 continuation byte, which does not start a character of its own.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string Escape(std::string_view text, bool c1) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      AppendHexEscape(c, out);
    } else if (c1 && c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control in UTF-8 (0x9B is a terminal's CSI, as ESC [ is).
      AppendHexEscape(c, out);
      AppendHexEscape(static_cast<unsigned char>(text[++i]), out);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string EscapeControls(std::string_view text) { return Escape(text, true); }

std::string EscapeAsciiControls(std::string_view text) { return Escape(text, false); }

std::string QuotedLabel(std::string_view label) {
  std::size_t characters = 0;
  std::size_t cut = label.size();
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (IsContinuation(static_cast<unsigned char>(label[i]))) continue;
    if (characters == kShownLabelLength) cut = i;
    ++characters;
  }
  if (characters <= kShownLabelLength) return "'" + EscapeControls(label) + "'";
  return "'" + EscapeControls(label.substr(0, cut)) + "...' (" + std::to_string(characters) +
         " characters)";
}

}  // namespace ostrel
