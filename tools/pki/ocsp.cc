// OCSP requests made and responses checked: the CertID, the HTTP form of a request, and
// every check an answer passes before its status is taken.

#include "pki/ocsp.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "OstrelSDK/Common/Coding.h"
#include "openssl/openssl_support.h"

namespace ostrel {
namespace pki {
namespace {

struct OcspRequestFree {
  void operator()(OCSP_REQUEST* request) const { OCSP_REQUEST_free(request); }
};
struct OcspResponseFree {
  void operator()(OCSP_RESPONSE* response) const { OCSP_RESPONSE_free(response); }
};
struct OcspBasicFree {
  void operator()(OCSP_BASICRESP* basic) const { OCSP_BASICRESP_free(basic); }
};
struct OcspCertIdFree {
  void operator()(OCSP_CERTID* id) const { OCSP_CERTID_free(id); }
};
struct OctetStringFree {
  void operator()(ASN1_OCTET_STRING* octets) const { ASN1_OCTET_STRING_free(octets); }
};
using OcspRequestPtr = std::unique_ptr<OCSP_REQUEST, OcspRequestFree>;
using OcspResponsePtr = std::unique_ptr<OCSP_RESPONSE, OcspResponseFree>;
using OcspBasicPtr = std::unique_ptr<OCSP_BASICRESP, OcspBasicFree>;
using OcspCertIdPtr = std::unique_ptr<OCSP_CERTID, OcspCertIdFree>;
using OctetStringPtr = std::unique_ptr<ASN1_OCTET_STRING, OctetStringFree>;

// RFC 3986's unreserved characters, which stay as they are in a URL; base64's "+", "/"
// and "=" are percent-encoded.
bool Unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string PercentEncodedBase64(const std::vector<unsigned char>& der) {
  std::string base64(4 * ((der.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), der.data(),
                                     static_cast<int>(der.size()));
  base64.resize(static_cast<std::size_t>(length));
  static const char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : base64) {
    if (Unreserved(c)) {
      encoded += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      encoded += '%';
      encoded += kDigits[byte >> 4];
      encoded += kDigits[byte & 15];
    }
  }
  return encoded;
}

Problem ProblemOf(ProblemCode code, std::string detail = "") {
  Problem problem;
  problem.code = code;
  problem.detail = std::move(detail);
  return problem;
}

std::string SubjectText(X509* cert) { return NameText(X509_get_subject_name(cert)); }

// The code of a response status other than successful; kOcspMalformed for a value
// RFC 6960 does not define.
ProblemCode StatusProblem(int status) {
  switch (status) {
    case OCSP_RESPONSE_STATUS_MALFORMEDREQUEST:
      return ProblemCode::kOcspMalformedRequest;
    case OCSP_RESPONSE_STATUS_INTERNALERROR:
      return ProblemCode::kOcspInternalError;
    case OCSP_RESPONSE_STATUS_TRYLATER:
      return ProblemCode::kOcspTryLater;
    case OCSP_RESPONSE_STATUS_SIGREQUIRED:
      return ProblemCode::kOcspSigRequired;
    case OCSP_RESPONSE_STATUS_UNAUTHORIZED:
      return ProblemCode::kOcspUnauthorized;
    default:
      return ProblemCode::kOcspMalformed;
  }
}

// The digests a CertID may be hashed with here: SHA-1 and SHA-2, whose hashes of a name
// and a key no one can match with other ones.
const EVP_MD* CertIdDigest(const ASN1_OBJECT* algorithm) {
  switch (OBJ_obj2nid(algorithm)) {
    case NID_sha1:
      return EVP_sha1();
    case NID_sha224:
      return EVP_sha224();
    case NID_sha256:
      return EVP_sha256();
    case NID_sha384:
      return EVP_sha384();
    case NID_sha512:
      return EVP_sha512();
    default:
      return nullptr;
  }
}

// cert's CertIDs, one per digest the response hashes them with, made once each.
class CertIds {
 public:
  CertIds(X509* cert, X509* issuer) : cert_(cert), issuer_(issuer) {}

  // Whether id is cert's: the same digest, issuer name hash, issuer key hash and serial.
  bool Matches(const OCSP_CERTID* id) {
    ASN1_OBJECT* algorithm = nullptr;
    if (OCSP_id_get0_info(nullptr, &algorithm, nullptr, nullptr, const_cast<OCSP_CERTID*>(id)) !=
        1) {
      return false;
    }
    const EVP_MD* digest = CertIdDigest(algorithm);
    if (digest == nullptr) return false;
    for (const auto& [known, own] : ids_) {
      if (known == digest) return OCSP_id_cmp(own.get(), id) == 0;
    }
    OcspCertIdPtr own(OCSP_cert_to_id(digest, cert_, issuer_));
    if (own == nullptr) throw std::bad_alloc();
    const bool matches = OCSP_id_cmp(own.get(), id) == 0;
    ids_.emplace_back(digest, std::move(own));
    return matches;
  }

 private:
  X509* cert_;
  X509* issuer_;
  std::vector<std::pair<const EVP_MD*, OcspCertIdPtr>> ids_;
};

// The first critical extension of extensions that is not one of known (NIDs), as its OID;
// "" when there is none.
template <typename Count, typename Get>
std::string UnknownCritical(Count count, Get get, std::initializer_list<int> known) {
  for (int i = 0; i < count(); ++i) {
    X509_EXTENSION* extension = get(i);
    if (X509_EXTENSION_get_critical(extension) == 0) continue;
    const ASN1_OBJECT* type = X509_EXTENSION_get_object(extension);
    bool processed = false;
    for (const int nid : known) processed = processed || OBJ_obj2nid(type) == nid;
    if (processed) continue;
    char oid[128];
    OBJ_obj2txt(oid, sizeof oid, type, 1);
    return oid;
  }
  return "";
}

// One SingleResponse for the certificate, read.
struct Single {
  int status = V_OCSP_CERTSTATUS_UNKNOWN;
  long long revoked_at = 0;
  int reason = 0;
  long long this_update = 0;
  bool has_next_update = false;
  long long next_update = 0;
  Problem currency;  // why it is not current at the time; kNone when it is
};

// Reads single into out; false, with problem set, when it does not read.
bool ReadSingle(OCSP_SINGLERESP* single, Single& out, Problem& problem) {
  int reason = OCSP_REVOKED_STATUS_NOSTATUS;
  ASN1_GENERALIZEDTIME* revoked_at = nullptr;
  ASN1_GENERALIZEDTIME* this_update = nullptr;
  ASN1_GENERALIZEDTIME* next_update = nullptr;
  out.status = OCSP_single_get0_status(single, &reason, &revoked_at, &this_update, &next_update);
  if (out.status != V_OCSP_CERTSTATUS_GOOD && out.status != V_OCSP_CERTSTATUS_REVOKED &&
      out.status != V_OCSP_CERTSTATUS_UNKNOWN) {
    problem = ProblemOf(ProblemCode::kOcspMalformed, "a certificate status that does not read");
    return false;
  }
  if (this_update == nullptr || !UtcSeconds(this_update, out.this_update)) {
    problem = ProblemOf(ProblemCode::kOcspMalformed, "a thisUpdate that does not read");
    return false;
  }
  out.has_next_update = next_update != nullptr;
  if (out.has_next_update && !UtcSeconds(next_update, out.next_update)) {
    problem = ProblemOf(ProblemCode::kOcspMalformed, "a nextUpdate that does not read");
    return false;
  }
  if (out.has_next_update && out.next_update < out.this_update) {
    problem = ProblemOf(ProblemCode::kOcspMalformed, "a nextUpdate before its thisUpdate");
    return false;
  }
  if (out.status == V_OCSP_CERTSTATUS_REVOKED) {
    if (revoked_at == nullptr || !UtcSeconds(revoked_at, out.revoked_at)) {
      problem = ProblemOf(ProblemCode::kOcspMalformed, "a revocationTime that does not read");
      return false;
    }
    // A reason outside CRLReason's values tells nothing more than none.
    const bool defined = reason >= 0 && reason <= 10 && reason != 7;
    out.reason = defined ? reason : 0;
  }
  return true;
}

// Why single is not current at options.time, or kNone.
Problem CurrencyProblem(const Single& single, const OcspCheckOptions& options) {
  const long long time = options.time;
  const long long skew = options.skew;
  if (single.this_update > time + skew) {
    Problem problem = ProblemOf(ProblemCode::kOcspNotYetValid);
    problem.value = single.this_update;
    return problem;
  }
  if (single.has_next_update) {
    if (time > single.next_update + skew) {
      Problem problem = ProblemOf(ProblemCode::kOcspOutOfDate);
      problem.value = single.next_update;
      return problem;
    }
  } else if (time > single.this_update + options.max_age + skew) {
    Problem problem = ProblemOf(ProblemCode::kOcspTooOld);
    problem.value = single.this_update;
    problem.limit = options.max_age;
    return problem;
  }
  return Problem();
}

// Whether the ResponderID (a name, or the SHA-1 hash of a public key) names cert.
bool Names(const X509_NAME* name, const ASN1_OCTET_STRING* key_hash, X509* cert) {
  if (name != nullptr) return X509_NAME_cmp(name, X509_get_subject_name(cert)) == 0;
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (key_hash == nullptr || X509_pubkey_digest(cert, EVP_sha1(), hash, &length) != 1) {
    return false;
  }
  return ASN1_STRING_length(key_hash) == static_cast<int>(length) &&
         std::equal(hash, hash + length, ASN1_STRING_get0_data(key_hash));
}

// Whether key verifies the response's signature over its tbsResponseData.
bool SignedWith(OCSP_BASICRESP* basic, EVP_PKEY* key) {
  if (key == nullptr) return false;
  return ASN1_item_verify(ASN1_ITEM_rptr(OCSP_RESPDATA), OCSP_resp_get0_tbs_sigalg(basic),
                          OCSP_resp_get0_signature(basic), OCSP_resp_get0_respdata(basic),
                          key) == 1;
}

// The stage that checks who signed the response, with what it needs.
class SignerCheck {
 public:
  SignerCheck(OCSP_BASICRESP* basic, X509* issuer, const OcspCheckOptions& options, Budget& budget,
              OcspResponderValidator& validator)
      : basic_(basic), issuer_(issuer), options_(options), budget_(budget), validator_(validator) {}

  // Finds the signer and, when it is a delegated responder, checks its delegation; kNone
  // when the answer may be taken. answer gets the responder and whether its status is
  // needed.
  Problem Run(OcspAnswer& answer) {
    const ASN1_OCTET_STRING* key_hash = nullptr;
    const X509_NAME* name = nullptr;
    if (OCSP_resp_get0_id(basic_, &key_hash, &name) != 1) {
      return ProblemOf(ProblemCode::kOcspMalformed, "a ResponderID that does not read");
    }
    // The certificates it may be signed by: the issuer, then those the response includes.
    std::vector<X509*> known = {issuer_};
    const STACK_OF(X509)* included = OCSP_resp_get0_certs(basic_);
    for (int i = 0; i < sk_X509_num(included); ++i) known.push_back(sk_X509_value(included, i));
    std::vector<X509*> named;
    for (X509* cert : known) {
      if (Names(name, key_hash, cert)) named.push_back(cert);
    }
    X509* signer = nullptr;
    for (X509* cert : named) {
      if (!budget_.Take()) return budget_.ExhaustedProblem();
      if (SignedWith(basic_, X509_get0_pubkey(cert))) {
        signer = cert;
        break;
      }
    }
    if (signer == nullptr) return NoSigner(name, key_hash, known, named);
    // Signed with the issuer's own key (the issuer, or a certificate of its key).
    if (EVP_PKEY_eq(X509_get0_pubkey(signer), X509_get0_pubkey(issuer_)) == 1) return Problem();
    answer.responder = Share(signer);
    Problem refused = DelegationProblem(signer);
    if (refused.code != ProblemCode::kNone) return refused;
    answer.responder_status_needed = X509_get_ext_by_NID(signer, NID_id_pkix_OCSP_noCheck, -1) < 0;
    return Problem();
  }

 private:
  // Why no certificate named by the ResponderID verifies the signature: another one's key
  // does, or none is named, or those named do not verify it.
  Problem NoSigner(const X509_NAME* name, const ASN1_OCTET_STRING* key_hash,
                   const std::vector<X509*>& known, const std::vector<X509*>& named) {
    Problem problem;
    if (name != nullptr) {
      problem.names.push_back(NameText(name));
    } else if (key_hash != nullptr) {
      std::vector<unsigned char> hash(
          ASN1_STRING_get0_data(key_hash),
          ASN1_STRING_get0_data(key_hash) + ASN1_STRING_length(key_hash));
      problem.detail = OstrelSDK::Common::Coding::HEX.Encode(hash);
    }
    for (X509* cert : known) {
      if (std::find(named.begin(), named.end(), cert) != named.end()) continue;
      if (!budget_.Take()) return budget_.ExhaustedProblem();
      if (SignedWith(basic_, X509_get0_pubkey(cert))) {
        problem.code = ProblemCode::kOcspResponderIdMismatch;
        if (problem.names.empty()) problem.names.emplace_back();
        problem.names.push_back(SubjectText(cert));
        return problem;
      }
    }
    if (named.empty()) {
      problem.code = ProblemCode::kOcspResponderUnknown;
      return problem;
    }
    problem.code = ProblemCode::kOcspSignatureFails;
    problem.names = {SubjectText(named.front())};
    problem.detail.clear();
    return problem;
  }

  // Why responder may not answer for the issuer's certificates (RFC 6960 4.2.2.2), or
  // kNone.
  Problem DelegationProblem(X509* responder) {
    Problem problem;
    problem.names = {SubjectText(responder), SubjectText(issuer_)};
    if (X509_check_issued(issuer_, responder) != X509_V_OK) {
      problem.code = ProblemCode::kOcspResponderNotIssuedByCa;
      return problem;
    }
    if (!budget_.Take()) return budget_.ExhaustedProblem();
    if (X509_verify(responder, X509_get0_pubkey(issuer_)) != 1) {
      problem.code = ProblemCode::kOcspResponderNotIssuedByCa;
      return problem;
    }
    const uint32_t flags = X509_get_extension_flags(responder);
    if ((flags & EXFLAG_INVALID) != 0 || (flags & EXFLAG_XKUSAGE) == 0 ||
        (X509_get_extended_key_usage(responder) & XKU_OCSP_SIGN) == 0) {
      problem.code = ProblemCode::kOcspResponderNotAuthorized;
      return problem;
    }
    long long not_before = 0;
    long long not_after = 0;
    if (!UtcSeconds(X509_get0_notBefore(responder), not_before) ||
        !UtcSeconds(X509_get0_notAfter(responder), not_after)) {
      return ProblemOf(ProblemCode::kOcspMalformed,
                       "a responder certificate whose validity does not read");
    }
    if (options_.time < not_before) {
      problem.code = ProblemCode::kOcspResponderNotYetValid;
      problem.value = not_before;
      return problem;
    }
    if (options_.time > not_after) {
      problem.code = ProblemCode::kOcspResponderExpired;
      problem.value = not_after;
      return problem;
    }
    ResponderPath path = validator_.ValidateResponder(responder, issuer_, budget_);
    if (path.verdict != Verdict::kOk) {
      problem.code = ProblemCode::kOcspResponderNotValid;
      problem.value = static_cast<long long>(path.verdict);
      problem.cause = std::make_shared<const Problem>(std::move(path.problem));
      return problem;
    }
    return Problem();
  }

  OCSP_BASICRESP* basic_;
  X509* issuer_;
  const OcspCheckOptions& options_;
  Budget& budget_;
  OcspResponderValidator& validator_;
};

// Checks the nonce of basic against the one sent: kNone, with how it was echoed, or
// kOcspNonceMismatch.
Problem NonceProblem(OCSP_BASICRESP* basic, const std::vector<unsigned char>& sent,
                     OcspNonce& echo) {
  echo = OcspNonce::kNotSent;
  if (sent.empty()) return Problem();
  echo = OcspNonce::kNotEchoed;
  for (int at = OCSP_BASICRESP_get_ext_by_NID(basic, NID_id_pkix_OCSP_Nonce, -1); at >= 0;
       at = OCSP_BASICRESP_get_ext_by_NID(basic, NID_id_pkix_OCSP_Nonce, at)) {
    // The extension's value is the DER of an OCTET STRING holding the nonce.
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(OCSP_BASICRESP_get_ext(basic, at));
    const unsigned char* in = ASN1_STRING_get0_data(value);
    const long size = ASN1_STRING_length(value);
    OctetStringPtr nonce(d2i_ASN1_OCTET_STRING(nullptr, &in, size));
    const bool same = nonce != nullptr && in == ASN1_STRING_get0_data(value) + size &&
                      ASN1_STRING_length(nonce.get()) == static_cast<int>(sent.size()) &&
                      std::equal(sent.begin(), sent.end(), ASN1_STRING_get0_data(nonce.get()));
    if (!same) return ProblemOf(ProblemCode::kOcspNonceMismatch);
    echo = OcspNonce::kEchoed;
  }
  return Problem();
}

void TakeTimes(OcspAnswer& answer, const Single& single) {
  answer.this_update = static_cast<std::time_t>(single.this_update);
  answer.has_next_update = single.has_next_update;
  answer.next_update = static_cast<std::time_t>(single.next_update);
}

// The response in der, if it is a successful one with a BasicOCSPResponse, into basic;
// else why not.
Problem OpenResponse(const std::vector<unsigned char>& der, OcspBasicPtr& basic) {
  const unsigned char* in = der.data();
  const long size = static_cast<long>(der.size());
  OcspResponsePtr response(d2i_OCSP_RESPONSE(nullptr, &in, size));
  if (response == nullptr || in != der.data() + size) {
    return ProblemOf(ProblemCode::kOcspMalformed, "not a DER OCSPResponse");
  }
  const int status = OCSP_response_status(response.get());
  if (status != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    const ProblemCode code = StatusProblem(status);
    return ProblemOf(code, code == ProblemCode::kOcspMalformed
                               ? "a response status RFC 6960 does not define"
                               : "");
  }
  basic.reset(OCSP_response_get1_basic(response.get()));
  if (basic == nullptr) return ProblemOf(ProblemCode::kOcspMalformed, "no BasicOCSPResponse");
  return Problem();
}

// A critical extension of the response or of the SingleResponses taken from it that is
// not processed here (only the response's nonce is), or kNone.
Problem CriticalProblem(OCSP_BASICRESP* basic, const std::vector<OCSP_SINGLERESP*>& singles) {
  std::string critical = UnknownCritical([&] { return OCSP_BASICRESP_get_ext_count(basic); },
                                         [&](int i) { return OCSP_BASICRESP_get_ext(basic, i); },
                                         {NID_id_pkix_OCSP_Nonce});
  for (OCSP_SINGLERESP* single : singles) {
    if (!critical.empty()) break;
    critical = UnknownCritical([&] { return OCSP_SINGLERESP_get_ext_count(single); },
                               [&](int i) { return OCSP_SINGLERESP_get_ext(single, i); }, {});
  }
  return critical.empty() ? Problem() : ProblemOf(ProblemCode::kOcspUnknownCritical, critical);
}

// Every check in turn, the answer's status set only when all pass: the first refusal.
Problem CheckAll(const std::vector<unsigned char>& der, X509* cert, X509* issuer,
                 const OcspCheckOptions& options, Budget& budget, OcspResponderValidator& validator,
                 OcspAnswer& answer) {
  OcspBasicPtr basic;
  Problem problem = OpenResponse(der, basic);
  if (problem.code != ProblemCode::kNone) return problem;

  CertIds ids(cert, issuer);
  std::vector<OCSP_SINGLERESP*> singles;
  for (int i = 0; i < OCSP_resp_count(basic.get()); ++i) {
    OCSP_SINGLERESP* single = OCSP_resp_get0(basic.get(), i);
    if (ids.Matches(OCSP_SINGLERESP_get0_id(single))) singles.push_back(single);
  }
  if (singles.empty()) return ProblemOf(ProblemCode::kOcspAnswerForAnotherCertificate);
  problem = NonceProblem(basic.get(), options.nonce, answer.nonce);
  if (problem.code != ProblemCode::kNone) return problem;
  problem = CriticalProblem(basic.get(), singles);
  if (problem.code != ProblemCode::kNone) return problem;

  // Currency: a current revocation decides; otherwise every answer must be current.
  std::vector<Single> read(singles.size());
  const Single* revoked = nullptr;
  const Single* stale = nullptr;
  const Single* unknown = nullptr;
  for (std::size_t i = 0; i < singles.size(); ++i) {
    if (!ReadSingle(singles[i], read[i], problem)) return problem;
    read[i].currency = CurrencyProblem(read[i], options);
    if (read[i].currency.code != ProblemCode::kNone) {
      if (stale == nullptr) stale = &read[i];
    } else if (read[i].status == V_OCSP_CERTSTATUS_REVOKED) {
      if (revoked == nullptr) revoked = &read[i];
    } else if (read[i].status == V_OCSP_CERTSTATUS_UNKNOWN) {
      if (unknown == nullptr) unknown = &read[i];
    }
  }
  const Single* decides = revoked != nullptr ? revoked : stale != nullptr ? stale : unknown;
  TakeTimes(answer, decides != nullptr ? *decides : read.front());
  if (revoked == nullptr && stale != nullptr) return stale->currency;

  problem = SignerCheck(basic.get(), issuer, options, budget, validator).Run(answer);
  if (problem.code != ProblemCode::kNone) return problem;
  if (revoked != nullptr) {
    answer.status = Revocation::kRevoked;
    answer.revocation_time = static_cast<std::time_t>(revoked->revoked_at);
    answer.reason_code = revoked->reason;
  } else if (unknown != nullptr) {
    return ProblemOf(ProblemCode::kOcspCertificateUnknown);
  } else {
    answer.status = Revocation::kGood;
  }
  return Problem();
}

}  // namespace

OcspRequest MakeOcspRequest(X509* cert, X509* issuer, const std::vector<unsigned char>& nonce) {
  if (nonce.size() > kOcspMaxNonce) {
    throw std::invalid_argument("an OCSP nonce is at most 32 bytes");
  }
  ErrorQueueBoundary boundary;
  OcspRequestPtr request(OCSP_REQUEST_new());
  OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), cert, issuer);
  if (request == nullptr || id == nullptr || OCSP_request_add0_id(request.get(), id) == nullptr) {
    OCSP_CERTID_free(id);
    throw std::runtime_error(TakeOpenSslErrors("cannot make the OCSP request"));
  }
  std::vector<unsigned char> value = nonce;
  if (!value.empty() &&
      OCSP_request_add1_nonce(request.get(), value.data(), static_cast<int>(value.size())) != 1) {
    throw std::runtime_error(TakeOpenSslErrors("cannot add the OCSP nonce"));
  }
  const int size = i2d_OCSP_REQUEST(request.get(), nullptr);
  if (size <= 0) throw std::runtime_error(TakeOpenSslErrors("cannot encode the OCSP request"));
  OcspRequest made;
  made.der.resize(static_cast<std::size_t>(size));
  unsigned char* out = made.der.data();
  i2d_OCSP_REQUEST(request.get(), &out);
  made.nonce = nonce;
  return made;
}

OcspHttpRequest OcspHttpRequestFor(const std::string& responder_url,
                                   const std::vector<unsigned char>& request_der) {
  OcspHttpRequest request;
  if (responder_url.find_first_of("?#") == std::string::npos) {
    request.url = responder_url;
    if (request.url.empty() || request.url.back() != '/') request.url += '/';
    request.url += PercentEncodedBase64(request_der);
    if (request.url.size() <= kOcspMaxGetUrl) return request;
  }
  request.post = true;
  request.url = responder_url;
  request.body = request_der;
  return request;
}

OcspAnswer CheckOcspResponse(const std::vector<unsigned char>& der, X509* cert, X509* issuer,
                             const OcspCheckOptions& options, Budget& budget,
                             OcspResponderValidator& validator) {
  ErrorQueueBoundary boundary;
  OcspAnswer answer;
  Problem problem = CheckAll(der, cert, issuer, options, budget, validator, answer);
  if (problem.code != ProblemCode::kNone) {
    answer.status = Revocation::kUnknown;
    answer.problem = std::move(problem);
  }
  return answer;
}

}  // namespace pki
}  // namespace ostrel
