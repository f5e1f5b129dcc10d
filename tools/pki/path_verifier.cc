// Path validation by libcrypto, with this module's revocation checking plugged in.

#include "pki/path_verifier.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <future>
#include <new>
#include <stdexcept>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Revocation.h"
#include "OstrelSDK/Common/Values.h"
#include "openssl/openssl_support.h"
#include "pki/crl_scope.h"
#include "pki/key_parameters.h"

namespace ostrel {
namespace pki {
namespace {

using OstrelSDK::Common::Date;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::Progress;
using OstrelSDK::Common::SortedX509CRLEntries;
using OstrelSDK::Common::X509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

// For CRLs of at least this many entries, the signature is checked with the key of the
// certificate's issuer on another thread while the entries load.
constexpr int kCheckAside = 50000;

// How deep the paths of CRL issuers (each validated with its own revocation) may nest.
constexpr int kMaxSignerNesting = 6;

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct StoreCtxFree {
  void operator()(X509_STORE_CTX* ctx) const { X509_STORE_CTX_free(ctx); }
};

struct CertStackFree {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using CertStack = std::unique_ptr<STACK_OF(X509), CertStackFree>;

X509Ptr Share(X509* cert) {
  X509_up_ref(cert);
  return X509Ptr(cert);
}

X509* Mutable(const OpenSslCert& cert) { return const_cast<X509*>(cert.Native()); }

std::string LocalText(std::time_t seconds) {
  Date date;
  date.SetDate(static_cast<long long>(seconds));
  return date.ToString();
}

std::time_t SecondsOf(Date date) { return static_cast<std::time_t>(date.GetDate()); }

std::string ReasonCodeName(int code) {
  static const char* const kNames[] = {
      "unspecified", "keyCompromise",        "cACompromise",    "affiliationChanged",
      "superseded",  "cessationOfOperation", "certificateHold", "reason 7",
      "removeFromCRL", "privilegeWithdrawn", "aACompromise"};
  if (code >= 0 && code <= 10) return kNames[code];
  return "reason " + std::to_string(code);
}

// The detail OpenSSL's modules put in brackets after the item's text, or the whole text.
std::string DetailOf(const OstrelException& e) {
  std::string message = e.GetException().message;
  const std::size_t open = message.find('[');
  const std::size_t close = message.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return message;
  return message.substr(open + 1, close - open - 1);
}

bool AllowsCrlSign(X509* cert) {
  return (X509_get_extension_flags(cert) & EXFLAG_KUSAGE) == 0 ||
         (X509_get_key_usage(cert) & KU_CRL_SIGN) != 0;
}

bool Contains(const std::vector<X509*>& certs, const X509* cert) {
  for (const X509* known : certs) {
    if (X509_cmp(known, cert) == 0) return true;
  }
  return false;
}

PathCertificate Describe(X509* cert) {
  PathCertificate entry;
  entry.subject = NameText(X509_get_subject_name(cert));
  entry.issuer = NameText(X509_get_issuer_name(cert));
  entry.serial = SerialText(X509_get0_serialNumber(cert));
  TimeOf(X509_get0_notBefore(cert), entry.not_before);
  TimeOf(X509_get0_notAfter(cert), entry.not_after);
  return entry;
}

// Forwards entries to a store and tells a progress sink of each.
class ReportingStore final : public X509CRLEntries {
 public:
  ReportingStore(X509CRLEntries& inner, Progress* progress, int& counter)
      : inner_(inner), progress_(progress), counter_(counter) {}
  X509CRLEntry Find(const std::string& serial) override { return inner_.Find(serial); }
  void Clear() override { inner_.Clear(); }
  void Add(const X509CRLEntry& entry) override {
    inner_.Add(entry);
    if (progress_ != nullptr) progress_->OnRun(counter_);
    ++counter_;
  }
  void AddFinal() override { inner_.AddFinal(); }

 private:
  X509CRLEntries& inner_;
  Progress* progress_;
  int& counter_;
};

// The entries of one certificate issuer in a CRL.
struct IssuerEntries {
  GeneralNamesPtr names;  // null: the entries of the CRL issuer itself
  SortedX509CRLEntries store;
};

// One CRL given to the verifier, and what has been learnt of it.
struct CrlState {
  std::string label;
  OpenSslCrl crl;
  CrlFacts facts;
  // Signers whose key the signature was checked with, and the outcome.
  std::vector<std::pair<X509Ptr, bool>> signatures;
  bool loaded = false;
  std::string entries_problem;
  std::vector<std::unique_ptr<IssuerEntries>> stores;

  const X509_CRL* Native() const { return crl.Native(); }
  const X509_NAME* Issuer() const { return X509_CRL_get_issuer(crl.Native()); }
};

// The most telling reason a certificate's status could not be determined: the CRL that
// got furthest through the checks wins.
struct Shortfall {
  int stage = 0;
  std::string text;
  void Note(int at, std::string why) {
    if (at <= stage) return;
    stage = at;
    text = std::move(why);
  }
};

enum Stage { kScope = 1, kHeader = 2, kCurrency = 3, kSignature = 4, kEntries = 5 };

CrlAnswer AnswerOf(const CrlState& state) {
  CrlAnswer answer;
  answer.file = state.label;
  answer.issuer = NameText(state.Issuer());
  if (state.facts.number != nullptr) answer.number = IntegerText(state.facts.number.get());
  answer.this_update = state.facts.this_update;
  answer.has_next_update = state.facts.has_next_update;
  answer.next_update = state.facts.next_update;
  answer.delta = state.facts.delta;
  return answer;
}

}  // namespace

class PathVerifier::Impl {
 public:
  explicit Impl(VerifyParams params);
  ~Impl() {
    X509_STORE_free(store_);
    sk_X509_free(untrusted_);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::string CrlIssuerProblem(const OpenSslCrl& crl) {
    CrlState state;
    state.label = "the CRL";
    state.crl = crl;
    state.facts = ReadCrlFacts(crl.Native());
    Nesting top;
    std::string why;
    const X509* signer = SignerOf(state, nullptr, nullptr, top, why);
    ERR_clear_error();
    return signer != nullptr ? "" : why;
  }

  Result Verify(const OpenSslCert& cert) {
    Nesting top;
    X509Ptr anchor;
    OpenSslCert completed = cert;
    if (LacksKeyParameters(cert.Native()) && !Complete(cert, completed)) {
      Result result;
      result.path.push_back(Describe(Mutable(cert)));
      result.reason =
          "its DSA key lacks its domain parameters, and no issuer given that signed it has them";
      return result;
    }
    Result result = Validate(Mutable(completed), top, anchor);
    ERR_clear_error();
    return result;
  }

 private:
  // The CRL issuers whose paths are being validated, outermost first.
  struct Nesting {
    std::vector<X509*> signers;
  };
  // What the revocation hook of one X509_verify_cert call found.
  struct ChainCheck {
    Impl* self;
    Nesting* nesting;
    bool ran = false;
    std::string failure;
    std::vector<PathCertificate> statuses;
  };

  static int CheckRevocation(X509_STORE_CTX* ctx);
  static int VerifyCallback(int ok, X509_STORE_CTX* ctx);
  bool Complete(const OpenSslCert& cert, OpenSslCert& completed);
  const X509* OriginalOf(const X509* cert) const;
  Result Validate(X509* cert, Nesting& nesting, X509Ptr& anchor);
  void StatusOf(X509* cert, X509* issuer, X509* anchor, Nesting& nesting, PathCertificate& out);
  X509* Usable(CrlState& crl, X509* issuer, X509* anchor, Nesting& nesting, Shortfall& shortfall,
               bool& stale);
  X509* SignerOf(CrlState& crl, X509* issuer, X509* anchor, Nesting& nesting, std::string& why);
  std::vector<X509*> CandidatesNamed(const X509_NAME* name, X509* first);
  bool IsAnchor(const X509* cert) const;
  CrlState* DeltaFor(CrlState& complete, X509* signer);
  bool Current(const CrlFacts& facts) const;
  bool SignatureVerifies(CrlState& crl, X509* signer);
  bool LoadEntries(CrlState& crl);
  X509CRLEntry Lookup(CrlState& crl, const X509* cert, const std::string& serial);

  VerifyParams params_;
  X509_STORE* store_ = nullptr;
  STACK_OF(X509)* untrusted_ = nullptr;  // the certificates of params_, not owned
  std::vector<std::unique_ptr<CrlState>> crls_;
  // Certificates re-encoded with inherited DSA parameters, and their originals.
  std::vector<std::pair<OpenSslCert, OpenSslCert>> completed_;
};

PathVerifier::Impl::Impl(VerifyParams params) : params_(std::move(params)) {
  store_ = X509_STORE_new();
  untrusted_ = sk_X509_new_null();
  if (store_ == nullptr || untrusted_ == nullptr) throw std::bad_alloc();
  for (const OpenSslCert& anchor : params_.anchors) {
    if (X509_STORE_add_cert(store_, Mutable(anchor)) != 1) ERR_clear_error();  // duplicates
  }
  if (params_.anchors.empty() && params_.use_system_store &&
      X509_STORE_set_default_paths(store_) != 1) {
    throw std::runtime_error(TakeOpenSslErrors("cannot load the system's trust store"));
  }
  // Keys that inherit their parameters, completed from issuers already complete, until no
  // more can be.
  for (bool progress = true; progress;) {  // each pass completes one more certificate
    progress = false;
    for (OpenSslCert& cert : params_.untrusted) {
      if (LacksKeyParameters(cert.Native()) && Complete(cert, cert)) progress = true;
    }
  }
  for (const OpenSslCert& cert : params_.untrusted) {
    if (sk_X509_push(untrusted_, Mutable(cert)) <= 0) throw std::bad_alloc();
  }
  X509_STORE_set_check_revocation(store_, &Impl::CheckRevocation);
  X509_STORE_set_verify_cb(store_, &Impl::VerifyCallback);
  for (CrlInput& input : params_.crls) {
    auto state = std::make_unique<CrlState>();
    state->label = input.label;
    state->crl = input.crl;
    state->facts = ReadCrlFacts(state->crl.Native());
    crls_.push_back(std::move(state));
  }
  ERR_clear_error();
}

bool PathVerifier::Impl::Complete(const OpenSslCert& cert, OpenSslCert& completed) {
  std::vector<const X509*> issuers;
  for (const OpenSslCert& known : params_.anchors) issuers.push_back(known.Native());
  for (const OpenSslCert& known : params_.untrusted) issuers.push_back(known.Native());
  OpenSslCert made;
  if (!CompleteKeyParameters(cert.Native(), issuers, made)) return false;
  completed_.emplace_back(made, cert);
  completed = made;
  return true;
}

const X509* PathVerifier::Impl::OriginalOf(const X509* cert) const {
  for (const auto& [completed, original] : completed_) {
    if (X509_cmp(completed.Native(), cert) == 0) return original.Native();
  }
  return nullptr;
}

int PathVerifier::Impl::VerifyCallback(int ok, X509_STORE_CTX* ctx) {
  if (ok == 1) return 1;
  // The only failure let through: the signature of a certificate re-encoded with inherited
  // parameters, when the original's signature verifies with the issuer on the path.
  auto* check = static_cast<ChainCheck*>(X509_STORE_CTX_get_app_data(ctx));
  if (check == nullptr || X509_STORE_CTX_get_error(ctx) != X509_V_ERR_CERT_SIGNATURE_FAILURE) {
    return 0;
  }
  const STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  const int depth = X509_STORE_CTX_get_error_depth(ctx);
  const X509* current = X509_STORE_CTX_get_current_cert(ctx);
  const X509* original = current != nullptr ? check->self->OriginalOf(current) : nullptr;
  if (original == nullptr || depth < 0 || depth + 1 >= sk_X509_num(chain) ||
      !SignedBy(original, current, sk_X509_value(chain, depth + 1))) {
    return 0;
  }
  X509_STORE_CTX_set_error(ctx, X509_V_OK);
  return 1;
}

int PathVerifier::Impl::CheckRevocation(X509_STORE_CTX* ctx) {
  auto* check = static_cast<ChainCheck*>(X509_STORE_CTX_get_app_data(ctx));
  if (check == nullptr) return 1;
  check->ran = true;
  if (!check->self->params_.check_revocation) return 1;
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  const int count = sk_X509_num(chain);
  if (count <= 0) return 1;
  check->statuses.assign(static_cast<std::size_t>(count), PathCertificate());
  X509* anchor = sk_X509_value(chain, count - 1);
  // Exceptions must not cross libcrypto's frames: a failure makes every status unknown.
  try {
    for (int i = 0; i + 1 < count; ++i) {
      check->self->StatusOf(sk_X509_value(chain, i), sk_X509_value(chain, i + 1), anchor,
                            *check->nesting, check->statuses[static_cast<std::size_t>(i)]);
    }
  } catch (const std::exception& e) {
    check->failure = e.what();
  } catch (const OstrelException& e) {
    check->failure = DetailOf(e);
  }
  return 1;
}

Result PathVerifier::Impl::Validate(X509* cert, Nesting& nesting,
                                                        X509Ptr& anchor) {
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store_, cert, untrusted_) != 1) {
    throw std::bad_alloc();
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_time(param, params_.time);
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_POLICY_CHECK);
  X509_VERIFY_PARAM_add0_policy(param, OBJ_nid2obj(NID_any_policy));
  ChainCheck check{this, &nesting, false, "", {}};
  X509_STORE_CTX_set_app_data(ctx.get(), &check);

  const bool valid = X509_verify_cert(ctx.get()) == 1;
  const int error = X509_STORE_CTX_get_error(ctx.get());
  const int error_depth = X509_STORE_CTX_get_error_depth(ctx.get());
  const STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
  const int count = chain != nullptr ? sk_X509_num(chain) : 0;
  const int untrusted = X509_STORE_CTX_get_num_untrusted(ctx.get());
  ERR_clear_error();

  Result result;
  for (int i = 0; i < count; ++i) {
    result.path.push_back(Describe(sk_X509_value(chain, i)));
    result.path.back().trust_anchor = i >= untrusted && i == count - 1;
  }
  if (result.path.empty()) result.path.push_back(Describe(cert));
  if (valid && count > 0) anchor = Share(sk_X509_value(chain, count - 1));
  if (check.ran && params_.check_revocation) {
    for (std::size_t i = 0; i + 1 < result.path.size() && i < check.statuses.size(); ++i) {
      PathCertificate& entry = result.path[i];
      PathCertificate& status = check.statuses[i];
      entry.revocation = status.revocation;
      entry.revocation_date = status.revocation_date;
      entry.reason_code = status.reason_code;
      entry.note = std::move(status.note);
      entry.crls = std::move(status.crls);
      if (!check.failure.empty()) {
        entry.revocation = Revocation::kUnknown;
        entry.note = check.failure;
      }
    }
  }

  if (!valid) {
    result.verdict = Verdict::kInvalid;
    result.concerns = error_depth >= 0 && error_depth < static_cast<int>(result.path.size())
                          ? error_depth
                          : static_cast<int>(result.path.size()) - 1;
    const PathCertificate& concerned = result.path[static_cast<std::size_t>(result.concerns)];
    if (error == X509_V_ERR_CERT_HAS_EXPIRED) {
      result.reason = "expired on " + LocalText(concerned.not_after);
    } else if (error == X509_V_ERR_CERT_NOT_YET_VALID) {
      result.reason = "not yet valid (from " + LocalText(concerned.not_before) + ")";
    } else {
      result.reason = X509_verify_cert_error_string(error);
    }
    return result;
  }
  const int last = static_cast<int>(result.path.size()) - 1;
  if (params_.check_revocation) {
    for (int i = 0; i < last; ++i) {
      const PathCertificate& entry = result.path[static_cast<std::size_t>(i)];
      if (entry.revocation != Revocation::kRevoked) continue;
      result.verdict = Verdict::kRevoked;
      result.concerns = i;
      result.reason = "revoked on " + LocalText(entry.revocation_date) + " (" +
                      ReasonCodeName(entry.reason_code) + ")";
      return result;
    }
    for (int i = 0; i < last; ++i) {
      const PathCertificate& entry = result.path[static_cast<std::size_t>(i)];
      if (entry.revocation == Revocation::kGood) continue;
      result.verdict = Verdict::kUnknown;
      result.concerns = i;
      result.reason = entry.note.empty() ? "revocation status not determined" : entry.note;
      return result;
    }
  }
  result.verdict = Verdict::kOk;
  result.concerns = 0;
  result.reason = "valid until " + LocalText(result.path[0].not_after) +
                  (!params_.check_revocation ? ", revocation not checked"
                   : last > 0                ? ", not revoked"
                                             : " (a trust anchor)");
  return result;
}

void PathVerifier::Impl::StatusOf(X509* cert, X509* issuer, X509* anchor, Nesting& nesting,
                                  PathCertificate& out) {
  std::vector<DistributionPoint> points;
  std::string why;
  if (!ReadDistributionPoints(cert, points, why)) {
    out.revocation = Revocation::kUnknown;
    out.note = why;
    return;
  }
  const std::string serial = SerialText(X509_get0_serialNumber(cert));
  unsigned covered = 0;
  Shortfall shortfall;
  std::vector<const CrlState*> used;
  for (const std::unique_ptr<CrlState>& owned : crls_) {
    CrlState& crl = *owned;
    for (const DistributionPoint& point : points) {
      if (!CrlIssuerMatches(crl.Native(), crl.facts, cert, point)) continue;
      if (crl.facts.delta) {
        shortfall.Note(kScope, "the delta CRL " + crl.label +
                                   " serves only over a complete CRL, and none serves");
        continue;
      }
      if (!InIdpScope(crl.facts, cert, point, why)) {
        shortfall.Note(kScope, "the CRL " + crl.label + " does not cover it: " + why);
        continue;
      }
      bool stale = false;
      X509* signer = Usable(crl, issuer, anchor, nesting, shortfall, stale);
      if (signer == nullptr) continue;
      if (stale) {
        // An out-of-date CRL determines nothing, but a revocation it lists (other than a
        // hold) is final all the same.
        const X509CRLEntry listed = Lookup(crl, cert, serial);
        if (listed.IsRevoked() &&
            listed.reasonCode != X509CRLEntry::REASONCODE_CERTIFICATION_HOLD) {
          out.revocation = Revocation::kRevoked;
          out.revocation_date = SecondsOf(listed.revocationDate);
          out.reason_code = listed.reasonCode;
          out.note = "listed in the CRL " + crl.label + ", which is out of date";
          out.crls.push_back(AnswerOf(crl));
          return;
        }
        shortfall.Note(kCurrency, "the CRL " + crl.label + " is out of date (next update " +
                                      LocalText(crl.facts.next_update) + ")");
        continue;
      }
      CrlState* delta = DeltaFor(crl, signer);
      const X509CRLEntry listed = Lookup(crl, cert, serial);
      X509CRLEntry effective = listed;
      if (delta != nullptr) {
        const X509CRLEntry newer = Lookup(*delta, cert, serial);
        // A delta entry overrides; removeFromCRL only releases a hold, never a revocation.
        if (newer.IsRevoked() ||
            (!newer.Empty() &&
             (listed.Empty() || listed.reasonCode == X509CRLEntry::REASONCODE_CERTIFICATION_HOLD))) {
          effective = newer;
        }
      }
      if (effective.IsRevoked()) {
        out.revocation = Revocation::kRevoked;
        out.revocation_date = SecondsOf(effective.revocationDate);
        out.reason_code = effective.reasonCode;
        out.crls.push_back(AnswerOf(crl));
        if (delta != nullptr) out.crls.push_back(AnswerOf(*delta));
        return;
      }
      covered |= point.reasons & crl.facts.idp_reasons;
      bool seen = false;
      for (const CrlState* known : used) seen = seen || known == &crl;
      if (seen) continue;
      used.push_back(&crl);
      out.crls.push_back(AnswerOf(crl));
      if (delta != nullptr) out.crls.push_back(AnswerOf(*delta));
    }
  }
  if ((covered & kAllReasons) == kAllReasons) {
    out.revocation = Revocation::kGood;
    for (const CrlState* crl : used) {
      if (!crl->facts.has_next_update) {
        out.note = "the CRL " + crl->label + " gives no next update";
      }
    }
    return;
  }
  out.revocation = Revocation::kUnknown;
  out.crls.clear();
  if (covered != 0) {
    out.note = "the CRLs that serve leave reasons uncovered: " +
               ReasonMaskText(kAllReasons & ~covered);
  } else if (!shortfall.text.empty()) {
    out.note = shortfall.text;
  } else {
    std::string names;
    for (const DistributionPoint& point : points) {
      const GENERAL_NAMES* issuers = point.crl_issuer.get();
      std::string name;
      for (int i = 0; issuers != nullptr && i < sk_GENERAL_NAME_num(issuers); ++i) {
        const GENERAL_NAME* general = sk_GENERAL_NAME_value(issuers, i);
        if (general->type == GEN_DIRNAME) name = NameText(general->d.directoryName);
      }
      if (issuers == nullptr) name = NameText(X509_get_issuer_name(cert));
      if (!name.empty() && names.find(name) == std::string::npos) {
        names += (names.empty() ? "" : " or ") + name;
      }
    }
    out.note = "no CRL from " + names;
  }
}

bool PathVerifier::Impl::Current(const CrlFacts& facts) const {
  return facts.this_update <= params_.time &&
         (!facts.has_next_update || facts.next_update >= params_.time);
}

X509* PathVerifier::Impl::Usable(CrlState& crl, X509* issuer, X509* anchor, Nesting& nesting,
                                 Shortfall& shortfall, bool& stale) {
  const std::string& label = crl.label;
  if (!crl.facts.malformed.empty()) {
    shortfall.Note(kHeader, "the CRL " + label + " is malformed: " + crl.facts.malformed);
    return nullptr;
  }
  if (!crl.facts.unknown_critical.empty()) {
    shortfall.Note(kHeader, "the CRL " + label + " has a critical extension this tool does not "
                                                 "process (" +
                                crl.facts.unknown_critical + ")");
    return nullptr;
  }
  if (crl.facts.this_update > params_.time) {
    shortfall.Note(kCurrency, "the CRL " + label + " is not yet valid (this update " +
                                  LocalText(crl.facts.this_update) + ")");
    return nullptr;
  }
  stale = !Current(crl.facts);
  EVP_PKEY* issuer_key = X509_get0_pubkey(issuer);
  if (!crl.loaded && crl.crl.GetEntryCount() >= kCheckAside && issuer_key != nullptr &&
      crl.signatures.empty() &&
      X509_NAME_cmp(X509_get_subject_name(issuer), crl.Issuer()) == 0) {
    // Both read the whole list: the signature with the likely signer's key on another
    // thread, the entries here (their memory stays this thread's). Entries loaded for a
    // CRL that proves untrusted are never looked at.
    std::future<bool> verified = std::async(std::launch::async, [&crl, issuer_key] {
      const bool ok = crl.crl.VerifySignature(issuer_key);
      ERR_clear_error();
      return ok;
    });
    LoadEntries(crl);
    crl.signatures.emplace_back(Share(issuer), verified.get());
  }
  ERR_clear_error();
  std::string why;
  X509* signer = SignerOf(crl, issuer, anchor, nesting, why);
  if (signer == nullptr) {
    shortfall.Note(kSignature, "the CRL " + label + " is not trusted: " + why);
    return nullptr;
  }
  if (!LoadEntries(crl)) {
    shortfall.Note(kEntries, "the CRL " + label + " cannot be used: " + crl.entries_problem);
    return nullptr;
  }
  return signer;
}

std::vector<X509*> PathVerifier::Impl::CandidatesNamed(const X509_NAME* name, X509* first) {
  std::vector<X509*> found;
  auto add = [&](X509* cert) {
    if (X509_NAME_cmp(X509_get_subject_name(cert), name) == 0 && !Contains(found, cert)) {
      found.push_back(cert);
    }
  };
  if (first != nullptr) add(first);
  for (const OpenSslCert& cert : params_.untrusted) add(Mutable(cert));
  for (const OpenSslCert& cert : params_.anchors) add(Mutable(cert));
  if (params_.anchors.empty() && params_.use_system_store) {
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    if (ctx && X509_STORE_CTX_init(ctx.get(), store_, nullptr, nullptr) == 1) {
      CertStack stored(X509_STORE_CTX_get1_certs(ctx.get(), const_cast<X509_NAME*>(name)));
      for (int i = 0; stored && i < sk_X509_num(stored.get()); ++i) {
        // The store keeps its own reference, so the pointer outlives this stack.
        add(sk_X509_value(stored.get(), i));
      }
    }
    ERR_clear_error();
  }
  return found;
}

bool PathVerifier::Impl::IsAnchor(const X509* cert) const {
  for (const OpenSslCert& anchor : params_.anchors) {
    if (X509_cmp(anchor.Native(), cert) == 0) return true;
  }
  if (!params_.anchors.empty() || !params_.use_system_store) return false;
  // In the system's store: a self-signed certificate found there under its name.
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
  bool found = false;
  if (ctx && X509_STORE_CTX_init(ctx.get(), store_, nullptr, nullptr) == 1) {
    CertStack stored(X509_STORE_CTX_get1_certs(
        ctx.get(), const_cast<X509_NAME*>(X509_get_subject_name(cert))));
    for (int i = 0; stored && i < sk_X509_num(stored.get()); ++i) {
      found = found || X509_cmp(sk_X509_value(stored.get(), i), cert) == 0;
    }
  }
  ERR_clear_error();
  return found;
}

X509* PathVerifier::Impl::SignerOf(CrlState& crl, X509* issuer, X509* anchor, Nesting& nesting,
                                   std::string& why) {
  const std::vector<X509*> candidates = CandidatesNamed(crl.Issuer(), issuer);
  int rank = 0;
  auto note = [&](int at, std::string text) {
    if (at < rank) return;
    rank = at;
    why = std::move(text);
  };
  note(0, "its issuer " + NameText(crl.Issuer()) + " is not a trusted CA, nor has a certificate "
          "here to check its signature with");
  for (X509* candidate : candidates) {
    const std::string name = NameText(X509_get_subject_name(candidate));
    const ASN1_OCTET_STRING* key_id = X509_get0_subject_key_id(candidate);
    if (!crl.facts.authority_key_id.empty() && key_id != nullptr &&
        crl.facts.authority_key_id !=
            std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(key_id)),
                        static_cast<std::size_t>(ASN1_STRING_length(key_id)))) {
      note(1, "its authority key identifier matches no certificate of " + name);
      continue;
    }
    if (!SignatureVerifies(crl, candidate)) {
      note(2, "its signature does not verify with the key of " + name);
      continue;
    }
    if (!AllowsCrlSign(candidate)) {
      note(3, "it is signed by " + name + ", whose key usage does not allow signing CRLs");
      continue;
    }
    if ((issuer != nullptr && X509_cmp(candidate, issuer) == 0) ||
        (anchor != nullptr ? X509_cmp(candidate, anchor) == 0 : IsAnchor(candidate)) ||
        Contains(nesting.signers, candidate)) {
      // The certificate's issuer is on the path being validated; the trust anchor needs no
      // path; a CRL issuer whose own path is being validated further out vouches for its
      // certificates there.
      return candidate;
    }
    if (static_cast<int>(nesting.signers.size()) >= kMaxSignerNesting) {
      note(4, "the paths of CRL issuers nest too deeply");
      continue;
    }
    nesting.signers.push_back(candidate);
    X509Ptr signer_anchor;
    const Result signer = Validate(candidate, nesting, signer_anchor);
    nesting.signers.pop_back();
    if (signer.verdict != Verdict::kOk) {
      std::string text = "its issuer's certificate " + name + " is ";
      text += VerdictName(signer.verdict);
      if (signer.concerns > 0) {
        text += " (" + signer.path[static_cast<std::size_t>(signer.concerns)].subject + ")";
      }
      text += ": " + signer.reason;
      note(4, std::move(text));
      continue;
    }
    if (!signer_anchor || (anchor != nullptr && X509_cmp(signer_anchor.get(), anchor) != 0)) {
      note(4, "its issuer's certificate " + name + " validates to another trust anchor");
      continue;
    }
    return candidate;
  }
  return nullptr;
}

bool PathVerifier::Impl::SignatureVerifies(CrlState& crl, X509* signer) {
  for (const auto& [known, verified] : crl.signatures) {
    if (X509_cmp(known.get(), signer) == 0) return verified;
  }
  EVP_PKEY* key = X509_get0_pubkey(signer);
  const bool verified = key != nullptr && crl.crl.VerifySignature(key);
  ERR_clear_error();
  crl.signatures.emplace_back(Share(signer), verified);
  return verified;
}

CrlState* PathVerifier::Impl::DeltaFor(CrlState& complete, X509* signer) {
  if (complete.facts.number == nullptr) return nullptr;
  CrlState* best = nullptr;
  for (const std::unique_ptr<CrlState>& owned : crls_) {
    CrlState& delta = *owned;
    const CrlFacts& facts = delta.facts;
    if (!facts.delta || !facts.malformed.empty() || !facts.unknown_critical.empty()) continue;
    if (X509_NAME_cmp(delta.Issuer(), complete.Issuer()) != 0) continue;
    if (facts.has_idp != complete.facts.has_idp || facts.idp_der != complete.facts.idp_der) {
      continue;
    }
    if (facts.authority_key_id != complete.facts.authority_key_id) continue;
    if (ASN1_INTEGER_cmp(facts.base_number.get(), complete.facts.number.get()) > 0) continue;
    if (ASN1_INTEGER_cmp(facts.number.get(), complete.facts.number.get()) <= 0) continue;
    if (!Current(facts) || !SignatureVerifies(delta, signer) || !LoadEntries(delta)) continue;
    if (best == nullptr || ASN1_INTEGER_cmp(facts.number.get(), best->facts.number.get()) > 0) {
      best = &delta;
    }
  }
  return best;
}

bool PathVerifier::Impl::LoadEntries(CrlState& crl) {
  if (crl.loaded) return crl.entries_problem.empty();
  crl.loaded = true;
  Progress* progress = params_.progress;
  if (progress != nullptr) progress->OnBegin(crl.crl.GetEntryCount());
  std::vector<std::unique_ptr<ReportingStore>> reporting;
  int counter = 0;
  try {
    const OpenSslCrl::EntryScan scan =
        crl.crl.GetEntriesByIssuer([&](const std::string& key) -> X509CRLEntries& {
          auto entries = std::make_unique<IssuerEntries>();
          if (!key.empty()) {
            const auto* at = reinterpret_cast<const unsigned char*>(key.data());
            entries->names.reset(d2i_GENERAL_NAMES(nullptr, &at, static_cast<long>(key.size())));
            if (entries->names == nullptr) {
              ERR_clear_error();
              crl.entries_problem = "an entry's certificate issuer cannot be read";
              entries->names.reset(sk_GENERAL_NAME_new_null());
            }
          }
          // A direct CRL's entries are all its issuer's: room for them in one go.
          if (key.empty() && !crl.facts.indirect) {
            entries->store.Reserve(static_cast<std::size_t>(crl.crl.GetEntryCount()));
          }
          X509CRLEntries* store = &entries->store;
          if (progress != nullptr) {
            reporting.push_back(std::make_unique<ReportingStore>(entries->store, progress, counter));
            store = reporting.back().get();
          }
          crl.stores.push_back(std::move(entries));
          return *store;
        });
    if (scan.unknown_critical) {
      crl.entries_problem = "an entry has a critical extension this tool does not process";
    }
  } catch (const OstrelException& e) {
    crl.entries_problem = "malformed entry (" + DetailOf(e) + ")";
    if (progress != nullptr) progress->OnError();
    crl.stores.clear();
    return false;
  }
  if (progress != nullptr) progress->OnEnd();
  if (!crl.entries_problem.empty()) crl.stores.clear();
  return crl.entries_problem.empty();
}

X509CRLEntry PathVerifier::Impl::Lookup(CrlState& crl, const X509* cert,
                                        const std::string& serial) {
  const X509_NAME* issuer = X509_get_issuer_name(cert);
  const bool own = X509_NAME_cmp(crl.Issuer(), issuer) == 0;
  X509CRLEntry found;
  for (const std::unique_ptr<IssuerEntries>& entries : crl.stores) {
    const bool applies = entries->names == nullptr
                             ? own
                             : NamesHoldDirectoryName(entries->names.get(), issuer);
    if (!applies) continue;
    X509CRLEntry entry = entries->store.Find(serial);
    if (entry.Empty()) continue;
    if (found.Empty() || entry.IsRevoked()) found = std::move(entry);
  }
  return found;
}

PathVerifier::PathVerifier(VerifyParams params) : impl_(std::make_unique<Impl>(std::move(params))) {}
PathVerifier::~PathVerifier() = default;

Result PathVerifier::Verify(const OpenSslCert& cert) { return impl_->Verify(cert); }

std::string PathVerifier::CrlIssuerProblem(const OpenSslCrl& crl) {
  return impl_->CrlIssuerProblem(crl);
}

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "OK";
    case Verdict::kRevoked:
      return "REVOKED";
    case Verdict::kInvalid:
      return "INVALID";
    case Verdict::kUnknown:
      return "UNKNOWN";
  }
  return "UNKNOWN";
}

const char* RevocationName(Revocation revocation) {
  switch (revocation) {
    case Revocation::kGood:
      return "OK";
    case Revocation::kRevoked:
      return "REVOKED";
    case Revocation::kUnknown:
      return "UNKNOWN";
    case Revocation::kNotChecked:
      return "NOT CHECKED";
  }
  return "UNKNOWN";
}

}  // namespace pki
}  // namespace ostrel
