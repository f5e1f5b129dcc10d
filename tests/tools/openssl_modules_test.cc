// The OpenSSL-backed certificate and CRL modules against what the openssl command line
// prints for the same files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Revocation.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "openssl/openssl_support.h"
#include "openssl/shown_text.h"
#include "test_util.h"
#include "tool_test_util.h"

namespace {

using namespace OstrelSDK::Common;
using ostrel::OpenSslCert;
using ostrel::OpenSslCrl;
using tool_test::Field;
using tool_test::Fixture;
using tool_test::ReadBytes;

// Local-time fields of the UTC time given as "YYYY-MM-DD HH:MM:SSZ" or in openssl's
// "Mon DD HH:MM:SS YYYY GMT" form, as "YYYY-MM-DD HH:MM:SS".
std::string LocalText(const std::string& utc) {
  struct tm parts = {};
  const char* end = strptime(utc.c_str(), "%Y-%m-%d %H:%M:%SZ", &parts);
  if (end == nullptr) end = strptime(utc.c_str(), "%b %d %H:%M:%S %Y GMT", &parts);
  if (end == nullptr) throw std::runtime_error("bad time " + utc);
  const time_t seconds = timegm(&parts);
  struct tm local = {};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::vector<unsigned char> Hex(const std::string& text) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

class OpenSslModulesTest : public ::testing::Test {
 protected:
  // A zone away from UTC with daylight saving, so that local conversion shows.
  static void SetUpTestSuite() {
    tool_test::FixtureDir();
    setenv("TZ", "America/New_York", 1);
    tzset();
  }
};

struct CertCase {
  const char* name;
  const char* file;
};

class CertAgainstOpenSsl : public OpenSslModulesTest,
                           public ::testing::WithParamInterface<CertCase> {};

TEST_P(CertAgainstOpenSsl, SerialDatesKeyAndEncodingsMatch) {
  const std::string base = Fixture(GetParam().name);
  const OpenSslCert cert(ReadBytes(Fixture(GetParam().file)));
  const tool_test::Result shown =
      tool_test::Run("openssl x509 -noout -serial -dates -dateopt iso_8601 -in " + base + ".pem");
  ASSERT_EQ(shown.status, 0) << shown.err;

  EXPECT_EQ(cert.GetSerialNumber(1), Field(shown.out, "serial"));
  EXPECT_EQ(cert.GetNotBefore().ToString(), LocalText(Field(shown.out, "notBefore")));
  EXPECT_EQ(cert.GetNotAfter().ToString(), LocalText(Field(shown.out, "notAfter")));
  // Only the leaf with extensions is version 3; openssl shows the version counted from 1.
  const tool_test::Result text = tool_test::Run("openssl x509 -noout -text -in " + base + ".pem");
  const std::size_t version_at = text.out.find("Version: ");
  ASSERT_NE(version_at, std::string::npos);
  EXPECT_EQ(cert.GetVersion() + 1, std::stoi(text.out.substr(version_at + 9)));
  EXPECT_EQ(cert.GetSignatureAlgorithm(), "sha256WithRSAEncryption");
  EXPECT_EQ(cert.GetEncoded(), ReadBytes(base + ".der"));
  EXPECT_EQ(cert.GetEncodedText(), tool_test::ReadText(base + ".pem"));

  // The key is the tail of the SubjectPublicKeyInfo, after its unused-bits byte.
  const tool_test::Result spki =
      tool_test::Run("openssl x509 -noout -pubkey -in " + base +
                     ".pem | openssl pkey -pubin -outform DER | od -An -v -tx1");
  ASSERT_EQ(spki.status, 0) << spki.err;
  std::string hex;
  for (const char c : spki.out) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
  }
  const std::vector<unsigned char> info = Hex(hex);
  const std::vector<unsigned char> key = cert.GetPublicKey();
  ASSERT_FALSE(key.empty());
  ASSERT_LT(key.size(), info.size());
  EXPECT_TRUE(std::equal(key.begin(), key.end(), info.end() - static_cast<long>(key.size())));
  EXPECT_EQ(info[info.size() - key.size() - 1], 0x00);  // unused bits
  EXPECT_EQ(key[0], std::string(GetParam().name) == "ec256" ? 0x04 : 0x30);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CertAgainstOpenSsl,
                         ::testing::Values(CertCase{"rsa2048", "rsa2048.pem"},
                                           CertCase{"rsa2048", "rsa2048.der"},
                                           CertCase{"rsa4096", "rsa4096.pem"},
                                           CertCase{"ec256", "ec256.der"},
                                           CertCase{"signbyte", "signbyte.pem"},
                                           CertCase{"negative_serial", "negative_serial.pem"},
                                           CertCase{"negative_serial", "negative_serial.der"}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           for (char& c : name) c = c == '.' ? '_' : c;
                           return name;
                         });

TEST_F(OpenSslModulesTest, SerialsOfOneToTwentyBytesWithoutSignByte) {
  EXPECT_EQ(OpenSslCert(ReadBytes(Fixture("rsa2048.der"))).GetSerialNumber(1), "01");
  EXPECT_EQ(OpenSslCert(ReadBytes(Fixture("rsa4096.der"))).GetSerialNumber(1), "80");
  EXPECT_EQ(OpenSslCert(ReadBytes(Fixture("signbyte.der"))).GetSerialNumber(1), "FF12");
  EXPECT_EQ(OpenSslCert(ReadBytes(Fixture("ec256.der"))).GetSerialNumber(1),
            "7F0102030405060708090A0B0C0D0E0F10111213");
  // Negative, as openssl x509 -serial prints it.
  EXPECT_EQ(OpenSslCert(ReadBytes(Fixture("negative_serial.pem"))).GetSerialNumber(1), "-1001");
}

TEST_F(OpenSslModulesTest, NamesFillTheDnFieldsInGbk) {
  const DN subject = OpenSslCert(ReadBytes(Fixture("rsa2048.pem"))).GetSubject();
  EXPECT_EQ(subject.CN, "\xD5\xC5\xC8\xFD");  // 张三
  EXPECT_EQ(subject.C, "CN");
  EXPECT_EQ(subject.S, "Beijing");
  EXPECT_EQ(subject.L, "Haidian");
  EXPECT_EQ(subject.O, "Fixture Org");
  EXPECT_EQ(subject.OU, "Unit A+Unit B");
  EXPECT_EQ(subject.E, "zhang@example.com");
  EXPECT_EQ(subject.T, "Engineer");
  EXPECT_EQ(subject.SN, "Zhang");
  EXPECT_EQ(subject.G, "San");

  // ü is in GBK; ß and the emoji are not, and become one '?' each.
  EXPECT_EQ(OpenSslCert(ReadBytes(Fixture("rsa4096.pem"))).GetSubject().CN, "Gr\xA8\xB9?e ?");

  const OpenSslCert ec(ReadBytes(Fixture("ec256.pem")));
  EXPECT_EQ(ec.GetSubject().PHONE, "010 1234");
  EXPECT_EQ(ec.GetSubject().ALIAS, "Alias");
  const DN issuer = ec.GetIssuer();
  EXPECT_EQ(issuer.ToString(), "CN=Fixture Root,C=CN,O=Fixture CA");
}

TEST_F(OpenSslModulesTest, ExtensionsGiveOidCriticalityAndDerValue) {
  const std::vector<X509Extenstion> extensions =
      OpenSslCert(ReadBytes(Fixture("ec256.pem"))).GetExtensions();
  ASSERT_GE(extensions.size(), 3u);
  EXPECT_EQ(extensions[0].name, "2.5.29.19");
  EXPECT_TRUE(extensions[0].critical);
  EXPECT_EQ(extensions[0].value, (std::vector<unsigned char>{0x30, 0x00}));
  EXPECT_EQ(extensions[1].name, "2.5.29.15");
  EXPECT_TRUE(extensions[1].critical);
  EXPECT_EQ(extensions[1].value, (std::vector<unsigned char>{0x03, 0x02, 0x07, 0x80}));
  EXPECT_EQ(extensions[2].name, "2.5.29.17");
  EXPECT_FALSE(extensions[2].critical);
  EXPECT_EQ(extensions[2].GetValueAsString(), std::string("\x30\x0D\x82\x0B", 4) + "example.com");
}

// Entries as openssl crl -text lists them: serial, revocation date, reason code.
std::vector<X509CRLEntry> OpenSslEntries(const std::string& path) {
  static const std::map<std::string, int> kReasons = {
      {"Unspecified", 0},         {"Key Compromise", 1}, {"CA Compromise", 2},
      {"Affiliation Changed", 3}, {"Superseded", 4},     {"Cessation Of Operation", 5},
      {"Certificate Hold", 6},    {"Remove From CRL", 8}};
  const tool_test::Result shown = tool_test::Run("openssl crl -noout -text -in " + path);
  if (shown.status != 0) throw std::runtime_error(shown.err);
  std::vector<X509CRLEntry> entries;
  std::istringstream lines(shown.out);
  std::string line;
  bool reason_next = false;
  while (std::getline(lines, line)) {
    const std::string text = line.substr(std::min(line.size(), line.find_first_not_of(' ')));
    if (text.rfind("Serial Number: ", 0) == 0) {
      entries.emplace_back();
      entries.back().serialNumber = text.substr(15);
    } else if (text.rfind("Revocation Date: ", 0) == 0) {
      const std::string local = LocalText(text.substr(17));
      entries.back().revocationDate =
          Date(std::stoi(local.substr(0, 4)), std::stoi(local.substr(5, 2)),
               std::stoi(local.substr(8, 2)), std::stoi(local.substr(11, 2)),
               std::stoi(local.substr(14, 2)), std::stoi(local.substr(17, 2)));
    } else if (text.rfind("X509v3 CRL Reason Code:", 0) == 0) {
      reason_next = true;
    } else if (reason_next) {
      entries.back().reasonCode = kReasons.at(text);
      reason_next = false;
    }
  }
  return entries;
}

TEST_F(OpenSslModulesTest, CrlMatchesOpenSslInPemAndDer) {
  const std::vector<X509CRLEntry> expected = OpenSslEntries(Fixture("ca.crl"));
  ASSERT_EQ(expected.size(), 9u);
  const tool_test::Result dates = tool_test::Run(
      "openssl crl -noout -lastupdate -nextupdate -dateopt iso_8601 -in " + Fixture("ca.crl"));
  for (const char* file : {"ca.crl", "ca.crl.der"}) {
    SCOPED_TRACE(file);
    const OpenSslCrl crl(ReadBytes(Fixture(file)));
    EXPECT_EQ(crl.GetVersion(), 1);
    EXPECT_EQ(crl.GetIssuer().ToString(), "CN=Fixture Root,C=CN,O=Fixture CA");
    EXPECT_EQ(crl.GetThisUpdate().ToString(), LocalText(Field(dates.out, "lastUpdate")));
    EXPECT_EQ(crl.GetNextUpdate().ToString(), LocalText(Field(dates.out, "nextUpdate")));
    EXPECT_EQ(crl.GetEncoded(), ReadBytes(Fixture("ca.crl.der")));
    EXPECT_EQ(crl.GetEntryCount(), 9);

    SimpleX509CRLEntries entries;
    crl.GetEntries(entries);
    std::vector<X509CRLEntry> got(entries.GetBegin(), entries.GetEnd());
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].serialNumber, expected[i].serialNumber);
      EXPECT_EQ(got[i].revocationDate.ToString(), expected[i].revocationDate.ToString());
      EXPECT_EQ(got[i].reasonCode, expected[i].reasonCode) << got[i].serialNumber;
    }
  }
}

// The store kinds the tool offers, each filled from the fixture CRL.
std::vector<std::unique_ptr<X509CRLEntries>> FilledStores(const OpenSslCrl& crl) {
  std::vector<std::unique_ptr<X509CRLEntries>> stores;
  stores.push_back(std::make_unique<SimpleX509CRLEntries>());
  stores.push_back(std::make_unique<SortedX509CRLEntries>());
  stores.push_back(std::make_unique<MapX509CRLEntries>());
  for (auto& store : stores) crl.GetEntries(*store);
  return stores;
}

std::string LowerWithColons(const std::string& serial) {
  std::string text;
  for (std::size_t i = 0; i < serial.size(); ++i) {
    if (i > 0 && i % 2 == 0) text.push_back(':');
    text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(serial[i]))));
  }
  return text;
}

TEST_F(OpenSslModulesTest, EveryRevokedSerialIsFoundInEveryStoreKind) {
  const OpenSslCrl crl(ReadBytes(Fixture("ca.crl")));
  const std::vector<X509CRLEntry> expected = OpenSslEntries(Fixture("ca.crl"));
  std::vector<std::unique_ptr<X509CRLEntries>> stores = FilledStores(crl);
  BufferedX509CRLEntries cached(stores[1].get(), 3);
  std::vector<X509CRLEntries*> all = {stores[0].get(), stores[1].get(), stores[2].get(), &cached};
  for (std::size_t s = 0; s < all.size(); ++s) {
    SCOPED_TRACE("store " + std::to_string(s));
    for (const X509CRLEntry& entry : expected) {
      for (const std::string& query :
           {entry.serialNumber, LowerWithColons(entry.serialNumber),
            ostrel::NormaliseUserSerial("0x00" + LowerWithColons(entry.serialNumber))}) {
        const X509CRLEntry found = all[s]->Find(query);
        EXPECT_EQ(found.serialNumber, entry.serialNumber) << query;
        EXPECT_EQ(found.reasonCode, entry.reasonCode) << query;
      }
    }
    for (const char* absent : {"0F", "02", "8000", "0080", "12"}) {
      EXPECT_TRUE(all[s]->Find(absent).Empty()) << absent;
    }
  }
}

TEST(NormaliseUserSerial, BringsTypedSerialsToTheNormalForm) {
  const struct {
    const char* typed;
    const char* normal;
  } cases[] = {
      {"80", "80"},
      {"00:80", "80"},
      {"0x80", "80"},
      {"0X0080", "80"},
      {"1", "01"},
      {"123", "0123"},
      {"00", "00"},
      {"0000", "00"},
      {"0x0", "00"},
      {"-0x1f", "-1F"},
      {"-00", "00"},
      {" ab cd\r\n", "ABCD"},
      {"7f:01:02", "7F0102"},
      {"00 00 ff 12", "FF12"},
  };
  for (const auto& c : cases) EXPECT_EQ(ostrel::NormaliseUserSerial(c.typed), c.normal) << c.typed;
  for (const char* bad : {"", "0x", " : ", "zz", "12-34", "--1", "0x0x1", "g1"}) {
    EXPECT_THROW(ostrel::NormaliseUserSerial(bad), std::invalid_argument) << bad;
  }
}

// A store that fails on its third Add.
class FailingStore : public SimpleX509CRLEntries {
 public:
  void Add(const X509CRLEntry& entry) override {
    if (++adds == 3) throw std::runtime_error("store full");
    SimpleX509CRLEntries::Add(entry);
  }
  int adds = 0;
};

TEST_F(OpenSslModulesTest, GetEntriesReportsProgressAndFinishesTheStore) {
  OpenSslCrl crl(ReadBytes(Fixture("ca.crl.der")));
  OstrelSDK::Common::testing_util::RecordingSink progress;
  crl.SetProgress(&progress);
  SortedX509CRLEntries sorted;
  crl.GetEntries(sorted);
  std::vector<std::string> expected = {"begin 9"};
  for (int i = 0; i < 9; ++i) expected.push_back("run " + std::to_string(i));
  expected.push_back("end");
  EXPECT_EQ(progress.calls, expected);
  // Found only after AddFinal has sorted the entries.
  EXPECT_EQ(sorted.Find("ff:12").reasonCode, X509CRLEntry::REASONCODE_CA_COMPROMISE);

  progress.calls.clear();
  FailingStore failing;
  EXPECT_THROW(crl.GetEntries(failing), std::runtime_error);
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"begin 9", "run 0", "run 1", "error"}));
}

TEST_F(OpenSslModulesTest, BundlesYieldEveryCertificateInOrder) {
  const std::string bundle =
      tool_test::ReadText(Fixture("rsa2048.pem")) + tool_test::ReadText(Fixture("ec256.key")) +
      tool_test::ReadText(Fixture("signbyte.pem")) + tool_test::ReadText(Fixture("rsa4096.pem"));
  const std::vector<OpenSslCert> certs =
      ostrel::DecodeCertificates(std::vector<unsigned char>(bundle.begin(), bundle.end()));
  ASSERT_EQ(certs.size(), 3u);
  EXPECT_EQ(certs[0].GetSerialNumber(1), "01");
  EXPECT_EQ(certs[1].GetSerialNumber(1), "FF12");
  EXPECT_EQ(certs[2].GetSerialNumber(1), "80");
}

// Bad inputs, each made from a good file.
std::vector<std::pair<std::string, std::vector<unsigned char>>> BadInputs(const std::string& der,
                                                                          const std::string& pem) {
  const std::vector<unsigned char> good = ReadBytes(der);
  std::string broken = tool_test::ReadText(pem);
  broken[broken.find('\n') + 10] = '*';
  std::vector<unsigned char> noise(700);
  unsigned seed = 12345;
  for (unsigned char& byte : noise)
    byte = static_cast<unsigned char>((seed = seed * 1103515245 + 12345) >> 16);
  std::vector<unsigned char> trailing = good;
  trailing.push_back(0);
  return {
      {"empty", {}},
      {"truncated DER", std::vector<unsigned char>(good.begin(), good.begin() + good.size() / 2)},
      {"broken PEM body", std::vector<unsigned char>(broken.begin(), broken.end())},
      {"binary noise", noise},
      {"trailing byte", trailing}};
}

TEST_F(OpenSslModulesTest, BadCertificatesThrowCertFormatAndKeepThePreviousOne) {
  OpenSslCert cert(ReadBytes(Fixture("rsa2048.der")));
  for (const auto& [what, bytes] : BadInputs(Fixture("ec256.der"), Fixture("ec256.pem"))) {
    try {
      cert.Decode(bytes);
      ADD_FAILURE() << what << " decoded";
    } catch (const OstrelException& e) {
      EXPECT_EQ(e.GetException(), OstrelException::CERTFORMAT) << what;
      EXPECT_NE(e.GetException().message.find('['), std::string::npos) << what << ": no detail";
    }
    EXPECT_EQ(cert.GetSerialNumber(1), "01") << what;
  }
  // A CRL is no certificate.
  EXPECT_THROW(cert.Decode(ReadBytes(Fixture("ca.crl.der"))), OstrelException);
}

TEST_F(OpenSslModulesTest, BadCrlsThrowCrlFormat) {
  OpenSslCrl crl(ReadBytes(Fixture("ca.crl.der")));
  for (const auto& [what, bytes] : BadInputs(Fixture("ca.crl.der"), Fixture("ca.crl"))) {
    try {
      crl.Decode(bytes);
      ADD_FAILURE() << what << " decoded";
    } catch (const OstrelException& e) {
      EXPECT_EQ(e.GetException(), OstrelException::CRLFORMAT) << what;
    }
    EXPECT_EQ(crl.GetEntryCount(), 9) << what;
  }
  EXPECT_THROW(crl.Decode(ReadBytes(Fixture("rsa2048.der"))), OstrelException);
}

TEST(OpenSslCertEmpty, NewModuleGivesEmptyValues) {
  const OpenSslCert cert;
  EXPECT_EQ(cert.GetSerialNumber(1), "");
  EXPECT_TRUE(cert.GetEncoded().empty());
  EXPECT_TRUE(cert.GetExtensions().empty());
  const OpenSslCrl crl;
  SortedX509CRLEntries store;
  crl.GetEntries(store);
  EXPECT_TRUE(store.Find("01").Empty());
}

using OstrelSDK::Common::testing_util::ExpectThrowsItem;

std::string Armour(const std::string& label, const std::string& body) {
  return "-----BEGIN " + label + "-----\n" + body + "-----END " + label + "-----\n";
}

// The Base64 body of a PEM file, without its lines.
std::string BodyOf(const std::string& pem) {
  std::string body;
  const std::size_t from = pem.find('\n') + 1;
  const std::size_t to = pem.find("-----END");
  for (std::size_t i = from; i < to; ++i) {
    if (pem[i] != '\n') body.push_back(pem[i]);
  }
  return body;
}

// body cut into lines of width characters, each ended by end.
std::string Lines(const std::string& body, std::size_t width, const std::string& end) {
  std::string text;
  for (std::size_t at = 0; at < body.size(); at += width) text += body.substr(at, width) + end;
  return text;
}

std::vector<unsigned char> Bytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

TEST_F(OpenSslModulesTest, CertificatesUnderEveryLabelOpenSslReads) {
  const std::vector<unsigned char> der = ReadBytes(Fixture("rsa2048.der"));
  for (const char* file : {"rsa2048.pem", "legacy_label.pem", "trusted.pem"}) {
    SCOPED_TRACE(file);
    const OpenSslCert cert(ReadBytes(Fixture(file)));
    EXPECT_EQ(cert.GetSerialNumber(1), "01");
    EXPECT_EQ(cert.GetEncoded(), der);
    const std::vector<OpenSslCert> all = ostrel::DecodeCertificates(ReadBytes(Fixture(file)));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].GetEncoded(), der);
  }
}

// text n times over.
std::string Times(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

TEST(ShownText, ControlsAreEscapedAndLongLabelsCut) {
  const std::string label64(64, 'L');
  const struct {
    const char* name;
    std::string text;
    std::string escaped;  // EscapeControls
    std::string quoted;   // QuotedLabel
  } cases[] = {
      {"Plain", "CERTIFICATE", "CERTIFICATE", "'CERTIFICATE'"},
      {"LineBreaksAndTab", "a\nb\rc\td", "a\\nb\\rc\\td", "'a\\nb\\rc\\td'"},
      {"EscapeAndDel", "x\x1b[2J\x7f\x01", "x\\x1b[2J\\x7f\\x01", "'x\\x1b[2J\\x7f\\x01'"},
      {"C1ControlInUtf8",
       "a\xc2\x9b"
       "b",
       "a\\xc2\\x9bb", "'a\\xc2\\x9bb'"},
      {"Utf8Kept",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xc2\xa0",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xc2\xa0",
       "'Gr\xc3\xbc\xc3\x9f"
       "e \xc2\xa0'"},
      {"OtherBytesKept", "\xff\x80", "\xff\x80", "'\xff\x80'"},
      {"SixtyFourKept", label64, label64, "'" + label64 + "'"},
      {"SixtyFiveCut", label64 + "M", label64 + "M", "'" + label64 + "...' (65 characters)"},
      // Characters, not bytes, are counted, and none is cut in two.
      {"Utf8CharactersCounted", Times("L", 63) + "\xc3\xa9\xc3\xa9",
       Times("L", 63) + "\xc3\xa9\xc3\xa9", "'" + Times("L", 63) + "\xc3\xa9...' (65 characters)"},
      // Cut first, then escaped: the escapes do not count.
      {"EscapesAfterTheCut", Times("\n", 70), Times("\\n", 70),
       "'" + Times("\\n", 64) + "...' (70 characters)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ostrel::EscapeControls(c.text), c.escaped);
    EXPECT_EQ(ostrel::QuotedLabel(c.text), c.quoted);
  }
  // Over text in any character set: the C0 controls and DEL only (GBK has characters of
  // the bytes C2 80 to C2 9F).
  EXPECT_EQ(ostrel::EscapeAsciiControls("a\xc2\x9b\x1b\n\x7f"), "a\xc2\x9b\\x1b\\n\\x7f");
}

TEST_F(OpenSslModulesTest, PemOfAnotherKindSaysWhatItIs) {
  const struct {
    const char* file;
    bool as_crl;
    const char* detail;
  } cases[] = {
      {"rsa2048.csr", false, "[PEM block 'CERTIFICATE REQUEST' is not a certificate]"},
      {"rsa2048.key", false, "[PEM block 'PRIVATE KEY' is not a certificate]"},
      {"ca.crl", false, "[PEM block 'X509 CRL' is not a certificate]"},
      {"rsa2048.pem", true, "[PEM block 'CERTIFICATE' is not a CRL]"},
      {"trusted.pem", true, "[PEM block 'TRUSTED CERTIFICATE' is not a CRL]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<unsigned char> bytes = ReadBytes(Fixture(c.file));
    if (c.as_crl) {
      OpenSslCrl crl;
      ExpectThrowsItem([&] { crl.Decode(bytes); }, OstrelException::CRLFORMAT, c.detail);
    } else {
      OpenSslCert cert;
      ExpectThrowsItem([&] { cert.Decode(bytes); }, OstrelException::CERTFORMAT, c.detail);
      ExpectThrowsItem([&] { ostrel::DecodeCertificates(bytes); }, OstrelException::CERTFORMAT,
                       c.detail);
    }
  }
}

TEST_F(OpenSslModulesTest, BundlesSkipBlocksOfOtherKindsUnderAnyCertificateLabel) {
  const std::string bundle = tool_test::ReadText(Fixture("rsa2048.csr")) +
                             tool_test::ReadText(Fixture("legacy_label.pem")) +
                             tool_test::ReadText(Fixture("ec256.key")) +
                             tool_test::ReadText(Fixture("trusted.pem")) +
                             tool_test::ReadText(Fixture("negative_serial.pem"));
  const std::vector<OpenSslCert> certs = ostrel::DecodeCertificates(Bytes(bundle));
  ASSERT_EQ(certs.size(), 3u);
  EXPECT_EQ(certs[0].GetSerialNumber(1), "01");
  EXPECT_EQ(certs[1].GetSerialNumber(1), "01");
  EXPECT_EQ(certs[2].GetSerialNumber(1), "-1001");
}

TEST_F(OpenSslModulesTest, PemBodiesInAnyLineLayoutDecodeAlike) {
  const std::string body = BodyOf(tool_test::ReadText(Fixture("ec256.pem")));
  const std::vector<unsigned char> der = ReadBytes(Fixture("ec256.der"));
  const struct {
    const char* name;
    std::string text;
  } layouts[] = {
      {"MimeCrlf", Armour("CERTIFICATE", Lines(body, 76, "\r\n"))},
      {"OneLine", Armour("CERTIFICATE", body + "\n")},
      {"OddWidth", Armour("CERTIFICATE", Lines(body, 63, "\n"))},
      {"OddWidthCrlf", Armour("CERTIFICATE", Lines(body, 37, "\r\n"))},
      {"BlanksInLines", Armour("CERTIFICATE", Lines(body, 10, " \t\n"))},
      {"TextAroundAndTrailingBlanks", "Subject: EC Leaf\n-----BEGIN CERTIFICATE-----  \n" +
                                          Lines(body, 64, "\n") +
                                          "-----END CERTIFICATE-----\t\nbye\n"},
      {"NoFinalBreak", Armour("CERTIFICATE", Lines(body, 64, "\n"))
                           .substr(0, Armour("CERTIFICATE", Lines(body, 64, "\n")).size() - 1)},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    EXPECT_EQ(OpenSslCert(Bytes(layout.text)).GetEncoded(), der);
  }
}

TEST_F(OpenSslModulesTest, BrokenPemSaysWhereAndWhat) {
  const std::string body = BodyOf(tool_test::ReadText(Fixture("ec256.pem")));
  std::string star = Lines(body, 64, "\n");
  star[64 + 1 + 9] = '*';
  std::string inner_pad = Lines(body, 64, "\n");
  inner_pad[20] = '=';
  const struct {
    const char* name;
    std::string text;
    const char* detail;
  } cases[] = {
      {"BadCharacter", Armour("CERTIFICATE", star),
       "[PEM body: character '*' is not Base64 at line 3]"},
      {"PaddingInside", Armour("CERTIFICATE", inner_pad),
       "[PEM body: data after the '=' padding at line 2]"},
      {"CutInsideGroup", Armour("CERTIFICATE", body.substr(0, body.size() - 3) + "\n"),
       "[PEM body: the Base64 text ends inside a group at line "},
      {"NoEndLine", "-----BEGIN CERTIFICATE-----\n" + Lines(body, 64, "\n"),
       "[PEM block 'CERTIFICATE' has no END line]"},
      {"OtherEndLabel",
       "-----BEGIN CERTIFICATE-----\n" + Lines(body, 64, "\n") + "-----END X509 CRL-----\n",
       "[PEM block 'CERTIFICATE' has no END line]"},
      {"Empty", Armour("CERTIFICATE", ""), "[PEM block 'CERTIFICATE' is empty]"},
      {"Encrypted",
       Armour("CERTIFICATE",
              "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\n" + Lines(body, 64, "\n")),
       "[PEM block 'CERTIFICATE' has header lines (encrypted PEM), which are not supported]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OstrelException e =
        OstrelSDK::Common::testing_util::CatchOstrel([&] { OpenSslCert(Bytes(c.text)); });
    EXPECT_EQ(e.GetException(), OstrelException::CERTFORMAT);
    EXPECT_NE(e.GetException().message.find(c.detail), std::string::npos)
        << e.GetException().message;
  }
}

TEST_F(OpenSslModulesTest, TimesThatDoNotParseAreFormatErrors) {
  OpenSslCert cert;
  ExpectThrowsItem([&] { cert.Decode(ReadBytes(Fixture("bad_time.pem"))); },
                   OstrelException::CERTFORMAT, "[notAfter is not a valid time]");
  ExpectThrowsItem([&] { ostrel::DecodeCertificates(ReadBytes(Fixture("bad_time.der"))); },
                   OstrelException::CERTFORMAT, "[notAfter is not a valid time]");
  EXPECT_EQ(cert.GetSerialNumber(1), "");  // nothing was taken
  OpenSslCrl crl;
  for (const char* file : {"bad_time.crl", "bad_time.crl.der"}) {
    SCOPED_TRACE(file);
    ExpectThrowsItem([&] { crl.Decode(ReadBytes(Fixture(file))); }, OstrelException::CRLFORMAT,
                     "[entry 1: the revocation date is not a valid time]");
  }
  EXPECT_EQ(crl.GetEntryCount(), 0);
}

TEST_F(OpenSslModulesTest, NegativeSerialIsListedAndFound) {
  const OpenSslCrl crl(ReadBytes(Fixture("negative_serial.crl")));
  const std::vector<X509CRLEntry> expected = OpenSslEntries(Fixture("negative_serial.crl"));
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(expected[0].serialNumber, "-1001");
  SortedX509CRLEntries store;
  crl.GetEntries(store);
  const X509CRLEntry found = store.Find(ostrel::NormaliseUserSerial("-1001"));
  EXPECT_EQ(found.serialNumber, "-1001");
  EXPECT_EQ(found.reasonCode, X509CRLEntry::REASONCODE_KEY_COMPROMISE);
  EXPECT_EQ(found.revocationDate.ToString(), expected[0].revocationDate.ToString());
  EXPECT_TRUE(store.Find("1001").Empty());
}

TEST_F(OpenSslModulesTest, CrlWithoutNextUpdate) {
  const OpenSslCrl crl(ReadBytes(Fixture("no_next_update.crl")));
  const tool_test::Result shown =
      tool_test::Run("openssl crl -noout -nextupdate -in " + Fixture("no_next_update.crl"));
  EXPECT_EQ(shown.out, "nextUpdate=NONE\n");
  EXPECT_FALSE(crl.HasNextUpdate());
  EXPECT_EQ(crl.GetNextUpdate(), Date());
  EXPECT_TRUE(OpenSslCrl(ReadBytes(Fixture("ca.crl"))).HasNextUpdate());
  EXPECT_EQ(crl.GetEntryCount(), 9);
  SimpleX509CRLEntries entries;
  crl.GetEntries(entries);
  EXPECT_EQ(std::distance(entries.GetBegin(), entries.GetEnd()), 9);
}

TEST_F(OpenSslModulesTest, CrlWithoutEntryListHasNoEntries) {
  const tool_test::Result shown =
      tool_test::Run("openssl crl -noout -text -in " + Fixture("no_entries.crl"));
  ASSERT_NE(shown.out.find("No Revoked Certificates."), std::string::npos);
  OpenSslCrl crl(ReadBytes(Fixture("no_entries.crl")));
  EXPECT_EQ(crl.GetEntryCount(), 0);
  OstrelSDK::Common::testing_util::RecordingSink progress;
  crl.SetProgress(&progress);
  SimpleX509CRLEntries entries;
  crl.GetEntries(entries);
  EXPECT_EQ(entries.GetBegin(), entries.GetEnd());
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"begin 0", "end"}));
}

TEST_F(OpenSslModulesTest, FullNamesAsOpenSslRendersThem) {
  for (const char* file : {"rsa2048.pem", "rsa4096.pem", "ec256.pem", "names.pem"}) {
    SCOPED_TRACE(file);
    const OpenSslCert cert(ReadBytes(Fixture(file)));
    const std::string command =
        "openssl x509 -noout -nameopt RFC2253,-esc_msb -in " + Fixture(file);
    EXPECT_EQ("subject=" + cert.GetSubjectText() + "\n", tool_test::Run(command + " -subject").out);
    EXPECT_EQ("issuer=" + cert.GetIssuerText() + "\n", tool_test::Run(command + " -issuer").out);
  }
  const OpenSslCrl crl(ReadBytes(Fixture("ca.crl")));
  EXPECT_EQ("issuer=" + crl.GetIssuerText() + "\n",
            tool_test::Run("openssl crl -noout -issuer -nameopt RFC2253,-esc_msb -in " +
                           Fixture("ca.crl"))
                .out);
  // The DN record keeps its fields only; the full name has the rest.
  const OpenSslCert names(ReadBytes(Fixture("names.pem")));
  EXPECT_EQ(names.GetSubject().CN, "Names Stra?e \xD5\xC5");  // ß is not in GBK
  EXPECT_EQ(names.GetSubject().ToString().find("example"), std::string::npos);
  EXPECT_EQ(names.GetSubjectText(),
            "CN=Names Stra\xC3\x9F"
            "e \xE5\xBC\xA0,dnQualifier=q1,serialNumber=SN-42,"
            "street=1 Main St,postalCode=100080,C=CN,DC=example,DC=org");
}

}  // namespace

namespace {

TEST_F(OpenSslModulesTest, CrlFromFileReadsAsDecodeDoes) {
  for (const char* file : {"ca.crl", "ca.crl.der", "no_next_update.crl", "no_entries.crl"}) {
    SCOPED_TRACE(file);
    const OpenSslCrl decoded(ReadBytes(Fixture(file)));
    const OpenSslCrl read = OpenSslCrl::FromFile(Fixture(file), {});
    EXPECT_EQ(read.GetEncoded(), decoded.GetEncoded());
    EXPECT_EQ(read.GetEntryCount(), decoded.GetEntryCount());
    SimpleX509CRLEntries a;
    SimpleX509CRLEntries b;
    read.GetEntries(a);
    decoded.GetEntries(b);
    ASSERT_EQ(std::distance(a.GetBegin(), a.GetEnd()), std::distance(b.GetBegin(), b.GetEnd()));
    for (auto x = a.GetBegin(), y = b.GetBegin(); x != a.GetEnd(); ++x, ++y) {
      EXPECT_EQ(x->serialNumber, y->serialNumber);
      EXPECT_EQ(x->revocationDate, y->revocationDate);
      EXPECT_EQ(x->reasonCode, y->reasonCode);
    }
  }
  // Entries are checked as they are read: counting them reads them.
  ExpectThrowsItem([] { OpenSslCrl::FromFile(Fixture("bad_time.crl"), {}).GetEntryCount(); },
                   OstrelException::CRLFORMAT,
                   "[entry 1: the revocation date is not a valid time]");
  ExpectThrowsItem([] { OpenSslCrl::FromFile(Fixture("rsa2048.pem"), {}); },
                   OstrelException::CRLFORMAT, "[PEM block 'CERTIFICATE' is not a CRL]");
  const std::string missing = Fixture("no such file.crl");
  ExpectThrowsItem([&] { OpenSslCrl::FromFile(missing, {}); }, OstrelException::OPENFILE,
                   "[" + missing + ": No such file or directory]");
  ExpectThrowsItem([] { OpenSslCrl::FromFile(tool_test::FixtureDir(), {}); },
                   OstrelException::OPENFILE, "[" + tool_test::FixtureDir() + ": Is a directory]");
  const std::string empty = Fixture("empty.crl.tmp");
  tool_test::WriteText(empty, "");
  ExpectThrowsItem([&] { OpenSslCrl::FromFile(empty, {}); }, OstrelException::CRLFORMAT,
                   "[empty input]");
  std::remove(empty.c_str());
}

}  // namespace
