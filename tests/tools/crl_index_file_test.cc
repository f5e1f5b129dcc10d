// The index file: written and read back whole; refused, naming the file, when truncated,
// corrupt, foreign, of another version or byte order; written so that a failure leaves
// the old file; and its checksum against a reference.

#include "crlindex/crl_index_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "crlindex/compact_store.h"
#include "crlindex/index_format.h"
#include "fileio/atomic_output.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ostrel::crlindex::CompactX509CRLEntries;
using ostrel::crlindex::CrlIndexFile;
using ostrel::crlindex::CrlIndexInfo;
using ostrel::crlindex::CrlIndexSection;
using ostrel::crlindex::RawEntry;
using ostrel::crlindex::SerialKey;
using ostrel::fileio::OutputError;
using ostrel::fileio::OutputProblem;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509CRLEntry;
namespace format = ostrel::crlindex::format;

// A file that cannot be opened comes back as empty bytes, not as an error, so a comparison means
// something only when the path is known to have been written.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A directory that cannot be opened gives an empty list. The names are sorted because readdir
// promises no order and callers compare the list with an expected one. Subdirectories are listed
// too, by name, but not entered.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The code of what f throws and its message; code 0 when it throws nothing.
struct Thrown {
  int code = 0;
  std::string message;
};

// Only OstrelException is turned into a result; another kind of exception passes through and fails
// the test. An ASSERT inside f leaves f alone, so the calling test goes on after it.
Thrown Catch(const std::function<void()>& f) {
  try {
    f();
  } catch (const OstrelException& e) {
    return {e.GetException().code, e.GetException().message};
  }
  return {};
}

CrlIndexInfo SampleInfo() {
  CrlIndexInfo info;
  for (std::size_t i = 0; i < info.crl_sha256.size(); ++i) {
    info.crl_sha256[i] = static_cast<unsigned char>(i * 7 + 1);
  }
  info.issuer = {0x30, 0x0D, 0x31, 0x0B, 0x30, 0x09, 0x06, 0x03,
                 0x55, 0x04, 0x03, 0x0C, 0x02, 'C',  'A'};
  info.has_authority_key_id = true;
  info.authority_key_id = {1, 2, 3, 4, 5};
  info.has_idp = true;
  info.idp = {0x30, 0x03, 0x81, 0x01, 0xFF};
  info.only_user = true;
  info.indirect = true;
  info.reasons = 0x06;
  info.this_update = 1735689600;
  info.has_next_update = true;
  info.next_update = 4102444800;
  info.has_crl_number = true;
  info.crl_number = {0x01, 0x00};
  info.delta = true;
  info.base_crl_number = {0x7F};
  info.signer = Bytes(300, 0xAB);
  // A critical CRL number 0x0100 and a non-critical IDP, as the CRL holds them.
  info.extensions = {0x30, 0x1B, 0x30, 0x0C, 0x06, 0x03, 0x55, 0x1D, 0x14, 0x01,
                     0x01, 0xFF, 0x04, 0x04, 0x02, 0x02, 0x01, 0x00, 0x30, 0x09,
                     0x06, 0x03, 0x55, 0x1D, 0x1C, 0x04, 0x02, 0x30, 0x00};
  return info;
}

// Each test gets a fixture of its own, with a fresh directory and two empty stores. A test either
// fills the stores through WriteSample or adds to them itself, and in both cases AddFinal must
// come before the write.
class CrlIndexFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/crl_index_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // rmdir works only on an empty directory, so the files go first. This reaches one level down:
    // a test that makes a subdirectory must empty it itself. If SetUp failed, dir is empty,
    // nothing is listed and nothing is removed.
    for (const std::string& name : FilesIn(dir)) std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }

  // Two sections: the CRL issuer's entries (several lengths, both signs, wide and narrow
  // times) and a certificate issuer's.
  void FillStores(std::size_t count) {
    // Seeded with the count, so the same count gives the same entries in every run, and offsets
    // that hold for a sample once go on holding.
    std::mt19937_64 rng(count);
    for (std::size_t i = 0; i < count; ++i) {
      // Lengths run from 1 to 20 bytes. The short ones are bound to repeat in a large sample,
      // which is why the tests compare with the stores' Size() and not with count.
      Bytes b(1 + rng() % 20);
      for (unsigned char& x : b) x = static_cast<unsigned char>(rng());
      // Every fiftieth entry, the first included, takes any 64-bit value as its time, negative
      // ones among them. The rest lie close together: entry 7 gets 1700000007.
      const std::int64_t when = i % 50 == 0 ? static_cast<std::int64_t>(rng())
                                            : 1700000000 + static_cast<std::int64_t>(i);
      own.AddRaw(b.data(), b.size(), i % 3 == 0, when, static_cast<std::int32_t>(i % 11),
                 static_cast<std::uint8_t>(i % 4));
      // The same serial bytes go into both stores with different answers, so a lookup in the wrong
      // section shows. Entry 4 has time 1700000004, reason 4 and flags 0 in own, but time
      // 1600000000, reason 1 and flags 1 in other.
      if (i % 4 == 0) other.AddRaw(b.data(), b.size(), false, 1600000000, 1, 1);
    }
    own.AddFinal();
    other.AddFinal();
  }
  std::vector<CrlIndexSection> Sections() const {
    // The sections point at the fixture's stores and do not copy them. The empty issuer stands for
    // the CRL issuer's own entries, and the other one is the key that SectionFor is later asked
    // for.
    return {{{}, &own}, {{0x30, 0x03, 0xA4, 0x01, 0x00}, &other}};
  }
  // Call it once in a test: a second call would add more entries to the same two stores, which
  // have already been finished.
  std::string WriteSample(std::size_t count, const std::string& name = "crl.idx") {
    FillStores(count);
    const std::string path = Path(name);
    ostrel::crlindex::WriteCrlIndex(path, SampleInfo(), Sections());
    return path;
  }
  // Every entry of store is found alike in section.
  static void ExpectSameEntries(const CompactX509CRLEntries& store,
                                const ostrel::crlindex::MappedX509CRLEntries& section) {
    // Equal sizes together with the lookups below also show that the section holds nothing beyond
    // the store's entries.
    EXPECT_EQ(section.Size(), store.Size());
    std::size_t checked = 0;
    store.ForEach([&](const SerialKey& key, const RawEntry& want) {
      const RawEntry got = section.FindRaw(key);
      // This ASSERT leaves only the lambda, for this one entry; the walk goes on, and the count
      // compared at the end comes out short.
      ASSERT_TRUE(got.found);
      EXPECT_EQ(got.seconds, want.seconds);
      EXPECT_EQ(got.reason, want.reason);
      EXPECT_EQ(got.flags, want.flags);
      ++checked;
    });
    // Catches a ForEach that visits too few entries, which would otherwise let the comparison pass
    // without having compared them.
    EXPECT_EQ(checked, store.Size());
  }

  std::string dir;
  CompactX509CRLEntries own;
  CompactX509CRLEntries other;
};

TEST_F(CrlIndexFileTest, RoundTripsHeaderAndSections) {
  const std::string path = WriteSample(5000);
  CrlIndexFile index(path);
  EXPECT_EQ(index.Name(), path);
  EXPECT_TRUE(index.Info() == SampleInfo());
  EXPECT_EQ(index.EntryCount(), own.Size() + other.Size());
  ASSERT_EQ(index.SectionCount(), 2u);
  EXPECT_TRUE(index.SectionIssuer(0).empty());
  EXPECT_EQ(index.SectionIssuer(1), (Bytes{0x30, 0x03, 0xA4, 0x01, 0x00}));
  ExpectSameEntries(own, index.Section(0));
  ExpectSameEntries(other, index.Section(1));
  std::uint8_t own_flags = 0;
  own.ForEach([&](const SerialKey&, const RawEntry& entry) { own_flags |= entry.flags; });
  EXPECT_EQ(index.Section(0).Flags(), own_flags);
  EXPECT_EQ(index.Section(1).Flags(), ostrel::crlindex::EntryFlags::kCertificateIssuer);
  EXPECT_EQ(index.SectionFor({0x30, 0x03, 0xA4, 0x01, 0x00}), &index.Section(1));
  EXPECT_EQ(index.SectionFor({0x30}), nullptr);
  // Through the interface too, misses included, exactly as the store in memory.
  std::mt19937_64 rng(1);
  std::vector<std::string> queries;
  own.ForEach([&](const SerialKey& key, const RawEntry&) {
    queries.push_back(ostrel::crlindex::NormalSerialText(key.bytes, key.length, key.negative));
  });
  for (int i = 0; i < 500; ++i) queries.push_back(std::to_string(rng()));
  for (const std::string& q : queries) {
    const X509CRLEntry want = own.Find(q);
    const X509CRLEntry got = index.Section(0).Find(q);
    ASSERT_EQ(got.serialNumber, want.serialNumber) << q;
    EXPECT_EQ(got.reasonCode, want.reasonCode);
    EXPECT_TRUE(got.revocationDate == want.revocationDate);
  }
  // No temporary file left beside it.
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"crl.idx"});
  // An open index's sections written again make the same file.
  const std::string again = Path("again.idx");
  ostrel::crlindex::WriteCrlIndex(
      again, index.Info(),
      {{index.SectionIssuer(0), &index.Section(0)}, {index.SectionIssuer(1), &index.Section(1)}});
  EXPECT_EQ(ReadFile(again), ReadFile(path));
}

// Serials that share their first eight bytes (the prefix the tree searches by), in runs
// long and short, beside serials that share them with no other, in one table; and a
// table whose serials all share them (kept once as its common bytes). Added out of order,
// some twice (the later entry stands), written and reopened: every serial is found with
// its time and reason, and serials of the same prefix, or the same tail under another
// prefix, that were not added are absent.
TEST_F(CrlIndexFileTest, SerialsSharingTheirFirstEightBytesAreFoundApart) {
  struct Want {
    std::int64_t seconds;
    std::int32_t reason;
  };
  std::map<Bytes, Want> model;
  std::mt19937_64 rng(8);
  const auto random_bytes = [&](Bytes& b, std::size_t from) {
    for (std::size_t i = from; i < b.size(); ++i) b[i] = static_cast<unsigned char>(rng());
  };
  std::vector<Bytes> serials;
  // In the mixed table (16 bytes): runs of 1 to 400 serials under one prefix, then
  // serials each under a prefix of its own.
  for (const std::size_t run : {400, 40, 17, 16, 2, 1}) {
    Bytes prefix(16);
    random_bytes(prefix, 0);
    for (std::size_t i = 0; i < run; ++i) {
      Bytes serial = prefix;
      random_bytes(serial, 8);
      serials.push_back(serial);
    }
  }
  for (int i = 0; i < 300; ++i) {
    Bytes serial(16);
    random_bytes(serial, 0);
    serials.push_back(serial);
  }
  // A table of 20-byte serials all under one prefix.
  Bytes shared(20);
  random_bytes(shared, 0);
  for (int i = 0; i < 200; ++i) {
    Bytes serial = shared;
    random_bytes(serial, 8);
    serials.push_back(serial);
  }
  std::shuffle(serials.begin(), serials.end(), rng);
  CompactX509CRLEntries store;
  for (std::size_t i = 0; i < serials.size(); ++i) {
    // A tenth added twice, the first time with another time and reason. Times far apart
    // in one table (eight-byte offsets), close in the other (four).
    const Bytes& serial = serials[i];
    const bool wide = serial.size() == 16;
    const std::int64_t when = wide ? static_cast<std::int64_t>(rng() >> 1) - (std::int64_t{1} << 62)
                                   : 1700000000 + static_cast<std::int64_t>(i);
    const auto reason = static_cast<std::int32_t>(i % 11);
    if (i % 10 == 0) store.AddRaw(serial.data(), serial.size(), false, when - 1, 6, 0);
    model[serial] = Want{when, reason};
  }
  for (std::size_t i = 0; i < serials.size(); ++i) {
    const Bytes& serial = serials[i];
    store.AddRaw(serial.data(), serial.size(), false, model[serial].seconds, model[serial].reason,
                 0);
  }
  store.AddFinal();
  const std::string path = Path("shared.idx");
  ostrel::crlindex::WriteCrlIndex(path, SampleInfo(), {{{}, &store}});
  CrlIndexFile index(path);
  ASSERT_EQ(index.SectionCount(), 1u);
  const ostrel::crlindex::MappedX509CRLEntries& section = index.Section(0);
  EXPECT_EQ(section.Size(), model.size());
  for (const auto& [serial, want] : model) {
    const RawEntry got = section.FindRaw(serial.data(), serial.size(), false);
    ASSERT_TRUE(got.found) << ostrel::crlindex::NormalSerialText(serial.data(), serial.size(),
                                                                 false);
    EXPECT_EQ(got.seconds, want.seconds);
    EXPECT_EQ(got.reason, want.reason);
    EXPECT_FALSE(section.FindRaw(serial.data(), serial.size(), true).found);
  }
  // Not added: each serial's last byte changed, its tail under the next prefix, and the
  // lowest and highest serials of its length.
  for (const auto& [serial, want] : model) {
    Bytes other = serial;
    other.back() = static_cast<unsigned char>(other.back() + 1);
    Bytes moved = serial;
    moved[7] = static_cast<unsigned char>(moved[7] + 1);
    for (const Bytes& b : {other, moved, Bytes(serial.size(), 0x00), Bytes(serial.size(), 0xFF)}) {
      if (model.count(b) != 0) continue;
      EXPECT_FALSE(section.FindRaw(b.data(), b.size(), false).found)
          << ostrel::crlindex::NormalSerialText(b.data(), b.size(), false);
    }
  }
}

// Each section's record shows the flags its entries carry, so that opening needs no pass
// over them; an entry found that carries a flag its record does not show is refused.
TEST_F(CrlIndexFileTest, SectionFlagsShowWhatTheEntriesCarry) {
  using ostrel::crlindex::EntryFlags;
  const struct {
    const char* name;
    std::vector<std::uint8_t> entry_flags;  // one entry each, serials 1, 2, ...
    std::uint8_t section;
  } cases[] = {
      {"NoEntries", {}, 0},
      {"NoFlags", {0, 0, 0}, 0},
      {"CertificateIssuer", {0, EntryFlags::kCertificateIssuer, 0}, EntryFlags::kCertificateIssuer},
      {"UnknownCriticalLast", {0, 0, EntryFlags::kUnknownCritical}, EntryFlags::kUnknownCritical},
      {"Both",
       {EntryFlags::kUnknownCritical, EntryFlags::kCertificateIssuer},
       EntryFlags::kCertificateIssuer | EntryFlags::kUnknownCritical},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompactX509CRLEntries store;
    for (std::size_t i = 0; i < c.entry_flags.size(); ++i) {
      const unsigned char serial[] = {static_cast<unsigned char>(i + 1)};
      store.AddRaw(serial, 1, false, 1700000000, 1, c.entry_flags[i]);
    }
    store.AddFinal();
    own.AddFinal();  // empty
    const std::string path = Path("flags.idx");
    ostrel::crlindex::WriteCrlIndex(path, SampleInfo(), {{{}, &store}, {{0x30, 0x00}, &own}});
    CrlIndexFile index(path);
    EXPECT_EQ(index.Section(0).Flags(), c.section);
    EXPECT_EQ(index.Section(1).Flags(), 0);
    for (std::size_t i = 0; i < c.entry_flags.size(); ++i) {
      EXPECT_FALSE(index.Section(0).Find("0" + std::to_string(i + 1)).Empty());
    }

    // The same file with the record's flags cleared (checksum made to fit): it opens, and
    // any entry found with a flag is refused, the others answer.
    Bytes bytes = ReadFile(path);
    std::uint64_t sections_at = 0;
    std::memcpy(&sections_at, &bytes[format::kSectionsAt], 8);
    bytes[sections_at + 40] = 0;
    const std::uint32_t sum = format::FileChecksum(bytes.data(), bytes.size());
    std::memcpy(&bytes[format::kChecksumAt], &sum, 4);
    CrlIndexFile cleared(bytes.data(), bytes.size(), "cleared");
    EXPECT_EQ(cleared.Section(0).Flags(), 0);
    for (std::size_t i = 0; i < c.entry_flags.size(); ++i) {
      const std::string serial = "0" + std::to_string(i + 1);
      const Thrown t = Catch([&] { cleared.Section(0).Find(serial); });
      EXPECT_EQ(t.code, c.entry_flags[i] == 0 ? 0 : OstrelException::CRLFORMAT.code) << serial;
      if (t.code != 0) {
        EXPECT_NE(t.message.find("cleared: corrupt"), std::string::npos) << t.message;
      }
    }
  }
}

TEST_F(CrlIndexFileTest, EmptyStoresAndNoSectionsRoundTrip) {
  own.AddFinal();
  CrlIndexInfo info;  // nothing optional present
  const std::string path = Path("empty.idx");
  // No sections at all is a different file from one section without entries, which is written
  // below; both have to open.
  ostrel::crlindex::WriteCrlIndex(path, info, {});
  CrlIndexFile none(path);
  EXPECT_EQ(none.SectionCount(), 0u);
  EXPECT_TRUE(none.Info() == info);
  // The same path is written again while none is still open on the earlier file.
  ostrel::crlindex::WriteCrlIndex(path, info, {{{}, &own}});
  CrlIndexFile one(path);
  ASSERT_EQ(one.SectionCount(), 1u);
  EXPECT_EQ(one.EntryCount(), 0u);
  EXPECT_TRUE(one.Section(0).Find("01").Empty());
}

TEST_F(CrlIndexFileTest, SectionsAreReadOnly) {
  CrlIndexFile index(WriteSample(10));
  auto& section = index.Section(0);
  const int unsupported = OstrelException::UNSPPORTOP.code;
  // The section shares the store's interface, so the calls that would change it compile; they have
  // to throw rather than do nothing silently.
  EXPECT_EQ(Catch([&] { section.Add(X509CRLEntry()); }).code, unsupported);
  EXPECT_EQ(Catch([&] { section.AddFinal(); }).code, unsupported);
  EXPECT_EQ(Catch([&] { section.Clear(); }).code, unsupported);
  ExpectSameEntries(own, section);  // still all there
}

// Rewriting replaces the old index whole; a write that fails leaves it as it was and no
// temporary file behind.
TEST_F(CrlIndexFileTest, RewritesReplaceAndFailuresLeaveTheOldFile) {
  const std::string path = WriteSample(100);
  const Bytes first = ReadFile(path);
  CompactX509CRLEntries fresh;
  const unsigned char serial[] = {0x42};
  fresh.AddRaw(serial, 1, false, 5, 1, 0);
  fresh.AddFinal();
  ostrel::crlindex::WriteCrlIndex(path, CrlIndexInfo(), {{{}, &fresh}});
  {
    CrlIndexFile index(path);
    EXPECT_EQ(index.EntryCount(), 1u);
    EXPECT_TRUE(index.Section(0).FindNormal("42").found);
  }
  WriteFile(path, first);
  CompactX509CRLEntries aside;
  X509CRLEntry odd;
  odd.serialNumber = "abc";
  aside.Add(odd);
  aside.AddFinal();
  CompactX509CRLEntries pending;
  pending.AddRaw(serial, 1, false, 5, 1, 0);
  const struct {
    const char* name;
    std::vector<CrlIndexSection> sections;
    int code;
  } failures[] = {
      {"NullStore", {{{}, nullptr}}, OstrelException::UNSPPORTOP.code},
      {"EntriesAside", {{{}, &aside}}, OstrelException::UNSPPORTOP.code},
      {"NotLaidOut", {{{}, &pending}}, OstrelException::UNSPPORTOP.code},
      {"RepeatedIssuer", {{{1}, &fresh}, {{1}, &fresh}}, OstrelException::UNSPPORTOP.code},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(
        Catch([&] { ostrel::crlindex::WriteCrlIndex(path, CrlIndexInfo(), f.sections); }).code,
        f.code);
    EXPECT_EQ(ReadFile(path), first);
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"crl.idx"});
  }
  // The writer's errors, naming the index: a missing directory, and one that cannot be
  // written (not for root, who may write anywhere).
  const auto output_error = [](const std::string& target) {
    try {
      ostrel::crlindex::WriteCrlIndex(target, CrlIndexInfo(), {});
    } catch (const OutputError& e) {
      EXPECT_EQ(e.Name(), target);
      return e.Problem();
    }
    ADD_FAILURE() << target << " was written";
    return OutputProblem::kCannotOpen;
  };
  EXPECT_EQ(output_error(Path("no/such/dir.idx")), OutputProblem::kCannotWrite);
  if (geteuid() != 0) {
    const std::string locked = Path("locked");
    mkdir(locked.c_str(), 0500);
    EXPECT_EQ(output_error(locked + "/x.idx"), OutputProblem::kNotWritable);
    rmdir(locked.c_str());
  }
}

// Every cut of a small index, and every byte changed (each bit of it, in turn), is a
// CRLFORMAT error naming the file: the checksum covers all of it.
TEST_F(CrlIndexFileTest, TruncatedOrChangedFilesAreRefused) {
  // Six entries keep the file small, since the loops below copy and check the whole of it several
  // times for each of its bytes.
  const std::string path = WriteSample(6);
  const Bytes good = ReadFile(path);
  ASSERT_GT(good.size(), format::kHeaderSize);
  const std::string bad = Path("bad.idx");
  // The bytes are tried from memory in every case, and through a real file only when as_file is
  // set, which saves thousands of file writes. The file's name is checked in the message only
  // there.
  const auto expect_refused = [&](const Bytes& bytes, const std::string& what, bool as_file) {
    if (as_file) {
      WriteFile(bad, bytes);
      const Thrown t = Catch([&] { CrlIndexFile index(bad); });
      EXPECT_EQ(t.code, OstrelException::CRLFORMAT.code) << what;
      EXPECT_NE(t.message.find(bad), std::string::npos) << what << ": " << t.message;
    }
    // The same bytes from memory.
    const Thrown m = Catch([&] { CrlIndexFile index(bytes.data(), bytes.size(), "memory"); });
    EXPECT_EQ(m.code, OstrelException::CRLFORMAT.code) << what;
  };
  // Cuts run from an empty file to one byte short of the whole. Every sixteenth length goes
  // through a file, and so do all the lengths in the first quarter of the header.
  for (std::size_t n = 0; n < good.size(); ++n) {
    expect_refused(Bytes(good.begin(), good.begin() + static_cast<long>(n)),
                   "cut at " + std::to_string(n), n % 16 == 0 || n < format::kHeaderSize / 4);
  }
  // Extra bytes are refused as missing ones are: the size has to be exactly right.
  Bytes longer = good;
  longer.push_back(0);
  expect_refused(longer, "one byte more", true);
  for (std::size_t at = 0; at < good.size(); ++at) {
    // Bits 0, 3 and 6 are flipped, with masks 1, 8 and 64. The exclusive or makes sure that the
    // byte really differs from the good one.
    for (int bit = 0; bit < 8; bit += 3) {
      Bytes changed = good;
      changed[at] = static_cast<unsigned char>(changed[at] ^ (1 << bit));
      expect_refused(changed, "bit " + std::to_string(bit) + " of byte " + std::to_string(at),
                     at % 97 == 0);
    }
  }
}

// Files whose checksum was made to fit but whose structure is wrong, as a hand-made or
// fuzzed file might be: each is refused by the check named, never read out of bounds.
TEST_F(CrlIndexFileTest, StructuralDamageIsRefusedEvenWithAGoodChecksum) {
  const std::string path = WriteSample(2000);
  const Bytes good = ReadFile(path);
  std::uint64_t sections_at = 0;
  std::memcpy(&sections_at, &good[format::kSectionsAt], 8);
  std::uint64_t tables_at = 0;
  std::memcpy(&tables_at, &good[sections_at + 32], 8);
  std::uint64_t first_count = 0;
  std::uint64_t first_prefixes = 0;
  std::uint32_t first_length = 0;
  std::memcpy(&first_count, &good[tables_at + 8], 8);
  std::memcpy(&first_prefixes, &good[tables_at + 24], 8);
  std::memcpy(&first_length, &good[tables_at + 4], 4);
  std::uint64_t first_index = 0;
  std::memcpy(&first_index, &good[tables_at + 32], 8);
  // The first table has padding after its prefixes and one level of index above them.
  ASSERT_NE(first_count % 16, 0u);
  ASSERT_GT(first_count, 16u);
  ASSERT_LT(first_length, 8u);        // so that its prefixes have unused low bytes
  ASSERT_EQ(good[tables_at + 1], 4);  // its times as four-byte offsets from a base
  const std::uint64_t huge = ~std::uint64_t{0} / 2;
  struct Damage {
    const char* name;
    std::size_t at;
    int size;  // bytes written
    std::uint64_t value;
    const char* says;
  };
  const Damage damages[] = {
      {"BlobOutside", format::kBlobsAt + 8, 8, huge, "issuer outside the file"},
      {"BlobOffsetOutside", format::kBlobsAt + 16 * 5, 8, good.size() + 1, "signer certificate"},
      {"SectionCountHuge", format::kSectionCountAt, 8, huge, "corrupt section table"},
      {"SectionTableOutside", format::kSectionsAt, 8, good.size(), "corrupt section table"},
      {"HeaderSize", format::kHeaderSizeAt, 4, 128, "corrupt header (size)"},
      {"UnknownFlag", format::kFlagsAt, 4, 1u << 20, "flags"},
      {"Reserved", format::kHeaderSize - 1, 1, 1, "reserved"},
      {"EntryCount", format::kEntryCountAt, 8, 1, "entry count"},
      {"SectionEntryCount", sections_at + 16, 8, 3, "does not match its tables"},
      {"TableCountHuge", sections_at + 24, 8, huge, "table records"},
      {"SectionFlagUnknown", sections_at + 40, 8, 4, "corrupt flags"},
      {"SectionFlagHigh", sections_at + 47, 1, 1, "corrupt flags"},
      {"ExtensionsOutside", format::kBlobsAt + 16 * 6 + 8, 8, huge, "CRL extensions"},
      {"TableWidth", tables_at + 1, 1, 5, "corrupt record"},
      {"TableSign", tables_at, 1, 2, "corrupt record"},
      {"TableLengthZero", tables_at + 4, 4, 0, "corrupt record"},
      {"TableCountHuge2", tables_at + 8, 8, huge, "beyond the file"},
      {"PrefixesOutside", tables_at + 24, 8, good.size() - 8, "outside the file"},
      {"PrefixesMisaligned", tables_at + 24, 8, 257, "misaligned"},
      {"IndexOutside", tables_at + 32, 8, huge, "outside the file"},
      {"IndexMisaligned", tables_at + 32, 8, 9, "misaligned"},
      {"RecordsOutside", tables_at + 40, 8, huge, "outside the file"},
      {"RecordsPastTheEnd", tables_at + 40, 8, good.size() - 8, "outside the file"},
      {"CommonOutside", tables_at + 48, 8, huge, "outside the file"},
      {"CommonLongerThanSerial", tables_at + 56, 4, first_length + 1, "corrupt record"},
      {"TableReserved", tables_at + 60, 4, 1, "corrupt record"},
      // A base from which four-byte offsets would carry past the last second.
      {"SecondsBaseAtTheEnd", tables_at + 16, 8, huge - 5, "corrupt record"},
      {"TableReservedLast", tables_at + 79, 1, 1, "corrupt record"},
      {"TableEmpty", tables_at + 8, 8, 0, "entry count"},
      {"PrefixPadding", first_prefixes + first_count * 8, 8, 0, "padding"},
      {"PrefixesOutOfOrder", first_prefixes, 8, ~std::uint64_t{0} - 1, "out of order"},
      {"IndexLevelMismatch", first_index + 8, 8, 0, "out of order"},
      {"PrefixBitsPastTheSerial", first_prefixes, 1, 1, "out of order"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    Bytes bytes = good;
    std::memcpy(&bytes[d.at], &d.value, static_cast<std::size_t>(d.size));
    const std::uint32_t sum = format::FileChecksum(bytes.data(), bytes.size());
    std::memcpy(&bytes[format::kChecksumAt], &sum, 4);
    const Thrown t = Catch([&] { CrlIndexFile index(bytes.data(), bytes.size(), "damaged"); });
    EXPECT_EQ(t.code, OstrelException::CRLFORMAT.code);
    EXPECT_NE(t.message.find(d.says), std::string::npos) << t.message;
    EXPECT_NE(t.message.find("damaged"), std::string::npos) << t.message;
  }
}

// Another kind of file, another version or byte order: refused with what it is.
TEST_F(CrlIndexFileTest, ForeignFilesAreRefused) {
  const Bytes good = ReadFile(WriteSample(6));
  Bytes newer = good;
  const std::uint32_t newer_version = CrlIndexFile::kVersion + 1;
  std::memcpy(&newer[format::kVersionAt], &newer_version, 4);
  // An index of the first format, which recorded no extensions nor section flags.
  Bytes old = good;
  const std::uint32_t old_version = 1;
  std::memcpy(&old[format::kVersionAt], &old_version, 4);
  const std::string newer_says =
      "format version " + std::to_string(newer_version) + ", this tool reads version " +
      std::to_string(CrlIndexFile::kVersion) + "; make the index again with ostrel crl index";
  const std::string old_says = "format version 1, this tool reads version " +
                               std::to_string(CrlIndexFile::kVersion) +
                               "; make the index again with ostrel crl index";
  Bytes other_order = good;
  const std::uint32_t swapped = __builtin_bswap32(format::kByteOrderMark);
  std::memcpy(&other_order[format::kByteOrderAt], &swapped, 4);
  Bytes pem(good.size(), 'A');
  const std::string armour = "-----BEGIN X509 CRL-----\n";
  std::copy(armour.begin(), armour.end(), pem.begin());
  Bytes der_crl = {0x30, 0x82, 0x01, 0x00};
  der_crl.resize(300, 0x02);
  const struct {
    const char* name;
    Bytes bytes;
    std::string says;
  } cases[] = {
      {"Empty", {}, "not an index file"},
      {"Short", {'O', 'S', 'T'}, "not an index file"},
      {"MagicOnly", Bytes(format::kMagic, format::kMagic + 8), "truncated"},
      {"Pem", pem, "not an index file"},
      {"DerCrl", der_crl, "not an index file"},
      {"Zeros", Bytes(4096, 0), "not an index file"},
      {"NewerVersion", newer, newer_says},
      {"OldVersion", old, old_says},
      {"OtherByteOrder", other_order, "other byte order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    WriteFile(path, c.bytes);
    const Thrown t = Catch([&] { CrlIndexFile index(path); });
    EXPECT_EQ(t.code, OstrelException::CRLFORMAT.code);
    EXPECT_NE(t.message.find(c.says), std::string::npos) << t.message;
    EXPECT_NE(t.message.find(path), std::string::npos) << t.message;
  }
  const Thrown missing = Catch([&] { CrlIndexFile index(Path("missing.idx")); });
  EXPECT_EQ(missing.code, OstrelException::OPENFILE.code);
  EXPECT_NE(missing.message.find("missing.idx"), std::string::npos);
  EXPECT_EQ(Catch([&] { CrlIndexFile index(dir); }).code, OstrelException::OPENFILE.code);
  EXPECT_EQ(Catch([&] { CrlIndexFile index("/dev/null"); }).code, OstrelException::CRLFORMAT.code);
}

// The fuzz target's seeds are valid indexes of this format that reach every part of the
// reader: several sections, section flags, the CRL's extensions, levels of index.
TEST(IndexSeeds, OpenAndCoverTheFormat) {
  // The build has to define this macro as the path of the seed directory.
  const std::string dir = OSTREL_INDEX_SEEDS;
  const std::vector<std::string> names = FilesIn(dir);
  // FilesIn gives an empty list for a wrong path, so this catches a misplaced directory before the
  // loop passes over nothing.
  ASSERT_FALSE(names.empty());
  // The four marks are gathered over all the seeds together; no single seed has to show every part
  // of the format.
  bool sections = false;
  bool flags = false;
  bool extensions = false;
  bool levels = false;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Thrown t = Catch([&] {
      CrlIndexFile index(dir + "/" + name);
      sections = sections || index.SectionCount() > 1;
      extensions = extensions || !index.Info().extensions.empty();
      for (std::size_t i = 0; i < index.SectionCount(); ++i) {
        flags = flags || index.Section(i).Flags() != 0;
        for (const auto& table : index.Section(i).Tables()) {
          // A table with more entries than the fan-out needs at least one level of index above its
          // prefixes.
          levels = levels || table.count > ostrel::crlindex::internal::kFanout;
        }
      }
    });
    EXPECT_EQ(t.code, 0) << t.message;
  }
  EXPECT_TRUE(sections && flags && extensions && levels);
}

TEST(IndexChecksum, MatchesTheReferenceAndThePortableCode) {
  const std::string check = "123456789";
  const auto* digits = reinterpret_cast<const unsigned char*>(check.data());
  // 0xE3069283 is the published check value of CRC-32C for these nine digits. It ties both
  // functions to the standard and not merely to each other.
  EXPECT_EQ(format::Crc32c(digits, check.size()), 0xE3069283u);
  EXPECT_EQ(format::Crc32cPortable(digits, check.size()), 0xE3069283u);
  EXPECT_EQ(format::Crc32c(nullptr, 0), 0u);
  std::mt19937_64 rng(3);
  Bytes data(1000);
  for (unsigned char& b : data) b = static_cast<unsigned char>(rng());
  for (std::size_t start = 0; start < 9; ++start) {
    // Lengths go up one by one to 8 and then in growing steps: 10, 12, 14, 16, 19. With nine
    // starts, each alignment to eight bytes meets short inputs and odd tails.
    for (std::size_t n = 0; start + n <= 200; n += 1 + n / 8) {
      const unsigned char* p = data.data() + start;
      const std::uint32_t whole = format::Crc32cPortable(p, n);
      EXPECT_EQ(format::Crc32c(p, n), whole) << start << " " << n;
      // In two parts, continued.
      const std::size_t half = n / 2;
      // The third argument is the checksum so far. For n = 19 the first 9 bytes are summed and the
      // other 10 continued from there, which must equal the sum taken in one go.
      EXPECT_EQ(format::Crc32c(p + half, n - half, format::Crc32c(p, half)), whole);
    }
  }
  // Lengths around and far past the one where the fast code splits its input in three
  // (48 KiB), at every alignment, whole and in parts.
  Bytes big(300000);
  for (unsigned char& b : big) b = static_cast<unsigned char>(rng());
  // One byte below 49152, exactly that and one above, then 49159 for a tail of seven bytes. The
  // longest, 299990, still fits in the buffer at the last start, 6.
  for (std::size_t n : {std::size_t{49151}, std::size_t{49152}, std::size_t{49153},
                        std::size_t{49159}, std::size_t{65536}, std::size_t{299990}}) {
    for (std::size_t start = 0; start < 9; start += 3) {
      const unsigned char* p = big.data() + start;
      const std::uint32_t whole = format::Crc32cPortable(p, n);
      EXPECT_EQ(format::Crc32c(p, n), whole) << start << " " << n;
      // An uneven cut gives the two parts different paths: 65536 from start 0 splits into 13107
      // and 52429 bytes, one below the 48 KiB mark and one above it. For 299990 both parts lie
      // above.
      const std::size_t cut = n / 5 + start;
      EXPECT_EQ(format::Crc32c(p + cut, n - cut, format::Crc32c(p, cut)), whole) << n;
      // The fast code carries on from a sum begun by the portable code, so the running value must
      // mean the same in both.
      EXPECT_EQ(format::Crc32c(p + cut, n - cut, format::Crc32cPortable(p, cut)), whole) << n;
    }
  }
}

}  // namespace
