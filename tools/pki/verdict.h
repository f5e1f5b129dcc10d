// What path validation and revocation checking found, as values: one record per
// certificate of the path and the verdict on the whole.

#ifndef OSTREL_TOOLS_PKI_VERDICT_H_
#define OSTREL_TOOLS_PKI_VERDICT_H_

#include <ctime>
#include <string>
#include <vector>

#include "pki/problem.h"

namespace ostrel {
namespace pki {

// The answer on one certificate: OK (valid and, unless not asked, not revoked), REVOKED
// (some certificate of its path is revoked), INVALID (the path does not validate) or
// UNKNOWN (the revocation status of some certificate of the path cannot be determined).
enum class Verdict { kOk, kRevoked, kInvalid, kUnknown };

// "OK", "REVOKED", "INVALID", "UNKNOWN".
const char* VerdictName(Verdict verdict);

// The revocation status of one certificate of the path. kNotChecked: the trust anchor,
// a check that was not asked for, or a path that failed before revocation was checked.
enum class Revocation { kGood, kRevoked, kUnknown, kNotChecked };

// Where a revocation status came from: a CRL given or fetched, a CRL kept in the cache of
// fetched ones, an OCSP responder asked, an OCSP answer kept in that cache, or an OCSP
// answer given for offline use (as a server staples it).
enum class RevocationSource { kCrl, kCrlCache, kOcsp, kOcspCache, kStapledOcsp };

// One CRL that answered for a certificate.
struct CrlAnswer {
  std::string file;             // the label the CRL was given with (its file name)
  std::string issuer;           // RFC 4514, UTF-8
  std::string number;           // CRL number, hex as serials are written; "" when absent
  std::time_t this_update = 0;  // seconds since 1970 (UTC)
  bool has_next_update = false;
  std::time_t next_update = 0;
  bool delta = false;  // a delta CRL, applied over the complete CRL listed before it
  // kCrl, or kCrlCache for an index the fetch cache gave.
  RevocationSource source = RevocationSource::kCrl;
};

// One OCSP answer that was checked for a certificate.
struct OcspUsed {
  std::string from;  // the label of the file given, or the responder's URL
  RevocationSource source = RevocationSource::kStapledOcsp;
  // The delegated responder that signed it (RFC 4514, UTF-8); "" for the issuer's own key.
  std::string responder;
  std::time_t this_update = 0;
  bool has_next_update = false;
  std::time_t next_update = 0;
};

// One certificate of the path.
struct PathCertificate {
  std::string subject;  // RFC 4514, UTF-8
  std::string issuer;   // RFC 4514, UTF-8
  std::string serial;   // normal form: upper-case hex, "-" when negative
  std::time_t not_before = 0;
  std::time_t not_after = 0;
  bool trust_anchor = false;

  Revocation revocation = Revocation::kNotChecked;
  // When revoked: the revocation date and the CRLReason code (0 when the entry has none).
  std::time_t revocation_date = 0;
  int reason_code = -1;
  // Why the status is unknown, or a remark on the CRLs that answered (kNone when none).
  Problem note;
  // The CRLs that determined the status: each complete CRL, followed by the delta CRL
  // applied over it when there was one.
  std::vector<CrlAnswer> crls;
  // The OCSP answer checked for it, when one was (its status, good or not, is the status
  // only when sources names it).
  std::vector<OcspUsed> ocsp;
  // What the status was taken from, each once (a good status under --revocation both names
  // a CRL and OCSP); empty when it was determined by none.
  std::vector<RevocationSource> sources;
};

// The verdict on one certificate.
struct Result {
  Verdict verdict = Verdict::kInvalid;
  // Why the verdict is not OK (kNone when it is); its depth is the certificate it
  // concerns. The first of problems.
  Problem problem;
  // Every problem found on the path the verdict is about, most severe first
  // (SortBySeverity); empty when the verdict is OK.
  std::vector<Problem> problems;
  // Index into path of the certificate the verdict concerns (0: the certificate asked
  // about).
  int concerns = 0;
  // Whether the revocation status of the path's certificates was asked for.
  bool revocation_checked = false;
  // The labels of the OCSP answers given for offline use that answer for no certificate of
  // the path (when revocation was checked on a path).
  std::vector<std::string> ocsp_unmatched;
  // The certificate asked about first, the trust anchor last. When the path could not be
  // built, what was built of it (at least the certificate itself).
  std::vector<PathCertificate> path;
};

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_VERDICT_H_
