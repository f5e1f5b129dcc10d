// The commands of ostrel. Each family adds its subcommands, with their options and
// help, to the command line, and says what runs when one of them is chosen; errors are
// thrown as CliError or OstrelException.

#ifndef OSTREL_TOOLS_OSTREL_COMMANDS_H_
#define OSTREL_TOOLS_OSTREL_COMMANDS_H_

#include <functional>
#include <optional>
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

// The families of commands, each under its top-level word, in the order the help lists
// them; each adds only its own subcommand of app, so that one can be built alone.
// hex encode|decode, base64 encode|decode (codec_commands.cc).
void AddHexCommands(CLI::App& app, std::vector<Command>& commands);
void AddBase64Commands(CLI::App& app, std::vector<Command>& commands);
// cert show; crl show, crl check, crl index, crl fetch; verify (pki_commands.cc).
void AddCertCommands(CLI::App& app, std::vector<Command>& commands);
void AddCrlCommands(CLI::App& app, std::vector<Command>& commands);
void AddVerifyCommand(CLI::App& app, std::vector<Command>& commands);
// cert show (cert_show.cc) and crl show (crl_show.cc), under their families.
void AddCertShowCommand(CLI::App& cert, std::vector<Command>& commands);
void AddCrlShowCommand(CLI::App& crl, std::vector<Command>& commands);
// crl fetch under the crl family, and the cache family (list, clear): fetch_commands.cc.
void AddCrlFetchCommand(CLI::App& crl, std::vector<Command>& commands);
void AddCacheCommands(CLI::App& app, std::vector<Command>& commands);
// connect (connect_command.cc).
void AddConnectCommand(CLI::App& app, std::vector<Command>& commands);

// A family by its top-level word, with what adds it.
struct CommandFamily {
  const char* name;
  void (*add)(CLI::App& app, std::vector<Command>& commands);
};

// Every family, in the order of the help: hex, base64, cert, crl, verify, connect, cache.
inline constexpr CommandFamily kCommandFamilies[] = {
    {"hex", AddHexCommands},    {"base64", AddBase64Commands}, {"cert", AddCertCommands},
    {"crl", AddCrlCommands},    {"verify", AddVerifyCommand},  {"connect", AddConnectCommand},
    {"cache", AddCacheCommands}};

// A chain had otherwise than from files (a TLS server's), for verify to answer in place of
// its CERT operands.
struct GivenChain {
  std::string name;                               // what the answer is named by
  std::vector<std::vector<unsigned char>> certs;  // DER, the leaf first
  std::vector<unsigned char> stapled;             // the OCSP response sent with it, if any
};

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
  std::vector<std::string> ocsp_files;       // --ocsp-response (repeatable)
  std::string revocation = "crl";            // --revocation crl|ocsp|both|any
  bool ocsp_nonce = false;                   // --ocsp-nonce
  std::string ocsp_max_age = "1h";           // --ocsp-max-age
  std::optional<GivenChain> chain;           // connect's chain, in place of cert_files
};

// Runs ostrel verify; returns the exit status.
int RunVerifyCommand(const VerifyOptions& options);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_COMMANDS_H_
