// Certification path validation (RFC 5280 6.1, by libcrypto) with revocation checked
// by this module from the CRLs given (RFC 5280 6.3).

#ifndef OSTREL_TOOLS_PKI_PATH_VERIFIER_H_
#define OSTREL_TOOLS_PKI_PATH_VERIFIER_H_

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Revocation.h"
#include "crlindex/crl_index_file.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "pki/path_builder.h"
#include "pki/problem.h"
#include "pki/profile_rules.h"
#include "pki/revocation.h"
#include "pki/verdict.h"

namespace ostrel {
namespace pki {

struct VerifyParams {
  // Trust anchors: each anchors a path, self-signed or not, and a path may end at any of
  // them. When empty and use_system_store is set, OpenSSL's default store.
  std::vector<OpenSslCert> anchors;
  bool use_system_store = false;
  // Certificates the path may be built from.
  std::vector<OpenSslCert> untrusted;
  std::vector<CrlInput> crls;
  // Indexes of CRLs, judged by the same rules as the CRLs they came from.
  std::vector<CrlIndexInput> crl_indexes;
  // The time everything is judged at: validity periods, CRL updates.
  std::time_t time = 0;
  // When false, only the path is validated.
  bool check_revocation = true;
  // At most this many intermediate certificates (self-issued ones included) between a
  // certificate and its trust anchor; negative: no limit. A bound on path building's work
  // (BuildOptions::max_depth), as the signature budget is.
  int max_depth = -1;
  // The profile's rules and what is asked of the leaf (profile_rules.h).
  RuleOptions rules;
  // Told of each CRL's entries as they load (Begin with the count, Run, End); not owned.
  OstrelSDK::Common::Progress* progress = nullptr;
  // Makes the store a CRL's entries of one certificate issuer are loaded into through the
  // library's interface (a text and a Date per entry). When empty, they are loaded as
  // bytes and seconds into the tool's compact store.
  std::function<std::unique_ptr<OstrelSDK::Common::X509CRLEntries>()> entry_store;
  // A CRL of at least this many entries, loaded as bytes and seconds, is first read for
  // the serials of the path being checked alone (every entry still checked, only theirs
  // kept); it is loaded whole when another serial is asked of it.
  std::size_t path_serials_from = 10000;
  // Asked for what the inputs lack (sources.h): the CRLs a certificate's distribution
  // points name, when the CRLs at hand do not determine its status (and the delta CRLs
  // of its freshest CRL points); the issuer its caIssuers names, when no certificate
  // given is one. Null: never asked. Not owned; they must outlive the verifier. At most
  // kFetchBudget requests are made for each certificate asked about.
  CrlSource* crl_source = nullptr;
  IssuerSource* issuer_source = nullptr;
};

// Validates certificates against fixed anchors, intermediates and CRLs. Each CRL's header
// is read once; its entries are loaded the first time it is usable for some certificate
// and then serve every later one (of a large CRL, only the entries of that path's serials
// are kept at first: it is loaded again, whole, when another serial is asked of it).
// Prints nothing; OpenSSL's error queue is left empty.
//
// Path (path_builder.h): candidate paths are built depth first from the certificate to a
// trust anchor, each certificate at most once per path, trust anchors tried before
// intermediates, within kSignatureBudget signature checks per certificate asked about (the
// paths of CRL signers included) and max_depth intermediates. Each candidate is validated
// alone (chain_validator.h) by X509_verify_cert (signatures, validity at the given time,
// name chaining, basic constraints, key usage, certificate policies with anyPolicy as the
// initial set and no explicit policy required, name constraints) and by the profile's
// rules (CheckPath), every problem of both kept; the first without any is the path. When
// none is, the candidate whose most telling problem has the highest Rank is reported;
// when no candidate reached an anchor, the missing issuer of the deepest certificate
// reached (kIssuerNotFound, kIssuerSignatureFails, kSelfSignedNotTrusted), and when the
// search was cut short, the bound that cut it (kDepthExceeded, kBudgetExhausted). A DSA
// key that inherits its domain parameters takes them from its issuer's key. With an
// issuer source, a missing issuer is asked of it for each http or https caIssuers URI of
// the certificate that lacks it; the certificates it gives of the issuer's name whose key
// verifies the certificate's signature join the intermediates (never the anchors), for
// this and every later certificate, and the search starts again; when none comes, the
// answer is why (kIssuerFetchFailed).
//
// Revocation, for every certificate of the path but the trust anchor (RFC 5280 6.3):
// CRLs are taken from the certificate's issuer, or from the cRLIssuer of one of its
// distribution points when the CRL is indirect (an indirect CRL's entry belongs to the
// issuer of the latest certificateIssuer entry extension, the CRL issuer before the
// first). A CRL serves when its issuingDistributionPoint covers the certificate and the
// distribution point, it has no critical extension (nor entry extension) this module does
// not process, its this update is not in the future and its next update has not passed
// (one without a next update counts as current), and its signature verifies with the key
// of a certificate that may sign CRLs: the certificate's issuer, or another certificate
// of that name (matching the CRL's authority key identifier when both carry one) whose
// own path validates, revocation included, to the same trust anchor. A CRL issuer whose
// path is being validated further out vouches for itself there. A delta CRL serves only
// over a complete CRL of the same issuer, scope and signer whose CRL number is at least
// the delta's base and below the delta's own; its entries override the complete CRL's,
// and its removeFromCRL lifts a certificateHold (never another revocation). The status is
// REVOKED when a serving CRL lists the certificate (or a CRL that would serve but is out
// of date lists it for a reason other than certificateHold), OK when the serving CRLs
// together cover every revocation reason, else UNKNOWN with the reason. An index
// (crl_indexes) is one more CRL: its header is judged as the CRL's, and it is signed only
// by the certificate it records, which must pass the checks of a CRL signer above.
class PathVerifier {
 public:
  // Throws std::runtime_error when OpenSSL cannot set up a store, CRLFORMAT (detail: the
  // label and what is wrong) when an index's header cannot be read into a CRL's facts.
  explicit PathVerifier(VerifyParams params);
  ~PathVerifier();
  PathVerifier(const PathVerifier&) = delete;
  PathVerifier& operator=(const PathVerifier&) = delete;

  // The verdict on cert; chain holds further certificates its path may be built from (the
  // rest of the file it came in), besides the untrusted ones of the parameters.
  Result Verify(const OpenSslCert& cert, const std::vector<OpenSslCert>& chain = {});

  // Why crl cannot be trusted (one of the kCrlIssuer... to kCrlSignerOtherAnchor codes,
  // with crl empty), or kNone when it can: the same checks of its issuer as for a CRL that
  // serves (a certificate of its issuer's name that may sign CRLs, whose key verifies its
  // signature and whose path validates to one of the trust anchors, or is one), but not
  // whether it is current nor whom it covers.
  Problem CrlIssuerProblem(const OpenSslCrl& crl);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_PATH_VERIFIER_H_
