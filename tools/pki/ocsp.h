// OCSP (RFC 6960, with the lightweight profile of RFC 5019) as a stage of revocation
// checking that works only on what it is handed: the request for one certificate's status
// and how it goes over HTTP, and the checks of an answer to it at a given time. It fetches
// nothing and prints nothing; libcrypto parses and checks signatures, the policy is here.

#ifndef OSTREL_TOOLS_PKI_OCSP_H_
#define OSTREL_TOOLS_PKI_OCSP_H_

#include <openssl/x509.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "pki/path_builder.h"
#include "pki/problem.h"
#include "pki/verdict.h"
#include "pki/x509_refs.h"

namespace ostrel {
namespace pki {

// ---- Requests ----

// The longest nonce a request carries (RFC 8954: 1 to 32 octets).
constexpr std::size_t kOcspMaxNonce = 32;

struct OcspRequest {
  std::vector<unsigned char> der;    // the OCSPRequest, DER
  std::vector<unsigned char> nonce;  // the nonce it carries; empty when none
};

// The request for cert's status, issuer being the certificate that issued it: one CertID
// hashed with SHA-1 (RFC 5019 2.1.1: the hash of cert's issuer name field, of issuer's
// public key and cert's serial), unsigned, and without extensions but the nonce when one
// is given. Large responders answer from responses made in advance and do not support
// nonces, so none is sent unless asked for. Throws std::invalid_argument for a nonce
// longer than kOcspMaxNonce, std::runtime_error (libcrypto's reasons) when the request
// cannot be made.
OcspRequest MakeOcspRequest(X509* cert, X509* issuer, const std::vector<unsigned char>& nonce = {});

// The longest URL a request is sent in with GET (RFC 5019 5).
constexpr std::size_t kOcspMaxGetUrl = 255;

// The content type of a request sent with POST.
constexpr char kOcspRequestType[] = "application/ocsp-request";

// How a request goes to a responder over HTTP (RFC 6960 A.1).
struct OcspHttpRequest {
  bool post = false;
  // GET: the responder URL with the request in it; POST: the responder URL.
  std::string url;
  // POST: the request's DER, sent as kOcspRequestType; empty for GET.
  std::vector<unsigned char> body;
};

// GET of responder_url, "/" and the percent-encoded base64 of request_der when that whole
// URL is at most kOcspMaxGetUrl bytes; POST of request_der to responder_url otherwise.
// A responder URL that ends in "/" gets no second one; one with a query or a fragment
// cannot have a path segment appended, and is always sent a POST.
OcspHttpRequest OcspHttpRequestFor(const std::string& responder_url,
                                   const std::vector<unsigned char>& request_der);

// ---- Checking a response ----

// What the responder's clock may differ from ours by (seconds).
constexpr std::time_t kOcspDefaultSkew = 5 * std::time_t{60};
// How long an answer without nextUpdate stays current (seconds). Such an answer says that
// newer information is available at any time (RFC 6960 4.2.2.1), so it is taken only
// while recent: an hour, as one fetched for the purpose is seconds old and one stapled
// is replaced by its server long before.
constexpr std::time_t kOcspDefaultMaxAge = 60 * std::time_t{60};

struct OcspCheckOptions {
  // The time the answer is judged at.
  std::time_t time = 0;
  // Widens every bound set by the responder's clock: thisUpdate may be this far ahead of
  // time, nextUpdate (or thisUpdate + max_age) this far behind it.
  std::time_t skew = kOcspDefaultSkew;
  // How long after its thisUpdate an answer without nextUpdate is current.
  std::time_t max_age = kOcspDefaultMaxAge;
  // The nonce of the request the answer is to (OcspRequest::nonce); empty when none was
  // sent. An answer that echoes a nonce must echo this one; an answer without one is
  // taken on its times alone, as responders that answer from responses made in advance
  // (RFC 5019) leave it out, and OcspAnswer::nonce says so.
  std::vector<unsigned char> nonce;
};

// What the validation of a delegated responder's own certificate found.
struct ResponderPath {
  Verdict verdict = Verdict::kInvalid;
  // Why the verdict is not OK.
  Problem problem;
};

// The way to the verifier's path validation, for a delegated responder's certificate.
class OcspResponderValidator {
 public:
  virtual ~OcspResponderValidator() = default;
  // The verdict on responder's path through issuer (the CA of the certificate asked
  // about, which the checks found issued it) to a trust anchor, held to RFC 5280's rules,
  // at the time of the check, within budget. Its revocation is not asked for: the answer
  // says whether it must be checked (OcspAnswer::responder_status_needed).
  virtual ResponderPath ValidateResponder(X509* responder, X509* issuer, Budget& budget) = 0;
};

// Whether the answer's nonce was checked.
enum class OcspNonce {
  kNotSent,    // none was sent; one in the answer is not looked at
  kEchoed,     // the answer echoes the nonce sent
  kNotEchoed,  // the answer has no nonce: it is current by its times alone
};

// What a response says of the certificate asked about, once checked.
struct OcspAnswer {
  // kGood, kRevoked or kUnknown; kUnknown whenever problem is set.
  Revocation status = Revocation::kUnknown;
  // Why the status is unknown: one of the OCSP codes of the problem table (the
  // responder's own "unknown" is kOcspCertificateUnknown), or kBudgetExhausted; kNone for
  // a good or revoked answer.
  Problem problem;
  // When revoked: the revocation time and the CRLReason code (0 when the answer gives
  // none).
  std::time_t revocation_time = 0;
  int reason_code = 0;
  // Of the SingleResponse that gave the status (set once one answered for the
  // certificate).
  std::time_t this_update = 0;
  bool has_next_update = false;
  std::time_t next_update = 0;
  // The delegated responder that signed it; null when the issuer's own key did.
  X509Ptr responder;
  // True when that responder's certificate lacks id-pkix-ocsp-nocheck: its own
  // revocation status must still be checked (at the same time) before the answer is
  // relied on (RFC 6960 4.2.2.2.1). Set with the status, whatever it is.
  bool responder_status_needed = false;
  OcspNonce nonce = OcspNonce::kNotSent;
};

// Checks der, an OCSPResponse, as an answer for cert (issued by issuer) at options.time:
// a successful response holding a BasicOCSPResponse (else kOcspMalformed, or the code of
// the responder's error status); a SingleResponse whose CertID, hashed as the response
// hashes it (SHA-1 or SHA-2), is cert's (else kOcspAnswerForAnotherCertificate); the
// nonce (kOcspNonceMismatch); no critical extension this module does not process
// (kOcspUnknownCritical); thisUpdate and nextUpdate current (kOcspNotYetValid,
// kOcspOutOfDate, kOcspTooOld); then the signer: the certificate the ResponderID names,
// issuer or one the response includes, whose key verifies the signature
// (kOcspResponderUnknown, kOcspSignatureFails, kOcspResponderIdMismatch). A signer whose
// key is not issuer's is a delegated responder: issued by issuer, its signature verified
// with issuer's key (kOcspResponderNotIssuedByCa), with id-kp-OCSPSigning in its extended
// key usage (kOcspResponderNotAuthorized), valid at options.time (kOcspResponderExpired,
// kOcspResponderNotYetValid) and found valid by validator (kOcspResponderNotValid). Of
// several SingleResponses for cert, a current one that says revoked decides; else all
// must be current, and any unknown makes the status unknown. Every signature check,
// validator's included, comes from budget. Never throws for what der holds.
OcspAnswer CheckOcspResponse(const std::vector<unsigned char>& der, X509* cert, X509* issuer,
                             const OcspCheckOptions& options, Budget& budget,
                             OcspResponderValidator& validator);

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_OCSP_H_
