// The commands of ostrel. Each family adds its subcommands, with their options and
// help, to the command line, and says what runs when one of them is chosen; errors are
// thrown as CliError or OstrelException.

#ifndef OSTREL_TOOLS_OSTREL_COMMANDS_H_
#define OSTREL_TOOLS_OSTREL_COMMANDS_H_

#include <functional>
#include <string>
#include <vector>

#include "ostrel/fetch_sources.h"

namespace CLI {
class App;
}  // namespace CLI

namespace ostrel {

// A command that can be run: the subcommand whose presence on the command line selects
// it, and what runs it once the whole line has been parsed (returns the exit status).
struct Command {
  const CLI::App* app;
  std::function<int()> run;
};

// hex encode|decode, base64 encode|decode.
void AddCodecCommands(CLI::App& app, std::vector<Command>& commands);
// cert show, crl show, crl check, crl index, crl fetch, verify, cache list|clear.
void AddPkiCommands(CLI::App& app, std::vector<Command>& commands);
// cert show (cert_show.cc) and crl show (crl_show.cc), under their families.
void AddCertShowCommand(CLI::App& cert, std::vector<Command>& commands);
void AddCrlShowCommand(CLI::App& crl, std::vector<Command>& commands);
// crl fetch under the crl family, and the cache family (list, clear): fetch_commands.cc.
void AddCrlFetchCommand(CLI::App& crl, std::vector<Command>& commands);
void AddCacheCommands(CLI::App& app, std::vector<Command>& commands);

// What ostrel verify was asked, parsed from its command line.
struct VerifyOptions {
  std::vector<std::string> ca_files;         // --ca, in order; none: the system's store
  std::vector<std::string> untrusted_files;  // --untrusted
  std::vector<std::string> crl_files;        // --crl
  std::vector<std::string> index_files;      // --crl-index
  std::vector<std::string> cert_files;       // CERT operands
  bool no_crl_check = false;                 // --no-crl-check
  bool verbose = false;                      // -v
  bool json = false;                         // --json
  int progress = -1;                         // --progress 1, --no-progress 0, else -1
  std::string at;                            // --at TIME; "": now
  std::string host, ip, email;               // --host, --ip, --email (at most one)
  std::string purpose;                       // --purpose NAME|OID; "": none asked
  std::vector<std::string> key_usage;        // --key-usage NAME[,NAME]... (repeatable)
  int max_depth = -1;                        // --max-depth N; -1: no limit
  std::string profile = "rfc5280";           // --profile rfc5280|webpki
  bool each = false;                         // --each: every certificate of a file alone
  std::string max_crl_size = "2G";           // --max-crl-size
  std::string max_cert_size = "1M";          // --max-cert-size
  std::string max_bundle_size = "64M";       // --max-bundle-size
  bool fetch = false;                        // --fetch
  FetchOptions fetching;                     // --fetch-timeout, --fetch-allow, ...
  CacheOptions cache;                        // --cache-dir, --cache-max-age, --cache-size
};

// Runs ostrel verify; returns the exit status.
int RunVerifyCommand(const VerifyOptions& options);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_COMMANDS_H_
