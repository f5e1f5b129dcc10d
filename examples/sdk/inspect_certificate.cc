// Prints the facts of every certificate of a file (PEM bundle, DER or certs-only PKCS#7)
// as `ostrel cert show` prints them, with the extensions by name only.
//
//   inspect_certificate FILE...
//
// Exit status: 0, or 2 when a file cannot be read as certificates.

#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "OstrelSDK/Pki.h"

namespace pki = OstrelSDK::Pki;

namespace {

// "2124-12-31 23:59:59 +00:00": local time and its offset from UTC.
std::string LocalTime(long long seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  std::string shown = text;
  shown.insert(shown.size() - 2, ":");
  return shown;
}

// "10:AA:37": hex digits in pairs, colon-separated.
std::string Colons(const std::string& hex) {
  std::string shown;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (i > 0) shown += ':';
    shown += hex.substr(i, 2);
  }
  return shown;
}

void Show(const pki::Certificate& cert) {
  const pki::KeyInfo key = cert.Key();
  std::cout << "Subject: " << cert.SubjectText() << "\n"
            << "Issuer: " << cert.IssuerText() << "\n"
            << "Serial: " << cert.GetSerialNumber(1) << " (decimal " << cert.SerialDecimal()
            << ")\n"
            << "Version: " << cert.GetVersion() + 1 << "\n"
            << "Not before: " << LocalTime(cert.NotBeforeSeconds()) << "\n"
            << "Not after: " << LocalTime(cert.NotAfterSeconds()) << "\n"
            << "Signature algorithm: " << cert.GetSignatureAlgorithm() << " ("
            << cert.SignatureAlgorithmOid() << ")\n"
            << "Public key: " << key.Algorithm() << " (" << key.Oid() << "), " << key.Bits()
            << " bits" << (key.Curve().empty() ? "" : ", curve " + key.Curve()) << "\n"
            << "SHA-256 fingerprint: " << Colons(cert.Sha256Fingerprint()) << "\n"
            << "SHA-1 fingerprint: " << Colons(cert.Sha1Fingerprint()) << "\n";
  const std::vector<pki::ExtensionInfo> extensions = cert.Extensions();
  if (!extensions.empty()) std::cout << "Extensions:\n";
  for (const pki::ExtensionInfo& extension : extensions) {
    std::cout << "  " << (extension.Name().empty() ? extension.Oid() : extension.Name()) << " ("
              << extension.Oid() << ")" << (extension.Critical() ? ", critical" : "") << ":\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    bool first = true;
    for (int i = 1; i < argc; ++i) {
      const std::vector<pki::Certificate> certs = pki::Certificate::BundleFromFile(argv[i]);
      for (std::size_t n = 0; n < certs.size(); ++n) {
        std::cout << (first ? "" : "\n") << argv[i] << ", certificate " << n + 1 << ":\n";
        first = false;
        Show(certs[n]);
      }
    }
    return 0;
  } catch (const pki::PkiException& e) {
    std::cerr << "inspect_certificate: " << e.Utf8Text() << "\n";
    return 2;
  }
}
