// The pure steps of revocation checking: which CRLs may answer for a certificate at a
// given time, which delta CRL applies over a complete one, and what the two say together.
// No signature is checked and nothing is loaded here; the verifier does that for the CRLs
// these steps leave.

#ifndef OSTREL_TOOLS_PKI_CRL_SELECTION_H_
#define OSTREL_TOOLS_PKI_CRL_SELECTION_H_

#include <openssl/x509.h>

#include <ctime>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Revocation.h"
#include "pki/crl_scope.h"
#include "pki/problem.h"

namespace ostrel {
namespace pki {

// A CRL as the steps see it: the facts of its header and extensions (from the CRL or from
// an index of it) and the label it is reported under.
struct CrlView {
  const CrlFacts* facts = nullptr;
  std::string label;
  // What the profile's rules found wrong with it (null: nothing).
  const std::vector<Problem>* profile_problems = nullptr;
};

// What the selector says of one CRL for a certificate reached through one of its
// distribution points.
struct CrlSelection {
  // False: the CRL is not from the issuer the point names; it is not considered at all.
  bool from_issuer = false;
  // Why it cannot answer (kNone when it may): a delta CRL on its own, out of the
  // issuingDistributionPoint's scope, malformed, an unknown critical extension, signature
  // algorithm identifiers that differ, refused by the profile, not yet valid at the time.
  // The problem's crl is the label.
  Problem problem;
  // It may answer but its next update has passed at the time: it only tells revocations
  // for good.
  bool stale = false;
};

// Why no status may be read from a CRL of these facts, whatever the certificate: an
// extension this module processes that cannot be read (kCrlMalformed, detail: what) or a
// critical extension it does not process (kCrlUnknownCritical, detail: its OID; RFC 5280
// 5.2); kNone when neither. The problem's crl is label. SelectCrl and DeltaApplies judge
// by it, and so does crl check.
Problem UnusableCrlProblem(const CrlFacts& facts, const std::string& label);

// The selection of crl for cert through point at time at (RFC 5280 6.3.3 (a), (b)).
CrlSelection SelectCrl(const CrlView& crl, const X509* cert, const DistributionPoint& point,
                       std::time_t at);

// True when the CRL is current at time at: this update not after it, next update (when
// there is one) not before it.
bool CurrentAt(const CrlFacts& facts, std::time_t at);

// True when delta may apply over complete at time at (RFC 5280 5.2.4): a well-formed delta
// CRL of the same issuer, scope and authority key identifier, current, that the profile
// does not refuse, with equal signature algorithm identifiers, whose base number
// is at most the complete CRL's number and whose own number is above it. Its signature and
// entries are the verifier's to check.
bool DeltaApplies(const CrlView& complete, const CrlView& delta, std::time_t at);

// The entry that holds for a certificate, given what the complete CRL and the delta CRL
// applied over it list (either may be empty): a delta's entry overrides, but its
// removeFromCRL releases only a certificateHold, never another revocation.
OstrelSDK::Common::X509CRLEntry EffectiveEntry(const OstrelSDK::Common::X509CRLEntry& complete,
                                               const OstrelSDK::Common::X509CRLEntry& delta);
// True when that entry is the delta's.
bool DeltaEntryHolds(const OstrelSDK::Common::X509CRLEntry& complete,
                     const OstrelSDK::Common::X509CRLEntry& delta);

// What an entry's reason says of its certificate, for EntryOutranks: 2 revoked for good,
// 1 on hold (certificateHold), 0 removeFromCRL (not revoked).
inline int EntryStrength(int reason) {
  using OstrelSDK::Common::X509CRLEntry;
  if (reason == X509CRLEntry::REASONCODE_REMOVE_FROM_CRL) return 0;
  return reason == X509CRLEntry::REASONCODE_CERTIFICATION_HOLD ? 1 : 2;
}

// Which of two entries of one serial, listed in one CRL under different certificate
// issuers, answers for the serial when no issuer is asked (crl check): true when the one
// of reason and time outranks the other's. The one that says more wins (EntryStrength: a
// revocation for good over a certificateHold over removeFromCRL, so that no issuer's
// revocation is hidden by another's release); of two alike the earlier revocation, then
// the lower reason code, so that the answer does not depend on the sections' order. Time
// is seconds, or a Date (== and >).
template <typename Time>
bool EntryOutranks(int reason, const Time& time, int other_reason, const Time& other_time) {
  const int strength = EntryStrength(reason);
  const int other_strength = EntryStrength(other_reason);
  if (strength != other_strength) return strength > other_strength;
  if (!(time == other_time)) return other_time > time;
  return reason < other_reason;
}

// The revocation reasons a CRL answers for through point: those of the point that the
// CRL's issuingDistributionPoint covers.
unsigned ReasonsCovered(const DistributionPoint& point, const CrlFacts& facts);

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_CRL_SELECTION_H_
