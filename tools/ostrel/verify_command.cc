// ostrel verify: the verdict on each certificate, one line each (with -v, its path and
// the CRLs that answered), or one JSON document.

#include <openssl/ocsp.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Values.h"
#include "openssl/input_kind.h"
#include "openssl/mapped_file.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "openssl/openssl_support.h"
#include "openssl/pem_armour.h"
#include "openssl/shown_text.h"
#include "ostrel/chain_leaf.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/crl_usable.h"
#include "ostrel/error_text.h"
#include "ostrel/fetch_sources.h"
#include "ostrel/i18n.h"
#include "ostrel/input_text.h"
#include "ostrel/json_output.h"
#include "ostrel/ocsp_source.h"
#include "ostrel/peer_names.h"
#include "ostrel/pki_inputs.h"
#include "ostrel/problem_text.h"
#include "ostrel/rule_text.h"
#include "ostrel/terminal_text.h"
#include "ostrel/time_option.h"
#include "ostrel/time_text.h"
#include "pki/crl_scope.h"
#include "pki/ocsp_status.h"
#include "pki/path_verifier.h"
#include "pki/peer_name.h"
#include "pki/purpose_names.h"
#include "pki/sources.h"
#include "pki/verdict.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::ConsoleProgress;
using OstrelSDK::Common::Date;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::Progress;
using pki::CrlAnswer;
using pki::PathCertificate;
using pki::Problem;
using pki::Result;
using pki::Revocation;
using pki::Verdict;

// Text for the terminal: what it echoes of certificates and CRLs (names, a malformed
// entry in a problem's words) with its control characters escaped.
std::string Shown(const std::string& utf8) { return FromUtf8(EscapeControls(utf8)); }

// The OID --purpose asks of the leaf's extended key usage (the name in any letter case).
std::string PurposeOid(const std::string& purpose) {
  std::string oid = pki::PurposeOid(purpose);
  if (oid.empty()) {
    UsageError(Format(_("--purpose: %s is neither server, client, code, email, timestamp, "
                        "ocsp, any nor an OID"),
                      {purpose}));
  }
  return oid;
}

// The key usage bits --key-usage asks for (names in any letter case), as libcrypto's KU_*
// values.
unsigned KeyUsageBits(const std::vector<std::string>& lists) {
  static const std::pair<const char*, unsigned> kBits[] = {
      {"digitalSignature", KU_DIGITAL_SIGNATURE}, {"nonRepudiation", KU_NON_REPUDIATION},
      {"contentCommitment", KU_NON_REPUDIATION},  {"keyEncipherment", KU_KEY_ENCIPHERMENT},
      {"dataEncipherment", KU_DATA_ENCIPHERMENT}, {"keyAgreement", KU_KEY_AGREEMENT},
      {"keyCertSign", KU_KEY_CERT_SIGN},          {"cRLSign", KU_CRL_SIGN},
      {"encipherOnly", KU_ENCIPHER_ONLY},         {"decipherOnly", KU_DECIPHER_ONLY}};
  unsigned bits = 0;
  for (const std::string& list : lists) {
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t comma = std::min(list.find(',', start), list.size());
      const std::string name = list.substr(start, comma - start);
      bool known = false;
      for (const auto& [bit_name, bit] : kBits) {
        if (pki::SameNameAnyCase(name, bit_name)) {
          bits |= bit;
          known = true;
        }
      }
      if (!known) {
        UsageError(Format(_("--key-usage: unknown key usage '%s' (digitalSignature, "
                            "nonRepudiation, keyEncipherment, dataEncipherment, keyAgreement, "
                            "keyCertSign, cRLSign, encipherOnly, decipherOnly)"),
                          {name}));
      }
      start = comma + 1;
    }
  }
  return bits;
}

// What the command line asks of the profile and the leaf.
pki::RuleOptions RulesOf(const VerifyOptions& options) {
  pki::RuleOptions rules;
  // Any text other than "webpki" selects kRfc5280 here.
  rules.profile = options.profile == "webpki" ? pki::Profile::kWebPki : pki::Profile::kRfc5280;
  // One peer name is kept. If several are set, the host wins over the IP address, and that over
  // the email address.
  if (!options.host.empty()) {
    rules.peer = {pki::PeerName::Kind::kHost, options.host};
  } else if (!options.ip.empty()) {
    rules.peer = {pki::PeerName::Kind::kIp, options.ip};
  } else if (!options.email.empty()) {
    rules.peer = {pki::PeerName::Kind::kEmail, options.email};
  }
  // A name that can match nothing is a mistake on the command line, not a verdict.
  pki::ReferenceId parsed;
  // The parsed form is dropped. This call serves to refuse a bad name before any file is read.
  if (!pki::ParsePeerName(rules.peer, parsed)) {
    const char* option = rules.peer.kind == pki::PeerName::Kind::kHost ? "--host"
                         : rules.peer.kind == pki::PeerName::Kind::kIp ? "--ip"
                                                                       : "--email";
    UsageError(Format(rules.peer.kind == pki::PeerName::Kind::kHost
                          ? _("%s: '%s' is not a host name or IP address")
                      : rules.peer.kind == pki::PeerName::Kind::kIp
                          ? _("%s: '%s' is not an IPv4 or IPv6 address")
                          : _("%s: '%s' is not an email address"),
                      {option, rules.peer.value}));
  }
  // Without --purpose the rule stays empty, which QuestionJson reports as null.
  if (!options.purpose.empty()) rules.purpose = PurposeOid(options.purpose);
  rules.key_usage = KeyUsageBits(options.key_usage);
  return rules;
}

// A file that holds one CRL: its mapping, and its PEM blocks when it is PEM.
struct SingleCrl {
  std::shared_ptr<const MappedFile> file;
  std::vector<PemBlock> blocks;
};

// The mapping of path when it is a regular file that maps and holds at most one PEM CRL
// block (or is not PEM), for the CRL to be read from; null for anything else, which is
// read as before.
SingleCrl SingleCrlFile(const std::string& path, std::size_t max_size) {
  SingleCrl single;
  if (RegularFileSize(path) <= 0) return single;
  try {
    auto file = std::make_shared<const MappedFile>(path, max_size, OstrelException::CRLFORMAT);
    if (!file->mapped()) return single;
    if (LooksLikePem(file->data(), file->size())) {
      file->Populate();  // the text is read whole, on this thread
      single.blocks = FindPemBlocks(file->data(), file->size(), OstrelException::CRLFORMAT);
      int crls = 0;
      for (const PemBlock& block : single.blocks) crls += block.label == "X509 CRL" ? 1 : 0;
      if (crls > 1) return single;
    }
    single.file = std::move(file);
  } catch (const OstrelException&) {
    // read as before, for the same message
  }
  return single;
}

// How a file is named in verify's values (JSON, and the labels the verifier reports CRLs
// under): as DisplayName names it, but as it is. The text shows it escaped (Shown), and
// JSON escapes its control characters itself.
std::string ValueName(const std::string& path) {
  return path.empty() || path == "-" ? std::string(_("standard input")) : path;
}

// An index file given with --crl-index, mapped and checked whole, its header such that a
// CRL can be made of it; a bad one is an input error naming it.
void LoadIndex(const std::string& path, pki::VerifyParams& params) {
  CheckInputKind(path, false);  // mapped: a pipe would not do
  const std::string name = DisplayName(path);
  std::shared_ptr<crlindex::CrlIndexFile> index;
  try {
    index = std::make_shared<crlindex::CrlIndexFile>(path);
  } catch (const OstrelException& e) {
    InputError(LabelledErrorText(name, e));
  }
  RefuseIndexHeader(path, index->Info());
  params.crl_indexes.push_back({ValueName(path), std::move(index)});
}

// Every CRL of a DER file or PEM bundle, labelled by the file name (and "#N" in a bundle
// of several); a bad file is an input error naming it. With warn, a warning for each CRL
// out of date at time at. A watch of the file a CRL was read into memory from goes into
// copied, for it to be checked for a change before each answer as a mapping read lazily
// is (the mapping itself given back).
void LoadCrls(const std::string& path, std::size_t max_size, std::vector<pki::CrlInput>& crls,
              std::time_t at, bool warn, std::vector<FileWatch>& copied) {
  const std::string name = DisplayName(path);
  const std::string value_name = ValueName(path);
  CheckInputKind(path);
  const long long size = RegularFileSize(path);
  if (size >= 0 && static_cast<unsigned long long>(size) > max_size) {
    InputError(Format(_("%s: the file is %s bytes, more than --max-crl-size allows (%s)"),
                      {name, std::to_string(size), std::to_string(max_size)}));
  }
  // One CRL in a regular file: read into memory from a mapping of it (the parts of a large
  // one side by side), its signed bytes hashed on another thread from now on, for the
  // signature checks to come, and its entries checked now as a CRL read into memory is.
  SingleCrl single = SingleCrlFile(path, max_size);
  if (single.file) {
    InputFacts refused;
    try {
      OpenSslCrl::FileOptions options;
      options.max_size = max_size;
      options.refused = &refused;
      options.in_memory = true;
      if (!single.blocks.empty()) options.pem_blocks = &single.blocks;
      copied.push_back(single.file->Watch());
      crls.push_back({value_name, OpenSslCrl::FromFile(std::move(single.file), options)});
      crls.back().crl.HashSignedBytesAhead();
      crls.back().crl.GetEntryCount();
    } catch (const OstrelException& e) {
      InputError(RefusedInputText(path, e, refused, Expected::kCrl));
    }
    if (warn) WarnIfStale(name, crls.back().crl, at);
    return;
  }
  // A bundle of CRLs, or a stream: read whole, within the limit.
  std::vector<unsigned char> bytes =
      ReadInput(path, {max_size, max_size}, OstrelException::CRLFORMAT);
  // Takes encoded over, so a large list is not copied.
  // label names the CRL in messages, value_label in the values.
  auto add = [&](const std::string& label, const std::string& value_label,
                 std::vector<unsigned char>&& encoded, const InputFacts& facts) {
    try {
      crls.push_back({value_label, OpenSslCrl(std::move(encoded))});
    } catch (const OstrelException& e) {
      InputError(facts.parts.empty() ? label + ": " + ErrorText(e)
                                     : RefusedInputText(path, e, facts, Expected::kCrl));
    }
    if (warn) WarnIfStale(label, crls.back().crl, at);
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
    // DER, one PEM CRL, or whatever the module says it is not: what it is told before the
    // module takes the bytes over (a look at its start, but for PEM without a CRL).
    add(name, value_name, std::move(bytes), blocks.empty() ? DescribeInput(bytes) : InputFacts());
    return;
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::string number = " #" + std::to_string(i + 1);
    const std::string label = name + number;
    std::vector<unsigned char> der;
    try {
      DecodePemBody(bytes, blocks[i], der, OstrelException::CRLFORMAT);
    } catch (const OstrelException& e) {
      InputError(label + ": " + ErrorText(e));
    }
    add(label, value_name + number, std::move(der), InputFacts());
  }
}

// The OCSP response of a file given with --ocsp-response, DER or PEM ("OCSP RESPONSE"),
// which must parse as one; a file that does not is an input error naming it.
void LoadOcspResponse(const std::string& path, std::vector<pki::OcspResponseInput>& responses) {
  const std::string name = DisplayName(path);
  const std::size_t limit = CurrentCertificateLimits().bundle;
  std::vector<unsigned char> der = ReadInput(path, {limit, limit}, OstrelException::CERTFORMAT);
  if (LooksLikePem(der)) {
    std::vector<unsigned char> body;
    try {
      for (const PemBlock& block : FindPemBlocks(der, OstrelException::CERTFORMAT)) {
        if (block.label == "OCSP RESPONSE" && body.empty()) {
          DecodePemBody(der, block, body, OstrelException::CERTFORMAT);
        }
      }
    } catch (const OstrelException& e) {
      InputError(name + ": " + ErrorText(e));
    }
    if (body.empty()) InputError(Format(_("%s: no OCSP RESPONSE block"), {name}));
    der = std::move(body);
  }
  const unsigned char* at = der.data();
  OCSP_RESPONSE* parsed = d2i_OCSP_RESPONSE(nullptr, &at, static_cast<long>(der.size()));
  const bool whole = parsed != nullptr && at == der.data() + der.size();
  OCSP_RESPONSE_free(parsed);
  TakeOpenSslErrors("");
  if (!whole) InputError(Format(_("%s: not an OCSP response"), {name}));
  responses.push_back({ValueName(path), std::move(der)});
}

// --ocsp-max-age: seconds, or a number with s, m, h or d.
std::time_t ParseMaxAge(const std::string& age) {
  const std::size_t digits = age.find_first_not_of("0123456789");
  const std::string unit = digits == std::string::npos ? "" : age.substr(digits);
  const std::time_t scale = unit.empty() || unit == "s" ? 1
                            : unit == "m"               ? 60
                            : unit == "h"               ? 3600
                            : unit == "d"               ? 86400
                                                        : 0;
  if (digits == 0 || scale == 0 || age.size() - unit.size() > 9) {
    UsageError(Format(_("--ocsp-max-age: '%s' is not a time (seconds, or a number with s, m, h "
                        "or d)"),
                      {age}));
  }
  return static_cast<std::time_t>(std::stoll(age.substr(0, age.size() - unit.size()))) * scale;
}

// Keeps the first copy of a certificate and the order of arrival. Each call compares with all
// those already held, so the cost grows with the square of the number of certificates.
void AddUnique(std::vector<OpenSslCert>& certs, OpenSslCert cert) {
  for (const OpenSslCert& known : certs) {
    if (X509_cmp(known.Native(), cert.Native()) == 0) return;
  }
  certs.push_back(std::move(cert));
}

// The certificates of every regular file of a directory, in name order: a hashed
// directory's links and the files they point to give each certificate once; files that
// hold none (CRLs, notes), and anything that is not a regular file (pipes, devices,
// sockets), are passed over, and so is a file larger than --max-bundle-size, unread, with
// a warning. A directory without any is an input error.
void LoadDirectory(const std::string& path, std::vector<OpenSslCert>& certs) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    std::error_code kind_error;
    if (entry.is_regular_file(kind_error)) files.push_back(entry.path());
  }
  if (error) InputError(DisplayName(path) + ": " + error.message());
  std::sort(files.begin(), files.end());
  bool any = false;
  const std::size_t bundle = CurrentCertificateLimits().bundle;
  for (const std::filesystem::path& file : files) {
    const long long size = RegularFileSize(file.string());
    if (size >= 0 && static_cast<unsigned long long>(size) > bundle) {
      std::cerr << "ostrel: "
                << Format(_("warning: %s: passed over: the file is %s bytes, more than "
                            "--max-bundle-size allows (%s)"),
                          {file.string(), std::to_string(size), std::to_string(bundle)})
                << '\n';
      continue;
    }
    std::vector<OpenSslCert> found;
    try {
      found = LoadCertificates(file.string(), false);
    } catch (const CliError&) {
      continue;  // not a certificate file
    }
    for (OpenSslCert& cert : found) {
      AddUnique(certs, std::move(cert));
      any = true;
    }
  }
  if (!any) InputError(Format(_("%s: no certificate file in the directory"), {DisplayName(path)}));
}

// One list is shared by all the paths, so a certificate named twice, by file or by directory, is
// kept once. In a directory an unusable file is skipped, but an error in a file named here is not
// caught and stops the command.
std::vector<OpenSslCert> LoadAll(const std::vector<std::string>& paths) {
  std::vector<OpenSslCert> certs;
  for (const std::string& path : paths) {
    std::error_code error;
    // "-" is never tested as a directory. A path that does not exist gives false here and is left
    // to LoadCertificates to report.
    if (path != "-" && std::filesystem::is_directory(path, error)) {
      LoadDirectory(path, certs);
      continue;
    }
    for (OpenSslCert& cert : LoadCertificates(path)) AddUnique(certs, std::move(cert));
  }
  return certs;
}

// The bar for each CRL whose entries load, when asked for (or, by default, for large
// CRLs when standard output is a terminal).
class LoadProgress final : public Progress {
 public:
  explicit LoadProgress(int mode) : mode_(mode) {}
  void OnBegin(int total) override {
    // Decided anew for each CRL. The other callbacks test shown_, so bar_ hears nothing about a
    // load whose bar was not begun.
    shown_ = ShowsBar(mode_, [total] { return static_cast<long long>(total); });
    if (!shown_) return;
    bar_.SetDescription(Format(_("Loading %s CRL entries"), {std::to_string(total)}));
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

// Index 0 is the certificate already named at the start of the line, so it needs no prefix. Any
// other index must lie within result.path.
std::string Role(const Result& result, std::size_t index) {
  if (index == 0) return "";
  const PathCertificate& cert = result.path[index];
  return Format(cert.trust_anchor ? _("trust anchor %s: ") : _("intermediate %s: "),
                {Shown(cert.subject)});
}

// With --utc a line may read "CRL a.crl: issuer X, CRL number 7, this update 2026-12-25 21:41:09
// +00:00, no next update". next_update is read only when has_next_update is set.
std::string CrlText(const CrlAnswer& crl) {
  std::string text = Format(crl.delta ? _("delta CRL %s: issuer %s") : _("CRL %s: issuer %s"),
                            {crl.file, Shown(crl.issuer)});
  if (!crl.number.empty()) text += Format(_(", CRL number %s"), {crl.number});
  text += Format(_(", this update %s"), {TimeText(crl.this_update)});
  text += crl.has_next_update ? Format(_(", next update %s"), {TimeText(crl.next_update)})
                              : std::string(_(", no next update"));
  return text;
}

// "CRL", "CRL from cache", "OCSP", "OCSP from cache", "stapled OCSP".
std::string SourceText(pki::RevocationSource source) {
  switch (source) {
    case pki::RevocationSource::kCrl:
      return _("CRL");
    case pki::RevocationSource::kCrlCache:
      return _("CRL from cache");
    case pki::RevocationSource::kOcsp:
      return _("OCSP");
    case pki::RevocationSource::kOcspCache:
      return _("OCSP from cache");
    case pki::RevocationSource::kStapledOcsp:
      break;
  }
  return _("stapled OCSP");
}

const char* SourceJson(pki::RevocationSource source) {
  switch (source) {
    case pki::RevocationSource::kCrl:
      return "crl";
    case pki::RevocationSource::kCrlCache:
      return "crl_cache";
    case pki::RevocationSource::kOcsp:
      return "ocsp";
    case pki::RevocationSource::kOcspCache:
      return "ocsp_cache";
    case pki::RevocationSource::kStapledOcsp:
      break;
  }
  return "stapled_ocsp";
}

// ", from CRL and stapled OCSP", or "" when no source decided.
std::string FromText(const PathCertificate& cert) {
  std::string sources;
  for (const pki::RevocationSource source : cert.sources) {
    sources = sources.empty() ? SourceText(source)
                              : Format(_("%s and %s"), {sources, SourceText(source)});
  }
  return sources.empty() ? "" : Format(_(", from %s"), {sources});
}

std::string OcspText(const pki::OcspUsed& ocsp) {
  std::string text = SourceText(ocsp.source) + " " + ocsp.from;
  if (!ocsp.responder.empty()) {
    text += Format(_(", delegated responder %s"), {Shown(ocsp.responder)});
  }
  text += Format(_(", this update %s"), {TimeText(ocsp.this_update)});
  text += ocsp.has_next_update ? Format(_(", next update %s"), {TimeText(ocsp.next_update)})
                               : std::string(_(", no next update"));
  return text;
}

std::string StatusText(const PathCertificate& cert) {
  switch (cert.revocation) {
    case Revocation::kGood:
      return _("not revoked") + FromText(cert);
    case Revocation::kRevoked:
      return Format(_("revoked on %s (%s)"),
                    {TimeText(cert.revocation_date), ReasonName(cert.reason_code)}) +
             FromText(cert);
    case Revocation::kUnknown:
      return Format(_("revocation status unknown: %s"), {ProblemText(cert.note)});
    case Revocation::kNotChecked:
      break;
  }
  return cert.trust_anchor ? _("trust anchor") : _("revocation not checked");
}

// What the words of problem add for a peer name mismatch: the names the leaf has of the
// peer's kind; "" for any other problem, or without them.
std::string ReasonNames(const Problem& problem, const PeerNames* names) {
  return names != nullptr && problem.code == pki::ProblemCode::kPeerNameMismatch
             ? "; " + PeerNamesText(*names)
             : "";
}

// leaf_at: where the leaf stands in its file, from 0 (-v tells when it is not first).
void PrintText(const std::string& name, const Result& result, const PeerNames* names,
               std::size_t leaf_at, bool verbose) {
  const PathCertificate& cert = result.path.front();
  std::cout << name << ": " << Shown(cert.subject) << Format(_(" (serial %s): "), {cert.serial})
            << pki::VerdictName(result.verdict) << ": "
            << Role(result, static_cast<std::size_t>(result.concerns))
            << Shown(ReasonText(result) + ReasonNames(result.problem, names)) << '\n';
  if (!verbose) return;
  if (leaf_at != 0) {
    std::cout << "  "
              << Format(_("the leaf is certificate #%s of the file, not the first: it issues "
                          "none of the others"),
                        {std::to_string(leaf_at + 1)})
              << '\n';
  }
  // Every problem found, most severe first (the first is the verdict's), each with the
  // certificate it concerns as the verdict names it.
  for (const Problem& problem : result.problems) {
    const bool in_path =
        problem.depth >= 0 && static_cast<std::size_t>(problem.depth) < result.path.size();
    std::cout << "  "
              << Format(_("problem: %s"),
                        {(in_path ? Role(result, static_cast<std::size_t>(problem.depth)) : "") +
                         Shown(ProblemText(problem) + ReasonNames(problem, names))})
              << '\n';
  }
  for (std::size_t i = 0; i < result.path.size(); ++i) {
    const PathCertificate& step = result.path[i];
    std::cout << "  " << i << ": " << Shown(step.subject)
              << Format(_(" (serial %s), valid %s to %s: "),
                        {step.serial, TimeText(step.not_before), TimeText(step.not_after)})
              << Shown(StatusText(step)) << '\n';
    for (const CrlAnswer& crl : step.crls) std::cout << "     " << Shown(CrlText(crl)) << '\n';
    for (const pki::OcspUsed& ocsp : step.ocsp) {
      std::cout << "     " << Shown(OcspText(ocsp)) << '\n';
    }
    if (step.revocation == Revocation::kGood && step.note.code != pki::ProblemCode::kNone) {
      std::cout << "     " << Format(_("note: %s"), {Shown(ProblemText(step.note))}) << '\n';
    }
  }
}

// These words are fixed for programs that read the JSON and are not translated.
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

// Fixed words as in VerdictJson. A value outside the enum would give "not_checked".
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
  // A missing number is null, so the key is present in each CRL object. Both arms are made Json
  // because the conditional needs one common type.
  json["crl_number"] = crl.number.empty() ? Json(nullptr) : Json(crl.number);
  json["this_update"] = Rfc3339Time(crl.this_update);
  json["next_update"] = crl.has_next_update ? Json(Rfc3339Time(crl.next_update)) : Json(nullptr);
  json["delta"] = crl.delta;
  return json;
}

// One of the problem's named fields (pki::ValueField, pki::LimitField), shown as its kind
// reads best: a time as the other times, a reason code by name with the code beside it
// ("reason", "reason_code"), bits and masks as lists of names, a verdict by name.
void AddField(Json& json, const pki::ProblemField& field, long long number) {
  if (field.name == nullptr) return;
  const std::string name = field.name;
  switch (field.kind) {
    case pki::FieldKind::kTime:
      json[name] = Rfc3339Time(number);
      break;
    case pki::FieldKind::kReasonCode:
      json[name] = ReasonName(static_cast<int>(number));
      json[name + "_code"] = number;
      break;
    case pki::FieldKind::kReasonMask:
      json[name] = pki::ReasonMaskNames(static_cast<unsigned>(number));
      break;
    case pki::FieldKind::kKeyUsage:
      json[name] = KeyUsageNames(number);
      break;
    case pki::FieldKind::kVerdict:
      json[name] = VerdictJson(static_cast<Verdict>(number));
      break;
    case pki::FieldKind::kFlag:
      json[name] = number != 0;
      break;
    case pki::FieldKind::kFetchFailure:
      json[name] = pki::FetchFailureName(static_cast<int>(number));
      break;
    case pki::FieldKind::kCount:
    case pki::FieldKind::kVersion:
    case pki::FieldKind::kDepth:
    case pki::FieldKind::kLibcryptoError:
      json[name] = number;
      break;
    case pki::FieldKind::kNone:
      break;
  }
}

// The problem as a value: its code's name, the details its words are made from, and what
// value and limit hold under their names (value and limit themselves stay for the scripts
// that read them).
Json ProblemJson(const Problem& problem) {
  Json json;
  json["code"] = pki::ProblemCodeName(problem.code);
  json["depth"] = problem.depth;
  json["text"] = ProblemText(problem);
  if (!problem.detail.empty()) json["detail"] = problem.detail;
  AddField(json, pki::ValueField(problem.code), problem.value);
  AddField(json, pki::LimitField(problem.code), problem.limit);
  if (problem.value != 0 || problem.limit != 0) {
    json["value"] = problem.value;
    json["limit"] = problem.limit;
  }
  if (!problem.crl.empty()) json["crl"] = problem.crl;
  if (!problem.names.empty()) json["names"] = problem.names;
  if (!problem.urls.empty()) json["urls"] = problem.urls;
  if (problem.cause != nullptr) json["cause"] = ProblemJson(*problem.cause);
  return json;
}

Json ResultJson(const std::string& file, std::size_t index, const Result& result,
                const PeerNames* names) {
  const EnglishMessages english;  // the texts of JSON read the same in every language
  Json path = Json::array();
  for (const PathCertificate& step : result.path) {
    Json revocation;
    revocation["status"] = RevocationJson(step.revocation);
    if (step.revocation == Revocation::kRevoked) {
      revocation["revocation_date"] = Rfc3339Time(step.revocation_date);
      revocation["reason"] = ReasonName(step.reason_code);
      revocation["reason_code"] = step.reason_code;
    }
    revocation["note"] =
        step.note.code != pki::ProblemCode::kNone ? ProblemText(step.note) : std::string();
    revocation["crls"] = Json::array();
    for (const CrlAnswer& crl : step.crls) revocation["crls"].push_back(CrlJson(crl));
    revocation["sources"] = Json::array();
    for (const pki::RevocationSource source : step.sources) {
      revocation["sources"].push_back(SourceJson(source));
    }
    revocation["ocsp"] = Json::array();
    for (const pki::OcspUsed& ocsp : step.ocsp) {
      Json answer;
      answer["from"] = ocsp.from;
      answer["source"] = SourceJson(ocsp.source);
      answer["responder"] = ocsp.responder.empty() ? Json(nullptr) : Json(ocsp.responder);
      answer["this_update"] = Rfc3339Time(ocsp.this_update);
      answer["next_update"] =
          ocsp.has_next_update ? Json(Rfc3339Time(ocsp.next_update)) : Json(nullptr);
      revocation["ocsp"].push_back(std::move(answer));
    }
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
  json["reason"] = ReasonText(result) + ReasonNames(result.problem, names);
  json["problem"] = result.verdict == Verdict::kOk ? Json(nullptr) : ProblemJson(result.problem);
  if (names != nullptr && result.problem.code == pki::ProblemCode::kPeerNameMismatch) {
    AddPeerNamesJson(*names, json["problem"]);
  }
  json["problems"] = Json::array();
  for (const Problem& problem : result.problems) {
    Json value = ProblemJson(problem);
    if (names != nullptr && problem.code == pki::ProblemCode::kPeerNameMismatch) {
      AddPeerNamesJson(*names, value);
    }
    json["problems"].push_back(std::move(value));
  }
  json["concerns"] = result.concerns;
  json["ocsp_unmatched"] = result.ocsp_unmatched;
  json["path"] = path;
  return json;
}

// QuestionJson handles kNone itself, so "" does not reach the output.
const char* PeerKind(pki::PeerName::Kind kind) {
  switch (kind) {
    case pki::PeerName::Kind::kHost:
      return "host";
    case pki::PeerName::Kind::kIp:
      return "ip";
    case pki::PeerName::Kind::kEmail:
      return "email";
    case pki::PeerName::Kind::kNone:
      break;
  }
  return "";
}

// What the results answer: the time, the peer name, the purpose and the profile.
Json QuestionJson(std::time_t time, const pki::RuleOptions& rules, const std::string& profile) {
  Json json;
  json["time"] = Rfc3339Time(time);
  if (rules.peer.kind == pki::PeerName::Kind::kNone) {
    json["peer"] = nullptr;
  } else {
    json["peer"] = {{"kind", PeerKind(rules.peer.kind)}, {"name", rules.peer.value}};
  }
  // This is the OID from PurposeOid, not the word typed: "--purpose server" shows as
  // "1.3.6.1.5.5.7.3.1".
  json["purpose"] = rules.purpose.empty() ? Json(nullptr) : Json(rules.purpose);
  json["profile"] = profile;
  return json;
}

// One CERT operand: its certificates, or why it could not be read.
struct CertInput {
  std::string name;  // as messages name it (DisplayName)
  std::string file;  // as the JSON does (ValueName)
  std::vector<OpenSslCert> certs;
  std::string error;
  std::size_t leaf = 0;  // the place of the leaf in certs
};

// Why a file of several certificates has no one leaf, for its error line.
std::string NoLeafText(const std::string& name, std::size_t count, const LeafSearch& search) {
  switch (search.outcome) {
    case LeafSearch::Outcome::kNone:
      return Format(_("%s: none of its %s certificates is a leaf: each issues another of them "
                      "(as a key-rollover pair does); --each verifies each certificate on its "
                      "own"),
                    {name, std::to_string(count)});
    case LeafSearch::Outcome::kSeveral: {
      std::string places;
      for (const std::size_t at : search.candidates) {
        places += (places.empty() ? "#" : ", #") + std::to_string(at + 1);
      }
      return Format(_("%s: certificates %s issue none of the others, so the file is not one "
                      "chain with one leaf; --each verifies each certificate on its own (give "
                      "their intermediates with --untrusted)"),
                    {name, places});
    }
    case LeafSearch::Outcome::kGaveUp:
      return Format(_("%s: the search for the leaf among its %s certificates gave up after %s "
                      "signature checks; --each verifies each certificate on its own"),
                    {name, std::to_string(count), std::to_string(search.checks)});
    case LeafSearch::Outcome::kFound:
      break;
  }
  return "";
}

}  // namespace

int RunVerifyCommand(const VerifyOptions& options) {
  if (options.cert_files.empty() && !options.chain) {
    UsageError(_("verify needs a certificate file"));
  }
  ApplyCertificateLimits(options.max_cert_size, options.max_bundle_size);
  const std::size_t max_crl_size = ParseByteSize("--max-crl-size", options.max_crl_size);
  // The options and every trust input are read first, so that a bad one stops the command
  // before any answer; a CERT that cannot be read is answered with an error of its own.
  pki::VerifyParams params;
  std::vector<CertInput> inputs;
  params.rules = RulesOf(options);
  params.time = options.at.empty() ? std::time(nullptr) : ParseAtTime(options.at);
  params.max_depth = options.max_depth;
  params.anchors = LoadAll(options.ca_files);
  params.use_system_store = options.ca_files.empty();
  params.untrusted = LoadAll(options.untrusted_files);
  // Without CRL checks, the CRLs' currency is nobody's concern.
  std::vector<FileWatch> copied_crls;
  for (const std::string& path : options.crl_files) {
    LoadCrls(path, max_crl_size, params.crls, params.time, !options.no_crl_check, copied_crls);
  }
  for (const std::string& path : options.index_files) LoadIndex(path, params);
  for (const std::string& path : options.cert_files) {
    CertInput input;
    input.name = DisplayName(path);
    input.file = ValueName(path);
    try {
      input.certs = LoadCertificates(path);
    } catch (const CliError& e) {
      input.error = e.message;
    }
    if (input.error.empty() && input.certs.empty()) input.error = input.name + ": no certificate";
    if (input.error.empty() && !options.each) {
      // A chain in any order: its leaf is the one certificate that issues none of the
      // others.
      const LeafSearch search = FindLeaf(input.certs);
      input.leaf = search.leaf;
      input.error = NoLeafText(input.name, input.certs.size(), search);
    }
    inputs.push_back(std::move(input));
  }
  params.check_revocation = !options.no_crl_check;
  if (!pki::ParseRevocationPolicy(options.revocation, params.ocsp.policy)) {
    UsageError(
        Format(_("--revocation: '%s' is neither crl, ocsp, both nor any"), {options.revocation}));
  }
  params.ocsp.nonce = options.ocsp_nonce;
  params.ocsp.max_age = ParseMaxAge(options.ocsp_max_age);
  for (const std::string& path : options.ocsp_files) {
    LoadOcspResponse(path, params.ocsp.responses);
  }
  // A server's chain: its leaf first, as TLS sends it, and what it stapled.
  if (options.chain) {
    CertInput input;
    input.name = options.chain->name;
    input.file = options.chain->name;
    try {
      for (const std::vector<unsigned char>& der : options.chain->certs) {
        input.certs.emplace_back(der);
      }
    } catch (const OstrelException& e) {
      input.error = input.name + ": " + ErrorText(e);
    }
    if (input.error.empty() && input.certs.empty()) input.error = input.name + ": no certificate";
    inputs.push_back(std::move(input));
    if (!options.chain->stapled.empty()) {
      // Named alike in every language: it is a label of the values (JSON) too.
      params.ocsp.responses.push_back({options.chain->name + " (stapled)", options.chain->stapled});
    }
  }
  LoadProgress progress(options.progress);
  // No sink where no bar can show (standard output not a terminal, or --no-progress): a
  // load told of nothing reads only what it needs.
  if (ShowsBar(options.progress, [] { return std::numeric_limits<long long>::max(); })) {
    params.progress = &progress;
  }
  // Fetching only when asked: no input makes the tool go on the network by itself.
  std::unique_ptr<FetchCache> cache;
  std::unique_ptr<FetchingSources> sources;
  std::unique_ptr<OcspFetchingSource> ocsp_source;
  if (options.fetch) {
    const fetch::FetchPolicy policy = PolicyOf(options.fetching);
    cache = CacheOf(options.cache, true);
    sources = std::make_unique<FetchingSources>(policy, cache.get());
    params.crl_source = sources.get();
    params.issuer_source = sources.get();
    ocsp_source = std::make_unique<OcspFetchingSource>(policy, cache.get());
    params.ocsp.source = ocsp_source.get();
  }

  const std::time_t time = params.time;
  const pki::RuleOptions rules = params.rules;
  // The indexes' mappings are read as the verdicts are made: checked before each answer.
  std::vector<const crlindex::CrlIndexFile*> indexes;
  indexes.reserve(params.crl_indexes.size());
  for (const pki::CrlIndexInput& input : params.crl_indexes) indexes.push_back(input.index.get());
  pki::PathVerifier verifier(std::move(params));
  int status = kExitOk;
  Json results = Json::array();
  // index: the place of cert in its file, from 1.
  auto answer = [&](const std::string& name, const std::string& file, std::size_t index,
                    const OpenSslCert& cert, const std::vector<OpenSslCert>& chain) {
    const Result result = verifier.Verify(cert, chain);
    StopIfInputChanged(indexes);
    // A CRL read into memory answers from what the file held then; the file written or
    // cut since is the same error as for a CRL still read through its mapping.
    for (const FileWatch& file : copied_crls) {
      if (file.Modified()) {
        InputError(Format(_("%s changed while it was read"), {DisplayName(file.name())}));
      }
    }
    if (result.verdict != Verdict::kOk) status = std::max(status, kExitNegative);
    // A name the leaf is not for (the verdict's problem or a lesser one): the names it is
    // for, from the leaf itself.
    std::unique_ptr<PeerNames> names;
    if (std::any_of(result.problems.begin(), result.problems.end(), [](const Problem& p) {
          return p.code == pki::ProblemCode::kPeerNameMismatch;
        })) {
      names = std::make_unique<PeerNames>(NamesToMatch(cert.Native(), rules.peer));
    }
    for (const std::string& unmatched : result.ocsp_unmatched) {
      std::cout.flush();
      std::cerr << "ostrel: "
                << Format(_("warning: %s: the OCSP answer is for no certificate of the path of "
                            "%s"),
                          {Shown(unmatched), name})
                << '\n';
    }
    if (options.json) {
      results.push_back(ResultJson(file, index, result, names.get()));
    } else {
      PrintText(name, result, names.get(), options.each ? 0 : index - 1, options.verbose);
    }
  };
  for (const CertInput& input : inputs) {
    if (!input.error.empty()) {
      status = kExitError;
      if (options.json) {
        results.push_back({{"file", input.file}, {"error", input.error}});
      } else {
        std::cout.flush();
        std::cerr << "ostrel: " << input.error << '\n';
      }
      continue;
    }
    const std::vector<OpenSslCert>& certs = input.certs;
    if (!options.each) {
      // A chain: its leaf is verified, the others may build its path.
      std::vector<OpenSslCert> others;
      for (std::size_t i = 0; i < certs.size(); ++i) {
        if (i != input.leaf) others.push_back(certs[i]);
      }
      answer(input.name, input.file, input.leaf + 1, certs[input.leaf], others);
      continue;
    }
    for (std::size_t i = 0; i < certs.size(); ++i) {
      std::string name = input.name;
      if (certs.size() > 1) name += " #" + std::to_string(i + 1);
      answer(name, input.file, i + 1, certs[i], {});
    }
  }
  if (options.json) {
    Json document = QuestionJson(time, rules, options.profile);
    document["certificates"] = results;
    WriteJson(document);
  }
  std::cout.flush();
  return status;
}

}  // namespace ostrel
