// ostrel: the command-line tool of the OstrelSDK common library.

#include <dlfcn.h>
#include <link.h>
#include <openssl/crypto.h>
#include <openssl/opensslv.h>
#include <stdio_ext.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "fileio/atomic_output.h"
#include "openssl/shown_text.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/error_text.h"
#include "ostrel/i18n.h"
#include "ostrel/terminal_text.h"
#include "ostrel/time_text.h"

namespace {

using ostrel::_;
using ostrel::N_;

constexpr const char* kDescription =
    N_("ostrel: certificates, CRLs and revocation checks, and hex and Base64 codings, with the\n"
       "OstrelSDK common library.");

constexpr const char* kFooter =
    N_("Options take a value as the next word or after '=' (--crl FILE or --crl=FILE);\n"
       "-- ends the options.\n"
       "Run 'ostrel COMMAND --help' for the options of a command.\n"
       "\n"
       "Exit status: 0 success, 1 a negative answer (a certificate not valid, revoked or of\n"
       "unknown status, a serial revoked, a CRL whose signature does not verify), 2 an error\n"
       "(usage, or an unreadable or malformed file, or output that cannot be written).");

// The file the running copy of the library was loaded from, or "" when that cannot be
// had.
std::string LoadedLibrary() {
  // Asks the dynamic linker for the library already loaded under its SONAME.
  void* handle = dlopen(OSTREL_LIBRARY_SONAME, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return "";
  const link_map* map = nullptr;
  std::string path;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
    path = map->l_name;
    if (char* real = realpath(map->l_name, nullptr)) {
      path = real;
      std::free(real);
    }
  }
  dlclose(handle);
  return path;
}

// The versions of the tool, of the library it runs with and of OpenSSL (the one in use,
// and the one it was built with when they differ).
std::string VersionText() {
  std::string text = "ostrel " OSTREL_TOOL_VERSION "\n";
  text += "library: CommonDll9 " OSTREL_LIBRARY_VERSION ", SONAME " OSTREL_LIBRARY_SONAME;
  const std::string loaded = LoadedLibrary();
  if (!loaded.empty()) text += ", loaded from " + loaded;
  text += "\n";
  const std::string in_use = OpenSSL_version(OPENSSL_VERSION);
  text += "OpenSSL: " + in_use;
  if (in_use != OPENSSL_VERSION_TEXT) text += " (built with " OPENSSL_VERSION_TEXT ")";
  return text;
}

// CLI11 2.1 hands the words after "--" to the parent command once a subcommand's
// positional arguments have their minimum count, so "crl check 01 -- -02" would lose -02.
// A hidden positional after a list (which takes every word first, so this one never gets
// any) keeps a minimum unmet, and the words with the subcommand.
void KeepOperandsAfterDoubleDash(CLI::App& sub) {
  bool list = false;
  for (const CLI::Option* option : sub.get_options()) {
    list = list || (option->get_positional() && option->get_allow_extra_args());
  }
  if (list) sub.add_option("OPERANDS_AFTER_DOUBLE_DASH")->expected(1)->group("");
}

// CLI11's help in the user's language, leaving hidden positionals out.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() {
    for (const char* word :
         {N_("Usage"), N_("OPTIONS"), N_("SUBCOMMAND"), N_("Positionals"), N_("REQUIRED")}) {
      label(word, _(word));
    }
  }

  // The headings of CLI11's own groups translated; the commands' groups are theirs.
  std::string make_group(std::string group, bool is_positional,
                         std::vector<const CLI::Option*> opts) const override {
    if (group == "Options") group = _("Options");
    if (group == "Positionals") group = _("Positionals");
    return CLI::Formatter::make_group(std::move(group), is_positional, std::move(opts));
  }

  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string out = get_label("Usage") + ":" + (name.empty() ? "" : " ") + name;
    if (!app->get_options([](const CLI::Option* o) { return o->nonpositional(); }).empty()) {
      out += " [" + get_label("OPTIONS") + "]";
    }
    for (const CLI::Option* positional : app->get_options(
             [](const CLI::Option* o) { return o->get_positional() && !o->get_group().empty(); })) {
      out += " " + make_option_usage(positional);
    }
    if (app->get_require_subcommand_min() > 0) out += " " + get_label("SUBCOMMAND");
    return out + "\n";
  }

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    std::string out = CLI::Formatter::make_help(app, std::move(name), mode);
    // The hidden group comes last; the blank line CLI11 puts before it would show.
    const std::size_t blank = out.find("\n\n\n");
    if (blank != std::string::npos) out.erase(blank, 1);
    return out;
  }
};

// The subcommand the command line reached, deepest first parsed.
const CLI::App* Reached(const CLI::App& app) {
  const CLI::App* at = &app;
  while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
  return at;
}

// "ostrel crl check", for messages.
std::string CommandPath(const CLI::App* at) {
  std::string path = at->get_name();
  for (at = at->get_parent(); at != nullptr; at = at->get_parent()) {
    path.insert(0, " ");
    path.insert(0, at->get_name());
  }
  return path;
}

// The names of the subcommands of at, joined with ", ".
std::string SubcommandNames(const CLI::App* at) {
  std::string names;
  for (const CLI::App* sub : at->get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->get_group().empty()) continue;  // hidden
    names += (names.empty() ? "" : ", ") + sub->get_name();
  }
  return names;
}

// The first word of args that does not name the subcommands on the way to at: the
// unknown command when at wants a subcommand; "" when there is none.
std::string UnknownWord(const std::vector<std::string>& args, const CLI::App* at) {
  std::vector<std::string> path;
  for (const CLI::App* app = at; app->get_parent() != nullptr; app = app->get_parent()) {
    path.insert(path.begin(), app->get_name());
  }
  std::size_t depth = 0;
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (!arg.empty() && arg[0] == '-') continue;
    if (depth < path.size() && arg == path[depth]) {
      ++depth;
      continue;
    }
    return arg;
  }
  return "";
}

// An output that cannot be written, in words: the output, what is wrong (its folder
// when the folder is the cause), the system's reason.
std::string OutputErrorText(const ostrel::fileio::OutputError& e) {
  using ostrel::fileio::OutputProblem;
  const char* what = N_("cannot write");
  switch (e.Problem()) {
    case OutputProblem::kCannotOpen:
      what = N_("cannot open");
      break;
    case OutputProblem::kCannotWrite:
      break;
    case OutputProblem::kCannotReplace:
      what = N_("cannot replace");
      break;
    case OutputProblem::kNotWritable:
      what = N_("not writable");
      break;
    case OutputProblem::kNoSpace:
      what = N_("no space left");
      break;
    case OutputProblem::kTooLarge:
      what = N_("file too large");
      break;
  }
  // The names with their control characters escaped, as every file a message names.
  const std::string name =
      e.Name().empty() ? _("standard output") : ostrel::EscapeControls(e.Name());
  if (!e.Folder().empty()) {
    return ostrel::Format(
        _("%s: %s (folder %s): %s"),
        {name, _(what), ostrel::EscapeControls(e.Folder()), std::strerror(e.Error())});
  }
  return ostrel::Format(_("%s: %s: %s"), {name, _(what), std::strerror(e.Error())});
}

// Prints a usage error with a hint to the help of the command it concerns.
int UsageFailure(const CLI::App* at, const std::string& message) {
  const std::string command = CommandPath(at);
  const std::string where = at->get_parent() == nullptr ? "" : command.substr(7) + ": ";
  std::cerr << "ostrel: " << where << message << '\n'
            << ostrel::Format(_("Try '%s --help'."), {command}) << '\n';
  return ostrel::kExitError;
}

int ParseFailure(const CLI::App& app, const std::vector<std::string>& args,
                 const CLI::ParseError& e) {
  const CLI::App* at = Reached(app);
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr &&
      at->get_require_subcommand_min() > 0 && at->get_subcommands().empty()) {
    const std::string word = UnknownWord(args, at);
    const std::string names = SubcommandNames(at);
    if (!word.empty()) {
      return UsageFailure(at, ostrel::Format(_("unknown command '%s' (%s)"), {word, names}));
    }
    return UsageFailure(at, ostrel::Format(_("a command is needed: %s"), {names}));
  }
  return UsageFailure(at, e.what());
}

// The one family of commands the command line needs, so that the tool builds that one's
// options alone (most of its start otherwise): the first word that is not an option
// names it, and no other word names a family, which CLI11 would take for a command of
// the whole tree. nullptr, when everything is built: no command, "--" before it, an
// unknown word, "help", or OSTREL_BUILD_ALL_COMMANDS set (for the tests that compare the
// two).
const ostrel::CommandFamily* NamedFamily(const std::vector<std::string>& args) {
  if (std::getenv("OSTREL_BUILD_ALL_COMMANDS") != nullptr) return nullptr;
  const auto find = [](const std::string& word) -> const ostrel::CommandFamily* {
    for (const ostrel::CommandFamily& family : ostrel::kCommandFamilies) {
      if (word == family.name) return &family;
    }
    return nullptr;
  };
  const ostrel::CommandFamily* named = nullptr;
  for (const std::string& arg : args) {
    if (named == nullptr) {
      if (arg == "--") return nullptr;
      if (!arg.empty() && arg[0] == '-') continue;  // the top level's options take no value
      named = find(arg);
      if (named == nullptr) return nullptr;
    } else if (find(arg) != nullptr) {
      return nullptr;
    }
  }
  return named;
}

// The whole command line, args without the program's name; returns the exit status.
int Run(std::vector<std::string> args) {
  const ostrel::CommandFamily* only = NamedFamily(args);
  // "ostrel help [COMMAND...]" is "ostrel [COMMAND...] --help".
  if (!args.empty() && args[0] == "help") {
    args.erase(args.begin());
    args.emplace_back("--help");
  }

  CLI::App app(_(kDescription), "ostrel");
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", _("Print this help message and exit"));  // inherited
  app.require_subcommand(1);
  app.fallthrough();  // --raw, --help and --version after the command too
  bool raw = false;
  app.add_flag("--raw", raw, _("Print the library's texts as they are (GBK)"));
  bool utc = false;
  app.add_flag("--utc", utc, _("Show times in UTC, not local time"));
  app.set_version_flag("-V,--version", VersionText(),
                       _("Show the versions of ostrel, library, OpenSSL"));
  std::vector<ostrel::Command> commands;
  if (only != nullptr) {
    only->add(app, commands);
  } else {
    for (const ostrel::CommandFamily& family : ostrel::kCommandFamilies) family.add(app, commands);
  }
  app.footer(_(kFooter));  // after the subcommands, which would inherit it
  // Every subcommand of any depth takes the options of the top level after it too.
  std::vector<CLI::App*> pending = app.get_subcommands([](const CLI::App*) { return true; });
  while (!pending.empty()) {
    CLI::App* sub = pending.back();
    pending.pop_back();
    sub->fallthrough();
    const std::vector<CLI::App*> children =
        sub->get_subcommands([](const CLI::App*) { return true; });
    pending.insert(pending.end(), children.begin(), children.end());
    if (children.empty()) KeepOperandsAfterDoubleDash(*sub);
  }

  if (args.empty()) {
    std::cerr << app.help();
    return ostrel::kExitError;
  }
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // as CLI11 reads them
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(e);  // --help or --version, on standard output
      return ostrel::kExitOk;
    }
    return ParseFailure(app, args, e);
  }
  ostrel::SetRawText(raw);
  if (utc) ostrel::SetTimeStyle(ostrel::TimeStyle::kUtc);

  const CLI::App* reached = Reached(app);
  // A mapped input cut short while it was read is the error, whatever came of the zeros
  // read instead (the commands check before each answer; this is the last word).
  const auto changed = [](int status) {
    const std::string text = ostrel::ChangedInputText();
    if (text.empty()) return status;
    std::cerr << "ostrel: " << text << '\n';
    return ostrel::kExitError;
  };
  try {
    for (const ostrel::Command& command : commands) {
      if (command.app == reached) return changed(command.run());
    }
    return UsageFailure(reached,
                        ostrel::Format(_("a command is needed: %s"), {SubcommandNames(reached)}));
  } catch (const ostrel::fileio::OutputError& e) {
    std::cerr << "ostrel: " << OutputErrorText(e) << '\n';
  } catch (const ostrel::CliError& e) {
    if (e.usage) return UsageFailure(reached, e.message);
    if (!ostrel::ChangedInputText().empty()) return changed(e.status);
    std::cerr << "ostrel: " << e.message << '\n';
    return e.status;
  } catch (const OstrelSDK::Common::OstrelException& e) {
    if (!ostrel::ChangedInputText().empty()) return changed(ostrel::kExitError);
    std::cerr << "ostrel: " << ostrel::ErrorText(e) << '\n';
  }
  return ostrel::kExitError;
}

// Flushes and closes standard output; false, with an error on standard error, when what
// was written did not all get there (a full disk, a closed pipe's reader gone with
// SIGPIPE ignored). A standard output that was closed before the start and never
// written is not an error.
bool CloseStandardOutput() {
  errno = 0;
  std::cout.flush();
  int error = errno;
  const bool failed_before = !std::cout || std::ferror(stdout) != 0;
  const bool pending = __fpending(stdout) != 0;
  errno = 0;
  const bool close_failed = std::fclose(stdout) != 0;
  if (close_failed) error = errno;
  if (!failed_before && !(close_failed && (pending || error != EBADF))) return true;
  // The reason is known only when the failing write was this function's.
  std::cerr << "ostrel: "
            << (error != 0 ? ostrel::Format(ostrel::_("standard output: write error: %s"),
                                            {std::strerror(error)})
                           : std::string(ostrel::_("standard output: write error")))
            << '\n';
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int status = ostrel::kExitError;
  try {
    ostrel::InitMessages();
    status = Run(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  } catch (const std::exception& e) {  // out of memory, or a fault in the command line's setup
    std::cerr << "ostrel: " << e.what() << '\n';
  }
  if (!CloseStandardOutput()) status = ostrel::kExitError;
  return status;
}
