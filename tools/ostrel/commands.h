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

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_COMMANDS_H_
