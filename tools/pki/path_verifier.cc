// Path building over the certificates given, each candidate validated by libcrypto and
// the profile's rules, then revocation asked of the CRLs for each certificate of the path.

#include "pki/path_verifier.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <new>
#include <stdexcept>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Revocation.h"
#include "OstrelSDK/Common/Values.h"
#include "crlindex/compact_store.h"
#include "openssl/crl_reader.h"
#include "openssl/openssl_support.h"
#include "pki/crl_scope.h"
#include "pki/crl_selection.h"
#include "pki/key_parameters.h"
#include "pki/profile_rules.h"

namespace ostrel {
namespace pki {
namespace {

using OstrelSDK::Common::Date;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::Progress;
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

std::time_t SecondsOf(Date date) { return static_cast<std::time_t>(date.GetDate()); }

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

// True when path holds cert, or another certificate of its subject and key: a CA met again
// on a path (through a cross-certificate back to itself) adds nothing to it.
bool OnPath(const std::vector<X509*>& path, X509* cert) {
  for (X509* known : path) {
    if (X509_cmp(known, cert) == 0) return true;
    if (X509_NAME_cmp(X509_get_subject_name(known), X509_get_subject_name(cert)) == 0 &&
        EVP_PKEY_eq(X509_get0_pubkey(known), X509_get0_pubkey(cert)) == 1) {
      return true;
    }
  }
  ERR_clear_error();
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

// The entries of one certificate issuer in a CRL, in the tool's compact store (or in a
// section of a CRL index, or in the store VerifyParams::entry_store makes).
struct IssuerEntries {
  GeneralNamesPtr names;  // null: the entries of the CRL issuer itself
  crlindex::CompactX509CRLEntries store;
  std::unique_ptr<X509CRLEntries> chosen;  // the store made by entry_store, if any
  X509CRLEntries* lookup = &store;         // where Find is asked
};

// A certificate's serial as the compact store keys it: the magnitude's bytes (as the
// normal-form text has digit pairs) and the sign.
struct Serial {
  std::vector<unsigned char> bytes;
  bool negative = false;

  bool Is(const unsigned char* other, std::size_t length, bool other_negative) const {
    return negative == other_negative && bytes.size() == length &&
           std::memcmp(bytes.data(), other, length) == 0;
  }
};

Serial SerialOf(const X509* cert) {
  // As SerialText reads it: OpenSSL keeps the magnitude, and "00" for an empty one.
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  const unsigned char* data = ASN1_STRING_get0_data(serial);
  const int length = ASN1_STRING_length(serial);
  Serial key;
  key.negative = ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER;
  if (length > 0) {
    key.bytes.assign(data, data + length);
  } else {
    key.bytes.assign(1, 0);
  }
  return key;
}

bool Holds(const std::vector<Serial>& serials, const unsigned char* bytes, std::size_t length,
           bool negative) {
  for (const Serial& known : serials) {
    if (known.Is(bytes, length, negative)) return true;
  }
  return false;
}

std::uint8_t FlagsOf(const crl_reader::EntryFacts& facts) {
  return static_cast<std::uint8_t>(
      (facts.has_issuer ? crlindex::EntryFlags::kCertificateIssuer : 0) |
      (facts.unknown_critical ? crlindex::EntryFlags::kUnknownCritical : 0));
}

// An entry of a CRL, with its revocation time as seconds: the local Date alone names two
// instants in the hour that repeats when the clocks go back.
struct Listed {
  X509CRLEntry entry;
  std::time_t seconds = 0;
};

// The entry of a serial in a store: by its bytes in a compact store whose tables hold
// every entry (which keeps the seconds), through the interface's text otherwise. The Date
// is made only for an entry found.
Listed FindIn(X509CRLEntries& store, const Serial& key, const std::string& text) {
  Listed listed;
  const auto* compact = dynamic_cast<const crlindex::CompactEntriesBase*>(&store);
  if (compact == nullptr || compact->AsideCount() != 0 || compact->HasPending()) {
    listed.entry = store.Find(text);
    if (!listed.entry.Empty()) listed.seconds = SecondsOf(listed.entry.revocationDate);
    return listed;
  }
  const crlindex::RawEntry raw = compact->FindRaw(key.bytes.data(), key.bytes.size(), key.negative);
  if (!raw.found) return listed;
  listed.entry.serialNumber = text;
  listed.entry.revocationDate.SetDate(static_cast<long long>(raw.seconds));
  listed.entry.reasonCode = raw.reason;
  listed.seconds = static_cast<std::time_t>(raw.seconds);
  return listed;
}

// One CRL given to the verifier, and what has been learnt of it.
struct CrlState {
  std::string label;
  OpenSslCrl crl;
  CrlFacts facts;
  // Signers whose key the signature was checked with, and the outcome.
  std::vector<std::pair<X509Ptr, bool>> signatures;
  bool loaded = false;
  ProblemCode entries_problem = ProblemCode::kNone;
  std::string entries_detail;
  // What the profile's rules find wrong with the CRL; it serves only without any.
  std::vector<Problem> profile_problems;
  std::vector<std::unique_ptr<IssuerEntries>> stores;
  // Loaded for these serials alone (the others' entries checked but not kept); once
  // asked of another, loaded whole.
  bool partial = false;
  bool whole = false;
  std::vector<Serial> wanted;
  // For an index: the file (its sections are the entries) and the certificate it records
  // as the CRL's signer, the only one its entries are believed from. The CRL above is then
  // made from the index's header and holds no entries.
  std::shared_ptr<crlindex::CrlIndexFile> index;
  X509Ptr index_signer;

  const X509_CRL* Native() const { return crl.Native(); }
  CrlView View() const { return CrlView{crl.Native(), &facts, label, &profile_problems}; }
  const X509_NAME* Issuer() const { return X509_CRL_get_issuer(crl.Native()); }
};

// A load of crl's entries that failed on e: the CRL keeps the problem and no entries, and
// progress (which may be null) hears of it. False, for the load to return.
bool RefuseEntries(CrlState& crl, const OstrelException& e, Progress* progress) {
  crl.entries_problem = ProblemCode::kCrlEntryMalformed;
  crl.entries_detail = DetailOf(e);
  if (progress != nullptr) progress->OnError();
  crl.stores.clear();
  return false;
}

// The most telling reason a certificate's status could not be determined: the CRL that
// got furthest through the checks wins (the first of those that got as far).
struct Shortfall {
  Problem problem;
  void Note(Problem why) {
    if (RankStage(why) <= RankStage(problem)) return;
    problem = std::move(why);
  }
};

Problem CrlProblem(ProblemCode code, const std::string& crl) {
  Problem problem;
  problem.code = code;
  problem.crl = crl;
  return problem;
}

// Revocation checking failed for the path: every status unknown, for that reason.
void Fail(Result& result, int last, const std::string& what) {
  for (int i = 0; i < last; ++i) {
    PathCertificate& entry = result.path[static_cast<std::size_t>(i)];
    entry.revocation = Revocation::kUnknown;
    entry.crls.clear();
    entry.note = Problem();
    entry.note.code = ProblemCode::kRevocationFailure;
    entry.note.depth = i;
    entry.note.detail = what;
  }
}

// A CRL without entries whose issuer, update times and extensions (verbatim, criticality
// included) are those an index records of its CRL, so that the selection steps judge the
// index as they would the CRL. It is signed with a throwaway key only so that it encodes;
// that signature is never checked (the index's recorded signer stands for it). Throws
// CRLFORMAT (detail: label) when the recorded header cannot be encoded.
OpenSslCrl HeaderCrl(const crlindex::CrlIndexInfo& info, const std::string& label) {
  std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(X509_CRL_new(), &X509_CRL_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  bool ok = crl != nullptr && key != nullptr && X509_CRL_set_version(crl.get(), 1) == 1;
  const unsigned char* at = info.issuer.data();
  X509_NAME* issuer = d2i_X509_NAME(nullptr, &at, static_cast<long>(info.issuer.size()));
  ok = ok && issuer != nullptr && X509_CRL_set_issuer_name(crl.get(), issuer) == 1;
  X509_NAME_free(issuer);
  ASN1_TIME* time = ASN1_TIME_set(nullptr, static_cast<std::time_t>(info.this_update));
  ok = ok && time != nullptr && X509_CRL_set1_lastUpdate(crl.get(), time) == 1;
  if (info.has_next_update) {
    time = ASN1_TIME_set(time, static_cast<std::time_t>(info.next_update));
    ok = ok && time != nullptr && X509_CRL_set1_nextUpdate(crl.get(), time) == 1;
  }
  ASN1_TIME_free(time);
  if (ok && !info.extensions.empty()) {
    at = info.extensions.data();
    STACK_OF(X509_EXTENSION)* extensions =
        d2i_X509_EXTENSIONS(nullptr, &at, static_cast<long>(info.extensions.size()));
    ok = extensions != nullptr && at == info.extensions.data() + info.extensions.size();
    // In their order, repeated ones kept, so that the facts read from them are the CRL's.
    for (int i = 0; ok && i < sk_X509_EXTENSION_num(extensions); ++i) {
      ok = X509_CRL_add_ext(crl.get(), sk_X509_EXTENSION_value(extensions, i), -1) == 1;
    }
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
  }
  ok = ok && X509_CRL_sign(crl.get(), key.get(), EVP_sha256()) > 0;
  unsigned char* der = nullptr;
  const int length = ok ? i2d_X509_CRL(crl.get(), &der) : -1;
  if (length <= 0) {
    ERR_clear_error();
    OstrelException e(OstrelException::CRLFORMAT);
    e.AppendDetail(label + ": the index's header cannot be encoded");
    throw e;
  }
  std::vector<unsigned char> encoded(der, der + length);
  OPENSSL_free(der);
  ERR_clear_error();
  return OpenSslCrl(std::move(encoded));
}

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

// The name of an extension type the certificate carries twice, "" when there is none.
std::string RepeatedExtension(const X509* cert) {
  const int count = X509_get_ext_count(cert);
  for (int i = 0; i < count; ++i) {
    const ASN1_OBJECT* type = X509_EXTENSION_get_object(X509_get_ext(cert, i));
    for (int j = i + 1; j < count; ++j) {
      if (OBJ_cmp(type, X509_EXTENSION_get_object(X509_get_ext(cert, j))) != 0) continue;
      const int nid = OBJ_obj2nid(type);
      if (nid != NID_undef) return OBJ_nid2sn(nid);
      char text[128];
      const int n = OBJ_obj2txt(text, sizeof text, type, 1);
      return n > 0 && n < static_cast<int>(sizeof text) ? std::string(text) : "an unknown";
    }
  }
  return "";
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

  Problem CrlIssuerProblem(const OpenSslCrl& crl) {
    CrlState state;
    state.crl = crl;
    state.facts = ReadCrlFacts(crl.Native());
    Nesting top;
    Budget budget;
    Problem why;
    const X509* signer = SignerOf(state, nullptr, nullptr, top, budget, why);
    ERR_clear_error();
    return signer != nullptr ? Problem() : why;
  }

  Result Verify(const OpenSslCert& cert, const std::vector<OpenSslCert>& chain) {
    Nesting top;
    Budget budget;
    X509Ptr anchor;
    std::vector<OpenSslCert> extra = chain;
    CompleteAll(extra);
    OpenSslCert completed = cert;
    if (LacksKeyParameters(cert.Native()) && !Complete(cert, completed, extra)) {
      Result result;
      result.revocation_checked = params_.check_revocation;
      result.path.push_back(Describe(Mutable(cert)));
      result.problem.code = ProblemCode::kKeyParametersMissing;
      return result;
    }
    std::vector<X509*> pool;
    pool.reserve(extra.size());
    for (const OpenSslCert& known : extra) pool.push_back(Mutable(known));
    Result result = Validate(Mutable(completed), pool, params_.rules, top, budget, anchor);
    ERR_clear_error();
    return result;
  }

 private:
  // The CRL issuers whose paths are being validated, outermost first.
  struct Nesting {
    std::vector<X509*> signers;
  };
  // The signature checks made for one certificate asked about, and their outcomes.
  struct Budget {
    int used = 0;
    bool exhausted = false;
    std::map<std::pair<const X509*, const X509*>, bool> signed_by;
  };
  // What one X509_verify_cert call found.
  struct Attempt {
    bool valid = false;
    int error = X509_V_OK;
    int error_depth = 0;
    int untrusted = 0;
    std::vector<X509Ptr> chain;
  };

  static int VerifyCallback(int ok, X509_STORE_CTX* ctx);
  bool Complete(const OpenSslCert& cert, OpenSslCert& completed,
                const std::vector<OpenSslCert>& extra);
  void CompleteAll(std::vector<OpenSslCert>& certs);
  const X509* OriginalOf(const X509* cert) const;
  Result Validate(X509* cert, const std::vector<X509*>& extra, const RuleOptions& rules,
                  Nesting& nesting, Budget& budget, X509Ptr& anchor);
  bool Extend(std::vector<X509*>& path, const std::vector<X509*>& pool, Budget& budget,
              const std::function<bool(const std::vector<X509*>&)>& yield);
  bool Signed(X509* cert, X509* issuer, Budget& budget);
  std::vector<X509*> AnchorsIssuing(X509* cert);
  Attempt RunLibcrypto(X509* cert, X509_STORE* store, STACK_OF(X509) * untrusted, bool partial);
  Result Conclude(const Attempt& attempt, X509* cert, const RuleOptions& rules, Nesting& nesting,
                  Budget& budget, X509Ptr& anchor);
  void StatusOf(X509* cert, X509* issuer, X509* anchor, Nesting& nesting, Budget& budget,
                PathCertificate& out);
  X509* Usable(CrlState& crl, X509* issuer, X509* anchor, Nesting& nesting, Budget& budget,
               Shortfall& shortfall);
  X509* SignerOf(CrlState& crl, X509* issuer, X509* anchor, Nesting& nesting, Budget& budget,
                 Problem& why);
  Result SignerPath(X509* signer, Nesting& nesting, Budget& budget, X509Ptr& anchor);
  std::vector<X509*> CandidatesNamed(const X509_NAME* name, X509* first);
  std::vector<X509*> StoredNamed(const X509_NAME* name);
  bool IsAnchor(const X509* cert) const;
  CrlState* DeltaFor(CrlState& complete, X509* signer, Budget& budget);
  enum class Check { kVerified, kFailed, kNoBudget };
  Check SignatureVerifies(CrlState& crl, X509* signer, Budget& budget);
  bool LoadEntries(CrlState& crl);
  bool LoadRawEntries(CrlState& crl);
  bool LoadStoreEntries(CrlState& crl);
  IssuerEntries& AddSection(CrlState& crl, const std::string& key);
  bool LoadIndexEntries(CrlState& crl);
  Listed Lookup(CrlState& crl, const X509* cert, const Serial& key, const std::string& serial);

  VerifyParams params_;
  X509_STORE* store_ = nullptr;
  STACK_OF(X509) * untrusted_ = nullptr;  // the certificates of params_, not owned
  std::vector<std::unique_ptr<CrlState>> crls_;
  // Certificates re-encoded with inherited DSA parameters, and their originals.
  std::vector<std::pair<OpenSslCert, OpenSslCert>> completed_;
  // The paths of CRL signers validated outside any other signer's path, by signer.
  struct SignerOutcome {
    Result result;
    X509Ptr anchor;  // null when the path did not validate
  };
  std::vector<std::pair<X509Ptr, SignerOutcome>> signer_paths_;
  // Certificates of the system's store found so far (the store's lookups hand out
  // references that end with their stack).
  std::vector<X509Ptr> stored_;
  // The serials of the path whose revocation is being checked (null outside of that):
  // the only ones a large CRL loaded now is asked about.
  const std::vector<Serial>* path_serials_ = nullptr;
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
  CompleteAll(params_.untrusted);
  for (const OpenSslCert& cert : params_.untrusted) {
    if (sk_X509_push(untrusted_, Mutable(cert)) <= 0) throw std::bad_alloc();
  }
  X509_STORE_set_verify_cb(store_, &Impl::VerifyCallback);
  for (CrlInput& input : params_.crls) {
    auto state = std::make_unique<CrlState>();
    state->label = input.label;
    state->crl = input.crl;
    state->facts = ReadCrlFacts(state->crl.Native());
    state->profile_problems = CheckCrl(state->Native(), params_.rules.profile);
    crls_.push_back(std::move(state));
  }
  for (const CrlIndexInput& input : params_.crl_indexes) {
    const crlindex::CrlIndexInfo& info = input.index->Info();
    auto state = std::make_unique<CrlState>();
    state->label = input.label;
    state->index = input.index;
    state->crl = HeaderCrl(info, input.label);
    const unsigned char* at = info.signer.data();
    state->index_signer.reset(d2i_X509(nullptr, &at, static_cast<long>(info.signer.size())));
    ERR_clear_error();
    state->facts = ReadCrlFacts(state->crl.Native());
    state->profile_problems = CheckCrl(state->Native(), params_.rules.profile);
    crls_.push_back(std::move(state));
  }
  ERR_clear_error();
}

bool PathVerifier::Impl::Complete(const OpenSslCert& cert, OpenSslCert& completed,
                                  const std::vector<OpenSslCert>& extra) {
  std::vector<const X509*> issuers;
  for (const OpenSslCert& known : params_.anchors) issuers.push_back(known.Native());
  for (const OpenSslCert& known : extra) issuers.push_back(known.Native());
  for (const OpenSslCert& known : params_.untrusted) issuers.push_back(known.Native());
  OpenSslCert made;
  if (!CompleteKeyParameters(cert.Native(), issuers, made)) return false;
  completed_.emplace_back(made, cert);
  completed = made;
  return true;
}

void PathVerifier::Impl::CompleteAll(std::vector<OpenSslCert>& certs) {
  // Keys that inherit their parameters, completed from issuers already complete, until no
  // more can be.
  for (bool progress = true; progress;) {  // each pass completes one more certificate
    progress = false;
    for (OpenSslCert& cert : certs) {
      if (LacksKeyParameters(cert.Native()) && Complete(cert, cert, certs)) progress = true;
    }
  }
}

const X509* PathVerifier::Impl::OriginalOf(const X509* cert) const {
  for (const auto& [completed, original] : completed_) {
    if (X509_cmp(completed.Native(), cert) == 0) return original.Native();
  }
  return nullptr;
}

int PathVerifier::Impl::VerifyCallback(int ok, X509_STORE_CTX* ctx) {
  if (ok == 1) return 1;
  const auto* self = static_cast<const Impl*>(X509_STORE_CTX_get_app_data(ctx));
  // The validity period holds its notAfter (RFC 5280 4.1.2.5); libcrypto takes a
  // certificate for expired at that very second.
  const X509* current = X509_STORE_CTX_get_current_cert(ctx);
  if (self != nullptr && current != nullptr &&
      X509_STORE_CTX_get_error(ctx) == X509_V_ERR_CERT_HAS_EXPIRED &&
      ASN1_TIME_cmp_time_t(X509_get0_notAfter(current), self->params_.time) == 0) {
    X509_STORE_CTX_set_error(ctx, X509_V_OK);
    return 1;
  }
  // The only other failure let through: the signature of a certificate re-encoded with
  // inherited parameters, when the original's signature verifies with the issuer on the
  // path.
  if (self == nullptr || X509_STORE_CTX_get_error(ctx) != X509_V_ERR_CERT_SIGNATURE_FAILURE) {
    return 0;
  }
  const STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  const int depth = X509_STORE_CTX_get_error_depth(ctx);
  const X509* original = current != nullptr ? self->OriginalOf(current) : nullptr;
  if (original == nullptr || depth < 0 || depth + 1 >= sk_X509_num(chain) ||
      !SignedBy(original, current, sk_X509_value(chain, depth + 1))) {
    return 0;
  }
  X509_STORE_CTX_set_error(ctx, X509_V_OK);
  return 1;
}

bool PathVerifier::Impl::Signed(X509* cert, X509* issuer, Budget& budget) {
  // Every check the search asks for counts, as the search would otherwise walk the paths
  // through checks already made without end; the outcomes are kept only to spare the work.
  if (budget.used >= kSignatureBudget) {
    budget.exhausted = true;
    return false;
  }
  ++budget.used;
  const std::pair<const X509*, const X509*> key(cert, issuer);
  const auto known = budget.signed_by.find(key);
  if (known != budget.signed_by.end()) return known->second;
  const X509* original = OriginalOf(cert);
  EVP_PKEY* issuer_key = X509_get0_pubkey(issuer);
  const bool verified = original != nullptr
                            ? SignedBy(original, cert, issuer)
                            : issuer_key != nullptr && X509_verify(cert, issuer_key) == 1;
  ERR_clear_error();
  budget.signed_by.emplace(key, verified);
  return verified;
}

std::vector<X509*> PathVerifier::Impl::StoredNamed(const X509_NAME* name) {
  std::vector<X509*> found;
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
  if (ctx && X509_STORE_CTX_init(ctx.get(), store_, nullptr, nullptr) == 1) {
    CertStack stored(X509_STORE_CTX_get1_certs(ctx.get(), const_cast<X509_NAME*>(name)));
    for (int i = 0; stored && i < sk_X509_num(stored.get()); ++i) {
      X509* cert = sk_X509_value(stored.get(), i);
      X509* kept = nullptr;
      for (const X509Ptr& held : stored_) {
        if (X509_cmp(held.get(), cert) == 0) kept = held.get();
      }
      if (kept == nullptr) {
        stored_.push_back(Share(cert));
        kept = cert;
      }
      found.push_back(kept);
    }
  }
  ERR_clear_error();
  return found;
}

std::vector<X509*> PathVerifier::Impl::AnchorsIssuing(X509* cert) {
  std::vector<X509*> candidates;
  if (!params_.anchors.empty()) {
    for (const OpenSslCert& anchor : params_.anchors) candidates.push_back(Mutable(anchor));
  } else if (params_.use_system_store) {
    candidates = StoredNamed(X509_get_issuer_name(cert));
  }
  std::vector<X509*> issuing;
  for (X509* anchor : candidates) {
    if (X509_check_issued(anchor, cert) == X509_V_OK && !Contains(issuing, anchor)) {
      issuing.push_back(anchor);
    }
  }
  ERR_clear_error();
  return issuing;
}

bool PathVerifier::Impl::Extend(std::vector<X509*>& path, const std::vector<X509*>& pool,
                                Budget& budget,
                                const std::function<bool(const std::vector<X509*>&)>& yield) {
  X509* top = path.back();
  for (X509* anchor : AnchorsIssuing(top)) {
    if (OnPath(path, anchor) || !Signed(top, anchor, budget)) {
      if (budget.exhausted) return true;
      continue;
    }
    path.push_back(anchor);
    const bool stop = yield(path);
    path.pop_back();
    if (stop) return true;
  }
  // path holds the certificate and the intermediates so far.
  if (params_.max_depth >= 0 && static_cast<int>(path.size()) - 1 >= params_.max_depth) {
    return false;
  }
  for (X509* issuer : pool) {
    if (OnPath(path, issuer) || IsAnchor(issuer)) continue;  // anchors were tried above
    if (X509_check_issued(issuer, top) != X509_V_OK) continue;
    if (!Signed(top, issuer, budget)) {
      if (budget.exhausted) return true;
      continue;
    }
    path.push_back(issuer);
    const bool stop = Extend(path, pool, budget, yield);
    path.pop_back();
    if (stop) return true;
  }
  ERR_clear_error();
  return false;
}

PathVerifier::Impl::Attempt PathVerifier::Impl::RunLibcrypto(X509* cert, X509_STORE* store,
                                                             STACK_OF(X509) * untrusted,
                                                             bool partial) {
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store, cert, untrusted) != 1) {
    throw std::bad_alloc();
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_time(param, params_.time);
  X509_VERIFY_PARAM_set_flags(param,
                              X509_V_FLAG_POLICY_CHECK | (partial ? X509_V_FLAG_PARTIAL_CHAIN : 0));
  X509_VERIFY_PARAM_add0_policy(param, OBJ_nid2obj(NID_any_policy));
  if (params_.max_depth >= 0) X509_VERIFY_PARAM_set_depth(param, params_.max_depth);
  X509_STORE_CTX_set_app_data(ctx.get(), this);

  Attempt attempt;
  attempt.valid = X509_verify_cert(ctx.get()) == 1;
  attempt.error = X509_STORE_CTX_get_error(ctx.get());
  attempt.error_depth = X509_STORE_CTX_get_error_depth(ctx.get());
  attempt.untrusted = X509_STORE_CTX_get_num_untrusted(ctx.get());
  const STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
  for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) {
    attempt.chain.push_back(Share(sk_X509_value(chain, i)));
  }
  ERR_clear_error();
  return attempt;
}

Result PathVerifier::Impl::Validate(X509* cert, const std::vector<X509*>& extra,
                                    const RuleOptions& rules, Nesting& nesting, Budget& budget,
                                    X509Ptr& anchor) {
  std::vector<X509*> pool = extra;
  for (const OpenSslCert& known : params_.untrusted) {
    if (!Contains(pool, known.Native())) pool.push_back(Mutable(known));
  }
  // Each candidate is validated alone: its anchor the only trusted certificate, its
  // intermediates the only others.
  bool found = false;
  bool tried = false;
  Result best;
  auto judge = [&](const std::vector<X509*>& candidate) {
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                  &X509_STORE_free);
    CertStack intermediates(sk_X509_new_null());
    if (!store || !intermediates || X509_STORE_add_cert(store.get(), candidate.back()) != 1) {
      throw std::bad_alloc();
    }
    X509_STORE_set_verify_cb(store.get(), &Impl::VerifyCallback);
    for (std::size_t i = 1; i + 1 < candidate.size(); ++i) {
      if (sk_X509_push(intermediates.get(), Share(candidate[i]).release()) <= 0) {
        throw std::bad_alloc();
      }
    }
    const Attempt attempt = RunLibcrypto(cert, store.get(), intermediates.get(), true);
    Result result = Conclude(attempt, cert, rules, nesting, budget, anchor);
    if (result.verdict != Verdict::kInvalid) {
      best = std::move(result);
      found = true;
      return true;
    }
    if (!tried || Rank(result.problem) > Rank(best.problem)) best = std::move(result);
    tried = true;
    return false;
  };
  std::vector<X509*> path{cert};
  if (IsAnchor(cert)) judge(path);
  if (!found) Extend(path, pool, budget, judge);
  if (found) return best;
  if (budget.exhausted) {
    Result result;
    result.revocation_checked = params_.check_revocation;
    result.path.push_back(Describe(cert));
    result.problem.code = ProblemCode::kBudgetExhausted;
    result.problem.value = budget.used;
    result.problem.limit = kSignatureBudget;
    return result;
  }
  if (tried) return best;
  // No candidate reached a trust anchor: libcrypto's own search says how far it got.
  CertStack untrusted(sk_X509_new_null());
  if (!untrusted) throw std::bad_alloc();
  for (X509* known : pool) {
    if (sk_X509_push(untrusted.get(), Share(known).release()) <= 0) throw std::bad_alloc();
  }
  return Conclude(RunLibcrypto(cert, store_, untrusted.get(), false), cert, rules, nesting, budget,
                  anchor);
}

Result PathVerifier::Impl::Conclude(const Attempt& attempt, X509* cert, const RuleOptions& rules,
                                    Nesting& nesting, Budget& budget, X509Ptr& anchor) {
  const int count = static_cast<int>(attempt.chain.size());
  Result result;
  result.revocation_checked = params_.check_revocation;
  for (int i = 0; i < count; ++i) {
    result.path.push_back(Describe(attempt.chain[static_cast<std::size_t>(i)].get()));
    result.path.back().trust_anchor = i >= attempt.untrusted && i == count - 1;
  }
  if (result.path.empty()) result.path.push_back(Describe(cert));

  if (!attempt.valid) {
    result.verdict = Verdict::kInvalid;
    result.concerns =
        attempt.error_depth >= 0 && attempt.error_depth < static_cast<int>(result.path.size())
            ? attempt.error_depth
            : static_cast<int>(result.path.size()) - 1;
    const PathCertificate& concerned = result.path[static_cast<std::size_t>(result.concerns)];
    Problem& problem = result.problem;
    problem.depth = result.concerns;
    if (attempt.error == X509_V_ERR_CERT_HAS_EXPIRED) {
      problem.code = ProblemCode::kExpired;
      problem.value = concerned.not_after;
    } else if (attempt.error == X509_V_ERR_CERT_NOT_YET_VALID) {
      problem.code = ProblemCode::kNotYetValid;
      problem.value = concerned.not_before;
    } else if (const std::string repeated = RepeatedExtension(
                   static_cast<std::size_t>(result.concerns) < attempt.chain.size()
                       ? attempt.chain[static_cast<std::size_t>(result.concerns)].get()
                       : cert);
               !repeated.empty() &&
               (attempt.error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
                attempt.error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT)) {
      // libcrypto's words for it would send the user looking for a missing issuer.
      problem.code = ProblemCode::kExtensionRepeated;
      problem.detail = repeated;
    } else {
      problem.code = ProblemCode::kLibcrypto;
      problem.value = attempt.error;
      problem.detail = X509_verify_cert_error_string(attempt.error);
    }
    return result;
  }
  std::vector<X509*> chain;
  for (const X509Ptr& known : attempt.chain) chain.push_back(known.get());
  std::vector<Problem> broken = CheckPath(chain, rules);
  if (!broken.empty()) {
    // Every rule the path breaks, the most severe reported.
    SortBySeverity(broken);
    result.verdict = Verdict::kInvalid;
    result.problem = broken.front();
    result.concerns =
        result.problem.depth >= 0 && result.problem.depth < count ? result.problem.depth : 0;
    result.problems = std::move(broken);
    return result;
  }
  anchor = Share(chain.back());

  const int last = count - 1;
  if (params_.check_revocation) {
    // Each certificate but the anchor, asked of the CRLs now that the path is known.
    std::vector<Serial> serials;
    serials.reserve(static_cast<std::size_t>(last));
    for (int i = 0; i < last; ++i) serials.push_back(SerialOf(chain[static_cast<std::size_t>(i)]));
    // A CRL signer's path checked meanwhile asks of its own serials, then these again.
    const std::vector<Serial>* outer = path_serials_;
    path_serials_ = &serials;
    try {
      for (int i = 0; i < last; ++i) {
        StatusOf(chain[static_cast<std::size_t>(i)], chain[static_cast<std::size_t>(i) + 1],
                 chain.back(), nesting, budget, result.path[static_cast<std::size_t>(i)]);
      }
    } catch (const std::exception& e) {
      Fail(result, last, e.what());
    } catch (const OstrelException& e) {
      Fail(result, last, DetailOf(e));
    } catch (...) {
      path_serials_ = outer;
      throw;
    }
    path_serials_ = outer;
    for (int i = 0; i < last; ++i) {
      const PathCertificate& entry = result.path[static_cast<std::size_t>(i)];
      if (entry.revocation != Revocation::kRevoked) continue;
      result.verdict = Verdict::kRevoked;
      result.concerns = i;
      result.problem.code = ProblemCode::kRevoked;
      result.problem.depth = i;
      result.problem.value = entry.revocation_date;
      result.problem.limit = entry.reason_code;
      return result;
    }
    for (int i = 0; i < last; ++i) {
      const PathCertificate& entry = result.path[static_cast<std::size_t>(i)];
      if (entry.revocation == Revocation::kGood) continue;
      result.verdict = Verdict::kUnknown;
      result.concerns = i;
      result.problem = entry.note;
      if (result.problem.code == ProblemCode::kNone) {
        result.problem.code = ProblemCode::kStatusNotDetermined;
      }
      result.problem.depth = i;
      return result;
    }
  }
  result.verdict = Verdict::kOk;
  result.concerns = 0;
  return result;
}

void PathVerifier::Impl::StatusOf(X509* cert, X509* issuer, X509* anchor, Nesting& nesting,
                                  Budget& budget, PathCertificate& out) {
  std::vector<DistributionPoint> points;
  ProblemCode why = ProblemCode::kNone;
  if (!ReadDistributionPoints(cert, points, why)) {
    out.revocation = Revocation::kUnknown;
    out.note.code = why;
    return;
  }
  const std::string serial = SerialText(X509_get0_serialNumber(cert));
  const Serial key = SerialOf(cert);
  unsigned covered = 0;
  Shortfall shortfall;
  std::vector<const CrlState*> used;
  for (const std::unique_ptr<CrlState>& owned : crls_) {
    CrlState& crl = *owned;
    for (const DistributionPoint& point : points) {
      const CrlSelection selection = SelectCrl(crl.View(), cert, point, params_.time);
      if (!selection.from_issuer) continue;
      if (selection.problem.code != ProblemCode::kNone) {
        shortfall.Note(selection.problem);
        continue;
      }
      X509* signer = Usable(crl, issuer, anchor, nesting, budget, shortfall);
      if (signer == nullptr) continue;
      if (selection.stale) {
        // An out-of-date CRL determines nothing, but a revocation it lists (other than a
        // hold) is final all the same.
        const Listed listed = Lookup(crl, cert, key, serial);
        if (listed.entry.IsRevoked() &&
            listed.entry.reasonCode != X509CRLEntry::REASONCODE_CERTIFICATION_HOLD) {
          out.revocation = Revocation::kRevoked;
          out.revocation_date = listed.seconds;
          out.reason_code = listed.entry.reasonCode;
          out.note = CrlProblem(ProblemCode::kListedInStaleCrl, crl.label);
          out.crls.push_back(AnswerOf(crl));
          return;
        }
        Problem stale_problem = CrlProblem(ProblemCode::kCrlOutOfDate, crl.label);
        stale_problem.value = crl.facts.next_update;
        shortfall.Note(std::move(stale_problem));
        continue;
      }
      CrlState* delta = DeltaFor(crl, signer, budget);
      const Listed complete = Lookup(crl, cert, key, serial);
      const Listed from_delta = delta != nullptr ? Lookup(*delta, cert, key, serial) : Listed();
      const Listed& effective =
          DeltaEntryHolds(complete.entry, from_delta.entry) ? from_delta : complete;
      if (effective.entry.IsRevoked()) {
        out.revocation = Revocation::kRevoked;
        out.revocation_date = effective.seconds;
        out.reason_code = effective.entry.reasonCode;
        out.crls.push_back(AnswerOf(crl));
        if (delta != nullptr) out.crls.push_back(AnswerOf(*delta));
        return;
      }
      covered |= ReasonsCovered(point, crl.facts);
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
        out.note = CrlProblem(ProblemCode::kCrlWithoutNextUpdate, crl->label);
      }
    }
    return;
  }
  out.revocation = Revocation::kUnknown;
  out.crls.clear();
  if (covered != 0) {
    out.note.code = ProblemCode::kReasonsUncovered;
    out.note.value = kAllReasons & ~covered;
  } else if (shortfall.problem.code != ProblemCode::kNone) {
    out.note = shortfall.problem;
  } else {
    out.note.code = ProblemCode::kNoCrl;
    for (const DistributionPoint& point : points) {
      const GENERAL_NAMES* issuers = point.crl_issuer.get();
      std::string name;
      for (int i = 0; issuers != nullptr && i < sk_GENERAL_NAME_num(issuers); ++i) {
        const GENERAL_NAME* general = sk_GENERAL_NAME_value(issuers, i);
        if (general->type == GEN_DIRNAME) name = NameText(general->d.directoryName);
      }
      if (issuers == nullptr) name = NameText(X509_get_issuer_name(cert));
      bool known = false;
      for (const std::string& listed : out.note.names) known = known || listed == name;
      if (!name.empty() && !known) out.note.names.push_back(name);
    }
  }
}

X509* PathVerifier::Impl::Usable(CrlState& crl, X509* issuer, X509* anchor, Nesting& nesting,
                                 Budget& budget, Shortfall& shortfall) {
  const std::string& label = crl.label;
  EVP_PKEY* issuer_key = X509_get0_pubkey(issuer);
  if (!crl.loaded && crl.crl.GetEntryCount() >= kCheckAside && issuer_key != nullptr &&
      crl.signatures.empty() && budget.used < kSignatureBudget &&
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
    ++budget.used;
    crl.signatures.emplace_back(Share(issuer), verified.get());
  }
  ERR_clear_error();
  Problem why;
  X509* signer = SignerOf(crl, issuer, anchor, nesting, budget, why);
  if (signer == nullptr) {
    why.crl = label;
    shortfall.Note(std::move(why));
    return nullptr;
  }
  if (!LoadEntries(crl)) {
    Problem problem = CrlProblem(crl.entries_problem, label);
    problem.detail = crl.entries_detail;
    shortfall.Note(std::move(problem));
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
    for (X509* stored : StoredNamed(name)) add(stored);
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
    CertStack stored(
        X509_STORE_CTX_get1_certs(ctx.get(), const_cast<X509_NAME*>(X509_get_subject_name(cert))));
    for (int i = 0; stored && i < sk_X509_num(stored.get()); ++i) {
      found = found || X509_cmp(sk_X509_value(stored.get(), i), cert) == 0;
    }
  }
  ERR_clear_error();
  return found;
}

X509* PathVerifier::Impl::SignerOf(CrlState& crl, X509* issuer, X509* anchor, Nesting& nesting,
                                   Budget& budget, Problem& why) {
  // An index is believed only from the signer it records (none: from nobody).
  std::vector<X509*> candidates;
  if (!crl.index) {
    candidates = CandidatesNamed(crl.Issuer(), issuer);
  } else if (crl.index_signer &&
             X509_NAME_cmp(X509_get_subject_name(crl.index_signer.get()), crl.Issuer()) == 0) {
    candidates.push_back(crl.index_signer.get());
  }
  // The candidate that got furthest is reported, the last of those that got as far.
  auto note = [&](ProblemCode code, const std::string& name) {
    Problem problem;
    problem.code = code;
    problem.names = {name};
    if (Rank(problem) < Rank(why)) return;
    why = std::move(problem);
  };
  note(ProblemCode::kCrlIssuerUnknown, NameText(crl.Issuer()));
  for (X509* candidate : candidates) {
    const std::string name = NameText(X509_get_subject_name(candidate));
    const ASN1_OCTET_STRING* key_id = X509_get0_subject_key_id(candidate);
    if (!crl.facts.authority_key_id.empty() && key_id != nullptr &&
        crl.facts.authority_key_id !=
            std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(key_id)),
                        static_cast<std::size_t>(ASN1_STRING_length(key_id)))) {
      note(ProblemCode::kCrlAkiMismatch, name);
      continue;
    }
    const Check check = SignatureVerifies(crl, candidate, budget);
    if (check == Check::kNoBudget) {
      why = Problem();
      why.code = ProblemCode::kBudgetExhausted;
      why.value = budget.used;
      why.limit = kSignatureBudget;
      return nullptr;  // nothing more can be checked
    }
    if (check == Check::kFailed) {
      note(ProblemCode::kCrlSignatureFails, name);
      continue;
    }
    if (!AllowsCrlSign(candidate)) {
      note(ProblemCode::kCrlSignerCannotSignCrls, name);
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
      note(ProblemCode::kCrlSignersNestTooDeep, name);
      continue;
    }
    X509Ptr signer_anchor;
    Result signer = SignerPath(candidate, nesting, budget, signer_anchor);
    if (signer.verdict != Verdict::kOk) {
      note(ProblemCode::kCrlSignerNotValid, name);
      if (why.code == ProblemCode::kCrlSignerNotValid && why.names.front() == name) {
        why.value = static_cast<long long>(signer.verdict);
        if (signer.concerns > 0) {
          why.detail = signer.path[static_cast<std::size_t>(signer.concerns)].subject;
        }
        why.cause = std::make_shared<const Problem>(std::move(signer.problem));
      }
      continue;
    }
    if (!signer_anchor || (anchor != nullptr && X509_cmp(signer_anchor.get(), anchor) != 0)) {
      note(ProblemCode::kCrlSignerOtherAnchor, name);
      continue;
    }
    return candidate;
  }
  return nullptr;
}

Result PathVerifier::Impl::SignerPath(X509* signer, Nesting& nesting, Budget& budget,
                                      X509Ptr& anchor) {
  // The path of a CRL signer met first (not inside another signer's path) is the same for
  // every certificate: it is validated once and then served from the cache.
  const bool outermost = nesting.signers.empty();
  if (outermost) {
    for (const auto& [known, outcome] : signer_paths_) {
      if (X509_cmp(known.get(), signer) != 0) continue;
      if (outcome.anchor) anchor = Share(outcome.anchor.get());
      return outcome.result;
    }
  }
  // A CRL signer's path is held to RFC 5280's rules only: neither what is asked of the leaf
  // (peer name, purpose, key usage) nor the Web PKI's rules on TLS leaves apply to it.
  RuleOptions signer_rules;
  signer_rules.profile = Profile::kRfc5280;
  nesting.signers.push_back(signer);
  Result result = Validate(signer, {}, signer_rules, nesting, budget, anchor);
  nesting.signers.pop_back();
  if (outermost && !budget.exhausted) {  // an answer cut short by the budget is not kept
    SignerOutcome outcome{result, anchor ? Share(anchor.get()) : X509Ptr()};
    signer_paths_.emplace_back(Share(signer), std::move(outcome));
  }
  return result;
}

PathVerifier::Impl::Check PathVerifier::Impl::SignatureVerifies(CrlState& crl, X509* signer,
                                                                Budget& budget) {
  for (const auto& [known, verified] : crl.signatures) {
    if (X509_cmp(known.get(), signer) == 0) return verified ? Check::kVerified : Check::kFailed;
  }
  // The index's entries stand for a CRL its writer verified with the signer it records.
  if (crl.index) {
    return crl.index_signer && X509_cmp(crl.index_signer.get(), signer) == 0 ? Check::kVerified
                                                                             : Check::kFailed;
  }
  // A CRL's signature is checked once for the verifier's life, and counts once.
  if (budget.used >= kSignatureBudget) {
    budget.exhausted = true;
    return Check::kNoBudget;
  }
  ++budget.used;
  EVP_PKEY* key = X509_get0_pubkey(signer);
  const bool verified = key != nullptr && crl.crl.VerifySignature(key);
  ERR_clear_error();
  crl.signatures.emplace_back(Share(signer), verified);
  return verified ? Check::kVerified : Check::kFailed;
}

CrlState* PathVerifier::Impl::DeltaFor(CrlState& complete, X509* signer, Budget& budget) {
  CrlState* best = nullptr;
  for (const std::unique_ptr<CrlState>& owned : crls_) {
    CrlState& delta = *owned;
    if (!DeltaApplies(complete.View(), delta.View(), params_.time)) continue;
    if (SignatureVerifies(delta, signer, budget) != Check::kVerified || !LoadEntries(delta)) {
      continue;
    }
    if (best == nullptr ||
        ASN1_INTEGER_cmp(delta.facts.number.get(), best->facts.number.get()) > 0) {
      best = &delta;
    }
  }
  return best;
}

bool PathVerifier::Impl::LoadEntries(CrlState& crl) {
  if (crl.loaded && crl.partial && crl.entries_problem == ProblemCode::kNone) {
    bool covered = path_serials_ != nullptr;
    for (std::size_t i = 0; covered && i < path_serials_->size(); ++i) {
      const Serial& asked = (*path_serials_)[i];
      covered = Holds(crl.wanted, asked.bytes.data(), asked.bytes.size(), asked.negative);
    }
    if (!covered) {
      // Asked of serials it was not read for: read again, whole.
      crl.loaded = false;
      crl.partial = false;
      crl.whole = true;
      crl.wanted.clear();
      crl.stores.clear();
    }
  }
  if (crl.loaded) return crl.entries_problem == ProblemCode::kNone;
  crl.loaded = true;
  if (crl.index) return LoadIndexEntries(crl);
  return params_.entry_store ? LoadStoreEntries(crl) : LoadRawEntries(crl);
}

IssuerEntries& PathVerifier::Impl::AddSection(CrlState& crl, const std::string& key) {
  auto entries = std::make_unique<IssuerEntries>();
  if (!key.empty()) {
    const auto* at = reinterpret_cast<const unsigned char*>(key.data());
    entries->names.reset(d2i_GENERAL_NAMES(nullptr, &at, static_cast<long>(key.size())));
    if (entries->names == nullptr) {
      ERR_clear_error();
      crl.entries_problem = ProblemCode::kCrlEntryIssuerUnreadable;
      entries->names.reset(sk_GENERAL_NAME_new_null());
    }
  }
  crl.stores.push_back(std::move(entries));
  return *crl.stores.back();
}

// The entries as the list encodes them, serial bytes and seconds, into a compact store per
// certificate issuer (by the DER of its certificateIssuer GeneralNames, "" for the CRL
// issuer's own); for a large CRL asked about a path, only the entries of the path's serials.
bool PathVerifier::Impl::LoadRawEntries(CrlState& crl) {
  Progress* progress = params_.progress;
  const int count = crl.crl.GetEntryCount();
  if (progress != nullptr) progress->OnBegin(count);
  crl.partial = !crl.whole && path_serials_ != nullptr &&
                static_cast<std::size_t>(count) >= params_.path_serials_from;
  if (crl.partial) crl.wanted = *path_serials_;
  std::vector<std::pair<std::string, crlindex::CompactX509CRLEntries*>> sections;
  crlindex::CompactX509CRLEntries* store = &AddSection(crl, "").store;
  sections.emplace_back("", store);
  // A direct CRL's entries are all its issuer's: room for them in one go, at the length
  // of the first serial.
  bool reserved = crl.partial || crl.facts.indirect;
  bool unknown_critical = false;
  int counter = 0;
  std::vector<unsigned char> scratch;
  try {
    crl.crl.GetRawEntries(
        [&](const crl_reader::RawEntry& entry, const crl_reader::EntryFacts& facts) {
          if (facts.has_issuer) {
            store = nullptr;
            for (const auto& [issuer, known] : sections) {
              if (issuer == facts.issuer) store = known;
            }
            if (store == nullptr) {
              store = &AddSection(crl, facts.issuer).store;
              sections.emplace_back(facts.issuer, store);
            }
          }
          unknown_critical = unknown_critical || facts.unknown_critical;
          if (progress != nullptr) progress->OnRun(counter);
          ++counter;
          const unsigned char* bytes = nullptr;
          std::size_t length = 0;
          bool negative = false;
          crl_reader::SerialMagnitude(entry.serial, entry.serial_size, scratch, bytes, length,
                                      negative);
          if (crl.partial && !Holds(crl.wanted, bytes, length, negative)) return;
          if (!reserved) {
            store->Reserve(static_cast<std::size_t>(count), length);
            reserved = true;
          }
          store->AddRaw(bytes, length, negative, entry.seconds, entry.reason, FlagsOf(facts));
        });
    for (const auto& section : sections) section.second->AddFinal();
  } catch (const OstrelException& e) {
    return RefuseEntries(crl, e, progress);
  }
  if (unknown_critical) crl.entries_problem = ProblemCode::kCrlEntryUnknownCritical;
  if (progress != nullptr) progress->OnEnd();
  if (crl.entries_problem != ProblemCode::kNone) crl.stores.clear();
  return crl.entries_problem == ProblemCode::kNone;
}

// The entries through the library's interface, into the stores entry_store makes.
bool PathVerifier::Impl::LoadStoreEntries(CrlState& crl) {
  Progress* progress = params_.progress;
  if (progress != nullptr) progress->OnBegin(crl.crl.GetEntryCount());
  std::vector<std::unique_ptr<ReportingStore>> reporting;
  int counter = 0;
  try {
    const OpenSslCrl::EntryScan scan =
        crl.crl.GetEntriesByIssuer([&](const std::string& key) -> X509CRLEntries& {
          IssuerEntries& entries = AddSection(crl, key);
          entries.chosen = params_.entry_store();
          entries.lookup = entries.chosen.get();
          X509CRLEntries* store = entries.lookup;
          if (progress != nullptr) {
            reporting.push_back(std::make_unique<ReportingStore>(*store, progress, counter));
            store = reporting.back().get();
          }
          return *store;
        });
    if (scan.unknown_critical) {
      crl.entries_problem = ProblemCode::kCrlEntryUnknownCritical;
    }
  } catch (const OstrelException& e) {
    return RefuseEntries(crl, e, progress);
  }
  if (progress != nullptr) progress->OnEnd();
  if (crl.entries_problem != ProblemCode::kNone) crl.stores.clear();
  return crl.entries_problem == ProblemCode::kNone;
}

// An index's sections serve as its entries, judged as the CRL's would be: an unreadable
// certificate issuer or an entry with an unknown critical extension (which the section's
// flags show) refuses them all.
bool PathVerifier::Impl::LoadIndexEntries(CrlState& crl) {
  crlindex::CrlIndexFile& index = *crl.index;
  for (std::size_t i = 0; i < index.SectionCount(); ++i) {
    auto entries = std::make_unique<IssuerEntries>();
    const std::vector<unsigned char>& key = index.SectionIssuer(i);
    if (!key.empty()) {
      const unsigned char* at = key.data();
      entries->names.reset(d2i_GENERAL_NAMES(nullptr, &at, static_cast<long>(key.size())));
      if (entries->names == nullptr) {
        ERR_clear_error();
        crl.entries_problem = ProblemCode::kCrlEntryIssuerUnreadable;
      }
    }
    if ((index.Section(i).Flags() & crlindex::EntryFlags::kUnknownCritical) != 0) {
      crl.entries_problem = ProblemCode::kCrlEntryUnknownCritical;
    }
    entries->lookup = &index.Section(i);
    crl.stores.push_back(std::move(entries));
  }
  if (crl.entries_problem != ProblemCode::kNone) crl.stores.clear();
  return crl.entries_problem == ProblemCode::kNone;
}

Listed PathVerifier::Impl::Lookup(CrlState& crl, const X509* cert, const Serial& key,
                                  const std::string& serial) {
  // A CRL read for other serials knows nothing of this one: no answer rather than a miss.
  if (crl.partial && !Holds(crl.wanted, key.bytes.data(), key.bytes.size(), key.negative)) {
    throw std::logic_error(crl.label + ": entries not loaded for serial " + serial);
  }
  const X509_NAME* issuer = X509_get_issuer_name(cert);
  const bool own = X509_NAME_cmp(crl.Issuer(), issuer) == 0;
  Listed found;
  for (const std::unique_ptr<IssuerEntries>& entries : crl.stores) {
    const bool applies =
        entries->names == nullptr ? own : NamesHoldDirectoryName(entries->names.get(), issuer);
    if (!applies) continue;
    Listed listed = FindIn(*entries->lookup, key, serial);
    if (listed.entry.Empty()) continue;
    if (found.entry.Empty() || listed.entry.IsRevoked()) found = std::move(listed);
  }
  return found;
}

PathVerifier::PathVerifier(VerifyParams params)
    : impl_(std::make_unique<Impl>(std::move(params))) {}
PathVerifier::~PathVerifier() = default;

Result PathVerifier::Verify(const OpenSslCert& cert, const std::vector<OpenSslCert>& chain) {
  Result result = impl_->Verify(cert, chain);
  // Where only one problem was found, it is the list.
  if (result.verdict != Verdict::kOk && result.problems.empty()) {
    result.problems.push_back(result.problem);
  }
  return result;
}

Problem PathVerifier::CrlIssuerProblem(const OpenSslCrl& crl) {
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

}  // namespace pki
}  // namespace ostrel
