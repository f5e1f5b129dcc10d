// ostrel cert show: each certificate of the files, field by field and extension by
// extension, as text or JSON, or as the library renders it.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Exception.h"
#include "openssl/cert_facts.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_support.h"
#include "openssl/shown_text.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/fact_output.h"
#include "ostrel/i18n.h"
#include "ostrel/json_output.h"
#include "ostrel/pki_inputs.h"
#include "ostrel/terminal_text.h"
#include "ostrel/time_text.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::Coding;
using OstrelSDK::Common::OstrelException;

// The words of cert show's text and help, in one place.
constexpr const char* kCertificateOf = N_(", certificate ");
constexpr const char* kSubject = N_("Subject: ");
constexpr const char* kIssuer = N_("Issuer: ");
constexpr const char* kSerial = N_("Serial: ");
constexpr const char* kDecimal = N_(" (decimal ");
constexpr const char* kVersion = N_("Version: ");
constexpr const char* kNotBefore = N_("Not before: ");
constexpr const char* kNotAfter = N_("Not after: ");
constexpr const char* kValidity = N_("Validity: ");
constexpr const char* kValidNow = N_("valid now");
constexpr const char* kExpiredOn = N_("expired on ");
constexpr const char* kNotYetValid = N_("not yet valid (from ");
constexpr const char* kSignatureAlgorithm = N_("Signature algorithm: ");
constexpr const char* kPublicKey = N_("Public key: ");
constexpr const char* kBits = N_(" bits");
constexpr const char* kCurve = N_(", curve ");
constexpr const char* kSha256 = N_("SHA-256 fingerprint: ");
constexpr const char* kSha1 = N_("SHA-1 fingerprint: ");
constexpr const char* kExtensions = N_("Extensions:");
constexpr const char* kNoExtensions = N_("Extensions: none");
constexpr const char* kRfc4514Subject = N_("Subject (RFC 4514): ");
constexpr const char* kRfc4514Issuer = N_("Issuer (RFC 4514): ");
constexpr const char* kSepOnlyLibrary = N_("--sep applies to --format library only");
constexpr const char* kFormatJson = N_("--format library cannot be used with --json");
constexpr const char* kShowHelp = N_("Show each certificate of the files");
constexpr const char* kShowFooter =
    N_("Each certificate of a DER file or PEM bundle: subject and issuer (RFC 4514), serial\n"
       "(hex and decimal), version, validity in local time and whether it holds now,\n"
       "signature algorithm, public key algorithm and size or curve, SHA-256 and SHA-1\n"
       "fingerprints of the DER, and every extension with its criticality (one libcrypto\n"
       "does not know as its OID and bytes). --format library prints the library's\n"
       "rendering instead (fields ended by --sep), with the full names and the validity.\n"
       "Every file is answered; one that cannot be read gets an error line. Exit 0 when\n"
       "every certificate could be shown, 2 when a file could not be read; with --check,\n"
       "1 when a certificate is not valid now (the worst wins).");
constexpr const char* kSepHelp =
    N_("With --format library: end each field with TEXT (default: line break)");
constexpr const char* kFormatHelp = N_("text (default) or library (the library's own rendering)");
constexpr const char* kJsonHelp = N_("Print JSON on standard output (see the README)");
constexpr const char* kCheckHelp =
    N_("Exit 1 when a certificate is expired or not yet valid (the output is the same)");
constexpr const char* kFileHelp =
    N_("Certificates, DER, PEM or PKCS#7 (certificates only); - for standard input");

struct CertShowOptions {
  std::string separator = "\n";  // --sep
  bool separator_given = false;
  std::string format = "text";          // --format
  bool json = false;                    // --json
  bool check = false;                   // --check
  std::string max_cert_size = "1M";     // --max-cert-size
  std::string max_bundle_size = "64M";  // --max-bundle-size
  std::vector<std::string> files;
};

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

std::string ValidityText(const OpenSslCert& cert) {
  switch (ValidityNow(cert)) {
    case Validity::kValid:
      return _(kValidNow);
    case Validity::kNotYetValid:
      return _(kNotYetValid) + TimeText(X509_get0_notBefore(cert.Native())) + ")";
    case Validity::kExpired:
      break;
  }
  return _(kExpiredOn) + TimeText(X509_get0_notAfter(cert.Native()));
}

Json CertJson(const std::string& path, std::size_t index, const OpenSslCert& cert) {
  const X509* native = cert.Native();
  const CertFacts facts = CertFactsOf(native);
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
  // Members added after the first ones, which keep their place.
  value["serial_decimal"] = facts.serial_decimal;
  value["signature_algorithm_oid"] = facts.signature_algorithm.oid;
  value["public_key_algorithm"] = OidJson(facts.public_key_algorithm);
  value["public_key_bits"] =
      facts.public_key_bits > 0 ? Json(facts.public_key_bits) : Json(nullptr);
  value["curve"] = facts.curve.empty() ? Json(nullptr) : Json(facts.curve);
  value["sha256_fingerprint"] = facts.sha256;
  value["sha1_fingerprint"] = facts.sha1;
  value["extensions"] = ExtensionsJson(facts.extensions);
  return value;
}

std::string ColonFingerprint(const std::string& hex) {
  std::string text;
  for (std::size_t i = 0; i < hex.size(); i += 2) text += (i == 0 ? "" : ":") + hex.substr(i, 2);
  return text;
}

// The certificate as text, in the terminal's character set.
std::string CertText(const std::string& path, std::size_t index, const OpenSslCert& cert) {
  const CertFacts facts = CertFactsOf(cert.Native());
  std::string text = DisplayName(path) + _(kCertificateOf) + std::to_string(index) + ":\n";
  text += _(kSubject) + FromUtf8(facts.subject) + '\n';
  text += _(kIssuer) + FromUtf8(facts.issuer) + '\n';
  text += _(kSerial) + facts.serial + _(kDecimal) + facts.serial_decimal + ")\n";
  text += _(kVersion) + std::to_string(facts.version) + '\n';
  text += _(kNotBefore) + TimeText(X509_get0_notBefore(cert.Native())) + '\n';
  text += _(kNotAfter) + TimeText(X509_get0_notAfter(cert.Native())) + '\n';
  text += _(kValidity) + ValidityText(cert) + '\n';
  text += _(kSignatureAlgorithm) + OidText(facts.signature_algorithm) + '\n';
  text += _(kPublicKey) + OidText(facts.public_key_algorithm);
  if (facts.public_key_bits > 0) text += ", " + std::to_string(facts.public_key_bits) + _(kBits);
  if (!facts.curve.empty()) text += _(kCurve) + facts.curve;
  text += '\n';
  text += _(kSha256) + ColonFingerprint(facts.sha256) + '\n';
  text += _(kSha1) + ColonFingerprint(facts.sha1) + '\n';
  if (facts.extensions.empty()) {
    text += std::string(_(kNoExtensions)) + '\n';
  } else {
    text += std::string(_(kExtensions)) + '\n';
    std::string extensions;
    for (const ExtensionFact& e : facts.extensions) AppendExtensionText(e, "  ", extensions);
    text += FromUtf8(extensions);
  }
  return text;
}

// The library's rendering with the control characters a certificate's own strings may
// bring escaped (an ESC would start a terminal sequence), the separator chosen with --sep
// and the rendering's own line breaks (LF, CRLF) and tabs kept.
std::string ShownLibraryText(const std::string& rendering, const std::string& separator) {
  std::string shown;
  shown.reserve(rendering.size());
  std::size_t i = 0;
  while (i < rendering.size()) {
    if (!separator.empty() && rendering.compare(i, separator.size(), separator) == 0) {
      shown += separator;
      i += separator.size();
      continue;
    }
    const std::size_t next = separator.empty()
                                 ? rendering.size()
                                 : std::min(rendering.find(separator, i), rendering.size());
    std::size_t run = i;
    while (run < next) {
      const std::size_t end = std::min(rendering.find_first_of("\r\n\t", run), next);
      shown += EscapeAsciiControls(std::string_view(rendering).substr(run, end - run));
      if (end == next) break;
      // The rendering breaks its lines with CRLF (the hex coding's line breaks); a lone CR
      // is escaped.
      const bool line_break =
          rendering[end] != '\r' || (end + 1 < rendering.size() && rendering[end + 1] == '\n');
      shown += line_break ? std::string(1, rendering[end]) : EscapeAsciiControls("\r");
      run = end + 1;
    }
    i = next;
  }
  return shown;
}

// The library's rendering, then the full names and the validity.
std::string LibraryText(const OpenSslCert& cert, const std::string& separator) {
  std::string text = ShownLibraryText(FromGbk(cert.ToString(separator)), separator);
  if (separator != "\n") text += '\n';
  // The library's names have fixed fields; these keep every attribute and character.
  text += _(kRfc4514Subject) + FromUtf8(NameText(X509_get_subject_name(cert.Native()))) + '\n';
  text += _(kRfc4514Issuer) + FromUtf8(NameText(X509_get_issuer_name(cert.Native()))) + '\n';
  text += _(kValidity) + ValidityText(cert) + '\n';
  return text;
}

int CertShow(const CertShowOptions& options) {
  const bool library = options.format == "library";
  if (options.separator_given && !library) UsageError(_(kSepOnlyLibrary));
  if (options.json && library) UsageError(_(kFormatJson));
  if (options.json) UseUtc();
  ApplyCertificateLimits(options.max_cert_size, options.max_bundle_size);
  int status = kExitOk;
  bool first = true;
  bool any_read = false;
  Json list = Json::array();
  for (const std::string& path : options.files) {
    std::vector<OpenSslCert> certs;
    // A file that cannot be read is told about, and the others are still answered.
    try {
      certs = LoadCertificates(path);
    } catch (const CliError& e) {
      if (e.usage) throw;
      std::cout.flush();
      std::cerr << "ostrel: " << e.message << '\n';
      status = std::max(status, e.status);
      continue;
    }
    any_read = true;
    for (std::size_t i = 0; i < certs.size(); ++i) {
      const OpenSslCert& cert = certs[i];
      // Showing a certificate is no judgement of it, unless asked for.
      if (options.check && ValidityNow(cert) != Validity::kValid) {
        status = std::max(status, kExitNegative);
      }
      if (options.json) {
        list.push_back(CertJson(path, i + 1, cert));
        continue;
      }
      std::cout << (first ? "" : "\n")
                << (library ? LibraryText(cert, options.separator) : CertText(path, i + 1, cert));
      first = false;
    }
  }
  // When no file could be read there is nothing to say but the errors.
  if (options.json && any_read) {
    Json document;
    document["certificates"] = std::move(list);
    WriteJson(document);
  }
  std::cout.flush();
  return status;
}

}  // namespace

void AddCertShowCommand(CLI::App& cert, std::vector<Command>& commands) {
  auto options = std::make_shared<CertShowOptions>();
  CLI::App* show = cert.add_subcommand("show", _(kShowHelp));
  show->footer(_(kShowFooter));
  show->add_option("--format", options->format, _(kFormatHelp))
      ->check(CLI::IsMember({"text", "library"}).description(""))
      ->type_name("FORMAT");
  show->add_option("--sep", options->separator, _(kSepHelp))
      ->type_name("TEXT")
      ->each([options](const std::string&) { options->separator_given = true; });
  show->add_flag("--json", options->json, _(kJsonHelp));
  show->add_flag("--check", options->check, _(kCheckHelp));
  AddCertificateLimitOptions(*show, options->max_cert_size, options->max_bundle_size);
  show->add_option("FILE", options->files, _(kFileHelp))->required()->type_name("");
  commands.push_back({show, [options] { return CertShow(*options); }});
}

}  // namespace ostrel
