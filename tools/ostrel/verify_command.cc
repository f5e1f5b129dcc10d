// ostrel verify: the verdict on each certificate, one line each (with -v, its path and
// the CRLs that answered), or one JSON document.

#include <unistd.h>

#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Values.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "openssl/openssl_support.h"
#include "openssl/pem_armour.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/error_text.h"
#include "ostrel/json_output.h"
#include "ostrel/pki_inputs.h"
#include "ostrel/terminal_text.h"
#include "ostrel/time_text.h"
#include "pki/path_verifier.h"
#include "pki/verdict.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::ConsoleProgress;
using OstrelSDK::Common::Date;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::Progress;
using pki::CrlAnswer;
using pki::PathCertificate;
using pki::Result;
using pki::Revocation;
using pki::Verdict;

// Lists below this size load too fast for a bar to be worth showing.
constexpr int kProgressThreshold = 10000;

std::string Shown(const std::string& utf8) { return FromUtf8(utf8); }


// Every CRL of a DER file or PEM bundle, labelled by the file name (and "#N" in a bundle
// of several); a bad file is an input error naming it.
void LoadCrls(const std::string& path, std::vector<pki::CrlInput>& crls) {
  std::vector<unsigned char> bytes = ReadInput(path);
  const std::string name = DisplayName(path);
  // Takes encoded over, so a large list is not copied.
  auto add = [&](const std::string& label, std::vector<unsigned char>&& encoded) {
    try {
      crls.push_back({label, OpenSslCrl(std::move(encoded))});
    } catch (const OstrelException& e) {
      InputError(label + ": " + ErrorText(e));
    }
    WarnIfStale(label, crls.back().crl);
  };
  std::vector<PemBlock> blocks;
  if (LooksLikePem(bytes)) {
    try {
      for (PemBlock& block : FindPemBlocks(bytes, OstrelException::CRLFORMAT)) {
        if (block.label == "X509 CRL") blocks.push_back(std::move(block));
      }
    } catch (const OstrelException& e) {
      InputError(name + ": " + ErrorText(e));
    }
  }
  if (blocks.size() <= 1) {
    add(name, std::move(bytes));  // DER, one PEM CRL, or whatever the module says it is not
    return;
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::string label = name + " #" + std::to_string(i + 1);
    std::vector<unsigned char> der;
    try {
      DecodePemBody(bytes, blocks[i], der, OstrelException::CRLFORMAT);
    } catch (const OstrelException& e) {
      InputError(label + ": " + ErrorText(e));
    }
    add(label, std::move(der));
  }
}

std::vector<OpenSslCert> LoadAll(const std::vector<std::string>& paths) {
  std::vector<OpenSslCert> certs;
  for (const std::string& path : paths) {
    for (OpenSslCert& cert : LoadCertificates(path)) certs.push_back(std::move(cert));
  }
  return certs;
}

// The bar for each CRL whose entries load, when asked for (or, by default, for large
// CRLs when standard output is a terminal).
class LoadProgress final : public Progress {
 public:
  explicit LoadProgress(int mode) : mode_(mode) {}
  void OnBegin(int total) override {
    shown_ = mode_ > 0 || (mode_ < 0 && isatty(STDOUT_FILENO) == 1 && total >= kProgressThreshold);
    if (!shown_) return;
    bar_.SetDescription("Loading " + std::to_string(total) + " CRL entries");
    bar_.OnBegin(total);
  }
  void OnEnd() override {
    if (shown_) bar_.OnEnd();
  }
  void OnRun(int step) override {
    if (shown_) bar_.OnRun(step);
  }
  void OnError() override {
    if (shown_) bar_.OnError();
  }

 private:
  int mode_;
  bool shown_ = false;
  ConsoleProgress bar_;
};

std::string Role(const Result& result, std::size_t index) {
  if (index == 0) return "";
  const PathCertificate& cert = result.path[index];
  return (cert.trust_anchor ? "trust anchor " : "intermediate ") + Shown(cert.subject) + ": ";
}

std::string CrlText(const CrlAnswer& crl) {
  std::string text = (crl.delta ? "delta CRL " : "CRL ") + crl.file + ": issuer " +
                     Shown(crl.issuer);
  if (!crl.number.empty()) text += ", CRL number " + crl.number;
  text += ", this update " + TimeText(crl.this_update);
  text += crl.has_next_update ? ", next update " + TimeText(crl.next_update) : ", no next update";
  return text;
}

std::string ReasonText(int code) { return ReasonName(code); }

std::string StatusText(const PathCertificate& cert) {
  switch (cert.revocation) {
    case Revocation::kGood:
      return "not revoked";
    case Revocation::kRevoked:
      return "revoked on " + TimeText(cert.revocation_date) + " (" + ReasonText(cert.reason_code) +
             ")";
    case Revocation::kUnknown:
      return "revocation status unknown: " + cert.note;
    case Revocation::kNotChecked:
      break;
  }
  return cert.trust_anchor ? "trust anchor" : "revocation not checked";
}

void PrintText(const std::string& name, const Result& result, bool verbose) {
  const PathCertificate& cert = result.path.front();
  std::cout << name << ": " << Shown(cert.subject) << " (serial " << cert.serial
            << "): " << pki::VerdictName(result.verdict) << ": "
            << Role(result, static_cast<std::size_t>(result.concerns)) << Shown(result.reason)
            << '\n';
  if (!verbose) return;
  for (std::size_t i = 0; i < result.path.size(); ++i) {
    const PathCertificate& step = result.path[i];
    std::cout << "  " << i << ": " << Shown(step.subject) << " (serial " << step.serial
              << "), valid " << TimeText(step.not_before) << " to " << TimeText(step.not_after)
              << ": " << Shown(StatusText(step)) << '\n';
    for (const CrlAnswer& crl : step.crls) std::cout << "     " << Shown(CrlText(crl)) << '\n';
    if (step.revocation == Revocation::kGood && !step.note.empty()) {
      std::cout << "     note: " << Shown(step.note) << '\n';
    }
  }
}

const char* VerdictJson(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "ok";
    case Verdict::kRevoked:
      return "revoked";
    case Verdict::kInvalid:
      return "invalid";
    case Verdict::kUnknown:
      break;
  }
  return "unknown";
}

const char* RevocationJson(Revocation revocation) {
  switch (revocation) {
    case Revocation::kGood:
      return "not_revoked";
    case Revocation::kRevoked:
      return "revoked";
    case Revocation::kUnknown:
      return "unknown";
    case Revocation::kNotChecked:
      break;
  }
  return "not_checked";
}

Json CrlJson(const CrlAnswer& crl) {
  Json json;
  json["file"] = crl.file;
  json["issuer"] = crl.issuer;
  json["crl_number"] = crl.number.empty() ? Json(nullptr) : Json(crl.number);
  json["this_update"] = Rfc3339Time(crl.this_update);
  json["next_update"] = crl.has_next_update ? Json(Rfc3339Time(crl.next_update)) : Json(nullptr);
  json["delta"] = crl.delta;
  return json;
}

Json ResultJson(const std::string& file, std::size_t index, const Result& result) {
  Json path = Json::array();
  for (const PathCertificate& step : result.path) {
    Json revocation;
    revocation["status"] = RevocationJson(step.revocation);
    if (step.revocation == Revocation::kRevoked) {
      revocation["revocation_date"] = Rfc3339Time(step.revocation_date);
      revocation["reason"] = ReasonText(step.reason_code);
      revocation["reason_code"] = step.reason_code;
    }
    revocation["note"] = step.note;
    revocation["crls"] = Json::array();
    for (const CrlAnswer& crl : step.crls) revocation["crls"].push_back(CrlJson(crl));
    Json entry;
    entry["subject"] = step.subject;
    entry["issuer"] = step.issuer;
    entry["serial"] = step.serial;
    entry["not_before"] = Rfc3339Time(step.not_before);
    entry["not_after"] = Rfc3339Time(step.not_after);
    entry["trust_anchor"] = step.trust_anchor;
    entry["revocation"] = revocation;
    path.push_back(entry);
  }
  Json json;
  json["file"] = file;
  json["index"] = index;
  json["subject"] = result.path.front().subject;
  json["serial"] = result.path.front().serial;
  json["verdict"] = VerdictJson(result.verdict);
  json["reason"] = result.reason;
  json["concerns"] = result.concerns;
  json["path"] = path;
  return json;
}

}  // namespace

int RunVerifyCommand(const VerifyOptions& options) {
  if (options.cert_files.empty()) UsageError("verify needs a certificate file");
  // Every file is read first, so that a bad one stops the command before any answer.
  pki::VerifyParams params;
  params.anchors = LoadAll(options.ca_files);
  params.use_system_store = options.ca_files.empty();
  params.untrusted = LoadAll(options.untrusted_files);
  for (const std::string& path : options.crl_files) LoadCrls(path, params.crls);
  std::vector<std::pair<std::string, std::vector<OpenSslCert>>> inputs;
  for (const std::string& path : options.cert_files) {
    inputs.emplace_back(DisplayName(path), LoadCertificates(path));
  }
  params.time = std::time(nullptr);
  params.check_revocation = !options.no_crl_check;
  LoadProgress progress(options.progress);
  params.progress = &progress;

  pki::PathVerifier verifier(std::move(params));
  int status = kExitOk;
  Json results = Json::array();
  for (const auto& [path, certs] : inputs) {
    for (std::size_t i = 0; i < certs.size(); ++i) {
      const Result result = verifier.Verify(certs[i]);
      if (result.verdict != Verdict::kOk) status = kExitNegative;
      if (options.json) {
        results.push_back(ResultJson(path, i + 1, result));
      } else {
        std::string name = path;
        if (certs.size() > 1) name += " #" + std::to_string(i + 1);
        PrintText(name, result, options.verbose);
      }
    }
  }
  if (options.json) {
    Json document;
    document["certificates"] = results;
    WriteJson(document);
  }
  std::cout.flush();
  return status;
}

}  // namespace ostrel
