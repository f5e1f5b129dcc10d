// Converts the library's GBK texts and OpenSSL's UTF-8 texts to the terminal's character
// set, and GBK to UTF-8 for JSON.

#ifndef OSTREL_TOOLS_OSTREL_TERMINAL_TEXT_H_
#define OSTREL_TOOLS_OSTREL_TERMINAL_TEXT_H_

#include <string>

namespace ostrel {

// Sets the program's locale from the environment; call once at start.
void InitLocale();

// When raw is set, texts are passed through as the library produced them.
void SetRawText(bool raw);

// The GBK text in the locale's character set (UTF-8 when the locale names none or only
// ASCII); characters that cannot be shown become '?'.
std::string FromGbk(const std::string& gbk);

// The UTF-8 text in the locale's character set, as FromGbk does; passed through when raw
// is set or the locale's set is UTF-8.
std::string FromUtf8(const std::string& utf8);

// The GBK text as UTF-8, whatever the locale and raw; a byte sequence that is not GBK
// becomes '?'.
std::string GbkToUtf8(const std::string& gbk);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_TERMINAL_TEXT_H_
