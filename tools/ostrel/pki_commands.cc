// The certificate and CRL commands of ostrel: cert show, crl show, crl check, and the
// command line of verify.

#include <CLI/CLI.hpp>
#include <climits>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Revocation.h"
#include "OstrelSDK/Common/Values.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "openssl/openssl_support.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/json_output.h"
#include "ostrel/pki_inputs.h"
#include "ostrel/terminal_text.h"
#include "ostrel/time_text.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::BufferedX509CRLEntries;
using OstrelSDK::Common::Coding;
using OstrelSDK::Common::Date;
using OstrelSDK::Common::MapX509CRLEntries;
using OstrelSDK::Common::SimpleX509CRLEntries;
using OstrelSDK::Common::SortedX509CRLEntries;
using OstrelSDK::Common::X509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

struct CertShowOptions {
  std::string separator = "\n";  // --sep
  bool json = false;             // --json
  std::vector<std::string> files;
};

struct CrlShowOptions {
  std::vector<std::string> ca_files;  // --ca
  bool json = false;                  // --json
  std::string file;
};

struct CrlCheckOptions {
  std::string crl_file;               // --crl
  std::vector<std::string> ca_files;  // --ca
  std::string store = "sorted";       // --store
  int cache = 0;                      // --cache
  bool progress = false;              // --progress
  bool no_progress = false;           // --no-progress
  bool json = false;                  // --json
  std::vector<std::string> serials;
};

// verify's options, with its two progress flags before they become one setting.
struct VerifyLine {
  VerifyOptions options;
  bool progress = false;
  bool no_progress = false;
};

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

// --progress 1, --no-progress 0 (it wins over --progress), neither -1; with --json 0,
// since the bar would go to standard output with the JSON.
int ProgressSetting(bool progress, bool no_progress, bool json) {
  if (json && progress && !no_progress) {
    UsageError("--progress cannot be used with --json (both would go to standard output)");
  }
  if (no_progress || json) return 0;
  return progress ? 1 : -1;
}

const char* ValidityName(Validity validity) {
  switch (validity) {
    case Validity::kValid:
      return "valid";
    case Validity::kNotYetValid:
      return "not_yet_valid";
    case Validity::kExpired:
      break;
  }
  return "expired";
}

bool IsOutOfDate(const OpenSslCrl& crl) {
  return crl.HasNextUpdate() && crl.GetNextUpdate() < Date::Now();
}

Json CertJson(const std::string& path, std::size_t index, const OpenSslCert& cert) {
  const X509* native = cert.Native();
  Json value;
  value["file"] = path;
  value["index"] = index;
  value["version"] = static_cast<long long>(cert.GetVersion()) + 1;
  value["serial"] = cert.GetSerialNumber(1);
  value["signature_algorithm"] = cert.GetSignatureAlgorithm();
  value["subject"] = NameText(X509_get_subject_name(native));
  value["issuer"] = NameText(X509_get_issuer_name(native));
  value["not_before"] = TimeJson(path, X509_get0_notBefore(native));
  value["not_after"] = TimeJson(path, X509_get0_notAfter(native));
  value["validity"] = ValidityName(ValidityNow(cert));
  value["public_key"] = Coding::HEX.Encode(cert.GetPublicKey());
  value["pem"] = cert.GetEncodedText();
  return value;
}

// What crl show and crl check both say about the CRL.
Json CrlJson(const std::string& path, const OpenSslCrl& crl, bool signature_checked) {
  const X509_CRL* native = crl.Native();
  Json value;
  value["file"] = path;
  value["version"] = static_cast<long long>(crl.GetVersion()) + 1;
  value["issuer"] = NameText(X509_CRL_get_issuer(native));
  value["this_update"] = TimeJson(path, X509_CRL_get0_lastUpdate(native));
  value["next_update"] = TimeJson(path, X509_CRL_get0_nextUpdate(native));
  value["out_of_date"] = IsOutOfDate(crl);
  value["signature_algorithm"] = crl.GetSignatureAlgorithm();
  value["signature_checked"] = signature_checked;
  return value;
}

int CertShow(const CertShowOptions& options) {
  if (options.json) UseUtc();
  int status = kExitOk;
  Json list = Json::array();
  for (const std::string& path : options.files) {
    const std::vector<OpenSslCert> certs = LoadCertificates(path);
    for (std::size_t i = 0; i < certs.size(); ++i) {
      const OpenSslCert& cert = certs[i];
      if (ValidityNow(cert) != Validity::kValid) status = kExitNegative;
      if (options.json) {
        list.push_back(CertJson(path, i + 1, cert));
        continue;
      }
      std::cout << FromGbk(cert.ToString(options.separator));
      if (options.separator != "\n") std::cout << '\n';
      // The library's names have fixed fields; these keep every attribute and character.
      std::cout << "Subject (RFC 4514): "
                << FromUtf8(NameText(X509_get_subject_name(cert.Native()))) << '\n'
                << "Issuer (RFC 4514): " << FromUtf8(NameText(X509_get_issuer_name(cert.Native())))
                << '\n';
      const std::string problem = ValidityProblem(cert);
      std::cout << "Validity: " << (problem.empty() ? "valid now" : problem) << "\n\n";
    }
  }
  if (options.json) {
    Json document;
    document["certificates"] = std::move(list);
    WriteJson(document);
  }
  std::cout.flush();
  return status;
}

int CrlShow(const CrlShowOptions& options) {
  if (options.json) UseUtc();
  const std::string& path = options.file;
  const OpenSslCrl crl = LoadCrl(path);
  const bool checked = CheckCrlTrust(path, crl, options.ca_files);
  SimpleX509CRLEntries entries;
  crl.GetEntries(entries);
  if (options.json) {
    Json head = CrlJson(path, crl, checked);
    head["entry_count"] = crl.GetEntryCount();
    auto it = entries.GetBegin();
    WriteJsonWithList(head, "entries", [&](Json& value) {
      if (it == entries.GetEnd()) return false;
      value = EntryJson(*it++);
      return true;
    });
    return kExitOk;
  }
  std::cout << "Issuer: " << FromGbk(crl.GetIssuer().ToString()) << '\n'
            << "Issuer (RFC 4514): " << FromUtf8(NameText(X509_CRL_get_issuer(crl.Native())))
            << '\n'
            << "This update: " << TimeText(crl.GetThisUpdate()) << '\n'
            << "Next update: " << (crl.HasNextUpdate() ? TimeText(crl.GetNextUpdate()) : "none")
            << '\n'
            << "Signature algorithm: " << crl.GetSignatureAlgorithm() << '\n'
            << "Entries: " << crl.GetEntryCount() << '\n';
  for (auto it = entries.GetBegin(); it != entries.GetEnd(); ++it) {
    std::cout << it->serialNumber << ' ' << TimeText(it->revocationDate) << ' '
              << ReasonName(it->reasonCode) << '\n';
  }
  std::cout.flush();
  return kExitOk;
}

// The query as typed, without the blanks and line-break characters around it.
std::string Trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

int CrlCheck(const CrlCheckOptions& options) {
  const int progress = ProgressSetting(options.progress, options.no_progress, options.json);
  if (options.json) UseUtc();
  StoreChoice store(options.store, options.cache);
  const std::string& path = options.crl_file;
  const OpenSslCrl crl = LoadCrl(path);
  const bool checked = CheckCrlTrust(path, crl, options.ca_files);
  WarnIfStale(path, crl);
  LoadEntries(crl, store.Backing(), WantProgress(progress, crl));

  int status = kExitOk;
  bool bad_query = false;
  // The answer to one query, as JSON (null for a query that is not a serial number) and,
  // without --json, as a line on standard output.
  auto answer = [&](const std::string& query) -> Json {
    std::string serial;
    try {
      serial = NormaliseUserSerial(query);
    } catch (const std::invalid_argument& e) {
      std::cerr << "ostrel: '" << query << "': not a serial number: " << e.what() << '\n';
      bad_query = true;
      return nullptr;
    }
    const X509CRLEntry entry = store.Lookup().Find(serial);
    if (entry.IsRevoked()) status = kExitNegative;
    if (!options.json) {
      std::cout << serial << ": " << (entry.Empty() ? "not listed" : EntryText(entry)) << '\n';
      return nullptr;
    }
    Json value;
    value["query"] = Trimmed(query);
    value["serial"] = serial;
    if (entry.Empty()) {
      value["status"] = "not_listed";
      return value;
    }
    value["status"] = entry.IsRevoked() ? "revoked" : "removed_from_crl";
    value.update(EntryJson(entry));
    return value;
  };
  if (!options.serials.empty()) {
    Json document;
    if (options.json) document["crl"] = CrlJson(path, crl, checked);
    Json answers = Json::array();
    for (const std::string& query : options.serials) {
      Json value = answer(query);
      if (!value.is_null()) answers.push_back(std::move(value));
    }
    if (options.json) {
      document["answers"] = std::move(answers);
      WriteJson(document);
    }
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      const Json value = answer(line);
      if (!value.is_null()) WriteJsonLine(value);
    }
    if (std::cin.bad()) InputError("standard input: read error");
  }
  std::cout.flush();
  return bad_query ? kExitError : status;
}

int Verify(VerifyLine& line) {
  VerifyOptions& options = line.options;
  options.progress = ProgressSetting(line.progress, line.no_progress, options.json);
  if (options.json) UseUtc();
  return RunVerifyCommand(options);
}

// Help texts shared by several commands.
constexpr char kJsonHelp[] = "Print JSON on standard output (see the README)";
constexpr char kCrlCaHelp[] = "Trust anchors to verify the CRL with (repeatable)";
constexpr char kProgressHelp[] = "Show a bar while a CRL loads";
constexpr char kNoProgressHelp[] = "Never show the bar";
constexpr char kProgressDefault[] =
    "The bar goes to standard output: by default it shows when standard output is a\n"
    "terminal and a CRL is large; never with --json.";
constexpr char kCrlCaFooter[] =
    "With --ca (DER or PEM bundles) the CRL's signature and issuer are verified\n"
    "first; when they do not verify, the command stops with the reason before any\n"
    "answer (exit 1). Without --ca a note on standard error says that the signature\n"
    "was not checked.";

}  // namespace

void AddPkiCommands(CLI::App& app, std::vector<Command>& commands) {
  CLI::App* cert = app.add_subcommand("cert", "Certificates");
  cert->require_subcommand(1);
  {
    auto options = std::make_shared<CertShowOptions>();
    CLI::App* show = cert->add_subcommand("show", "Show each certificate of the files");
    show->footer(
        "Each certificate of a DER file or PEM bundle: the library's rendering (fields ended\n"
        "by --sep), the full subject and issuer as OpenSSL prints them (RFC 4514, every\n"
        "attribute and character kept), and whether it is valid now. Exit 1 when one is not.");
    show->add_option("--sep", options->separator, "End each field with TEXT (default: line break)")
        ->type_name("TEXT");
    show->add_flag("--json", options->json, kJsonHelp);
    show->add_option("FILE", options->files, "Certificates, DER or PEM; - for standard input")
        ->required()
        ->type_name("");
    commands.push_back({show, [options] { return CertShow(*options); }});
  }

  CLI::App* crl = app.add_subcommand("crl", "Certificate revocation lists");
  crl->require_subcommand(1);
  {
    auto options = std::make_shared<CrlShowOptions>();
    CLI::App* show = crl->add_subcommand("show", "Show a CRL and its entries");
    show->footer(
        std::string("The issuer, this and next update (\"none\" when the CRL names none), the\n"
                    "signature algorithm and the number of entries, then one line per entry:\n"
                    "serial, revocation date, reason.\n\n") +
        kCrlCaFooter);
    show->add_option("--ca", options->ca_files, kCrlCaHelp)
        ->type_name("FILE")
        ->allow_extra_args(false);
    show->add_flag("--json", options->json, kJsonHelp);
    show->add_option("FILE", options->file, "The CRL, DER or PEM; - for standard input")
        ->required()
        ->type_name("");
    commands.push_back({show, [options] { return CrlShow(*options); }});
  }
  {
    auto options = std::make_shared<CrlCheckOptions>();
    CLI::App* check = crl->add_subcommand("check", "Look serial numbers up in a CRL");
    check->footer(
        std::string(
            "Each answer: revoked (date and reason), removed from CRL, or not listed.\n"
            "Exit 1 when one is revoked. A CRL whose next update has passed answers\n"
            "with a warning. With --json and serials from standard input, one JSON\n"
            "object per line, written as each is answered.\n\n"
            "Serial numbers are hexadecimal in either case; colons, spaces, a leading\n"
            "0x and leading zero bytes are ignored (\"00:80\", \"0x80\" and \"80\" are the\n"
            "same serial); a negative serial starts with - (after --, or as it is).\n\n") +
        kCrlCaFooter + "\n\n" + kProgressDefault);
    check->add_option("--crl", options->crl_file, "The CRL, DER or PEM")
        ->required()
        ->type_name("FILE");
    check->add_option("--ca", options->ca_files, kCrlCaHelp)
        ->type_name("FILE")
        ->allow_extra_args(false);
    check->add_option("--store", options->store, "Lookup store: simple, sorted or map")
        ->check(CLI::IsMember({"simple", "sorted", "map"}).description(""))
        ->type_name("NAME")
        ->capture_default_str();
    check->add_option("--cache", options->cache, "Cache the last N answers (0: no cache)")
        ->check(CLI::Range(0, INT_MAX).description(""))
        ->type_name("N")
        ->capture_default_str();
    check->add_flag("--progress", options->progress, kProgressHelp);
    check->add_flag("--no-progress", options->no_progress, kNoProgressHelp);
    check->add_flag("--json", options->json, kJsonHelp);
    check->add_option("SERIAL", options->serials, "Serials (none: one per line on standard input)")
        ->type_name("");
    commands.push_back({check, [options] { return CrlCheck(*options); }});
  }

  auto line = std::make_shared<VerifyLine>();
  VerifyOptions& options = line->options;
  CLI::App* verify =
      app.add_subcommand("verify", "Validate certificates: certification path and revocation");
  verify->footer(
      std::string("Each CERT's certification path is validated to a trust anchor (--ca, or\n"
                  "without it the system's default trust store), then the revocation status\n"
                  "of each certificate of the path is taken from the CRLs given. One line per\n"
                  "certificate: OK, REVOKED, INVALID or UNKNOWN and the reason. Exit 1 unless\n"
                  "all are OK.\n\n") +
      kProgressDefault);
  verify->add_option("--ca", options.ca_files, "Trust anchors, DER or PEM bundle (repeatable)")
      ->type_name("FILE")
      ->allow_extra_args(false);
  verify
      ->add_option("--untrusted", options.untrusted_files, "Intermediate certificates (repeatable)")
      ->type_name("FILE")
      ->allow_extra_args(false);
  verify->add_option("--crl", options.crl_files, "CRLs, DER or PEM (repeatable)")
      ->type_name("FILE")
      ->allow_extra_args(false);
  verify->add_flag("--no-crl-check", options.no_crl_check, "Check the path only");
  verify->add_flag("-v,--verbose", options.verbose,
                   "Also print each path and the CRL that answered");
  verify->add_flag("--progress", line->progress, kProgressHelp);
  verify->add_flag("--no-progress", line->no_progress, kNoProgressHelp);
  verify->add_flag("--json", options.json, kJsonHelp);
  verify->add_option("CERT", options.cert_files, "Certificates, DER or PEM; - for standard input")
      ->required()
      ->type_name("");
  commands.push_back({verify, [line] { return Verify(*line); }});
}

}  // namespace ostrel
