// pkigen: the certificates and CRLs it writes hold exactly what the scenario asks,
// checked by parsing them back with libcrypto.

#include "pkigen.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct CrlFree {
  void operator()(X509_CRL* p) const { X509_CRL_free(p); }
};
using Cert = std::unique_ptr<X509, X509Free>;
using Crl = std::unique_ptr<X509_CRL, CrlFree>;

Cert ParseCert(const pkigen::Bytes& der) {
  const unsigned char* p = der.data();
  return Cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

Crl ParseCrl(const pkigen::Bytes& der) {
  const unsigned char* p = der.data();
  return Crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
}

// Content start and length of the TLV at pos.
std::pair<std::size_t, std::size_t> Header(const pkigen::Bytes& der, std::size_t pos) {
  std::size_t at = pos + 1;
  std::size_t len = der[at++];
  if (len & 0x80) {
    const std::size_t n = len & 0x7F;
    len = 0;
    for (std::size_t i = 0; i < n; ++i) len = len << 8 | der[at++];
  }
  return {at, len};
}

// The TBS of a certificate or CRL and its signature, split by hand (so that encodings
// libcrypto refuses to parse can still be checked).
struct Signed {
  pkigen::Bytes tbs;
  pkigen::Bytes signature;
};

Signed Split(const pkigen::Bytes& der) {
  const auto [body, body_len] = Header(der, 0);
  const auto [tbs_start, tbs_len] = Header(der, body);
  Signed out;
  out.tbs.assign(der.begin() + static_cast<long>(body),
                 der.begin() + static_cast<long>(tbs_start + tbs_len));
  std::size_t pos = tbs_start + tbs_len;
  const auto [alg_start, alg_len] = Header(der, pos);
  pos = alg_start + alg_len;
  const auto [sig_start, sig_len] = Header(der, pos);
  out.signature.assign(der.begin() + static_cast<long>(sig_start + 1),
                       der.begin() + static_cast<long>(sig_start + sig_len));
  (void)body_len;
  return out;
}

bool VerifiesWith(const Signed& s, X509* issuer) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok =
      EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(issuer)) == 1 &&
      EVP_DigestVerify(ctx, s.signature.data(), s.signature.size(), s.tbs.data(), s.tbs.size()) ==
          1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

const char kScenario[] = R"({
  "defaults": {"notBefore": "now-1d", "notAfter": "now+365d", "thisUpdate": "now-1h", "nextUpdate": "now+30d"},
  "keys": {"DsaCa": {"type": "dsa", "bits": 1024}, "DsaSub": {"type": "dsa", "bits": 1024}, "Ec": {"type": "ec"}},
  "certs": [
    {"id": "Root", "subject": "C=US, O=Org, CN=Root", "serial": 1, "profile": "root"},
    {"id": "Padded", "issuer": "Root", "subject": "CN=Padded", "serialHex": "0001", "profile": "ee"},
    {"id": "Negative", "issuer": "Root", "subject": "CN=Negative", "serial": -1, "profile": "ee"},
    {"id": "Corrupt", "issuer": "Root", "subject": "CN=Corrupt", "serial": 3, "profile": "ee", "corruptSignature": true},
    {"id": "Names", "issuer": "Root", "subject": "C=US, O:utf8=Org, OU=A+OU=B, CN=Name", "serial": 4, "key": "Ec"},
    {"id": "Ordered", "issuer": "Root", "subject": "CN=Ordered", "serial": 5, "ext": [
      {"type": "raw", "oid": "1.3.6.1.4.1.99999.1", "critical": true, "der": "0500"},
      {"type": "basicConstraints", "ca": false},
      {"type": "cRLDistributionPoints", "points": [{"fullName": ["C=US, CN=CRL1"], "reasons": ["keyCompromise"],
                                                    "cRLIssuer": ["C=US, CN=Other"]}]}]},
    {"id": "DsaCa", "issuer": "Root", "subject": "CN=DSA CA", "serial": 6, "profile": "ca"},
    {"id": "DsaSub", "issuer": "DsaCa", "subject": "CN=DSA Sub", "serial": 7, "profile": "ca", "dsaOmitParams": true},
    {"id": "RawTimes", "issuer": "Root", "subject": "CN=Raw Times", "serial": 8, "profile": "ee",
     "notBefore": {"utcTime": "1001010000+0100"}, "notAfter": {"generalizedTime": "not a time"}}
  ],
  "crls": [
    {"id": "Indirect", "issuer": "Root", "nextUpdate": null,
     "entries": [{"serial": 5, "reason": "keyCompromise"},
                 {"serial": 1, "ext": [{"type": "certificateIssuer", "critical": true, "names": ["CN=Other CA"]}]}],
     "extAdd": [{"type": "issuingDistributionPoint", "critical": true, "indirectCRL": true,
                 "onlyContainsUserCerts": true, "onlySomeReasons": ["keyCompromise", "cACompromise"]}]},
    {"id": "Delta", "issuer": "Root", "extSet": {"cRLNumber": {"number": 7}},
     "extAdd": [{"type": "deltaCRLIndicator", "critical": true, "number": 6}]},
    {"id": "V1", "issuer": "Root", "version": 1},
    {"id": "PaddedEntry", "issuer": "Root", "entries": [{"cert": "Padded"}]},
    {"id": "RawCrlTimes", "issuer": "Root", "thisUpdate": {"generalizedTime": "20100101000000.5Z"},
     "nextUpdate": {"utcTime": "301301000000Z"}, "entries": [{"serial": 1, "date": {"utcTime": "2001010000Z"}}]}
  ],
  "cases": [{"id": "c1", "title": "One", "anchor": "Root", "untrusted": ["DsaCa"], "crls": ["Delta"],
             "target": "Names", "valid": true, "note": "kept"}]
})";

class PkigenTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    generator_ = new pkigen::Generator(KeyDir());
    generator_->AddText(kScenario, "test scenario");
  }
  static void TearDownTestSuite() {
    delete generator_;
    generator_ = nullptr;
  }
  static std::string KeyDir() {
    return (std::filesystem::temp_directory_path() / "pkigen_test_keys").string();
  }
  static Cert Root() { return ParseCert(generator_->Der("Root")); }
  static pkigen::Generator* generator_;
};

pkigen::Generator* PkigenTest::generator_ = nullptr;

TEST_F(PkigenTest, RawSerialIsWrittenAsGivenAndStillSigned) {
  const pkigen::Bytes der = generator_->Der("Padded");
  const Signed s = Split(der);
  const pkigen::Bytes serial = {0x02, 0x02, 0x00, 0x01};
  EXPECT_NE(std::search(s.tbs.begin(), s.tbs.end(), serial.begin(), serial.end()), s.tbs.end());
  EXPECT_TRUE(VerifiesWith(s, Root().get()));
  // The CRL entry naming that certificate carries the same encoding.
  const pkigen::Bytes crl = generator_->Der("PaddedEntry");
  EXPECT_NE(std::search(crl.begin(), crl.end(), serial.begin(), serial.end()), crl.end());
  EXPECT_TRUE(VerifiesWith(Split(crl), Root().get()));
}

TEST_F(PkigenTest, NegativeSerialAndCorruptSignature) {
  Cert negative = ParseCert(generator_->Der("Negative"));
  ASSERT_TRUE(negative);
  EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(negative.get())), -1);
  EXPECT_EQ(X509_verify(negative.get(), X509_get0_pubkey(Root().get())), 1);
  Cert corrupt = ParseCert(generator_->Der("Corrupt"));
  ASSERT_TRUE(corrupt);
  EXPECT_NE(X509_verify(corrupt.get(), X509_get0_pubkey(Root().get())), 1);
}

TEST_F(PkigenTest, NamesKeepStringTypesAndMultiValuedRdns) {
  Cert c = ParseCert(generator_->Der("Names"));
  ASSERT_TRUE(c);
  const X509_NAME* name = X509_get_subject_name(c.get());
  ASSERT_EQ(X509_NAME_entry_count(name), 5);
  EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, 0))),
            V_ASN1_PRINTABLESTRING);
  EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, 1))),
            V_ASN1_UTF8STRING);
  EXPECT_EQ(X509_NAME_ENTRY_set(X509_NAME_get_entry(name, 2)),
            X509_NAME_ENTRY_set(X509_NAME_get_entry(name, 3)));
  EXPECT_NE(X509_NAME_ENTRY_set(X509_NAME_get_entry(name, 3)),
            X509_NAME_ENTRY_set(X509_NAME_get_entry(name, 4)));
  EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(c.get())), EVP_PKEY_EC);
}

TEST_F(PkigenTest, ExtensionsInTheOrderAndCriticalityGiven) {
  Cert c = ParseCert(generator_->Der("Ordered"));
  ASSERT_TRUE(c);
  ASSERT_EQ(X509_get_ext_count(c.get()), 3);
  char oid[64];
  OBJ_obj2txt(oid, sizeof oid, X509_EXTENSION_get_object(X509_get_ext(c.get(), 0)), 1);
  EXPECT_STREQ(oid, "1.3.6.1.4.1.99999.1");
  EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(c.get(), 0)), 1);
  EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(c.get(), 1)), 0);
  auto* points = static_cast<CRL_DIST_POINTS*>(
      X509_get_ext_d2i(c.get(), NID_crl_distribution_points, nullptr, nullptr));
  ASSERT_NE(points, nullptr);
  ASSERT_EQ(sk_DIST_POINT_num(points), 1);
  const DIST_POINT* dp = sk_DIST_POINT_value(points, 0);
  ASSERT_NE(dp->distpoint, nullptr);
  EXPECT_EQ(dp->distpoint->type, 0);
  ASSERT_NE(dp->reasons, nullptr);
  EXPECT_TRUE(ASN1_BIT_STRING_get_bit(dp->reasons, 1));
  EXPECT_FALSE(ASN1_BIT_STRING_get_bit(dp->reasons, 2));
  EXPECT_EQ(sk_GENERAL_NAME_num(dp->CRLissuer), 1);
  sk_DIST_POINT_pop_free(points, DIST_POINT_free);
}

TEST_F(PkigenTest, DsaKeyWithoutParametersInheritsThemFromTheIssuer) {
  const pkigen::Bytes der = generator_->Der("DsaSub");
  Cert c = ParseCert(der);
  ASSERT_TRUE(c);
  const ASN1_OBJECT* alg = nullptr;
  int param_type = 0;
  const void* param = nullptr;
  X509_ALGOR* algor = nullptr;
  X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &algor, X509_get_X509_PUBKEY(c.get()));
  X509_ALGOR_get0(&alg, &param_type, &param, algor);
  EXPECT_EQ(OBJ_obj2nid(alg), NID_dsa);
  EXPECT_EQ(param_type, V_ASN1_UNDEF);
  // Signed by the DSA CA's key, whose certificate carries the parameters.
  Cert ca = ParseCert(generator_->Der("DsaCa"));
  EXPECT_EQ(X509_verify(c.get(), X509_get0_pubkey(ca.get())), 1);
}

TEST_F(PkigenTest, CrlEntriesKeepTheirOrderAndExtensions) {
  Crl crl = ParseCrl(generator_->Der("Indirect"));
  ASSERT_TRUE(crl);
  EXPECT_EQ(X509_CRL_get0_nextUpdate(crl.get()), nullptr);
  STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(crl.get());
  ASSERT_EQ(sk_X509_REVOKED_num(entries), 2);
  EXPECT_EQ(ASN1_INTEGER_get(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(entries, 0))), 5);
  EXPECT_EQ(ASN1_INTEGER_get(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(entries, 1))), 1);
  const X509_REVOKED* second = sk_X509_REVOKED_value(entries, 1);
  const int at = X509_REVOKED_get_ext_by_NID(second, NID_certificate_issuer, -1);
  ASSERT_GE(at, 0);
  EXPECT_EQ(X509_EXTENSION_get_critical(X509_REVOKED_get_ext(second, at)), 1);
  auto* idp = static_cast<ISSUING_DIST_POINT*>(
      X509_CRL_get_ext_d2i(crl.get(), NID_issuing_distribution_point, nullptr, nullptr));
  ASSERT_NE(idp, nullptr);
  EXPECT_TRUE(idp->indirectCRL);
  EXPECT_TRUE(idp->onlyuser);
  EXPECT_FALSE(idp->onlyCA);
  ASSERT_NE(idp->onlysomereasons, nullptr);
  EXPECT_TRUE(ASN1_BIT_STRING_get_bit(idp->onlysomereasons, 1));
  EXPECT_TRUE(ASN1_BIT_STRING_get_bit(idp->onlysomereasons, 2));
  EXPECT_FALSE(ASN1_BIT_STRING_get_bit(idp->onlysomereasons, 3));
  ISSUING_DIST_POINT_free(idp);
}

TEST_F(PkigenTest, DeltaAndVersionOneCrls) {
  Crl delta = ParseCrl(generator_->Der("Delta"));
  ASSERT_TRUE(delta);
  auto* base = static_cast<ASN1_INTEGER*>(
      X509_CRL_get_ext_d2i(delta.get(), NID_delta_crl, nullptr, nullptr));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(ASN1_INTEGER_get(base), 6);
  ASN1_INTEGER_free(base);
  auto* number = static_cast<ASN1_INTEGER*>(
      X509_CRL_get_ext_d2i(delta.get(), NID_crl_number, nullptr, nullptr));
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(ASN1_INTEGER_get(number), 7);
  ASN1_INTEGER_free(number);
  Crl v1 = ParseCrl(generator_->Der("V1"));
  ASSERT_TRUE(v1);
  EXPECT_EQ(X509_CRL_get_version(v1.get()), 0);
  EXPECT_EQ(X509_CRL_get_ext_count(v1.get()), 0);
}

// The type and text of a time as written.
std::pair<int, std::string> Raw(const ASN1_TIME* time) {
  return {ASN1_STRING_type(time),
          std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                      static_cast<std::size_t>(ASN1_STRING_length(time)))};
}

TEST_F(PkigenTest, RawTimesAreWrittenAsGiven) {
  Cert c = ParseCert(generator_->Der("RawTimes"));
  ASSERT_TRUE(c);
  EXPECT_EQ(Raw(X509_get0_notBefore(c.get())),
            std::make_pair(int{V_ASN1_UTCTIME}, std::string("1001010000+0100")));
  EXPECT_EQ(Raw(X509_get0_notAfter(c.get())),
            std::make_pair(int{V_ASN1_GENERALIZEDTIME}, std::string("not a time")));
  EXPECT_EQ(X509_verify(c.get(), X509_get0_pubkey(Root().get())), 1);
  Crl crl = ParseCrl(generator_->Der("RawCrlTimes"));
  ASSERT_TRUE(crl);
  EXPECT_EQ(Raw(X509_CRL_get0_lastUpdate(crl.get())),
            std::make_pair(int{V_ASN1_GENERALIZEDTIME}, std::string("20100101000000.5Z")));
  EXPECT_EQ(Raw(X509_CRL_get0_nextUpdate(crl.get())),
            std::make_pair(int{V_ASN1_UTCTIME}, std::string("301301000000Z")));
  const X509_REVOKED* entry = sk_X509_REVOKED_value(X509_CRL_get_REVOKED(crl.get()), 0);
  EXPECT_EQ(Raw(X509_REVOKED_get0_revocationDate(entry)),
            std::make_pair(int{V_ASN1_UTCTIME}, std::string("2001010000Z")));
  EXPECT_THROW(
      {
        pkigen::Generator g;
        g.AddText(
            R"({"certs": [{"id": "Bad", "subject": "CN=x", "serial": 1, "notBefore": {"localTime": "x"},
                     "notAfter": "now"}]})");
        g.Der("Bad");
      },
      std::runtime_error);
}

TEST_F(PkigenTest, CasesAndFilesAreWritten) {
  ASSERT_EQ(generator_->Cases().size(), 1u);
  const pkigen::Case& c = generator_->Cases()[0];
  EXPECT_EQ(c.anchor, "Root");
  EXPECT_EQ(c.crls, std::vector<std::string>{"Delta"});
  EXPECT_EQ(c.notes.at("note"), "kept");
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "pkigen_test_out";
  generator_->WriteAll(out.string());
  EXPECT_TRUE(std::filesystem::exists(out / "certs" / "Root.crt"));
  EXPECT_TRUE(std::filesystem::exists(out / "crls" / "Delta.crl"));
  EXPECT_TRUE(std::filesystem::exists(out / "pem" / "Delta.pem"));
  EXPECT_TRUE(std::filesystem::exists(out / "index.json"));
  std::filesystem::remove_all(out);
}

TEST_F(PkigenTest, KeysAreReusedFromTheCache) {
  pkigen::Generator again(KeyDir());
  again.AddText(kScenario, "again");
  Cert first = Root();
  Cert second = ParseCert(again.Der("Root"));
  EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(first.get()), X509_get0_pubkey(second.get())), 1);
}

// The iPAddress octets a name description gives: addresses in a subjectAltName, address
// and mask in a name constraint.
TEST(Pkigen, IpAddressesOfBothFamiliesAndTheirMasks) {
  const struct {
    const char* text;
    std::vector<unsigned char> octets;
  } kCases[] = {
      {"192.0.2.1", {192, 0, 2, 1}},
      {"2001:db8::1", {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"10.0.0.0/255.0.0.0", {10, 0, 0, 0, 255, 0, 0, 0}},
      {"10.0.0.0/12", {10, 0, 0, 0, 255, 0xF0, 0, 0}},
      {"192.0.2.0/0", {192, 0, 2, 0, 0, 0, 0, 0}},
      {"2001:db8::/33", {0x20, 0x01, 0x0d, 0xb8, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    pkigen::Generator g;
    g.AddText(
        std::string(R"({"keys": {"Ip": {"type": "ec"}}, "certs": [{"id": "Ip", "subject": "CN=x",
        "serial": 1, "notBefore": "now", "notAfter": "now+1d",
        "ext": [{"type": "subjectAltName", "names": [{"ip": ")") +
        c.text + R"("}]}]}]})");
    Cert cert = ParseCert(g.Der("Ip"));
    ASSERT_TRUE(cert);
    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
    ASSERT_NE(names, nullptr);
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, 0);
    ASSERT_EQ(name->type, GEN_IPADD);
    const unsigned char* data = ASN1_STRING_get0_data(name->d.iPAddress);
    EXPECT_EQ(std::vector<unsigned char>(data, data + ASN1_STRING_length(name->d.iPAddress)),
              c.octets);
    GENERAL_NAMES_free(names);
  }
  for (const char* bad : {"192.0.2", "192.0.2.0/33", "192.0.2.0/ffff::", "host.example"}) {
    SCOPED_TRACE(bad);
    pkigen::Generator g;
    g.AddText(
        std::string(R"({"certs": [{"id": "Ip", "subject": "CN=x", "serial": 1, "notBefore": "now",
        "notAfter": "now+1d", "ext": [{"type": "subjectAltName", "names": [{"ip": ")") +
        bad + R"("}]}]}]})");
    EXPECT_THROW(g.Der("Ip"), std::runtime_error);
  }
}

TEST(Pkigen, AuthorityInfoAccessAndEd25519Signatures) {
  pkigen::Generator g;
  g.AddText(R"({"keys": {"Ed": {"type": "ed25519"}, "Leaf": {"type": "ec"}},
      "certs": [{"id": "Ed", "subject": "CN=Ed", "serial": 1, "notBefore": "now", "notAfter": "now+1d",
                 "profile": "root"},
                {"id": "Leaf", "issuer": "Ed", "subject": "CN=Leaf", "serial": 2, "notBefore": "now",
                 "notAfter": "now+1d", "digest": "sha1",
                 "ext": [{"type": "authorityInfoAccess", "access": [
                   {"method": "caIssuers", "location": {"uri": "http://ca.example/ca.crt"}},
                   {"method": "1.2.3.4", "location": {"dns": "ocsp.example"}}]}]}]})");
  Cert ed = ParseCert(g.Der("Ed"));
  Cert leaf = ParseCert(g.Der("Leaf"));
  ASSERT_TRUE(ed);
  ASSERT_TRUE(leaf);
  EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(ed.get())), EVP_PKEY_ED25519);
  EXPECT_EQ(X509_get_signature_nid(leaf.get()), NID_ED25519)
      << "the key's own algorithm, no digest";
  EXPECT_EQ(X509_verify(leaf.get(), X509_get0_pubkey(ed.get())), 1);
  auto* aia = static_cast<AUTHORITY_INFO_ACCESS*>(
      X509_get_ext_d2i(leaf.get(), NID_info_access, nullptr, nullptr));
  ASSERT_NE(aia, nullptr);
  ASSERT_EQ(sk_ACCESS_DESCRIPTION_num(aia), 2);
  EXPECT_EQ(OBJ_obj2nid(sk_ACCESS_DESCRIPTION_value(aia, 0)->method), NID_ad_ca_issuers);
  EXPECT_EQ(sk_ACCESS_DESCRIPTION_value(aia, 0)->location->type, GEN_URI);
  char oid[32];
  OBJ_obj2txt(oid, sizeof oid, sk_ACCESS_DESCRIPTION_value(aia, 1)->method, 1);
  EXPECT_STREQ(oid, "1.2.3.4");
  EXPECT_EQ(sk_ACCESS_DESCRIPTION_value(aia, 1)->location->type, GEN_DNS);
  AUTHORITY_INFO_ACCESS_free(aia);
}

TEST(Pkigen, ErrorsNameTheObject) {
  pkigen::Generator g;
  g.AddText(R"({"certs": [{"id": "Orphan", "issuer": "Nobody", "subject": "CN=x", "serial": 1,
               "notBefore": "now", "notAfter": "now+1d"}]})");
  try {
    g.Der("Orphan");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Orphan"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Nobody"), std::string::npos) << e.what();
  }
  EXPECT_THROW(g.AddText(R"({"certs": [{"id": "Orphan"}]})"), std::runtime_error);
  EXPECT_THROW(g.AddText("{not json"), std::runtime_error);
}

}  // namespace
