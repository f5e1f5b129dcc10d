// CrlIndex: built from the sample's CRL after its signer is checked, opened, and asked of
// serials in every typed form; its answers against the CRL's own entries (libcrypto).

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <string>

#include "OstrelSDK/Pki/CrlIndex.h"
#include "OstrelSDK/Pki/Error.h"
#include "sdk/sdk_test_util.h"

namespace {

using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509CRLEntry;
using OstrelSDK::Pki::Certificate;
using OstrelSDK::Pki::Crl;
using OstrelSDK::Pki::CrlIndex;
using OstrelSDK::Pki::EntryStatus;
using OstrelSDK::Pki::IndexEntry;
using sdk_test::CatchPki;
using sdk_test::ReadBytes;
using sdk_test::Sample;

// The revocation time libcrypto reads for the entry of serial (hex) in the CRL's file.
long long EntrySeconds(const std::string& crl_file, long serial) {
  const std::vector<unsigned char> der = ReadBytes(crl_file);
  const unsigned char* at = der.data();
  X509_CRL* crl = d2i_X509_CRL(nullptr, &at, static_cast<long>(der.size()));
  if (crl == nullptr) {
    BIO* bio = BIO_new_mem_buf(der.data(), static_cast<int>(der.size()));
    crl = PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
  }
  long long seconds = -1;
  ASN1_INTEGER* wanted = ASN1_INTEGER_new();
  ASN1_INTEGER_set(wanted, serial);
  X509_REVOKED* revoked = nullptr;
  if (crl != nullptr && X509_CRL_get0_by_serial(crl, &revoked, wanted) == 1) {
    int days = 0;
    int secs = 0;
    ASN1_TIME* epoch = ASN1_TIME_set(nullptr, 0);
    ASN1_TIME_diff(&days, &secs, epoch, X509_REVOKED_get0_revocationDate(revoked));
    ASN1_TIME_free(epoch);
    seconds = static_cast<long long>(days) * 86400 + secs;
  }
  ASN1_INTEGER_free(wanted);
  X509_CRL_free(crl);
  return seconds;
}

class CrlIndexTest : public sdk_test::TempDirTest {
 protected:
  CrlIndex BuildSampleIndex() {
    CrlIndex::Build(Crl::FromFile(Sample("intermediate.crl")),
                    Certificate::FromFile(Sample("intermediate.pem")), Path("intermediate.idx"));
    return CrlIndex::Open(Path("intermediate.idx"));
  }
};

TEST_F(CrlIndexTest, FindsEveryTypedForm) {
  const CrlIndex index = BuildSampleIndex();
  EXPECT_EQ(index.EntryCount(), 2);
  const long long revoked_at = EntrySeconds(Sample("intermediate.crl"), 0x1001);
  const long long held_at = EntrySeconds(Sample("intermediate.crl"), 0x1002);
  ASSERT_GT(revoked_at, 0);
  struct Case {
    const char* typed;
    EntryStatus status;
    long long time;
    int reason;
  };
  const Case cases[] = {
      {"1001", EntryStatus::kRevoked, revoked_at, X509CRLEntry::REASONCODE_KEY_COMPROMISE},
      {"0x1001", EntryStatus::kRevoked, revoked_at, X509CRLEntry::REASONCODE_KEY_COMPROMISE},
      {"001001", EntryStatus::kRevoked, revoked_at, X509CRLEntry::REASONCODE_KEY_COMPROMISE},
      {"10:01", EntryStatus::kRevoked, revoked_at, X509CRLEntry::REASONCODE_KEY_COMPROMISE},
      {"0x1002", EntryStatus::kRevoked, held_at, X509CRLEntry::REASONCODE_CERTIFICATION_HOLD},
      {"1000", EntryStatus::kNotListed, 0, 0},
      {"-1001", EntryStatus::kNotListed, 0, 0},
      {"100100", EntryStatus::kNotListed, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const IndexEntry entry = index.Find(c.typed);
    EXPECT_EQ(entry.status, c.status);
    EXPECT_EQ(entry.time, c.time);
    EXPECT_EQ(entry.reason, c.reason);
  }
  EXPECT_EQ(CatchPki([&] { index.Find("0xZZ"); }).GetException(), OstrelException::CODING);
}

TEST_F(CrlIndexTest, RefusesASignerThatDidNotSign) {
  struct Case {
    const char* name;
    const char* crl;
    const char* signer;
  };
  // The root did not sign the intermediate's list; the forged list carries the
  // intermediate's name but another key's signature.
  const Case cases[] = {{"OtherCertificate", "intermediate.crl", "root.pem"},
                        {"ForgedList", "forged.crl", "intermediate.pem"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = CatchPki([&] {
      CrlIndex::Build(Crl::FromFile(Sample(c.crl)), Certificate::FromFile(Sample(c.signer)),
                      Path("out.idx"));
    });
    EXPECT_EQ(e.GetException(), OstrelException::CERTCHAINVERIFY);
    EXPECT_EQ(e.Input(), Sample(c.crl));
    EXPECT_FALSE(std::filesystem::exists(Path("out.idx")));
  }
}

TEST_F(CrlIndexTest, OpenRefusesWhatIsNoIndex) {
  const std::string crl_file = Sample("intermediate.crl");
  const auto not_index = CatchPki([&] { CrlIndex::Open(crl_file); });
  EXPECT_EQ(not_index.GetException(), OstrelException::CRLFORMAT);
  EXPECT_EQ(not_index.Input(), crl_file);
  EXPECT_EQ(CatchPki([&] { CrlIndex::Open(Path("none.idx")); }).GetException(),
            OstrelException::OPENFILE);
  // A cut index is refused whole.
  BuildSampleIndex();
  std::filesystem::resize_file(Path("intermediate.idx"),
                               std::filesystem::file_size(Path("intermediate.idx")) - 1);
  EXPECT_EQ(CatchPki([&] { CrlIndex::Open(Path("intermediate.idx")); }).GetException(),
            OstrelException::CRLFORMAT);
}

}  // namespace
