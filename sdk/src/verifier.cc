// VerifyOptions, Verdict and Verifier over the engine's PathVerifier (tools/pki), which
// runs the stages: path building, libcrypto's validation, the profile's rules,
// revocation per path node, the verdict.

#include "OstrelSDK/Pki/Verifier.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "pki/path_verifier.h"
#include "pki/peer_name.h"
#include "pki/purpose_names.h"
#include "pki_internal.h"

namespace OstrelSDK {
namespace Pki {

static_assert(kDigitalSignature == KU_DIGITAL_SIGNATURE && kNonRepudiation == KU_NON_REPUDIATION &&
                  kKeyEncipherment == KU_KEY_ENCIPHERMENT &&
                  kDataEncipherment == KU_DATA_ENCIPHERMENT && kKeyAgreement == KU_KEY_AGREEMENT &&
                  kKeyCertSign == KU_KEY_CERT_SIGN && kCrlSign == KU_CRL_SIGN &&
                  kEncipherOnly == KU_ENCIPHER_ONLY && kDecipherOnly == KU_DECIPHER_ONLY,
              "KeyUsageBit is libcrypto's KU_* bits");

using Common::OstrelException;
namespace engine = ostrel::pki;

struct VerifyOptions::Impl {
  std::vector<Certificate> anchors;
  bool use_system_store = false;
  std::vector<Certificate> intermediates;
  std::vector<Crl> crls;
  std::vector<CrlIndex> indexes;
  long long time = static_cast<long long>(std::time(nullptr));
  bool check_revocation = true;
  int max_depth = -1;
  engine::RuleOptions rules;
};

struct Problem::Impl {
  engine::Problem problem;
};

struct CrlAnswer::Impl {
  engine::CrlAnswer answer;
};

struct PathElement::Impl {
  engine::PathCertificate certificate;
};

struct Verdict::Impl {
  engine::Result result;
};

struct Verifier::Impl {
  explicit Impl(engine::VerifyParams params) : verifier(std::move(params)) {}
  // PathVerifier loads CRL entries and caches signer paths as it verifies: one
  // verification at a time.
  std::mutex mutex;
  engine::PathVerifier verifier;
  // What it was given, each file checked after every verification.
  std::vector<Crl> crls;
  std::vector<CrlIndex> indexes;

  // Throws PkiException OPENFILE naming the first of its own CRL and index files that was
  // cut short or written since it was mapped. A fault stays with the mapping, which the
  // verifier keeps, and the verifier keeps what it loaded from it (entries, or none when
  // they were refused): every later verification refuses too.
  void ThrowIfChanged() const {
    for (const Crl& crl : crls) internal::ThrowIfChanged(crl);
    for (const CrlIndex& index : indexes) internal::ThrowIfChanged(index);
  }
};

namespace {

void AddUnique(std::vector<Certificate>& certs, const Certificate& cert) {
  const std::vector<unsigned char> der = cert.GetEncoded();
  for (const Certificate& held : certs) {
    if (held.GetEncoded() == der) return;
  }
  certs.push_back(cert);
}

// The certificates of a file, or of every regular file of a directory in name order.
std::vector<Certificate> LoadFileOrDirectory(const std::string& path) {
  std::error_code error;
  if (path == "-" || !std::filesystem::is_directory(path, error)) {
    return Certificate::BundleFromFile(path);
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    std::error_code kind_error;
    if (entry.is_regular_file(kind_error)) files.push_back(entry.path());
  }
  if (error) throw internal::Fault(OstrelException::OPENFILE, path, error.message());
  std::sort(files.begin(), files.end());
  std::vector<Certificate> certs;
  for (const std::filesystem::path& file : files) {
    try {
      for (const Certificate& cert : Certificate::BundleFromFile(file.string())) {
        AddUnique(certs, cert);
      }
    } catch (const PkiException&) {
      // not a certificate file: passed over
    }
  }
  if (certs.empty()) {
    throw internal::Fault(OstrelException::OPENFILE, path, "no certificate file in the directory");
  }
  return certs;
}

VerifyOptions& SetPeer(VerifyOptions& options, engine::RuleOptions& rules,
                       engine::PeerName::Kind kind, const std::string& value) {
  engine::PeerName peer{kind, value};
  engine::ReferenceId parsed;
  if (!engine::ParsePeerName(peer, parsed)) {
    throw internal::Fault(OstrelException::CODING, value, "not a peer name of that kind");
  }
  rules.peer = peer;
  return options;
}

std::vector<ostrel::OpenSslCert> EngineCerts(const std::vector<Certificate>& certs) {
  std::vector<ostrel::OpenSslCert> engine_certs;
  engine_certs.reserve(certs.size());
  for (const Certificate& cert : certs) {
    if (cert.HasCertificate()) engine_certs.push_back(internal::EngineCert(cert));
  }
  return engine_certs;
}

ProblemField FieldOf(engine::ProblemField field, long long value) {
  return ProblemField{field.name, static_cast<FieldKind>(static_cast<int>(field.kind)), value};
}

}  // namespace

// ---- VerifyOptions ----

VerifyOptions::VerifyOptions() : impl_(std::make_unique<Impl>()) {}
VerifyOptions::VerifyOptions(const VerifyOptions& other)
    : impl_(std::make_unique<Impl>(*other.impl_)) {}
VerifyOptions& VerifyOptions::operator=(const VerifyOptions& other) {
  *impl_ = *other.impl_;
  return *this;
}
VerifyOptions::~VerifyOptions() = default;

VerifyOptions& VerifyOptions::AddAnchor(const Certificate& anchor) {
  AddUnique(impl_->anchors, anchor);
  return *this;
}
VerifyOptions& VerifyOptions::AddAnchorFile(const std::string& path) {
  for (const Certificate& cert : LoadFileOrDirectory(path)) AddUnique(impl_->anchors, cert);
  return *this;
}
VerifyOptions& VerifyOptions::UseSystemStore(bool use) {
  impl_->use_system_store = use;
  return *this;
}
VerifyOptions& VerifyOptions::AddIntermediate(const Certificate& intermediate) {
  AddUnique(impl_->intermediates, intermediate);
  return *this;
}
VerifyOptions& VerifyOptions::AddIntermediateFile(const std::string& path) {
  for (const Certificate& cert : Certificate::BundleFromFile(path)) {
    AddUnique(impl_->intermediates, cert);
  }
  return *this;
}
VerifyOptions& VerifyOptions::AddCrl(const Crl& crl) {
  if (crl.HasCrl()) impl_->crls.push_back(crl);
  return *this;
}
VerifyOptions& VerifyOptions::AddCrlIndex(const CrlIndex& index) {
  if (Access::Of(index)) impl_->indexes.push_back(index);
  return *this;
}
VerifyOptions& VerifyOptions::SetTime(long long seconds) {
  impl_->time = seconds;
  return *this;
}
VerifyOptions& VerifyOptions::CheckRevocation(bool check) {
  impl_->check_revocation = check;
  return *this;
}
VerifyOptions& VerifyOptions::SetPeerHost(const std::string& host) {
  return SetPeer(*this, impl_->rules, engine::PeerName::Kind::kHost, host);
}
VerifyOptions& VerifyOptions::SetPeerIp(const std::string& ip) {
  return SetPeer(*this, impl_->rules, engine::PeerName::Kind::kIp, ip);
}
VerifyOptions& VerifyOptions::SetPeerEmail(const std::string& email) {
  return SetPeer(*this, impl_->rules, engine::PeerName::Kind::kEmail, email);
}
VerifyOptions& VerifyOptions::SetPurpose(const std::string& purpose) {
  const std::string oid = engine::PurposeOid(purpose);
  if (oid.empty()) {
    throw internal::Fault(OstrelException::CODING, purpose,
                          "neither server, client, code, email, timestamp, ocsp, any nor an OID");
  }
  impl_->rules.purpose = oid;
  return *this;
}
VerifyOptions& VerifyOptions::SetKeyUsage(unsigned bits) {
  impl_->rules.key_usage = bits;
  return *this;
}
VerifyOptions& VerifyOptions::SetMaxDepth(int depth) {
  impl_->max_depth = depth;
  return *this;
}
VerifyOptions& VerifyOptions::SetProfile(Profile profile) {
  impl_->rules.profile =
      profile == Profile::kWebPki ? engine::Profile::kWebPki : engine::Profile::kRfc5280;
  return *this;
}

// ---- Problem ----

Problem::Problem() = default;
Problem::Problem(const Problem& other) = default;
Problem& Problem::operator=(const Problem& other) = default;
Problem::~Problem() = default;

namespace {

const engine::Problem& EngineProblem(const Problem& problem) {
  static const engine::Problem kNone;
  const auto& impl = Access::Of(problem);
  return impl ? impl->problem : kNone;
}

}  // namespace

ProblemCode Problem::Code() const {
  // Made from the verifier's table: a code without a public enumerator of its name does
  // not compile. The block markers are no problems.
  switch (EngineProblem(*this).code) {
#define OSTREL_SDK_PUBLIC_CODE(code, ...) \
  case engine::ProblemCode::code:         \
    return ProblemCode::code;
    OSTREL_PKI_PROBLEM_CODES(OSTREL_SDK_PUBLIC_CODE)
#undef OSTREL_SDK_PUBLIC_CODE
    default:
      break;
  }
  return ProblemCode::kNone;
}
std::string Problem::Name() const { return engine::ProblemCodeName(EngineProblem(*this).code); }
int Problem::CertificateIndex() const { return EngineProblem(*this).depth; }
std::string Problem::Detail() const { return EngineProblem(*this).detail; }
std::string Problem::CrlName() const { return EngineProblem(*this).crl; }
std::vector<std::string> Problem::Names() const { return EngineProblem(*this).names; }
ProblemField Problem::Value() const {
  const engine::Problem& problem = EngineProblem(*this);
  return FieldOf(engine::ValueField(problem.code), problem.value);
}
ProblemField Problem::Limit() const {
  const engine::Problem& problem = EngineProblem(*this);
  return FieldOf(engine::LimitField(problem.code), problem.limit);
}
bool Problem::HasCause() const { return EngineProblem(*this).cause != nullptr; }
Problem Problem::Cause() const {
  const engine::Problem& problem = EngineProblem(*this);
  if (problem.cause == nullptr) return Problem();
  return Access::Build<Problem>(*problem.cause);
}

// ---- PathElement ----

PathElement::PathElement() = default;
PathElement::PathElement(const PathElement& other) = default;
PathElement& PathElement::operator=(const PathElement& other) = default;
PathElement::~PathElement() = default;

namespace {

const engine::PathCertificate& EngineElement(const PathElement& element) {
  static const engine::PathCertificate kNone;
  const auto& impl = Access::Of(element);
  return impl ? impl->certificate : kNone;
}

}  // namespace

std::string PathElement::Subject() const { return EngineElement(*this).subject; }
std::string PathElement::Issuer() const { return EngineElement(*this).issuer; }
std::string PathElement::Serial() const { return EngineElement(*this).serial; }
long long PathElement::NotBefore() const { return EngineElement(*this).not_before; }
long long PathElement::NotAfter() const { return EngineElement(*this).not_after; }
bool PathElement::IsTrustAnchor() const { return EngineElement(*this).trust_anchor; }
RevocationStatus PathElement::Revocation() const {
  switch (EngineElement(*this).revocation) {
    case engine::Revocation::kGood:
      return RevocationStatus::kGood;
    case engine::Revocation::kRevoked:
      return RevocationStatus::kRevoked;
    case engine::Revocation::kUnknown:
      return RevocationStatus::kUnknown;
    case engine::Revocation::kNotChecked:
      break;
  }
  return RevocationStatus::kNotChecked;
}
long long PathElement::RevocationTime() const {
  const engine::PathCertificate& element = EngineElement(*this);
  return element.revocation == engine::Revocation::kRevoked ? element.revocation_date : 0;
}
int PathElement::ReasonCode() const {
  const engine::PathCertificate& element = EngineElement(*this);
  return element.revocation == engine::Revocation::kRevoked ? element.reason_code : -1;
}
Problem PathElement::Note() const { return Access::Build<Problem>(EngineElement(*this).note); }
std::vector<std::string> PathElement::CrlNames() const {
  std::vector<std::string> names;
  for (const engine::CrlAnswer& answer : EngineElement(*this).crls) names.push_back(answer.file);
  return names;
}

std::vector<CrlAnswer> PathElement::Crls() const {
  std::vector<CrlAnswer> answers;
  for (const engine::CrlAnswer& answer : EngineElement(*this).crls) {
    answers.push_back(Access::Build<CrlAnswer>(answer));
  }
  return answers;
}

// ---- CrlAnswer ----

CrlAnswer::CrlAnswer() = default;
CrlAnswer::CrlAnswer(const CrlAnswer& other) = default;
CrlAnswer& CrlAnswer::operator=(const CrlAnswer& other) = default;
CrlAnswer::~CrlAnswer() = default;

namespace {

const engine::CrlAnswer& EngineAnswer(const CrlAnswer& answer) {
  static const engine::CrlAnswer kNone;
  const auto& impl = Access::Of(answer);
  return impl ? impl->answer : kNone;
}

}  // namespace

std::string CrlAnswer::Name() const { return EngineAnswer(*this).file; }
std::string CrlAnswer::Issuer() const { return EngineAnswer(*this).issuer; }
std::string CrlAnswer::Number() const { return EngineAnswer(*this).number; }
long long CrlAnswer::ThisUpdate() const { return EngineAnswer(*this).this_update; }
bool CrlAnswer::HasNextUpdate() const { return EngineAnswer(*this).has_next_update; }
long long CrlAnswer::NextUpdate() const {
  const engine::CrlAnswer& answer = EngineAnswer(*this);
  return answer.has_next_update ? answer.next_update : 0;
}
bool CrlAnswer::IsDelta() const { return EngineAnswer(*this).delta; }

// ---- Verdict ----

Verdict::Verdict() = default;
Verdict::Verdict(const Verdict& other) = default;
Verdict& Verdict::operator=(const Verdict& other) = default;
Verdict::~Verdict() = default;

namespace {

const engine::Result& EngineResult(const Verdict& verdict) {
  static const engine::Result kNone;
  const auto& impl = Access::Of(verdict);
  return impl ? impl->result : kNone;
}

}  // namespace

Status Verdict::GetStatus() const {
  switch (EngineResult(*this).verdict) {
    case engine::Verdict::kOk:
      return Status::kOk;
    case engine::Verdict::kRevoked:
      return Status::kRevoked;
    case engine::Verdict::kUnknown:
      return Status::kUnknown;
    case engine::Verdict::kInvalid:
      break;
  }
  return Status::kInvalid;
}
std::string Verdict::StatusName() const { return engine::VerdictName(EngineResult(*this).verdict); }
std::vector<PathElement> Verdict::Path() const {
  std::vector<PathElement> path;
  for (const engine::PathCertificate& element : EngineResult(*this).path) {
    path.push_back(Access::Build<PathElement>(element));
  }
  return path;
}
std::vector<Problem> Verdict::Problems() const {
  std::vector<Problem> problems;
  for (const engine::Problem& problem : EngineResult(*this).problems) {
    problems.push_back(Access::Build<Problem>(problem));
  }
  return problems;
}
int Verdict::Concerns() const { return EngineResult(*this).concerns; }
bool Verdict::RevocationChecked() const { return EngineResult(*this).revocation_checked; }

// ---- Verifier ----

Verifier::Verifier(const VerifyOptions& verify_options) {
  const VerifyOptions::Impl& options = *verify_options.impl_;
  engine::VerifyParams params;
  params.anchors = EngineCerts(options.anchors);
  params.use_system_store = options.use_system_store && options.anchors.empty();
  params.untrusted = EngineCerts(options.intermediates);
  for (const Crl& crl : options.crls) {
    const auto& impl = Access::Of(crl);
    params.crls.push_back(engine::CrlInput{impl->name, impl->crl});
  }
  for (const CrlIndex& index : options.indexes) {
    const auto& impl = Access::Of(index);
    params.crl_indexes.push_back(engine::CrlIndexInput{impl->name, impl->file});
  }
  params.time = static_cast<std::time_t>(options.time);
  params.check_revocation = options.check_revocation;
  params.max_depth = options.max_depth;
  params.rules = options.rules;
  try {
    impl_ = std::make_unique<Impl>(std::move(params));
  } catch (const OstrelException& e) {
    throw internal::ErrorAbout(e, "");
  } catch (const std::runtime_error& e) {
    throw internal::Fault(OstrelException::UNKNOWN, "", e.what());
  }
  impl_->crls = options.crls;
  impl_->indexes = options.indexes;
}

Verifier::~Verifier() = default;

Verdict Verifier::Verify(const Certificate& leaf, const std::vector<Certificate>& chain) const {
  if (!leaf.HasCertificate()) {
    throw internal::Fault(OstrelException::CERTFORMAT, leaf.InputName(), "no certificate");
  }
  const std::vector<ostrel::OpenSslCert> engine_chain = EngineCerts(chain);
  // A file of its own changed already: the engine is not asked again of what it read.
  impl_->ThrowIfChanged();
  engine::Result result;
  {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    try {
      result = impl_->verifier.Verify(internal::EngineCert(leaf), engine_chain);
    } catch (const OstrelException& e) {
      impl_->ThrowIfChanged();  // the error may be of the zeros a cut file read as
      throw internal::ErrorAbout(e, "");
    } catch (const std::runtime_error& e) {
      impl_->ThrowIfChanged();
      throw internal::Fault(OstrelException::UNKNOWN, leaf.InputName(), e.what());
    }
  }
  // No answer from a CRL or index of its own cut short or written while it was read (the
  // engine may have set its entries aside and answered from the others). A fault of any
  // other mapping of the process is none of this verifier's.
  impl_->ThrowIfChanged();
  return Access::Build<Verdict>(std::move(result));
}

}  // namespace Pki
}  // namespace OstrelSDK
