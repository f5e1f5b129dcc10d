// ostrel: the command-line tool of the OstrelSDK common library.

#include <iostream>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/terminal_text.h"

namespace {

constexpr char kUsage[] =
    "Usage: ostrel COMMAND [OPTIONS] [ARGS]\n"
    "\n"
    "Commands:\n"
    "  hex encode|decode [--sep C] [--line-bytes N] [-o OUT] [FILE|-]\n"
    "      Hexadecimal text of FILE (standard input when absent or -). Decoding skips\n"
    "      spaces, line breaks and the separator C.\n"
    "  base64 encode|decode [-w N] [-o OUT] [FILE|-]\n"
    "      Base64 text, lines of N characters (default 76, 0 for one line).\n"
    "  cert show [--sep TEXT] FILE...\n"
    "      Each certificate of a DER file or PEM bundle (entries ended by TEXT, a line\n"
    "      break by default), then whether it is valid now. Exit 1 when one is not.\n"
    "  crl show FILE\n"
    "      Issuer, this and next update, and one line per entry: serial, revocation\n"
    "      date, reason.\n"
    "  crl check --crl FILE [--store simple|sorted|map] [--cache N] [SERIAL...]\n"
    "      Looks each SERIAL up (one per line from standard input when none is given):\n"
    "      revoked with date and reason, removed from CRL, or not listed. Exit 1 when\n"
    "      one is revoked.\n"
    "  verify --crl FILE CERT...\n"
    "      Validity period against now, then revocation against the CRL, one line per\n"
    "      certificate. Exit 1 when one is invalid, revoked, or not covered by the CRL\n"
    "      (another issuer's, or out of date). Signatures and the chain are not\n"
    "      checked (use openssl verify for those).\n"
    "\n"
    "Serial numbers are hexadecimal in either case; colons, spaces, a leading 0x and\n"
    "leading zero bytes are ignored (\"00:80\", \"0x80\" and \"80\" are the same serial).\n"
    "\n"
    "Options:\n"
    "  -o OUT         write to OUT instead of standard output\n"
    "  --raw          show the library's texts as they are (GBK), not converted\n"
    "  --progress     show a bar while a CRL loads (default: only when standard output\n"
    "                 is a terminal and the CRL is large); --no-progress: never\n"
    "  -h, --help     show this help\n"
    "\n"
    "Exit status: 0 success, 1 a negative answer, 2 an error.\n";

}  // namespace

int main(int argc, char** argv) {
  ostrel::InitLocale();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--raw") {
      ostrel::SetRawText(true);
    } else {
      args.push_back(arg);
    }
  }
  if (args.empty()) {
    std::cerr << kUsage;
    return ostrel::kExitError;
  }
  const std::string command = args[0];
  if (command == "-h" || command == "--help" || command == "help") {
    std::cout << kUsage;
    return ostrel::kExitOk;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    for (const std::string& arg : rest) {
      if (arg == "-h" || arg == "--help") {
        std::cout << kUsage;
        return ostrel::kExitOk;
      }
    }
    if (command == "hex") return ostrel::RunHex(rest);
    if (command == "base64") return ostrel::RunBase64(rest);
    if (command == "cert") return ostrel::RunCert(rest);
    if (command == "crl") return ostrel::RunCrl(rest);
    if (command == "verify") return ostrel::RunVerify(rest);
    ostrel::UsageError("unknown command '" + command + "'");
  } catch (const ostrel::CliError& e) {
    std::cerr << "ostrel: " << e.message << '\n';
    if (e.usage) std::cerr << "Try 'ostrel --help'.\n";
  } catch (const OstrelSDK::Common::OstrelException& e) {
    std::cerr << "ostrel: " << ostrel::FromGbk(e.GetException().ToString()) << '\n';
  }
  return ostrel::kExitError;
}
