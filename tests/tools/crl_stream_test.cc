// The CRL module against OpenSSL's own reading of the same bytes (crl_reference.h): on
// every CRL the fixtures hold, on hand-made edge cases of the list's encoding, and on
// every one-byte change and every cut of those. For every input both must accept or both
// refuse, and then give the same header and entries. The reference is d2i_X509_CRL plus
// OpenSSL's own checks where it uses the values (every time in RFC 5280's form and read
// by ASN1_TIME_to_tm; the reasonCode and certificateIssuer entry extensions decoding
// once each); see crl_reference.h.

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Revocation.h"
#include "crl_reference.h"
#include "openssl/openssl_crl.h"
#include "openssl/pem_armour.h"
#include "test_util.h"
#include "tool_test_util.h"

namespace {

using Bytes = std::vector<unsigned char>;
using OstrelSDK::Common::OstrelException;
using ostrel::OpenSslCrl;
using tool_test::Fixture;
using tool_test::ReadBytes;

// --- DER by hand ---------------------------------------------------------------------

Bytes Length(std::size_t n) {
  if (n < 0x80) return {static_cast<unsigned char>(n)};
  Bytes octets;
  for (; n != 0; n >>= 8) octets.insert(octets.begin(), static_cast<unsigned char>(n));
  octets.insert(octets.begin(), static_cast<unsigned char>(0x80 | octets.size()));
  return octets;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Tlv(unsigned char tag, const Bytes& content) {
  return Cat({{tag}, Length(content.size()), content});
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes Seq(std::initializer_list<Bytes> parts) { return Tlv(0x30, Cat(parts)); }
Bytes Int(const Bytes& content) { return Tlv(0x02, content); }
Bytes Utc(const std::string& text) { return Tlv(0x17, Text(text)); }
Bytes Gen(const std::string& text) { return Tlv(0x18, Text(text)); }
Bytes Octets(const Bytes& content) { return Tlv(0x04, content); }

const Bytes kReasonOid = {0x06, 0x03, 0x55, 0x1D, 0x15};
const Bytes kHoldOid = {0x06, 0x03, 0x55, 0x1D, 0x17};
const Bytes kInvalidityOid = {0x06, 0x03, 0x55, 0x1D, 0x18};
const Bytes kIssuerOid = {0x06, 0x03, 0x55, 0x1D, 0x1D};
const Bytes kPrivateOid = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x86, 0x8D, 0x1F};
const Bytes kTrue = {0x01, 0x01, 0xFF};

Bytes Ext(const Bytes& oid, const Bytes& critical, const Bytes& value) {
  return Seq({oid, critical, Octets(value)});
}
Bytes Reason(int code) {
  return Ext(kReasonOid, {}, {0x0A, 0x01, static_cast<unsigned char>(code)});
}

Bytes Name(const std::string& cn) {
  return Seq({Tlv(0x31, Seq({Tlv(0x06, {0x55, 0x04, 0x03}), Tlv(0x0C, Text(cn))}))});
}
Bytes DirectoryName(const std::string& cn) { return Seq({Tlv(0xA4, Name(cn))}); }

const Bytes kEcdsaSha256 = Seq({Tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02})});
const Bytes kThisUpdate = Utc("250101000000Z");
const Bytes kNextUpdate = Utc("350101000000Z");

Bytes EntryOf(const Bytes& serial, const Bytes& time, const Bytes& extensions = {}) {
  return Seq({Int(serial), time, extensions});
}

// A TBSCertList; list is the whole revokedCertificates item ("" for none).
Bytes Tbs(const Bytes& list, const Bytes& next = kNextUpdate, const Bytes& extensions = {},
          const Bytes& version = Int({0x01}), const Bytes& this_update = kThisUpdate) {
  return Seq({version, kEcdsaSha256, Name("Stream CA"), this_update, next, list,
              extensions.empty() ? Bytes() : Tlv(0xA0, Seq({extensions}))});
}

Bytes List(std::initializer_list<Bytes> entries) { return Tlv(0x30, Cat(entries)); }

EVP_PKEY* TestKey() {
  static EVP_PKEY* key = EVP_EC_gen("P-256");
  return key;
}

// The signed list: tbs, the algorithm, and an ECDSA signature over tbs as it is.
Bytes Signed(const Bytes& tbs) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, TestKey());
  std::size_t size = 0;
  EVP_DigestSign(ctx.get(), nullptr, &size, tbs.data(), tbs.size());
  Bytes signature(size);
  EVP_DigestSign(ctx.get(), signature.data(), &size, tbs.data(), tbs.size());
  signature.resize(size);
  return Seq({tbs, kEcdsaSha256, Tlv(0x03, Cat({{0x00}, signature}))});
}

Bytes ListOf(std::initializer_list<Bytes> entries) { return Signed(Tbs(List(entries))); }

Bytes OneEntry(const Bytes& serial, const Bytes& time = Utc("250102030405Z"),
               const Bytes& extensions = {}) {
  return ListOf({EntryOf(serial, time, extensions)});
}

Bytes WithExtensions(std::initializer_list<Bytes> extensions) {
  return OneEntry({0x01}, Utc("250102030405Z"), Seq(extensions));
}

Bytes Many(int count, int distinct_times) {
  Bytes entries;
  for (int i = 0; i < count; ++i) {
    const int t = i % distinct_times;
    char time[16];
    std::snprintf(time, sizeof time, "2501%02d%02d%02d%02dZ", 1 + t / 86400 % 28, t / 3600 % 24,
                  t / 60 % 60, t % 60);
    const Bytes entry = EntryOf({static_cast<unsigned char>(1 + i % 0x7F), static_cast<unsigned char>(i >> 8),
                                 static_cast<unsigned char>(i)},
                                Utc(time), i % 3 == 0 ? Seq({Reason(i % 11)}) : Bytes());
    entries.insert(entries.end(), entry.begin(), entry.end());
  }
  return Signed(Tbs(Tlv(0x30, entries)));
}

enum class Verdict { kAccept, kRefuse, kEither };

struct StreamCase {
  const char* name;
  Bytes der;
  Verdict verdict;  // kEither where the case only asks for OpenSSL's answer, whichever
};

std::vector<StreamCase> Cases() {
  const Bytes when = Utc("250102030405Z");
  const Bytes plain_entry = EntryOf({0x01}, when, Seq({Reason(1)}));
  std::vector<StreamCase> cases = {
      // The list itself.
      {"Plain", ListOf({plain_entry}), Verdict::kAccept},
      {"EmptyList", Signed(Tbs(List({}))), Verdict::kAccept},
      {"AbsentList", Signed(Tbs({})), Verdict::kAccept},
      {"NoNextUpdate", Signed(Tbs(List({plain_entry}), {})), Verdict::kAccept},
      {"NoNextUpdateNoList", Signed(Tbs({}, {})), Verdict::kAccept},
      {"VersionOne", Signed(Tbs(List({EntryOf({0x05}, when)}), kNextUpdate, {}, {})),
       Verdict::kAccept},
      {"CrlNumber", Signed(Tbs(List({plain_entry}), kNextUpdate,
                               Ext({0x06, 0x03, 0x55, 0x1D, 0x14}, {}, Int({0x07})))),
       Verdict::kAccept},
      {"ManyEntriesFewTimes", Many(3000, 7), Verdict::kAccept},
      {"ManyEntriesManyTimes", Many(6000, 5000), Verdict::kAccept},
      // Serials.
      {"SerialMinusOne", OneEntry({0xFF}), Verdict::kAccept},
      {"SerialMinus1001", OneEntry({0xEF, 0xFF}), Verdict::kAccept},
      {"SerialMinus80", OneEntry({0x80}), Verdict::kAccept},
      {"SerialMinus81", OneEntry({0xFF, 0x7F}), Verdict::kAccept},
      {"SerialMinus100", OneEntry({0xFF, 0x00}), Verdict::kAccept},
      {"SerialMinus10000", OneEntry({0xFF, 0x00, 0x00}), Verdict::kAccept},
      {"SerialMinus8000", OneEntry({0x80, 0x00}), Verdict::kAccept},
      {"SerialZero", OneEntry({0x00}), Verdict::kAccept},
      {"SerialSignOctet", OneEntry({0x00, 0x80}), Verdict::kAccept},
      {"SerialZeroPadded", OneEntry({0x00, 0x01}), Verdict::kRefuse},
      {"SerialOnesPadded", OneEntry({0xFF, 0x80}), Verdict::kRefuse},
      {"SerialEmpty", OneEntry({}), Verdict::kRefuse},
      {"SerialLong", OneEntry([] { Bytes b(100, 0x5A); b[0] = 0x7F; return b; }()), Verdict::kAccept},
      {"SerialLongNegative", OneEntry([] { Bytes b(41, 0x00); b[0] = 0x80; b[40] = 0x01; return b; }()),
       Verdict::kAccept},
      {"SerialTwentyBytes", OneEntry({0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}),
       Verdict::kAccept},
      // Revocation dates.
      {"GeneralizedTime2050", OneEntry({0x01}, Gen("20500101000000Z")), Verdict::kAccept},
      {"GeneralizedTime1949", OneEntry({0x01}, Gen("19491231235959Z")), Verdict::kAccept},
      {"GeneralizedTimeYearZero", OneEntry({0x01}, Gen("00000101000000Z")), Verdict::kAccept},
      {"UtcTime2049", OneEntry({0x01}, Utc("491231235959Z")), Verdict::kAccept},
      {"UtcTime1950", OneEntry({0x01}, Utc("500101000000Z")), Verdict::kAccept},
      {"LeapDay2024", OneEntry({0x01}, Utc("240229120000Z")), Verdict::kAccept},
      {"NoLeapDay2023", OneEntry({0x01}, Utc("230229120000Z")), Verdict::kRefuse},
      {"LeapDay2000", OneEntry({0x01}, Gen("20000229000000Z")), Verdict::kAccept},
      {"NoLeapDay1900", OneEntry({0x01}, Gen("19000229000000Z")), Verdict::kRefuse},
      {"NoLeapDay2100", OneEntry({0x01}, Gen("21000229000000Z")), Verdict::kRefuse},
      {"ThirtyFirstOfApril", OneEntry({0x01}, Utc("250431000000Z")), Verdict::kRefuse},
      {"MonthThirteen", OneEntry({0x01}, Utc("251301000000Z")), Verdict::kRefuse},
      {"DayZero", OneEntry({0x01}, Utc("250100000000Z")), Verdict::kRefuse},
      {"HourTwentyFour", OneEntry({0x01}, Utc("250101240000Z")), Verdict::kRefuse},
      {"MinuteSixty", OneEntry({0x01}, Utc("250101006000Z")), Verdict::kRefuse},
      {"SecondSixty", OneEntry({0x01}, Utc("250101000060Z")), Verdict::kRefuse},
      {"LowerCaseZ", OneEntry({0x01}, Utc("250101000000z")), Verdict::kRefuse},
      {"LetterInTime", OneEntry({0x01}, Utc("2501010000A0Z")), Verdict::kRefuse},
      {"UtcWithoutSeconds", OneEntry({0x01}, Utc("2501020304Z")), Verdict::kRefuse},
      {"UtcWithOffset", OneEntry({0x01}, Utc("250102030405+0130")), Verdict::kRefuse},
      {"GeneralizedFraction", OneEntry({0x01}, Gen("20250102030405.25Z")), Verdict::kRefuse},
      {"GeneralizedWithoutZone", OneEntry({0x01}, Gen("20250102030405")), Verdict::kRefuse},
      {"TimeAsPrintableString", OneEntry({0x01}, Tlv(0x13, Text("250102030405Z"))), Verdict::kRefuse},
      {"TimeConstructed", OneEntry({0x01}, Tlv(0x37, Utc("250102030405Z"))), Verdict::kEither},
      {"RepeatedTimesOfBothKinds",
       ListOf({EntryOf({0x01}, Utc("250102030405Z")), EntryOf({0x02}, Gen("20250102030405Z")),
               EntryOf({0x03}, Utc("250102030405Z")), EntryOf({0x04}, Gen("20250102030405Z"))}),
       Verdict::kAccept},
      {"BadThisUpdate",
       Signed(Tbs(List({plain_entry}), kNextUpdate, {}, Int({0x01}), Utc("251301000000Z"))),
       Verdict::kRefuse},
      {"BadNextUpdate", Signed(Tbs(List({plain_entry}), Utc("250132000000Z"))), Verdict::kRefuse},
      {"GeneralizedUpdates",
       Signed(Tbs(List({plain_entry}), Gen("20600101000000Z"), {}, Int({0x01}), Gen("20250101000000Z"))),
       Verdict::kAccept},
      // Entry extensions.
      {"ReasonsOfEveryCode",
       ListOf({EntryOf({1}, when, Seq({Reason(0)})), EntryOf({2}, when, Seq({Reason(1)})),
               EntryOf({3}, when, Seq({Reason(2)})), EntryOf({4}, when, Seq({Reason(3)})),
               EntryOf({5}, when, Seq({Reason(4)})), EntryOf({6}, when, Seq({Reason(5)})),
               EntryOf({7}, when, Seq({Reason(6)})), EntryOf({8}, when, Seq({Reason(7)})),
               EntryOf({9}, when, Seq({Reason(8)})), EntryOf({10}, when, Seq({Reason(9)})),
               EntryOf({11}, when, Seq({Reason(10)})), EntryOf({12}, when, Seq({Reason(11)}))}),
       Verdict::kAccept},
      {"ReasonTwoOctets", WithExtensions({Ext(kReasonOid, {}, {0x0A, 0x02, 0x00, 0xC8})}), Verdict::kAccept},
      {"ReasonNegative", WithExtensions({Ext(kReasonOid, {}, {0x0A, 0x01, 0xFF})}), Verdict::kAccept},
      {"ReasonBeyondInt",
       WithExtensions({Ext(kReasonOid, {}, {0x0A, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00})}), Verdict::kRefuse},
      {"ReasonNineOctets",
       WithExtensions({Ext(kReasonOid, {}, {0x0A, 0x09, 0x01, 0, 0, 0, 0, 0, 0, 0, 0})}), Verdict::kRefuse},
      {"ReasonAsInteger", WithExtensions({Ext(kReasonOid, {}, {0x02, 0x01, 0x01})}), Verdict::kRefuse},
      {"ReasonEmpty", WithExtensions({Ext(kReasonOid, {}, {})}), Verdict::kRefuse},
      {"ReasonTrailingOctets", WithExtensions({Ext(kReasonOid, {}, {0x0A, 0x01, 0x01, 0x00})}),
       Verdict::kEither},
      {"ReasonRepeated", WithExtensions({Reason(1), Reason(1)}), Verdict::kRefuse},
      {"ReasonCritical", WithExtensions({Ext(kReasonOid, kTrue, {0x0A, 0x01, 0x04})}), Verdict::kAccept},
      {"HoldAndInvalidityCritical",
       WithExtensions({Ext(kHoldOid, kTrue, Tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x02, 0x01})),
                       Ext(kInvalidityOid, kTrue, Gen("20250101000000Z")), Reason(6)}),
       Verdict::kAccept},
      {"UnknownCritical", WithExtensions({Ext(kPrivateOid, kTrue, {0x05, 0x00})}), Verdict::kAccept},
      {"UnknownNotCritical", WithExtensions({Ext(kPrivateOid, {}, {0x05, 0x00})}), Verdict::kAccept},
      {"ExplicitNotCritical", WithExtensions({Ext(kPrivateOid, {0x01, 0x01, 0x00}, {0x05, 0x00})}),
       Verdict::kEither},
      {"CriticalAsOne", WithExtensions({Ext(kPrivateOid, {0x01, 0x01, 0x01}, {0x05, 0x00})}),
       Verdict::kEither},
      {"BooleanTooLong", WithExtensions({Ext(kPrivateOid, {0x01, 0x02, 0xFF, 0xFF}, {0x05, 0x00})}),
       Verdict::kRefuse},
      {"OidPadded", WithExtensions({Ext({0x06, 0x03, 0x2B, 0x80, 0x01}, {}, {0x05, 0x00})}), Verdict::kRefuse},
      {"OidUnfinished", WithExtensions({Ext({0x06, 0x02, 0x2B, 0x81}, {}, {0x05, 0x00})}), Verdict::kRefuse},
      {"OidEmpty", WithExtensions({Ext({0x06, 0x00}, {}, {0x05, 0x00})}), Verdict::kRefuse},
      {"EmptyExtensions", OneEntry({0x01}, when, Seq({})), Verdict::kEither},
      {"ValueConstructed",
       WithExtensions({Seq({kReasonOid, Tlv(0x24, Octets({0x0A, 0x01, 0x03}))})}), Verdict::kEither},
      {"IndirectIssuers",
       ListOf({EntryOf({0x01}, when), EntryOf({0x02}, when, Seq({Ext(kIssuerOid, kTrue, DirectoryName("Other"))})),
               EntryOf({0x03}, when), EntryOf({0x04}, when, Seq({Ext(kIssuerOid, kTrue, DirectoryName("Third"))})),
               EntryOf({0x05}, when, Seq({Ext(kIssuerOid, kTrue, DirectoryName("Other")), Reason(2)}))}),
       Verdict::kAccept},
      {"IssuerDoesNotDecode", WithExtensions({Ext(kIssuerOid, kTrue, {0x05, 0x00})}), Verdict::kRefuse},
      {"IssuerRepeated",
       WithExtensions({Ext(kIssuerOid, kTrue, DirectoryName("A")), Ext(kIssuerOid, kTrue, DirectoryName("A"))}),
       Verdict::kRefuse},
      // Encodings around the entries.
      {"EntryIndefinite", Signed(Tbs(List({Cat({{0x30, 0x80}, Int({0x01}), when, {0x00, 0x00}})}))),
       Verdict::kEither},
      {"ListIndefinite", Signed(Tbs(Cat({{0x30, 0x80}, plain_entry, {0x00, 0x00}}))), Verdict::kEither},
      {"EntryLengthPadded", Signed(Tbs(List({Cat({{0x30, 0x81, 0x12}, Int({0x01}), when})}))),
       Verdict::kEither},
      {"SerialLengthLong", Signed(Tbs(List({Seq({{0x02, 0x82, 0x00, 0x01, 0x01}, when})}))),
       Verdict::kEither},
      {"EntryLongFormTag", Signed(Tbs(List({Cat({{0x3F, 0x10, 0x12}, Int({0x01}), when})}))),
       Verdict::kEither},
      {"EntryExtraField", ListOf({Seq({Int({0x01}), when, Seq({Reason(1)}), Int({0x02})})}), Verdict::kRefuse},
      {"EntryWithoutDate", ListOf({Seq({Int({0x01})})}), Verdict::kRefuse},
      {"EntryOverrunsList", Signed(Tbs(Tlv(0x30, Cat({{0x30, 0x7F}, Int({0x01}), when})))), Verdict::kRefuse},
      {"EndOfContentsInList", Signed(Tbs(List({plain_entry, {0x00, 0x00}}))), Verdict::kRefuse},
      {"TrailingByte", Cat({ListOf({plain_entry}), {0x00}}), Verdict::kRefuse},
      {"OuterIndefinite",
       [&] {
         const Bytes whole = ListOf({plain_entry});
         const long header = 2 + ((whole[1] & 0x80) != 0 ? (whole[1] & 0x7F) : 0);
         return Cat({{0x30, 0x80}, Bytes(whole.begin() + header, whole.end()), {0x00, 0x00}});
       }(),
       Verdict::kEither},
  };
  return cases;
}

const Bytes& CaseNamed(const std::string& name) {
  static const std::vector<StreamCase> cases = Cases();
  for (const StreamCase& c : cases) {
    if (name == c.name) return c.der;
  }
  throw std::runtime_error("no case " + name);
}

class CrlStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tool_test::FixtureDir();
    setenv("TZ", "America/New_York", 1);
    tzset();
  }
};

// The CA's public key from its certificate.
EVP_PKEY* FixtureKey() {
  static EVP_PKEY* key = [] {
    const std::string pem = tool_test::ReadText(Fixture("ca.pem"));
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    EVP_PKEY* public_key = X509_get_pubkey(cert);
    X509_free(cert);
    return public_key;
  }();
  return key;
}

// The DER of a PEM CRL fixture, as OpenSSL's PEM reader decodes it.
Bytes FixtureDer(const std::string& name) {
  const std::string pem = tool_test::ReadText(Fixture(name));
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  unsigned char* data = nullptr;
  long size = 0;
  char* label = nullptr;
  if (PEM_bytes_read_bio(&data, &size, &label, "X509 CRL", bio.get(), nullptr, nullptr) != 1) {
    throw std::runtime_error("not a PEM CRL: " + name);
  }
  Bytes der(data, data + size);
  OPENSSL_free(data);
  OPENSSL_free(label);
  return der;
}

const char* const kFixtureCrls[] = {"ca.crl", "stale.crl", "no_entries.crl", "no_next_update.crl",
                                    "negative_serial.crl"};

TEST_F(CrlStreamTest, FixturesReadAsOpenSslReadsThem) {
  for (const char* name : kFixtureCrls) {
    SCOPED_TRACE(name);
    const Bytes der = FixtureDer(name);
    const crl_reference::Result reference = crl_reference::Reference(der, FixtureKey());
    ASSERT_TRUE(reference.accepted) << reference.why;
    EXPECT_EQ(reference.verified, 1);
    EXPECT_EQ(crl_reference::Difference(reference, crl_reference::Module(der, FixtureKey())), "");
    // The PEM file as written by openssl gives the same, and is written back the same.
    const Bytes pem = ReadBytes(Fixture(name));
    EXPECT_EQ(crl_reference::Difference(reference, crl_reference::Module(pem, FixtureKey())), "");
    const OpenSslCrl crl(pem);
    EXPECT_EQ(crl.GetEncoded(), der);
    EXPECT_EQ(crl.GetEncodedText(), tool_test::ReadText(Fixture(name)));
  }
}

TEST_F(CrlStreamTest, EdgeCasesReadAsOpenSslReadsThem) {
  for (const StreamCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const crl_reference::Result reference = crl_reference::Reference(c.der, TestKey());
    const crl_reference::Result module = crl_reference::Module(c.der, TestKey());
    EXPECT_EQ(crl_reference::Difference(reference, module), "");
    if (c.verdict != Verdict::kEither) {
      EXPECT_EQ(module.accepted, c.verdict == Verdict::kAccept) << module.why;
    }
    if (module.accepted && reference.accepted && c.der.size() < 2000) {
      EXPECT_EQ(module.verified, 1);
    }
    // As PEM the same bytes give the same answer.
    const std::string pem = ostrel::EncodePemText(c.der, "X509 CRL");
    EXPECT_EQ(crl_reference::Difference(reference, crl_reference::Module(Bytes(pem.begin(), pem.end()),
                                                                       TestKey())),
              "");
  }
}

TEST_F(CrlStreamTest, EdgeCasesGiveTheValuesTheyEncode) {
  const auto entries = [](const Bytes& der) { return crl_reference::Module(der).entries; };
  EXPECT_EQ(entries(OneEntry({0xEF, 0xFF}))[0].serial, "-1001");
  EXPECT_EQ(entries(OneEntry({0xFF, 0x00}))[0].serial, "-0100");
  EXPECT_EQ(entries(OneEntry({0x00, 0x80}))[0].serial, "80");
  EXPECT_EQ(entries(OneEntry({0x00}))[0].serial, "00");
  // New York is five hours behind UTC in winter, four in summer.
  EXPECT_EQ(entries(OneEntry({0x01}, Gen("20500101000000Z")))[0].date, "2049-12-31 19:00:00");
  EXPECT_EQ(entries(OneEntry({0x01}, Utc("240229120000Z")))[0].date, "2024-02-29 07:00:00");
  EXPECT_EQ(entries(OneEntry({0x01}, Utc("500701000000Z")))[0].date, "1950-06-30 20:00:00");
  EXPECT_EQ(entries(WithExtensions({Ext(kReasonOid, {}, {0x0A, 0x02, 0x00, 0xC8})}))[0].reason, 200);
  const crl_reference::Result indirect = crl_reference::Module(CaseNamed("IndirectIssuers"));
  ASSERT_EQ(indirect.entries.size(), 5u);
  EXPECT_EQ(indirect.entries[0].issuer, "");
  EXPECT_EQ(indirect.entries[1].issuer, indirect.entries[2].issuer);
  EXPECT_NE(indirect.entries[3].issuer, indirect.entries[1].issuer);
  EXPECT_EQ(indirect.entries[4].issuer, indirect.entries[1].issuer);
  EXPECT_EQ(indirect.entries[4].reason, 2);
  EXPECT_TRUE(crl_reference::Module(WithExtensions({Ext(kPrivateOid, kTrue, {0x05, 0x00})})).unknown_critical);
  EXPECT_FALSE(crl_reference::Module(CaseNamed("HoldAndInvalidityCritical")).unknown_critical);
}

TEST_F(CrlStreamTest, RefusalsSayWhatIsWrong) {
  const struct {
    Bytes der;
    const char* detail;
  } cases[] = {
      {OneEntry({0x01}, Utc("251301000000Z")), "entry 1: the revocation date is not a valid time"},
      {ListOf({EntryOf({0x01}, Utc("250101000000Z")), EntryOf({0x02}, Gen("20250230000000Z"))}),
       "entry 2: the revocation date is not a valid time"},
      {Signed(Tbs(List({}), Utc("250132000000Z"))), "nextUpdate is not a valid time"},
      {WithExtensions({Reason(1), Reason(2)}), "entry 1: the reasonCode extension is repeated"},
      {WithExtensions({Ext(kIssuerOid, kTrue, {0x05, 0x00})}),
       "entry 1: the certificateIssuer extension does not decode"},
      {Cat({ListOf({}), {0x00}}), "trailing bytes after the DER CRL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    OpenSslCrl crl;
    OstrelSDK::Common::testing_util::ExpectThrowsItem([&] { crl.Decode(c.der); },
                                                      OstrelException::CRLFORMAT,
                                                      std::string("[") + c.detail + "]");
  }
}

TEST_F(CrlStreamTest, LongListsReadAsOpenSslReadsThem) {
  const Bytes der = Many(70000, 3000);
  const crl_reference::Result module = crl_reference::Module(der, TestKey());
  EXPECT_EQ(crl_reference::Difference(crl_reference::Reference(der, TestKey()), module), "");
  EXPECT_EQ(module.count, 70000);
}

// A store that fails on one Add.
class FailingStore : public OstrelSDK::Common::SimpleX509CRLEntries {
 public:
  explicit FailingStore(int fail_at) : fail_at_(fail_at) {}
  void Add(const OstrelSDK::Common::X509CRLEntry& entry) override {
    if (++adds == fail_at_) throw std::runtime_error("store full");
    SimpleX509CRLEntries::Add(entry);
  }
  int adds = 0;

 private:
  int fail_at_;
};

TEST_F(CrlStreamTest, StoreFailingMidwayStopsTheLoad) {
  const OpenSslCrl crl(Many(70000, 100));
  OstrelSDK::Common::testing_util::RecordingSink progress;
  OpenSslCrl reporting = crl;
  reporting.SetProgress(&progress);
  for (const int fail_at : {1, 4096, 4097, 60000, 70000}) {
    SCOPED_TRACE(fail_at);
    FailingStore store(fail_at);
    progress.calls.clear();
    EXPECT_THROW(reporting.GetEntries(store), std::runtime_error);
    EXPECT_EQ(store.adds, fail_at);
    ASSERT_EQ(progress.calls.size(), static_cast<std::size_t>(fail_at) + 1);
    // begin, a run for each entry stored (the one before the failing Add is the last),
    // then error.
    EXPECT_EQ(progress.calls.front(), "begin 70000");
    EXPECT_EQ(progress.calls.back(), "error");
    if (fail_at > 1) {
      EXPECT_EQ(progress.calls[static_cast<std::size_t>(fail_at) - 1],
                "run " + std::to_string(fail_at - 2));
    }
    FailingStore by_issuer(fail_at);
    EXPECT_THROW(crl.GetEntriesByIssuer(
                     [&](const std::string&) -> OstrelSDK::Common::X509CRLEntries& { return by_issuer; }),
                 std::runtime_error);
  }
}

// Every byte of each input changed in a few ways, and every cut of it.
std::vector<Bytes> Mutations(const Bytes& der) {
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < der.size(); ++i) {
    for (const unsigned char change : {0x01, 0x80, 0xFF}) {
      Bytes changed = der;
      changed[i] ^= change;
      out.push_back(changed);
    }
    Bytes zero = der;
    zero[i] = 0x00;
    out.push_back(zero);
    out.emplace_back(der.begin(), der.begin() + static_cast<long>(i));
  }
  return out;
}

TEST_F(CrlStreamTest, EveryChangedByteAndCutReadsAsOpenSslReadsIt) {
  std::vector<Bytes> inputs = {FixtureDer("ca.crl"), FixtureDer("negative_serial.crl"),
                               FixtureDer("no_next_update.crl")};
  for (const StreamCase& c : Cases()) {
    if (c.der.size() < 600) inputs.push_back(c.der);
  }
  int compared = 0;
  for (const Bytes& input : inputs) {
    for (const Bytes& mutated : Mutations(input)) {
      const std::string difference =
          crl_reference::Difference(crl_reference::Reference(mutated), crl_reference::Module(mutated));
      ASSERT_EQ(difference, "") << "input " << crl_reference::Hex(mutated.data(), mutated.size());
      ++compared;
    }
  }
  EXPECT_GT(compared, 10000);
}

// A list signed by each kind of key OpenSSL signs CRLs with.
struct SignedBy {
  const char* name;
  EVP_PKEY* key;
  const EVP_MD* digest;
  bool pss;
};

Bytes SignWithOpenSsl(const Bytes& unsigned_der, const SignedBy& by) {
  const unsigned char* at = unsigned_der.data();
  std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(
      d2i_X509_CRL(nullptr, &at, static_cast<long>(unsigned_der.size())), X509_CRL_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* pkey_ctx = nullptr;
  EVP_DigestSignInit(ctx.get(), &pkey_ctx, by.digest, nullptr, by.key);
  if (by.pss) EVP_PKEY_CTX_set_rsa_padding(pkey_ctx, RSA_PKCS1_PSS_PADDING);
  if (X509_CRL_sign_ctx(crl.get(), ctx.get()) <= 0) throw std::runtime_error("cannot sign");
  unsigned char* der = nullptr;
  const int size = i2d_X509_CRL(crl.get(), &der);
  Bytes out(der, der + size);
  OPENSSL_free(der);
  return out;
}

TEST_F(CrlStreamTest, SignaturesVerifyAsOpenSslVerifiesThem) {
  EVP_PKEY* rsa = EVP_RSA_gen(2048);
  EVP_PKEY* dsa = [] {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> params_ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* params = nullptr;
    EVP_PKEY_paramgen_init(params_ctx.get());
    EVP_PKEY_CTX_set_dsa_paramgen_bits(params_ctx.get(), 2048);
    EVP_PKEY_paramgen(params_ctx.get(), &params);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> key_ctx(
        EVP_PKEY_CTX_new(params, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(key_ctx.get());
    EVP_PKEY_keygen(key_ctx.get(), &key);
    EVP_PKEY_free(params);
    return key;
  }();
  EVP_PKEY* ed25519 = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  const SignedBy signers[] = {{"EcdsaSha256", TestKey(), EVP_sha256(), false},
                              {"EcdsaSha384", TestKey(), EVP_sha384(), false},
                              {"RsaSha256", rsa, EVP_sha256(), false},
                              {"RsaSha1", rsa, EVP_sha1(), false},
                              {"RsaPss", rsa, EVP_sha256(), true},
                              {"DsaSha256", dsa, EVP_sha256(), false},
                              {"Ed25519", ed25519, nullptr, false}};
  const Bytes unsigned_der = Many(50, 10);
  for (const SignedBy& by : signers) {
    SCOPED_TRACE(by.name);
    const Bytes der = SignWithOpenSsl(unsigned_der, by);
    Bytes tampered = der;
    tampered[tampered.size() / 2] ^= 0x01;  // inside an entry
    for (const SignedBy& other : signers) {
      const crl_reference::Result reference = crl_reference::Reference(der, other.key);
      const crl_reference::Result module = crl_reference::Module(der, other.key);
      EXPECT_EQ(crl_reference::Difference(reference, module), "") << "key of " << other.name;
      EXPECT_EQ(module.verified, other.key == by.key ? 1 : 0) << "key of " << other.name;
    }
    const crl_reference::Result module = crl_reference::Module(tampered, by.key);
    EXPECT_EQ(crl_reference::Difference(crl_reference::Reference(tampered, by.key), module), "");
    EXPECT_NE(module.verified, 1);
  }
  EVP_PKEY_free(rsa);
  EVP_PKEY_free(dsa);
  EVP_PKEY_free(ed25519);
}

}  // namespace
