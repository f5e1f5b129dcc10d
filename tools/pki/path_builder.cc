// Depth-first path building within a signature budget and a depth bound.

#include "pki/path_builder.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "openssl/openssl_support.h"

namespace ostrel {
namespace pki {
namespace {

struct AkidFree {
  void operator()(AUTHORITY_KEYID* akid) const { AUTHORITY_KEYID_free(akid); }
};
struct AiaFree {
  void operator()(AUTHORITY_INFO_ACCESS* aia) const { AUTHORITY_INFO_ACCESS_free(aia); }
};

// How candidate's key identifier matches what cert's authority key identifier asks for:
// 0 the same key identifier, 1 nothing to compare (either has none), -1 another key or
// another issuer and serial.
int KeyIdMatch(X509* cert, X509* candidate) {
  std::unique_ptr<AUTHORITY_KEYID, AkidFree> akid(static_cast<AUTHORITY_KEYID*>(
      X509_get_ext_d2i(cert, NID_authority_key_identifier, nullptr, nullptr)));
  if (!akid) return 1;  // none, or one libcrypto refuses: the validator says so
  // Decodes candidate's extensions first: X509_check_akid compares what is decoded.
  const bool has_key_id = X509_get0_subject_key_id(candidate) != nullptr;
  if (X509_check_akid(candidate, akid.get()) != X509_V_OK) return -1;
  return akid->keyid != nullptr && has_key_id ? 0 : 1;
}

bool ValidAt(const X509* cert, std::time_t time) {
  // -1, 0 or 1 as the certificate's time is before, at or after time; -2 unreadable.
  const int from = ASN1_TIME_cmp_time_t(X509_get0_notBefore(cert), time);
  const int until = ASN1_TIME_cmp_time_t(X509_get0_notAfter(cert), time);
  return (from == -1 || from == 0) && (until == 0 || until == 1);
}

// The same CA: the same certificate, or the same subject with the same key.
bool SameCa(X509* a, X509* b) {
  if (X509_cmp(a, b) == 0) return true;
  if (X509_NAME_cmp(X509_get_subject_name(a), X509_get_subject_name(b)) != 0) return false;
  EVP_PKEY* key_a = X509_get0_pubkey(a);
  EVP_PKEY* key_b = X509_get0_pubkey(b);
  return key_a != nullptr && key_b != nullptr && EVP_PKEY_eq(key_a, key_b) == 1;
}

bool OnPath(const CandidatePath& path, X509* cert) {
  for (X509* known : path) {
    if (SameCa(known, cert)) return true;
  }
  return false;
}

std::string Hex(const ASN1_STRING* bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  const unsigned char* data = ASN1_STRING_get0_data(bytes);
  for (int i = 0; i < ASN1_STRING_length(bytes); ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

// The caIssuers URIs of cert's authorityInfoAccess, where its issuer may be fetched.
std::vector<std::string> CaIssuersUris(X509* cert) {
  std::vector<std::string> uris;
  std::unique_ptr<AUTHORITY_INFO_ACCESS, AiaFree> aia(static_cast<AUTHORITY_INFO_ACCESS*>(
      X509_get_ext_d2i(cert, NID_info_access, nullptr, nullptr)));
  for (int i = 0; aia && i < sk_ACCESS_DESCRIPTION_num(aia.get()); ++i) {
    const ACCESS_DESCRIPTION* access = sk_ACCESS_DESCRIPTION_value(aia.get(), i);
    if (OBJ_obj2nid(access->method) != NID_ad_ca_issuers) continue;
    if (access->location->type != GEN_URI) continue;
    const ASN1_IA5STRING* uri = access->location->d.uniformResourceIdentifier;
    uris.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                      static_cast<std::size_t>(ASN1_STRING_length(uri)));
  }
  return uris;
}

}  // namespace

bool Budget::Take() {
  if (used_ >= limit_) {
    exhausted_ = true;
    return false;
  }
  ++used_;
  return true;
}

bool Budget::TakeFetch() {
  if (fetches_ >= fetch_limit_) return false;
  ++fetches_;
  return true;
}

Problem Budget::ExhaustedProblem() const {
  Problem problem;
  problem.code = ProblemCode::kBudgetExhausted;
  problem.value = used_;
  problem.limit = limit_;
  return problem;
}

std::vector<X509*> IssuerCandidates(X509* cert, const std::vector<X509*>& pool, std::time_t time) {
  ErrorQueueBoundary boundary;
  struct Ranked {
    X509* cert;
    int key_id;
    bool valid;
  };
  std::vector<Ranked> ranked;
  const X509_NAME* issuer = X509_get_issuer_name(cert);
  for (X509* candidate : pool) {
    if (X509_NAME_cmp(X509_get_subject_name(candidate), issuer) != 0) continue;
    const int key_id = KeyIdMatch(cert, candidate);
    if (key_id < 0) continue;
    ranked.push_back({candidate, key_id, ValidAt(candidate, time)});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.key_id != b.key_id) return a.key_id < b.key_id;
    if (a.valid != b.valid) return a.valid;
    return ASN1_TIME_compare(X509_get0_notBefore(a.cert), X509_get0_notBefore(b.cert)) > 0;
  });
  std::vector<X509*> ordered;
  ordered.reserve(ranked.size());
  for (const Ranked& r : ranked) ordered.push_back(r.cert);
  return ordered;
}

struct PathBuilder::Search {
  Budget& budget;
  const std::function<bool(const CandidatePath&)>& callback;
  BuildOutcome outcome;
  CandidatePath path;
  // The path where the depth bound first left issuers untried.
  CandidatePath cut;
  // The deepest certificate no issuer continued from: the path to it, and how many
  // issuers' signatures failed there.
  CandidatePath dead_end;
  int dead_end_failures = 0;
};

PathBuilder::PathBuilder(TrustAnchors& anchors, const std::vector<X509*>& intermediates,
                         SignatureCheck check, BuildOptions options)
    : anchors_(anchors), check_(std::move(check)), options_(options) {
  // An anchor is tried as one, never as an intermediate.
  for (X509* cert : intermediates) {
    if (!anchors_.Holds(cert)) intermediates_.push_back(cert);
  }
}

BuildOutcome PathBuilder::ForEachCandidate(
    X509* leaf, Budget& budget, const std::function<bool(const CandidatePath&)>& callback) {
  Search search{budget, callback, {}, {leaf}, {}, {}, 0};
  bool stop = false;
  if (anchors_.Holds(leaf)) {
    ++search.outcome.candidates;
    stop = callback(search.path);
    search.outcome.accepted = stop;
  }
  if (!stop) Extend(search);
  Conclude(search);
  return std::move(search.outcome);
}

bool PathBuilder::Extend(Search& search) {
  CandidatePath& path = search.path;
  X509* top = path.back();
  int failures = 0;
  bool went_on = false;
  // Each issuer that is not on the path yet.
  auto fresh = [&](X509* issuer) { return !OnPath(path, issuer); };
  for (X509* anchor :
       IssuerCandidates(top, anchors_.Named(X509_get_issuer_name(top)), options_.time)) {
    if (!fresh(anchor)) continue;
    if (!search.budget.Take()) return true;
    if (!check_(top, anchor)) {
      ++failures;
      continue;
    }
    went_on = true;
    path.push_back(anchor);
    ++search.outcome.candidates;
    const bool stop = search.callback(path);
    path.pop_back();
    if (stop) {
      search.outcome.accepted = true;
      return true;
    }
  }
  std::vector<X509*> issuers;
  for (X509* issuer : IssuerCandidates(top, intermediates_, options_.time)) {
    if (fresh(issuer)) issuers.push_back(issuer);
  }
  // path holds the certificate and the intermediates so far.
  const int intermediates = static_cast<int>(path.size()) - 1;
  if (!issuers.empty() && options_.max_depth >= 0 && intermediates >= options_.max_depth) {
    if (search.cut.empty()) search.cut = path;
    return false;
  }
  for (X509* issuer : issuers) {
    if (!search.budget.Take()) return true;
    if (!check_(top, issuer)) {
      ++failures;
      continue;
    }
    went_on = true;
    path.push_back(issuer);
    const bool stop = Extend(search);
    path.pop_back();
    if (stop) return true;
  }
  if (!went_on) NoteDeadEnd(search, failures);
  return false;
}

void PathBuilder::NoteDeadEnd(Search& search, int signature_failures) {
  if (search.path.size() <= search.dead_end.size()) return;
  search.dead_end = search.path;
  search.dead_end_failures = signature_failures;
}

void PathBuilder::Conclude(Search& search) {
  ErrorQueueBoundary boundary;
  BuildOutcome& outcome = search.outcome;
  if (outcome.accepted) return;
  Problem& problem = outcome.problem;
  if (search.budget.Exhausted()) {
    problem = search.budget.ExhaustedProblem();
    outcome.reached = {search.path.front()};
    return;
  }
  if (!search.cut.empty()) {
    problem.code = ProblemCode::kDepthExceeded;
    problem.depth = static_cast<int>(search.cut.size()) - 1;
    problem.value = options_.max_depth;
    outcome.reached = std::move(search.cut);
    return;
  }
  if (outcome.candidates > 0 || search.dead_end.empty()) return;
  X509* last = search.dead_end.back();
  problem.depth = static_cast<int>(search.dead_end.size()) - 1;
  outcome.reached = search.dead_end;
  const std::string issuer = NameText(X509_get_issuer_name(last));
  // A certificate that names itself as its issuer, and may be its own (key identifiers).
  if (X509_NAME_cmp(X509_get_subject_name(last), X509_get_issuer_name(last)) == 0 &&
      KeyIdMatch(last, last) >= 0) {
    if (!search.budget.Take()) {
      problem = search.budget.ExhaustedProblem();
      outcome.reached = {search.path.front()};
      return;
    }
    if (check_(last, last)) {
      problem.code = ProblemCode::kSelfSignedNotTrusted;
      problem.names = {issuer};
      return;
    }
  }
  if (search.dead_end_failures > 0) {
    problem.code = ProblemCode::kIssuerSignatureFails;
    problem.names = {issuer};
    problem.value = search.dead_end_failures;
    return;
  }
  problem.code = ProblemCode::kIssuerNotFound;
  problem.names = {issuer};
  for (std::string& uri : CaIssuersUris(last)) problem.names.push_back(std::move(uri));
  const ASN1_OCTET_STRING* key_id = X509_get0_authority_key_id(last);
  if (key_id != nullptr) problem.detail = Hex(key_id);
}

}  // namespace pki
}  // namespace ostrel
