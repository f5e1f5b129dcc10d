// libcrypto's validation of one given path: that it follows exactly the path given, keeps
// every error it reports (and the profile's problems beside them), forgives only what it
// gets wrong, and maps each error to its problem code. Certificates made by pkigen.

#include "pki/chain_validator.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "openssl/openssl_cert.h"
#include "pki/crl_scope.h"
#include "pkigen.h"

namespace {

using ostrel::OpenSslCert;
using ostrel::pki::CandidatePath;
using ostrel::pki::CompletedCertificates;
using ostrel::pki::LibcryptoError;
using ostrel::pki::Problem;
using ostrel::pki::ProblemCode;
using ostrel::pki::ProblemCodeName;
using ostrel::pki::RuleOptions;

// Root -> Ca -> Leaf, and the odd certificates the cases use.
constexpr char kScenario[] = R"({
  "defaults": {"notBefore": "now-30d", "notAfter": "now+1y", "namePrefix": "O=Test",
               "profile": "ee", "key": {"type": "ec", "curve": "P-256"}},
  "certs": [
    {"id": "Root", "cn": "Root", "serial": 1, "profile": "root"},
    {"id": "Ca", "cn": "CA", "serial": 2, "issuer": "Root", "profile": "ca"},
    {"id": "Leaf", "cn": "Leaf", "serial": 3, "issuer": "Ca", "notAfter": "now+30d"},
    {"id": "ExpiredLeaf", "cn": "Expired", "serial": 4, "issuer": "NoBc", "notAfter": "now-1d"},
    {"id": "NoBc", "cn": "No BC", "serial": 5, "issuer": "Root", "profile": "ca",
     "extSet": {"basicConstraints": null}},
    {"id": "Twice", "cn": "Twice", "serial": 6, "issuer": "Root", "profile": "ca",
     "extAdd": [{"type": "basicConstraints", "critical": true, "ca": true}]},
    {"id": "LeafOfTwice", "cn": "Leaf", "serial": 7, "issuer": "Twice"},
    {"id": "RollRoot", "cn": "Roll", "serial": 8, "key": "RollOld", "profile": "root"},
    {"id": "RollNew", "cn": "Roll", "serial": 9, "key": "RollNewKey", "issuer": "RollRoot",
     "profile": "ca"},
    {"id": "LeafOfRollNew", "cn": "Leaf", "serial": 10, "issuer": "RollNew",
     "extSet": {"authorityKeyIdentifier": null}},
    {"id": "ForgedLeaf", "cn": "Leaf", "serial": 11, "issuer": "Ca", "corruptSignature": true},
    {"id": "LongSerialLeaf", "cn": "Leaf", "serial": "0x7F0102030405060708090A0B0C0D0E0F1011121314",
     "issuer": "Ca"}
  ]
})";

class ChainValidatorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    gen_ = new pkigen::Generator();
    gen_->AddText(kScenario, "kScenario");
  }
  static void TearDownTestSuite() {
    delete gen_;
    gen_ = nullptr;
  }

  CandidatePath Path(const std::vector<std::string>& ids) {
    CandidatePath path;
    for (const std::string& id : ids) {
      auto known = certs_.find(id);
      if (known == certs_.end()) known = certs_.emplace(id, OpenSslCert(gen_->Der(id))).first;
      path.push_back(const_cast<X509*>(known->second.Native()));
    }
    return path;
  }

  // "code@depth" of each problem, in order.
  static std::vector<std::string> Codes(const std::vector<Problem>& problems) {
    std::vector<std::string> codes;
    for (const Problem& problem : problems) {
      codes.push_back(ProblemCodeName(problem.code) + "@" + std::to_string(problem.depth));
    }
    return codes;
  }

  static pkigen::Generator* gen_;
  std::map<std::string, OpenSslCert> certs_;
  CompletedCertificates completed_;
};

pkigen::Generator* ChainValidatorTest::gen_ = nullptr;

TEST_F(ChainValidatorTest, LibcryptoFollowsThePathGiven) {
  // A key rolled over under one name: the leaf (without an authority key identifier)
  // is signed by the new key, which the anchor's old key certified. libcrypto's own
  // search takes the anchor of that name for the leaf's issuer.
  const std::pair<CandidatePath, std::vector<std::string>> paths[] = {
      {Path({"LeafOfRollNew", "RollNew", "RollRoot"}), {"authority_key_id_missing@0"}},
      {Path({"Leaf", "Ca", "Root"}), {}},
  };
  for (const auto& [path, problems] : paths) {
    const ostrel::pki::LibcryptoCheck check =
        ostrel::pki::CheckWithLibcrypto(path, std::time(nullptr), completed_);
    EXPECT_TRUE(check.errors.empty()) << X509_verify_cert_error_string(check.errors[0].error);
    ASSERT_EQ(check.chain.size(), path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
      EXPECT_EQ(X509_cmp(check.chain[i].get(), path[i]), 0) << i;
    }
    EXPECT_EQ(
        Codes(ostrel::pki::ValidateChain(path, RuleOptions(), std::time(nullptr), completed_)),
        problems)
        << "the profile's alone";
  }
}

TEST_F(ChainValidatorTest, KeepsEveryProblem) {
  std::time_t not_after = 0;
  ASSERT_TRUE(ostrel::pki::TimeOf(X509_get0_notAfter(Path({"Leaf"})[0]), not_after));
  struct Case {
    const char* name;
    std::vector<std::string> path;
    std::time_t at;  // 0: now
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"Valid", {"Leaf", "Ca", "Root"}, 0, {}},
      // libcrypto's checks in its order (the CA first, then the times from the top), then
      // the profile's.
      {"ExpiredUnderANonCa",
       {"ExpiredLeaf", "NoBc", "Root"},
       0,
       {"not_a_ca@1", "expired@0", "key_cert_sign_without_ca@1"}},
      {"ForgedSignature", {"ForgedLeaf", "Ca", "Root"}, 0, {"signature_failure@0"}},
      {"ProfileOnly", {"LongSerialLeaf", "Ca", "Root"}, 0, {"serial_too_long@0"}},
      // A repeated extension makes the CA one libcrypto cannot use: what it reports of it
      // then, and the profile's reading of its extensions, are not kept beside the reason.
      {"RepeatedExtension", {"LeafOfTwice", "Twice", "Root"}, 0, {"extension_repeated@1"}},
      // The period holds its notAfter; libcrypto's own check does not.
      {"AtNotAfter", {"Leaf", "Ca", "Root"}, not_after, {}},
      {"PastNotAfter", {"Leaf", "Ca", "Root"}, not_after + 1, {"expired@0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Problem> problems = ostrel::pki::ValidateChain(
        Path(c.path), RuleOptions(), c.at != 0 ? c.at : std::time(nullptr), completed_);
    EXPECT_EQ(Codes(problems), c.problems);
  }
}

// Each error the table maps, and some it leaves to kLibcrypto, on a path of three.
struct MappingCase {
  const char* name;
  int error;
  ProblemCode code;
};

const MappingCase kMappingCases[] = {
    {"Expired", X509_V_ERR_CERT_HAS_EXPIRED, ProblemCode::kExpired},
    {"NotYetValid", X509_V_ERR_CERT_NOT_YET_VALID, ProblemCode::kNotYetValid},
    {"SignatureFailure", X509_V_ERR_CERT_SIGNATURE_FAILURE, ProblemCode::kSignatureFailure},
    {"SignatureUndecryptable", X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE,
     ProblemCode::kSignatureFailure},
    {"IssuerKeyUndecodable", X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY,
     ProblemCode::kSignatureFailure},
    {"InvalidCa", X509_V_ERR_INVALID_CA, ProblemCode::kNotCa},
    {"PathLength", X509_V_ERR_PATH_LENGTH_EXCEEDED, ProblemCode::kPathLengthExceeded},
    {"Permitted", X509_V_ERR_PERMITTED_VIOLATION, ProblemCode::kNameNotPermitted},
    {"Excluded", X509_V_ERR_EXCLUDED_VIOLATION, ProblemCode::kNameExcluded},
    {"SubtreeMinMax", X509_V_ERR_SUBTREE_MINMAX, ProblemCode::kNameConstraintUnsupported},
    {"ConstraintType", X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE,
     ProblemCode::kNameConstraintUnsupported},
    {"ConstraintSyntax", X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX,
     ProblemCode::kNameConstraintUnsupported},
    {"NameSyntax", X509_V_ERR_UNSUPPORTED_NAME_SYNTAX, ProblemCode::kNameConstraintUnsupported},
    {"NoExplicitPolicy", X509_V_ERR_NO_EXPLICIT_POLICY, ProblemCode::kNoExplicitPolicy},
    {"PolicyExtension", X509_V_ERR_INVALID_POLICY_EXTENSION, ProblemCode::kPolicyExtensionInvalid},
    {"NoCertSign", X509_V_ERR_KEYUSAGE_NO_CERTSIGN, ProblemCode::kKeyCertSignNotAsserted},
    {"Purpose", X509_V_ERR_INVALID_PURPOSE, ProblemCode::kPurposeRefused},
    {"UnhandledCritical", X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION,
     ProblemCode::kUnhandledCriticalExtension},
    {"InvalidExtension", X509_V_ERR_INVALID_EXTENSION, ProblemCode::kExtensionInvalid},
    {"Unspecified", X509_V_ERR_UNSPECIFIED, ProblemCode::kLibcrypto},
    {"ChainTooLong", X509_V_ERR_CERT_CHAIN_TOO_LONG, ProblemCode::kLibcrypto},
    {"NoIssuer", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, ProblemCode::kLibcrypto},
    {"SelfSignedInChain", X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, ProblemCode::kLibcrypto},
};

class LibcryptoMappingTest : public ChainValidatorTest,
                             public testing::WithParamInterface<MappingCase> {};

TEST_P(LibcryptoMappingTest, MapsTheError) {
  const MappingCase& c = GetParam();
  EXPECT_EQ(ProblemCodeName(ostrel::pki::LibcryptoErrorCode(c.error)), ProblemCodeName(c.code));
  const CandidatePath path = Path({"Leaf", "Ca", "Root"});
  for (const int depth : {1, 7}) {  // 7: beyond the path, the anchor's
    SCOPED_TRACE(depth);
    const Problem problem = ostrel::pki::LibcryptoProblem(LibcryptoError{c.error, depth}, path);
    EXPECT_EQ(problem.code, c.code);
    const int concerned = depth < 3 ? depth : 2;
    EXPECT_EQ(problem.depth, concerned);
    std::time_t expected =
        ostrel::pki::ValueField(c.code).kind == ostrel::pki::FieldKind::kLibcryptoError ? c.error
                                                                                        : 0;
    if (c.code == ProblemCode::kExpired) {
      ASSERT_TRUE(ostrel::pki::TimeOf(X509_get0_notAfter(path[concerned]), expected));
    } else if (c.code == ProblemCode::kNotYetValid) {
      ASSERT_TRUE(ostrel::pki::TimeOf(X509_get0_notBefore(path[concerned]), expected));
    } else {
      EXPECT_EQ(problem.detail, X509_verify_cert_error_string(c.error));
    }
    EXPECT_EQ(problem.value, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LibcryptoMappingTest, testing::ValuesIn(kMappingCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
