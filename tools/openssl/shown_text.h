// Text taken from an input or the command line (file names, PEM labels, names in a
// certificate) made safe to echo in a message: control characters escaped, labels cut.

#ifndef OSTREL_TOOLS_OPENSSL_SHOWN_TEXT_H_
#define OSTREL_TOOLS_OPENSSL_SHOWN_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel {

// How many characters of a label QuotedLabel keeps.
constexpr std::size_t kShownLabelLength = 64;

// text with its control characters written out, so that nothing in it moves the cursor
// or starts a terminal escape sequence: "\n", "\r", "\t", and "\xHH" for the other C0
// controls and DEL, and for the C1 controls, U+0080 to U+009F (each byte of their
// UTF-8). Other bytes, UTF-8 or not, are kept.
std::string EscapeControls(std::string_view text);

// The same for the C0 controls and DEL alone, which no multi-byte character of UTF-8 or
// GBK holds: safe over text already in the terminal's character set, whatever it is.
std::string EscapeAsciiControls(std::string_view text);

// A label (a PEM block's, or another short text an input names itself by) for a message:
// EscapeControls of it in single quotes, cut after kShownLabelLength characters with
// "..." and followed by its length ("'AAAA...AAAA...' (100000 characters)").
std::string QuotedLabel(std::string_view label);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_SHOWN_TEXT_H_
