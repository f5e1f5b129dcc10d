// The CRL module against OpenSSL's own reading of the same bytes (crl_reference.h): on
// every CRL the fixtures hold, on hand-made edge cases of the list's encoding, and on
// every one-byte change and every cut of those. For every input both must accept or both
// refuse, and then give the same header and entries. The reference is d2i_X509_CRL plus
// OpenSSL's own checks where it uses the values (every time in RFC 5280's form and read
// by ASN1_TIME_to_tm; the reasonCode and certificateIssuer entry extensions decoding
// once each); see crl_reference.h.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Revocation.h"
#include "crl_reference.h"
#include "openssl/crl_digest.h"
#include "openssl/crl_reader.h"
#include "openssl/der_reader.h"
#include "openssl/openssl_crl.h"
#include "openssl/openssl_support.h"
#include "openssl/pem_armour.h"
#include "test_util.h"
#include "tool_test_util.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ostrel::OpenSslCrl;
using OstrelSDK::Common::OstrelException;
using tool_test::Fixture;
using tool_test::ReadBytes;
using tool_test::Result;

// --- DER by hand ---------------------------------------------------------------------

Bytes Length(std::size_t n) {
  // A length below 128 is its own single octet; from 128 on, DER wants a first octet of 0x80 plus
  // the number of length octets that follow. The loop peels off the low octet and inserts it in
  // front, so the result is big-endian without leading zeros: 300 is 0x012C, giving 82 01 2C.
  if (n < 0x80) return {static_cast<unsigned char>(n)};
  Bytes octets;
  for (; n != 0; n >>= 8) octets.insert(octets.begin(), static_cast<unsigned char>(n));
  octets.insert(octets.begin(), static_cast<unsigned char>(0x80 | octets.size()));
  return octets;
}

// Empty parts add nothing, and the builders below rely on this: an optional field is left out of
// an encoding by passing empty Bytes for it.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The length always matches the content and the tag is one octet. Cases that need a wrong, padded
// or indefinite length, or a tag in the long form, therefore write their header bytes by hand with
// Cat.
Bytes Tlv(unsigned char tag, const Bytes& content) {
  return Cat({{tag}, Length(content.size()), content});
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes Seq(std::initializer_list<Bytes> parts) { return Tlv(0x30, Cat(parts)); }
// The content is the two's complement octets exactly as given, neither padded nor shortened, so
// callers can encode integers DER forbids: Int({}) has no content, and Int({0x00, 0x01}) has a
// needless leading zero.
Bytes Int(const Bytes& content) { return Tlv(0x02, content); }
// The text is not checked here or in Gen, which lets the cases encode times such as month thirteen
// or a missing zone.
Bytes Utc(const std::string& text) { return Tlv(0x17, Text(text)); }
Bytes Gen(const std::string& text) { return Tlv(0x18, Text(text)); }
Bytes Octets(const Bytes& content) { return Tlv(0x04, content); }

// These constants are whole items with their tag and length, not bare contents, so Ext can place
// them straight into its SEQUENCE.
const Bytes kReasonOid = {0x06, 0x03, 0x55, 0x1D, 0x15};
const Bytes kHoldOid = {0x06, 0x03, 0x55, 0x1D, 0x17};
const Bytes kInvalidityOid = {0x06, 0x03, 0x55, 0x1D, 0x18};
const Bytes kIssuerOid = {0x06, 0x03, 0x55, 0x1D, 0x1D};
const Bytes kPrivateOid = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x86, 0x8D, 0x1F};
const Bytes kTrue = {0x01, 0x01, 0xFF};

// The critical argument is a complete BOOLEAN item, or empty to leave the field out, which is how
// DER writes the default of false. The value goes inside an OCTET STRING, so a malformed value
// still leaves the extension around it well formed.
Bytes Ext(const Bytes& oid, const Bytes& critical, const Bytes& value) {
  return Seq({oid, critical, Octets(value)});
}
// The code is written as one ENUMERATED octet, which is signed: 0 to 127 come out as given, while
// 200 would read as a negative number. Cases outside that range write the two or more octets
// themselves, as ReasonTwoOctets does with 00 C8.
Bytes Reason(int code) {
  return Ext(kReasonOid, {}, {0x0A, 0x01, static_cast<unsigned char>(code)});
}

// The smallest usable name: one SET holding one attribute, its value a UTF8String.
Bytes Name(const std::string& cn) {
  return Seq({Tlv(0x31, Seq({Tlv(0x06, {0x55, 0x04, 0x03}), Tlv(0x0C, Text(cn))}))});
}
// A GeneralNames list with one directoryName. Since a Name is an ASN.1 CHOICE, its tag 4 is
// explicit, so the SEQUENCE of the name is kept whole inside the A4 item and not replaced by it.
Bytes DirectoryName(const std::string& cn) { return Seq({Tlv(0xA4, Name(cn))}); }

// Used twice in a list, inside the signed part by Tbs and outside it by Signed, and the two have
// to stay the same. Ecdsa algorithm identifiers carry no parameters, so there is no NULL after the
// OID.
const Bytes kEcdsaSha256 = Seq({Tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02})});
const Bytes kThisUpdate = Utc("250101000000Z");
const Bytes kNextUpdate = Utc("350101000000Z");

// The extensions argument is the complete SEQUENCE around them, or empty for an entry without that
// field. Passing Seq({}) is something else again: the field is there but holds nothing, which is
// the EmptyExtensions case.
Bytes EntryOf(const Bytes& serial, const Bytes& time, const Bytes& extensions = {}) {
  return Seq({Int(serial), time, extensions});
}

// A TBSCertList; list is the whole revokedCertificates item ("" for none).
Bytes Tbs(const Bytes& list, const Bytes& next = kNextUpdate, const Bytes& extensions = {},
          const Bytes& version = Int({0x01}), const Bytes& this_update = kThisUpdate) {
  // The order is the one the standard fixes for a TBSCertList and cannot be changed. Empty Bytes
  // drop a field: no version makes a version 1 list, and no next or list leaves those optional
  // fields out. The extensions come without their outer wrapping; here they get their SEQUENCE and
  // the explicit tag 0 around it.
  return Seq({version, kEcdsaSha256, Name("Stream CA"), this_update, next, list,
              extensions.empty() ? Bytes() : Tlv(0xA0, Seq({extensions}))});
}

Bytes List(std::initializer_list<Bytes> entries) { return Tlv(0x30, Cat(entries)); }

// Made once per process and never freed, so tests hold the same pointer and can compare keys by
// address. The key is random, so the signatures, and with them the bytes of the lists, differ from
// run to run.
EVP_PKEY* TestKey() {
  static EVP_PKEY* key = EVP_EC_gen("P-256");
  return key;
}

// The signed list: tbs, the algorithm, and an ECDSA signature over tbs as it is.
Bytes Signed(const Bytes& tbs) {
  // The bytes of tbs are signed without being parsed, so a list with malformed entries or odd
  // encodings still carries a good signature. That lets a test tell a refusal of the contents from
  // a refusal of the signature.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, TestKey());
  std::size_t size = 0;
  EVP_DigestSign(ctx.get(), nullptr, &size, tbs.data(), tbs.size());
  Bytes signature(size);
  EVP_DigestSign(ctx.get(), signature.data(), &size, tbs.data(), tbs.size());
  // The first call gave only an upper bound. An ECDSA signature is a DER pair of integers whose
  // length varies, and without this cut the unused zero bytes at the end would become part of the
  // signature.
  signature.resize(size);
  // The 0x00 in front of the signature is the BIT STRING's count of unused bits in its last octet.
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
    const Bytes entry = EntryOf({static_cast<unsigned char>(1 + i % 0x7F),
                                 static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)},
                                Utc(time), i % 3 == 0 ? Seq({Reason(i % 11)}) : Bytes());
    entries.insert(entries.end(), entry.begin(), entry.end());
  }
  return Signed(Tbs(Tlv(0x30, entries)));
}

// What a case expects on top of agreement with the reference, which is required of all three.
enum class Verdict { kAccept, kRefuse, kEither };

struct StreamCase {
  const char* name;
  Bytes der;
  Verdict verdict;  // kEither where the case only asks for OpenSSL's answer, whichever
};

// Each call builds and signs the lists afresh, and ECDSA signatures are random, so two calls give
// the same contents with different signature bytes and perhaps other lengths. Code that needs one
// fixed encoding has to keep the result of one call.
std::vector<StreamCase> Cases() {
  const Bytes when = Utc("250102030405Z");
  const Bytes plain_entry = EntryOf({0x01}, when, Seq({Reason(1)}));
  // Serial names give the value in hex: FF 00 is -100 hex and is minimal because the second
  // octet's top bit is clear, while FF 80 is refused since 80 alone already says the same. Entries
  // with hand-written headers keep a correct length: the 0x12 in EntryLengthPadded is 18, three
  // octets of serial and fifteen of date. In EntryOverrunsList the 0x7F promises 127 octets where
  // 18 follow.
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
         // Finds where the contents start. Below 0x80 the second octet is the length itself and
         // the header is two octets; otherwise its low seven bits count the length octets after
         // it, so 30 81 C8 has a header of three. The contents are then put between an indefinite
         // length header and its two closing zero octets.
         const long header = 2 + ((whole[1] & 0x80) != 0 ? (whole[1] & 0x7F) : 0);
         return Cat({{0x30, 0x80}, Bytes(whole.begin() + header, whole.end()), {0x00, 0x00}});
       }(),
       Verdict::kEither},
  };
  return cases;
}

// The cases are built on the first call and kept until the process ends, so the returned reference
// stays valid. An unknown name throws, which makes a renamed case fail its test and not pass it on
// empty bytes.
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
    // Dates are compared as local time, so the zone has to be fixed before a list is read. New
    // York has daylight saving time, which brings out a wrong offset in summer dates. Child
    // processes inherit the variable, so the tool's output is in the same zone. CrlFileTest
    // inherits this set-up.
    setenv("TZ", "America/New_York", 1);
    tzset();
  }
};

// The CA's public key from its certificate.
EVP_PKEY* FixtureKey() {
  static EVP_PKEY* key = [] {
    const std::string pem = tool_test::ReadText(Fixture("ca.pem"));
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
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
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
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
    // Checked first because Difference also returns "" when both sides refuse. Without this, a
    // fixture that neither reads would pass.
    ASSERT_TRUE(reference.accepted) << reference.why;
    EXPECT_EQ(reference.verified, 1);
    EXPECT_EQ(crl_reference::Difference(reference, crl_reference::Module(der, FixtureKey())), "");
    // The PEM file as written by openssl gives the same, and is written back the same.
    const Bytes pem = ReadBytes(Fixture(name));
    EXPECT_EQ(crl_reference::Difference(reference, crl_reference::Module(pem, FixtureKey())), "");
    // The round trip: from PEM input, GetEncoded has to give the DER inside, and GetEncodedText
    // has to rebuild the file to the byte, line breaks and markers included.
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
    EXPECT_EQ(crl_reference::Difference(
                  reference, crl_reference::Module(Bytes(pem.begin(), pem.end()), TestKey())),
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
  // Times of the two kinds whose first and last eight octets agree: 2020 and 2012.
  const auto both = entries(
      ListOf({EntryOf({0x01}, Utc("201212121212Z")), EntryOf({0x02}, Gen("20121212121212Z"))}));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].date, "2020-12-12 07:12:12");
  EXPECT_EQ(both[1].date, "2012-12-12 07:12:12");
  EXPECT_EQ(entries(WithExtensions({Ext(kReasonOid, {}, {0x0A, 0x02, 0x00, 0xC8})}))[0].reason,
            200);
  const crl_reference::Result indirect = crl_reference::Module(CaseNamed("IndirectIssuers"));
  ASSERT_EQ(indirect.entries.size(), 5u);
  EXPECT_EQ(indirect.entries[0].issuer, "");
  EXPECT_EQ(indirect.entries[1].issuer, indirect.entries[2].issuer);
  EXPECT_NE(indirect.entries[3].issuer, indirect.entries[1].issuer);
  EXPECT_EQ(indirect.entries[4].issuer, indirect.entries[1].issuer);
  EXPECT_EQ(indirect.entries[4].reason, 2);
  EXPECT_TRUE(crl_reference::Module(WithExtensions({Ext(kPrivateOid, kTrue, {0x05, 0x00})}))
                  .unknown_critical);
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
    OstrelSDK::Common::testing_util::ExpectThrowsItem(
        [&] { crl.Decode(c.der); }, OstrelException::CRLFORMAT, std::string("[") + c.detail + "]");
  }
}

TEST_F(CrlStreamTest, LongListsReadAsOpenSslReadsThem) {
  const Bytes der = Many(70000, 3000);
  const crl_reference::Result module = crl_reference::Module(der, TestKey());
  EXPECT_EQ(crl_reference::Difference(crl_reference::Reference(der, TestKey()), module), "");
  // The count is checked against the number asked for because ModuleOf reports -1 there when the
  // two ways of reading the entries disagree. The length is past 65536, so a position kept in 16
  // bits would show.
  EXPECT_EQ(module.count, 70000);
}

// A store that fails on one Add.
class FailingStore : public OstrelSDK::Common::SimpleX509CRLEntries {
 public:
  // The position counts from 1: FailingStore(1) fails on the first entry it is given.
  explicit FailingStore(int fail_at) : fail_at_(fail_at) {}
  void Add(const OstrelSDK::Common::X509CRLEntry& entry) override {
    // The counter goes up before the check, so the failing call is counted and adds equals fail_at
    // afterwards. A larger number would mean the load went on after the exception.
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
    EXPECT_THROW(
        crl.GetEntriesByIssuer(
            [&](const std::string&) -> OstrelSDK::Common::X509CRLEntries& { return by_issuer; }),
        std::runtime_error);
  }
}

// Every byte of each input changed in a few ways, and every cut of it.
std::vector<Bytes> Mutations(const Bytes& der) {
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < der.size(); ++i) {
    // Flipping the low bit gives a neighbouring value or tag, flipping the top bit turns a short
    // length into a long one or changes a sign, and 0xFF inverts the whole octet.
    for (const unsigned char change : {0x01, 0x80, 0xFF}) {
      Bytes changed = der;
      changed[i] ^= change;
      out.push_back(changed);
    }
    Bytes zero = der;
    zero[i] = 0x00;
    out.push_back(zero);
    // The first i bytes alone, from the empty input up to the list without its last byte. With the
    // four changed copies this makes five inputs per byte, so 200 bytes give 1000.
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
      const std::string difference = crl_reference::Difference(crl_reference::Reference(mutated),
                                                               crl_reference::Module(mutated));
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
  // Null for Ed25519, which does its own hashing and takes no separate digest.
  const EVP_MD* digest;
  bool pss;
};

// Takes an already signed list and signs its contents again with another key. Signed cannot do
// this, as it writes one fixed algorithm; here OpenSSL sets both algorithm fields to suit the key,
// digest and padding. The list has to be one OpenSSL can parse.
Bytes SignWithOpenSsl(const Bytes& unsigned_der, const SignedBy& by) {
  const unsigned char* at = unsigned_der.data();
  std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(
      d2i_X509_CRL(nullptr, &at, static_cast<long>(unsigned_der.size())), X509_CRL_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* pkey_ctx = nullptr;
  // The key context returned through pkey_ctx belongs to ctx and must not be freed here. The
  // padding has to be set between this call and the signing, since it goes into the algorithm
  // field written by X509_CRL_sign_ctx.
  EVP_DigestSignInit(ctx.get(), &pkey_ctx, by.digest, nullptr, by.key);
  if (by.pss) EVP_PKEY_CTX_set_rsa_padding(pkey_ctx, RSA_PKCS1_PSS_PADDING);
  if (X509_CRL_sign_ctx(crl.get(), ctx.get()) <= 0) throw std::runtime_error("cannot sign");
  unsigned char* der = nullptr;
  // With der null, OpenSSL allocates the buffer and the caller frees it.
  const int size = i2d_X509_CRL(crl.get(), &der);
  Bytes out(der, der + size);
  OPENSSL_free(der);
  return out;
}

TEST_F(CrlStreamTest, SignaturesVerifyAsOpenSslVerifiesThem) {
  EVP_PKEY* rsa = EVP_RSA_gen(2048);
  // DSA needs two steps: the domain parameters first, then a key made from them. The key context
  // holds its own reference to the parameters, so they can be released as soon as the key exists.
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
  // Several rows share a key on purpose. A list signed with ECDSA and SHA-256 also has to verify
  // in the round of the SHA-384 row, because the digest comes from the list and not from the row;
  // this is why the expectation below compares key pointers and not rows.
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
    // The changed bit may leave a list that still decodes, where the result is 0, or one that is
    // refused, where it stays -1. Both are right; just a verified result would be wrong.
    EXPECT_NE(module.verified, 1);
  }
  EVP_PKEY_free(rsa);
  EVP_PKEY_free(dsa);
  EVP_PKEY_free(ed25519);
}

// The signature checked from the hash the entries' pass made (GetRawEntriesHashed) gives
// the verdict of a check over the bytes themselves, for every algorithm and key, on lists
// in memory, DER files and PEM files read in blocks, tampered ones included; a pass that
// throws leaves no hash behind.
TEST_F(CrlStreamTest, SignaturesFromTheEntriesPassVerifyAsTheBytesDo) {
  EVP_PKEY* rsa = EVP_RSA_gen(2048);
  EVP_PKEY* ed25519 = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  const SignedBy signers[] = {{"EcdsaSha256", TestKey(), EVP_sha256(), false},
                              {"EcdsaSha384", TestKey(), EVP_sha384(), false},
                              {"RsaSha256", rsa, EVP_sha256(), false},
                              {"RsaSha1", rsa, EVP_sha1(), false},
                              {"RsaPss", rsa, EVP_sha256(), true},
                              {"Ed25519", ed25519, nullptr, false}};
  const std::string dir =
      std::filesystem::temp_directory_path() / ("ostrel_hashed_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const Bytes unsigned_der = Many(3000, 40);
  for (const SignedBy& by : signers) {
    const Bytes der = SignWithOpenSsl(unsigned_der, by);
    // Entry 1000's serial 70:03:E8 made 70:03:E9: still a list, not the one signed.
    Bytes tampered = der;
    const Bytes serial = {0x02, 0x03, 0x70, 0x03, 0xE8};
    const auto at = std::search(tampered.begin(), tampered.end(), serial.begin(), serial.end());
    ASSERT_NE(at, tampered.end());
    at[4] ^= 0x01;
    for (const Bytes* list : {&der, static_cast<const Bytes*>(&tampered)}) {
      const std::string pem = ostrel::EncodePemText(*list, "X509 CRL");
      tool_test::WriteText(dir + "/list.der", std::string(list->begin(), list->end()));
      tool_test::WriteText(dir + "/list.pem", pem);
      OpenSslCrl::FileOptions options;
      options.block = 1000;
      const std::vector<std::pair<const char*, std::function<OpenSslCrl()>>> loads = {
          {"memory", [&] { return OpenSslCrl(*list); }},
          {"der", [&] { return OpenSslCrl::FromFile(dir + "/list.der", options); }},
          {"pem", [&] { return OpenSslCrl::FromFile(dir + "/list.pem", options); }}};
      for (const auto& load : loads) {
        for (const SignedBy& other : signers) {
          SCOPED_TRACE(std::string(by.name) + (list == &der ? "" : " tampered") + " " + load.first +
                       " key of " + other.name);
          const bool expected = load.second().VerifySignature(other.key);
          const OpenSslCrl crl = load.second();
          int entries = 0;
          crl.GetRawEntriesHashed([&](const ostrel::crl_reader::RawEntry&,
                                      const ostrel::crl_reader::EntryFacts&) { ++entries; });
          EXPECT_EQ(entries, 3000);
          EXPECT_EQ(crl.VerifySignature(other.key), expected);
          EXPECT_EQ(expected, list == &der && other.key == by.key);
          // After a verified hash, the entries read again are the bytes it covered.
          if (expected) {
            EXPECT_EQ(crl.GetEntryCount(), 3000);
          }
        }
      }
    }
  }
  // The hash stands for the bytes the pass read: a file changed after that pass still
  // verifies from it, and a later pass over the entries refuses the changed file.
  {
    const Bytes der = SignWithOpenSsl(unsigned_der, signers[0]);
    tool_test::WriteText(dir + "/changed.der", std::string(der.begin(), der.end()));
    OpenSslCrl::FileOptions options;
    options.block = 1000;
    const OpenSslCrl crl = OpenSslCrl::FromFile(dir + "/changed.der", options);
    crl.GetRawEntriesHashed([](const auto&, const auto&) {});
    Bytes changed = der;
    const Bytes serial = {0x02, 0x03, 0x70, 0x03, 0xE8};
    std::search(changed.begin(), changed.end(), serial.begin(), serial.end())[4] ^= 0x01;
    std::FILE* file = std::fopen((dir + "/changed.der").c_str(), "r+b");  // in place
    ASSERT_NE(file, nullptr);
    std::fwrite(changed.data(), 1, changed.size(), file);
    std::fclose(file);
    EXPECT_TRUE(crl.VerifySignature(TestKey()));
    OstrelSDK::Common::testing_util::ExpectThrowsItem(
        [&] { crl.GetRawEntries([](const auto&, const auto&) {}); }, OstrelException::CRLFORMAT,
        "[the file changed after its signature was checked]");
  }
  // A pass refused midway (a malformed last entry under a good signature) keeps no hash:
  // the signature is then checked over the bytes, and verifies.
  const Bytes bad_last =
      Signed(Tbs(List({EntryOf({0x01}, Utc("250102030405Z")), Seq({Int({0x02})})})));
  tool_test::WriteText(dir + "/bad.der", std::string(bad_last.begin(), bad_last.end()));
  const OpenSslCrl crl = OpenSslCrl::FromFile(dir + "/bad.der", OpenSslCrl::FileOptions());
  // Reasons libcrypto queued before (a refused signature's, any other) are no part of
  // the error of what is read next.
  EXPECT_FALSE(crl.VerifySignature(rsa));
  ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
  OstrelSDK::Common::testing_util::ExpectThrowsItem(
      [&] { crl.GetRawEntriesHashed([](const auto&, const auto&) {}); }, OstrelException::CRLFORMAT,
      "[entry 2: field missing]");
  EXPECT_TRUE(crl.VerifySignature(TestKey()));
  std::filesystem::remove_all(dir);
  EVP_PKEY_free(rsa);
  EVP_PKEY_free(ed25519);
}

// The signature algorithm identifier beside the signature must equal the one inside the
// signed part, parameters included: a list whose two differ verifies with no key, by any
// way of reading it (in memory, DER and PEM files read in blocks, the hash of the entries'
// pass, a list OpenSSL parses whole), even where the signature is good over the signed
// bytes. Each reads as OpenSSL's reference reads it.
TEST_F(CrlStreamTest, SignatureAlgorithmsMustBeEqual) {
  EVP_PKEY* rsa = EVP_RSA_gen(2048);
  const Bytes rsa_oid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01};
  const Bytes sha256_rsa = Seq({Cat({rsa_oid, {0x0B}}), {0x05, 0x00}});
  const Bytes sha256_rsa_octets = Seq({Cat({rsa_oid, {0x0B}}), Octets({})});
  const Bytes sha256_rsa_absent = Seq({Cat({rsa_oid, {0x0B}})});
  const Bytes sha384_rsa = Seq({Cat({rsa_oid, {0x0C}}), {0x05, 0x00}});
  const Bytes ecdsa_null =
      Seq({Tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02}), {0x05, 0x00}});
  struct Case {
    const char* name;
    EVP_PKEY* key;
    const EVP_MD* digest;  // what the signature is made with
    Bytes inner;           // in the signed part
    Bytes outer;           // beside the signature
    bool indefinite;       // the signed part in BER with an indefinite length
    bool match;
  };
  const Case cases[] = {
      {"RsaSame", rsa, EVP_sha256(), sha256_rsa, sha256_rsa, false, true},
      {"Rsa384Same", rsa, EVP_sha384(), sha384_rsa, sha384_rsa, false, true},
      {"EcdsaSame", TestKey(), EVP_sha256(), kEcdsaSha256, kEcdsaSha256, false, true},
      {"IndefiniteSame", TestKey(), EVP_sha256(), kEcdsaSha256, kEcdsaSha256, true, true},
      {"OuterOctetsForNull", rsa, EVP_sha256(), sha256_rsa, sha256_rsa_octets, false, false},
      {"OuterAbsentForNull", rsa, EVP_sha256(), sha256_rsa, sha256_rsa_absent, false, false},
      {"OuterNullForAbsent", TestKey(), EVP_sha256(), kEcdsaSha256, ecdsa_null, false, false},
      {"InnerSha384OuterSha256", rsa, EVP_sha256(), sha384_rsa, sha256_rsa, false, false},
      {"IndefiniteInnerDiffers", rsa, EVP_sha256(), sha384_rsa, sha256_rsa, true, false},
  };
  const std::string dir = std::filesystem::temp_directory_path() /
                          ("ostrel_algorithms_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes content = Cat({Int({0x01}), c.inner, Name("Stream CA"), kThisUpdate, kNextUpdate,
                               List({EntryOf({0x01}, Utc("250102030405Z"))})});
    const Bytes tbs =
        c.indefinite ? Cat({{0x30, 0x80}, content, {0x00, 0x00}}) : Tlv(0x30, content);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    ASSERT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, c.digest, nullptr, c.key), 1);
    std::size_t size = 0;
    EVP_DigestSign(ctx.get(), nullptr, &size, tbs.data(), tbs.size());
    Bytes signature(size);
    ASSERT_EQ(EVP_DigestSign(ctx.get(), signature.data(), &size, tbs.data(), tbs.size()), 1);
    signature.resize(size);
    const Bytes der = Seq({tbs, c.outer, Tlv(0x03, Cat({{0x00}, signature}))});
    EXPECT_EQ(crl_reference::Difference(crl_reference::Reference(der, c.key),
                                        crl_reference::Module(der, c.key)),
              "");
    tool_test::WriteText(dir + "/list.der", std::string(der.begin(), der.end()));
    tool_test::WriteText(dir + "/list.pem", ostrel::EncodePemText(der, "X509 CRL"));
    OpenSslCrl::FileOptions options;
    options.block = 64;
    const std::vector<std::pair<const char*, std::function<OpenSslCrl()>>> loads = {
        {"memory", [&] { return OpenSslCrl(der); }},
        {"der", [&] { return OpenSslCrl::FromFile(dir + "/list.der", options); }},
        {"pem", [&] { return OpenSslCrl::FromFile(dir + "/list.pem", options); }}};
    for (const auto& load : loads) {
      SCOPED_TRACE(load.first);
      const OpenSslCrl crl = load.second();
      EXPECT_EQ(crl.SignatureAlgorithmsMatch(), c.match);
      Bytes outer;
      Bytes inner;
      ASSERT_TRUE(ostrel::CrlSignatureAlgorithmDer(crl.Native(), outer, inner));
      EXPECT_EQ(outer, c.outer);
      EXPECT_EQ(inner, c.inner);
      EXPECT_EQ(ostrel::CrlSignatureAlgorithmsMatch(crl.Native()), c.match);
      EXPECT_EQ(crl.VerifySignature(c.key), c.match);
      // The one pass that hashes the signed bytes, then the check from that hash.
      const OpenSslCrl hashed = load.second();
      hashed.GetRawEntriesHashed([](const auto&, const auto&) {});
      EXPECT_EQ(hashed.VerifySignature(c.key), c.match);
    }
  }
  std::filesystem::remove_all(dir);
  EVP_PKEY_free(rsa);
}

// --- Reading from files --------------------------------------------------------------

// A folder of its own for the files a test writes.
class CrlFileTest : public CrlStreamTest {
 protected:
  void SetUp() override {
    // One folder per process. The tests of a process run one after another and TearDown removes
    // the folder with its contents, so none of them sees files left by another.
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_crl_file_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Returns the path so that a file can be written in the middle of an expression, such as a
  // command line for the tool.
  std::string Write(const std::string& name, const Bytes& bytes) const {
    tool_test::WriteText(Path(name), std::string(bytes.begin(), bytes.end()));
    return Path(name);
  }

  std::filesystem::path dir_;
};

// What a module gives, reduced to text: the entries, their count, the signature's
// verdict, or the error that stopped it.
std::string Summary(const std::function<OpenSslCrl()>& load, EVP_PKEY* key) {
  try {
    const OpenSslCrl crl = load();
    std::string text = "count " + std::to_string(crl.GetEntryCount()) + " verified " +
                       std::to_string(crl.VerifySignature(key)) + " issuer " + crl.GetIssuerText() +
                       "\n";
    OstrelSDK::Common::SimpleX509CRLEntries entries;
    crl.GetEntries(entries);
    for (auto it = entries.GetBegin(); it != entries.GetEnd(); ++it) {
      text += it->serialNumber + " " + it->revocationDate.ToString() + " " +
              std::to_string(it->reasonCode) + "\n";
    }
    // The raw path gives the same entries, as bytes and seconds.
    auto it = entries.GetBegin();
    std::vector<unsigned char> scratch;
    crl.GetRawEntries(
        [&](const ostrel::crl_reader::RawEntry& raw, const ostrel::crl_reader::EntryFacts&) {
          const unsigned char* bytes = nullptr;
          std::size_t length = 0;
          bool negative = false;
          ostrel::crl_reader::SerialMagnitude(raw.serial, raw.serial_size, scratch, bytes, length,
                                              negative);
          OstrelSDK::Common::Date date;
          date.SetDate(raw.seconds);
          const std::string serial = crl_reference::Hex(bytes, length);
          if (it == entries.GetEnd() || (negative ? "-" : "") + serial != it->serialNumber ||
              !(date == it->revocationDate) || raw.reason != it->reasonCode) {
            text += "raw entry differs: " + serial + "\n";
          }
          if (it != entries.GetEnd()) ++it;
        });
    return text;
  } catch (const OstrelException& e) {
    return "error " + e.GetException().ToString();
  }
}

TEST_F(CrlFileTest, FilesReadInBlocksAsDecodeReadsThem) {
  // Blocks far smaller than the lists, so that entries straddle every border.
  const std::size_t blocks[] = {64, 100, 1000, std::size_t{192} << 10};
  // PEM as writers make it (64 columns), with CRLF, at 76 columns, in lines of several
  // lengths, and after a text.
  std::vector<StreamCase> cases = Cases();
  cases.push_back({"Long", Many(20000, 300), Verdict::kAccept});
  int compared = 0;
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = Summary([&] { return OpenSslCrl(c.der); }, TestKey());
    const std::string pem = ostrel::EncodePemText(c.der, "X509 CRL");
    std::string crlf;
    for (const char ch : pem) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string wide = "-----BEGIN X509 CRL-----\n";
    const std::string body = OstrelSDK::Common::Coding::BASE64.Encode(c.der);
    for (std::size_t at = 0; at < body.size(); at += 76) wide += body.substr(at, 76) + "\n";
    wide += "-----END X509 CRL-----\n";
    // Lines of several lengths (decoded whole), and text before the block.
    std::string ragged = "-----BEGIN X509 CRL-----\n";
    for (std::size_t at = 0, width = 10; at < body.size(); at += width, width = width % 70 + 7) {
      ragged += body.substr(at, width) + "\n";
    }
    ragged += "-----END X509 CRL-----\n";
    const std::string noted = "Certificate Revocation List (CRL):\n    Version 2\n" + pem;
    const std::string files[] = {Write("list.der", c.der),
                                 Write("list.pem", Bytes(pem.begin(), pem.end())),
                                 Write("crlf.pem", Bytes(crlf.begin(), crlf.end())),
                                 Write("wide.pem", Bytes(wide.begin(), wide.end())),
                                 Write("ragged.pem", Bytes(ragged.begin(), ragged.end())),
                                 Write("noted.pem", Bytes(noted.begin(), noted.end()))};
    for (const std::string& file : files) {
      for (const std::size_t block : blocks) {
        SCOPED_TRACE(file + " block " + std::to_string(block));
        OpenSslCrl::FileOptions options;
        options.block = block;
        EXPECT_EQ(Summary([&] { return OpenSslCrl::FromFile(file, options); }, TestKey()),
                  expected);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

TEST_F(CrlFileTest, CanonicalListsTakeTheStreamingPath) {
  // Every canonical list, in memory or from a file, DER or PEM: OpenSSL parses none of it.
  const ostrel::crl_reader::OpenSslParses before = ostrel::crl_reader::OpenSslParseCounts();
  // The counters belong to the whole process and other tests add to them, so the test takes a
  // reading before and after and compares the two. Nothing in between may have OpenSSL parse a
  // CRL; FixtureDer is fine, as it just undoes the PEM armour.
  const Bytes long_list = Many(5000, 50);
  const std::string pem_text = ostrel::EncodePemText(long_list, "X509 CRL");
  const std::string der_file = Write("long.der", long_list);
  const std::string pem_file = Write("long.pem", Bytes(pem_text.begin(), pem_text.end()));
  for (const Bytes& der : {FixtureDer("ca.crl"), FixtureDer("negative_serial.crl"), long_list}) {
    OstrelSDK::Common::SimpleX509CRLEntries entries;
    OpenSslCrl(der).GetEntries(entries);
  }
  for (const std::string& file : {Fixture("ca.crl"), Fixture("ca.crl.der"), der_file, pem_file}) {
    SCOPED_TRACE(file);
    const OpenSslCrl crl = OpenSslCrl::FromFile(file, {});
    OstrelSDK::Common::SimpleX509CRLEntries entries;
    crl.GetEntries(entries);
    // An empty result would leave the counters untouched as well, so the entries have to have been
    // read for the comparison below to mean something.
    EXPECT_GT(std::distance(entries.GetBegin(), entries.GetEnd()), 0);
  }
  const ostrel::crl_reader::OpenSslParses after = ostrel::crl_reader::OpenSslParseCounts();
  EXPECT_EQ(after.lists, before.lists);
  EXPECT_EQ(after.entries, before.entries);
  // And the counters do count: an entry of indefinite length goes to OpenSSL.
  const OpenSslCrl odd(CaseNamed("EntryIndefinite"));
  OstrelSDK::Common::SimpleX509CRLEntries entries;
  odd.GetEntries(entries);
  // If the counters never moved, the two equalities above would hold for any code. This shows that
  // falling back to OpenSSL for an entry is in fact counted.
  EXPECT_GT(ostrel::crl_reader::OpenSslParseCounts().entries, after.entries);
}

TEST_F(CrlFileTest, AFileChangedAfterItsSignatureWasCheckedIsRefused) {
  const Bytes der = Many(3000, 40);
  const std::string pem_text = ostrel::EncodePemText(der, "X509 CRL");
  for (const bool pem : {false, true}) {
    SCOPED_TRACE(pem ? "PEM" : "DER");
    const std::string file =
        pem ? Write("list.pem", Bytes(pem_text.begin(), pem_text.end())) : Write("list.der", der);
    const OpenSslCrl crl = OpenSslCrl::FromFile(file, {});
    ASSERT_TRUE(crl.VerifySignature(TestKey()));
    OstrelSDK::Common::SimpleX509CRLEntries before;
    crl.GetEntries(before);  // unchanged: read as verified
    EXPECT_EQ(std::distance(before.GetBegin(), before.GetEnd()), 3000);
    // The lowest bit of an entry's serial changed in place, the file's size kept: the
    // list still reads, as another list. In PEM, the last character of a Base64 group
    // codes the low six bits of the group's last octet: a serial's last octet there.
    std::size_t octet = 0;
    for (int i = 1500; octet == 0; ++i) {
      const Bytes serial = {0x02, 0x03, static_cast<unsigned char>(1 + i % 0x7F),
                            static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
      const auto found = std::search(der.begin(), der.end(), serial.begin(), serial.end());
      ASSERT_NE(found, der.end());
      const auto at = static_cast<std::size_t>(found - der.begin()) + 4;
      if (at % 3 == 2) octet = at;
    }
    {
      std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
      const std::size_t character = octet / 3 * 4 + 3;
      const std::size_t at =
          pem ? pem_text.find('\n') + 1 + character / 64 * 65 + character % 64 : octet;
      out.seekg(static_cast<std::streamoff>(at));
      const char was = static_cast<char>(out.get());
      static const std::string kAlphabet =
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      out.seekp(static_cast<std::streamoff>(at));
      out.put(pem ? kAlphabet[kAlphabet.find(was) ^ 1] : static_cast<char>(was ^ 0x01));
    }
    OstrelSDK::Common::SimpleX509CRLEntries after;
    OstrelSDK::Common::testing_util::ExpectThrowsItem(
        [&] { crl.GetEntries(after); }, OstrelException::CRLFORMAT,
        "[the file changed after its signature was checked]");
    // Read afresh, its signature no longer verifies.
    EXPECT_FALSE(OpenSslCrl::FromFile(file, {}).VerifySignature(TestKey()));
  }
}

TEST_F(CrlFileTest, FilesOverTheLimitAreRefusedBeforeReading) {
  const std::string file = Write("list.der", Many(100, 10));
  OpenSslCrl::FileOptions options;
  options.max_size = 1000;
  OstrelSDK::Common::testing_util::ExpectThrowsItem(
      [&] { OpenSslCrl::FromFile(file, options); }, OstrelException::CRLFORMAT,
      "[the file is larger than the limit of 1000 bytes (" +
          std::to_string(std::filesystem::file_size(file)) + " bytes)]");
  // The limit is inclusive: a file of exactly that size is read.
  options.max_size = std::filesystem::file_size(file);
  EXPECT_EQ(OpenSslCrl::FromFile(file, options).GetEntryCount(), 100);
}

// Each case: bytes ReadTlv must refuse, as a buffer of exactly that size (a read past
// its end would be a read of memory that is not the input's).
TEST(DerReader, ItemsCutShortAreRefused) {
  // The cuts fall at each stage of a header: no bytes, a tag alone, a length octet announcing more
  // than follow (84 promises four, three are there), and complete headers whose content is short.
  // 30 81 80 promises 128 octets and has none.
  const std::vector<Bytes> cases = {
      {},
      {0x30},
      {0x30, 0x01},
      {0x30, 0x81},
      {0x30, 0x82, 0x01},
      {0x30, 0x84, 0x01, 0x00, 0x00},
      {0x30, 0x03, 0x02, 0x01},
      {0x30, 0x81, 0x80},
  };
  for (const Bytes& bytes : cases) {
    SCOPED_TRACE(crl_reference::Hex(bytes.data(), bytes.size()));
    const std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const unsigned char* at = exact.get();
    ostrel::der::Tlv tlv;
    EXPECT_FALSE(ostrel::der::ReadTlv(at, exact.get() + bytes.size(), tlv));
    // A refused item must not move the position, so the caller still knows where the item began,
    // for an error message or for another way of reading it.
    EXPECT_EQ(at, exact.get());
  }
  // The header alone may end where its content would begin.
  const Bytes header = {0x30, 0x82, 0x01, 0x00};
  ostrel::der::Tlv tlv;
  // ReadTlvHeader asks for the header alone: 82 01 00 is a length of 256, none of which is in the
  // buffer, and content points just past the last byte. It must not be read through until those
  // bytes are there.
  ASSERT_TRUE(ostrel::der::ReadTlvHeader(header.data(), header.data() + header.size(), tlv));
  EXPECT_EQ(tlv.length, 256u);
  EXPECT_EQ(tlv.content, header.data() + 4);
}

TEST(ListDigest, SameBytesInAnySplitSameValueOtherwiseNot) {
  Bytes bytes(5000);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(i * 37 + i / 251);
  const auto digest = [](const Bytes& data, std::size_t piece) {
    ostrel::crl_reader::ListDigest d;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      d.Update(data.data() + at, std::min(piece, data.size() - at));
    }
    return d.Final();
  };
  const std::uint64_t whole = digest(bytes, bytes.size());
  for (const std::size_t piece : {1, 3, 7, 28, 255, 256, 257, 1000}) {
    EXPECT_EQ(digest(bytes, piece), whole) << piece;
  }
  for (const std::size_t at : {0, 1, 255, 256, 2500, 4999}) {
    Bytes changed = bytes;
    changed[at] ^= 0x40;
    EXPECT_NE(digest(changed, 100), whole) << at;
  }
  EXPECT_NE(digest(Bytes(bytes.begin(), bytes.end() - 1), 100), whole);
  EXPECT_NE(digest(Bytes(300, 0), 300), digest(Bytes(301, 0), 301));  // zero padding apart
}

// Typed serials read into bytes as NormaliseUserSerial reads them into text: every
// string of up to five characters from an alphabet of digits, separators, signs and
// letters, long random ones, and long plain ones with one byte of every value.
TEST(UserSerialBytes, AgreesWithNormaliseUserSerial) {
  const std::string alphabet = "0aF9x:- Xg\t";
  std::vector<std::string> texts = {"",      "0x",  "-0x", "- 0 : x 1", "-00",  "-0", "0:0:0:1",
                                    "0x0x1", "--1", "1-",  "00:80",     "0080", "80", "1"};
  for (std::size_t length = 1; length <= 5; ++length) {
    std::vector<std::size_t> digits(length, 0);
    for (;;) {
      std::string text;
      for (const std::size_t d : digits) text += alphabet[d];
      texts.push_back(text);
      std::size_t at = 0;
      while (at < length && ++digits[at] == alphabet.size()) digits[at++] = 0;
      if (at == length) break;
    }
  }
  std::srand(7);
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    for (int n = std::rand() % 60; n > 0; --n) text += "0123456789abcdefABCDEF: "[std::rand() % 24];
    texts.push_back(text);
  }
  // Plain digits in runs of sixteen and more, read a vector at a time: every byte value
  // in every place, after a sign and "0x" too.
  for (const std::size_t length : {16u, 18u, 32u, 34u}) {
    std::string base;
    for (std::size_t i = 0; i < length; ++i) base += "0123456789abcdefABCDEF"[(i * 5 + 3) % 22];
    for (std::size_t at = 0; at < length; ++at) {
      for (int c = 0; c < 256; ++c) {
        std::string text = base;
        text[at] = static_cast<char>(c);
        texts.push_back(at % 3 == 0 ? "-" + text : at % 3 == 1 ? "0x" + text : text);
      }
    }
  }
  for (const std::string& text : texts) {
    std::string expected;
    bool accepted = true;
    try {
      expected = ostrel::NormaliseUserSerial(text);
    } catch (const std::invalid_argument&) {
      accepted = false;
    }
    std::vector<unsigned char> bytes(text.size() + 1);
    std::size_t length = 0;
    bool negative = false;
    const bool read = ostrel::UserSerialBytes(text, bytes.data(), length, negative);
    ASSERT_EQ(read, accepted) << "'" << text << "'";
    if (read) {
      ASSERT_EQ((negative ? "-" : "") + crl_reference::Hex(bytes.data(), length), expected)
          << "'" << text << "'";
    }
  }
}

// --- crl check over standard input and output, and index files -------------------------

const std::string kTool = OSTREL_TOOL;

tool_test::Result Ostrel(const std::string& arguments) {
  // The arguments are pasted into a shell command, so callers have to quote serials with spaces.
  // The locale is set to keep the tool's output from depending on the machine's settings.
  return tool_test::Run("LC_ALL=C.UTF-8 " + kTool + " " + arguments);
}

TEST_F(CrlFileTest, StandardInputAnswersAsTheCommandLineDoes) {
  // Lines of every kind, enough of them to cross the reader's and writer's buffers many
  // times: blanks, CRLF, separators, and a last line without its line break.
  const char* const serials[] = {"ff:12", "00 80", "0x0d", "0F", "1234", "7f", "0e"};
  std::string input;
  std::string arguments;
  for (int i = 0; i < 30000; ++i) {
    const std::string serial = serials[i % 7];
    input += serial + (i % 5 == 0 ? "\r\n" : "\n");
    if (i % 1000 == 0) input += "\n  \t\n";
  }
  input += "0f";
  for (const char* serial : serials) arguments += std::string(" '") + serial + "'";
  const Result one = Ostrel("crl check --crl " + Fixture("ca.crl") + " --" + arguments);
  ASSERT_EQ(one.status, 1) << one.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < one.out.size();) {
    const std::size_t end = one.out.find('\n', at);
    lines.push_back(one.out.substr(at, end + 1 - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 7u);
  std::string expected;
  for (int i = 0; i < 30000; ++i) expected += lines[static_cast<std::size_t>(i % 7)];
  expected += lines[3];
  tool_test::WriteText(Path("serials.txt"), input);
  // The compact store and an index answer from bytes; the sorted store and a cache through
  // the library's interface.
  ASSERT_EQ(Ostrel("crl index --ca " + Fixture("ca.pem") + " -o " + Path("ca.idx") + " " +
                   Fixture("ca.crl"))
                .status,
            0);
  for (const std::string& source :
       {"--store compact --crl " + Fixture("ca.crl"), "--store sorted --crl " + Fixture("ca.crl"),
        "--cache 3 --crl " + Fixture("ca.crl"), "--crl-index " + Path("ca.idx")}) {
    SCOPED_TRACE(source);
    const Result piped =
        tool_test::Run(kTool + " crl check " + source + " < " + Path("serials.txt"));
    EXPECT_EQ(piped.status, 1) << piped.err;
    EXPECT_EQ(piped.out, expected);
  }
}

// Serials read from standard input (answered from bytes) get the answers the same serials
// get on the command line (answered through the library's interface), in every form a
// serial may be typed, negative ones and ones that are not serials included.
TEST_F(CrlFileTest, StandardInputAnswersEveryFormAsTheCommandLine) {
  const char* const queries[] = {"-1001", "-0x1001", "- 10:01",     "-00:10:01", "1001",
                                 "-1",    "-0",      "00",          "0",         "0x",
                                 "ff12",  "FF:12",   "00:00:ff:12", "x1",        "0d",
                                 "-",     "12g4",    "0x0x12",      "7f:01:02"};
  for (const char* crl : {"negative_serial.crl", "ca.crl", "no_entries.crl"}) {
    SCOPED_TRACE(crl);
    std::string input;
    std::string expected_out;
    std::string expected_err;
    int expected_status = 0;
    for (const char* query : queries) {
      input += std::string(query) + "\n";
      const Result one = Ostrel("crl check --crl " + Fixture(crl) + " -- '" + query + "'");
      expected_out += one.out;
      expected_err += one.err.substr(one.err.find('\n') + 1);  // after the note
      expected_status = std::max(expected_status, one.status);
    }
    tool_test::WriteText(Path("queries.txt"), input);
    const Result piped =
        tool_test::Run(kTool + " crl check --crl " + Fixture(crl) + " < " + Path("queries.txt"));
    EXPECT_EQ(piped.out, expected_out);
    EXPECT_EQ(piped.err.substr(piped.err.find('\n') + 1), expected_err);
    EXPECT_EQ(piped.status, expected_status);
  }
}

// Serials on the command line are answered from the one pass over the entries, which
// keeps only theirs; --store compact keeps them all. Both must give the same answers,
// refusals and exit statuses on every list the cases make (malformed ones included), and
// on lists that repeat serials (within one issuer's entries the last entry of a serial
// wins), within and across the issuers of an indirect list, and that go bad after the
// serials asked for.
TEST_F(CrlFileTest, CommandLineSerialsAnswerAsTheFullStore) {
  const Bytes when = Utc("250102030405Z");
  const Bytes later = Utc("250203040506Z");
  const Bytes latest = Gen("20250304050607Z");
  const Bytes other = Seq({Ext(kIssuerOid, kTrue, DirectoryName("Other"))});
  std::vector<StreamCase> cases = Cases();
  const std::vector<StreamCase> repeats = {
      {"RepeatedSerials",
       ListOf({EntryOf({0x05}, when, Seq({Reason(1)})), EntryOf({0x06}, when),
               EntryOf({0x05}, later, Seq({Reason(4)})), EntryOf({0x06}, later, Seq({Reason(8)})),
               EntryOf({0x05}, latest, Seq({Reason(3)}))}),
       Verdict::kAccept},
      {"RepeatedNegativeSerials",
       ListOf({EntryOf({0xFF}, when), EntryOf({0xEF, 0xFF}, when),
               EntryOf({0xFF}, later, Seq({Reason(2)})), EntryOf({0x00, 0xFF}, latest),
               EntryOf({0xEF, 0xFF}, latest, Seq({Reason(8)}))}),
       Verdict::kAccept},
      {"RepeatedAcrossIssuers",
       ListOf({EntryOf({0x01}, when), EntryOf({0x02}, when, other),
               EntryOf({0x01}, later, Seq({Reason(2)})),
               EntryOf({0x03}, when, Seq({Ext(kIssuerOid, kTrue, DirectoryName("Third"))})),
               EntryOf({0x02}, latest, Seq({Reason(8)}))}),
       Verdict::kAccept},
      {"RepeatedUnknownCritical",
       ListOf({EntryOf({0x01}, when),
               EntryOf({0x01}, later, Seq({Ext(kPrivateOid, kTrue, {0x05, 0x00})}))}),
       Verdict::kAccept},
      {"MalformedEntryAtTheEnd",
       ListOf({EntryOf({0x01}, when), EntryOf({0x02}, when), Seq({Int({0x03})})}),
       Verdict::kRefuse},
      {"BadTimeAtTheEnd", ListOf({EntryOf({0x01}, when), EntryOf({0x02}, Utc("251301000000Z"))}),
       Verdict::kRefuse},
      {"BadReasonAtTheEnd",
       ListOf({EntryOf({0x01}, when), EntryOf({0x01}, later, Seq({Reason(1), Reason(1)}))}),
       Verdict::kRefuse},
  };
  cases.insert(cases.end(), repeats.begin(), repeats.end());
  const std::vector<std::string> fixed = {"01",   "02",   "03",   "05",    "06",      "00",
                                          "0080", "-1",   "-01",  "-1001", "FF",      "-80",
                                          "-81",  "-100", "EFFF", "x1",    "01:00:00"};
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string crl = Write("one_pass.crl", c.der);
    // A list the reader takes but whose entries have a critical extension it does not
    // process gives no answer either (by OpenSSL's own reading of the extensions).
    const bool answered =
        c.verdict == Verdict::kAccept && !crl_reference::Reference(c.der).unknown_critical;
    // The fixed queries, and some serials the list holds.
    std::vector<std::string> queries = fixed;
    try {
      OstrelSDK::Common::SimpleX509CRLEntries entries;
      OpenSslCrl(c.der).GetEntries(entries);
      std::size_t i = 0;
      for (auto it = entries.GetBegin(); it != entries.GetEnd(); ++it, ++i) {
        if (i < 3 || i % 997 == 0) queries.push_back(it->serialNumber);
      }
    } catch (const OstrelException&) {
      // A list the module refuses: the fixed queries only.
    }
    std::string arguments = " --";
    for (const std::string& query : queries) arguments += " '" + query + "'";
    for (const std::string form : {"", "--json ", "--cache 2 "}) {
      SCOPED_TRACE(form);
      const Result one_pass = Ostrel("crl check " + form + "--crl " + crl + arguments);
      const Result full = Ostrel("crl check --store compact " + form + "--crl " + crl + arguments);
      EXPECT_EQ(one_pass.status, full.status);
      EXPECT_EQ(one_pass.out, full.out);
      EXPECT_EQ(one_pass.err, full.err);
      if (c.verdict != Verdict::kEither) {
        EXPECT_EQ(!one_pass.out.empty(), answered) << one_pass.err;
      }
    }
  }
  // The last entry of a serial is the answer.
  const Result repeated =
      Ostrel("crl check --crl " + Write("repeated.crl", repeats[0].der) + " 05 06 07");
  EXPECT_EQ(repeated.status, 1);
  EXPECT_EQ(repeated.out,
            "05: revoked on 2025-03-04 00:06:07 -05:00 (affiliationChanged)\n"
            "06: removed from CRL on 2025-02-02 23:05:06 -05:00\n"
            "07: not listed\n");
  // A malformed entry after the one asked for: no answer at all.
  const Result refused = Ostrel("crl check --crl " + Write("refused.crl", repeats[4].der) + " 01");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
}

// Serials from standard input are looked up in batches whose lookups overlap, a large
// batch's parts on several threads; the answers must be those of the library's store
// (--store sorted, answered one by one), on lists deep enough for several levels of the
// compact store's index, with hits, misses of every length and queries that are not
// serials mixed in, and with one hit alone late in a batch of misses (its part's answer
// still makes the exit status 1); from a file and from a pipe.
TEST_F(CrlFileTest, BatchedStandardInputAnswersAsTheLibraryStore) {
  const Bytes when = Utc("250102030405Z");
  Bytes negatives;
  for (int i = 0; i < 3000; ++i) {
    const Bytes entry =
        EntryOf({static_cast<unsigned char>(0x80 | (i >> 8)), static_cast<unsigned char>(i), 0x11},
                when, Seq({Reason(i % 11)}));
    negatives.insert(negatives.end(), entry.begin(), entry.end());
  }
  const std::vector<std::pair<const char*, Bytes>> lists = {
      {"many.crl", Many(6000, 5000)}, {"negative.crl", Signed(Tbs(Tlv(0x30, negatives)))}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.first);
    const std::string crl = Write(list.first, list.second);
    OstrelSDK::Common::SimpleX509CRLEntries entries;
    OpenSslCrl(list.second).GetEntries(entries);
    std::string input;
    int n = 0;
    for (auto it = entries.GetBegin(); it != entries.GetEnd(); ++it, ++n) {
      const std::string& serial = it->serialNumber;
      input += serial + "\n";
      input += serial.substr(0, serial.size() - 2) + "00\n";  // a neighbour, listed or not
      if (n % 7 == 0) input += serial + "01\n";               // longer: not listed
      if (n % 13 == 0) input += "x" + serial + "\n";          // not a serial
      if (n % 17 == 0) input += serial.substr(0, 2) + "\n";   // shorter
    }
    std::string late_hit;
    for (int i = 0; i < 70000; ++i) late_hit += "7E" + std::to_string(100000 + i) + "\n";
    late_hit += entries.GetBegin()->serialNumber + "\n";
    for (int i = 0; i < 1000; ++i) late_hit += "7E" + std::to_string(i) + "\n";
    std::string repeated;
    for (int i = 0; i < 8; ++i) repeated += input;
    for (const auto& [queries, status] :
         {std::pair<const std::string*, int>{&input, 2}, {&repeated, 2}, {&late_hit, 1}}) {
      tool_test::WriteText(Path("queries.txt"), *queries);
      const Result batched =
          tool_test::Run(kTool + " crl check --crl " + crl + " < " + Path("queries.txt"));
      const Result library = tool_test::Run(kTool + " crl check --store sorted --crl " + crl +
                                            " < " + Path("queries.txt"));
      // From a pipe: batches of what has come, read without waiting.
      const Result piped =
          tool_test::Run("cat " + Path("queries.txt") + " | " + kTool + " crl check --crl " + crl);
      EXPECT_EQ(batched.status, status);  // 2: queries that are not serials
      EXPECT_EQ(batched.status, library.status);
      EXPECT_EQ(batched.out, library.out);
      EXPECT_EQ(batched.err, library.err);
      EXPECT_EQ(piped.status, library.status);
      EXPECT_EQ(piped.out, library.out);
      EXPECT_EQ(piped.err, library.err);
      EXPECT_NE(batched.out.find(": revoked on "), std::string::npos);
      EXPECT_NE(batched.out.find(": not listed"), std::string::npos);
    }
  }
}

// A list (the revokedCertificates item) issued under the fixture CA's name and signed
// with key (the CA's own, or another).
Bytes SignedInCaName(const Bytes& list, EVP_PKEY* key) {
  const std::string pem = tool_test::ReadText(Fixture("ca.pem"));
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> ca(
      PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
  unsigned char* name = nullptr;
  const int name_size = i2d_X509_NAME(X509_get_subject_name(ca.get()), &name);
  const Bytes issuer(name, name + name_size);
  OPENSSL_free(name);
  const Bytes algorithm =
      Seq({Tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}), Tlv(0x05, {})});
  const Bytes tbs = Seq({Int({0x01}), algorithm, issuer, kThisUpdate, kNextUpdate, list});
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key);
  std::size_t size = 0;
  EVP_DigestSign(ctx.get(), nullptr, &size, tbs.data(), tbs.size());
  Bytes signature(size);
  EVP_DigestSign(ctx.get(), signature.data(), &size, tbs.data(), tbs.size());
  signature.resize(size);
  return Seq({tbs, algorithm, Tlv(0x03, Cat({{0x00}, signature}))});
}

EVP_PKEY* FixturePrivateKey(const std::string& name) {
  const std::string pem = tool_test::ReadText(Fixture(name));
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
}

// With --ca, the one pass that finds the serials asked for also hashes the signed bytes
// and the signature is checked from that hash; --store compact checks it over the bytes
// first and then loads every entry. Same answers, refusals and statuses either way: a
// list the CA signed, one another key signed, one changed after signing, a malformed
// entry under a good signature and under a bad one (the trust refusal first), in DER
// and in PEM.
TEST_F(CrlFileTest, CheckedCommandLineSerialsAnswerAsTheFullStore) {
  EVP_PKEY* ca_key = FixturePrivateKey("ca.key");
  EVP_PKEY* other_key = FixturePrivateKey("rsa2048.key");
  ASSERT_NE(ca_key, nullptr);
  ASSERT_NE(other_key, nullptr);
  const Bytes when = Utc("250102030405Z");
  Bytes entries;
  for (int i = 0; i < 2000; ++i) {
    const Bytes entry = EntryOf({static_cast<unsigned char>(0x01 + i % 0x7F),
                                 static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)},
                                when, Seq({Reason(i % 11)}));
    entries.insert(entries.end(), entry.begin(), entry.end());
  }
  const Bytes repeated =
      Cat({entries, EntryOf({0x01, 0x00, 0x00}, Utc("250203040506Z"), Seq({Reason(3)})),
           EntryOf({0xFF}, when)});
  const Bytes malformed = Cat({entries, Seq({Int({0x02})})});
  const Bytes good = SignedInCaName(Tlv(0x30, repeated), ca_key);
  Bytes changed = good;
  changed[changed.size() / 2 + 1] ^= 0x01;
  const std::vector<std::pair<const char*, Bytes>> lists = {
      {"Signed", good},
      {"OtherKey", SignedInCaName(Tlv(0x30, repeated), other_key)},
      {"Changed", changed},
      {"MalformedSigned", SignedInCaName(Tlv(0x30, malformed), ca_key)},
      {"MalformedOtherKey", SignedInCaName(Tlv(0x30, malformed), other_key)}};
  const std::string arguments = " -- 01:00:00 02:00:01 -01 7F:07:CF 05 x1";
  for (const auto& list : lists) {
    const std::string pem = ostrel::EncodePemText(list.second, "X509 CRL");
    for (const std::string& file :
         {Write("checked.der", list.second), Write("checked.pem", Bytes(pem.begin(), pem.end()))}) {
      SCOPED_TRACE(std::string(list.first) + " " + file);
      const std::string ca = " --ca " + Fixture("ca.pem") + " --crl " + file;
      const Result one_pass = Ostrel("crl check" + ca + arguments);
      const Result full = Ostrel("crl check --store compact" + ca + arguments);
      EXPECT_EQ(one_pass.status, full.status);
      EXPECT_EQ(one_pass.out, full.out);
      EXPECT_EQ(one_pass.err, full.err);
      const Result json = Ostrel("crl check --json" + ca + arguments);
      const Result full_json = Ostrel("crl check --json --store compact" + ca + arguments);
      EXPECT_EQ(json.status, full_json.status);
      EXPECT_EQ(json.out, full_json.out);
      EXPECT_EQ(json.err, full_json.err);
      if (std::string(list.first) == "Signed") {
        EXPECT_NE(one_pass.out.find("010000: revoked on "), std::string::npos) << one_pass.out;
        EXPECT_NE(one_pass.out.find("(affiliationChanged)"), std::string::npos) << one_pass.out;
      } else {
        EXPECT_EQ(one_pass.out, "");  // no answer from a list not trusted or not read
        const bool trusted = std::string(list.first) == "MalformedSigned";
        EXPECT_EQ(one_pass.status, trusted ? 2 : 1) << one_pass.err;
        EXPECT_EQ(one_pass.err.find("not trusted") != std::string::npos, !trusted) << one_pass.err;
      }
    }
  }
  EVP_PKEY_free(ca_key);
  EVP_PKEY_free(other_key);
}

// Runs ostrel with arguments, its standard input and output pipes held by the test.
class Conversation {
 public:
  explicit Conversation(const std::vector<std::string>& arguments) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      close(to_child[1]);
      close(from_child[0]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(kTool.c_str()));
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(kTool.c_str(), argv.data());
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  ~Conversation() {
    if (in_ >= 0) close(in_);
    close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void Say(const std::string& line) const {
    const std::string text = line + "\n";
    ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The next line of output, or "(timeout)" when none comes within ten seconds.
  std::string Hear() {
    // A line already received is handed out before anything more is read, and what follows it
    // stays in heard_ for the next call. A line may also arrive in parts, in which case the loop
    // goes on until its line break is there.
    for (;;) {
      const std::size_t lf = heard_.find('\n');
      if (lf != std::string::npos) {
        const std::string line = heard_.substr(0, lf);
        heard_.erase(0, lf + 1);
        return line;
      }
      // Waiting with poll first turns a tool that holds its answer back into a failed check. A
      // plain read would block for good, because the test sends the next question only after
      // hearing the answer.
      pollfd ready{out_, POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) return "(timeout)";
      char buffer[4096];
      const ssize_t got = read(out_, buffer, sizeof buffer);
      if (got <= 0) return "(end)";
      heard_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // Closes standard input and waits for the exit status.
  int End() {
    // Closing the pipe is how the tool learns that there are no more questions; waiting before
    // that would leave both sides waiting for each other. The result is -1 when the tool was ended
    // by a signal and has no exit status.
    close(in_);
    in_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  // Output received but not yet returned by Hear; it may end in the middle of a line.
  std::string heard_;
};

TEST_F(CrlFileTest, EachAnswerComesBeforeTheNextQuestionOverAPipe) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    std::vector<std::string> arguments = {"crl", "check", "--crl", Fixture("ca.crl")};
    if (json) arguments.emplace_back("--json");
    Conversation talk(arguments);
    const struct {
      const char* query;
      const char* answer;  // part of the answer's line
    } exchanges[] = {{"0f", json ? "not_listed" : "0F: not listed"},
                     {"ff:12", json ? "\"status\":\"revoked\"" : "FF12: revoked on "},
                     {"0d", json ? "removed_from_crl" : "0D: removed from CRL"}};
    for (const auto& exchange : exchanges) {
      // Each question waits for the answer to the one before, so an answer kept in a buffer until
      // the end of input shows up here as a timeout. Tests that send all their input at once
      // cannot see this.
      talk.Say(exchange.query);
      const std::string line = talk.Hear();
      EXPECT_NE(line.find(exchange.answer), std::string::npos) << line;
    }
    EXPECT_EQ(talk.End(), 1);
  }
}

TEST_F(CrlFileTest, MaxCrlSizeRefusesLargerFilesWithExitTwo) {
  const std::string crl = Fixture("ca.crl");
  const std::string size = std::to_string(std::filesystem::file_size(crl));
  const struct {
    std::string limit;
    int status;
    std::string err;  // part of standard error
  } cases[] = {
      {"10", 2, crl + ": the file is " + size + " bytes, more than --max-crl-size allows (10)"},
      {size, 1, ""},
      {"1K", 2, "more than --max-crl-size allows (1024)"},
      {"1M", 1, ""},
      {"2G", 1, ""},
      {"lots", 2, "--max-crl-size needs a size"},
      {"-5", 2, "--max-crl-size needs a size"},
      {"1T", 2, "--max-crl-size needs a size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const Result r = Ostrel("crl check --max-crl-size " + c.limit + " --crl " + crl + " ff12");
    EXPECT_EQ(r.status, c.status) << r.err;
    // An empty expectation is found in any text, so for the accepted sizes this line checks
    // nothing and the status alone decides. Status 1 there means that the list was read and the
    // serial is revoked.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST_F(CrlFileTest, IndexAnswersAsTheCrlAndOnlyAVerifiedCrlIsIndexed) {
  const std::string index = Path("ca.idx");
  const std::string serials = " ff:12 '00 80' 0x0d 0F 0e 1234";
  const Result made =
      Ostrel("crl index --ca " + Fixture("ca.pem") + " -o " + index + " " + Fixture("ca.crl"));
  ASSERT_EQ(made.status, 0) << made.err;
  const Result from_crl = Ostrel("crl check --crl " + Fixture("ca.crl") + serials);
  const Result from_index = Ostrel("crl check --crl-index " + index + serials);
  EXPECT_EQ(from_index.status, 1);
  EXPECT_EQ(from_index.out, from_crl.out);
  EXPECT_EQ(from_index.err, "");  // verified when made: no note, not out of date

  // Not written unless verified: another CA, or none.
  for (const std::string& ca : {Fixture("trusted.pem"), Fixture("ec256.pem")}) {
    SCOPED_TRACE(ca);
    const Result refused =
        Ostrel("crl index --ca " + ca + " -o " + Path("other.idx") + " " + Fixture("ca.crl"));
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("not trusted"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(Path("other.idx")));
  }
  EXPECT_EQ(Ostrel("crl index -o " + Path("other.idx") + " " + Fixture("ca.crl")).status, 2);

  // An out-of-date CRL is indexed only when asked to, and its index then answers as the
  // CRL does: only when asked to.
  const std::string make_stale = "crl index --ca " + Fixture("ca.pem") + " -o " +
                                 Path("stale.idx") + " " + Fixture("stale.crl");
  const Result refused = Ostrel(make_stale);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the CRL " + Fixture("stale.crl") + " is out of date (next update "),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(Path("stale.idx")));
  // Current at --at (its this update to its next), it is indexed, and answers then.
  const std::string at = " --at 2020-01-15 ";
  ASSERT_EQ(Ostrel(make_stale + at).status, 0);
  const Result then = Ostrel("crl check --crl-index " + Path("stale.idx") + at + "0F");
  EXPECT_EQ(then.status, 0) << then.err;
  EXPECT_EQ(then.out, "0F: not listed\n");
  EXPECT_EQ(then.err, "");
  EXPECT_EQ(Ostrel(make_stale + " --at 2020-01").status, 2);
  ASSERT_EQ(Ostrel(make_stale + " --allow-stale").status, 0);
  const Result stale = Ostrel("crl check --crl-index " + Path("stale.idx") + " 01");
  EXPECT_EQ(stale.status, 1);
  EXPECT_EQ(stale.out, "");
  EXPECT_NE(stale.err.find("the CRL " + Path("stale.idx") + " is out of date (next update "),
            std::string::npos)
      << stale.err;
  const Result allowed = Ostrel("crl check --allow-stale --crl-index " + Path("stale.idx") + " 01");
  EXPECT_EQ(allowed.out,
            Ostrel("crl check --allow-stale --crl " + Fixture("stale.crl") + " 01").out);
  EXPECT_NE(allowed.err.find("warning: the CRL " + Path("stale.idx") + " is out of date"),
            std::string::npos)
      << allowed.err;

  // A truncated, a corrupt and a foreign index: errors naming the file, exit 2.
  const std::string whole = tool_test::ReadText(index);
  std::string corrupt = whole;
  corrupt[corrupt.size() / 2] ^= 0x01;
  tool_test::WriteText(Path("truncated.idx"), whole.substr(0, whole.size() / 2));
  tool_test::WriteText(Path("corrupt.idx"), corrupt);
  for (const std::string& bad :
       {Path("truncated.idx"), Path("corrupt.idx"), Fixture("ca.crl"), Path("missing.idx")}) {
    SCOPED_TRACE(bad);
    const Result r = Ostrel("crl check --crl-index " + bad + " 01");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("ostrel: " + bad + ": ", 0), 0u) << r.err;
  }
}

}  // namespace
