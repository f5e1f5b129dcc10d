// Certificate and Crl on the sample PKI: each way of loading gives the same certificate,
// the facts are libcrypto's, the errors name the input and the fault.

#include "OstrelSDK/Pki/Certificate.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Revocation.h"
#include "OstrelSDK/Pki/Crl.h"
#include "OstrelSDK/Pki/CrlIndex.h"
#include "OstrelSDK/Pki/Error.h"
#include "sdk/sdk_test_util.h"

namespace {

using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509CRLEntry;
using OstrelSDK::Pki::Certificate;
using OstrelSDK::Pki::Crl;
using OstrelSDK::Pki::PkiException;
using sdk_test::CatchPki;
using sdk_test::ReadBytes;
using sdk_test::Sample;

std::string Sha256Hex(const std::vector<unsigned char>& bytes) {
  unsigned char digest[32];
  EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (const unsigned char b : digest) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

class CertificateTest : public sdk_test::TempDirTest {
 protected:
  // The sample's valid leaf as DER and as a certs-only PKCS#7 of it and its issuer, made
  // by the openssl command line.
  void MakeForms() {
    ASSERT_EQ(std::system(("openssl x509 -in " + Sample("valid.pem") + " -outform DER -out " +
                           Path("valid.der"))
                              .c_str()),
              0);
    ASSERT_EQ(
        std::system(("openssl crl2pkcs7 -nocrl -certfile " + Sample("valid.pem") + " -certfile " +
                     Sample("intermediate.pem") + " -outform DER -out " + Path("chain.p7b"))
                        .c_str()),
        0);
  }
};

TEST_F(CertificateTest, EveryFormGivesTheSameCertificate) {
  MakeForms();
  const Certificate pem = Certificate::FromFile(Sample("valid.pem"));
  const Certificate der = Certificate::FromMemory(ReadBytes(Path("valid.der")), "valid.der");
  const std::vector<Certificate> p7 = Certificate::BundleFromFile(Path("chain.p7b"));
  ASSERT_EQ(p7.size(), 2u);
  Certificate decoded;
  EXPECT_FALSE(decoded.HasCertificate());
  decoded.Decode(ReadBytes(Sample("valid.pem")));
  const std::string expected = Sha256Hex(ReadBytes(Path("valid.der")));
  for (const Certificate* cert : std::vector<const Certificate*>{&pem, &der, &p7[0], &decoded}) {
    SCOPED_TRACE(cert->InputName());
    EXPECT_EQ(cert->Sha256Fingerprint(), expected);
    EXPECT_EQ(cert->GetEncoded(), ReadBytes(Path("valid.der")));
  }
  EXPECT_EQ(p7[1].SubjectText(), Certificate::FromFile(Sample("intermediate.pem")).SubjectText());
  EXPECT_EQ(der.InputName(), "valid.der");
}

TEST_F(CertificateTest, FactsThroughTheInterfaceAndTheAccessors) {
  const Certificate cert = Certificate::FromFile(Sample("revoked.pem"));
  const OstrelSDK::Common::X509Cert& base = cert;
  EXPECT_EQ(base.GetSerialNumber(1), "1001");
  EXPECT_EQ(base.GetVersion(), 2);
  EXPECT_EQ(cert.SerialDecimal(), "4097");
  EXPECT_EQ(cert.SubjectText(), "CN=revoked,O=Ostrel Sample,C=CN");
  EXPECT_EQ(cert.IssuerText(),
            "CN=Ostrel Sample Intermediate CA,OU=Sample PKI,O=Ostrel Sample,C=CN");
  EXPECT_EQ(cert.Sha1Fingerprint().size(), 40u);
  EXPECT_GT(cert.NotAfterSeconds(), cert.NotBeforeSeconds());
  EXPECT_GT(cert.Key().Bits(), 0);
  EXPECT_FALSE(cert.Key().Algorithm().empty());
  // The named extensions are the interface's, in order; basicConstraints is critical.
  const std::vector<OstrelSDK::Pki::ExtensionInfo> named = cert.Extensions();
  const std::vector<OstrelSDK::Common::X509Extenstion> plain = base.GetExtensions();
  ASSERT_EQ(named.size(), plain.size());
  ASSERT_FALSE(named.empty());
  for (std::size_t i = 0; i < named.size(); ++i) {
    EXPECT_EQ(named[i].Oid(), plain[i].name);
    EXPECT_EQ(named[i].Critical(), plain[i].critical);
  }
  EXPECT_EQ(named[0].Name(), "basicConstraints");
  EXPECT_TRUE(named[0].Critical());
}

TEST_F(CertificateTest, BundleKeepsOrder) {
  std::vector<unsigned char> bundle = ReadBytes(Sample("root.pem"));
  const std::vector<unsigned char> second = ReadBytes(Sample("intermediate.pem"));
  bundle.insert(bundle.end(), second.begin(), second.end());
  const std::vector<Certificate> certs = Certificate::BundleFromMemory(bundle);
  ASSERT_EQ(certs.size(), 2u);
  EXPECT_EQ(certs[0].SubjectText(), Certificate::FromFile(Sample("root.pem")).SubjectText());
  EXPECT_EQ(certs[1].SubjectText(),
            Certificate::FromFile(Sample("intermediate.pem")).SubjectText());
}

TEST_F(CertificateTest, ErrorsNameTheInputAndTheFault) {
  // A file name of UTF-8 bytes is kept as given.
  const std::string odd = Write("\xE8\xAF\x81\xE4\xB9\xA6.pem", {'x', 'y', 'z'});
  std::filesystem::create_directories(Path("folder"));
  struct Case {
    const char* name;
    std::function<void()> load;
    std::string input;
    const OstrelSDK::Common::ExceptionItem& item;
  };
  const Case cases[] = {
      {"Missing", [&] { Certificate::FromFile(Path("none.pem")); }, Path("none.pem"),
       OstrelException::OPENFILE},
      {"Directory", [&] { Certificate::FromFile(Path("folder")); }, Path("folder"),
       OstrelException::OPENFILE},
      {"NotPem", [&] { Certificate::FromFile(odd); }, odd, OstrelException::CERTFORMAT},
      {"CrlForCertificate", [&] { Certificate::FromFile(Sample("root.crl")); }, Sample("root.crl"),
       OstrelException::CERTFORMAT},
      {"CertificateForCrl", [&] { Crl::FromFile(Sample("root.pem")); }, Sample("root.pem"),
       OstrelException::CRLFORMAT},
      {"GarbageInMemory",
       [&] {
         Certificate::FromMemory({0x30, 0x03, 0x01}, "blob");
       },
       "blob", OstrelException::CERTFORMAT},
      {"EmptyCrl", [&] { Crl::FromMemory({}, "empty"); }, "empty", OstrelException::CRLFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PkiException e = CatchPki(c.load);
    EXPECT_EQ(e.GetException(), c.item);
    EXPECT_EQ(e.Input(), c.input);
    const std::string text = e.Utf8Text();
    EXPECT_EQ(text.compare(0, c.input.size() + 2, c.input + ": "), 0) << text;
    EXPECT_GT(text.size(), c.input.size() + 2);
  }
  // Caught as the library's own exception too.
  EXPECT_THROW(Certificate::FromFile(Path("none.pem")), OstrelException);
}

TEST_F(CertificateTest, CrlFactsEntriesAndSignature) {
  const Crl crl = Crl::FromFile(Sample("intermediate.crl"));
  const Certificate intermediate = Certificate::FromFile(Sample("intermediate.pem"));
  EXPECT_EQ(crl.IssuerText(), intermediate.SubjectText());
  EXPECT_EQ(crl.EntryCount(), 2);
  EXPECT_TRUE(crl.HasNextUpdate());
  EXPECT_GT(crl.NextUpdateSeconds(), crl.ThisUpdateSeconds());
  EXPECT_TRUE(crl.SignatureVerifiesWith(intermediate));
  EXPECT_FALSE(crl.SignatureVerifiesWith(Certificate::FromFile(Sample("root.pem"))));
  EXPECT_FALSE(Crl::FromFile(Sample("forged.crl")).SignatureVerifiesWith(intermediate));
  EXPECT_EQ(Crl::FromMemory(ReadBytes(Sample("intermediate.crl"))).GetEncoded(), crl.GetEncoded());

  // Through the library's interface into its sorted store, which keeps texts byte for
  // byte: the normalising lookup finds the serial however it is typed.
  OstrelSDK::Common::SortedX509CRLEntries store;
  const OstrelSDK::Common::X509Crl& base = crl;
  base.GetEntries(store);
  for (const char* typed : {"1001", "0x1001", "001001", "10:01", "0X1001", " 10 01 "}) {
    SCOPED_TRACE(typed);
    const X509CRLEntry entry = OstrelSDK::Pki::FindSerial(store, typed);
    EXPECT_EQ(entry.serialNumber, "1001");
    EXPECT_EQ(entry.reasonCode, X509CRLEntry::REASONCODE_KEY_COMPROMISE);
  }
  EXPECT_TRUE(OstrelSDK::Pki::FindSerial(store, "1000").Empty());
  EXPECT_TRUE(OstrelSDK::Pki::FindSerial(store, "-1001").Empty());
  EXPECT_EQ(OstrelSDK::Pki::NormaliseSerial("1"), "01");
  EXPECT_EQ(CatchPki([&] { OstrelSDK::Pki::FindSerial(store, "10G1"); }).GetException(),
            OstrelException::CODING);
}

}  // namespace
