// Why a certificate, a path or a CRL is refused, as a value: a code naming the rule
// broken, the certificate of the path it concerns and the details its words are made
// from. The words themselves are the command line's business (tools/ostrel).

#ifndef OSTREL_TOOLS_PKI_PROBLEM_H_
#define OSTREL_TOOLS_PKI_PROBLEM_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "pki/problem_codes.h"

namespace ostrel {
namespace pki {

// The codes, made from the table (problem_codes.h) in three blocks whose markers are not
// problems: the path's from 0, the profile's after kProfileFirst, revocation's after
// kRevocationFirst. JSON and tests name codes by ProblemCodeName, never by number.
enum class ProblemCode {
#define OSTREL_PKI_ENUMERATOR(code, ...) code,
  OSTREL_PKI_PATH_PROBLEM_CODES(OSTREL_PKI_ENUMERATOR)  // kNone = 0, then the path's
  kProfileFirst = 1000,
  OSTREL_PKI_PROFILE_PROBLEM_CODES(OSTREL_PKI_ENUMERATOR)  // the profile's
  kProfileLast,
  kRevocationFirst = 2000,
  OSTREL_PKI_REVOCATION_PROBLEM_CODES(OSTREL_PKI_ENUMERATOR)  // revocation's
#undef OSTREL_PKI_ENUMERATOR
};

struct Problem {
  ProblemCode code = ProblemCode::kNone;
  // Index into the path of the certificate concerned (0: the certificate asked about);
  // -1 when the problem is the whole path's.
  int depth = 0;
  // What the words need: a name, an OID, a file, libcrypto's text.
  std::string detail;
  // A number the rule is about (octets, bits, a count) and the limit it broke; what each
  // means for the code is its named field (ValueField, LimitField).
  long long value = 0;
  long long limit = 0;
  // The CRL concerned, by the label it was given with; "" when none.
  std::string crl;
  // Names the words need (RFC 4514, UTF-8): issuers, signers.
  std::vector<std::string> names;
  // Where what is missing is published, as the certificate gives it: the URIs of its CRL
  // distribution points (kNoCrl), the URI a fetch failed at.
  std::vector<std::string> urls;
  // The problem this one follows from (a CRL signer's own), or null.
  std::shared_ptr<const Problem> cause;
};

// How grave a problem is: the order in which the problems found on one path are listed,
// most severe first (the lower the value, the more severe).
enum class Severity {
  kTrust,          // no path to a trust anchor was found, or libcrypto refused the one built
  kSignature,      // the cryptography the path rests on: a weak digest, a key too small or of
                   // a type not allowed, a DSA key without its parameters
  kTime,           // a certificate outside its validity period
  kConstraint,     // what the path's certificates allow: basic constraints and path length,
                   // name constraints, policy, key usage, purpose, the peer name
  kForm,           // the form of a certificate or CRL: the profile's rules on its fields
  kRevoked,        // a certificate of the path is revoked
  kStatusUnknown,  // why a revocation status cannot be determined (a CRL refused included)
  kRemark,         // a remark on a status that was determined (a CRL without next update)
  kNone,           // not a problem: kNone and the block markers
};

// What Problem::value or Problem::limit holds for a code, so that output can show it.
enum class FieldKind {
  kNone,            // unused by the code
  kCount,           // a number of things: bits, octets, signature checks
  kVersion,         // a certificate's version number (1 to 3)
  kDepth,           // an index into the path
  kFlag,            // 0 or 1
  kTime,            // seconds since 1970 (UTC)
  kReasonCode,      // a CRLReason code (0 to 10)
  kReasonMask,      // ReasonFlags bits (1 << n for the reason of code n)
  kKeyUsage,        // libcrypto's KU_* bits
  kVerdict,         // a Verdict (verdict.h)
  kLibcryptoError,  // an X509_V_ERR_* code
  kFetchFailure,    // a FetchFailure (sources.h)
};

// The name a field is shown under (JSON: "key_bits") and its kind; name is nullptr and
// kind kNone for an unused one.
struct ProblemField {
  const char* name = nullptr;
  FieldKind kind = FieldKind::kNone;
};

// Every code of the table, in its order (the block markers are not in it).
inline constexpr ProblemCode kProblemCodes[] = {
#define OSTREL_PKI_LISTED(code, ...) ProblemCode::code,
    OSTREL_PKI_PROBLEM_CODES(OSTREL_PKI_LISTED)
#undef OSTREL_PKI_LISTED
};
inline constexpr std::size_t kProblemCodeCount = sizeof kProblemCodes / sizeof kProblemCodes[0];

// The place of code in kProblemCodes, or kProblemCodeCount for a value that is no row (a
// block marker), so that tables made from the same rows can be indexed by it.
std::size_t ProblemIndex(ProblemCode code);

// How far the work got before the problem: of two problems, the one of higher rank is the
// more telling and is reported. Path problems: libcrypto's refusals rank below the
// profile's (a path the profile refuses passed libcrypto), and an exhausted budget above
// both (the search was cut short). Revocation problems rank by the stage of the CRL checks
// they come from (scope, header, currency, issuer, entries); RankStage groups them.
// A CRL refused by the profile (a profile code with crl set) ranks with the header checks.
int Rank(const Problem& problem);
int RankStage(const Problem& problem);

// The code's severity in the table; kNone for a value that is no row.
Severity CodeSeverity(ProblemCode code);

// The problem's severity: its code's, except for a problem about a CRL that made a status
// unknown (a CRL the profile refuses, a budget spent on a CRL's issuer): kStatusUnknown.
Severity SeverityOf(const Problem& problem);

// Orders problems most severe first; problems of one severity keep the order they were
// found in (for the profile's rules: certificate by certificate from the leaf).
void SortBySeverity(std::vector<Problem>& problems);

// What value and limit mean for the code; unused fields (and a value that is no row) have
// no name.
ProblemField ValueField(ProblemCode code);
ProblemField LimitField(ProblemCode code);

// True for the codes of the profile block.
bool IsProfileCode(ProblemCode code);

// A stable identifier of the code, for JSON and tests: "crl_signature_fails"; the
// profile's codes by the rule they name: "serial_too_long". A value that is no row gets
// its number.
std::string ProblemCodeName(ProblemCode code);

// The same name from the table; nullptr for a value that is no row.
const char* CodeName(ProblemCode code);

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_PROBLEM_H_
