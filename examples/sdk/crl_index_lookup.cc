// Builds an index of a CRL (after checking that SIGNER signed it), then looks serial
// numbers up in it, typed in any form (0x1001, 1001, 00:10:01), and prints one line per
// serial as `ostrel crl check --crl-index INDEX` does.
//
//   crl_index_lookup CRL SIGNER INDEX SERIAL...
//
// Exit status: 0 when no serial is listed, 1 when one is, 2 on an error.

#include <ctime>
#include <iostream>
#include <string>

#include "OstrelSDK/Pki.h"

namespace pki = OstrelSDK::Pki;

namespace {

// "2026-12-22 06:27:15 +00:00": local time and its offset from UTC.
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

const char* ReasonName(int code) {
  static const char* const kNames[] = {
      "unspecified",   "keyCompromise",        "cACompromise",    "affiliationChanged",
      "superseded",    "cessationOfOperation", "certificateHold", "reason 7",
      "removeFromCRL", "privilegeWithdrawn",   "aACompromise"};
  return code >= 0 && code <= 10 ? kNames[code] : "unknown reason";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: crl_index_lookup CRL SIGNER INDEX SERIAL...\n";
    return 2;
  }
  try {
    pki::CrlIndex::Build(pki::Crl::FromFile(argv[1]), pki::Certificate::FromFile(argv[2]), argv[3]);
    const pki::CrlIndex index = pki::CrlIndex::Open(argv[3]);
    int status = 0;
    for (int i = 4; i < argc; ++i) {
      const pki::IndexEntry entry = index.Find(argv[i]);
      std::cout << pki::NormaliseSerial(argv[i]) << ": ";
      if (entry.status == pki::EntryStatus::kNotListed) {
        std::cout << "not listed\n";
        continue;
      }
      status = 1;
      if (entry.status == pki::EntryStatus::kRemoved) {
        std::cout << "removed from CRL on " << LocalTime(entry.time) << "\n";
      } else {
        std::cout << "revoked on " << LocalTime(entry.time) << " (" << ReasonName(entry.reason)
                  << ")\n";
      }
    }
    return status;
  } catch (const pki::PkiException& e) {
    std::cerr << "crl_index_lookup: " << e.Utf8Text() << "\n";
    return 2;
  }
}
