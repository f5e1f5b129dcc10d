// ostrel crl show: a CRL's header, its extensions and its entries with theirs, as text
// or JSON.

#include <CLI/CLI.hpp>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Revocation.h"
#include "openssl/cert_facts.h"
#include "openssl/openssl_crl.h"
#include "openssl/openssl_support.h"
#include "openssl/shown_text.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/error_text.h"
#include "ostrel/fact_output.h"
#include "ostrel/i18n.h"
#include "ostrel/json_output.h"
#include "ostrel/pki_inputs.h"
#include "ostrel/terminal_text.h"
#include "ostrel/time_text.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::SimpleX509CRLEntries;

// The words of crl show's text and help, in one place.
constexpr const char* kIssuer = N_("Issuer: ");
constexpr const char* kRfc4514Issuer = N_("Issuer (RFC 4514): ");
constexpr const char* kVersion = N_("Version: ");
constexpr const char* kThisUpdate = N_("This update: ");
constexpr const char* kNextUpdate = N_("Next update: ");
constexpr const char* kNone = N_("none");
constexpr const char* kSignatureAlgorithm = N_("Signature algorithm: ");
constexpr const char* kInnerAlgorithm =
    N_("Signature algorithm inside the signed part: %s; DER %s inside, %s outside: they "
       "differ, so the CRL is not valid");
constexpr const char* kExtensions = N_("CRL extensions:");
constexpr const char* kNoExtensions = N_("CRL extensions: none");
constexpr const char* kEntries = N_("Entries: ");
constexpr const char* kEntryMismatch = N_("the CRL's entries read differently on a second pass");
constexpr const char* kShowHelp = N_("Show a CRL, its extensions and its entries");
constexpr const char* kShowFooter =
    N_("The issuer (RFC 4514), version, this and next update (\"none\" when the CRL names\n"
       "none), the signature algorithm (and the one inside the signed part when the two\n"
       "differ, which makes the CRL invalid), every CRL extension with its criticality (CRL\n"
       "number, delta CRL indicator, issuing distribution point, authority key identifier,\n"
       "freshest CRL, and any other as its OID and bytes), the number of entries, then one\n"
       "line per entry: serial, revocation date, reason, and its other extensions\n"
       "(invalidity date, certificate issuer, hold instruction...). --format library shows\n"
       "the issuer as the library's DN record too.");
constexpr const char* kFormatHelp =
    N_("text (default) or library (the issuer also as the library's DN record)");
constexpr const char* kFormatJson = N_("--format library cannot be used with --json");
constexpr const char* kFileHelp = N_("The CRL, DER or PEM; - for standard input");
constexpr const char* kCaHelp = N_("Trust anchors to verify the CRL with (repeatable)");
constexpr const char* kUntrustedHelp =
    N_("Intermediate certificates from which the CRL issuer's path is built (repeatable)");
constexpr const char* kJsonHelp = N_("Print JSON on standard output (see the README)");

// The dotted OIDs of the CRL extensions crl show's JSON names on their own.
constexpr char kCrlNumberOid[] = "2.5.29.20";
constexpr char kDeltaCrlOid[] = "2.5.29.27";
constexpr char kReasonOid[] = "2.5.29.21";

struct CrlShowOptions {
  std::vector<std::string> ca_files;         // --ca
  std::vector<std::string> untrusted_files;  // --untrusted
  bool json = false;                         // --json
  std::string format = "text";               // --format
  std::string max_cert_size = "1M";          // --max-cert-size
  std::string max_bundle_size = "64M";       // --max-bundle-size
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
    InputError(DisplayName(path) + ": " + _(kEntryMismatch));
  }
  return facts;
}

// A time of the list from its seconds, which name one instant where the local Date may
// name two (in the hour repeated when the clocks go back); from the Date when the time is
// not in the form of RFC 5280.
std::string UpdateText(const ASN1_TIME* time, const OstrelSDK::Common::Date& date) {
  long long seconds = 0;
  return time != nullptr && UtcSeconds(time, seconds) ? TimeText(seconds) : TimeText(date);
}

// The CRL read from path, shown; the library's errors (an entry that does not read) are
// left to the caller.
int ShowCrl(const CrlShowOptions& options, const OpenSslCrl& crl, bool checked) {
  const bool library = options.format == "library";
  const std::string& path = options.file;
  const CrlFacts facts = CrlFactsOf(crl.Native());
  SimpleX509CRLEntries entries;
  crl.GetEntries(entries);
  StopIfInputChanged();
  CrlEntryFactReader reader(crl);
  CrlEntryFacts entry_facts;
  if (options.json) {
    Json head = CrlJson(path, crl, checked, std::time(nullptr));
    head["entry_count"] = crl.GetEntryCount();
    // Members added after the first ones, which keep their place.
    head["signature_algorithm_oid"] = facts.signature_algorithm.oid;
    head["crl_number"] = IntegerMember(facts.extensions, kCrlNumberOid);
    head["delta_crl_indicator"] = IntegerMember(facts.extensions, kDeltaCrlOid);
    head["signature_algorithms_match"] = facts.signature_algorithms_match;
    head["inner_signature_algorithm_oid"] = facts.inner_signature_algorithm.oid.empty()
                                                ? Json(nullptr)
                                                : Json(facts.inner_signature_algorithm.oid);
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
  if (library) {
    // The library's DN record has fixed fields; the RFC 4514 line keeps every attribute.
    // Its control characters escaped as every name the text echoes (C0 and DEL alone, which
    // is safe over the library's GBK too).
    text += _(kIssuer) + EscapeAsciiControls(FromGbk(crl.GetIssuer().ToString())) + '\n';
    text += _(kRfc4514Issuer) + FromUtf8(facts.issuer) + '\n';
  } else {
    text += _(kIssuer) + FromUtf8(facts.issuer) + '\n';
  }
  text += _(kVersion) + std::to_string(facts.version) + '\n';
  text += _(kThisUpdate) + UpdateText(X509_CRL_get0_lastUpdate(crl.Native()), crl.GetThisUpdate()) +
          '\n';
  text +=
      _(kNextUpdate) +
      (crl.HasNextUpdate() ? UpdateText(X509_CRL_get0_nextUpdate(crl.Native()), crl.GetNextUpdate())
                           : _(kNone)) +
      '\n';
  text += _(kSignatureAlgorithm) + OidText(facts.signature_algorithm) + '\n';
  if (!facts.signature_algorithms_match) {
    text += Format(_(kInnerAlgorithm),
                   {OidText(facts.inner_signature_algorithm), facts.inner_signature_algorithm_der,
                    facts.signature_algorithm_der}) +
            '\n';
  }
  if (facts.extensions.empty()) {
    text += std::string(_(kNoExtensions)) + '\n';
  } else {
    text += std::string(_(kExtensions)) + '\n';
    std::string extensions;
    for (const ExtensionFact& e : facts.extensions) AppendExtensionText(e, "  ", extensions);
    text += FromUtf8(extensions);
  }
  text += _(kEntries) + std::to_string(crl.GetEntryCount()) + '\n';
  std::cout << text;
  for (auto it = entries.GetBegin(); it != entries.GetEnd(); ++it) {
    const CrlEntryFacts& more = NextFacts(reader, entry_facts, *it, path);
    // The time from its seconds: the entry's local Date names two instants in the hour
    // repeated when the clocks go back.
    const std::string time =
        more.has_time ? TimeText(more.time_seconds) : TimeText(it->revocationDate);
    std::string line = it->serialNumber + ' ' + time + ' ' + ReasonName(it->reasonCode);
    // The reason is on the line already; the other entry extensions follow it.
    for (const ExtensionFact& e : more.extensions) {
      if (e.id.oid != kReasonOid || e.kind != ExtensionKind::kReason) {
        line += "; " + ExtensionLine(e);
      }
    }
    std::cout << FromUtf8(line) << '\n';
  }
  std::cout.flush();
  return kExitOk;
}

int CrlShow(const CrlShowOptions& options) {
  if (options.json && options.format == "library") UsageError(_(kFormatJson));
  if (options.json) UseUtc();
  ApplyCertificateLimits(options.max_cert_size, options.max_bundle_size);
  const std::string& path = options.file;
  const OpenSslCrl crl = LoadCrl(path);
  const bool checked = CheckCrlTrust(path, crl, options.ca_files, options.untrusted_files);
  try {
    return ShowCrl(options, crl, checked);
  } catch (const OstrelSDK::Common::OstrelException& e) {
    std::cout.flush();
    InputError(DisplayName(path) + ": " + ErrorText(e));
  }
}

}  // namespace

void AddCrlShowCommand(CLI::App& crl, std::vector<Command>& commands) {
  auto options = std::make_shared<CrlShowOptions>();
  CLI::App* show = crl.add_subcommand("show", _(kShowHelp));
  show->footer(std::string(_(kShowFooter)) + "\n\n" + _(kCrlTrustFooter));
  show->add_option("--ca", options->ca_files, _(kCaHelp))
      ->type_name("FILE")
      ->allow_extra_args(false);
  show->add_option("--untrusted", options->untrusted_files, _(kUntrustedHelp))
      ->type_name("FILE")
      ->allow_extra_args(false);
  show->add_flag("--json", options->json, _(kJsonHelp));
  show->add_option("--format", options->format, _(kFormatHelp))
      ->check(CLI::IsMember({"text", "library"}).description(""))
      ->type_name("FORMAT");
  AddCertificateLimitOptions(*show, options->max_cert_size, options->max_bundle_size);
  show->add_option("FILE", options->file, _(kFileHelp))->required()->type_name("");
  commands.push_back({show, [options] { return CrlShow(*options); }});
}

}  // namespace ostrel
