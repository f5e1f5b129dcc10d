// gettext set-up and message formatting.

#include "ostrel/i18n.h"

#include <libintl.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ostrel/terminal_text.h"

namespace ostrel {
namespace {

constexpr char kDomain[] = "ostrel";

// Process-wide switch that _() reads on each call, so a change affects messages asked for
// afterwards, not texts already fetched.
bool g_english = false;

// The folder of the running program, or "" when the system does not say.
std::filesystem::path ProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return program.parent_path();
}

// The catalog folder: PREFIX/share/locale of an installed program, else locale/ beside
// the built one.
std::string CatalogFolder() {
  const std::filesystem::path folder = ProgramFolder();
  if (folder.empty()) return "";
  std::error_code error;
  const std::filesystem::path installed = folder / ".." / "share" / "locale";
  // The overload taking an error code returns false for a missing folder instead of throwing. For
  // /opt/x/bin the path /opt/x/bin/../share/locale is returned as /opt/x/share/locale.
  if (std::filesystem::is_directory(installed, error)) return installed.lexically_normal();
  return (folder / "locale").string();
}

}  // namespace

void InitMessages() {
  InitLocale();
  const std::string folder = CatalogFolder();
  // Without a folder the domain stays unbound, and gettext searches its default directory.
  if (!folder.empty()) bindtextdomain(kDomain, folder.c_str());
  textdomain(kDomain);
}

const char* _(const char* english) { return g_english ? english : dgettext(kDomain, english); }

EnglishMessages::EnglishMessages() : was_(g_english) { g_english = true; }

// Restoring the saved value rather than false lets these objects nest: when an inner one ends, the
// outer one still gets English.
EnglishMessages::~EnglishMessages() { g_english = was_; }

std::string Format(const char* message, std::initializer_list<std::string> values) {
  const std::vector<std::string> list(values);
  std::string out;
  // Counts "%s" only; numbered directives do not move it, so "%2$s %s" with {"a", "b"} gives "b
  // a".
  std::size_t next = 0;
  for (const char* at = message; *at != '\0'; ++at) {
    if (*at != '%') {
      out += *at;
      continue;
    }
    if (at[1] == '%') {
      out += '%';
      ++at;
      continue;
    }
    if (at[1] == 's') {
      if (next < list.size()) {
        out += list[next++];
      } else {
        out += "%s";
      }
      ++at;
      continue;
    }
    // "%N$s": a digit from 1 to 9, '$', 's'.
    if (at[1] >= '1' && at[1] <= '9' && at[2] == '$' && at[3] == 's') {
      const auto index = static_cast<std::size_t>(at[1] - '1');
      // A number beyond the list copies the four characters of the directive unchanged. The step
      // of 3 plus the loop's own increment passes all four.
      out += index < list.size() ? list[index] : std::string(at, 4);
      at += 3;
      continue;
    }
    // Any other '%' is plain text, also at the end of the message; what follows is read on the
    // next turn, so "%d" stays "%d".
    out += '%';
  }
  return out;
}

}  // namespace ostrel
