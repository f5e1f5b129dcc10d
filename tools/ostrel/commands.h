// The commands of ostrel. Each takes the arguments after its name and returns the exit
// status; errors are thrown as CliError or OstrelException.

#ifndef OSTREL_TOOLS_OSTREL_COMMANDS_H_
#define OSTREL_TOOLS_OSTREL_COMMANDS_H_

#include <string>
#include <vector>

namespace ostrel {

int RunHex(const std::vector<std::string>& argv);
int RunBase64(const std::vector<std::string>& argv);
int RunCert(const std::vector<std::string>& args);
int RunCrl(const std::vector<std::string>& args);
int RunVerify(const std::vector<std::string>& args);

// What ostrel verify was asked, parsed from its command line.
struct VerifyOptions {
  std::vector<std::string> ca_files;         // --ca, in order; none: the system's store
  std::vector<std::string> untrusted_files;  // --untrusted
  std::vector<std::string> crl_files;        // --crl
  std::vector<std::string> cert_files;       // CERT operands
  bool no_crl_check = false;                 // --no-crl-check
  bool verbose = false;                      // -v
  bool json = false;                         // --json
  int progress = -1;                         // --progress 1, --no-progress 0, else -1
};

// Runs ostrel verify; returns the exit status.
int RunVerifyCommand(const VerifyOptions& options);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_COMMANDS_H_
