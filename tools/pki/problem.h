// Why a certificate, a path or a CRL is refused, as a value: a code naming the rule
// broken, the certificate of the path it concerns and the details its words are made
// from. The words themselves are the command line's business (tools/ostrel).

#ifndef OSTREL_TOOLS_PKI_PROBLEM_H_
#define OSTREL_TOOLS_PKI_PROBLEM_H_

#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace pki {

enum class ProblemCode {
  kNone = 0,

  // ---- Path building and libcrypto's path validation ----
  // libcrypto refused the path: value is the X509_V_ERR_* code, detail its text.
  kLibcrypto,
  // The certificate at depth had expired (value: its notAfter) or was not yet valid
  // (value: its notBefore) at the time of validation.
  kExpired,
  kNotYetValid,
  // A DSA key without its domain parameters, and no issuer given that signed it has them.
  kKeyParametersMissing,
  // The certificate at depth carries two extensions of one type (detail: its name), which
  // makes libcrypto take it for one that no issuer issued.
  kExtensionRepeated,
  // The search for a path made limit signature checks and stopped (value: checks made);
  // with crl set, the budget ran out while that CRL's issuer was being checked.
  kBudgetExhausted,

  // ---- Profile rules on certificates and paths (profile_rules.h) ----
  kProfileFirst = 1000,
  // Peer name, purpose and key usage (both profiles).
  kPeerNameMalformed,         // detail: the name given, as given
  kPeerNameMismatch,          // detail: the name; no subjectAltName entry of its kind matches
  kWildcardOverPublicSuffix,  // detail: the wildcard entry that alone would have matched
  kPurposeNotAllowed,         // detail: the purpose's dotted OID; depth: leaf or CA
  kKeyUsageNotAsserted,       // value: the KU_* bits asked and missing
  // RFC 5280's MUSTs (both profiles).
  kAuthorityKeyIdMissing,
  kSubjectKeyIdMissing,
  kKeyCertSignWithoutCa,
  kSerialZero,
  kSerialNegative,
  kSerialTooLong,  // value: octets of content; limit: 20
  kNameConstraintsNotCritical,
  kNameConstraintsEmpty,  // neither permitted nor excluded subtrees
  kEmptySubjectWithoutAltName,
  kEmptySubjectAltNameNotCritical,
  kDnsNameMalformed,           // detail: the name; value: 1 in a name constraint
  kEmailMalformed,             // detail: the address; value: 1 in a name constraint
  kIpAddressLength,            // value: octets; limit: 1 in a name constraint
  kWildcardInExcludedSubtree,  // detail: the entry; value: depth of the constraining CA
  kExtensionsBeforeVersion3,   // value: the version number (1, 2)
  kAltNameEmpty,               // a subjectAltName without entries
  kExtendedKeyUsageEmpty,
  kPathLenWithoutCa,
  kCaWithoutKeyUsage,
  kIntermediateNotVersion3,  // value: the version number (1, 2)
  kNameConstraintsNotInCa,   // nameConstraints in a certificate without CA:TRUE
  kUriMalformed,             // detail: the URI; value: 1 in a name constraint
  kCrlNumberMissing,
  kCrlNumberCritical,
  // The Web PKI's rules (webpki).
  kBasicConstraintsMissing,
  kBasicConstraintsNotCritical,
  kPolicyConstraintsNotCritical,
  kRootHasExtendedKeyUsage,
  kRootAuthorityKeyIdNotOwn,  // an issuer or serial, or a key id other than its SKI
  kRsaModulusTooSmall,        // value: bits; limit: 2048
  kRsaModulusNotMultipleOf8,  // value: bits
  kCurveNotAllowed,           // detail: the curve's name
  kKeyTypeNotAllowed,         // detail: the key type's name
  kWeakSignatureDigest,       // detail: the digest's name (SHA1, MD5...)
  kLeafNotVersion3,           // value: the version number (1, 2)
  kLeafIsCa,
  kLeafWithoutAltName,
  kLeafWithoutExtendedKeyUsage,
  kLeafAnyExtendedKeyUsage,
  kLeafExtendedKeyUsageCritical,
  kCommonNameNotInAltName,  // detail: the common name
  kAuthorityInfoAccessMalformed,
  kProfileLast,  // not a problem: the end of this block

  // ---- Revocation ----
  kRevocationFirst = 2000,
  // The certificate is listed: value the revocation date (seconds since 1970), limit the
  // CRLReason code (0 without one).
  kRevoked,
  // Remarks on a status that was determined: the CRL crl, which served, is out of date
  // (it listed the certificate), or gives no next update.
  kListedInStaleCrl,
  kCrlWithoutNextUpdate,
  // No status and no reason for it (a path validated without statuses).
  kStatusNotDetermined,
  // Revocation checking failed on this module's side: detail what failed.
  kRevocationFailure,
  // The certificate's cRLDistributionPoints extension is repeated or cannot be read.
  kDistributionPointsRepeated,
  kDistributionPointsMalformed,
  // No CRL from any of the issuers in names.
  kNoCrl,
  // The CRLs that serve leave the reasons of value (a ReasonFlags mask) uncovered.
  kReasonsUncovered,
  // The delta CRL crl has no complete CRL to serve over.
  kDeltaWithoutComplete,
  // The CRL crl does not cover the certificate: its issuingDistributionPoint names another
  // point, or it covers only end-entity, only CA or only attribute certificates.
  kCrlScopeOtherPoint,
  kCrlScopeOnlyUser,
  kCrlScopeOnlyCa,
  kCrlScopeOnlyAttribute,
  // The CRL crl cannot be read (detail: what), or has a critical extension this module does
  // not process (detail: its OID).
  kCrlMalformed,
  kCrlUnknownCritical,
  // The CRL crl's signature algorithm identifier differs from the one inside its signed
  // part (RFC 5280 5.1.1.2): it is no valid CRL, whatever its signature.
  kCrlSignatureAlgorithmMismatch,
  // The CRL crl is not yet valid (value: its thisUpdate) or out of date (value: its
  // nextUpdate).
  kCrlNotYetValid,
  kCrlOutOfDate,
  // The CRL crl's issuer cannot be trusted. names[0] the CRL issuer (kCrlIssuerUnknown) or
  // the certificate checked as its signer: no certificate of that name here, the authority
  // key identifier matches none, the signature does not verify, the key usage does not
  // allow signing CRLs, CRL issuers' paths nest too deeply, the signer's own path is not
  // valid (value: its Verdict, detail: the subject its problem concerns or "", cause: its
  // problem), or it validates to another trust anchor.
  kCrlIssuerUnknown,
  kCrlAkiMismatch,
  kCrlSignatureFails,
  kCrlSignerCannotSignCrls,
  kCrlSignersNestTooDeep,
  kCrlSignerNotValid,
  kCrlSignerOtherAnchor,
  // The CRL crl's entries cannot be used: an entry's certificate issuer cannot be read, an
  // entry has a critical extension this module does not process, or an entry is malformed
  // (detail: how).
  kCrlEntryIssuerUnreadable,
  kCrlEntryUnknownCritical,
  kCrlEntryMalformed,
};

struct Problem {
  ProblemCode code = ProblemCode::kNone;
  // Index into the path of the certificate concerned (0: the certificate asked about);
  // -1 when the problem is the whole path's.
  int depth = 0;
  // What the words need: a name, an OID, a file, libcrypto's text.
  std::string detail;
  // A number the rule is about (octets, bits, a count) and the limit it broke.
  long long value = 0;
  long long limit = 0;
  // The CRL concerned, by the label it was given with; "" when none.
  std::string crl;
  // Names the words need (RFC 4514, UTF-8): issuers, signers.
  std::vector<std::string> names;
  // The problem this one follows from (a CRL signer's own), or null.
  std::shared_ptr<const Problem> cause;
};

// How far the work got before the problem: of two problems, the one of higher rank is the
// more telling and is reported. Path problems: libcrypto's refusals rank below the
// profile's (a path the profile refuses passed libcrypto), and an exhausted budget above
// both (the search was cut short). Revocation problems rank by the stage of the CRL checks
// they come from (scope, header, currency, issuer, entries); RankStage groups them.
// A CRL refused by the profile (a profile code with crl set) ranks with the header checks.
int Rank(const Problem& problem);
int RankStage(const Problem& problem);

// True for the codes of the profile block.
bool IsProfileCode(ProblemCode code);

// A stable identifier of the code, for JSON and tests: "crl_signature_fails"; the
// profile's codes by the rule they name (RuleName): "serial_too_long".
std::string ProblemCodeName(ProblemCode code);

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_PROBLEM_H_
