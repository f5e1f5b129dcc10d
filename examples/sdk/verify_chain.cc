// Verifies certificates against trust anchors, intermediates and CRLs (or CRL indexes),
// and prints one line per certificate as `ostrel verify` does.
//
//   verify_chain --ca ROOT [--untrusted FILE]... [--crl FILE]... [--crl-index FILE]... CERT...
//
// Exit status: 0 when every certificate is OK, 1 when one is not, 2 on an error.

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

const char* ReasonName(int code) {
  static const char* const kNames[] = {
      "unspecified",   "keyCompromise",        "cACompromise",    "affiliationChanged",
      "superseded",    "cessationOfOperation", "certificateHold", "reason 7",
      "removeFromCRL", "privilegeWithdrawn",   "aACompromise"};
  return code >= 0 && code <= 10 ? kNames[code] : "unknown reason";
}

// What the verdict says, in the words of ostrel verify for its common answers.
std::string Words(const pki::Verdict& verdict, const pki::Certificate& leaf) {
  const std::vector<pki::PathElement> path = verdict.Path();
  const pki::PathElement& concerned = path.at(static_cast<std::size_t>(verdict.Concerns()));
  switch (verdict.GetStatus()) {
    case pki::Status::kOk:
      return "valid until " + LocalTime(leaf.NotAfterSeconds()) +
             (verdict.RevocationChecked() ? ", not revoked" : ", revocation not checked");
    case pki::Status::kRevoked:
      return "revoked on " + LocalTime(concerned.RevocationTime()) + " (" +
             ReasonName(concerned.ReasonCode()) + ")";
    default:
      break;
  }
  const pki::Problem problem = verdict.Problems().at(0);
  if (problem.Code() == pki::ProblemCode::kExpired) {
    return "expired on " + LocalTime(problem.Value().value);
  }
  return problem.Name() + (problem.Detail().empty() ? "" : ": " + problem.Detail());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    pki::VerifyOptions options;
    std::vector<std::string> certs;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      const bool has_value = i + 1 < argc;
      if (arg == "--ca" && has_value) {
        options.AddAnchorFile(argv[++i]);
      } else if (arg == "--untrusted" && has_value) {
        options.AddIntermediateFile(argv[++i]);
      } else if (arg == "--crl" && has_value) {
        options.AddCrl(pki::Crl::FromFile(argv[++i]));
      } else if (arg == "--crl-index" && has_value) {
        options.AddCrlIndex(pki::CrlIndex::Open(argv[++i]));
      } else {
        certs.push_back(arg);
      }
    }
    const pki::Verifier verifier(options);
    int status = 0;
    for (const std::string& file : certs) {
      const std::vector<pki::Certificate> chain = pki::Certificate::BundleFromFile(file);
      const pki::Verdict verdict = verifier.Verify(chain.front(), chain);
      std::cout << file << ": " << chain.front().SubjectText() << " (serial "
                << chain.front().GetSerialNumber(1) << "): " << verdict.StatusName() << ": "
                << Words(verdict, chain.front()) << "\n";
      if (verdict.GetStatus() != pki::Status::kOk) status = 1;
    }
    return status;
  } catch (const pki::PkiException& e) {
    std::cerr << "verify_chain: " << e.Utf8Text() << "\n";
    return 2;
  }
}
