// ostrel verify: the verdict on each certificate, one line each.

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/Revocation.h"
#include "OstrelSDK/Common/Values.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/pki_inputs.h"
#include "ostrel/terminal_text.h"

namespace ostrel {

using OstrelSDK::Common::SortedX509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

int RunVerifyCommand(const VerifyOptions& options) {
  const std::string& crl_path = options.crl_files.at(0);
  const OpenSslCrl crl = LoadCrl(crl_path);
  const bool stale = WarnIfStale(crl_path, crl);
  // Load every certificate first, so a bad file stops the command before any answer.
  std::vector<std::pair<std::string, std::vector<OpenSslCert>>> inputs;
  for (const std::string& path : options.cert_files) {
    inputs.emplace_back(path, LoadCertificates(path));
  }

  SortedX509CRLEntries store;
  LoadEntries(crl, store, WantProgress(options.progress, crl));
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

}  // namespace ostrel
