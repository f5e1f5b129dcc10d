// Revocation of the certificates of a validated path (RFC 5280 6.3), from the CRLs and CRL
// indexes given: which CRLs answer, whether their signers are trusted, delta CRLs over
// complete ones, and the lookups. Apart from the CRLs it holds (and what it learns of them:
// signatures checked, entries loaded), it works only on what it is handed: the path, the
// time, the budget and a validator for CRL signers' own paths.

#ifndef OSTREL_TOOLS_PKI_REVOCATION_H_
#define OSTREL_TOOLS_PKI_REVOCATION_H_

#include <openssl/x509.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Revocation.h"
#include "crlindex/crl_index_file.h"
#include "openssl/openssl_crl.h"
#include "pki/path_builder.h"
#include "pki/problem.h"
#include "pki/profile_rules.h"
#include "pki/revocation_inputs.h"
#include "pki/sources.h"
#include "pki/trust_anchors.h"
#include "pki/verdict.h"
#include "pki/x509_refs.h"

namespace ostrel {
namespace pki {

// How deep the paths of CRL issuers (each validated with its own revocation) may nest.
constexpr int kMaxSignerNesting = 6;

// The CRL issuers whose own paths are being validated, outermost first.
using SignerNesting = std::vector<X509*>;

// What the validation of a CRL signer's own path found.
struct SignerPath {
  Verdict verdict = Verdict::kInvalid;
  // Why the verdict is not OK.
  Problem problem;
  // The subject of the certificate of its path the problem concerns, "" when that is the
  // signer itself.
  std::string concerned;
  // The trust anchor its path ends at; null when it did not validate.
  X509Ptr anchor;
};

// The one way back into path building: the path of a certificate that signed a CRL.
class SignerValidator {
 public:
  virtual ~SignerValidator() = default;
  // The verdict on signer's own path to any trust anchor, held to RFC 5280's rules only
  // (nothing asked of a leaf applies to it) and checked for revocation in turn, within
  // budget; nesting holds the CRL issuers whose paths are being validated further out.
  virtual SignerPath ValidateSigner(X509* signer, const SignerNesting& nesting, Budget& budget) = 0;
};

struct RevocationOptions {
  // The time everything is judged at: CRL updates.
  std::time_t time = 0;
  // The profile's rules on CRLs (CheckCrl).
  Profile profile = Profile::kRfc5280;
  // Told of each CRL's entries as they load (Begin with the count, Run, End); not owned.
  OstrelSDK::Common::Progress* progress = nullptr;
  // Makes the store a CRL's entries of one certificate issuer are loaded into through the
  // library's interface; when empty, they are loaded as bytes and seconds into the tool's
  // compact store.
  std::function<std::unique_ptr<OstrelSDK::Common::X509CRLEntries>()> entry_store;
  // A CRL of at least this many entries, loaded as bytes and seconds, is first read for the
  // serials of the path being checked alone; it is loaded whole when another is asked of it.
  std::size_t path_serials_from = 10000;
  // Asked for the CRLs a certificate's distribution points name when those at hand do not
  // determine its status, and for the delta CRLs its freshest CRL points (or those of the
  // complete CRLs that served) name when none was applied; null: never. Not owned.
  CrlSource* source = nullptr;
};

// The CRLs given, read once each (their entries when they first serve, then kept), asked
// for the certificates of one validated path at a time. The rules are those PathVerifier
// describes (path_verifier.h).
class RevocationChecker {
 public:
  // anchors and signers (the certificates that may have signed a CRL besides the path's
  // own, the anchors' and the store's) must outlive the checker. Throws CRLFORMAT (detail:
  // the label and what is wrong) when an index's header cannot be read into the facts of a
  // CRL (CrlFacts::FromIndex).
  RevocationChecker(const std::vector<CrlInput>& crls, const std::vector<CrlIndexInput>& indexes,
                    RevocationOptions options, TrustAnchors& anchors, std::vector<X509*> signers);
  ~RevocationChecker();
  RevocationChecker(const RevocationChecker&) = delete;
  RevocationChecker& operator=(const RevocationChecker&) = delete;

  // The status of every certificate of path but its trust anchor (path.back()), into
  // out[i] (revocation, its date and reason, note, the CRLs that answered); out holds one
  // entry per certificate of path. Signature checks come from budget; a signer that is
  // neither on path nor an anchor nor in nesting is validated through validator. When the
  // checks fail on this module's side, every status is unknown (kRevocationFailure).
  void CheckPath(const CandidatePath& path, const SignerNesting& nesting, Budget& budget,
                 SignerValidator& validator, std::vector<PathCertificate>& out);

  // Why crl cannot be trusted (PathVerifier::CrlIssuerProblem), or kNone when it can.
  Problem CrlIssuerProblem(const OpenSslCrl& crl, Budget& budget, SignerValidator& validator);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_REVOCATION_H_
