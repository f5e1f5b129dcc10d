// The certificate and CRL commands of ostrel: cert show, crl show, crl check, verify.

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Revocation.h"
#include "OstrelSDK/Common/Values.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "openssl/openssl_support.h"
#include "ostrel/pki_inputs.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/terminal_text.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::BufferedX509CRLEntries;
using OstrelSDK::Common::MapX509CRLEntries;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::SimpleX509CRLEntries;
using OstrelSDK::Common::SortedX509CRLEntries;
using OstrelSDK::Common::X509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

// The store a command asked for, with its optional cache in front.
class StoreChoice {
 public:
  StoreChoice(const std::string& kind, int cache) {
    if (kind == "simple") {
      backing_ = std::make_unique<SimpleX509CRLEntries>();
    } else if (kind == "sorted") {
      backing_ = std::make_unique<SortedX509CRLEntries>();
    } else if (kind == "map") {
      backing_ = std::make_unique<MapX509CRLEntries>();
    } else {
      UsageError("--store must be simple, sorted or map, not '" + kind + "'");
    }
    if (cache < 0) UsageError("--cache needs a size of 0 or more");
    if (cache > 0) buffered_ = std::make_unique<BufferedX509CRLEntries>(backing_.get(), cache);
  }

  X509CRLEntries& Backing() { return *backing_; }
  X509CRLEntries& Lookup() { return buffered_ ? *buffered_ : *backing_; }

 private:
  std::unique_ptr<X509CRLEntries> backing_;
  std::unique_ptr<BufferedX509CRLEntries> buffered_;
};

int ProgressOption(const Args& args) {
  if (args.Has("--no-progress")) return 0;
  return args.Has("--progress") ? 1 : -1;
}

int CertShow(const std::vector<std::string>& argv) {
  const Args args(argv, {"--sep"}, {});
  if (args.Operands().empty()) UsageError("cert show needs a certificate file");
  const std::string separator = args.Value("--sep", "\n");
  int status = kExitOk;
  for (const std::string& path : args.Operands()) {
    const std::vector<OpenSslCert> certs = LoadCertificates(path);
    for (const OpenSslCert& cert : certs) {
      std::cout << FromGbk(cert.ToString(separator));
      const std::string problem = ValidityProblem(cert);
      if (separator != "\n") std::cout << '\n';
      std::cout << "Validity: " << (problem.empty() ? "valid now" : problem) << "\n\n";
      if (!problem.empty()) status = kExitNegative;
    }
  }
  std::cout.flush();
  return status;
}

int CrlShow(const std::vector<std::string>& argv) {
  const Args args(argv, {}, {});
  if (args.Operands().size() != 1) UsageError("crl show needs one CRL file");
  const std::string& path = args.Operands()[0];
  const OpenSslCrl crl = LoadCrl(path);
  SimpleX509CRLEntries entries;
  crl.GetEntries(entries);
  std::cout << "Issuer: " << FromGbk(crl.GetIssuer().ToString()) << '\n'
            << "This update: " << crl.GetThisUpdate().ToString() << '\n'
            << "Next update: " << (crl.HasNextUpdate() ? crl.GetNextUpdate().ToString() : "none")
            << '\n'
            << "Signature algorithm: " << crl.GetSignatureAlgorithm() << '\n'
            << "Entries: " << crl.GetEntryCount() << '\n';
  for (auto it = entries.GetBegin(); it != entries.GetEnd(); ++it) {
    std::cout << it->serialNumber << ' ' << it->revocationDate.ToString() << ' '
              << ReasonName(it->reasonCode) << '\n';
  }
  std::cout.flush();
  return kExitOk;
}

int CrlCheck(const std::vector<std::string>& argv) {
  const Args args(argv, {"--crl", "--store", "--cache"}, {"--progress", "--no-progress"});
  if (!args.Has("--crl")) UsageError("crl check needs --crl FILE");
  StoreChoice store(args.Value("--store", "sorted"), args.IntValue("--cache", 0));
  const std::string path = args.Value("--crl", "");
  const OpenSslCrl crl = LoadCrl(path);
  WarnIfStale(path, crl);
  LoadEntries(crl, store.Backing(), WantProgress(ProgressOption(args), crl));

  int status = kExitOk;
  bool bad_query = false;
  auto answer = [&](const std::string& query) {
    std::string serial;
    try {
      serial = NormaliseUserSerial(query);
    } catch (const std::invalid_argument& e) {
      std::cerr << "ostrel: '" << query << "': not a serial number: " << e.what() << '\n';
      bad_query = true;
      return;
    }
    const X509CRLEntry entry = store.Lookup().Find(serial);
    if (entry.Empty()) {
      std::cout << serial << ": not listed\n";
      return;
    }
    std::cout << serial << ": " << EntryText(entry) << '\n';
    if (entry.IsRevoked()) status = kExitNegative;
  };
  if (!args.Operands().empty()) {
    for (const std::string& query : args.Operands()) answer(query);
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      answer(line);
    }
    if (std::cin.bad()) InputError("standard input: read error");
  }
  std::cout.flush();
  return bad_query ? kExitError : status;
}

int Verify(const std::vector<std::string>& argv) {
  const Args args(argv, {"--ca", "--untrusted", "--crl"},
                  {"--progress", "--no-progress", "--no-crl-check", "-v", "--verbose", "--json"});
  if (args.Operands().empty()) UsageError("verify needs a certificate file");
  VerifyOptions options;
  // Args keeps one value per option; these three repeat, so they are gathered in order.
  for (std::size_t i = 0; i < argv.size() && argv[i] != "--"; ++i) {
    for (const auto& [name, files] :
         {std::pair<std::string, std::vector<std::string>*>{"--ca", &options.ca_files},
          {"--untrusted", &options.untrusted_files},
          {"--crl", &options.crl_files}}) {
      if (argv[i] == name && i + 1 < argv.size()) {
        files->push_back(argv[++i]);
      } else if (argv[i].rfind(name + "=", 0) == 0) {
        files->push_back(argv[i].substr(name.size() + 1));
      }
    }
  }
  options.cert_files = args.Operands();
  options.no_crl_check = args.Has("--no-crl-check");
  options.verbose = args.Has("-v") || args.Has("--verbose");
  options.json = args.Has("--json");
  options.progress = ProgressOption(args);
  return RunVerifyCommand(options);
}

}  // namespace

int RunCert(const std::vector<std::string>& args) {
  if (args.empty()) UsageError("cert needs a subcommand: show");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "show") return CertShow(rest);
  UsageError("unknown cert subcommand '" + args[0] + "'");
}

int RunCrl(const std::vector<std::string>& args) {
  if (args.empty()) UsageError("crl needs a subcommand: show or check");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "show") return CrlShow(rest);
  if (args[0] == "check") return CrlCheck(rest);
  UsageError("unknown crl subcommand '" + args[0] + "'");
}

int RunVerify(const std::vector<std::string>& args) { return Verify(args); }

}  // namespace ostrel
