// ostrel's --json output: read back through a strict JSON parser and checked against what
// the openssl command line says of the same files.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test_util.h"
#include "tool_test_util.h"

namespace {

using cli_test::CliFixture;
using cli_test::JsonFields;
using cli_test::ReadJson;
using tool_test::Contains;
using tool_test::Field;
using tool_test::Fixture;
using tool_test::Result;

const std::string kTool = OSTREL_TOOL;
const std::string kSamples = OSTREL_SAMPLES;

Result Ostrel(const std::string& arguments) {
  return tool_test::Run("LC_ALL=C.UTF-8 " + kTool + " " + arguments);
}

Result Openssl(const std::string& arguments) { return tool_test::Run("openssl " + arguments); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// openssl's "-dateopt iso_8601" form ("2124-12-31 23:59:59Z") as ISO 8601 with a T.
std::string IsoFromOpenssl(std::string text) {
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  return text;
}

// "Jan  2 03:04:05 2025 GMT", as openssl crl -text prints dates, as ISO 8601.
std::string IsoFromOpensslText(const std::string& text) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::istringstream in(text);
  std::string month, time, zone;
  int day = 0, year = 0;
  in >> month >> day >> time >> year >> zone;
  int number = 0;
  while (number < 12 && month != kMonths[number]) ++number;
  char iso[64];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%sZ", year, number + 1, day, time.c_str());
  return zone == "GMT" && number < 12 ? iso : "unparsed: " + text;
}

struct OpensslEntry {
  std::string serial;
  std::string revocation_date;  // ISO 8601
  std::string reason;           // RFC 5280 name; "unspecified" when the entry has none
  int reason_code;
};

// The entries of a CRL as `openssl crl -text` lists them.
std::vector<OpensslEntry> OpensslEntries(const std::string& crl) {
  struct Reason {
    const char* text;
    const char* name;
    int code;
  };
  static const Reason kReasons[] = {
      {"Unspecified", "unspecified", 0},
      {"Key Compromise", "keyCompromise", 1},
      {"CA Compromise", "cACompromise", 2},
      {"Affiliation Changed", "affiliationChanged", 3},
      {"Superseded", "superseded", 4},
      {"Cessation Of Operation", "cessationOfOperation", 5},
      {"Certificate Hold", "certificateHold", 6},
      {"Remove From CRL", "removeFromCRL", 8},
      {"Privilege Withdrawn", "privilegeWithdrawn", 9},
      {"AA Compromise", "aACompromise", 10},
  };
  std::vector<OpensslEntry> entries;
  std::istringstream text(Openssl("crl -noout -text -in " + crl).out);
  std::string line;
  bool reason_next = false;
  while (std::getline(text, line)) {
    const std::string trimmed =
        line.substr(line.find_first_not_of(' ') == std::string::npos ? line.size()
                                                                     : line.find_first_not_of(' '));
    if (trimmed.rfind("Serial Number: ", 0) == 0) {
      entries.push_back({trimmed.substr(15), "", "unspecified", 0});
    } else if (trimmed.rfind("Revocation Date: ", 0) == 0 && !entries.empty()) {
      entries.back().revocation_date = IsoFromOpensslText(trimmed.substr(17));
    } else if (trimmed.rfind("X509v3 CRL Reason Code:", 0) == 0) {
      reason_next = true;
    } else if (reason_next && !entries.empty()) {
      reason_next = false;
      entries.back().reason = "unknown: " + trimmed;
      for (const Reason& reason : kReasons) {
        if (trimmed == reason.text) {
          entries.back().reason = reason.name;
          entries.back().reason_code = reason.code;
        }
      }
    }
  }
  return entries;
}

class OstrelJsonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cli_test::CliFixtureDir(); }

  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("ostrel_json_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(OstrelJsonTest, CertShowAgreesWithOpenssl) {
  const std::string certs[] = {Fixture("rsa2048.pem"),     Fixture("rsa4096.pem"),
                               Fixture("ec256.der"),       Fixture("signbyte.pem"),
                               CliFixture("negative.pem"), kSamples + "/valid.pem",
                               kSamples + "/expired.pem"};
  for (const std::string& cert : certs) {
    SCOPED_TRACE(cert);
    const Result r = Ostrel("cert show --json " + cert);
    const bool expired = Contains(cert, "expired");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Ostrel("cert show --json --check " + cert).status, expired ? 1 : 0);
    EXPECT_EQ(r.err, "");
    const JsonFields json = ReadJson(r.out);
    ASSERT_TRUE(json.parsed) << json.error << r.out;

    const std::string form = Contains(cert, ".der") ? " -inform DER" : "";
    const std::string x509 = Openssl(
                                 "x509 -noout -serial -dates -subject -issuer -nameopt "
                                 "RFC2253,-esc_msb -dateopt iso_8601 -in " +
                                 cert + form)
                                 .out;
    const std::string c = "certificates.0.";
    EXPECT_EQ(json[c + "file"], Quoted(cert));
    EXPECT_EQ(json[c + "index"], "1");
    EXPECT_EQ(json[c + "serial"], Quoted(Field(x509, "serial")));
    EXPECT_EQ(json[c + "subject"], Quoted(Field(x509, "subject")));
    EXPECT_EQ(json[c + "issuer"], Quoted(Field(x509, "issuer")));
    EXPECT_EQ(json[c + "not_before"], Quoted(IsoFromOpenssl(Field(x509, "notBefore"))));
    EXPECT_EQ(json[c + "not_after"], Quoted(IsoFromOpenssl(Field(x509, "notAfter"))));
    EXPECT_EQ(json[c + "validity"], expired ? "\"expired\"" : "\"valid\"");
    EXPECT_EQ(json[c + "signature_algorithm"], "\"sha256WithRSAEncryption\"");

    const std::string text = Openssl("x509 -noout -text -in " + cert + form).out;
    const std::size_t version = text.find("Version: ");
    EXPECT_EQ(json[c + "version"], text.substr(version + 9, 1));
    std::string pem = Openssl("x509 -in " + cert + form).out;
    std::string escaped;
    for (const char ch : pem) escaped += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    EXPECT_EQ(json[c + "pem"], Quoted(escaped));
    EXPECT_FALSE(json.Has("certificates.1.serial"));
  }
}

TEST_F(OstrelJsonTest, CertShowListsEveryCertificateOfEveryFile) {
  tool_test::WriteText(Path("bundle.pem"), tool_test::ReadText(Fixture("rsa4096.pem")) +
                                               tool_test::ReadText(kSamples + "/expired.pem"));
  const Result r = Ostrel("cert show --json " + Fixture("ec256.pem") + " " + Path("bundle.pem"));
  EXPECT_EQ(r.status, 0) << "every certificate shown, one expired";
  const JsonFields json = ReadJson(r.out);
  ASSERT_TRUE(json.parsed) << json.error;
  EXPECT_EQ(json["certificates.0.serial"], "\"7F0102030405060708090A0B0C0D0E0F10111213\"");
  EXPECT_EQ(json["certificates.1.file"], Quoted(Path("bundle.pem")));
  EXPECT_EQ(json["certificates.1.index"], "1");
  EXPECT_EQ(json["certificates.1.serial"], "\"80\"");
  EXPECT_EQ(json["certificates.1.subject"], "\"CN=Grüße 😀,O=Fixture Org,C=DE\"");
  EXPECT_EQ(json["certificates.2.index"], "2");
  EXPECT_EQ(json["certificates.2.validity"], "\"expired\"");
  EXPECT_FALSE(json.Has("certificates.3.index"));
}

TEST_F(OstrelJsonTest, JsonIsUtf8WhateverTheLocaleAndRaw) {
  const std::string cert = Fixture("rsa2048.pem");
  const Result utf8 = Ostrel("cert show --json " + cert);
  for (const std::string& command :
       {"LC_ALL=C " + kTool + " cert show --json " + cert,
        "LC_ALL=C.UTF-8 " + kTool + " --raw cert show --json " + cert}) {
    SCOPED_TRACE(command);
    const Result r = tool_test::Run(command);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, utf8.out);
  }
  const JsonFields json = ReadJson(utf8.out);
  ASSERT_TRUE(json.parsed) << json.error;
  EXPECT_TRUE(Contains(json["certificates.0.subject"], ",CN=张三,OU=Unit B,OU=Unit A,"))
      << json["certificates.0.subject"];
}

TEST_F(OstrelJsonTest, CrlShowAgreesWithOpenssl) {
  struct Case {
    std::string crl;
    std::string ca;  // "" for no --ca
  };
  const Case cases[] = {
      {Fixture("ca.crl"), ""},
      {Fixture("ca.crl.der"), Fixture("ca.pem")},
      {Fixture("stale.crl"), Fixture("ca.pem")},
      {CliFixture("no-next-update.crl"), Fixture("ca.pem")},
      {CliFixture("negative.crl"), ""},
      {kSamples + "/intermediate.crl", kSamples + "/intermediate.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crl);
    const Result r =
        Ostrel("crl show --json " + (c.ca.empty() ? "" : "--ca " + c.ca + " ") + c.crl);
    EXPECT_EQ(r.status, 0) << r.err;
    const JsonFields json = ReadJson(r.out);
    ASSERT_TRUE(json.parsed) << json.error << r.out;

    const std::string form = Contains(c.crl, ".der") ? " -inform DER" : "";
    const std::string header = Openssl(
                                   "crl -noout -issuer -lastupdate -nextupdate -nameopt "
                                   "RFC2253,-esc_msb -dateopt iso_8601 -in " +
                                   c.crl + form)
                                   .out;
    EXPECT_EQ(json["file"], Quoted(c.crl));
    EXPECT_EQ(json["version"], "2");
    EXPECT_EQ(json["issuer"], Quoted(Field(header, "issuer")));
    EXPECT_EQ(json["this_update"], Quoted(IsoFromOpenssl(Field(header, "lastUpdate"))));
    const std::string next = Field(header, "nextUpdate");
    EXPECT_EQ(json["next_update"], next == "NONE" ? "null" : Quoted(IsoFromOpenssl(next)));
    const std::string name = std::filesystem::path(c.crl).filename().string();
    EXPECT_EQ(json["out_of_date"], Contains(name, "stale") ? "true" : "false");
    EXPECT_EQ(json["signature_algorithm"], "\"sha256WithRSAEncryption\"");
    EXPECT_EQ(json["signature_checked"], c.ca.empty() ? "false" : "true");

    const std::vector<OpensslEntry> entries = OpensslEntries(c.crl + form);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(json["entry_count"], std::to_string(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(entries[i].serial);
      const std::string e = "entries." + std::to_string(i) + ".";
      EXPECT_EQ(json[e + "serial"], Quoted(entries[i].serial));
      EXPECT_EQ(json[e + "revocation_date"], Quoted(entries[i].revocation_date));
      EXPECT_EQ(json[e + "reason"], Quoted(entries[i].reason));
      EXPECT_EQ(json[e + "reason_code"], std::to_string(entries[i].reason_code));
    }
    EXPECT_FALSE(json.Has("entries." + std::to_string(entries.size()) + ".serial"));
  }
}

TEST_F(OstrelJsonTest, CrlWithoutEntriesHasAnEmptyList) {
  const Result r = Ostrel("crl show --json " + CliFixture("forged.crl"));
  EXPECT_EQ(r.status, 0) << r.err;
  const JsonFields json = ReadJson(r.out);
  ASSERT_TRUE(json.parsed) << json.error << r.out;
  EXPECT_EQ(json["entry_count"], "0");
  EXPECT_EQ(json["entries"], "[]");
}

TEST_F(OstrelJsonTest, CrlCheckAnswersAsOneDocument) {
  const std::string crl = Fixture("ca.crl.der");
  const Result r = Ostrel("crl check --json --store map --cache 2 --crl " + crl +
                          " ff:12 '00 80' 0x0d 0F -- -01");
  EXPECT_EQ(r.status, 1) << r.err;
  const JsonFields json = ReadJson(r.out);
  ASSERT_TRUE(json.parsed) << json.error << r.out;
  EXPECT_EQ(json["crl.file"], Quoted(crl));
  EXPECT_EQ(json["crl.issuer"], "\"CN=Fixture Root,O=Fixture CA,C=CN\"");
  EXPECT_EQ(json["crl.out_of_date"], "false");
  EXPECT_EQ(json["crl.signature_checked"], "false");

  std::map<std::string, OpensslEntry> listed;
  for (const OpensslEntry& entry : OpensslEntries(crl + " -inform DER"))
    listed[entry.serial] = entry;
  struct Answer {
    const char* query;
    const char* serial;
    const char* status;
  };
  const Answer answers[] = {{"ff:12", "FF12", "revoked"},
                            {"00 80", "80", "revoked"},
                            {"0x0d", "0D", "removed_from_crl"},
                            {"0F", "0F", "not_listed"},
                            {"-01", "-01", "not_listed"}};
  for (std::size_t i = 0; i < std::size(answers); ++i) {
    const Answer& a = answers[i];
    SCOPED_TRACE(a.query);
    const std::string p = "answers." + std::to_string(i) + ".";
    EXPECT_EQ(json[p + "query"], Quoted(a.query));
    EXPECT_EQ(json[p + "serial"], Quoted(a.serial));
    EXPECT_EQ(json[p + "status"], Quoted(a.status));
    const auto it = listed.find(a.serial);
    ASSERT_EQ(it != listed.end(), std::string(a.status) != "not_listed");
    if (it == listed.end()) {
      EXPECT_FALSE(json.Has(p + "revocation_date"));
      continue;
    }
    EXPECT_EQ(json[p + "revocation_date"], Quoted(it->second.revocation_date));
    EXPECT_EQ(json[p + "reason"], Quoted(it->second.reason));
    EXPECT_EQ(json[p + "reason_code"], std::to_string(it->second.reason_code));
  }
  EXPECT_FALSE(json.Has("answers.5.query"));

  // A query that is not a serial: an error on standard error, the others answered.
  const Result bad = Ostrel("crl check --json --crl " + crl + " 0f xyz");
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(Contains(bad.err, "'xyz': not a serial number")) << bad.err;
  const JsonFields partial = ReadJson(bad.out);
  ASSERT_TRUE(partial.parsed) << partial.error;
  EXPECT_EQ(partial["answers.0.status"], "\"not_listed\"");
  EXPECT_FALSE(partial.Has("answers.1.query"));
}

TEST_F(OstrelJsonTest, CrlCheckFromStandardInputAnswersOneObjectPerLine) {
  tool_test::WriteText(Path("serials.txt"), "0e\n\n  0f  \r\n zz\n-- -1001\n-1001\n");
  const Result r = tool_test::Run(kTool + " crl check --json --crl " + CliFixture("negative.crl") +
                                  " < " + Path("serials.txt"));
  EXPECT_EQ(r.status, 2) << "zz is no serial";
  EXPECT_TRUE(Contains(r.err, "'-- -1001': not a serial number")) << r.err;
  const JsonFields lines = ReadJson(r.out, true);
  ASSERT_TRUE(lines.parsed) << lines.error << r.out;
  EXPECT_EQ(lines["0.query"], "\"0e\"");
  EXPECT_EQ(lines["0.status"], "\"not_listed\"");
  EXPECT_EQ(lines["1.query"], "\"0f\"");
  EXPECT_EQ(lines["2.query"], "\"-1001\"");
  EXPECT_EQ(lines["2.status"], "\"revoked\"");
  EXPECT_EQ(lines["2.reason"], "\"keyCompromise\"");
  EXPECT_EQ(lines["2.reason_code"], "1");
  EXPECT_EQ(lines["2.revocation_date"], "\"2025-01-02T03:04:05Z\"");
  EXPECT_FALSE(lines.Has("3.query"));

  // jq, as the README uses it, reads the same stream.
  const Result jq = tool_test::Run(
      "printf '1002\\n-1001\\n' | " + kTool + " crl check --json --crl " +
      CliFixture("negative.crl") +
      " 2>/dev/null | jq -r 'select(.status == \"revoked\") | .serial + \" \" + .reason'");
  EXPECT_EQ(jq.out, "1002 superseded\n-1001 keyCompromise\n") << jq.err;
}

TEST_F(OstrelJsonTest, CrlCheckWritesEachAnswerBeforeReadingTheNextQuery) {
  // The reader sends one serial, waits for its answer (at most 20 s), then sends the next.
  const std::string script = Path("converse.py");
  tool_test::WriteText(script, R"(import select, subprocess, sys
p = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
for serial in (b"01", b"0f"):
    p.stdin.write(serial + b"\n")
    p.stdin.flush()
    ready, _, _ = select.select([p.stdout], [], [], 20)
    if not ready:
        print("no answer to", serial.decode())
        p.kill()
        sys.exit(1)
    sys.stdout.write(p.stdout.readline().decode())
p.stdin.close()
sys.exit(p.wait())
)");
  const Result r = tool_test::Run("python3 " + script + " " + kTool + " crl check --json --crl " +
                                  Fixture("ca.crl"));
  EXPECT_EQ(r.status, 1) << r.out << r.err;  // 01 is revoked
  const JsonFields lines = ReadJson(r.out, true);
  ASSERT_TRUE(lines.parsed) << lines.error << r.out;
  EXPECT_EQ(lines["0.status"], "\"revoked\"");
  EXPECT_EQ(lines["1.status"], "\"not_listed\"");
}

TEST_F(OstrelJsonTest, TimesAreUtcWhateverTheTimeZone) {
  // 05:30 and 06:30 UTC on 2025-11-02 are both 01:30 in New York: local time cannot tell
  // them apart; JSON must.
  const std::string crl = CliFixture("dst.crl");
  const std::vector<OpensslEntry> entries = OpensslEntries(crl);
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_EQ(entries[0].revocation_date, "2025-11-02T05:30:00Z");
  ASSERT_EQ(entries[1].revocation_date, "2025-11-02T06:30:00Z");
  for (const char* zone : {"UTC", "America/New_York", "Asia/Shanghai"}) {
    SCOPED_TRACE(zone);
    const std::string env = std::string("TZ=") + zone + " ";
    const JsonFields json = ReadJson(tool_test::Run(env + kTool + " crl show --json " + crl).out);
    ASSERT_TRUE(json.parsed) << json.error;
    EXPECT_EQ(json["entries.0.revocation_date"], Quoted(entries[0].revocation_date));
    EXPECT_EQ(json["entries.1.revocation_date"], Quoted(entries[1].revocation_date));
    const JsonFields checked =
        ReadJson(tool_test::Run(env + kTool + " crl check --json --crl " + crl + " 02").out);
    EXPECT_EQ(checked["answers.0.revocation_date"], Quoted(entries[1].revocation_date));

    const std::string cert = Fixture("rsa4096.pem");
    const std::string x509 = Openssl("x509 -noout -dates -dateopt iso_8601 -in " + cert).out;
    const JsonFields shown_cert =
        ReadJson(tool_test::Run(env + kTool + " cert show --json " + cert).out);
    EXPECT_EQ(shown_cert["certificates.0.not_after"],
              Quoted(IsoFromOpenssl(Field(x509, "notAfter"))));
  }
  // In the text, times stay local, with their offset; the JSON mode's warnings are in RFC 3339 UTC.
  const Result text = tool_test::Run("TZ=Asia/Shanghai " + kTool + " crl show " + crl);
  EXPECT_TRUE(Contains(text.out, "01 2025-11-02 13:30:00 +08:00 keyCompromise\n")) << text.out;
  const Result stale =
      Ostrel("crl check --json --allow-stale --crl " + Fixture("stale.crl") + " 0F");
  EXPECT_TRUE(Contains(stale.err, "out of date (next update 2020-02-01T00:00:00Z)")) << stale.err;
  EXPECT_EQ(ReadJson(stale.out)["crl.out_of_date"], "true");
}

TEST_F(OstrelJsonTest, ErrorsStayOnStandardError) {
  tool_test::WriteText(Path("noise.bin"), "not a certificate or CRL");
  const std::string bad = Path("noise.bin");
  struct Case {
    std::string arguments;
    int status;
  };
  const Case cases[] = {
      {"cert show --json " + bad, 2},
      {"crl show --json " + bad, 2},
      {"crl check --json --crl " + bad + " 01", 2},
      {"crl check --json --crl " + Fixture("ca.crl") + " --ca " + bad + " 01", 2},
      {"crl show --json --ca " + kSamples + "/intermediate.pem " + CliFixture("forged.crl"), 1},
      {"crl check --json --ca " + kSamples + "/intermediate.pem --crl " + CliFixture("forged.crl") +
           " 01",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result r = Ostrel(c.arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("ostrel: ", 0), 0u) << r.err;
  }
}

}  // namespace
