// The certificate and CRL commands of ostrel: cert show, crl show, crl check, verify.

#include <unistd.h>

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
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/terminal_text.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::BufferedX509CRLEntries;
using OstrelSDK::Common::ConsoleProgress;
using OstrelSDK::Common::Date;
using OstrelSDK::Common::MapX509CRLEntries;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::SimpleX509CRLEntries;
using OstrelSDK::Common::SortedX509CRLEntries;
using OstrelSDK::Common::X509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

// Lists below this size load too fast for a bar to be worth showing.
constexpr int kProgressThreshold = 10000;

std::string ReasonName(int code) {
  static const char* const kNames[] = {
      "unspecified",          "keyCompromise",  "cACompromise",  "affiliationChanged",
      "superseded",           "cessationOfOperation", "certificateHold", "reason 7",
      "removeFromCRL",        "privilegeWithdrawn",   "aACompromise"};
  if (code >= 0 && code <= 10) return kNames[code];
  return "reason " + std::to_string(code);
}

[[noreturn]] void BadInput(const std::string& path, const OstrelException& e) {
  InputError(DisplayName(path) + ": " + FromGbk(e.GetException().ToString()));
}

std::vector<OpenSslCert> LoadCertificates(const std::string& path) {
  const std::vector<unsigned char> bytes = ReadInput(path);
  try {
    return DecodeCertificates(bytes);
  } catch (const OstrelException& e) {
    BadInput(path, e);
  }
}

OpenSslCrl LoadCrl(const std::string& path) {
  const std::vector<unsigned char> bytes = ReadInput(path);
  try {
    return OpenSslCrl(bytes);
  } catch (const OstrelException& e) {
    BadInput(path, e);
  }
}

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

// Fills store from the CRL, with a bar on standard output when asked.
void LoadEntries(const OpenSslCrl& crl, X509CRLEntries& store, bool progress) {
  ConsoleProgress bar("Loading " + std::to_string(crl.GetEntryCount()) + " CRL entries");
  OpenSslCrl reporting = crl;
  if (progress) reporting.SetProgress(&bar);
  reporting.GetEntries(store);
}

// True when the CRL names a next update and that time has passed: its answers may be
// out of date.
bool IsStale(const OpenSslCrl& crl) {
  return crl.HasNextUpdate() && crl.GetNextUpdate() < Date::Now();
}

// IsStale(crl), warned about on standard error.
bool WarnIfStale(const std::string& path, const OpenSslCrl& crl) {
  if (!IsStale(crl)) return false;
  std::cerr << "ostrel: warning: " << DisplayName(path) << ": the CRL's next update ("
            << crl.GetNextUpdate().ToString() << ") has passed; its answers may be out of date\n";
  return true;
}

bool WantProgress(const Args& args, const OpenSslCrl& crl) {
  if (args.Has("--no-progress")) return false;
  if (args.Has("--progress")) return true;
  return isatty(STDOUT_FILENO) == 1 && crl.GetEntryCount() >= kProgressThreshold;
}

std::string EntryText(const X509CRLEntry& entry) {
  if (!entry.IsRevoked()) return "removed from CRL on " + entry.revocationDate.ToString();
  return "revoked on " + entry.revocationDate.ToString() + " (" + ReasonName(entry.reasonCode) + ")";
}

// Why the certificate is outside its validity period now, or "" when it is inside.
std::string ValidityProblem(const OpenSslCert& cert) {
  try {
    cert.checkValidity();
    return "";
  } catch (const OstrelException&) {
    const Date now = Date::Now();
    if (now < cert.GetNotBefore()) return "not yet valid (from " + cert.GetNotBefore().ToString() + ")";
    return "expired on " + cert.GetNotAfter().ToString();
  }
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
  LoadEntries(crl, store.Backing(), WantProgress(args, crl));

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
  const Args args(argv, {"--crl"}, {"--progress", "--no-progress"});
  if (!args.Has("--crl")) UsageError("verify needs --crl FILE");
  if (args.Operands().empty()) UsageError("verify needs a certificate file");
  const std::string crl_path = args.Value("--crl", "");
  const OpenSslCrl crl = LoadCrl(crl_path);
  const bool stale = WarnIfStale(crl_path, crl);
  // Load every certificate first, so a bad file stops the command before any answer.
  std::vector<std::pair<std::string, std::vector<OpenSslCert>>> inputs;
  for (const std::string& path : args.Operands()) inputs.emplace_back(path, LoadCertificates(path));

  SortedX509CRLEntries store;
  LoadEntries(crl, store, WantProgress(args, crl));
  const X509_NAME* crl_issuer = X509_CRL_get_issuer(crl.Native());

  int status = kExitOk;
  for (const auto& [path, certs] : inputs) {
    for (std::size_t i = 0; i < certs.size(); ++i) {
      const OpenSslCert& cert = certs[i];
      std::string name = DisplayName(path);
      if (certs.size() > 1) name += " #" + std::to_string(i + 1);
      const std::string serial = cert.GetSerialNumber(1);
      std::string verdict;
      const std::string problem = ValidityProblem(cert);
      if (!problem.empty()) {
        verdict = "INVALID: " + problem;
      } else if (X509_NAME_cmp(X509_get_issuer_name(cert.Native()), crl_issuer) != 0) {
        verdict = "UNKNOWN: the CRL is not from this certificate's issuer";
      } else {
        const X509CRLEntry entry = store.Find(serial);
        if (entry.IsRevoked()) {
          verdict = "REVOKED: " + EntryText(entry);
        } else if (stale) {
          verdict = "UNKNOWN: not listed, but the CRL is out of date (next update " +
                    crl.GetNextUpdate().ToString() + ")";
        } else {
          verdict = "OK: valid until " + cert.GetNotAfter().ToString() + ", not revoked";
        }
      }
      if (verdict.compare(0, 2, "OK") != 0) status = kExitNegative;
      std::cout << name << ": " << FromGbk(cert.GetSubject().ToString()) << " (serial " << serial
                << "): " << verdict << '\n';
    }
  }
  std::cout.flush();
  return status;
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
