// Revocation per certificate of a validated path: the CRLs that answer, their signers'
// trust, delta pairing and the lookups in the entries, loaded once per CRL.

#include "pki/revocation.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <future>
#include <map>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Values.h"
#include "crlindex/compact_store.h"
#include "openssl/crl_loader.h"
#include "openssl/openssl_support.h"
#include "pki/crl_scope.h"
#include "pki/crl_selection.h"

namespace ostrel {
namespace pki {
namespace {

using OstrelSDK::Common::Date;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

// For CRLs of at least this many entries, the signature is checked with the key of the
// certificate's issuer on another thread while the entries load.
constexpr int kCheckAside = 50000;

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

// The entries of one certificate issuer in a CRL: a store the CRL loader filled (the
// tool's compact store, or one VerifyParams::entry_store made), or a section of a CRL
// index.
struct IssuerEntries {
  GeneralNamesPtr names;                  // null: the entries of the CRL issuer itself
  std::unique_ptr<X509CRLEntries> store;  // the loaded store; null for an index's section
  X509CRLEntries* lookup = nullptr;       // where Find is asked
};

// A certificate's serial as the compact store keys it: the magnitude's bytes (as the
// normal-form text has digit pairs) and the sign.
struct Serial {
  std::vector<unsigned char> bytes;
  bool negative = false;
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

bool Holds(const SerialSet& serials, const unsigned char* bytes, std::size_t length,
           bool negative) {
  return serials.Find(bytes, length, negative) != SerialSet::kNone;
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
  SerialSet wanted;
  // Read, the signed bytes hashed, and not yet stored: its stores are made once a signer
  // of the CRL verified (LoadEntries).
  std::unique_ptr<CrlLoader> pending;
  // For an index: the file (its sections are the entries) and the certificate it records
  // as the CRL's signer, the only one its entries are believed from. The CRL above is then
  // empty: the facts are those of the index's header.
  std::shared_ptr<crlindex::CrlIndexFile> index;
  X509Ptr index_signer;
  // The URL a source gave it for ("" for a CRL given), and whether the source was told
  // that it verified.
  std::string fetched_from;
  bool told = false;

  CrlView View() const { return CrlView{&facts, label, &profile_problems}; }
  const X509_NAME* Issuer() const { return facts.issuer.get(); }
};

// A load of crl's entries that failed on e (the loader has told the progress sink): the
// CRL keeps the problem and no entries. False, for the load to return.
bool RefuseEntries(CrlState& crl, const OstrelException& e) {
  crl.entries_problem = ProblemCode::kCrlEntryMalformed;
  crl.entries_detail = DetailOf(e);
  crl.stores.clear();
  return false;
}

// Takes the entries of one certificate issuer of crl, looked up in lookup (which store owns
// when the load made it): issuer is the DER of its GeneralNames, empty for the CRL
// issuer's own. An issuer that does not decode refuses the CRL's entries.
void AddIssuerEntries(CrlState& crl, const unsigned char* issuer, std::size_t size,
                      X509CRLEntries* lookup, std::unique_ptr<X509CRLEntries> store) {
  auto entries = std::make_unique<IssuerEntries>();
  if (size != 0) {
    entries->names.reset(d2i_GENERAL_NAMES(nullptr, &issuer, static_cast<long>(size)));
    if (entries->names == nullptr) crl.entries_problem = ProblemCode::kCrlEntryIssuerUnreadable;
  }
  entries->store = std::move(store);
  entries->lookup = lookup;
  crl.stores.push_back(std::move(entries));
}

// The end of a load of crl's entries, every issuer's taken: an entry's unknown critical
// extension refuses them (over an unreadable certificate issuer), and a refused CRL keeps
// none. True when they serve.
bool SettleEntries(CrlState& crl, bool unknown_critical) {
  if (unknown_critical) crl.entries_problem = ProblemCode::kCrlEntryUnknownCritical;
  if (crl.entries_problem != ProblemCode::kNone) crl.stores.clear();
  return crl.entries_problem == ProblemCode::kNone;
}

// Takes the sections the CRL loader made of crl's entries. True when they serve.
bool TakeSections(CrlState& crl, std::vector<CrlSection>& sections) {
  bool unknown_critical = false;
  for (CrlSection& section : sections) {
    unknown_critical = unknown_critical || section.unknown_critical;
    X509CRLEntries* lookup = section.store.get();
    AddIssuerEntries(crl, reinterpret_cast<const unsigned char*>(section.issuer.data()),
                     section.issuer.size(), lookup, std::move(section.store));
  }
  return SettleEntries(crl, unknown_critical);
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

// The most telling reason the sources gave no CRL that serves: the highest rank, and
// within a rank a URL that was asked over one of a scheme never asked (the first of
// those that got as far).
struct FetchShortfall {
  Problem problem;
  static int Weight(const Problem& why) {
    const bool unasked = why.code == ProblemCode::kCrlFetchFailed &&
                         why.value == static_cast<long long>(FetchFailure::kSchemeNotFetched);
    return 2 * Rank(why) + (unasked ? 0 : 1);
  }
  void Note(Problem why) {
    if (problem.code != ProblemCode::kNone && Weight(why) <= Weight(problem)) return;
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
void Fail(std::vector<PathCertificate>& out, int last, const std::string& what) {
  for (int i = 0; i < last; ++i) {
    PathCertificate& entry = out[static_cast<std::size_t>(i)];
    entry.revocation = Revocation::kUnknown;
    entry.crls.clear();
    entry.note = Problem();
    entry.note.code = ProblemCode::kRevocationFailure;
    entry.note.depth = i;
    entry.note.detail = what;
  }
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
  // An index a source gave is an entry of its cache.
  if (!state.fetched_from.empty() && state.index != nullptr) {
    answer.source = RevocationSource::kCrlCache;
  }
  return answer;
}

}  // namespace

class RevocationChecker::Impl {
 public:
  Impl(const std::vector<CrlInput>& crls, const std::vector<CrlIndexInput>& indexes,
       RevocationOptions options, TrustAnchors& anchors, std::vector<X509*> signers);

  void CheckPath(const CandidatePath& path, const SignerNesting& nesting, Budget& budget,
                 SignerValidator& validator, std::vector<PathCertificate>& out);
  Problem CrlIssuerProblem(const OpenSslCrl& crl, Budget& budget, SignerValidator& validator);

 private:
  // What one question asks with: the signers further out, the budget, the way to their
  // paths and the serials of the path asked about (null: none, for a CRL alone).
  struct Inquiry {
    const SignerNesting& nesting;
    Budget& budget;
    SignerValidator& validator;
    const SerialSet* serials;
  };
  enum class Check { kVerified, kFailed, kNoBudget };

  // What Decide found of the CRLs that determined a good status.
  struct Decision {
    std::vector<const CrlState*> complete;  // the complete CRLs that served
    bool delta = false;                     // a delta CRL was applied over one of them
  };

  void StatusOf(X509* cert, X509* issuer, X509* anchor, Inquiry& inquiry, PathCertificate& out);
  void Decide(X509* cert, X509* issuer, X509* anchor, Inquiry& inquiry,
              const std::vector<DistributionPoint>& points, PathCertificate& out,
              Decision& decision);
  bool Fetch(const std::vector<std::string>& urls, const X509* cert, const DistributionPoint* point,
             Inquiry& inquiry, FetchShortfall& fetching);
  void FetchDeltas(X509* cert, X509* issuer, X509* anchor, Inquiry& inquiry,
                   const std::vector<DistributionPoint>& points, PathCertificate& out,
                   Decision& decision, FetchShortfall& fetching);
  CrlState* AddCrl(const CrlInput& input);
  CrlState* AddIndex(const CrlIndexInput& input);
  void TellVerified(CrlState& crl, X509* signer);
  X509* Usable(CrlState& crl, X509* issuer, X509* anchor, Inquiry& inquiry, Shortfall& shortfall);
  X509* SignerOf(CrlState& crl, X509* issuer, X509* anchor, Inquiry& inquiry, Problem& why);
  std::vector<X509*> CandidatesNamed(const X509_NAME* name, X509* first);
  CrlState* DeltaFor(CrlState& complete, X509* signer, Inquiry& inquiry);
  Check SignatureVerifies(CrlState& crl, X509* signer, Budget& budget);
  bool LoadEntries(CrlState& crl, const SerialSet* serials);
  CrlLoadOptions LoadOptions(CrlState& crl, const SerialSet* serials);
  bool LoadCrlEntries(CrlState& crl, const SerialSet* serials);
  void ReadAhead(CrlState& crl, const SerialSet* serials);
  bool LoadIndexEntries(CrlState& crl);
  Listed Lookup(CrlState& crl, const X509* cert, const Serial& key, const std::string& serial);

  RevocationOptions options_;
  TrustAnchors& anchors_;
  std::vector<X509*> signers_;
  // Every CRL and index, given or from the source. Looped over by position: a signer's
  // path checked inside a loop may add more.
  std::vector<std::unique_ptr<CrlState>> crls_;
  // What the source gave for each URL asked: the CRLs it added, or why none.
  struct Fetched {
    Problem problem;
    std::vector<CrlState*> crls;
  };
  std::map<std::string, Fetched> fetched_;
};

RevocationChecker::Impl::Impl(const std::vector<CrlInput>& crls,
                              const std::vector<CrlIndexInput>& indexes, RevocationOptions options,
                              TrustAnchors& anchors, std::vector<X509*> signers)
    : options_(std::move(options)), anchors_(anchors), signers_(std::move(signers)) {
  ErrorQueueBoundary boundary;
  for (const CrlInput& input : crls) AddCrl(input);
  for (const CrlIndexInput& input : indexes) AddIndex(input);
}

CrlState* RevocationChecker::Impl::AddCrl(const CrlInput& input) {
  auto state = std::make_unique<CrlState>();
  state->label = input.label;
  state->crl = input.crl;
  state->facts = CrlFacts::FromCrl(state->crl.Native());
  state->profile_problems = CheckCrl(state->facts, options_.profile);
  crls_.push_back(std::move(state));
  return crls_.back().get();
}

CrlState* RevocationChecker::Impl::AddIndex(const CrlIndexInput& input) {
  const crlindex::CrlIndexInfo& info = input.index->Info();
  auto state = std::make_unique<CrlState>();
  state->label = input.label;
  state->index = input.index;
  try {
    state->facts = CrlFacts::FromIndex(info);
  } catch (const OstrelException& e) {
    OstrelException refused(OstrelException::CRLFORMAT);
    refused.AppendDetail(input.label + ": " + DetailOf(e));
    throw refused;
  }
  const unsigned char* at = info.signer.data();
  state->index_signer.reset(d2i_X509(nullptr, &at, static_cast<long>(info.signer.size())));
  state->profile_problems = CheckCrl(state->facts, options_.profile);
  crls_.push_back(std::move(state));
  return crls_.back().get();
}

void RevocationChecker::Impl::TellVerified(CrlState& crl, X509* signer) {
  if (crl.fetched_from.empty() || crl.index || crl.told || options_.source == nullptr) return;
  crl.told = true;
  options_.source->Verified(crl.fetched_from, crl.crl, signer);
}

void RevocationChecker::Impl::CheckPath(const CandidatePath& path, const SignerNesting& nesting,
                                        Budget& budget, SignerValidator& validator,
                                        std::vector<PathCertificate>& out) {
  ErrorQueueBoundary boundary;
  const int last = static_cast<int>(path.size()) - 1;
  // Each certificate but the anchor; a large CRL loaded now is read for these serials.
  SerialSet serials;
  for (int i = 0; i < last; ++i) {
    const Serial key = SerialOf(path[static_cast<std::size_t>(i)]);
    serials.Insert(key.bytes.data(), key.bytes.size(), key.negative);
  }
  Inquiry inquiry{nesting, budget, validator, &serials};
  try {
    for (int i = 0; i < last; ++i) {
      const auto at = static_cast<std::size_t>(i);
      StatusOf(path[at], path[at + 1], path.back(), inquiry, out[at]);
    }
  } catch (const std::exception& e) {
    Fail(out, last, e.what());
  } catch (const OstrelException& e) {
    Fail(out, last, DetailOf(e));
  }
}

Problem RevocationChecker::Impl::CrlIssuerProblem(const OpenSslCrl& crl, Budget& budget,
                                                  SignerValidator& validator) {
  ErrorQueueBoundary boundary;
  CrlState state;
  state.crl = crl;
  state.facts = CrlFacts::FromCrl(crl.Native());
  const SignerNesting top;
  Inquiry inquiry{top, budget, validator, nullptr};
  Problem why;
  const X509* signer = SignerOf(state, nullptr, nullptr, inquiry, why);
  return signer != nullptr ? Problem() : why;
}

void RevocationChecker::Impl::StatusOf(X509* cert, X509* issuer, X509* anchor, Inquiry& inquiry,
                                       PathCertificate& out) {
  std::vector<DistributionPoint> points;
  ProblemCode why = ProblemCode::kNone;
  if (!ReadDistributionPoints(cert, points, why)) {
    out.revocation = Revocation::kUnknown;
    out.note.code = why;
    return;
  }
  Decision decision;
  Decide(cert, issuer, anchor, inquiry, points, out, decision);
  if (options_.source == nullptr) return;
  FetchShortfall fetching;
  // Not determined by the CRLs at hand: those the distribution points name, one point at
  // a time until the status is known.
  for (const DistributionPoint& point : points) {
    if (out.revocation != Revocation::kUnknown) break;
    if (Fetch(UriNames(point.names.get()), cert, &point, inquiry, fetching)) {
      decision = Decision();
      Decide(cert, issuer, anchor, inquiry, points, out, decision);
    }
  }
  if (out.revocation == Revocation::kGood && !decision.delta) {
    FetchDeltas(cert, issuer, anchor, inquiry, points, out, decision, fetching);
  }
  // Why no CRL served, when what the sources gave (or failed to give) tells more than
  // the CRLs at hand do.
  if (out.revocation == Revocation::kUnknown && fetching.problem.code != ProblemCode::kNone &&
      (out.note.code == ProblemCode::kNoCrl || out.note.code == ProblemCode::kReasonsUncovered ||
       Rank(fetching.problem) > Rank(out.note))) {
    out.note = fetching.problem;
  }
}

void RevocationChecker::Impl::FetchDeltas(X509* cert, X509* issuer, X509* anchor, Inquiry& inquiry,
                                          const std::vector<DistributionPoint>& points,
                                          PathCertificate& out, Decision& decision,
                                          FetchShortfall& fetching) {
  // Where delta CRLs are published: the certificate's freshest CRL points, and those of
  // the complete CRLs that served.
  std::vector<std::string> urls;
  auto add = [&urls](std::vector<std::string> more) {
    for (std::string& url : more) {
      if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(std::move(url));
    }
  };
  add(FreshestCrlUris(cert));
  for (const CrlState* complete : decision.complete) add(complete->facts.freshest_uris);
  if (urls.empty()) return;
  FetchShortfall deltas;
  if (Fetch(urls, cert, nullptr, inquiry, deltas)) {
    decision = Decision();
    Decide(cert, issuer, anchor, inquiry, points, out, decision);
    if (out.revocation != Revocation::kGood || decision.delta) return;
  }
  // A delta CRL is published but none applies. One that a complete CRL at hand
  // supersedes (its CRL number at least the delta's) leaves the status as it is; one
  // that could not be had or used leaves it undetermined.
  Problem why = deltas.problem;
  for (const std::string& url : urls) {
    const auto known = fetched_.find(url);
    if (known == fetched_.end()) continue;
    for (const CrlState* delta : known->second.crls) {
      for (const CrlState* complete : decision.complete) {
        if (complete->facts.number != nullptr && delta->facts.number != nullptr &&
            ASN1_INTEGER_cmp(delta->facts.number.get(), complete->facts.number.get()) <= 0) {
          return;  // superseded
        }
      }
      Problem unused = CrlProblem(ProblemCode::kDeltaWithoutComplete, delta->label);
      if (!CurrentAt(delta->facts, options_.time)) {
        const bool early = delta->facts.this_update > options_.time;
        unused.code = early ? ProblemCode::kCrlNotYetValid : ProblemCode::kCrlOutOfDate;
        unused.value = early ? delta->facts.this_update : delta->facts.next_update;
      }
      if (why.code == ProblemCode::kNone || Rank(unused) > Rank(why)) why = unused;
    }
  }
  if (why.code == ProblemCode::kNone) return;
  // Only URLs of schemes never asked: said beside the status, which stands.
  if (why.code == ProblemCode::kCrlFetchFailed &&
      why.value == static_cast<long long>(FetchFailure::kSchemeNotFetched)) {
    if (out.note.code == ProblemCode::kNone) out.note = why;
    return;
  }
  out.revocation = Revocation::kUnknown;
  out.crls.clear();
  out.note = why;
  fetching.Note(why);
}

bool RevocationChecker::Impl::Fetch(const std::vector<std::string>& urls, const X509* cert,
                                    const DistributionPoint* point, Inquiry& inquiry,
                                    FetchShortfall& fetching) {
  // A CRL fetched from a certificate's distribution point that is not from the issuer
  // the point names answers nothing for it: said so, with the URL.
  auto check_issuer = [&](const std::string& url, const Fetched& record) {
    if (point == nullptr || record.crls.empty()) return;
    for (const CrlState* crl : record.crls) {
      if (CrlIssuerMatches(crl->facts, cert, *point)) return;
    }
    Problem other = CrlProblem(ProblemCode::kCrlFetchedOtherIssuer, url);
    other.names = {NameText(record.crls.front()->Issuer()), NameText(X509_get_issuer_name(cert))};
    if (point->crl_issuer != nullptr) {
      for (int i = 0; i < sk_GENERAL_NAME_num(point->crl_issuer.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(point->crl_issuer.get(), i);
        if (name->type == GEN_DIRNAME) other.names[1] = NameText(name->d.directoryName);
      }
    }
    other.urls = {url};
    fetching.Note(std::move(other));
  };
  for (const std::string& url : urls) {
    if (!IsFetchedScheme(url)) {
      fetching.Note(
          FetchProblem(ProblemCode::kCrlFetchFailed, url, FetchFailure::kSchemeNotFetched));
      continue;
    }
    const auto known = fetched_.find(url);
    if (known != fetched_.end()) {
      // Asked before: its CRLs are among those at hand already.
      if (known->second.problem.code != ProblemCode::kNone) {
        fetching.Note(known->second.problem);
        continue;
      }
      check_issuer(url, known->second);
      return false;
    }
    if (!inquiry.budget.TakeFetch()) {
      fetching.Note(FetchProblem(ProblemCode::kCrlFetchFailed, url, FetchFailure::kFetchLimit,
                                 inquiry.budget.FetchLimit()));
      return false;
    }
    CrlSourceAnswer answer = options_.source->ForDistributionPoint(url);
    Fetched& record = fetched_[url];
    for (const CrlInput& input : answer.crls) {
      CrlState* crl = AddCrl(input);
      crl->fetched_from = url;
      record.crls.push_back(crl);
    }
    for (const CrlIndexInput& input : answer.indexes) {
      try {
        CrlState* crl = AddIndex(input);
        crl->fetched_from = url;
        record.crls.push_back(crl);
      } catch (const OstrelException& e) {
        record.problem = CrlProblem(ProblemCode::kCrlMalformed, url);
        record.problem.detail = DetailOf(e);
      }
    }
    if (record.crls.empty()) {
      if (record.problem.code == ProblemCode::kNone) {
        record.problem =
            answer.problem.code != ProblemCode::kNone
                ? answer.problem
                : FetchProblem(ProblemCode::kCrlFetchFailed, url, FetchFailure::kOther);
      }
      fetching.Note(record.problem);
      continue;
    }
    check_issuer(url, record);
    return true;
  }
  return false;
}

void RevocationChecker::Impl::Decide(X509* cert, X509* issuer, X509* anchor, Inquiry& inquiry,
                                     const std::vector<DistributionPoint>& points,
                                     PathCertificate& out, Decision& decision) {
  out.revocation = Revocation::kNotChecked;
  out.revocation_date = 0;
  out.reason_code = -1;
  out.note = Problem();
  out.crls.clear();
  const std::string serial = SerialText(X509_get0_serialNumber(cert));
  const Serial key = SerialOf(cert);
  unsigned covered = 0;
  Shortfall shortfall;
  std::vector<const CrlState*> used;
  // By index: validating a CRL's signer (Usable) may fetch CRLs for its path, which join
  // crls_ while this loop runs.
  for (std::size_t at = 0; at < crls_.size(); ++at) {  // NOLINT(modernize-loop-convert)
    CrlState& crl = *crls_[at];
    for (const DistributionPoint& point : points) {
      const CrlSelection selection = SelectCrl(crl.View(), cert, point, options_.time);
      if (!selection.from_issuer) continue;
      if (selection.problem.code != ProblemCode::kNone) {
        shortfall.Note(selection.problem);
        continue;
      }
      X509* signer = Usable(crl, issuer, anchor, inquiry, shortfall);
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
      // Verified and current: what a source may keep.
      TellVerified(crl, signer);
      CrlState* delta = DeltaFor(crl, signer, inquiry);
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
      decision.delta = decision.delta || delta != nullptr;
    }
  }
  if ((covered & kAllReasons) == kAllReasons) {
    out.revocation = Revocation::kGood;
    decision.complete = used;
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
      // Where the CRLs are published, for the words to point at.
      for (std::string& uri : UriNames(point.names.get())) {
        if (std::find(out.note.urls.begin(), out.note.urls.end(), uri) == out.note.urls.end()) {
          out.note.urls.push_back(std::move(uri));
        }
      }
    }
  }
}

X509* RevocationChecker::Impl::Usable(CrlState& crl, X509* issuer, X509* anchor, Inquiry& inquiry,
                                      Shortfall& shortfall) {
  Budget& budget = inquiry.budget;
  const std::string& label = crl.label;
  EVP_PKEY* issuer_key = X509_get0_pubkey(issuer);
  if (!crl.loaded && crl.crl.GetEntryCount() >= kCheckAside && issuer_key != nullptr &&
      crl.signatures.empty() && budget.Used() < budget.Limit() &&
      X509_NAME_cmp(X509_get_subject_name(issuer), crl.Issuer()) == 0) {
    if (!options_.entry_store) {
      // One pass reads the entries and hashes the signed bytes beside them (on another
      // thread, over the very bytes read); the signature is then checked from that hash,
      // whatever key it is asked of. Nothing is stored before a signer verifies.
      ReadAhead(crl, inquiry.serials);
    } else {
      // Both read the whole list: the signature with the likely signer's key on another
      // thread, the entries here (their memory stays this thread's). Entries loaded for
      // a CRL that proves untrusted are never looked at.
      std::future<bool> verified = std::async(std::launch::async, [&crl, issuer_key] {
        ErrorQueueBoundary boundary;  // that thread's own queue
        return crl.crl.VerifySignature(issuer_key);
      });
      LoadEntries(crl, inquiry.serials);
      budget.Take();
      crl.signatures.emplace_back(Share(issuer), verified.get());
    }
  }
  Problem why;
  X509* signer = SignerOf(crl, issuer, anchor, inquiry, why);
  if (signer == nullptr) {
    why.crl = label;
    shortfall.Note(std::move(why));
    return nullptr;
  }
  if (!LoadEntries(crl, inquiry.serials)) {
    Problem problem = CrlProblem(crl.entries_problem, label);
    problem.detail = crl.entries_detail;
    shortfall.Note(std::move(problem));
    return nullptr;
  }
  return signer;
}

std::vector<X509*> RevocationChecker::Impl::CandidatesNamed(const X509_NAME* name, X509* first) {
  std::vector<X509*> found;
  auto add = [&](X509* cert) {
    if (X509_NAME_cmp(X509_get_subject_name(cert), name) == 0 && !Contains(found, cert)) {
      found.push_back(cert);
    }
  };
  if (first != nullptr) add(first);
  for (X509* cert : signers_) add(cert);
  for (X509* anchor : anchors_.Named(name)) add(anchor);
  return found;
}

X509* RevocationChecker::Impl::SignerOf(CrlState& crl, X509* issuer, X509* anchor, Inquiry& inquiry,
                                        Problem& why) {
  Budget& budget = inquiry.budget;
  const SignerNesting& nesting = inquiry.nesting;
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
      why = budget.ExhaustedProblem();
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
        (anchor != nullptr ? X509_cmp(candidate, anchor) == 0 : anchors_.Holds(candidate)) ||
        Contains(nesting, candidate)) {
      // The certificate's issuer is on the path being validated; the trust anchor needs no
      // path; a CRL issuer whose own path is being validated further out vouches for its
      // certificates there.
      return candidate;
    }
    if (static_cast<int>(nesting.size()) >= kMaxSignerNesting) {
      note(ProblemCode::kCrlSignersNestTooDeep, name);
      continue;
    }
    SignerPath signer = inquiry.validator.ValidateSigner(candidate, nesting, budget);
    if (signer.verdict != Verdict::kOk) {
      note(ProblemCode::kCrlSignerNotValid, name);
      if (why.code == ProblemCode::kCrlSignerNotValid && why.names.front() == name) {
        why.value = static_cast<long long>(signer.verdict);
        why.detail = signer.concerned;
        why.cause = std::make_shared<const Problem>(std::move(signer.problem));
      }
      continue;
    }
    if (!signer.anchor || (anchor != nullptr && X509_cmp(signer.anchor.get(), anchor) != 0)) {
      note(ProblemCode::kCrlSignerOtherAnchor, name);
      continue;
    }
    return candidate;
  }
  return nullptr;
}

RevocationChecker::Impl::Check RevocationChecker::Impl::SignatureVerifies(CrlState& crl,
                                                                          X509* signer,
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
  if (!budget.Take()) return Check::kNoBudget;
  EVP_PKEY* key = X509_get0_pubkey(signer);
  const bool verified = key != nullptr && crl.crl.VerifySignature(key);
  crl.signatures.emplace_back(Share(signer), verified);
  return verified ? Check::kVerified : Check::kFailed;
}

CrlState* RevocationChecker::Impl::DeltaFor(CrlState& complete, X509* signer, Inquiry& inquiry) {
  CrlState* best = nullptr;
  for (const std::unique_ptr<CrlState>& state : crls_) {
    CrlState& delta = *state;
    if (!DeltaApplies(complete.View(), delta.View(), options_.time)) continue;
    if (SignatureVerifies(delta, signer, inquiry.budget) != Check::kVerified ||
        !LoadEntries(delta, inquiry.serials)) {
      continue;
    }
    TellVerified(delta, signer);
    if (best == nullptr ||
        ASN1_INTEGER_cmp(delta.facts.number.get(), best->facts.number.get()) > 0) {
      best = &delta;
    }
  }
  return best;
}

bool RevocationChecker::Impl::LoadEntries(CrlState& crl, const SerialSet* serials) {
  if (crl.loaded && crl.partial && crl.entries_problem == ProblemCode::kNone) {
    bool covered = serials != nullptr;
    for (std::size_t i = 0; covered && i < serials->Size(); ++i) {
      const std::string_view bytes = serials->Bytes(i);
      covered = Holds(crl.wanted, reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), serials->Negative(i));
    }
    if (!covered) {
      // Asked of serials it was not read for: read again, whole.
      crl.loaded = false;
      crl.partial = false;
      crl.whole = true;
      crl.wanted = SerialSet();
      crl.stores.clear();
      crl.pending.reset();
    }
  }
  if (crl.pending) {
    // Read ahead: the stores now.
    const std::unique_ptr<CrlLoader> loader = std::move(crl.pending);
    std::vector<CrlSection> sections;
    try {
      sections = loader->Sections();
    } catch (const OstrelException& e) {
      return RefuseEntries(crl, e);
    }
    return TakeSections(crl, sections);
  }
  if (crl.loaded) return crl.entries_problem == ProblemCode::kNone;
  crl.loaded = true;
  return crl.index ? LoadIndexEntries(crl) : LoadCrlEntries(crl, serials);
}

// How the CRL loader reads crl's entries: as bytes and seconds into the compact store (for
// a large CRL asked about a path, only the entries of the path's serials), or into the
// stores entry_store makes.
CrlLoadOptions RevocationChecker::Impl::LoadOptions(CrlState& crl, const SerialSet* serials) {
  const int count = crl.crl.GetEntryCount();
  CrlLoadOptions load;
  load.progress = options_.progress;
  load.entry_count = count;
  if (options_.entry_store) {
    load.store_factory = options_.entry_store;
  } else {
    crl.partial = !crl.whole && serials != nullptr &&
                  static_cast<std::size_t>(count) >= options_.path_serials_from;
    if (crl.partial) {
      crl.wanted = *serials;
      load.only = &crl.wanted;
    }
    // A direct CRL's entries are all its issuer's: room for them in one go.
    load.reserve = crl.partial || crl.facts.indirect ? 0 : static_cast<std::size_t>(count);
  }
  return load;
}

// The entries through the CRL loader, each certificate issuer's apart.
bool RevocationChecker::Impl::LoadCrlEntries(CrlState& crl, const SerialSet* serials) {
  std::vector<CrlSection> sections;
  try {
    sections = LoadCrlSections(crl.crl, LoadOptions(crl, serials));
  } catch (const OstrelException& e) {
    return RefuseEntries(crl, e);
  }
  return TakeSections(crl, sections);
}

// The entries read by the pass that hashes the signed bytes (the CRL loader's Read), their
// stores left to LoadEntries; a malformed entry refuses them at once.
void RevocationChecker::Impl::ReadAhead(CrlState& crl, const SerialSet* serials) {
  crl.loaded = true;
  CrlLoadOptions load = LoadOptions(crl, serials);
  load.hash_signed_bytes = true;
  auto loader = std::make_unique<CrlLoader>(std::move(load));
  try {
    loader->Read(crl.crl);
  } catch (const OstrelException& e) {
    RefuseEntries(crl, e);
    return;
  }
  crl.pending = std::move(loader);
}

// An index's sections serve as its entries, judged as the CRL's would be: an unreadable
// certificate issuer or an entry with an unknown critical extension (which the section's
// flags show) refuses them all.
bool RevocationChecker::Impl::LoadIndexEntries(CrlState& crl) {
  crlindex::CrlIndexFile& index = *crl.index;
  bool unknown_critical = false;
  for (std::size_t i = 0; i < index.SectionCount(); ++i) {
    crlindex::MappedX509CRLEntries& section = index.Section(i);
    unknown_critical =
        unknown_critical || (section.Flags() & crlindex::EntryFlags::kUnknownCritical) != 0;
    const std::vector<unsigned char>& issuer = index.SectionIssuer(i);
    AddIssuerEntries(crl, issuer.data(), issuer.size(), &section, nullptr);
  }
  return SettleEntries(crl, unknown_critical);
}

Listed RevocationChecker::Impl::Lookup(CrlState& crl, const X509* cert, const Serial& key,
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

RevocationChecker::RevocationChecker(const std::vector<CrlInput>& crls,
                                     const std::vector<CrlIndexInput>& indexes,
                                     RevocationOptions options, TrustAnchors& anchors,
                                     std::vector<X509*> signers)
    : impl_(
          std::make_unique<Impl>(crls, indexes, std::move(options), anchors, std::move(signers))) {}
RevocationChecker::~RevocationChecker() = default;

void RevocationChecker::CheckPath(const CandidatePath& path, const SignerNesting& nesting,
                                  Budget& budget, SignerValidator& validator,
                                  std::vector<PathCertificate>& out) {
  impl_->CheckPath(path, nesting, budget, validator, out);
}

Problem RevocationChecker::CrlIssuerProblem(const OpenSslCrl& crl, Budget& budget,
                                            SignerValidator& validator) {
  return impl_->CrlIssuerProblem(crl, budget, validator);
}

}  // namespace pki
}  // namespace ostrel
