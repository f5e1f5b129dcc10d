// The tool's messages in the user's language: English in the code, translated through
// gettext's catalog of the locale (domain "ostrel").

#ifndef OSTREL_TOOLS_OSTREL_I18N_H_
#define OSTREL_TOOLS_OSTREL_I18N_H_

#include <initializer_list>
#include <string>

namespace ostrel {

// Sets the program's locale from the environment and opens the message catalog: the one
// installed beside the program (PREFIX/share/locale for PREFIX/bin/ostrel), else the one
// the build puts beside the built program (locale/). Call once at start, before any
// message is made.
void InitMessages();

// The translation of the English message in the locale's language (in the locale's
// character set), or english itself when the catalog has none.
const char* _(const char* english);

// While one lives, _() gives the English message: for texts inside JSON output, which
// programs read and which stay the same in every language.
class EnglishMessages {
 public:
  EnglishMessages();
  ~EnglishMessages();
  EnglishMessages(const EnglishMessages&) = delete;
  EnglishMessages& operator=(const EnglishMessages&) = delete;

 private:
  bool was_;
};

// Marks a message for the catalog where it is only stored; translate it with _() where
// it is used.
constexpr const char* N_(const char* english) { return english; }

// The message with each "%s" replaced by the next of values, each "%N$s" by the N-th
// (from 1, so that a translation can reorder them) and "%%" by "%". A directive without a
// value stays as it is.
std::string Format(const char* message, std::initializer_list<std::string> values);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_I18N_H_
