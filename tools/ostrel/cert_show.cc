// ostrel cert show: each certificate of the files, field by field and extension by
// extension, as text or JSON, or as the library renders it.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Exception.h"
#include "openssl/cert_facts.h"
#include "openssl/openssl_cert.h"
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

using OstrelSDK::Common::Coding;
using OstrelSDK::Common::OstrelException;

// The words of cert show's text and help, in one place.
constexpr char kCertificateOf[] = ", certificate ";
constexpr char kSubject[] = "Subject: ";
constexpr char kIssuer[] = "Issuer: ";
constexpr char kSerial[] = "Serial: ";
constexpr char kDecimal[] = " (decimal ";
constexpr char kVersion[] = "Version: ";
constexpr char kNotBefore[] = "Not before: ";
constexpr char kNotAfter[] = "Not after: ";
constexpr char kValidity[] = "Validity: ";
constexpr char kValidNow[] = "valid now";
constexpr char kExpiredOn[] = "expired on ";
constexpr char kNotYetValid[] = "not yet valid (from ";
constexpr char kSignatureAlgorithm[] = "Signature algorithm: ";
constexpr char kPublicKey[] = "Public key: ";
constexpr char kBits[] = " bits";
constexpr char kCurve[] = ", curve ";
constexpr char kSha256[] = "SHA-256 fingerprint: ";
constexpr char kSha1[] = "SHA-1 fingerprint: ";
constexpr char kExtensions[] = "Extensions:";
constexpr char kNoExtensions[] = "Extensions: none";
constexpr char kRfc4514Subject[] = "Subject (RFC 4514): ";
constexpr char kRfc4514Issuer[] = "Issuer (RFC 4514): ";
constexpr char kSepOnlyLibrary[] = "--sep applies to --format library only";
constexpr char kFormatJson[] = "--format library cannot be used with --json";
constexpr char kShowHelp[] = "Show each certificate of the files";
constexpr char kShowFooter[] =
    "Each certificate of a DER file or PEM bundle: subject and issuer (RFC 4514), serial\n"
    "(hex and decimal), version, validity in local time and whether it holds now,\n"
    "signature algorithm, public key algorithm and size or curve, SHA-256 and SHA-1\n"
    "fingerprints of the DER, and every extension with its criticality (one libcrypto\n"
    "does not know as its OID and bytes). --format library prints the library's\n"
    "rendering instead (fields ended by --sep), with the full names and the validity.\n"
    "Every file is answered; one that cannot be read gets an error line. Exit 1 when a\n"
    "certificate is not valid now, 2 when a file could not be read (the worst wins).";
constexpr char kSepHelp[] = "With --format library: end each field with TEXT (default: line break)";
constexpr char kFormatHelp[] = "text (default) or library (the library's own rendering)";
constexpr char kJsonHelp[] = "Print JSON on standard output (see the README)";
constexpr char kFileHelp[] = "Certificates, DER or PEM; - for standard input";

struct CertShowOptions {
  std::string separator = "\n";  // --sep
  bool separator_given = false;
  std::string format = "text";  // --format
  bool json = false;            // --json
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
      return kValidNow;
    case Validity::kNotYetValid:
      return kNotYetValid + TimeText(X509_get0_notBefore(cert.Native())) + ")";
    case Validity::kExpired:
      break;
  }
  return kExpiredOn + TimeText(X509_get0_notAfter(cert.Native()));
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
  value["public_key_bits"] = facts.public_key_bits > 0 ? Json(facts.public_key_bits) : Json(nullptr);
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
  std::string text = DisplayName(path) + kCertificateOf + std::to_string(index) + ":\n";
  text += kSubject + FromUtf8(facts.subject) + '\n';
  text += kIssuer + FromUtf8(facts.issuer) + '\n';
  text += kSerial + facts.serial + kDecimal + facts.serial_decimal + ")\n";
  text += kVersion + std::to_string(facts.version) + '\n';
  text += kNotBefore + TimeText(X509_get0_notBefore(cert.Native())) + '\n';
  text += kNotAfter + TimeText(X509_get0_notAfter(cert.Native())) + '\n';
  text += kValidity + ValidityText(cert) + '\n';
  text += kSignatureAlgorithm + OidText(facts.signature_algorithm) + '\n';
  text += kPublicKey + OidText(facts.public_key_algorithm);
  if (facts.public_key_bits > 0) text += ", " + std::to_string(facts.public_key_bits) + kBits;
  if (!facts.curve.empty()) text += kCurve + facts.curve;
  text += '\n';
  text += kSha256 + ColonFingerprint(facts.sha256) + '\n';
  text += kSha1 + ColonFingerprint(facts.sha1) + '\n';
  if (facts.extensions.empty()) {
    text += std::string(kNoExtensions) + '\n';
  } else {
    text += std::string(kExtensions) + '\n';
    std::string extensions;
    for (const ExtensionFact& e : facts.extensions) AppendExtensionText(e, "  ", extensions);
    text += FromUtf8(extensions);
  }
  return text;
}

// The library's rendering, then the full names and the validity.
std::string LibraryText(const OpenSslCert& cert, const std::string& separator) {
  std::string text = FromGbk(cert.ToString(separator));
  if (separator != "\n") text += '\n';
  // The library's names have fixed fields; these keep every attribute and character.
  text += kRfc4514Subject + FromUtf8(NameText(X509_get_subject_name(cert.Native()))) + '\n';
  text += kRfc4514Issuer + FromUtf8(NameText(X509_get_issuer_name(cert.Native()))) + '\n';
  text += kValidity + ValidityText(cert) + '\n';
  return text;
}

int CertShow(const CertShowOptions& options) {
  const bool library = options.format == "library";
  if (options.separator_given && !library) UsageError(kSepOnlyLibrary);
  if (options.json && library) UsageError(kFormatJson);
  if (options.json) UseUtc();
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
      if (ValidityNow(cert) != Validity::kValid) status = std::max(status, kExitNegative);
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
  CLI::App* show = cert.add_subcommand("show", kShowHelp);
  show->footer(kShowFooter);
  show->add_option("--format", options->format, kFormatHelp)
      ->check(CLI::IsMember({"text", "library"}).description(""))
      ->type_name("FORMAT");
  show->add_option("--sep", options->separator, kSepHelp)
      ->type_name("TEXT")
      ->each([options](const std::string&) { options->separator_given = true; });
  show->add_flag("--json", options->json, kJsonHelp);
  show->add_option("FILE", options->files, kFileHelp)->required()->type_name("");
  commands.push_back({show, [options] { return CertShow(*options); }});
}

}  // namespace ostrel
