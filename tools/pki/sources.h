// Where the verifier may get what its inputs lack: the CRLs a certificate's distribution
// points (and freshest CRL points) name, and the issuers its authorityInfoAccess names
// (caIssuers). Interfaces only: the tool implements them (fetching, a cache); nothing of
// this module touches the network. What a source gives is checked exactly as what was
// given on the command line: a CRL by its signature, signer, scope and freshness at the
// validation time, an issuer only ever as an intermediate certificate (never an anchor).

#ifndef OSTREL_TOOLS_PKI_SOURCES_H_
#define OSTREL_TOOLS_PKI_SOURCES_H_

#include <openssl/x509.h>

#include <string>
#include <string_view>
#include <vector>

#include "openssl/openssl_cert.h"
#include "pki/problem.h"
#include "pki/revocation_inputs.h"

namespace ostrel {
namespace pki {

// Why a URL gave nothing usable: the value of kCrlFetchFailed and kIssuerFetchFailed.
// The problem's limit holds the number a failure names (below); its detail what the
// failure names besides.
enum class FetchFailure {
  kSchemeNotFetched = 1,  // not an http or https URL (ldap, file...): never asked for
  kFetchLimit,            // the requests one certificate may make were made (limit: how
                          // many: Budget, path_builder.h)
  kInvalidUrl,            // the URL does not parse, or holds control characters
  kHttpStatus,            // the server answered another status than 200 (limit: it)
  kTimeout,               // no whole answer in time (limit: the timeout, milliseconds)
  kTooLarge,              // more bytes than allowed (limit: the bound, bytes)
  kIncomplete,            // the connection closed before the whole body came
  kRefusedAddress,        // a connection to the address in detail refused: limit 1 when
                          // only because the address is not public, 0 otherwise
  kTooManyRedirects,      // more redirects than allowed (limit: the bound; detail: the
                          // redirect not followed)
  kRefusedRedirect,       // a redirect to a scheme not fetched (detail: its URL)
  kResolveFailed,         // the host name does not resolve
  kConnectFailed,         // no connection could be made
  kTlsFailed,             // TLS failed (detail: what libcurl says)
  kNotCrl,                // the body is no CRL (detail: its Content-Type, "" when none)
  kNotCertificate,        // the body is no certificate, PEM bundle or certs-only PKCS#7
  kNotIssuer,             // none of the certificates fetched issued the certificate
  kOther,                 // anything else (detail: what)
};

// The stable identifier of a failure in JSON ("http_status"); a value that is none gets
// its number.
std::string FetchFailureName(int failure);

// True for a URL of a scheme the sources are asked for: http or https, in any letter case.
bool IsFetchedScheme(std::string_view url);

// A failure as a problem of code (kCrlFetchFailed or kIssuerFetchFailed) about url: crl
// holds url for a CRL's, urls holds it for both.
Problem FetchProblem(ProblemCode code, const std::string& url, FetchFailure failure,
                     long long limit = 0, const std::string& detail = "");

// What a source gave for a URL: CRLs to be checked as CRLs given are, or indexes of CRLs
// verified before (a cache's), judged as indexes given are; or why it gave nothing.
struct CrlSourceAnswer {
  std::vector<CrlInput> crls;
  std::vector<CrlIndexInput> indexes;
  // kCrlFetchFailed (crl: the URL) when neither holds anything; kNone otherwise.
  Problem problem;
};

class CrlSource {
 public:
  virtual ~CrlSource() = default;
  // The CRL published at url (http or https), a distribution point's or a freshest CRL
  // point's. Never throws for what the URL gives.
  virtual CrlSourceAnswer ForDistributionPoint(const std::string& url) = 0;
  // Told that crl, which url gave, verified with signer's key, and that signer may sign
  // CRLs and validates (or is on the path being validated, or an anchor): what a cache
  // may keep. Not told of indexes, nor of CRLs that fail.
  virtual void Verified(const std::string& url, const OpenSslCrl& crl, X509* signer) = 0;
};

// What a source gave for a caIssuers URL: certificates, or why it gave none.
struct IssuerSourceAnswer {
  std::vector<OpenSslCert> certs;
  // kIssuerFetchFailed (urls: the URL) when certs is empty; kNone otherwise.
  Problem problem;
};

class IssuerSource {
 public:
  virtual ~IssuerSource() = default;
  // The certificates published at url (http or https). Never throws for what the URL
  // gives.
  virtual IssuerSourceAnswer ForCaIssuers(const std::string& url) = 0;
  // Told that issuer, which url gave, issued the certificate whose caIssuers named url
  // (its name and key verify the signature): what a cache may keep. Only ever an
  // intermediate certificate, whatever it is.
  virtual void Verified(const std::string& url, X509* issuer) = 0;
};

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_SOURCES_H_
