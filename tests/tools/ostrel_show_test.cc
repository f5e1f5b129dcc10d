// cert show and crl show: every field and extension, in text and JSON, on a certificate
// made by the openssl command line with every kind of extension and on CRLs built with
// pkigen; several files in one run; CRLs whose issuer is an intermediate (--untrusted).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_util.h"
#include "pkigen.h"
#include "tool_test_util.h"

namespace {

using cli_test::JsonFields;
using cli_test::ReadJson;
using tool_test::Contains;
using tool_test::Fixture;
using tool_test::Result;

const std::string kTool = OSTREL_TOOL;
const std::string kSamples = OSTREL_SAMPLES;

// The zone is fixed to UTC so that expected times hold on any machine. A test about zones has to
// call tool_test::Run itself.
Result Ostrel(const std::string& arguments) {
  return tool_test::Run("LC_ALL=C.UTF-8 TZ=UTC " + kTool + " " + arguments);
}

// Builds the JSON text of a string to compare with a field. Nothing is escaped, so it suits only
// text without quotes, backslashes or control characters, such as OIDs and hex digits.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A list of two signed certificate timestamps (log IDs 00..1F and 20..3F, the same time),
// as the OCTET STRING that is the extension's value.
std::string SctListDer() {
  std::string sct;
  // Builds one timestamp of 55 bytes: 1 for the version, 32 for the log ID, 8 for the time and 14
  // for the rest. The log ID counts up from `first`, so 32 gives the bytes 20 to 3F that the JSON
  // test expects for the second entry.
  auto sct_with_log = [](int first) {
    std::string one(1, '\0');  // version 1
    for (int i = 0; i < 32; ++i) one.push_back(static_cast<char>(first + i));
    // This is 2023-11-14 22:13:20.123 UTC in milliseconds since 1970. The JSON test expects the
    // fraction, the text test the whole seconds, so a new value means changing both.
    const unsigned long long ms = 1700000000123ULL;
    // Writes the time as eight bytes, the highest first; the cast keeps the low eight bits of each
    // shifted value.
    for (int shift = 56; shift >= 0; shift -= 8) one.push_back(static_cast<char>(ms >> shift));
    // The length is given because the literal starts with zero bytes, at which a plain C string
    // would end. The bytes are an empty extensions field (two length bytes), the two algorithm
    // bytes, a signature length of 8 and those 8 signature bytes.
    one += std::string("\x00\x00\x04\x03\x00\x08\x30\x06\x02\x01\x01\x02\x01\x01", 14);
    return one;
  };
  // Each timestamp is preceded by its length in two bytes, so the list comes to 2 * (2 + 55) = 114
  // bytes.
  std::string list;
  for (int first : {0, 32}) {
    const std::string one = sct_with_log(first);
    list.push_back(static_cast<char>(one.size() >> 8));
    list.push_back(static_cast<char>(one.size() & 0xFF));
    list += one;
  }
  // The whole list gets a two-byte length of its own, which makes 116 bytes.
  const std::string blob = std::string(1, static_cast<char>(list.size() >> 8)) +
                           static_cast<char>(list.size() & 0xFF) + list;
  const char* digits = "0123456789ABCDEF";
  std::string hex = "04";  // the OCTET STRING, its length below 128
  // One length byte is enough for 116, written as the digits 7 and 4. A third timestamp would add
  // 57 bytes and reach 173, beyond what DER's short length form can hold, and this code would then
  // need the long form.
  hex.push_back(digits[blob.size() >> 4]);
  hex.push_back(digits[blob.size() & 15]);
  for (const char c : blob) {
    // The cast matters because bytes above 0x7F occur (the time contains 0x8B): a negative char
    // would index before the start of `digits`.
    hex.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    hex.push_back(digits[static_cast<unsigned char>(c) & 15]);
  }
  return hex;
}

// The openssl configuration of the certificate with every kind of extension.
std::string RichConfig() {
  // Values such as @san, @pol and dp1 point to the sections further down, and -extensions ext
  // selects [ext] itself. The order of lines counts, because the tests address list members by
  // index: in [san], DNS.1 becomes names.0 and otherName.1 becomes names.7, while @pol comes
  // second in its list and so becomes policies.1. Insert new names at the end of a list, or
  // renumber the expectations.
  return "[req]\ndistinguished_name = dn\n[dn]\n[ext]\n"
         "basicConstraints = critical, CA:TRUE, pathlen:2\n"
         "keyUsage = critical, keyCertSign, cRLSign, digitalSignature\n"
         "extendedKeyUsage = serverAuth, clientAuth, 1.2.3.4.5.6\n"
         "subjectKeyIdentifier = hash\n"
         "authorityKeyIdentifier = keyid:always, issuer:always\n"
         "subjectAltName = @san\n"
         "issuerAltName = URI:http://issuer.example/, email:ca@example.com\n"
         "authorityInfoAccess = OCSP;URI:http://ocsp.example/, "
         "caIssuers;URI:http://ca.example/ca.crt\n"
         "subjectInfoAccess = caRepository;URI:http://repo.example/\n"
         "crlDistributionPoints = dp1, URI:http://crl.example/b.crl\n"
         "certificatePolicies = 1.2.3.4, @pol\n"
         "policyMappings = 1.2.3.4:1.2.3.5\n"
         "policyConstraints = requireExplicitPolicy:2, inhibitPolicyMapping:1\n"
         "inhibitAnyPolicy = 3\n"
         "nameConstraints = critical, permitted;DNS:.example.com, "
         "permitted;IP:192.168.0.0/255.255.0.0, excluded;IP:2001:db8::/ffff:ffff::\n"
         "1.3.6.1.4.1.11129.2.4.2 = DER:" +
         SctListDer() +
         "\n"
         "1.2.3.4.99 = critical, DER:0C0568656C6C6F\n"
         "[san]\nDNS.1 = example.com\nemail.1 = a@example.com\nURI.1 = https://example.com/x\n"
         "IP.1 = 10.0.0.1\nIP.2 = 2001:db8::1\nRID.1 = 1.2.3.4.5\ndirName.1 = dir_sect\n"
         "otherName.1 = 1.3.6.1.4.1.311.20.2.3;UTF8:user@example.com\n"
         "[dir_sect]\nC = CN\nO = Dir Org\nCN = Dir Name\n"
         "[dp1]\nfullname = URI:http://crl.example/a.crl\nCRLissuer = dirName:dir_sect\n"
         "reasons = keyCompromise, CACompromise\n"
         "[pol]\npolicyIdentifier = 1.3.6.1.4.1.99.1\nCPS.1 = \"http://cps.example/\"\n"
         "userNotice.1 = @notice\n"
         "[notice]\nexplicitText = \"Explicit Text\"\norganization = \"Org Name\"\n"
         "noticeNumbers = 1, 2\n";
}

// CRLs with every CRL and entry extension, from pkigen.
constexpr char kCrlScenario[] = R"({
  "defaults": {"key": {"type": "ec", "curve": "P-256"}, "digest": "sha256",
               "notBefore": "250101000000Z", "notAfter": "20991231000000Z",
               "thisUpdate": "250101000000Z", "nextUpdate": "20991231000000Z"},
  "certs": [{"id": "ShowCA", "serial": 1, "subject": "C=CN, O=Show, CN=Show CA", "profile": "root"},
            {"id": "CommaCA", "serial": 2, "profile": "root",
             "subject": ["C=DE", "O=Beispiel, GmbH", "OU=PKI", "OU=Ops", "CN=Comma CA"]},
            {"id": "Future", "serial": 3, "subject": "CN=Future", "profile": "root",
             "notBefore": "now+10d", "notAfter": "now+20d"}],
  "crls": [
    {"id": "ShowCRL", "issuer": "ShowCA", "profile": "crl",
     "extSet": {"cRLNumber": {"number": 4660}},
     "extAdd": [
       {"type": "issuingDistributionPoint", "critical": true,
        "fullName": [{"uri": "http://crl.example/show.crl"}], "onlyContainsUserCerts": true,
        "onlySomeReasons": ["keyCompromise", "superseded"], "indirectCRL": true},
       {"type": "freshestCRL", "points": [{"fullName": [{"uri": "http://crl.example/delta.crl"}]}]},
       {"type": "raw", "oid": "1.2.3.4.77", "der": "0500"}],
     "entries": [
       {"serial": 10, "date": "250102030405Z", "reason": "keyCompromise",
        "ext": [{"type": "invalidityDate", "date": "20241231000000Z"}]},
       {"serial": 11, "date": "250102030405Z", "reason": "certificateHold",
        "ext": [{"type": "holdInstructionCode", "instruction": "1.2.840.10040.2.2"}]},
       {"serial": 12, "date": "250102030405Z",
        "ext": [{"type": "certificateIssuer", "names": ["C=CN, CN=Other CA"]}]}]},
    {"id": "ShowDelta", "issuer": "ShowCA", "profile": "crl",
     "extAdd": [{"type": "deltaCRLIndicator", "critical": true, "number": 4096}]},
    {"id": "CommaCRL", "issuer": "CommaCA", "profile": "crl"}]
})";

// The certificates and CRLs are made once for the suite, because each needs a run of openssl or
// the generator, and the tests then read them from the shared folder. A test that writes files of
// its own there must choose names that the others do not use.
class OstrelShowTest : public ::testing::Test {
 protected:
  // The order matters: the folder comes first, then each configuration before the openssl run that
  // reads it. The ASSERT after each run ends the set-up with openssl's own message, rather than
  // leaving later tests to fail on a file that was not made.
  static void SetUpTestSuite() {
    dir_ =
        std::filesystem::temp_directory_path() / ("ostrel_show_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    tool_test::WriteText(Path("rich.cnf"), RichConfig());
    // The options are tied to the expectations: -set_serial 0x0102 gives the serial shown as 0102
    // and 258, and -x509 makes the certificate self-signed, so its issuer is also CN=Rich and its
    // two key identifiers agree.
    const Result made = tool_test::Run(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
        Path("rich.key") + " -subj /CN=Rich -days 30 -set_serial 0x0102 -config " +
        Path("rich.cnf") + " -extensions ext -out " + Path("rich.pem"));
    ASSERT_EQ(made.status, 0) << made.err;
    // Extensions libcrypto knows: one whose value does not decode, one it has no type of
    // ostrel's for (printed as libcrypto prints it).
    tool_test::WriteText(Path("odd.cnf"),
                         "[req]\ndistinguished_name = dn\n[dn]\n[ext]\n"
                         "2.5.29.17 = DER:0500\nnsComment = \"a comment\"\n"
                         "2.5.29.19 = critical, DER:30030101FF\n");
    // In this configuration subjectAltName holds a DER NULL (05 00) where a SEQUENCE of names
    // belongs, so it cannot decode. The basicConstraints bytes are a well-formed SEQUENCE holding
    // TRUE, which shows that DER given by hand is still decoded when it is valid.
    const Result odd = tool_test::Run(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
        Path("odd.key") + " -subj /CN=Odd -days 30 -config " + Path("odd.cnf") +
        " -extensions ext -out " + Path("odd.pem"));
    ASSERT_EQ(odd.status, 0) << odd.err;
    pkigen::Generator gen;
    // All objects are described in one text and then fetched by ID. Future starts ten days from
    // the moment of the run, so it is not yet valid whenever the tests are run. CommaCA is needed
    // to issue CommaCRL, but its certificate is not written out, as no test reads it.
    gen.AddText(kCrlScenario);
    for (const char* id : {"ShowCA", "ShowCRL", "ShowDelta", "CommaCRL", "Future"}) {
      const std::vector<unsigned char> der = gen.Der(id);
      // Building the string from the iterators keeps zero bytes, which are common in DER and would
      // cut the data short if it were passed as a C string.
      tool_test::WriteText(Path(std::string(id) + ".der"), std::string(der.begin(), der.end()));
    }
    tool_test::WriteText(Path("junk.bin"), "not a certificate at all");
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  // Static because SetUpTestSuite, which has no test object, calls it too.
  static std::string Path(const std::string& name) { return (dir_ / name).string(); }

  // The JSON path of the extension with the OID ("certificates.0.extensions.3."), or "".
  static std::string ExtensionAt(const JsonFields& json, const std::string& prefix,
                                 const std::string& oid) {
    // Walks the indexes from 0 until one has no "oid" and returns the first match, so tests do not
    // depend on the order in which extensions are written. The result ends in a dot, ready for a
    // member's name: with the prefix "certificates.0." and a match at index 3, adding "critical"
    // gives "certificates.0.extensions.3.critical". CRL tests pass an empty prefix, since a CRL's
    // extensions are at the top level of its JSON.
    for (int i = 0; json.Has(prefix + "extensions." + std::to_string(i) + ".oid"); ++i) {
      const std::string at = prefix + "extensions." + std::to_string(i) + ".";
      if (json[at + "oid"] == Quoted(oid)) return at;
    }
    return "";
  }

  static std::filesystem::path dir_;
};

// A static data member that is not inline needs this one definition outside the class.
std::filesystem::path OstrelShowTest::dir_;

// `value` is raw JSON text: strings keep their quotes, while numbers, true, false and null stand
// bare. "(absent)" without inner quotes is what a lookup gives for a path that does not exist,
// which is different from a member that is null.
struct JsonExpectation {
  const char* oid;    // the extension
  const char* path;   // member under it
  std::string value;  // as JSON
};

TEST_F(OstrelShowTest, CertificateExtensionsAreDecodedInJson) {
  const Result r = Ostrel("cert show --json " + Path("rich.pem"));
  ASSERT_EQ(r.status, 0) << r.err;
  const JsonFields json = ReadJson(r.out);
  ASSERT_TRUE(json.parsed) << json.error;
  const std::string c = "certificates.0.";
  EXPECT_EQ(json[c + "serial"], "\"0102\"");
  // 0x0102 is 1 * 256 + 2 = 258.
  EXPECT_EQ(json[c + "serial_decimal"], "\"258\"");
  EXPECT_EQ(json[c + "public_key_algorithm.name"], "\"id-ecPublicKey\"");
  EXPECT_EQ(json[c + "public_key_bits"], "256");
  EXPECT_EQ(json[c + "curve"], "\"prime256v1\"");
  EXPECT_EQ(json[c + "signature_algorithm_oid"], "\"1.2.840.10045.4.3.2\"");
  // The expected fingerprint comes from openssl rather than from a constant, because the key is
  // new in each run and the certificate with it.
  const std::string sha256 =
      tool_test::Run("openssl x509 -noout -fingerprint -sha256 -in " + Path("rich.pem")).out;
  std::string digits;
  // openssl separates the bytes with colons and ostrel's JSON does not, so "AB:CD" has to become
  // "ABCD" before the two are compared.
  for (const char ch : tool_test::Field(sha256, "sha256 Fingerprint")) {
    if (ch != ':') digits.push_back(ch);
  }
  EXPECT_EQ(json[c + "sha256_fingerprint"], Quoted(digits));
  // A SHA-1 digest has 20 bytes, so 40 hex digits and the two quotes make 42 characters.
  EXPECT_EQ(json[c + "sha1_fingerprint"].size(), 42u);

  // Some values differ from the configuration on purpose. Key usages come in the order of their
  // bits, so digitalSignature is first although it was written last. Directory names are shown in
  // reverse, so C, O, CN becomes "CN=Dir Name,O=Dir Org,C=CN". IPv6 addresses are written out in
  // upper case without "::". An OID with no known name, such as the purpose 1.2.3.4.5.6, has the
  // name null.
  const JsonExpectation expected[] = {
      {"2.5.29.19", "critical", "true"},
      {"2.5.29.19", "ca", "true"},
      {"2.5.29.19", "path_len", "2"},
      {"2.5.29.15", "key_usage.0", "\"digitalSignature\""},
      {"2.5.29.15", "key_usage.2", "\"cRLSign\""},
      {"2.5.29.37", "purposes.0.oid", "\"1.3.6.1.5.5.7.3.1\""},
      {"2.5.29.37", "purposes.0.name", "\"serverAuth\""},
      {"2.5.29.37", "purposes.2.oid", "\"1.2.3.4.5.6\""},
      {"2.5.29.37", "purposes.2.name", "null"},
      {"2.5.29.35", "authority_cert_issuer.0.value", "\"CN=Rich\""},
      {"2.5.29.35", "authority_cert_serial", "\"0102\""},
      {"2.5.29.17", "names.0.type", "\"dNSName\""},
      {"2.5.29.17", "names.1.value", "\"a@example.com\""},
      {"2.5.29.17", "names.2.type", "\"uniformResourceIdentifier\""},
      {"2.5.29.17", "names.3.value", "\"10.0.0.1\""},
      {"2.5.29.17", "names.4.value", "\"2001:DB8:0:0:0:0:0:1\""},
      {"2.5.29.17", "names.5.value", "\"1.2.3.4.5\""},
      {"2.5.29.17", "names.6.value", "\"CN=Dir Name,O=Dir Org,C=CN\""},
      {"2.5.29.17", "names.7.type", "\"otherName\""},
      {"2.5.29.17", "names.7.type_id", "\"1.3.6.1.4.1.311.20.2.3\""},
      {"2.5.29.17", "names.7.value", "\"0C1075736572406578616D706C652E636F6D\""},
      {"2.5.29.18", "names.1.type", "\"rfc822Name\""},
      {"1.3.6.1.5.5.7.1.1", "access.0.method.name", "\"OCSP\""},
      {"1.3.6.1.5.5.7.1.1", "access.1.location.value", "\"http://ca.example/ca.crt\""},
      {"1.3.6.1.5.5.7.1.11", "access.0.method.oid", "\"1.3.6.1.5.5.7.48.5\""},
      {"2.5.29.31", "distribution_points.0.full_name.0.value", "\"http://crl.example/a.crl\""},
      {"2.5.29.31", "distribution_points.0.reasons.1", "\"cACompromise\""},
      {"2.5.29.31", "distribution_points.0.crl_issuer.0.type", "\"directoryName\""},
      {"2.5.29.31", "distribution_points.1.reasons", "null"},
      {"2.5.29.32", "policies.0.oid", "\"1.2.3.4\""},
      {"2.5.29.32", "policies.1.qualifiers.0.cps_uri", "\"http://cps.example/\""},
      {"2.5.29.32", "policies.1.qualifiers.1.user_notice.organization", "\"Org Name\""},
      {"2.5.29.32", "policies.1.qualifiers.1.user_notice.numbers.1", "\"2\""},
      {"2.5.29.32", "policies.1.qualifiers.1.user_notice.explicit_text", "\"Explicit Text\""},
      {"2.5.29.33", "mappings.0.subject_domain.oid", "\"1.2.3.5\""},
      {"2.5.29.36", "require_explicit_policy", "2"},
      {"2.5.29.36", "inhibit_policy_mapping", "1"},
      {"2.5.29.54", "decimal", "\"3\""},
      {"2.5.29.30", "critical", "true"},
      {"2.5.29.30", "permitted.1.base.value", "\"192.168.0.0/255.255.0.0\""},
      {"2.5.29.30", "excluded.0.base.value", "\"2001:DB8:0:0:0:0:0:0/FFFF:FFFF:0:0:0:0:0:0\""},
      {"1.3.6.1.4.1.11129.2.4.2", "count", "2"},
      {"1.3.6.1.4.1.11129.2.4.2", "scts.1.log_id",
       "\"202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F\""},
      {"1.3.6.1.4.1.11129.2.4.2", "scts.0.timestamp", "\"2023-11-14T22:13:20.123Z\""},
      // An extension libcrypto does not know: its OID, criticality and bytes.
      {"1.2.3.4.99", "name", "null"},
      {"1.2.3.4.99", "critical", "true"},
      {"1.2.3.4.99", "der", "\"0C0568656C6C6F\""},
  };
  for (const JsonExpectation& e : expected) {
    SCOPED_TRACE(std::string(e.oid) + " " + e.path);
    const std::string at = ExtensionAt(json, c, e.oid);
    // The test must stop on an empty result: the path would otherwise be looked up at the top of
    // the document and fail with a misleading message.
    ASSERT_FALSE(at.empty()) << "no extension " << e.oid;
    EXPECT_EQ(json[at + e.path], e.value);
  }
  // Key identifiers agree with each other: the certificate is its own issuer.
  const std::string ski = ExtensionAt(json, c, "2.5.29.14");
  const std::string aki = ExtensionAt(json, c, "2.5.29.35");
  // Checking the length first gives the comparison below its meaning, since two absent fields
  // would also be equal. As above, 42 is 20 bytes in hex and the two quotes.
  EXPECT_EQ(json[ski + "key_id"].size(), 42u);
  EXPECT_EQ(json[aki + "key_id"], json[ski + "key_id"]);
}

TEST_F(OstrelShowTest, CertificateTextNamesEveryExtension) {
  const Result r = Ostrel("cert show " + Path("rich.pem"));
  ASSERT_EQ(r.status, 0) << r.err;
  // The pieces include their indentation and line ends, so they check how values are nested as
  // well as the values. Where a piece spans several lines, these must follow one another directly.
  for (const char* line :
       {"Serial: 0102 (decimal 258)\n",
        "Public key: id-ecPublicKey (1.2.840.10045.2.1), 256 bits, "
        "curve prime256v1\n",
        "  basicConstraints (2.5.29.19), critical:\n    CA: yes\n    Path length: 2\n",
        "    1.2.3.4.5.6\n", "    iPAddress:2001:DB8:0:0:0:0:0:1\n",
        "    otherName:1.3.6.1.4.1.311.20.2.3:0C1075736572406578616D706C652E636F6D\n",
        "    OCSP (1.3.6.1.5.5.7.48.1): uniformResourceIdentifier:http://ocsp.example/\n",
        "    Reasons: keyCompromise, cACompromise\n", "      CPS: http://cps.example/\n",
        "        Explicit text: Explicit Text\n", "    1.2.3.4 -> 1.2.3.5\n",
        "  inhibitAnyPolicy (2.5.29.54):\n    3 (0x03)\n",
        "    Excluded: iPAddress:2001:DB8:0:0:0:0:0:0/FFFF:FFFF:0:0:0:0:0:0\n",
        "    Signed certificate timestamps: 2\n", "        Timestamp: 2023-11-14 22:13:20 +00:00\n",
        "  1.2.3.4.99, critical:\n    0C:05:68:65:6C:6C:6F\n"}) {
    EXPECT_TRUE(Contains(r.out, line)) << line << "\n" << r.out;
  }
  // Validity times carry their offset from UTC (notAfter 2021-01-01 00:00:00 UTC).
  const struct {
    const char* zone;
    const char* local;
  } zones[] = {
      {"UTC", "2021-01-01 00:00:00 +00:00"},
      {"America/New_York", "2020-12-31 19:00:00 -05:00"},
      {"America/St_Johns", "2020-12-31 20:30:00 -03:30"},
      {"Asia/Kolkata", "2021-01-01 05:30:00 +05:30"},
      {"Asia/Shanghai", "2021-01-01 08:00:00 +08:00"},
  };
  // One instant is shown in five zones. The zones west of UTC move it back into the previous day
  // and year, and St John's and Kolkata have half hours in their offsets: 00:00 less 3:30 is
  // 20:30, and the sign has to cover the minutes too.
  for (const auto& z : zones) {
    SCOPED_TRACE(z.zone);
    // Ostrel() sets TZ=UTC itself, so the command is put together here with the zone of the case.
    const Result zoned = tool_test::Run("LC_ALL=C.UTF-8 TZ=" + std::string(z.zone) + " " + kTool +
                                        " cert show " + kSamples + "/expired.pem");
    // The leading newline ties the match to the start of a line, so an indented or longer label
    // does not count.
    EXPECT_TRUE(Contains(zoned.out, "\nNot after: " + std::string(z.local) + "\n")) << zoned.out;
    EXPECT_TRUE(Contains(zoned.out, "\nValidity: expired on " + std::string(z.local) + "\n"));
  }
}

TEST_F(OstrelShowTest, UndecodableAndUntypedExtensions) {
  const Result r = Ostrel("cert show --json " + Path("odd.pem"));
  // An extension that does not decode is reported in the output and does not make the command
  // fail.
  ASSERT_EQ(r.status, 0) << r.err;
  const JsonFields json = ReadJson(r.out);
  ASSERT_TRUE(json.parsed) << json.error;
  const std::string c = "certificates.0.";
  // An undecodable extension has "decodes" false and its bytes in "der", and the member that would
  // hold its names is left out rather than shown empty. nsComment has a name and a "printed" text
  // in place of typed members.
  const JsonExpectation expected[] = {
      {"2.5.29.17", "decodes", "false"},
      {"2.5.29.17", "der", "\"0500\""},
      {"2.5.29.17", "names", "(absent)"},
      {"2.16.840.1.113730.1.13", "name", "\"nsComment\""},
      {"2.16.840.1.113730.1.13", "printed", "\"a comment\""},
      {"2.5.29.19", "critical", "true"},
      {"2.5.29.19", "ca", "true"},
  };
  for (const JsonExpectation& e : expected) {
    SCOPED_TRACE(std::string(e.oid) + " " + e.path);
    const std::string at = ExtensionAt(json, c, e.oid);
    ASSERT_FALSE(at.empty()) << "no extension " << e.oid;
    EXPECT_EQ(json[at + e.path], e.value);
  }
  const Result text = Ostrel("cert show " + Path("odd.pem"));
  EXPECT_TRUE(Contains(text.out, "  subjectAltName (2.5.29.17):\n    does not decode: 05:00\n"))
      << text.out;
  EXPECT_TRUE(Contains(text.out, "  nsComment (2.16.840.1.113730.1.13):\n    a comment\n"));
}

TEST_F(OstrelShowTest, CrlExtensionsAndEntryExtensions) {
  // With --ca the CRL's signature is checked against that certificate, hence signature_checked
  // below.
  const Result r = Ostrel("crl show --json --ca " + Path("ShowCA.der") + " " + Path("ShowCRL.der"));
  ASSERT_EQ(r.status, 0) << r.err;
  const JsonFields json = ReadJson(r.out);
  ASSERT_TRUE(json.parsed) << json.error << r.out;
  EXPECT_EQ(json["signature_checked"], "true");
  // The number 4660 in the scenario is 0x1234. The top-level field gives it in hex, while the
  // extension's own "decimal" member in the table below gives 4660.
  EXPECT_EQ(json["crl_number"], "\"1234\"");
  EXPECT_EQ(json["delta_crl_indicator"], "null");
  const JsonExpectation expected[] = {
      {"2.5.29.20", "decimal", "\"4660\""},
      {"2.5.29.28", "critical", "true"},
      {"2.5.29.28", "distribution_point.full_name.0.value", "\"http://crl.example/show.crl\""},
      {"2.5.29.28", "only_user_certs", "true"},
      {"2.5.29.28", "only_ca_certs", "false"},
      {"2.5.29.28", "indirect_crl", "true"},
      {"2.5.29.28", "only_some_reasons.1", "\"superseded\""},
      {"2.5.29.46", "distribution_points.0.full_name.0.value", "\"http://crl.example/delta.crl\""},
      {"1.2.3.4.77", "der", "\"0500\""},
  };
  for (const JsonExpectation& e : expected) {
    SCOPED_TRACE(std::string(e.oid) + " " + e.path);
    // The prefix is empty because these extensions belong to the CRL itself; those of an entry are
    // addressed by their full paths further down.
    const std::string at = ExtensionAt(json, "", e.oid);
    ASSERT_FALSE(at.empty()) << "no extension " << e.oid;
    EXPECT_EQ(json[at + e.path], e.value);
  }
  // The CRL's authority key identifier is the CA's subject key identifier.
  const JsonFields ca = ReadJson(Ostrel("cert show --json " + Path("ShowCA.der")).out);
  // The CA's key identifier is read from its certificate by a separate run of the tool. The length
  // is checked before the comparison, so two absent values cannot pass as equal.
  const std::string ca_ski = ca[ExtensionAt(ca, "certificates.0.", "2.5.29.14") + "key_id"];
  EXPECT_EQ(ca_ski.size(), 42u);
  EXPECT_EQ(json[ExtensionAt(json, "", "2.5.29.35") + "key_id"], ca_ski);

  struct EntryExpectation {
    const char* path;
    const char* value;
  };
  // An entry's reason is itself an extension, so the entries that give one have it at extensions.0
  // and their other extension at extensions.1. Entry 2 gives none: its reason reads "unspecified"
  // and its certificateIssuer is at extensions.0. Serial 10 is shown in hex as 0A. The absent
  // entries.3 shows that the list ends after three.
  const EntryExpectation entries[] = {
      {"entries.0.serial", "\"0A\""},
      {"entries.0.reason", "\"keyCompromise\""},
      {"entries.0.extensions.0.reason", "\"keyCompromise\""},
      {"entries.0.extensions.0.reason_code", "1"},
      {"entries.1.extensions.0.reason", "\"certificateHold\""},
      {"entries.0.extensions.1.oid", "\"2.5.29.24\""},
      {"entries.0.extensions.1.time", "\"2024-12-31T00:00:00Z\""},
      {"entries.1.extensions.1.instruction.oid", "\"1.2.840.10040.2.2\""},
      {"entries.1.extensions.1.instruction.name", "\"holdInstructionCallIssuer\""},
      {"entries.2.reason", "\"unspecified\""},
      {"entries.2.extensions.0.oid", "\"2.5.29.29\""},
      {"entries.2.extensions.0.names.0.value", "\"CN=Other CA,C=CN\""},
      {"entries.3.serial", "(absent)"},
  };
  for (const EntryExpectation& e : entries) {
    EXPECT_EQ(json[e.path], e.value) << e.path;
  }

  // This run has no --ca and still returns 0: showing a CRL does not depend on knowing its issuer.
  const Result text = Ostrel("crl show " + Path("ShowCRL.der"));
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* line :
       {"Version: 2\n", "  crlNumber (2.5.29.20):\n    4660 (0x1234)\n",
        "  issuingDistributionPoint (2.5.29.28), critical:\n",
        "    Only user certificates\n    Indirect CRL\n    Only some reasons: keyCompromise, "
        "superseded\n",
        "  1.2.3.4.77:\n    05:00\n", "Entries: 3\n",
        " keyCompromise; invalidity date 2024-12-31 00:00:00 +00:00\n",
        " certificateHold; hold instruction holdInstructionCallIssuer (1.2.840.10040.2.2)\n",
        " unspecified; certificate issuer directoryName:CN=Other CA,C=CN\n"}) {
    EXPECT_TRUE(Contains(text.out, line)) << line << "\n" << text.out;
  }

  const JsonFields delta = ReadJson(Ostrel("crl show --json " + Path("ShowDelta.der")).out);
  // 4096 is 0x1000, in hex like crl_number. This CRL has no entries, so even entries.0 is absent.
  EXPECT_EQ(delta["delta_crl_indicator"], "\"1000\"");
  EXPECT_EQ(delta["entries.0.serial"], "(absent)");
}

// Names in a certificate or CRL that hold a line break or an escape sequence are shown
// escaped in the text, which keeps one line per value; JSON holds them as they are.
TEST_F(OstrelShowTest, ControlCharactersInNamesAreEscapedInText) {
  pkigen::Generator gen;
  gen.AddText(R"({
    "defaults": {"notBefore": "20200101000000Z", "notAfter": "20400101000000Z",
                 "thisUpdate": "20240101000000Z", "nextUpdate": "20400101000000Z",
                 "key": {"type": "ec", "curve": "P-256"}},
    "certs": [{"id": "EscCA", "subject": "CN=Esc\u001b[2J CA", "serial": 1, "profile": "root",
               "extAdd": [{"type": "subjectAltName",
                           "names": [{"dns": "evil\u001b[2J\nname.example"}]}]}],
    "crls": [{"id": "EscCRL", "issuer": "EscCA",
              "entries": [{"serial": 7, "ext": [{"type": "certificateIssuer",
                                                 "names": [{"uri": "http://x/\u001b]0;t\u0007"}]}]}]}]
  })");
  const std::string cert = Path("esc.pem");
  const std::string crl = Path("esc.crl");
  tool_test::WriteText(cert, gen.Pem("EscCA"));
  tool_test::WriteText(crl, gen.Pem("EscCRL"));
  const Result text = Ostrel("cert show " + cert);
  EXPECT_EQ(text.status, 0) << text.err;
  // In the output the escape character has become the four characters \x1b and the line break the
  // two characters \n. The final newline in the expected text is a real one and ends the line.
  EXPECT_TRUE(Contains(text.out, "dNSName:evil\\x1b[2J\\nname.example\n")) << text.out;
  const Result entries = Ostrel("crl show " + crl);
  EXPECT_EQ(entries.status, 0) << entries.err;
  EXPECT_TRUE(Contains(entries.out, "http://x/\\x1b]0;t\\x07\n")) << entries.out;
  // The library's record of the issuer too.
  const Result library = Ostrel("crl show --format library " + crl);
  EXPECT_EQ(library.status, 0) << library.err;
  EXPECT_TRUE(Contains(library.out, "Esc\\x1b[2J CA\n")) << library.out;
  // The library's rendering of the certificate, with its line breaks and with a separator
  // of the user's that is itself a control character, which stays as chosen.
  const Result rendering = Ostrel("cert show --format library " + cert);
  EXPECT_EQ(rendering.status, 0) << rendering.err;
  EXPECT_TRUE(Contains(rendering.out, "Esc\\x1b[2J CA")) << rendering.out;
  // The C++ literal passes '\037' on to the shell, where printf turns it into the byte 0x1F. The
  // double quotes around the substitution keep that byte as a single argument.
  const Result separated = Ostrel("cert show --format library --sep \"$(printf '\\037')\" " + cert);
  EXPECT_EQ(separated.status, 0) << separated.err;
  EXPECT_TRUE(Contains(separated.out, "Esc\\x1b[2J CA")) << separated.out;
  EXPECT_NE(separated.out.find('\x1f'), std::string::npos) << separated.out;
  // No text output may contain a raw escape or bell character, wherever it came from. The
  // separator 0x1F is not tested here, because the user chose it and it must come through
  // unchanged.
  for (const Result* r : {&text, &entries, &library, &rendering, &separated}) {
    EXPECT_EQ(r->out.find('\x1b'), std::string::npos) << r->out;
    EXPECT_EQ(r->out.find('\x07'), std::string::npos) << r->out;
  }
  const JsonFields json = ReadJson(Ostrel("cert show --json " + cert).out);
  ASSERT_TRUE(json.parsed) << json.error;
  bool raw = false;
  for (const auto& [path, value] : json.values) {
    // The name is searched for among all values, so the test does not depend on its path. JSON has
    // to write control characters as escapes, and these decode to the original characters, so the
    // value is intact; the text form's \x1b would not be valid JSON.
    raw = raw || value == "\"evil\\u001b[2J\\nname.example\"";
  }
  EXPECT_TRUE(raw) << "the JSON keeps the name as it is";
}

// The issuer of crl show is one line in RFC 4514 (a comma inside a value escaped, each
// attribute of its own), as in the JSON; the library's DN record is shown beside it only
// with --format library, which has no JSON form.
TEST_F(OstrelShowTest, CrlIssuerIsShownOnceInRfc4514) {
  const std::string crl = Path("CommaCRL.der");
  // RFC 4514 writes the last attribute first, so the subject given as C, O, OU=PKI, OU=Ops, CN
  // comes out the other way round. The doubled backslash in the source is one character in the
  // name, escaping the comma in the value of O.
  const std::string rfc4514 = "CN=Comma CA,OU=Ops,OU=PKI,O=Beispiel\\, GmbH,C=DE";
  const auto issuer_lines = [](const std::string& out) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
      // find gives npos for a last line without a newline, and min turns that into the end of the
      // text. For "a\nb" the lines end at 1 and 3; `at` then becomes 4, beyond the size of 3, and
      // the loop ends. Empty output gives no lines.
      const std::size_t end = std::min(out.find('\n', at), out.size());
      const std::string line = out.substr(at, end - at);
      // The prefix matches both "Issuer: " and "Issuer (RFC 4514): ", but no indented line.
      if (line.rfind("Issuer", 0) == 0) lines.push_back(line);
      at = end + 1;
    }
    return lines;
  };
  const Result text = Ostrel("crl show " + crl);
  ASSERT_EQ(text.status, 0) << text.err;
  // Comparing the whole list checks the count too: a second issuer line would fail just as a wrong
  // one would.
  EXPECT_EQ(issuer_lines(text.out), std::vector<std::string>{"Issuer: " + rfc4514}) << text.out;
  EXPECT_EQ(ReadJson(Ostrel("crl show --json " + crl).out).Text("issuer"),
            "CN=Comma CA,OU=Ops,OU=PKI,O=Beispiel\\\\, GmbH,C=DE");

  const Result library = Ostrel("crl show --format library " + crl);
  ASSERT_EQ(library.status, 0) << library.err;
  const std::vector<std::string> lines = issuer_lines(library.out);
  // The lines are indexed below, so a different count has to end the test here.
  ASSERT_EQ(lines.size(), 2u) << library.out;
  EXPECT_NE(lines[0], "Issuer: " + rfc4514);  // the DN record's own order and joins
  EXPECT_EQ(lines[1], "Issuer (RFC 4514): " + rfc4514);
  // Asking for the library's format together with JSON is refused as a usage error, with status 2.
  EXPECT_EQ(Ostrel("crl show --format library --json " + crl).status, 2);
}

// Several files: each answered, an error line for the bad one, the worst status: 0 when
// every certificate was shown, whatever its validity, unless --check asks for that too.
TEST_F(OstrelShowTest, EveryFileIsAnswered) {
  const std::string good = Fixture("ec256.pem");
  const std::string expired = kSamples + "/expired.pem";
  const std::string future = Path("Future.der");
  const std::string junk = Path("junk.bin");
  const std::string missing = Path("missing.pem");
  // `status` and `checked_status` differ only where files are readable but some certificate is
  // outside its validity period: 0 without --check and 1 with it. A file that cannot be shown
  // gives 2 in both modes and outweighs the 1, as in ExpiredAndJunk. The good files around a bad
  // one must still be counted in `answered`.
  struct Case {
    const char* name;
    std::vector<std::string> files;
    int status;
    int checked_status;  // with --check
    int answered;        // certificates shown
    int errors;          // error lines
  };
  const Case cases[] = {
      {"AllGood", {good, Path("rich.pem")}, 0, 0, 2, 0},
      {"JunkBetween", {good, junk, Path("rich.pem")}, 2, 2, 2, 1},
      {"ExpiredAndJunk", {expired, junk, good}, 2, 2, 2, 1},
      {"ExpiredOnly", {good, expired}, 0, 1, 2, 0},
      {"NotYetValid", {future, good}, 0, 1, 2, 0},
      {"JunkAndMissing", {junk, missing, good}, 2, 2, 1, 2},
      {"NothingReadable", {junk, missing}, 2, 2, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string files;
    for (const std::string& f : c.files) files += " " + f;
    // Text and JSON run with the same expectations, so the statuses, the answers and the error
    // lines must not depend on the form of the output.
    for (const char* mode : {"", "--json ", "--check ", "--check --json "}) {
      SCOPED_TRACE(mode);
      const Result r = Ostrel(std::string("cert show ") + mode + files);
      EXPECT_EQ(r.status, Contains(mode, "--check") ? c.checked_status : c.status) << r.err;
      int errors = 0;
      // Counts the error lines by their prefix. The temporary folder's name also begins with
      // "ostrel" but goes on with an underscore, so paths inside a message are not counted.
      for (std::size_t at = r.err.find("ostrel: "); at != std::string::npos;
           at = r.err.find("ostrel: ", at + 1)) {
        ++errors;
      }
      EXPECT_EQ(errors, c.errors) << r.err;
      if (c.errors > 0) {
        // The junk file is part of each case that expects errors, so its name can be required here
        // without a column of its own.
        EXPECT_TRUE(Contains(r.err, "ostrel: " + junk + ": ")) << r.err;
      }
      int answered = 0;
      if (!Contains(mode, "--json")) {
        // Each certificate shown in text has one fingerprint line, so counting these counts the
        // certificates. The search includes the newline before the label, so the line must not be
        // the first of the output.
        for (std::size_t at = r.out.find("\nSHA-256 fingerprint: "); at != std::string::npos;
             at = r.out.find("\nSHA-256 fingerprint: ", at + 1)) {
          ++answered;
        }
      } else if (!r.out.empty()) {
        // Parsed only when there is output, so a run in which no file could be read may print
        // nothing and leave the count at 0. Otherwise the certificates are counted by trying index
        // 0, 1 and so on until one has no serial.
        const JsonFields json = ReadJson(r.out);
        ASSERT_TRUE(json.parsed) << json.error;
        while (json.Has("certificates." + std::to_string(answered) + ".serial")) ++answered;
      }
      EXPECT_EQ(answered, c.answered) << r.out;
    }
  }
}

// The CRL of an intermediate CA verifies through --untrusted up to the root.
TEST_F(OstrelShowTest, UntrustedIntermediateValidatesTheCrlIssuer) {
  const std::string root = kSamples + "/root.pem";
  const std::string intermediate = kSamples + "/intermediate.pem";
  const std::string crl = kSamples + "/intermediate.crl";
  // `err` may point into the string `crl`, as in the last case; that string is declared before the
  // table and outlives it.
  struct Case {
    const char* name;
    std::string options;
    int status;
    const char* err;  // part of standard error
  };
  // Status 1 means that the issuer does not lead to the anchor, and 2 that the options or files
  // themselves are wrong. The intermediate is enough as an anchor on its own, without the root
  // above it. The equals forms must behave like the forms with a space.
  const Case cases[] = {
      {"Anchored", "--ca " + root + " --untrusted " + intermediate, 0, ""},
      {"AnchoredEqualsForm", "--ca=" + root + " --untrusted=" + intermediate, 0, ""},
      {"NoIntermediate", "--ca " + root, 1, "not trusted"},
      {"IntermediateAsAnchor", "--ca " + intermediate, 0, ""},
      {"WrongRoot", "--ca " + Fixture("ca.pem") + " --untrusted " + intermediate, 1, "not trusted"},
      {"UntrustedWithoutCa", "--untrusted " + intermediate, 2, "--untrusted needs --ca"},
      {"UntrustedNotACertificate", "--ca " + root + " --untrusted " + crl, 2, crl.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result shown = Ostrel("crl show " + c.options + " " + crl);
    EXPECT_EQ(shown.status, c.status) << shown.err;
    EXPECT_TRUE(Contains(shown.err, c.err)) << shown.err;
    const Result checked = Ostrel("crl check " + c.options + " --crl " + crl + " 1001 1000");
    // Serial 1001 is revoked, so a check that trusts the CRL returns 1. An untrusted issuer gives
    // 1 as well, so the status cannot tell the two apart; the output checked below does.
    EXPECT_EQ(checked.status, c.status == 0 ? 1 : c.status) << checked.err;
    EXPECT_TRUE(Contains(checked.err, c.err)) << checked.err;
    if (c.status == 0) {
      // 1001 was named first and has to be answered first, before 1000.
      EXPECT_EQ(checked.out.rfind("1001: revoked on ", 0), 0u) << checked.out;
      const JsonFields json = ReadJson(Ostrel("crl show --json " + c.options + " " + crl).out);
      EXPECT_EQ(json["signature_checked"], "true");
    } else {
      // With a CRL that is not trusted, no verdict may reach standard output, where a script could
      // take it for an answer.
      EXPECT_EQ(checked.out, "");
    }
  }
}

TEST_F(OstrelShowTest, UsageErrors) {
  const std::string crl = kSamples + "/intermediate.crl";
  struct Case {
    const char* name;
    std::string command;
    const char* err;
  };
  // In the first two cases no serials are on the command line, so they would be read from standard
  // input, which the CRL already takes. The others combine or name options that `cert show` does
  // not accept.
  const Case cases[] = {
      {"CrlAndSerialsBothOnStdin", "crl check --crl - < " + crl, "standard input"},
      {"CrlOnStdinEqualsForm", "crl check --crl=- < " + crl, "standard input"},
      {"SepWithoutLibrary", "cert show --sep '|' " + Fixture("ec256.pem"), "--sep"},
      {"LibraryWithJson", "cert show --format library --json " + Fixture("ec256.pem"), "--json"},
      {"UnknownFormat", "cert show --format pretty " + Fixture("ec256.pem"), "--format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Ostrel(c.command);
    EXPECT_EQ(r.status, 2);
    // A usage error must leave standard output empty; the message names the option or input
    // concerned and points to --help, both on standard error.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
    EXPECT_TRUE(Contains(r.err, "--help")) << r.err;
  }
  // With the serials on the command line, the CRL may come from standard input.
  const Result piped = Ostrel("crl check --crl - 1001 < " + crl);
  // Status 1 is the verdict on a revoked serial, not an error, which shows that the CRL was read
  // from standard input and used.
  EXPECT_EQ(piped.status, 1) << piped.err;
  EXPECT_EQ(piped.out.rfind("1001: revoked on ", 0), 0u) << piped.out;
}

}  // namespace
