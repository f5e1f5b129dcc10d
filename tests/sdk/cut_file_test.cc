// Mapped CRL and index files cut short under the SDK's objects: the object whose own file
// was cut refuses, naming it, every answer that reads it, then and from then on; every
// other Verifier, Crl and CrlIndex of the process keeps answering right.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/Revocation.h"
#include "OstrelSDK/Pki.h"
#include "sdk/sdk_test_util.h"

namespace {

using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::SortedX509CRLEntries;
using OstrelSDK::Pki::Certificate;
using OstrelSDK::Pki::Crl;
using OstrelSDK::Pki::CrlIndex;
using OstrelSDK::Pki::EntryStatus;
using OstrelSDK::Pki::PkiException;
using OstrelSDK::Pki::Status;
using OstrelSDK::Pki::Verifier;
using OstrelSDK::Pki::VerifyOptions;
using sdk_test::CatchPki;
using sdk_test::ReadBytes;
using sdk_test::Sample;

// Cuts the file at path to nothing as the first entry comes: the rest of the list is
// read from a mapping cut short under the reader, which faults.
class CuttingStore final : public SortedX509CRLEntries {
 public:
  explicit CuttingStore(std::string path) : path_(std::move(path)) {}
  void Add(const OstrelSDK::Common::X509CRLEntry& entry) override {
    if (!cut_) cut_ = truncate(path_.c_str(), 0) == 0;
    SortedX509CRLEntries::Add(entry);
  }
  bool cut() const { return cut_; }

 private:
  std::string path_;
  bool cut_ = false;
};

class CutFileTest : public sdk_test::TempDirTest {
 protected:
  // The intermediate's CRL in a file of the test's own: PEM as the sample is, or DER.
  std::string CrlCopy(const std::string& name, bool der) const {
    const std::vector<unsigned char> pem = ReadBytes(Sample("intermediate.crl"));
    return Write(name, der ? Crl::FromMemory(pem).GetEncoded() : pem);
  }

  // Anchored at the root, with the root's CRL and the intermediate's list given.
  static VerifyOptions Options(const Crl& crl) {
    VerifyOptions options;
    options.AddAnchorFile(Sample("root.pem"))
        .AddIntermediateFile(Sample("intermediate.pem"))
        .AddCrl(Crl::FromFile(Sample("root.crl")))
        .AddCrl(crl);
    return options;
  }
  static VerifyOptions Options(const CrlIndex& index) {
    VerifyOptions options;
    options.AddAnchorFile(Sample("root.pem"))
        .AddIntermediateFile(Sample("intermediate.pem"))
        .AddCrl(Crl::FromFile(Sample("root.crl")))
        .AddCrlIndex(index);
    return options;
  }

  static Status StatusOf(const Verifier& verifier, const char* leaf) {
    return verifier.Verify(Certificate::FromFile(Sample(leaf))).GetStatus();
  }

  // Cuts the file to nothing under its mappings: the next read of them faults.
  static void Cut(const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }

  // Cuts crl's file (DER, read where it lies in the mapping) while its entries are read:
  // the read refuses, and the mapping has faulted.
  static void CutWhileRead(const Crl& crl, const std::string& path) {
    CuttingStore store(path);
    ExpectChanged([&] { crl.GetEntries(store); }, path);
    EXPECT_TRUE(store.cut());
  }

  // f refuses with OPENFILE about path.
  static void ExpectChanged(const std::function<void()>& f, const std::string& path) {
    const PkiException e = CatchPki(f);
    EXPECT_EQ(e.GetException(), OstrelException::OPENFILE);
    EXPECT_EQ(e.Input(), path);
  }
};

TEST_F(CutFileTest, AVerifierRefusesForItsOwnCutFileAndNoOther) {
  enum class When { kBeforeUse, kAfterUse, kWhileRead };
  const struct {
    const char* name;
    bool der;
    When when;  // after its entries loaded, or before (read after it), or faulting a read
  } cases[] = {{"PemCutBeforeUse", false, When::kBeforeUse},
               {"DerCutBeforeUse", true, When::kBeforeUse},
               {"PemCutAfterUse", false, When::kAfterUse},
               {"DerCutAfterUse", true, When::kAfterUse},
               {"DerCutWhileRead", true, When::kWhileRead}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = CrlCopy(std::string("cut-") + c.name, c.der);
    const std::string kept = CrlCopy(std::string("kept-") + c.name, c.der);
    const Crl cut_crl = Crl::FromFile(cut);
    const Verifier cut_verifier(Options(cut_crl));
    const Verifier kept_verifier(Options(Crl::FromFile(kept)));
    if (c.when == When::kAfterUse) {
      EXPECT_EQ(StatusOf(cut_verifier, "revoked.pem"), Status::kRevoked);
      EXPECT_EQ(StatusOf(kept_verifier, "revoked.pem"), Status::kRevoked);
    }
    if (c.when == When::kWhileRead) {
      CutWhileRead(cut_crl, cut);  // a mapping of the process faulted
    } else {
      Cut(cut);
    }
    ExpectChanged([&] { StatusOf(cut_verifier, "revoked.pem"); }, cut);
    // The other's answers, right, whatever faulted elsewhere in the process.
    EXPECT_EQ(StatusOf(kept_verifier, "revoked.pem"), Status::kRevoked);
    EXPECT_EQ(StatusOf(kept_verifier, "valid.pem"), Status::kOk);
    EXPECT_EQ(StatusOf(kept_verifier, "on-hold.pem"), Status::kRevoked);
    // Refused from then on, for a leaf it answered before too.
    ExpectChanged([&] { StatusOf(cut_verifier, "valid.pem"); }, cut);
    ExpectChanged([&] { StatusOf(cut_verifier, "revoked.pem"); }, cut);
  }
}

// The file written back as it was, size and modification time included: what the mapping
// reads is still the zeros of the fault, and no answer comes from it.
TEST_F(CutFileTest, AFaultOutlivesTheFileComingBack) {
  const std::string path = CrlCopy("list.crl", true);
  const std::vector<unsigned char> bytes = ReadBytes(path);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  const Crl crl = Crl::FromFile(path);
  const Verifier verifier(Options(crl));
  CutWhileRead(crl, path);
  ExpectChanged([&] { StatusOf(verifier, "revoked.pem"); }, path);

  Write("list.crl", bytes);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  ExpectChanged([&] { StatusOf(verifier, "revoked.pem"); }, path);
  ExpectChanged([&] { crl.GetEncoded(); }, path);
  ExpectChanged(
      [&] { crl.SignatureVerifiesWith(Certificate::FromFile(Sample("intermediate.pem"))); }, path);
  // Loaded again, the file answers.
  EXPECT_EQ(Crl::FromFile(path).GetEncoded(), Crl::FromMemory(bytes).GetEncoded());
  EXPECT_EQ(StatusOf(Verifier(Options(Crl::FromFile(path))), "revoked.pem"), Status::kRevoked);
}

TEST_F(CutFileTest, EveryReadOfACutCrlRefusesAndAnotherCrlAnswers) {
  const Certificate intermediate = Certificate::FromFile(Sample("intermediate.pem"));
  const std::vector<unsigned char> der = Crl::FromFile(Sample("intermediate.crl")).GetEncoded();
  const struct {
    const char* name;
    std::function<void(const Crl&)> read;
  } reads[] = {
      {"GetEncoded", [](const Crl& crl) { crl.GetEncoded(); }},
      {"GetEncodedText", [](const Crl& crl) { crl.GetEncodedText(); }},
      {"GetEntries",
       [](const Crl& crl) {
         SortedX509CRLEntries store;
         crl.GetEntries(store);
       }},
      {"EntryCount", [](const Crl& crl) { crl.EntryCount(); }},
      {"SignatureVerifiesWith",
       [&](const Crl& crl) { EXPECT_TRUE(crl.SignatureVerifiesWith(intermediate)); }},
  };
  const Crl other = Crl::FromFile(CrlCopy("other.crl", false));
  for (const bool as_der : {false, true}) {
    for (const bool read_before : {false, true}) {  // what the list keeps from a first read
      for (const auto& r : reads) {
        const std::string name =
            std::string(r.name) + (as_der ? "-der" : "-pem") + (read_before ? "-read-before" : "");
        SCOPED_TRACE(name);
        const std::string path = CrlCopy(name, as_der);
        const Crl crl = Crl::FromFile(path);
        if (read_before) r.read(crl);
        Cut(path);
        ExpectChanged([&] { r.read(crl); }, path);
        ExpectChanged([&] { r.read(crl); }, path);
        const Crl copy = crl;  // shares the list, and its file
        ExpectChanged([&] { r.read(copy); }, path);

        EXPECT_EQ(other.GetEncoded(), der);
        EXPECT_EQ(other.EntryCount(), 2);
        EXPECT_TRUE(other.SignatureVerifiesWith(intermediate));
        SortedX509CRLEntries store;
        other.GetEntries(store);
        EXPECT_EQ(store.Find("1001").reasonCode,
                  OstrelSDK::Common::X509CRLEntry::REASONCODE_KEY_COMPROMISE);
      }
    }
  }
  // No index is made of a cut CRL.
  const std::string path = CrlCopy("to-index.crl", true);
  const Crl crl = Crl::FromFile(path);
  Cut(path);
  ExpectChanged([&] { CrlIndex::Build(crl, intermediate, Path("cut.idx")); }, path);
  EXPECT_FALSE(std::filesystem::exists(Path("cut.idx")));
}

TEST_F(CutFileTest, AnIndexRefusesWhenItsOwnFileWasCutAndAnotherAnswers) {
  const Crl crl = Crl::FromFile(Sample("intermediate.crl"));
  const Certificate signer = Certificate::FromFile(Sample("intermediate.pem"));
  CrlIndex::Build(crl, signer, Path("cut.idx"));
  CrlIndex::Build(crl, signer, Path("kept.idx"));
  const CrlIndex cut = CrlIndex::Open(Path("cut.idx"));
  const CrlIndex kept = CrlIndex::Open(Path("kept.idx"));
  const Verifier cut_verifier(Options(cut));
  const Verifier kept_verifier(Options(kept));
  EXPECT_EQ(cut.Find("1001").status, EntryStatus::kRevoked);
  EXPECT_EQ(StatusOf(cut_verifier, "revoked.pem"), Status::kRevoked);

  Cut(Path("cut.idx"));
  for (const char* serial : {"1001", "1000", "1001"}) {
    SCOPED_TRACE(serial);
    ExpectChanged([&] { cut.Find(serial); }, Path("cut.idx"));
  }
  ExpectChanged([&] { StatusOf(cut_verifier, "revoked.pem"); }, Path("cut.idx"));
  ExpectChanged([&] { StatusOf(cut_verifier, "valid.pem"); }, Path("cut.idx"));

  EXPECT_EQ(kept.Find("1001").status, EntryStatus::kRevoked);
  EXPECT_EQ(kept.Find("1002").status, EntryStatus::kRevoked);
  EXPECT_EQ(kept.Find("1000").status, EntryStatus::kNotListed);
  EXPECT_EQ(StatusOf(kept_verifier, "revoked.pem"), Status::kRevoked);
  EXPECT_EQ(StatusOf(kept_verifier, "valid.pem"), Status::kOk);
}

}  // namespace
