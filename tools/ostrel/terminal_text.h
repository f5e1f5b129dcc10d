// Converts the library's GBK texts to the terminal's character set.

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

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_TERMINAL_TEXT_H_
