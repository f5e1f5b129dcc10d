// The CRL loader against a model of RFC 5280's grouping of an indirect CRL's entries (each
// entry of the issuer the latest certificateIssuer names, the CRL issuer's own before the
// first; of a serial repeated in a section the last entry): every way of loading (the
// compact store whole or for some serials, a library store from a factory, all entries in
// one section) answers every serial in every section as the model does, flags the
// sections with unknown critical extensions, and tells its progress sink each entry.

#include "openssl/crl_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Revocation.h"
#include "OstrelSDK/Common/Values.h"
#include "crl_reference.h"
#include "crlindex/compact_store.h"
#include "openssl/openssl_crl.h"
#include "openssl/pem_armour.h"
#include "pkigen.h"
#include "test_util.h"

namespace {

using ostrel::CrlLoader;
using ostrel::CrlLoadOptions;
using ostrel::CrlSection;
using ostrel::OpenSslCrl;
using ostrel::SerialSet;
using OstrelSDK::Common::Date;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

// The DER of GeneralNames holding one dNSName.
std::string DnsNames(const std::string& name) {
  std::string der = {'\x30', static_cast<char>(name.size() + 2), '\x82',
                     static_cast<char>(name.size())};
  return der + name;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0x0F];
  }
  return hex;
}

// One entry of the list, as pkigen writes it and as the model reads it.
struct Listed {
  const char* serial;     // pkigen's serial ("0x..." or "-5")
  const char* normal;     // its normal form, as the stores answer
  const char* date;       // UTCTime
  int reason;             // 0: no reasonCode extension
  const char* issuer;     // dNSName of a certificateIssuer extension; null: none
  bool unknown_critical;  // a critical extension of no kind RFC 5280 defines for entries
};

// Sections "", a.example, b.example, a.example again, with serials repeated within a
// section and across sections, serials of 16 bytes equal in their first 8, a negative
// one, and critical extensions known and unknown.
const Listed kEntries[] = {
    {"0x0A1B", "0A1B", "250102030405Z", 1, nullptr, false},
    {"0x05", "05", "250102030406Z", 0, nullptr, false},
    {"0x0A1B", "0A1B", "250103000000Z", 4, nullptr, false},  // replaces the first
    {"0x77", "77", "250104000000Z", 2, "a.example", false},
    {"0x0A1B", "0A1B", "250105000000Z", 3, nullptr, false},  // a.example's, not ""'s
    {"0x0102030405060708090A0B0C0D0E0F10", "0102030405060708090A0B0C0D0E0F10", "250106000000Z", 1,
     nullptr, false},
    {"0x0102030405060708FFFFFFFFFFFFFFFF", "0102030405060708FFFFFFFFFFFFFFFF", "491231235959Z", 5,
     "b.example", true},
    {"-5", "-05", "500101000000Z", 6, nullptr, false},
    {"0x77", "77", "250107000000Z", 8, "a.example", false},  // back to a.example
    {"0x05", "05", "250108000000Z", 9, "b.example", false},
};

// The absent serials asked too.
const char* const kAbsent[] = {"0A1C", "-0A1B", "0102030405060708090A0B0C0D0E0F11", "01"};

std::string ScenarioText() {
  std::string entries;
  for (const Listed& e : kEntries) {
    if (!entries.empty()) entries += ",\n";
    entries += std::string(R"({"serial": ")") + e.serial + R"(", "date": ")" + e.date + "\"";
    if (e.reason != 0) entries += R"(, "reason": )" + std::to_string(e.reason);
    std::string ext;
    if (e.issuer != nullptr) {
      ext += R"({"type": "raw", "oid": "2.5.29.29", "critical": true, "der": ")" +
             Hex(DnsNames(e.issuer)) + "\"}";
    }
    if (e.unknown_critical) {
      ext += std::string(ext.empty() ? "" : ", ") +
             R"({"type": "raw", "oid": "1.3.6.1.4.1.99999.7", "critical": true, "der": "0500"})";
    } else {
      // Critical, but of a kind an entry may carry.
      ext += std::string(ext.empty() ? "" : ", ") +
             R"({"type": "invalidityDate", "critical": true, "date": "240101000000Z"})";
    }
    entries += R"(, "ext": [)" + ext + "]}";
  }
  return R"({
 "defaults": {"notBefore": "now-30d", "notAfter": "now+10y",
              "thisUpdate": "now-1d", "nextUpdate": "now+30d"},
 "keys": {"LoaderKey": {"type": "ec", "curve": "P-256"}},
 "certs": [{"id": "LoaderCA", "subject": "CN=Loader CA", "serial": 1, "key": "LoaderKey",
            "profile": "root"}],
 "crls": [
  {"id": "Indirect", "issuer": "LoaderCA",
   "extAdd": [{"type": "issuingDistributionPoint", "critical": true, "indirectCRL": true}],
   "entries": [)" +
         entries + R"(]},
  {"id": "Empty", "issuer": "LoaderCA"},
  {"id": "MalformedThird", "issuer": "LoaderCA",
   "entries": [{"serial": 1}, {"serial": 2},
               {"serial": 3, "ext": [{"type": "raw", "oid": "2.5.29.21", "der": "0500"}]},
               {"serial": 4}]}
 ]})";
}

pkigen::Generator& Scenario() {
  static pkigen::Generator generator;
  static const bool added = (generator.AddText(ScenarioText(), "crl_loader_test"), true);
  static_cast<void>(added);
  return generator;
}

OpenSslCrl Crl(const std::string& id) { return OpenSslCrl(Scenario().Der(id)); }

std::int64_t UtcSeconds(const char* utc_time) {
  const std::string t(utc_time);
  struct tm fields {};
  const int year = std::stoi(t.substr(0, 2));
  fields.tm_year = (year < 50 ? 2000 : 1900) + year - 1900;
  fields.tm_mon = std::stoi(t.substr(2, 2)) - 1;
  fields.tm_mday = std::stoi(t.substr(4, 2));
  fields.tm_hour = std::stoi(t.substr(6, 2));
  fields.tm_min = std::stoi(t.substr(8, 2));
  fields.tm_sec = std::stoi(t.substr(10, 2));
  return static_cast<std::int64_t>(timegm(&fields));
}

// What a section should hold: its issuer, flag, and the last entry of each serial.
struct ModelSection {
  std::string issuer;
  bool unknown_critical = false;
  std::map<std::string, const Listed*> last;  // by normal form
};

std::vector<ModelSection> Model(bool by_issuer, const std::vector<std::string>* only) {
  std::vector<ModelSection> sections(1);
  std::size_t current = 0;
  for (const Listed& e : kEntries) {
    if (by_issuer && e.issuer != nullptr) {
      const std::string issuer = DnsNames(e.issuer);
      current = sections.size();
      for (std::size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].issuer == issuer) current = i;
      }
      if (current == sections.size()) sections.push_back(ModelSection{issuer, false, {}});
    }
    ModelSection& section = sections[current];
    section.unknown_critical = section.unknown_critical || e.unknown_critical;
    bool kept = only == nullptr;
    for (std::size_t i = 0; only != nullptr && i < only->size(); ++i) {
      kept = kept || (*only)[i] == e.normal;
    }
    if (kept) section.last[e.normal] = &e;
  }
  return sections;
}

// Each section as the model has it: every serial of the list and the absent ones asked of
// every section, through the interface (and raw, for a compact store).
void ExpectAsModel(std::vector<CrlSection>& got, const std::vector<ModelSection>& want,
                   bool compact) {
  ASSERT_EQ(got.size(), want.size());
  std::vector<std::string> queries(std::begin(kAbsent), std::end(kAbsent));
  for (const Listed& e : kEntries) queries.push_back(e.normal);
  for (std::size_t s = 0; s < want.size(); ++s) {
    SCOPED_TRACE("section " + std::to_string(s));
    CrlSection& section = got[s];
    EXPECT_EQ(section.issuer, want[s].issuer);
    EXPECT_TRUE(section.issuer_readable);
    EXPECT_EQ(section.unknown_critical, want[s].unknown_critical);
    ASSERT_NE(section.store, nullptr);
    EXPECT_EQ(section.compact != nullptr, compact);
    if (compact) {
      EXPECT_EQ(section.compact, section.store.get());
    }
    for (const std::string& query : queries) {
      SCOPED_TRACE(query);
      const auto it = want[s].last.find(query);
      const X509CRLEntry entry = section.store->Find(query);
      if (it == want[s].last.end()) {
        EXPECT_TRUE(entry.Empty());
        if (compact) {
          EXPECT_FALSE(section.compact->FindNormal(query).found);
        }
        continue;
      }
      const Listed& listed = *it->second;
      Date date;
      date.SetDate(UtcSeconds(listed.date));
      EXPECT_EQ(entry.serialNumber, query);
      EXPECT_TRUE(entry.revocationDate == date) << entry.revocationDate.ToString();
      EXPECT_EQ(entry.reasonCode, listed.reason);
      if (compact) {
        const ostrel::crlindex::RawEntry raw = section.compact->FindNormal(query);
        ASSERT_TRUE(raw.found);
        EXPECT_EQ(raw.seconds, UtcSeconds(listed.date));
        EXPECT_EQ(raw.reason, listed.reason);
        const bool issuer_entry = listed.issuer != nullptr;
        EXPECT_EQ(
            raw.flags,
            (issuer_entry ? ostrel::crlindex::EntryFlags::kCertificateIssuer : 0) |
                (listed.unknown_critical ? ostrel::crlindex::EntryFlags::kUnknownCritical : 0));
      }
    }
  }
}

// What a progress sink was told, in order.
class RecordingProgress final : public OstrelSDK::Common::Progress {
 public:
  void OnBegin(int total) override { events.push_back("begin " + std::to_string(total)); }
  void OnEnd() override { events.push_back("end"); }
  void OnRun(int step) override { events.push_back("run " + std::to_string(step)); }
  void OnError() override { events.push_back("error"); }
  std::vector<std::string> events;
};

// Begin(total), Run for each of the first runs entries, then End or Error.
std::vector<std::string> ProgressOf(int total, int runs, bool ends) {
  std::vector<std::string> events = {"begin " + std::to_string(total)};
  for (int i = 0; i < runs; ++i) events.push_back("run " + std::to_string(i));
  events.push_back(ends ? "end" : "error");
  return events;
}

const std::vector<std::string> kSome = {"0A1B", "77", "-05", "0102030405060708FFFFFFFFFFFFFFFF",
                                        "0A1C"};
// Serials none of whose entries names an issuer: the sections still come from those that do.
const std::vector<std::string> kNoIssuers = {"0A1B", "-05"};

struct LoadCase {
  const char* name;
  bool by_issuer;
  const std::vector<std::string>* only;  // only these serials (and absent ones); null: all
  bool factory;                          // SortedX509CRLEntries from a factory
  bool hash;                             // the pass hashes the signed bytes
  int entry_count;                       // given, or -1
  bool progress;  // told to a sink (without one, a load of some serials scans)
};

const LoadCase kLoadCases[] = {
    {"CompactByIssuer", true, nullptr, false, false, -1, true},
    {"CompactByIssuerHashed", true, nullptr, false, true, 10, true},
    {"CompactSomeSerials", true, &kSome, false, false, 10, true},
    {"CompactSomeSerialsHashed", true, &kSome, false, true, -1, true},
    {"FactoryByIssuer", true, nullptr, true, false, -1, true},
    {"CompactOneSection", false, nullptr, false, false, -1, true},
    {"CompactOneSectionSomeSerials", false, &kSome, false, true, -1, true},
    {"FactoryOneSection", false, nullptr, true, false, 10, true},
    {"CompactSomeSerialsScanned", true, &kSome, false, false, -1, false},
    {"CompactSomeSerialsScannedHashed", true, &kSome, false, true, 10, false},
    {"CompactNoIssuersScanned", true, &kNoIssuers, false, false, -1, false},
    {"CompactNoIssuersScannedHashed", true, &kNoIssuers, false, true, -1, false},
    {"CompactOneSectionSomeSerialsScanned", false, &kSome, false, true, -1, false},
};

class CrlLoaderTest : public testing::TestWithParam<LoadCase> {};

TEST_P(CrlLoaderTest, SectionsAnswerAsTheModel) {
  const LoadCase& c = GetParam();
  const OpenSslCrl crl = Crl("Indirect");
  SerialSet some;
  std::vector<unsigned char> bytes;
  for (const std::string& serial : c.only != nullptr ? *c.only : kSome) {
    bool negative = false;
    ASSERT_TRUE(ostrel::crlindex::ParseNormalSerial(serial, bytes, negative));
    some.Insert(bytes.data(), bytes.size(), negative);
  }
  RecordingProgress progress;
  CrlLoadOptions options;
  options.by_issuer = c.by_issuer;
  options.only = c.only != nullptr ? &some : nullptr;
  options.progress = c.progress ? &progress : nullptr;
  options.entry_count = c.entry_count;
  options.hash_signed_bytes = c.hash;
  if (c.factory) {
    options.store_factory = [] {
      return std::make_unique<OstrelSDK::Common::SortedX509CRLEntries>();
    };
  }
  std::vector<CrlSection> sections = ostrel::LoadCrlSections(crl, options);
  ExpectAsModel(sections, Model(c.by_issuer, c.only), !c.factory);
  const int entries = static_cast<int>(std::size(kEntries));
  if (c.progress) {
    EXPECT_EQ(progress.events, ProgressOf(entries, entries, true));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CrlLoaderTest, testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A list without entries: the CRL issuer's section alone, empty.
TEST(CrlLoader, ListWithoutEntriesGivesOneEmptySection) {
  for (const bool factory : {false, true}) {
    SCOPED_TRACE(factory ? "factory" : "compact");
    CrlLoadOptions options;
    if (factory) {
      options.store_factory = [] {
        return std::make_unique<OstrelSDK::Common::MapX509CRLEntries>();
      };
    }
    std::vector<CrlSection> sections = ostrel::LoadCrlSections(Crl("Empty"), options);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].issuer, "");
    EXPECT_FALSE(sections[0].unknown_critical);
    EXPECT_TRUE(sections[0].store->Find("01").Empty());
  }
}

// A malformed entry of a list read lazily from its file stops the load with the list's
// format error after the entries before it; the sink is told of the failure, and the
// loader gives no sections.
TEST(CrlLoader, MalformedEntryFailsTheLoad) {
  char dir[] = "/tmp/crl_loader_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/malformed.crl";
  const std::vector<unsigned char> der = Scenario().Der("MalformedThird");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
  const OpenSslCrl crl = OpenSslCrl::FromFile(path, OpenSslCrl::FileOptions());
  for (const bool factory : {false, true}) {
    SCOPED_TRACE(factory ? "factory" : "compact");
    RecordingProgress progress;
    CrlLoadOptions options;
    options.progress = &progress;
    options.entry_count = 4;
    if (factory) {
      options.store_factory = [] {
        return std::make_unique<OstrelSDK::Common::SortedX509CRLEntries>();
      };
    }
    CrlLoader loader(options);
    int code = 0;
    try {
      loader.Read(crl);
    } catch (const OstrelException& e) {
      code = e.GetException().code;
    }
    EXPECT_EQ(code, OstrelException::CRLFORMAT.code);
    EXPECT_EQ(progress.events, ProgressOf(4, 2, false));
    EXPECT_THROW(loader.Sections(), std::logic_error);
  }
  // So does the scan of a load for a serial after the malformed entry, hashed or not.
  SerialSet some;
  const unsigned char serial[] = {0x04};
  some.Insert(serial, 1, false);
  for (const bool hash : {false, true}) {
    SCOPED_TRACE(hash ? "scanned, hashed" : "scanned");
    CrlLoadOptions options;
    options.only = &some;
    options.hash_signed_bytes = hash;
    CrlLoader loader(options);
    OstrelSDK::Common::testing_util::ExpectThrowsItem(
        [&] { loader.Read(crl); }, OstrelException::CRLFORMAT,
        "[entry 3: the reasonCode extension does not decode]");
    EXPECT_THROW(loader.Sections(), std::logic_error);
  }
  std::remove(path.c_str());
  rmdir(dir);
}

// The scan that only looks gives what the full reading gives (crl_reference.h), on each
// list of the scenario read in memory and from its file, DER and PEM in small blocks: the
// indirect list's entries with their issuers and criticality, a list without entries, and
// the malformed list refused alike.
TEST(CrlLoader, ScansReadAsTheFullReading) {
  char dir[] = "/tmp/crl_loader_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const char* id : {"Indirect", "Empty", "MalformedThird"}) {
    const std::vector<unsigned char> der = Scenario().Der(id);
    const std::string pem = ostrel::EncodePemText(der, "X509 CRL");
    const std::string der_path = std::string(dir) + "/list.der";
    const std::string pem_path = std::string(dir) + "/list.pem";
    std::ofstream(der_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    std::ofstream(pem_path, std::ios::binary) << pem;
    const crl_reference::Result reference = crl_reference::Reference(der);
    EXPECT_EQ(reference.accepted, std::string(id) != "MalformedThird");
    for (const crl_reference::Result& module :
         {crl_reference::Module(der), crl_reference::ModuleFromFile(der_path, 7),
          crl_reference::ModuleFromFile(pem_path, 7)}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(module.scan, "");
      EXPECT_EQ(crl_reference::Difference(reference, module), "");
    }
    std::remove(der_path.c_str());
    std::remove(pem_path.c_str());
  }
  rmdir(dir);
}

// Options that cannot go together are refused before anything is read.
TEST(CrlLoader, FactoryStoresTakeEveryEntryUnhashed) {
  SerialSet some;
  const unsigned char serial[] = {0x01};
  some.Insert(serial, 1, false);
  CrlLoadOptions with_only;
  with_only.only = &some;
  CrlLoadOptions hashed;
  hashed.hash_signed_bytes = true;
  for (CrlLoadOptions* options : {&with_only, &hashed}) {
    options->store_factory = [] {
      return std::make_unique<OstrelSDK::Common::SortedX509CRLEntries>();
    };
    EXPECT_THROW(CrlLoader{*options}, std::invalid_argument);
  }
}

// A SerialSet finds exactly the serials it holds, each at the position whose sign and
// bytes are its own, as a std::set does: among serials that share a length, a first or a
// last byte, or all but the sign, shorter and longer ones, and serials of 512 bytes and
// more.
TEST(SerialSet, FindsExactlyTheSerialsHeld) {
  using Serial = std::pair<bool, std::vector<unsigned char>>;  // negative, bytes
  std::vector<unsigned char> long_serial(600, 0x5A);
  std::vector<unsigned char> long_other_end = long_serial;
  long_other_end.back() = 0x5B;
  std::vector<unsigned char> long_other_start = long_serial;
  long_other_start.front() = 0x01;
  const std::vector<Serial> held = {
      {false, {0x0A, 0x1B}}, {false, {0x0B, 0x1B}}, {true, {0x0A, 0x1B}},
      {false, {0x77}},       {false, long_serial},  {false, {0x0A, 0x1B}},  // held twice
  };
  const std::vector<Serial> others = {{false, {0x0A, 0x1C}},   {false, {0x0C, 0x1B}},
                                      {false, {0x1B}},         {false, {0x0A, 0x1B, 0x1B}},
                                      {true, {0x77}},          {true, {0x0B, 0x1B}},
                                      {false, long_other_end}, {false, long_other_start}};
  SerialSet set;
  for (const Serial& serial : held) {
    set.Insert(serial.second.data(), serial.second.size(), serial.first);
  }
  const std::set<Serial> model(held.begin(), held.end());
  EXPECT_EQ(set.Size(), model.size());
  std::vector<Serial> probes = held;
  probes.insert(probes.end(), others.begin(), others.end());
  for (const Serial& probe : probes) {
    SCOPED_TRACE(std::string(probe.first ? "-" : "+") + std::to_string(probe.second.size()) +
                 " bytes, first " + std::to_string(probe.second.front()) + ", last " +
                 std::to_string(probe.second.back()));
    const std::size_t at = set.Find(probe.second.data(), probe.second.size(), probe.first);
    ASSERT_EQ(at != SerialSet::kNone, model.count(probe) == 1);
    if (at == SerialSet::kNone) continue;
    EXPECT_EQ(set.Negative(at), probe.first);
    EXPECT_EQ(set.Bytes(at), std::string(probe.second.begin(), probe.second.end()));
  }
}

}  // namespace
