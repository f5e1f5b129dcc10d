// ostrel crl show: a CRL's header, its extensions and its entries with theirs, as text
// or JSON.

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Revocation.h"
#include "openssl/cert_facts.h"
#include "openssl/openssl_crl.h"
#include "openssl/openssl_support.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/fact_output.h"
#include "ostrel/json_output.h"
#include "ostrel/pki_inputs.h"
#include "ostrel/terminal_text.h"
#include "ostrel/time_text.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::SimpleX509CRLEntries;

// The words of crl show's text and help, in one place.
constexpr char kIssuer[] = "Issuer: ";
constexpr char kRfc4514Issuer[] = "Issuer (RFC 4514): ";
constexpr char kVersion[] = "Version: ";
constexpr char kThisUpdate[] = "This update: ";
constexpr char kNextUpdate[] = "Next update: ";
constexpr char kNone[] = "none";
constexpr char kSignatureAlgorithm[] = "Signature algorithm: ";
constexpr char kExtensions[] = "CRL extensions:";
constexpr char kNoExtensions[] = "CRL extensions: none";
constexpr char kEntries[] = "Entries: ";
constexpr char kEntryMismatch[] = "the CRL's entries read differently on a second pass";
constexpr char kShowHelp[] = "Show a CRL, its extensions and its entries";
constexpr char kShowFooter[] =
    "The issuer, version, this and next update (\"none\" when the CRL names none), the\n"
    "signature algorithm, every CRL extension with its criticality (CRL number, delta\n"
    "CRL indicator, issuing distribution point, authority key identifier, freshest CRL,\n"
    "and any other as its OID and bytes), the number of entries, then one line per\n"
    "entry: serial, revocation date, reason, and its other extensions (invalidity date,\n"
    "certificate issuer, hold instruction...).";
constexpr char kFileHelp[] = "The CRL, DER or PEM; - for standard input";
constexpr char kCaHelp[] = "Trust anchors to verify the CRL with (repeatable)";
constexpr char kUntrustedHelp[] =
    "Intermediate certificates from which the CRL issuer's path is built (repeatable)";
constexpr char kJsonHelp[] = "Print JSON on standard output (see the README)";

// The dotted OIDs of the CRL extensions crl show's JSON names on their own.
constexpr char kCrlNumberOid[] = "2.5.29.20";
constexpr char kDeltaCrlOid[] = "2.5.29.27";
constexpr char kReasonOid[] = "2.5.29.21";

struct CrlShowOptions {
  std::vector<std::string> ca_files;         // --ca
  std::vector<std::string> untrusted_files;  // --untrusted
  bool json = false;                         // --json
  std::string file;
};

// The integer of an extension (CRL number, delta CRL base) in hex as serials are written,
// or null.
Json IntegerMember(const std::vector<ExtensionFact>& extensions, const char* oid) {
  const ExtensionFact* found = FindExtension(extensions, oid);
  if (found == nullptr || found->kind != ExtensionKind::kInteger) return nullptr;
  return found->integer.hex;
}

// The entry facts that go with a library entry; they must be the same entry.
const CrlEntryFacts& NextFacts(CrlEntryFactReader& reader, CrlEntryFacts& facts,
                               const OstrelSDK::Common::X509CRLEntry& entry,
                               const std::string& path) {
  if (!reader.Next(facts) || facts.serial != entry.serialNumber) {
    InputError(DisplayName(path) + ": " + kEntryMismatch);
  }
  return facts;
}

int CrlShow(const CrlShowOptions& options) {
  if (options.json) UseUtc();
  const std::string& path = options.file;
  const OpenSslCrl crl = LoadCrl(path);
  const bool checked = CheckCrlTrust(path, crl, options.ca_files, options.untrusted_files);
  const CrlFacts facts = CrlFactsOf(crl.Native());
  SimpleX509CRLEntries entries;
  crl.GetEntries(entries);
  CrlEntryFactReader reader(crl);
  CrlEntryFacts entry_facts;
  if (options.json) {
    Json head = CrlJson(path, crl, checked);
    head["entry_count"] = crl.GetEntryCount();
    // Members added after the first ones, which keep their place.
    head["signature_algorithm_oid"] = facts.signature_algorithm.oid;
    head["crl_number"] = IntegerMember(facts.extensions, kCrlNumberOid);
    head["delta_crl_indicator"] = IntegerMember(facts.extensions, kDeltaCrlOid);
    head["extensions"] = ExtensionsJson(facts.extensions);
    auto it = entries.GetBegin();
    WriteJsonWithList(head, "entries", [&](Json& value) {
      if (it == entries.GetEnd()) return false;
      value = EntryJson(*it);
      value["extensions"] = ExtensionsJson(NextFacts(reader, entry_facts, *it, path).extensions);
      ++it;
      return true;
    });
    return kExitOk;
  }
  std::string text;
  text += kIssuer + FromGbk(crl.GetIssuer().ToString()) + '\n';
  text += kRfc4514Issuer + FromUtf8(facts.issuer) + '\n';
  text += kVersion + std::to_string(facts.version) + '\n';
  text += kThisUpdate + TimeText(crl.GetThisUpdate()) + '\n';
  text += kNextUpdate + (crl.HasNextUpdate() ? TimeText(crl.GetNextUpdate()) : kNone) + '\n';
  text += kSignatureAlgorithm + OidText(facts.signature_algorithm) + '\n';
  if (facts.extensions.empty()) {
    text += std::string(kNoExtensions) + '\n';
  } else {
    text += std::string(kExtensions) + '\n';
    std::string extensions;
    for (const ExtensionFact& e : facts.extensions) AppendExtensionText(e, "  ", extensions);
    text += FromUtf8(extensions);
  }
  text += kEntries + std::to_string(crl.GetEntryCount()) + '\n';
  std::cout << text;
  for (auto it = entries.GetBegin(); it != entries.GetEnd(); ++it) {
    std::string line = it->serialNumber + ' ' + TimeText(it->revocationDate) + ' ' +
                       ReasonName(it->reasonCode);
    // The reason is on the line already; the other entry extensions follow it.
    for (const ExtensionFact& e : NextFacts(reader, entry_facts, *it, path).extensions) {
      if (e.id.oid != kReasonOid || e.kind != ExtensionKind::kReason) {
        line += "; " + ExtensionLine(e);
      }
    }
    std::cout << FromUtf8(line) << '\n';
  }
  std::cout.flush();
  return kExitOk;
}

}  // namespace

void AddCrlShowCommand(CLI::App& crl, std::vector<Command>& commands) {
  auto options = std::make_shared<CrlShowOptions>();
  CLI::App* show = crl.add_subcommand("show", kShowHelp);
  show->footer(std::string(kShowFooter) + "\n\n" + kCrlTrustFooter);
  show->add_option("--ca", options->ca_files, kCaHelp)->type_name("FILE")->allow_extra_args(false);
  show->add_option("--untrusted", options->untrusted_files, kUntrustedHelp)
      ->type_name("FILE")
      ->allow_extra_args(false);
  show->add_flag("--json", options->json, kJsonHelp);
  show->add_option("FILE", options->file, kFileHelp)->required()->type_name("");
  commands.push_back({show, [options] { return CrlShow(*options); }});
}

}  // namespace ostrel
