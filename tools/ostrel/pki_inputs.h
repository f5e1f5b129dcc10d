// Reading certificates and CRLs for the commands, and the texts they share.

#ifndef OSTREL_TOOLS_OSTREL_PKI_INPUTS_H_
#define OSTREL_TOOLS_OSTREL_PKI_INPUTS_H_

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Revocation.h"
#include "crlindex/crl_index_file.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"

namespace CLI {
class App;
}  // namespace CLI

namespace ostrel {

// How large a certificate, and a file of them, may be.
struct CertificateLimits {
  std::size_t certificate = std::size_t{1} << 20;  // its DER (--max-cert-size)
  std::size_t bundle = std::size_t{64} << 20;      // the file (--max-bundle-size)
};

// Adds --max-cert-size and --max-bundle-size (sizes as ParseByteSize reads them) to
// command, into certificate and bundle, which hold the defaults.
void AddCertificateLimitOptions(CLI::App& command, std::string& certificate, std::string& bundle);
// Makes those the limits LoadCertificates reads with; a usage error for a bad size.
void ApplyCertificateLimits(const std::string& certificate, const std::string& bundle);
// The limits LoadCertificates reads with now.
const CertificateLimits& CurrentCertificateLimits();

// Every certificate of a DER file, PEM bundle or certs-only PKCS#7 ("-" for standard
// input; a named pipe too, with pipes), within CurrentCertificateLimits: a directory, a
// device or a socket is refused as what it is, a larger file before it is read, a stream
// as soon as it passes a limit, a larger certificate once decoded. An unreadable,
// malformed or too large file is an input error naming it, and one of another kind (a
// key, a CRL, a PKCS#12 file...) says what it is.
std::vector<OpenSslCert> LoadCertificates(const std::string& path, bool pipes = true);

// CRL files larger than this are refused unless asked otherwise (--max-crl-size).
constexpr std::size_t kDefaultMaxCrlSize = std::size_t{2} << 30;

// The CRL in a DER or PEM file ("-" for standard input), read through a mapping of the
// file (OpenSslCrl::FromFile: its entries are checked as they are read); an unreadable or
// malformed file is an input error (one of another kind says what it is), and so is a
// file larger than max_size, before it is read.
OpenSslCrl LoadCrl(const std::string& path, std::size_t max_size = kDefaultMaxCrlSize);

// A --max-crl-size value: a number of bytes, or of KiB, MiB or GiB with the suffix K, M
// or G; a usage error otherwise.
std::size_t ParseByteSize(const std::string& option, const std::string& text);

// An input error "FILE changed while it was read" when a read of a mapped input faulted,
// or one of indexes was written since it was opened: what was read of it may not be the
// file's. The commands call it before their answers go out.
void StopIfInputChanged(const std::vector<const crlindex::CrlIndexFile*>& indexes = {});

// Keeps object alive until the process ends, never destroyed: a large store or a mapped
// file is not worth tearing down entry by entry when the process is about to end. It
// stays reachable (from a static pointer), so leak checkers do not count it.
void KeepUntilExit(std::shared_ptr<const void> object);

// The RFC 5280 name of a CRLReason ("keyCompromise"), or "reason N".
std::string ReasonName(int code);

// "revoked on DATE (reason)" or "removed from CRL on DATE".
std::string EntryText(const OstrelSDK::Common::X509CRLEntry& entry);
// The same with the date from seconds since 1970 (UTC), which name one instant where the
// entry's local Date may name two (in the hour repeated when the clocks go back).
std::string EntryText(const OstrelSDK::Common::X509CRLEntry& entry, long long seconds);

// Where a certificate stands against its validity period now.
enum class Validity { kValid, kNotYetValid, kExpired };
Validity ValidityNow(const OpenSslCert& cert);

// Why the certificate is outside its validity period now, or "" when it is inside.
std::string ValidityProblem(const OpenSslCert& cert);

// A date for a message: TimeText(date).
std::string DateText(const OstrelSDK::Common::Date& date);

// With trust anchors (the certificates of ca_files): true when the CRL read from path
// comes from one of them, or from an intermediate whose path validates to one at time at
// (now when not given), its two signature algorithm identifiers are equal and its
// signature verifies; otherwise a refusal naming the reason (kExitNegative). Without:
// notes on standard error that the signature was not checked and returns false. An
// unreadable or malformed CA file is an input error. untrusted_files give intermediates
// from which the path of the CRL's issuer up to an anchor is built; a usage error without
// ca_files.
bool CheckCrlTrust(const std::string& path, const OpenSslCrl& crl,
                   const std::vector<std::string>& ca_files,
                   const std::vector<std::string>& untrusted_files);
bool CheckCrlTrust(const std::string& path, const OpenSslCrl& crl,
                   const std::vector<std::string>& ca_files,
                   const std::vector<std::string>& untrusted_files, std::time_t at);

// What --ca and --untrusted do, for the help of the commands that read one CRL.
extern const char* const kCrlTrustFooter;  // translate with _()

// What crl show and crl check both say about the CRL in JSON: file, version, issuer,
// this and next update, out_of_date (the next update is before at), signature algorithm,
// signature_checked, current (CrlCurrencyProblem finds nothing at at).
nlohmann::ordered_json CrlJson(const std::string& path, const OpenSslCrl& crl,
                               bool signature_checked, std::time_t at);

// True when the CRL names a next update and that time has passed at time at (now when
// not given), warned about on standard error.
bool WarnIfStale(const std::string& path, const OpenSslCrl& crl);
bool WarnIfStale(const std::string& path, const OpenSslCrl& crl, std::time_t at);

// The text of the bar while count entries load.
std::string LoadingText(int count);

// Fills store from the CRL, with a bar on standard output when progress is set.
void LoadEntries(const OpenSslCrl& crl, OstrelSDK::Common::X509CRLEntries& store, bool progress);

// The one rule for the load bar: forced (mode 1), never (0), or automatic (-1): when
// standard output is a terminal and total (asked only then) is at least 10,000 entries.
bool ShowsBar(int mode, const std::function<long long()>& total);

// Whether to show the bar for the CRL (ShowsBar with its entry count).
bool WantProgress(int progress, const OpenSslCrl& crl);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_PKI_INPUTS_H_
