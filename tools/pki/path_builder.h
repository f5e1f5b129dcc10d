// Path building: candidate paths from a certificate to a trust anchor through the
// intermediates given, depth first, within a budget of signature checks and a bound on
// the number of intermediates. Each candidate is only a chain of names, key identifiers
// and signatures; whether it is a valid path is for the stages after this one to say.

#ifndef OSTREL_TOOLS_PKI_PATH_BUILDER_H_
#define OSTREL_TOOLS_PKI_PATH_BUILDER_H_

#include <openssl/x509.h>

#include <ctime>
#include <functional>
#include <vector>

#include "pki/problem.h"
#include "pki/trust_anchors.h"

namespace ostrel {
namespace pki {

// Signature checks path building may make for one certificate asked about, CRL signers'
// paths and CRLs' signatures included (a CRL's signature is checked once for the
// verifier's life), before it gives up.
constexpr int kSignatureBudget = 100;

// Requests to the sources (sources.h) one certificate asked about may make.
constexpr int kFetchBudget = 8;

// The signature checks left for one certificate asked about, shared by every search and
// CRL check made for it, and the requests to the sources left for it.
class Budget {
 public:
  explicit Budget(int limit = kSignatureBudget, int fetches = kFetchBudget)
      : limit_(limit), fetch_limit_(fetches) {}

  // Takes one check: false, and Exhausted() from then on, when none is left.
  bool Take();
  int Used() const { return used_; }
  int Limit() const { return limit_; }
  bool Exhausted() const { return exhausted_; }
  // kBudgetExhausted with the checks made as value and the budget as limit.
  Problem ExhaustedProblem() const;

  // Takes one request to a source: false when none is left.
  bool TakeFetch();
  int Fetches() const { return fetches_; }
  int FetchLimit() const { return fetch_limit_; }

 private:
  int limit_;
  int used_ = 0;
  bool exhausted_ = false;
  int fetch_limit_;
  int fetches_ = 0;
};

// Whether issuer's key verifies cert's signature. Called once for every check the search
// makes, each taken from the budget first.
using SignatureCheck = std::function<bool(X509* cert, X509* issuer)>;

// A candidate path: the certificate asked about first, a trust anchor last.
using CandidatePath = std::vector<X509*>;

struct BuildOptions {
  // At most this many intermediate certificates (self-issued ones included) between the
  // certificate and its trust anchor; negative: no bound. A bound on the search's work,
  // like the budget, not a rule of RFC 5280 (which has pathLenConstraint for that).
  int max_depth = -1;
  // Candidates valid at this time are tried before the others.
  std::time_t time = 0;
};

// How a search ended.
struct BuildOutcome {
  // True when the callback took a candidate (returned true).
  bool accepted = false;
  // How many candidates the callback was handed.
  int candidates = 0;
  // When none was taken, what cut the search short or left it without any candidate:
  // kBudgetExhausted (depth 0), kDepthExceeded (depth the certificate whose issuers were
  // left untried), or, when no candidate reached an anchor, kIssuerNotFound,
  // kIssuerSignatureFails or kSelfSignedNotTrusted at the deepest dead end (problem.h).
  // kNone when every candidate was handed over and refused.
  Problem problem;
  // The certificates from the one asked about to problem.depth: what was built.
  std::vector<X509*> reached;
};

// Builds candidate paths over the anchors and intermediates given; the pointers must
// outlive the builder. Candidates for a certificate's issuer are the certificates whose
// subject is its issuer's name, except those whose subject key identifier differs from
// its authority key identifier's keyIdentifier (or whose issuer and serial differ from
// the authority key identifier's), which libcrypto never takes for its issuer either.
// They are tried in this order: trust anchors before intermediates; within each, those
// whose key identifier matches before those without key identifiers; then those valid at
// the time before the others, and the newest notBefore first; else in the order given.
// A certificate appears at most once on a path, and so does a subject with one key (a CA
// met again through a cross-certificate adds nothing). The certificate asked about is a
// candidate on its own when it is an anchor.
class PathBuilder {
 public:
  PathBuilder(TrustAnchors& anchors, const std::vector<X509*>& intermediates, SignatureCheck check,
              BuildOptions options);

  // Hands each candidate path from leaf to callback, depth first, until callback returns
  // true or the search ends. Signature checks are taken from budget; when it runs out the
  // search stops there.
  BuildOutcome ForEachCandidate(X509* leaf, Budget& budget,
                                const std::function<bool(const CandidatePath&)>& callback);

 private:
  struct Search;
  bool Extend(Search& search);
  void NoteDeadEnd(Search& search, int signature_failures);
  void Conclude(Search& search);

  TrustAnchors& anchors_;
  std::vector<X509*> intermediates_;
  SignatureCheck check_;
  BuildOptions options_;
};

// The candidates of pool for cert's issuer, in the order the builder tries them (without
// regard to the path: the same certificates may be left out there).
std::vector<X509*> IssuerCandidates(X509* cert, const std::vector<X509*>& pool, std::time_t time);

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_PATH_BUILDER_H_
