// The OCSP unit alone: requests beside those of the openssl command line, their HTTP form,
// and responses checked for one certificate. Responses come from `openssl ocsp` answering
// from an index where it can make them, and are made here with libcrypto for the rest
// (chosen signers, ResponderIDs, times, statuses, extensions); certificates and keys come
// from pkigen, and the responder's own path is asked of a fake validator.

#include "pki/ocsp.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "openssl/openssl_support.h"
#include "pkigen.h"

namespace {

using ostrel::pki::Budget;
using ostrel::pki::CheckOcspResponse;
using ostrel::pki::kOcspMaxGetUrl;
using ostrel::pki::MakeOcspRequest;
using ostrel::pki::OcspAnswer;
using ostrel::pki::OcspCheckOptions;
using ostrel::pki::OcspHttpRequestFor;
using ostrel::pki::OcspNonce;
using ostrel::pki::OcspResponderValidator;
using ostrel::pki::ProblemCode;
using ostrel::pki::ProblemCodeName;
using ostrel::pki::ResponderPath;
using ostrel::pki::Revocation;
using ostrel::pki::Verdict;
using Bytes = std::vector<unsigned char>;

constexpr long kMinute = 60;
constexpr long kHour = 60 * kMinute;
constexpr long kDay = 24 * kHour;

constexpr char kScenario[] = R"({
  "defaults": {"notBefore": "now-30d", "notAfter": "now+1y", "namePrefix": "O=Test",
               "profile": "ee", "key": {"type": "ec", "curve": "P-256"}},
  "profiles": {"responder": [{"type": "authorityKeyIdentifier"}, {"type": "subjectKeyIdentifier"},
                             {"type": "keyUsage", "critical": true, "bits": ["digitalSignature"]},
                             {"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.9"]}]},
  "certs": [
    {"id": "Root", "cn": "Root", "serial": 1, "profile": "root"},
    {"id": "Sub", "cn": "Sub", "serial": 2, "issuer": "Root", "profile": "ca"},
    {"id": "OtherCa", "cn": "Other CA", "serial": 3, "issuer": "Root", "profile": "ca"},
    // Sub's key under another name.
    {"id": "SubAlias", "cn": "Sub Alias", "serial": 4, "issuer": "Root", "key": "Sub", "profile": "ca"},
    {"id": "Stranger", "cn": "Stranger", "serial": 5, "profile": "responder"},
    {"id": "Leaf", "cn": "Leaf", "serial": "0x10", "issuer": "Sub"},
    {"id": "Other", "cn": "Other", "serial": "0x11", "issuer": "Sub"},
    {"id": "Revoked", "cn": "Revoked", "serial": "0x12", "issuer": "Sub"},
    {"id": "Unlisted", "cn": "Unlisted", "serial": "0x13", "issuer": "Sub"},
    // Leaf's name and serial, from another CA.
    {"id": "OtherCaLeaf", "cn": "Leaf", "serial": "0x10", "issuer": "OtherCa"},
    {"id": "Responder", "cn": "Responder", "serial": "0x20", "issuer": "Sub", "profile": "responder"},
    {"id": "NoCheckResponder", "cn": "No Check Responder", "serial": "0x21", "issuer": "Sub",
     "profile": "responder", "extAdd": [{"type": "raw", "oid": "1.3.6.1.5.5.7.48.1.5", "der": "0500"}]},
    {"id": "PlainResponder", "cn": "Plain Responder", "serial": "0x22", "issuer": "Sub"},
    {"id": "ServerResponder", "cn": "Server Responder", "serial": "0x23", "issuer": "Sub",
     "extAdd": [{"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.1"]}]},
    {"id": "ExpiredResponder", "cn": "Expired Responder", "serial": "0x24", "issuer": "Sub",
     "profile": "responder", "notBefore": "now-60d", "notAfter": "now-1d"},
    {"id": "FutureResponder", "cn": "Future Responder", "serial": "0x25", "issuer": "Sub",
     "profile": "responder", "notBefore": "now+1d"},
    {"id": "ForeignResponder", "cn": "Foreign Responder", "serial": "0x26", "issuer": "OtherCa",
     "profile": "responder"},
    // Sub's name as its issuer and no key identifier to tell otherwise, signed by another key.
    {"id": "ForgedResponder", "cn": "Forged Responder", "serial": "0x27", "issuer": "Sub",
     "signKey": "OtherCa", "ext": [{"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.9"]}]},
    // Signed with Sub's key under another issuer name.
    {"id": "MisnamedResponder", "cn": "Misnamed Responder", "serial": "0x28", "issuer": "Sub",
     "issuerName": "O=Test, CN=Elsewhere", "profile": "responder"}
  ]
})";

pkigen::Generator& Gen() {
  static pkigen::Generator* generator = [] {
    auto* made = new pkigen::Generator();
    made->AddText(kScenario, "kScenario");
    return made;
  }();
  return *generator;
}

// The certificates and keys of the scenario, parsed once each and kept for the run.
X509* Cert(const std::string& id) {
  static std::map<std::string, ostrel::pki::X509Ptr> certs;
  ostrel::pki::X509Ptr& cert = certs[id];
  if (cert == nullptr) {
    const Bytes der = Gen().Der(id);
    const unsigned char* in = der.data();
    cert.reset(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
    if (cert == nullptr) throw std::runtime_error("certificate " + id + " does not parse");
  }
  return cert.get();
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

EVP_PKEY* Key(const std::string& name) {
  static std::map<std::string, std::unique_ptr<EVP_PKEY, KeyFree>> keys;
  std::unique_ptr<EVP_PKEY, KeyFree>& key = keys[name];
  if (key == nullptr) {
    const std::string pem = Gen().KeyPem(name);
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    key.reset(PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr));
    BIO_free(in);
    if (key == nullptr) throw std::runtime_error("key " + name + " does not parse");
  }
  return key.get();
}

// Answers a delegated responder's path with the verdict it is given, noting what it was
// asked.
class FakeValidator final : public OcspResponderValidator {
 public:
  ResponderPath ValidateResponder(X509* responder, X509* issuer, Budget& /*budget*/) override {
    ++asked;
    responder_asked = ostrel::pki::Share(responder);
    issuer_asked = issuer;
    ResponderPath path;
    path.verdict = verdict;
    if (verdict != Verdict::kOk) path.problem.code = ProblemCode::kIssuerNotFound;
    return path;
  }
  Verdict verdict = Verdict::kOk;
  int asked = 0;
  ostrel::pki::X509Ptr responder_asked;  // the response's copy
  X509* issuer_asked = nullptr;
};

// ---- Responses made with libcrypto ----

enum class Extension { kNone, kNonCritical, kCritical };

struct SinglePlan {
  std::string cert = "Leaf";
  std::string issuer = "Sub";
  const EVP_MD* (*digest)() = EVP_sha1;
  int status = V_OCSP_CERTSTATUS_GOOD;
  int reason = OCSP_REVOKED_STATUS_NOSTATUS;
  long revoked_at = -2 * kDay;  // seconds from the time of the check, as the others
  long this_update = -kHour;
  bool has_next_update = true;
  long next_update = kDay;
  Extension extension = Extension::kNone;
};

struct ResponsePlan {
  int response_status = OCSP_RESPONSE_STATUS_SUCCESSFUL;
  // The certificate the ResponderID is made from, signed with key (which must be its own)
  // and then, when resign_key is set, signed again with that key instead.
  std::string signer = "Sub";
  std::string key = "Sub";
  std::string resign_key;
  bool by_key = false;
  std::vector<std::string> included;  // the certificates the response holds
  std::vector<SinglePlan> singles = {SinglePlan()};
  Bytes nonce;  // the nonce it carries; empty for none
  Extension extension = Extension::kNone;
  bool flip_last_byte = false;  // the signature's, when no certificate is included
};

// A delegated responder signs and is included.
void DelegateTo(ResponsePlan& plan, const std::string& responder) {
  plan.signer = responder;
  plan.key = responder;
  plan.included = {responder};
}

X509_EXTENSION* MadeUpExtension(bool critical) {
  ASN1_OBJECT* type = OBJ_txt2obj("1.3.6.1.4.1.55555.1", 1);
  ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>("\x05\x00"), 2);
  X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, type, critical ? 1 : 0, value);
  ASN1_OBJECT_free(type);
  ASN1_OCTET_STRING_free(value);
  return extension;
}

ASN1_TIME* TimeAt(std::time_t now, long offset) { return ASN1_TIME_set(nullptr, now + offset); }

Bytes ResponseDer(OCSP_RESPONSE* response) {
  unsigned char* out = nullptr;
  const int size = i2d_OCSP_RESPONSE(response, &out);
  Bytes der(out, out + (size > 0 ? size : 0));
  OPENSSL_free(out);
  OCSP_RESPONSE_free(response);
  return der;
}

Bytes MakeResponse(const ResponsePlan& plan, std::time_t now) {
  if (plan.response_status != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    return ResponseDer(OCSP_response_create(plan.response_status, nullptr));
  }
  OCSP_BASICRESP* basic = OCSP_BASICRESP_new();
  for (const SinglePlan& s : plan.singles) {
    OCSP_CERTID* id = OCSP_cert_to_id(s.digest(), Cert(s.cert), Cert(s.issuer));
    ASN1_TIME* revoked_at = TimeAt(now, s.revoked_at);
    ASN1_TIME* this_update = TimeAt(now, s.this_update);
    ASN1_TIME* next_update = s.has_next_update ? TimeAt(now, s.next_update) : nullptr;
    OCSP_SINGLERESP* single = OCSP_basic_add1_status(
        basic, id, s.status, s.reason, s.status == V_OCSP_CERTSTATUS_REVOKED ? revoked_at : nullptr,
        this_update, next_update);
    EXPECT_NE(single, nullptr);
    if (s.extension != Extension::kNone) {
      X509_EXTENSION* extension = MadeUpExtension(s.extension == Extension::kCritical);
      OCSP_SINGLERESP_add_ext(single, extension, -1);
      X509_EXTENSION_free(extension);
    }
    OCSP_CERTID_free(id);
    ASN1_TIME_free(revoked_at);
    ASN1_TIME_free(this_update);
    ASN1_TIME_free(next_update);
  }
  if (!plan.nonce.empty()) {
    Bytes nonce = plan.nonce;
    OCSP_basic_add1_nonce(basic, nonce.data(), static_cast<int>(nonce.size()));
  }
  if (plan.extension != Extension::kNone) {
    X509_EXTENSION* extension = MadeUpExtension(plan.extension == Extension::kCritical);
    OCSP_BASICRESP_add_ext(basic, extension, -1);
    X509_EXTENSION_free(extension);
  }
  const unsigned long flags = OCSP_NOCERTS | (plan.by_key ? OCSP_RESPID_KEY : 0);
  EXPECT_EQ(OCSP_basic_sign(basic, Cert(plan.signer), Key(plan.key), EVP_sha256(), nullptr, flags),
            1);
  if (!plan.resign_key.empty()) {
    // The same tbsResponseData, its ResponderID included, signed by another key.
    EXPECT_GT(ASN1_item_sign(ASN1_ITEM_rptr(OCSP_RESPDATA),
                             const_cast<X509_ALGOR*>(OCSP_resp_get0_tbs_sigalg(basic)), nullptr,
                             const_cast<ASN1_OCTET_STRING*>(OCSP_resp_get0_signature(basic)),
                             OCSP_resp_get0_respdata(basic), Key(plan.resign_key), EVP_sha256()),
              0);
  }
  for (const std::string& id : plan.included) OCSP_basic_add1_cert(basic, Cert(id));
  Bytes der = ResponseDer(OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic));
  OCSP_BASICRESP_free(basic);
  if (plan.flip_last_byte) der.back() ^= 1;
  return der;
}

// What is asked of the response.
struct Question {
  std::string cert = "Leaf";
  std::string issuer = "Sub";
  long time = 0;  // seconds from now
  long max_age = ostrel::pki::kOcspDefaultMaxAge;
  Bytes nonce;
  int budget = ostrel::pki::kSignatureBudget;
  Verdict responder_verdict = Verdict::kOk;
};

struct Checked {
  OcspAnswer answer;
  int asked = 0;  // the validator's questions
  ostrel::pki::X509Ptr responder_asked;
};

Checked Check(const Bytes& der, const Question& q, std::time_t now) {
  OcspCheckOptions options;
  options.time = now + q.time;
  options.max_age = q.max_age;
  options.nonce = q.nonce;
  Budget budget(q.budget);
  FakeValidator validator;
  validator.verdict = q.responder_verdict;
  Checked checked;
  checked.answer = CheckOcspResponse(der, Cert(q.cert), Cert(q.issuer), options, budget, validator);
  checked.asked = validator.asked;
  checked.responder_asked = std::move(validator.responder_asked);
  if (validator.asked != 0) {
    EXPECT_EQ(validator.issuer_asked, Cert(q.issuer));
  }
  return checked;
}

std::string NameOf(ProblemCode code) { return ProblemCodeName(code); }

// The responder expected ("": none, the issuer's key signed) against the one answered.
void ExpectResponder(const OcspAnswer& answer, const std::string& responder) {
  if (responder.empty()) {
    EXPECT_EQ(answer.responder, nullptr);
  } else {
    ASSERT_NE(answer.responder, nullptr);
    EXPECT_EQ(X509_cmp(answer.responder.get(), Cert(responder)), 0);
  }
}

struct Expected {
  Revocation status;
  const char* problem;         // ProblemCodeName
  const char* responder = "";  // the delegated responder answered, "" for none
  bool status_needed = false;  // the responder's own status must be checked
  int asked = 0;               // paths asked of the validator
};

struct CheckCase {
  const char* name;
  std::function<void(ResponsePlan&, Question&)> change;
  Expected expected;
};

const CheckCase kCheckCases[] = {
    // Signed by the certificate's issuer.
    {"IssuerSaysGood", [](ResponsePlan&, Question&) {}, {Revocation::kGood, "none"}},
    {"IssuerNamedByKeyHash",
     [](ResponsePlan& s, Question&) { s.by_key = true; },
     {Revocation::kGood, "none"}},
    {"IssuerSaysRevoked",
     [](ResponsePlan& s, Question&) {
       s.singles[0].status = V_OCSP_CERTSTATUS_REVOKED;
       s.singles[0].reason = OCSP_REVOKED_STATUS_KEYCOMPROMISE;
     },
     {Revocation::kRevoked, "none"}},
    {"IssuerDoesNotKnowIt",
     [](ResponsePlan& s, Question&) { s.singles[0].status = V_OCSP_CERTSTATUS_UNKNOWN; },
     {Revocation::kUnknown, "ocsp_certificate_unknown"}},
    {"IssuerKeyUnderAnotherName",
     [](ResponsePlan& s, Question&) {
       s.signer = "SubAlias";
       s.included = {"SubAlias"};
     },
     {Revocation::kGood, "none"}},

    // Which certificate the answer is for.
    {"CertIdWithSha256",
     [](ResponsePlan& s, Question&) { s.singles[0].digest = EVP_sha256; },
     {Revocation::kGood, "none"}},
    {"CertIdWithSha384",
     [](ResponsePlan& s, Question&) { s.singles[0].digest = EVP_sha384; },
     {Revocation::kGood, "none"}},
    {"CertIdWithMd5",
     [](ResponsePlan& s, Question&) { s.singles[0].digest = EVP_md5; },
     {Revocation::kUnknown, "ocsp_answer_for_another_certificate"}},
    {"AnswerForAnotherSerial",
     [](ResponsePlan& s, Question&) { s.singles[0].cert = "Other"; },
     {Revocation::kUnknown, "ocsp_answer_for_another_certificate"}},
    {"AnswerForTheSerialUnderAnotherIssuer",
     [](ResponsePlan& s, Question&) {
       s.singles[0].cert = "OtherCaLeaf";
       s.singles[0].issuer = "OtherCa";
     },
     {Revocation::kUnknown, "ocsp_answer_for_another_certificate"}},
    {"RevokedAmongOthers",
     [](ResponsePlan& s, Question&) {
       s.singles[0].cert = "Other";
       s.singles.emplace_back();
       s.singles[1].status = V_OCSP_CERTSTATUS_REVOKED;
     },
     {Revocation::kRevoked, "none"}},
    {"RevokedBesideGood",
     [](ResponsePlan& s, Question&) {
       s.singles.emplace_back();
       s.singles[1].status = V_OCSP_CERTSTATUS_REVOKED;
     },
     {Revocation::kRevoked, "none"}},
    {"UnknownBesideGood",
     [](ResponsePlan& s, Question&) {
       s.singles.emplace_back();
       s.singles[1].status = V_OCSP_CERTSTATUS_UNKNOWN;
     },
     {Revocation::kUnknown, "ocsp_certificate_unknown"}},
    {"StaleBesideCurrent",
     [](ResponsePlan& s, Question&) {
       s.singles.emplace_back();
       s.singles[1].this_update = -10 * kDay;
       s.singles[1].next_update = -3 * kDay;
     },
     {Revocation::kUnknown, "ocsp_out_of_date"}},

    // The responder's error statuses.
    {"MalformedRequest",
     [](ResponsePlan& s, Question&) { s.response_status = OCSP_RESPONSE_STATUS_MALFORMEDREQUEST; },
     {Revocation::kUnknown, "ocsp_malformed_request"}},
    {"InternalError",
     [](ResponsePlan& s, Question&) { s.response_status = OCSP_RESPONSE_STATUS_INTERNALERROR; },
     {Revocation::kUnknown, "ocsp_internal_error"}},
    {"TryLater",
     [](ResponsePlan& s, Question&) { s.response_status = OCSP_RESPONSE_STATUS_TRYLATER; },
     {Revocation::kUnknown, "ocsp_try_later"}},
    {"SigRequired",
     [](ResponsePlan& s, Question&) { s.response_status = OCSP_RESPONSE_STATUS_SIGREQUIRED; },
     {Revocation::kUnknown, "ocsp_sig_required"}},
    {"Unauthorized",
     [](ResponsePlan& s, Question&) { s.response_status = OCSP_RESPONSE_STATUS_UNAUTHORIZED; },
     {Revocation::kUnknown, "ocsp_unauthorized"}},
    {"UndefinedStatus",
     [](ResponsePlan& s, Question&) { s.response_status = 4; },
     {Revocation::kUnknown, "ocsp_malformed"}},

    // Currency, with the default skew of five minutes and maximum age of an hour.
    {"Stale",
     [](ResponsePlan& s, Question&) {
       s.singles[0].this_update = -10 * kDay;
       s.singles[0].next_update = -3 * kDay;
     },
     {Revocation::kUnknown, "ocsp_out_of_date"}},
    {"StaleRevoked",
     [](ResponsePlan& s, Question&) {
       s.singles[0].status = V_OCSP_CERTSTATUS_REVOKED;
       s.singles[0].this_update = -10 * kDay;
       s.singles[0].next_update = -3 * kDay;
     },
     {Revocation::kUnknown, "ocsp_out_of_date"}},
    {"NextUpdateWithinSkew",
     [](ResponsePlan& s, Question&) { s.singles[0].next_update = -4 * kMinute; },
     {Revocation::kGood, "none"}},
    {"NextUpdateBeyondSkew",
     [](ResponsePlan& s, Question&) { s.singles[0].next_update = -6 * kMinute; },
     {Revocation::kUnknown, "ocsp_out_of_date"}},
    {"ThisUpdateAheadWithinSkew",
     [](ResponsePlan& s, Question&) { s.singles[0].this_update = 4 * kMinute; },
     {Revocation::kGood, "none"}},
    {"ThisUpdateInTheFuture",
     [](ResponsePlan& s, Question&) { s.singles[0].this_update = kHour; },
     {Revocation::kUnknown, "ocsp_not_yet_valid"}},
    {"CheckedBeforeItWasMade",
     [](ResponsePlan&, Question& q) { q.time = -kDay; },
     {Revocation::kUnknown, "ocsp_not_yet_valid"}},
    {"NoNextUpdateWithinMaxAge",
     [](ResponsePlan& s, Question&) {
       s.singles[0].has_next_update = false;
       s.singles[0].this_update = -30 * kMinute;
     },
     {Revocation::kGood, "none"}},
    {"NoNextUpdateOverMaxAge",
     [](ResponsePlan& s, Question&) {
       s.singles[0].has_next_update = false;
       s.singles[0].this_update = -2 * kHour;
     },
     {Revocation::kUnknown, "ocsp_too_old"}},
    {"NoNextUpdateWithinALongerMaxAge",
     [](ResponsePlan& s, Question& q) {
       s.singles[0].has_next_update = false;
       s.singles[0].this_update = -2 * kHour;
       q.max_age = 3 * kHour;
     },
     {Revocation::kGood, "none"}},
    {"NextUpdateMakesMaxAgeIrrelevant",
     [](ResponsePlan& s, Question&) { s.singles[0].this_update = -2 * kHour; },
     {Revocation::kGood, "none"}},

    // Who signed, with what key, named how.
    {"UnrelatedKeySignsInTheIssuersName",
     [](ResponsePlan& s, Question&) { s.resign_key = "Stranger"; },
     {Revocation::kUnknown, "ocsp_signature_fails"}},
    {"UnrelatedKeySignsInItsOwnName",
     [](ResponsePlan& s, Question&) { DelegateTo(s, "Stranger"); },
     {Revocation::kUnknown, "ocsp_responder_not_issued_by_ca", "Stranger"}},
    {"ResponderIdNamesSomeoneElse",
     [](ResponsePlan& s, Question&) {
       s.signer = "Stranger";
       s.key = "Stranger";
       s.resign_key = "Sub";
     },
     {Revocation::kUnknown, "ocsp_responder_id_mismatch"}},
    {"ResponderKeyHashNamesSomeoneElse",
     [](ResponsePlan& s, Question&) {
       s.signer = "Stranger";
       s.key = "Stranger";
       s.resign_key = "Sub";
       s.by_key = true;
     },
     {Revocation::kUnknown, "ocsp_responder_id_mismatch"}},
    {"ResponderIdNamesSomeoneElseIncluded",
     [](ResponsePlan& s, Question&) {
       DelegateTo(s, "Responder");
       s.resign_key = "Sub";
     },
     {Revocation::kUnknown, "ocsp_responder_id_mismatch"}},
    {"UnknownResponder",
     [](ResponsePlan& s, Question&) {
       s.signer = "Stranger";
       s.key = "Stranger";
     },
     {Revocation::kUnknown, "ocsp_responder_unknown"}},
    {"SignatureTampered",
     [](ResponsePlan& s, Question&) { s.flip_last_byte = true; },
     {Revocation::kUnknown, "ocsp_signature_fails"}},

    // Delegated responders.
    {"DelegatedSaysGood",
     [](ResponsePlan& s, Question&) { DelegateTo(s, "Responder"); },
     {Revocation::kGood, "none", "Responder", true, 1}},
    {"DelegatedSaysRevoked",
     [](ResponsePlan& s, Question&) {
       DelegateTo(s, "Responder");
       s.singles[0].status = V_OCSP_CERTSTATUS_REVOKED;
     },
     {Revocation::kRevoked, "none", "Responder", true, 1}},
    {"DelegatedWithNoCheck",
     [](ResponsePlan& s, Question&) { DelegateTo(s, "NoCheckResponder"); },
     {Revocation::kGood, "none", "NoCheckResponder", false, 1}},
    {"DelegatedNamedByKeyHash",
     [](ResponsePlan& s, Question&) {
       DelegateTo(s, "Responder");
       s.by_key = true;
     },
     {Revocation::kGood, "none", "Responder", true, 1}},
    {"DelegatedAmongOtherCertificates",
     [](ResponsePlan& s, Question&) {
       DelegateTo(s, "Responder");
       s.included = {"Root", "Stranger", "Responder"};
     },
     {Revocation::kGood, "none", "Responder", true, 1}},
    {"DelegatedNotIncluded",
     [](ResponsePlan& s, Question&) {
       DelegateTo(s, "Responder");
       s.included.clear();
     },
     {Revocation::kUnknown, "ocsp_responder_unknown"}},
    {"DelegatedWithoutExtendedKeyUsage",
     [](ResponsePlan& s, Question&) { DelegateTo(s, "PlainResponder"); },
     {Revocation::kUnknown, "ocsp_responder_not_authorized", "PlainResponder"}},
    {"DelegatedForServersOnly",
     [](ResponsePlan& s, Question&) { DelegateTo(s, "ServerResponder"); },
     {Revocation::kUnknown, "ocsp_responder_not_authorized", "ServerResponder"}},
    {"DelegatedExpired",
     [](ResponsePlan& s, Question&) { DelegateTo(s, "ExpiredResponder"); },
     {Revocation::kUnknown, "ocsp_responder_expired", "ExpiredResponder"}},
    {"DelegatedNotYetValid",
     [](ResponsePlan& s, Question&) { DelegateTo(s, "FutureResponder"); },
     {Revocation::kUnknown, "ocsp_responder_not_yet_valid", "FutureResponder"}},
    {"DelegatedByAnotherCa",
     [](ResponsePlan& s, Question&) { DelegateTo(s, "ForeignResponder"); },
     {Revocation::kUnknown, "ocsp_responder_not_issued_by_ca", "ForeignResponder"}},
    {"DelegatedUnderTheIssuersNameByAnotherKey",
     [](ResponsePlan& s, Question&) { DelegateTo(s, "ForgedResponder"); },
     {Revocation::kUnknown, "ocsp_responder_not_issued_by_ca", "ForgedResponder"}},
    {"DelegatedUnderAnotherIssuerName",
     [](ResponsePlan& s, Question&) { DelegateTo(s, "MisnamedResponder"); },
     {Revocation::kUnknown, "ocsp_responder_not_issued_by_ca", "MisnamedResponder"}},
    {"DelegatedForAnotherCasCertificate",
     [](ResponsePlan& s, Question& q) {
       DelegateTo(s, "Responder");
       s.singles[0].cert = "OtherCaLeaf";
       s.singles[0].issuer = "OtherCa";
       q.cert = "OtherCaLeaf";
       q.issuer = "OtherCa";
     },
     {Revocation::kUnknown, "ocsp_responder_not_issued_by_ca", "Responder"}},
    {"DelegatedWhosePathIsInvalid",
     [](ResponsePlan& s, Question& q) {
       DelegateTo(s, "Responder");
       q.responder_verdict = Verdict::kInvalid;
     },
     {Revocation::kUnknown, "ocsp_responder_not_valid", "Responder", false, 1}},
    {"DelegatedWhosePathIsUnknown",
     [](ResponsePlan& s, Question& q) {
       DelegateTo(s, "Responder");
       q.responder_verdict = Verdict::kUnknown;
     },
     {Revocation::kUnknown, "ocsp_responder_not_valid", "Responder", false, 1}},

    // Extensions and nonces.
    {"CriticalResponseExtension",
     [](ResponsePlan& s, Question&) { s.extension = Extension::kCritical; },
     {Revocation::kUnknown, "ocsp_unknown_critical"}},
    {"CriticalSingleExtension",
     [](ResponsePlan& s, Question&) { s.singles[0].extension = Extension::kCritical; },
     {Revocation::kUnknown, "ocsp_unknown_critical"}},
    {"NonCriticalExtensions",
     [](ResponsePlan& s, Question&) {
       s.extension = Extension::kNonCritical;
       s.singles[0].extension = Extension::kNonCritical;
     },
     {Revocation::kGood, "none"}},
    {"NonceOfAnotherRequest",
     [](ResponsePlan& s, Question& q) {
       q.nonce = {1, 2, 3, 4};
       s.nonce = {1, 2, 3, 5};
     },
     {Revocation::kUnknown, "ocsp_nonce_mismatch"}},
    {"NonceEchoedAsAPrefix",
     [](ResponsePlan& s, Question& q) {
       q.nonce = {1, 2, 3, 4};
       s.nonce = {1, 2, 3};
     },
     {Revocation::kUnknown, "ocsp_nonce_mismatch"}},

    // The signature checks' budget: the response's, then the responder certificate's.
    {"NoBudget",
     [](ResponsePlan&, Question& q) { q.budget = 0; },
     {Revocation::kUnknown, "budget_exhausted"}},
    {"BudgetForTheResponseAlone",
     [](ResponsePlan& s, Question& q) {
       DelegateTo(s, "Responder");
       q.budget = 1;
     },
     {Revocation::kUnknown, "budget_exhausted", "Responder"}},
};

class OcspCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(OcspCheckTest, AnswersAsTheTableSays) {
  const CheckCase& c = GetParam();
  const std::time_t now = std::time(nullptr);
  ResponsePlan plan;
  Question question;
  c.change(plan, question);
  const Checked checked = Check(MakeResponse(plan, now), question, now);
  const OcspAnswer& answer = checked.answer;
  EXPECT_EQ(NameOf(answer.problem.code), c.expected.problem);
  EXPECT_EQ(answer.status, c.expected.status);
  ExpectResponder(answer, c.expected.responder);
  EXPECT_EQ(answer.responder_status_needed, c.expected.status_needed);
  EXPECT_EQ(checked.asked, c.expected.asked);
  if (checked.asked != 0) {
    EXPECT_EQ(X509_cmp(checked.responder_asked.get(), Cert(c.expected.responder)), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OcspCheckTest, testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a revoked answer carries, and what a refusal carries for its words.
TEST(OcspCheck, RevokedAnswersCarryTheirTimeAndReason) {
  const std::time_t now = std::time(nullptr);
  const struct {
    const char* name;
    int reason;    // in the answer
    int expected;  // CRLReason code taken
  } cases[] = {
      {"KeyCompromise", OCSP_REVOKED_STATUS_KEYCOMPROMISE, 1},
      {"Hold", OCSP_REVOKED_STATUS_CERTIFICATEHOLD, 6},
      {"AaCompromise", 10, 10},
      {"NoReason", OCSP_REVOKED_STATUS_NOSTATUS, 0},
      {"UndefinedReason", 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResponsePlan plan;
    plan.singles[0].status = V_OCSP_CERTSTATUS_REVOKED;
    plan.singles[0].reason = c.reason;
    plan.singles[0].revoked_at = -3 * kDay;
    const OcspAnswer answer = Check(MakeResponse(plan, now), Question(), now).answer;
    EXPECT_EQ(answer.status, Revocation::kRevoked);
    EXPECT_EQ(answer.revocation_time, now - 3 * kDay);
    EXPECT_EQ(answer.reason_code, c.expected);
    EXPECT_EQ(answer.this_update, now - kHour);
    EXPECT_TRUE(answer.has_next_update);
    EXPECT_EQ(answer.next_update, now + kDay);
  }
}

TEST(OcspCheck, RefusalsCarryTheTimesAndNamesTheirWordsNeed) {
  const std::time_t now = std::time(nullptr);
  const struct {
    const char* name;
    std::function<void(ResponsePlan&)> change;
    long long value;  // Problem::value, from now
    long long limit;
    std::vector<std::string> names;  // certificate ids, for Problem::names
  } cases[] = {
      {"OutOfDate",
       [](ResponsePlan& s) {
         s.singles[0].this_update = -10 * kDay;
         s.singles[0].next_update = -3 * kDay;
       },
       -3 * kDay,
       0,
       {}},
      {"NotYetValid", [](ResponsePlan& s) { s.singles[0].this_update = kHour; }, kHour, 0, {}},
      {"TooOld",
       [](ResponsePlan& s) {
         s.singles[0].has_next_update = false;
         s.singles[0].this_update = -2 * kHour;
       },
       -2 * kHour,
       ostrel::pki::kOcspDefaultMaxAge,
       {}},
      {"SignatureFails", [](ResponsePlan& s) { s.resign_key = "Stranger"; }, 0, 0, {"Sub"}},
      {"ResponderIdMismatch",
       [](ResponsePlan& s) {
         s.signer = "Stranger";
         s.key = "Stranger";
         s.resign_key = "Sub";
       },
       0,
       0,
       {"Stranger", "Sub"}},
      {"NotAuthorized",
       [](ResponsePlan& s) { DelegateTo(s, "PlainResponder"); },
       0,
       0,
       {"PlainResponder", "Sub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResponsePlan plan;
    c.change(plan);
    const OcspAnswer answer = Check(MakeResponse(plan, now), Question(), now).answer;
    ASSERT_NE(answer.problem.code, ProblemCode::kNone);
    if (c.value != 0) {
      EXPECT_EQ(answer.problem.value, now + c.value);
    }
    EXPECT_EQ(answer.problem.limit, c.limit);
    std::vector<std::string> names;
    for (const std::string& id : c.names) {
      names.push_back(ostrel::NameText(X509_get_subject_name(Cert(id))));
    }
    EXPECT_EQ(answer.problem.names, names);
  }
}

// An expired delegated responder is named as expired, with its notAfter, and never as a
// signature that fails: its signature on the answer and its issuer's on it both verify.
TEST(OcspCheck, ExpiredResponderIsNamedAsExpired) {
  const std::time_t now = std::time(nullptr);
  ResponsePlan plan;
  DelegateTo(plan, "ExpiredResponder");
  const OcspAnswer answer = Check(MakeResponse(plan, now), Question(), now).answer;
  EXPECT_EQ(NameOf(answer.problem.code), "ocsp_responder_expired");
  long long not_after = 0;
  ASSERT_TRUE(ostrel::UtcSeconds(X509_get0_notAfter(Cert("ExpiredResponder")), not_after));
  EXPECT_EQ(answer.problem.value, not_after);
  // The same responder judged at a time within its validity passes.
  Question earlier;
  earlier.time = -2 * kDay;
  plan.singles[0].this_update = -2 * kDay - kHour;
  EXPECT_EQ(Check(MakeResponse(plan, now), earlier, now).answer.status, Revocation::kGood);
}

TEST(OcspCheck, NonceIsEchoedOrLeftOut) {
  const std::time_t now = std::time(nullptr);
  const Bytes nonce = {0x5A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  const struct {
    const char* name;
    bool sent;
    bool echoed;
    OcspNonce expected;
  } cases[] = {
      {"SentAndEchoed", true, true, OcspNonce::kEchoed},
      {"SentAndLeftOut", true, false, OcspNonce::kNotEchoed},
      {"NotSentButAnswered", false, true, OcspNonce::kNotSent},
      {"Neither", false, false, OcspNonce::kNotSent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResponsePlan plan;
    if (c.echoed) plan.nonce = nonce;
    Question question;
    if (c.sent) question.nonce = nonce;
    const OcspAnswer answer = Check(MakeResponse(plan, now), question, now).answer;
    EXPECT_EQ(answer.status, Revocation::kGood);
    EXPECT_EQ(answer.nonce, c.expected);
  }
}

TEST(OcspCheck, ResponsesThatDoNotReadAreMalformed) {
  const std::time_t now = std::time(nullptr);
  const Bytes good = MakeResponse(ResponsePlan(), now);
  Bytes trailing = good;
  trailing.push_back(0);
  const Bytes truncated(good.begin(), good.end() - 1);
  const struct {
    const char* name;
    Bytes der;
  } cases[] = {
      {"Empty", {}},
      {"NotDer", {'h', 'e', 'l', 'l', 'o'}},
      {"Truncated", truncated},
      {"TrailingByte", trailing},
      {"SuccessfulWithoutBody",
       ResponseDer(OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, nullptr))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OcspAnswer answer = Check(c.der, Question(), now).answer;
    EXPECT_EQ(NameOf(answer.problem.code), "ocsp_malformed");
    EXPECT_EQ(answer.status, Revocation::kUnknown);
  }
  EXPECT_EQ(Check(good, Question(), now).answer.status, Revocation::kGood);
}

// ---- Requests and their HTTP form ----

Bytes RequestCertIdInfo(const Bytes& der, int& count, int& extensions) {
  const unsigned char* in = der.data();
  OCSP_REQUEST* request = d2i_OCSP_REQUEST(nullptr, &in, static_cast<long>(der.size()));
  EXPECT_NE(request, nullptr);
  count = OCSP_request_onereq_count(request);
  extensions = OCSP_REQUEST_get_ext_count(request);
  Bytes nonce;
  const int at = OCSP_REQUEST_get_ext_by_NID(request, NID_id_pkix_OCSP_Nonce, -1);
  if (at >= 0) {
    // The extension's value: an OCTET STRING holding the nonce.
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(OCSP_REQUEST_get_ext(request, at));
    const unsigned char* p = ASN1_STRING_get0_data(value);
    ASN1_OCTET_STRING* inner = d2i_ASN1_OCTET_STRING(nullptr, &p, ASN1_STRING_length(value));
    EXPECT_NE(inner, nullptr);
    nonce.assign(ASN1_STRING_get0_data(inner),
                 ASN1_STRING_get0_data(inner) + ASN1_STRING_length(inner));
    ASN1_OCTET_STRING_free(inner);
  }
  OCSP_REQUEST_free(request);
  return nonce;
}

TEST(OcspRequest, CarriesOneCertIdAndTheNonceOnlyWhenAsked) {
  const Bytes nonce = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  int count = 0;
  int extensions = 0;
  const ostrel::pki::OcspRequest plain = MakeOcspRequest(Cert("Leaf"), Cert("Sub"));
  EXPECT_TRUE(RequestCertIdInfo(plain.der, count, extensions).empty());
  EXPECT_EQ(count, 1);
  EXPECT_EQ(extensions, 0);
  EXPECT_TRUE(plain.nonce.empty());
  const ostrel::pki::OcspRequest with_nonce = MakeOcspRequest(Cert("Leaf"), Cert("Sub"), nonce);
  EXPECT_EQ(RequestCertIdInfo(with_nonce.der, count, extensions), nonce);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(extensions, 1);
  EXPECT_EQ(with_nonce.nonce, nonce);
  EXPECT_THROW(MakeOcspRequest(Cert("Leaf"), Cert("Sub"), Bytes(33, 1)), std::invalid_argument);
}

// The percent-encoding of a URL's last segment, decoded, and whether it held only
// unreserved characters and escapes.
std::string PercentDecoded(const std::string& text, bool& only_safe) {
  only_safe = true;
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      if (!std::isalnum(static_cast<unsigned char>(text[i])) && text[i] != '-' && text[i] != '.' &&
          text[i] != '_' && text[i] != '~') {
        only_safe = false;
      }
      decoded += text[i];
    }
  }
  return decoded;
}

Bytes Base64Decoded(const std::string& text) {
  Bytes out(text.size());
  const int size = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
  EXPECT_GE(size, 0);
  out.resize(static_cast<std::size_t>(size));
  // EVP_DecodeBlock keeps the zero bytes padding stands for.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) out.pop_back();
  return out;
}

TEST(OcspHttpRequest, GetUpTo255BytesAndPostBeyond) {
  const Bytes der = MakeOcspRequest(Cert("Leaf"), Cert("Sub")).der;
  const std::string encoded =
      OcspHttpRequestFor("http://x", der).url.substr(std::string("http://x/").size());
  // A responder URL that makes the whole URL length bytes long, with its "/".
  const auto url_for = [&](std::size_t length) {
    const std::string base = "http://ocsp.example/";
    return base + std::string(length - base.size() - 1 - encoded.size(), 'p');
  };
  const struct {
    const char* name;
    std::string responder;
    bool post;
    std::string get_prefix;  // the GET URL before the encoded request
  } cases[] = {
      {"Short", "http://ocsp.example", false, "http://ocsp.example/"},
      {"PathWithSlash", "http://ocsp.example/ocsp/", false, "http://ocsp.example/ocsp/"},
      {"Exactly255", url_for(kOcspMaxGetUrl), false, url_for(kOcspMaxGetUrl) + "/"},
      {"Of256", url_for(kOcspMaxGetUrl + 1), true, ""},
      {"Query", "http://ocsp.example/?id=1", true, ""},
      {"Fragment", "http://ocsp.example/#a", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ostrel::pki::OcspHttpRequest request = OcspHttpRequestFor(c.responder, der);
    EXPECT_EQ(request.post, c.post);
    if (c.post) {
      EXPECT_EQ(request.url, c.responder);
      EXPECT_EQ(request.body, der);
      continue;
    }
    EXPECT_TRUE(request.body.empty());
    EXPECT_LE(request.url.size(), kOcspMaxGetUrl);
    ASSERT_EQ(request.url.compare(0, c.get_prefix.size(), c.get_prefix), 0) << request.url;
    bool only_safe = false;
    const std::string base64 = PercentDecoded(request.url.substr(c.get_prefix.size()), only_safe);
    EXPECT_TRUE(only_safe) << request.url;
    EXPECT_EQ(Base64Decoded(base64), der);
  }
}

TEST(OcspHttpRequest, EscapesBase64sPlusSlashAndEquals) {
  // Bytes whose base64 is "+/8=".
  EXPECT_EQ(OcspHttpRequestFor("http://o", {0xFB, 0xFF}).url, "http://o/%2B%2F8%3D");
}

// ---- The openssl command line as the responder ----

class OcspCommandLineTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ocsp_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    now_ = std::time(nullptr);
    revoked_at_ = now_ - 2 * kDay;
    for (const char* id : {"Sub", "OtherCa", "Leaf", "Revoked", "Unlisted", "OtherCaLeaf",
                           "Responder", "NoCheckResponder", "PlainResponder"}) {
      Write(std::string(id) + ".pem", Gen().Pem(id));
      Write(std::string(id) + ".key", Gen().KeyPem(id));
    }
    // Leaf good, Revoked revoked (keyCompromise); Unlisted is not in the index.
    Write("index.txt", "V\t" + IndexTime(now_ + 365 * kDay) + "\t\t10\tunknown\t/CN=Leaf\n" +
                           "R\t" + IndexTime(now_ + 365 * kDay) + "\t" + IndexTime(revoked_at_) +
                           ",keyCompromise\t12\tunknown\t/CN=Revoked\n");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static std::string IndexTime(std::time_t time) {
    char text[32];
    std::tm tm{};
    gmtime_r(&time, &tm);
    std::strftime(text, sizeof text, "%y%m%d%H%M%SZ", &tm);
    return text;
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  void Write(const std::string& name, const Bytes& bytes) const {
    Write(name, std::string(bytes.begin(), bytes.end()));
  }
  Bytes Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Runs openssl with arguments in the test's folder; fails the test when it fails.
  void OpenSsl(const std::string& arguments) const {
    const std::string command = "cd '" + dir_ + "' && openssl " + arguments + " > openssl.log 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream log(Path("openssl.log"));
    EXPECT_EQ(status, 0) << command << "\n" << std::string(std::istreambuf_iterator<char>(log), {});
  }

  std::string dir_;
  std::time_t now_ = 0;
  std::time_t revoked_at_ = 0;
};

TEST_F(OcspCommandLineTest, RequestIsTheOneOpensslMakes) {
  for (const auto& [cert, issuer] :
       {std::pair<std::string, std::string>{"Leaf", "Sub"}, {"OtherCaLeaf", "OtherCa"}}) {
    SCOPED_TRACE(cert);
    OpenSsl("ocsp -issuer " + issuer + ".pem -cert " + cert + ".pem -no_nonce -reqout req.der");
    EXPECT_EQ(MakeOcspRequest(Cert(cert), Cert(issuer)).der, Read("req.der"));
  }
}

TEST_F(OcspCommandLineTest, AnswersOfOpensslsResponder) {
  const Bytes nonce = {0xC0, 0xFF, 0xEE, 0x00, 0x11, 0x22, 0x33, 0x44};
  const struct {
    const char* name;
    const char* cert;  // asked about
    const char* issuer;
    const char* signer;   // -rsigner and -rkey
    const char* options;  // besides
    bool nonce;           // the request carries one
    long at;              // checked at, from now
    Revocation status;
    const char* problem;
    const char* responder;  // the delegated responder answered, "" for the issuer's key
    bool status_needed;
  } cases[] = {
      {"IssuerSaysGood", "Leaf", "Sub", "Sub", "-ndays 1", false, 0, Revocation::kGood, "none", "",
       false},
      {"IssuerNamedByKeyHash", "Leaf", "Sub", "Sub", "-ndays 1 -resp_key_id", false, 0,
       Revocation::kGood, "none", "", false},
      {"DelegatedSaysGood", "Leaf", "Sub", "Responder", "-ndays 1", false, 0, Revocation::kGood,
       "none", "Responder", true},
      {"DelegatedWithNoCheck", "Leaf", "Sub", "NoCheckResponder", "-ndays 1", false, 0,
       Revocation::kGood, "none", "NoCheckResponder", false},
      {"DelegatedSaysRevoked", "Revoked", "Sub", "Responder", "-ndays 1", false, 0,
       Revocation::kRevoked, "none", "Responder", true},
      {"NotInTheIndex", "Unlisted", "Sub", "Sub", "-ndays 1", false, 0, Revocation::kUnknown,
       "ocsp_certificate_unknown", "", false},
      {"NonceEchoed", "Leaf", "Sub", "Responder", "-ndays 1", true, 0, Revocation::kGood, "none",
       "Responder", true},
      {"NoNextUpdateFresh", "Leaf", "Sub", "Sub", "", false, 0, Revocation::kGood, "none", "",
       false},
      {"NoNextUpdateTooOld", "Leaf", "Sub", "Sub", "", false, 2 * kHour, Revocation::kUnknown,
       "ocsp_too_old", "", false},
      {"NextUpdatePassed", "Leaf", "Sub", "Sub", "-nmin 10", false, kHour, Revocation::kUnknown,
       "ocsp_out_of_date", "", false},
      {"ResponderCertificateLeftOut", "Leaf", "Sub", "Responder", "-ndays 1 -resp_no_certs", false,
       0, Revocation::kUnknown, "ocsp_responder_unknown", "", false},
      {"ResponderWithoutOcspSigning", "Leaf", "Sub", "PlainResponder", "-ndays 1", false, 0,
       Revocation::kUnknown, "ocsp_responder_not_authorized", "PlainResponder", false},
      // Sub answers (unknown, as it is not the CA asked about) for Other CA's certificate.
      {"AnotherCaAnswers", "OtherCaLeaf", "OtherCa", "Sub", "-ndays 1", false, 0,
       Revocation::kUnknown, "ocsp_responder_not_issued_by_ca", "Sub", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ostrel::pki::OcspRequest request =
        MakeOcspRequest(Cert(c.cert), Cert(c.issuer), c.nonce ? nonce : Bytes());
    Write("req.der", request.der);
    OpenSsl(std::string("ocsp -index index.txt -CA Sub.pem -rsigner ") + c.signer + ".pem -rkey " +
            c.signer + ".key -reqin req.der -respout resp.der " + c.options);
    Question question;
    question.cert = c.cert;
    question.issuer = c.issuer;
    question.time = c.at;
    question.nonce = request.nonce;
    const OcspAnswer answer = Check(Read("resp.der"), question, now_).answer;
    EXPECT_EQ(NameOf(answer.problem.code), c.problem);
    EXPECT_EQ(answer.status, c.status);
    ExpectResponder(answer, c.responder);
    EXPECT_EQ(answer.responder_status_needed, c.status_needed);
    if (c.status == Revocation::kRevoked) {
      EXPECT_EQ(answer.revocation_time, revoked_at_);
      EXPECT_EQ(answer.reason_code, 1);
    }
    if (c.problem == std::string("none")) {
      EXPECT_EQ(answer.nonce, c.nonce ? OcspNonce::kEchoed : OcspNonce::kNotSent);
    }
  }
}

}  // namespace
