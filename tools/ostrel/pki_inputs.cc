// Reading certificates and CRLs for the commands, and the texts they share.

#include "ostrel/pki_inputs.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <ctime>
#include <exception>
#include <iostream>
#include <string>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Values.h"
#include "openssl/input_kind.h"
#include "openssl/mapped_file.h"
#include "openssl/openssl_support.h"
#include "ostrel/cli.h"
#include "ostrel/crl_currency.h"
#include "ostrel/error_text.h"
#include "ostrel/i18n.h"
#include "ostrel/input_text.h"
#include "ostrel/json_output.h"
#include "ostrel/problem_text.h"
#include "ostrel/terminal_text.h"
#include "ostrel/time_text.h"
#include "pki/crl_trust.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::ConsoleProgress;
using OstrelSDK::Common::Date;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

// Lists below this size load too fast for a bar to be worth showing.
constexpr int kProgressThreshold = 10000;

// The noreturn mark lets LoadCrl end its handler with this call and no return statement behind it.
[[noreturn]] void BadInput(const std::string& path, const OstrelException& e) {
  InputError(DisplayName(path) + ": " + ErrorText(e));
}

// The one limits object of the process, built on first use. ApplyCertificateLimits writes it and
// LoadCertificates reads it, with no lock between them.
CertificateLimits& Limits() {
  static CertificateLimits limits;
  return limits;
}

}  // namespace

// CLI11 keeps references to both strings and writes them while parsing, so they must outlive the
// parse. They must also hold their defaults before this call, because capture_default_str records
// the present value for the help. The text becomes a number only in ApplyCertificateLimits.
void AddCertificateLimitOptions(CLI::App& command, std::string& certificate, std::string& bundle) {
  command
      .add_option("--max-cert-size", certificate,
                  _("Refuse a certificate larger than SIZE bytes (K, M, G: KiB, MiB, GiB)"))
      ->type_name("SIZE")
      ->capture_default_str();
  command
      .add_option("--max-bundle-size", bundle,
                  _("Refuse a certificate file larger than SIZE bytes (K, M, G: KiB, MiB, GiB)"))
      ->type_name("SIZE")
      ->capture_default_str();
}

// Call this after the command line is parsed and before the first LoadCertificates; files loaded
// earlier are measured against the defaults.
void ApplyCertificateLimits(const std::string& certificate, const std::string& bundle) {
  Limits().certificate = ParseByteSize("--max-cert-size", certificate);
  Limits().bundle = ParseByteSize("--max-bundle-size", bundle);
}

// Hands out the live object, not a copy: a reference taken earlier shows what a later
// ApplyCertificateLimits sets.
const CertificateLimits& CurrentCertificateLimits() { return Limits(); }

// Size is checked from the outside in: the file before it is read, the input again while reading,
// then each decoded certificate. One certificate over the limit refuses the whole file, so a
// caller never gets part of a bundle.
std::vector<OpenSslCert> LoadCertificates(const std::string& path, bool pipes) {
  const CertificateLimits& limits = Limits();
  CheckInputKind(path, pipes);
  const long long size = RegularFileSize(path);
  // The sign is tested before the cast, since -1 as unsigned would exceed any limit. An input with
  // a negative size passes here and is left to the limits given to ReadInput.
  if (size >= 0 && static_cast<unsigned long long>(size) > limits.bundle) {
    InputError(Format(_("%s: the file is %s bytes, more than --max-bundle-size allows (%s)"),
                      {DisplayName(path), std::to_string(size), std::to_string(limits.bundle)}));
  }
  // A DER file is one certificate: no larger than one may be.
  const std::vector<unsigned char> bytes =
      ReadInput(path, {limits.bundle, limits.certificate}, OstrelException::CERTFORMAT, pipes);
  std::vector<OpenSslCert> certs;
  try {
    certs = DecodeCertificates(bytes);
  } catch (const OstrelException& e) {
    // Said as what the bytes are, when they are something else than certificates.
    InputError(RefusedInputText(path, e, DescribeInput(bytes), Expected::kCertificate));
  }
  // The file's size does not settle this: a bundle within its own limit can hold one certificate
  // above the smaller one, and PEM spends four characters on three bytes. So the DER length is
  // measured, and the message counts certificates from 1.
  for (std::size_t i = 0; i < certs.size(); ++i) {
    const std::size_t der = certs[i].GetEncoded().size();
    if (der > limits.certificate) {
      InputError(Format(_("%s: certificate %s is %s bytes, more than --max-cert-size allows (%s)"),
                        {DisplayName(path), std::to_string(i + 1), std::to_string(der),
                         std::to_string(limits.certificate)}));
    }
  }
  return certs;
}

// Changes noted for ordinary inputs are reported before those of the indexes, and the first one
// found is the one named. The check sees changes up to this call only, so it belongs after the
// last read.
void StopIfInputChanged(const std::vector<const crlindex::CrlIndexFile*>& indexes) {
  const std::string text = ChangedInputText();
  if (!text.empty()) InputError(text);
  for (const crlindex::CrlIndexFile* index : indexes) {
    if (index->Modified()) {
      InputError(Format(_("%s changed while it was read"), {DisplayName(index->Name())}));
    }
  }
}

OpenSslCrl LoadCrl(const std::string& path, std::size_t max_size) {
  CheckInputKind(path);
  const long long size = RegularFileSize(path);
  if (size >= 0 && static_cast<unsigned long long>(size) > max_size) {
    InputError(Format(_("%s: the file is %s bytes, more than --max-crl-size allows (%s)"),
                      {DisplayName(path), std::to_string(size), std::to_string(max_size)}));
  }
  // The limit is passed on because the check above lets inputs with a negative size through. The
  // refused facts are declared outside the try block so that the handler can still read them.
  OpenSslCrl::FileOptions options;
  options.max_size = max_size;
  InputFacts refused;
  options.refused = &refused;
  try {
    return OpenSslCrl::FromFile(path.empty() ? "-" : path, options);
  } catch (const OstrelException& e) {
    // The handler goes from the most telling message to the plainest: what the bytes are, why the
    // file could not be opened, then the bare error text.
    if (!refused.parts.empty()) InputError(RefusedInputText(path, e, refused, Expected::kCrl));
    if (e.GetException() == OstrelException::OPENFILE) {
      // The detail is "path: reason".
      const std::string detail = ErrorDetail(e);
      // The path is cut off so that it is not printed twice: for a.crl, the detail "a.crl:
      // Permission denied" becomes "a.crl: cannot read: Permission denied". A detail without that
      // prefix falls through to BadInput.
      const std::string marker = path + ": ";
      if (detail.rfind(marker, 0) == 0) {
        InputError(
            Format(_("%s: cannot read: %s"), {DisplayName(path), detail.substr(marker.size())}));
      }
    }
    BadInput(path, e);
  }
}

// For "64K" the digits end at used = 2, the suffix sets shift to 10 and used to 3, the full
// length, and the result is 64 << 10 = 65536. Here used == 0 stands for refused text throughout. A
// plain "0" is accepted and gives 0.
std::size_t ParseByteSize(const std::string& option, const std::string& text) {
  std::size_t used = 0;
  unsigned long long value = 0;
  try {
    // Throws both when there are no digits and when the number does not fit; either way used is 0
    // afterwards.
    value = std::stoull(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  int shift = 0;
  // True when exactly one character follows the digits. It also holds for a lone "K", where used
  // is 0.
  if (used + 1 == text.size()) {
    switch (text[used]) {
      case 'K':
      case 'k':
        shift = 10;
        break;
      case 'M':
      case 'm':
        shift = 20;
        break;
      case 'G':
      case 'g':
        shift = 30;
        break;
      default:
        used = 0;
    }
    // Without this condition a lone "K" would count as fully read and pass as zero.
    if (used != 0) ++used;
  }
  // A leading minus needs its own test because stoull accepts it and wraps the value around. The
  // last test keeps the shift from losing high bits: with G the largest number is 17179869183, as
  // one more would be 2 to the 64th. Empty text stops at used == 0.
  if (used == 0 || used != text.size() || text[0] == '-' || value > (~0ULL >> shift)) {
    UsageError(Format(_("%s needs a size in bytes, or with K, M or G (KiB, MiB, GiB), not '%s'"),
                      {option, text}));
  }
  return static_cast<std::size_t>(value << shift);
}

// The vector itself is never destroyed, so this reference never lets go of its object. Do not pass
// something whose destructor has work to do, such as flushing a file.
void KeepUntilExit(std::shared_ptr<const void> object) {
  // Never freed: the system takes the memory back at exit, all at once.
  static auto* const kept = new std::vector<std::shared_ptr<const void>>();
  kept->push_back(std::move(object));
}

// The code is the index into the table, so the order is fixed and 7, which X.509 leaves unused,
// needs a filler. Codes outside it, negative ones included, get the numbered text.
std::string ReasonName(int code) {
  static const char* const kNames[] = {
      "unspecified",   "keyCompromise",        "cACompromise",    "affiliationChanged",
      "superseded",    "cessationOfOperation", "certificateHold", "reason 7",
      "removeFromCRL", "privilegeWithdrawn",   "aACompromise"};
  // The bound 10 is the table's last index; change both together.
  if (code >= 0 && code <= 10) return kNames[code];
  return Format(_("reason %s"), {std::to_string(code)});
}

namespace {

std::string EntryTextWithDate(const X509CRLEntry& entry, const std::string& date) {
  if (!entry.IsRevoked()) return Format(_("removed from CRL on %s"), {date});
  return Format(_("revoked on %s (%s)"), {date, ReasonName(entry.reasonCode)});
}

}  // namespace

std::string EntryText(const X509CRLEntry& entry) {
  return EntryTextWithDate(entry, DateText(entry.revocationDate));
}

// The date shown comes from seconds; entry.revocationDate is not read here.
std::string EntryText(const X509CRLEntry& entry, long long seconds) {
  return EntryTextWithDate(entry, TimeText(seconds));
}

// An exception from checkValidity is sorted by one comparison: before the start date is not yet
// valid, anything else counts as expired.
Validity ValidityNow(const OpenSslCert& cert) {
  try {
    cert.checkValidity();
    return Validity::kValid;
  } catch (const OstrelException&) {
    return Date::Now() < cert.GetNotBefore() ? Validity::kNotYetValid : Validity::kExpired;
  }
}

// An empty string means valid. The expired text stands after the switch so that every path returns
// a value.
std::string ValidityProblem(const OpenSslCert& cert) {
  switch (ValidityNow(cert)) {
    case Validity::kValid:
      return "";
    case Validity::kNotYetValid:
      return Format(_("not yet valid (from %s)"), {DateText(cert.GetNotBefore())});
    case Validity::kExpired:
      break;
  }
  return Format(_("expired on %s"), {DateText(cert.GetNotAfter())});
}

std::string DateText(const Date& date) { return TimeText(date); }

bool WarnIfStale(const std::string& path, const OpenSslCrl& crl) {
  return WarnIfStale(path, crl, std::time(nullptr));
}

// Returns true exactly when it has warned. A CRL without a next update is never stale here, and
// one whose next update equals the given time is not stale yet. The warning goes to standard
// error, apart from the answers on standard output.
bool WarnIfStale(const std::string& path, const OpenSslCrl& crl, std::time_t at) {
  Date when;
  when.SetDate(static_cast<long long>(at));
  if (!crl.HasNextUpdate() || !(crl.GetNextUpdate() < when)) return false;
  std::cerr << "ostrel: "
            << Format(_("warning: %s: the CRL's next update (%s) has passed; its answers may be "
                        "out of date"),
                      {DisplayName(path), DateText(crl.GetNextUpdate())})
            << '\n';
  return true;
}

// By gettext convention N_ only marks the text for extraction; the translation is looked up where
// the constant is used.
const char* const kCrlTrustFooter =
    N_("With --ca (DER or PEM bundles) the CRL's signature and issuer are verified\n"
       "first: the issuer is one of the trust anchors, or a certificate of --untrusted\n"
       "whose path validates to one; when they do not verify, the command stops with\n"
       "the reason before any answer (exit 1). Without --ca a note on standard error\n"
       "says that the signature was not checked.");

Json CrlJson(const std::string& path, const OpenSslCrl& crl, bool signature_checked,
             std::time_t at) {
  // Borrowed from crl, which must stay alive while the fields below are read.
  const X509_CRL* native = crl.Native();
  const pki::Problem currency = CrlCurrencyProblem(path, crl, at);
  Json value;
  value["file"] = path;
  // X.509 encodes versions counting from zero, so a stored 1 is shown as version 2.
  value["version"] = static_cast<long long>(crl.GetVersion()) + 1;
  value["issuer"] = NameText(X509_CRL_get_issuer(native));
  value["this_update"] = TimeJson(path, X509_CRL_get0_lastUpdate(native));
  // OpenSSL returns null for a CRL without this field, and TimeJson receives it as it is.
  value["next_update"] = TimeJson(path, X509_CRL_get0_nextUpdate(native));
  value["out_of_date"] = currency.code == pki::ProblemCode::kCrlOutOfDate;
  value["signature_algorithm"] = crl.GetSignatureAlgorithm();
  value["signature_checked"] = signature_checked;
  // Not the opposite of out_of_date: any other currency problem makes both false.
  value["current"] = currency.code == pki::ProblemCode::kNone;
  return value;
}

bool CheckCrlTrust(const std::string& path, const OpenSslCrl& crl,
                   const std::vector<std::string>& ca_files,
                   const std::vector<std::string>& untrusted_files) {
  return CheckCrlTrust(path, crl, ca_files, untrusted_files, std::time(nullptr));
}

// True means verified, false means no trust anchors were given and only a note was printed. A CRL
// that fails does not come back as false but ends in Refusal, so callers must not read false as a
// failed check.
bool CheckCrlTrust(const std::string& path, const OpenSslCrl& crl,
                   const std::vector<std::string>& ca_files,
                   const std::vector<std::string>& untrusted_files, std::time_t at) {
  // Tested before the note below, which would otherwise return with the untrusted files silently
  // ignored.
  if (ca_files.empty() && !untrusted_files.empty()) {
    UsageError(_("--untrusted needs --ca: the trust anchors the CRL issuer's path leads to"));
  }
  if (ca_files.empty()) {
    std::cerr << "ostrel: "
              << Format(_("note: %s: the CRL's signature was not checked (use --ca)"),
                        {DisplayName(path)})
              << '\n';
    return false;
  }
  std::vector<OpenSslCert> anchors;
  for (const std::string& ca_file : ca_files) {
    for (OpenSslCert& cert : LoadCertificates(ca_file)) anchors.push_back(std::move(cert));
  }
  // Kept apart from the anchors, because a path may run through these certificates but must end at
  // an anchor.
  std::vector<OpenSslCert> intermediates;
  for (const std::string& file : untrusted_files) {
    for (OpenSslCert& cert : LoadCertificates(file)) intermediates.push_back(std::move(cert));
  }
  pki::Problem problem;
  // Whatever its signature, a list whose signed part names another algorithm is no CRL.
  if (!crl.SignatureAlgorithmsMatch()) {
    problem.code = pki::ProblemCode::kCrlSignatureAlgorithmMismatch;
  } else {
    problem = pki::CrlTrustProblem(crl, anchors, intermediates, at);
  }
  if (problem.code != pki::ProblemCode::kNone) {
    Refusal(Format(_("%s: not trusted: %s"), {DisplayName(path), FromUtf8(CrlTrustText(problem))}));
  }
  return true;
}

std::string LoadingText(int count) {
  return Format(_("Loading %s CRL entries"), {std::to_string(count)});
}

void LoadEntries(const OpenSslCrl& crl, X509CRLEntries& store, bool progress) {
  ConsoleProgress bar(LoadingText(crl.GetEntryCount()));
  // Progress is set on a copy because crl is const. The copy is declared after the bar it points
  // to, so it is destroyed first.
  OpenSslCrl reporting = crl;
  if (progress) reporting.SetProgress(&bar);
  reporting.GetEntries(store);
}

// A negative mode means decide here, 0 is off and a positive one is on. The total is a callable so
// that it is asked for only in the automatic case on a terminal; 9999 entries show no bar, 10000
// do.
bool ShowsBar(int mode, const std::function<long long()>& total) {
  if (mode >= 0) return mode > 0;
  return isatty(STDOUT_FILENO) == 1 && total() >= kProgressThreshold;
}

bool WantProgress(int progress, const OpenSslCrl& crl) {
  return ShowsBar(progress, [&] { return static_cast<long long>(crl.GetEntryCount()); });
}

}  // namespace ostrel
