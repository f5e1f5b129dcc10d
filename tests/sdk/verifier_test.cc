// Verifier on the sample PKI: the verdict on each leaf from the CRLs and from an index of
// the intermediate's, every problem typed (code, certificate, named fields), and what
// is asked of the leaf.

#include "OstrelSDK/Pki/Verifier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OstrelSDK/Pki/Error.h"
#include "sdk/sdk_test_util.h"

namespace {

using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509CRLEntry;
using OstrelSDK::Pki::Certificate;
using OstrelSDK::Pki::Crl;
using OstrelSDK::Pki::CrlIndex;
using OstrelSDK::Pki::FieldKind;
using OstrelSDK::Pki::PathElement;
using OstrelSDK::Pki::Problem;
using OstrelSDK::Pki::ProblemCode;
using OstrelSDK::Pki::RevocationStatus;
using OstrelSDK::Pki::Status;
using OstrelSDK::Pki::Verdict;
using OstrelSDK::Pki::Verifier;
using OstrelSDK::Pki::VerifyOptions;
using sdk_test::CatchPki;
using sdk_test::Sample;

class VerifierTest : public sdk_test::TempDirTest {
 protected:
  // Anchored at the root, through the intermediate, with the root's CRL and the
  // intermediate's as a CRL or as an index of it.
  VerifyOptions SampleOptions(bool index) {
    VerifyOptions options;
    options.AddAnchorFile(Sample("root.pem"))
        .AddIntermediateFile(Sample("intermediate.pem"))
        .AddCrl(Crl::FromFile(Sample("root.crl")));
    if (index) {
      CrlIndex::Build(Crl::FromFile(Sample("intermediate.crl")),
                      Certificate::FromFile(Sample("intermediate.pem")), Path("i.idx"));
      options.AddCrlIndex(CrlIndex::Open(Path("i.idx")));
    } else {
      options.AddCrl(Crl::FromFile(Sample("intermediate.crl")));
    }
    return options;
  }
};

TEST_F(VerifierTest, SampleLeavesFromCrlsAndFromAnIndex) {
  struct Case {
    const char* leaf;
    Status status;
    ProblemCode code;  // the first problem
    int reason;        // of the leaf's entry, -1 when not revoked
  };
  const Case cases[] = {
      {"valid.pem", Status::kOk, ProblemCode::kNone, -1},
      {"revoked.pem", Status::kRevoked, ProblemCode::kRevoked,
       X509CRLEntry::REASONCODE_KEY_COMPROMISE},
      {"on-hold.pem", Status::kRevoked, ProblemCode::kRevoked,
       X509CRLEntry::REASONCODE_CERTIFICATION_HOLD},
      {"expired.pem", Status::kInvalid, ProblemCode::kExpired, -1},
  };
  for (const bool index : {false, true}) {
    const Verifier verifier(SampleOptions(index));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.leaf) + (index ? " (index)" : " (CRL)"));
      const Certificate leaf = Certificate::FromFile(Sample(c.leaf));
      const Verdict verdict = verifier.Verify(leaf);
      EXPECT_EQ(verdict.GetStatus(), c.status);
      const std::vector<Problem> problems = verdict.Problems();
      EXPECT_EQ(problems.empty(), c.code == ProblemCode::kNone);
      if (!problems.empty()) {
        EXPECT_EQ(problems[0].Code(), c.code);
        EXPECT_EQ(problems[0].CertificateIndex(), 0);
      }
      const std::vector<PathElement> path = verdict.Path();
      ASSERT_FALSE(path.empty());
      EXPECT_EQ(path[0].Serial(), leaf.GetSerialNumber(1));
      EXPECT_EQ(path[0].Subject(), leaf.SubjectText());
      EXPECT_EQ(path[0].ReasonCode(), c.reason);
      if (c.status != Status::kInvalid) {
        ASSERT_EQ(path.size(), 3u);
        EXPECT_TRUE(path[2].IsTrustAnchor());
        EXPECT_FALSE(path[0].IsTrustAnchor());
        EXPECT_EQ(path[0].Revocation(),
                  c.reason < 0 ? RevocationStatus::kGood : RevocationStatus::kRevoked);
        EXPECT_EQ(path[0].CrlNames(),
                  std::vector<std::string>{index ? Path("i.idx") : Sample("intermediate.crl")});
        // The facts of the list that answered, the same from the CRL and from its index.
        const Crl list = Crl::FromFile(Sample("intermediate.crl"));
        ASSERT_EQ(path[0].Crls().size(), 1u);
        const OstrelSDK::Pki::CrlAnswer answer = path[0].Crls()[0];
        EXPECT_EQ(answer.Name(), path[0].CrlNames()[0]);
        EXPECT_EQ(answer.Issuer(), list.IssuerText());
        EXPECT_EQ(answer.Number(), "1000");
        EXPECT_EQ(answer.ThisUpdate(), list.ThisUpdateSeconds());
        EXPECT_EQ(answer.NextUpdate(), list.NextUpdateSeconds());
        EXPECT_FALSE(answer.IsDelta());
      }
    }
  }
}

TEST_F(VerifierTest, ProblemsCarryNamedFields) {
  const Verifier verifier(SampleOptions(false));
  const Problem revoked =
      verifier.Verify(Certificate::FromFile(Sample("revoked.pem"))).Problems().at(0);
  EXPECT_EQ(revoked.Name(), "revoked");
  EXPECT_STREQ(revoked.Value().name, "revoked_at");
  EXPECT_EQ(revoked.Value().kind, FieldKind::kTime);
  EXPECT_EQ(
      revoked.Value().value,
      verifier.Verify(Certificate::FromFile(Sample("revoked.pem"))).Path()[0].RevocationTime());
  EXPECT_STREQ(revoked.Limit().name, "reason");
  EXPECT_EQ(revoked.Limit().value, X509CRLEntry::REASONCODE_KEY_COMPROMISE);
  const Certificate expired = Certificate::FromFile(Sample("expired.pem"));
  const Problem problem = verifier.Verify(expired).Problems().at(0);
  EXPECT_EQ(problem.Value().kind, FieldKind::kTime);
  EXPECT_EQ(problem.Value().value, expired.NotAfterSeconds());
}

TEST_F(VerifierTest, ForgedOrMissingCrlIsNeverOk) {
  const Certificate leaf = Certificate::FromFile(Sample("revoked.pem"));
  VerifyOptions forged;
  forged.AddAnchorFile(Sample("root.pem"))
      .AddIntermediateFile(Sample("intermediate.pem"))
      .AddCrl(Crl::FromFile(Sample("root.crl")))
      .AddCrl(Crl::FromFile(Sample("forged.crl")));
  const Verdict verdict = Verifier(forged).Verify(leaf);
  EXPECT_EQ(verdict.GetStatus(), Status::kUnknown);
  ASSERT_FALSE(verdict.Problems().empty());
  EXPECT_EQ(verdict.Problems()[0].CrlName(), Sample("forged.crl"));

  VerifyOptions none;
  none.AddAnchorFile(Sample("root.pem")).AddIntermediateFile(Sample("intermediate.pem"));
  EXPECT_EQ(Verifier(none).Verify(leaf).GetStatus(), Status::kUnknown);
  none.CheckRevocation(false);
  EXPECT_EQ(Verifier(none).Verify(leaf).GetStatus(), Status::kOk);
}

TEST_F(VerifierTest, WhatIsAskedOfTheLeaf) {
  const Certificate valid = Certificate::FromFile(Sample("valid.pem"));
  const Certificate intermediate = Certificate::FromFile(Sample("intermediate.pem"));
  struct Case {
    const char* name;
    std::function<void(VerifyOptions&)> ask;
    Status status;
    ProblemCode code;
  };
  const Case cases[] = {
      {"PeerHostNotInCertificate", [](VerifyOptions& o) { o.SetPeerHost("www.example.com"); },
       Status::kInvalid, ProblemCode::kPeerNameMismatch},
      {"NoAnchor", [](VerifyOptions& o) { o = VerifyOptions().CheckRevocation(false); },
       Status::kInvalid, ProblemCode::kIssuerNotFound},
      {"DepthZero", [](VerifyOptions& o) { o.SetMaxDepth(0); }, Status::kInvalid,
       ProblemCode::kDepthExceeded},
      {"BeforeValidity", [](VerifyOptions& o) { o.SetTime(0); }, Status::kInvalid,
       ProblemCode::kNotYetValid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VerifyOptions options = SampleOptions(false);
    c.ask(options);
    const Verdict verdict = Verifier(options).Verify(valid, {intermediate});
    EXPECT_EQ(verdict.GetStatus(), c.status);
    ASSERT_FALSE(verdict.Problems().empty());
    EXPECT_EQ(verdict.Problems()[0].Code(), c.code);
  }
  VerifyOptions options;
  EXPECT_EQ(CatchPki([&] { options.SetPurpose("serverz"); }).GetException(),
            OstrelException::CODING);
  EXPECT_EQ(CatchPki([&] { options.SetPeerIp("300.1.1.1"); }).GetException(),
            OstrelException::CODING);
  EXPECT_EQ(CatchPki([&] { options.AddAnchorFile(Path("")); }).GetException(),
            OstrelException::OPENFILE);
  EXPECT_EQ(CatchPki([&] { Verifier(options).Verify(Certificate()); }).GetException(),
            OstrelException::CERTFORMAT);
}

TEST_F(VerifierTest, AnchorDirectory) {
  std::filesystem::copy_file(Sample("root.pem"), Path("a-root.pem"));
  std::filesystem::copy_file(Sample("root.crl"), Path("b-note.crl"));  // passed over
  VerifyOptions options;
  options.AddAnchorFile(dir_.string())
      .AddIntermediateFile(Sample("intermediate.pem"))
      .CheckRevocation(false);
  EXPECT_EQ(Verifier(options).Verify(Certificate::FromFile(Sample("valid.pem"))).GetStatus(),
            Status::kOk);
}

}  // namespace
