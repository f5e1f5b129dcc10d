// The guarded mapping: a file cut short while another thread reads it gives zeros and a
// mark, never SIGBUS; a fault outside the mappings keeps its default action; and reads
// into memory stop as soon as a limit is passed, on pipes too.

#include "openssl/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Revocation.h"
#include "openssl/crl_reader.h"
#include "openssl/entry_scan.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "test_util.h"

namespace {

using ostrel::MappedFile;
using ostrel::ReadLimits;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::testing_util::CatchOstrel;

constexpr std::size_t kMiB = std::size_t{1} << 20;

class MappedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_mapped_file_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    signal(SIGPIPE, SIG_IGN);  // a writer whose reader gave up gets EPIPE instead
    // Death tests run in a new process of their own (threads run here).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }

  std::filesystem::path dir_;
};

std::string DetailOf(const OstrelException& e) { return e.GetException().message; }

// Reads the first half of file in another thread, which then waits until change has been
// done to the file, and reads its last byte and then all of them again: their sum.
unsigned long long SumAfterChange(const MappedFile& file, const std::function<void()>& change) {
  std::mutex mutex;
  std::condition_variable turn;
  bool halfway = false;
  bool changed = false;
  unsigned long long after = 0;
  std::thread reader([&] {
    const std::size_t half = file.size() / 2;
    volatile unsigned long long sum = 0;
    for (std::size_t i = 0; i < half; ++i) sum = sum + file.data()[i];
    {
      std::unique_lock<std::mutex> lock(mutex);
      halfway = true;
      turn.notify_all();
      turn.wait(lock, [&] { return changed; });
    }
    after = file.data()[file.size() - 1];
    for (std::size_t i = 0; i < file.size(); ++i) after += file.data()[i];
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    turn.wait(lock, [&] { return halfway; });
    change();
    changed = true;
    turn.notify_all();
  }
  reader.join();
  return after;
}

TEST_F(MappedFileTest, AFileCutWhileReadReadsAsZerosAndSaysSo) {
  const struct {
    const char* name;
    std::size_t keep;  // the size the file is cut to
  } cases[] = {{"CutToNothing", 0}, {"CutToAPage", 4096}, {"CutToThreeQuarters", 3 * kMiB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, std::string(4 * kMiB, '\x5A'));
    const MappedFile file(path, 8 * kMiB, OstrelException::CRLFORMAT);
    ASSERT_TRUE(file.mapped());
    EXPECT_FALSE(file.Modified());
    const unsigned long long after = SumAfterChange(
        file, [&] { ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.keep)), 0); });
    // The last byte is past the end now: its read faulted, and every byte read since is
    // zero, those before the cut too (they are no longer known to be the file's).
    EXPECT_EQ(after, 0u);
    EXPECT_TRUE(file.Faulted());
    EXPECT_TRUE(file.Modified());
    const OstrelException e = CatchOstrel([&] { file.ThrowIfChanged(); });
    EXPECT_EQ(e.GetException().code, OstrelException::OPENFILE.code);
    EXPECT_NE(DetailOf(e).find(path + ": changed while it was read"), std::string::npos);
  }
}

TEST_F(MappedFileTest, AFileWrittenInPlaceIsModifiedNotFaulted) {
  const std::string path = Write("list", std::string(kMiB, 'a'));
  const MappedFile file(path, 8 * kMiB, OstrelException::CRLFORMAT);
  const MappedFile untouched(Write("other", std::string(kMiB, 'b')), 8 * kMiB,
                             OstrelException::CRLFORMAT);
  SumAfterChange(file, [&] {
    std::FILE* out = std::fopen(path.c_str(), "r+b");
    std::fputc('b', out);
    std::fclose(out);
  });
  EXPECT_FALSE(file.Faulted());
  EXPECT_TRUE(file.Modified());
  EXPECT_EQ(CatchOstrel([&] { file.ThrowIfChanged(); }).GetException().code,
            OstrelException::OPENFILE.code);
  EXPECT_FALSE(untouched.Modified());
  untouched.ThrowIfChanged();
}

// A watch outlives its mapping and tells a file written in place or cut since it was
// opened, and nothing of another file put at its path (what was read is still the
// file's); a watch of nothing tells nothing.
TEST_F(MappedFileTest, AWatchTellsTheOpenFileChangedAfterItsMappingIsGone) {
  const struct {
    const char* name;
    std::function<void(const std::string& path)> change;
    bool modified;
  } cases[] = {
      {"Untouched", [](const std::string&) {}, false},
      {"Cut", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 10), 0); }, true},
      {"Grown",
       [](const std::string& path) {
         std::ofstream(path, std::ios::app | std::ios::binary) << "x";
       },
       true},
      {"Replaced",
       [this](const std::string& path) {
         std::filesystem::rename(Write("new", std::string(kMiB, 'n')), path);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, std::string(kMiB, 'w'));
    ostrel::FileWatch watch;
    {
      const MappedFile file(path, 8 * kMiB, OstrelException::CRLFORMAT);
      ASSERT_TRUE(file.mapped());
      watch = file.Watch();
    }
    EXPECT_FALSE(watch.Modified());
    EXPECT_EQ(watch.name(), path);
    c.change(path);
    EXPECT_EQ(watch.Modified(), c.modified);
  }
  EXPECT_FALSE(ostrel::FileWatch().Modified());
}

// The faults are told by name, by the mapping that faulted alone, while many threads map
// and unmap files of their own; also once that mapping is closed. In a child process, so
// that no other test's fault is told.
TEST_F(MappedFileTest, OnlyTheMappingThatFaultedIsMarkedAmongManyThreads) {
  const std::string cut = Write("cut", std::string(kMiB, 'c'));
  std::vector<std::string> others;
  for (int t = 0; t < 8; ++t) others.push_back(Write("other" + std::to_string(t), "payload"));
  EXPECT_EXIT(
      {
        bool ok = MappedFile::FaultedName().empty();
        std::atomic<bool> stop{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (const std::string& other : others) {
          threads.emplace_back([&, other] {
            while (!stop) {
              const MappedFile file(other, kMiB, OstrelException::CRLFORMAT);
              if (file.data()[0] != 'p' || file.Faulted()) ++wrong;
            }
          });
        }
        {
          const MappedFile file(cut, 8 * kMiB, OstrelException::CRLFORMAT);
          ok = ok && truncate(cut.c_str(), 0) == 0 && file.data()[4096] == 0 && file.Faulted() &&
               MappedFile::FaultedName() == cut;
        }
        stop = true;
        for (std::thread& thread : threads) thread.join();
        ok = ok && wrong == 0 && MappedFile::FaultedName() == cut;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's handler was there before the guard: it reports the fault and ends
// the process.
#define EXPECT_DEFAULT_SIGBUS(statement) EXPECT_DEATH(statement, "BUS|SEGV")
#else
#define EXPECT_DEFAULT_SIGBUS(statement) EXPECT_EXIT(statement, testing::KilledBySignal(SIGBUS), "")
#endif

TEST_F(MappedFileTest, AFaultOutsideTheMappingsKeepsItsDefaultAction) {
  const std::string guarded = Write("guarded", std::string(kMiB, 'g'));
  const std::string bare = Write("bare", std::string(kMiB, 'b'));
  // A mapping the guard does not know, cut short and read, with a guarded one open.
  EXPECT_DEFAULT_SIGBUS({
    const MappedFile file(guarded, 8 * kMiB, OstrelException::CRLFORMAT);
    const int fd = open(bare.c_str(), O_RDONLY);
    const auto* at = static_cast<const volatile unsigned char*>(
        mmap(nullptr, kMiB, PROT_READ, MAP_PRIVATE, fd, 0));
    if (truncate(bare.c_str(), 0) != 0) std::exit(3);
    std::exit(at[8192] + file.data()[0]);
  });
  // And a SIGBUS sent, not a fault.
  EXPECT_DEFAULT_SIGBUS({
    const MappedFile file(guarded, 8 * kMiB, OstrelException::CRLFORMAT);
    raise(SIGBUS);
    std::exit(file.data()[0]);
  });
}

std::string ReadAllOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A CRL read from a file cut short, or written in place, between its passes: the next
// pass over its entries says so (OPENFILE), whatever the zeros or new bytes read
// instead would have made; cut short, its signature no longer verifies (and the check
// throws nothing: it may run on a thread of its own). DER and PEM, every pass, the scans
// for a few serials too.
TEST_F(MappedFileTest, ACrlFileChangedBetweenPassesIsNotReadAsAList) {
  const std::string pem = ReadAllOf(std::string(OSTREL_SAMPLES) + "/intermediate.crl");
  const OstrelSDK::Common::testing_util::Bytes der =
      ostrel::OpenSslCrl(OstrelSDK::Common::testing_util::ToBytes(pem)).GetEncoded();
  const std::vector<ostrel::OpenSslCert> signer =
      ostrel::DecodeCertificates(OstrelSDK::Common::testing_util::ToBytes(
          ReadAllOf(std::string(OSTREL_SAMPLES) + "/intermediate.pem")));
  EVP_PKEY* const key = X509_get0_pubkey(signer.front().Native());
  const std::vector<std::function<void(const ostrel::OpenSslCrl&)>> passes = {
      [](const ostrel::OpenSslCrl& crl) {
        OstrelSDK::Common::SimpleX509CRLEntries entries;
        crl.GetEntries(entries);
      },
      [](const ostrel::OpenSslCrl& crl) {
        crl.GetRawEntries(
            [](const ostrel::crl_reader::RawEntry&, const ostrel::crl_reader::EntryFacts&) {});
      },
      [](const ostrel::OpenSslCrl& crl) { crl.GetEntryCount(); },
      // The scans for a few serials, alone and with the signed bytes hashed beside.
      [](const ostrel::OpenSslCrl& crl) {
        crl.ScanRawEntries(
            ostrel::crl_reader::ScanSerials(), false,
            [](const ostrel::crl_reader::RawEntry&, const ostrel::crl_reader::EntryFacts&) {});
      },
      [](const ostrel::OpenSslCrl& crl) {
        crl.ScanRawEntries(
            ostrel::crl_reader::ScanSerials(), true,
            [](const ostrel::crl_reader::RawEntry&, const ostrel::crl_reader::EntryFacts&) {});
      },
  };
  for (const bool as_pem : {false, true}) {
    const std::string bytes = as_pem ? pem : std::string(der.begin(), der.end());
    for (const bool cut : {true, false}) {
      for (std::size_t p = 0; p < passes.size(); ++p) {
        SCOPED_TRACE(std::string(as_pem ? "PEM" : "DER") + (cut ? " cut" : " written") + " pass " +
                     std::to_string(p));
        const std::string path = Write("list", bytes);
        const ostrel::OpenSslCrl crl = ostrel::OpenSslCrl::FromFile(path, {});
        const ostrel::OpenSslCrl verified = ostrel::OpenSslCrl::FromFile(path, {});
        if (cut) {
          ASSERT_EQ(truncate(path.c_str(), 0), 0);
          EXPECT_FALSE(verified.VerifySignature(key));
        } else {
          EXPECT_TRUE(verified.VerifySignature(key));
          // The same bytes but one, written over the file, a second later (the clock of
          // file times is coarse: a write within its tick, of the same size, would not
          // be told apart).
          struct stat before {};
          ASSERT_EQ(stat(path.c_str(), &before), 0);
          std::string changed = bytes;
          changed[changed.size() / 2] ^= 0x01;
          std::FILE* out = std::fopen(path.c_str(), "r+b");
          std::fwrite(changed.data(), 1, changed.size(), out);
          std::fclose(out);
          const struct timespec later[2] = {{0, UTIME_OMIT},
                                            {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
          ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
        }
        const OstrelException e = CatchOstrel([&] { passes[p](crl); });
        EXPECT_EQ(e.GetException().code, OstrelException::OPENFILE.code) << DetailOf(e);
        EXPECT_NE(DetailOf(e).find(path + ": changed while it was read"), std::string::npos);
      }
    }
  }
}

// Bytes through a named pipe from a writer thread; how many the writer got to write
// before the reader closed it (or all of them), and what ReadLimited said.
struct PipeRun {
  std::size_t written = 0;
  std::size_t pipe_size = 0;
  std::vector<unsigned char> read;
  int code = 0;  // of the exception thrown, or 0
  std::string message;
};

PipeRun ThroughPipe(const std::string& fifo, const std::function<std::string(std::size_t)>& chunk,
                    std::size_t total, const ReadLimits& limits) {
  PipeRun run;
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    run.pipe_size = static_cast<std::size_t>(fcntl(fd, F_GETPIPE_SZ));
    for (std::size_t i = 0; run.written < total; ++i) {
      const std::string bytes = chunk(i);
      const ssize_t wrote = write(fd, bytes.data(), bytes.size());
      if (wrote <= 0) break;
      run.written += static_cast<std::size_t>(wrote);
    }
    close(fd);
  });
  try {
    run.read = ostrel::ReadLimited(fifo, limits, OstrelException::CERTFORMAT);
  } catch (const OstrelException& e) {
    run.code = e.GetException().code;
    run.message = e.GetException().message;
  }
  writer.join();
  return run;
}

TEST_F(MappedFileTest, StreamsAreRefusedAsSoonAsALimitIsPassed) {
  const std::string block(std::size_t{1} << 16, '\0');
  const std::string base64_line = std::string(64, 'A') + "\n";
  std::string base64_block;
  while (base64_block.size() < block.size()) base64_block += base64_line;
  const std::string pem_header = "-----BEGIN CERTIFICATE-----\n";
  const std::size_t unbounded = std::size_t{1} << 40;
  const struct {
    const char* name;
    std::function<std::string(std::size_t)> chunk;
    ReadLimits limits;
    std::size_t refused_within;  // bytes read before the refusal, at most (the rest buffered)
    const char* says;
  } cases[] = {
      {"Zeros",
       [&](std::size_t) { return block; },
       {64 * kMiB, kMiB},
       ostrel::kTextBeforePem,
       "neither DER nor PEM: no BEGIN line"},
      {"TextWithoutBegin",
       [&](std::size_t) {
         return std::string(block.size() / 2, 'y') + std::string(block.size() / 2, '\n');
       },
       {64 * kMiB, kMiB},
       ostrel::kTextBeforePem,
       "no BEGIN line"},
      {"DerHeaderOverTheItemLimit",
       [&](std::size_t i) {
         return i == 0 ? std::string("\x30\x83\x20\x00\x00", 5) + block : block;
       },
       {64 * kMiB, kMiB},
       0,
       "a DER item of 2097152 bytes, more than the limit of 1048576"},
      {"PemBlockWithoutEnd",
       [&](std::size_t i) { return i == 0 ? pem_header : base64_block; },
       {64 * kMiB, kMiB},
       8 * kMiB / 3 + 8192,
       "a PEM block longer than 1048576 bytes of DER take"},
      {"BeyondTheWhole",
       [&](std::size_t i) { return i == 0 ? pem_header : base64_block; },
       {4 * kMiB, 4 * kMiB},
       4 * kMiB,
       "larger than the limit of 4194304 bytes"},
      {"DerLongerThanItsHeader",
       [&](std::size_t i) { return i == 0 ? std::string("\x30\x82\x01\x00", 4) + block : block; },
       {64 * kMiB, 64 * kMiB},
       ostrel::kTextBeforePem,
       "more than the 260 bytes of its DER item"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = Path(std::string(c.name) + ".fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const PipeRun run = ThroughPipe(fifo, c.chunk, unbounded, c.limits);
    EXPECT_EQ(run.code, OstrelException::CERTFORMAT.code);
    EXPECT_NE(run.message.find(c.says), std::string::npos) << run.message;
    // What the writer got in: what was read (a block past the limit at most) and what the
    // pipe holds.
    EXPECT_LE(run.written, c.refused_within + block.size() + 2 * run.pipe_size);
  }
}

TEST_F(MappedFileTest, StreamsWithinTheLimitsAreReadWhole) {
  std::string der = std::string("\x30\x83\x0F\xFF\xFB", 5) + std::string(kMiB - 5, '\x01');
  const std::string text =
      "0 a note that starts like DER\n-----BEGIN X-----\nAAAA\n-----END X-----\n";
  std::string two_blocks;
  for (int i = 0; i < 2; ++i) {
    two_blocks += "-----BEGIN CERTIFICATE-----\n";
    for (int line = 0; line < 8000; ++line) two_blocks += std::string(64, 'Q') + "\n";
    two_blocks += "-----END CERTIFICATE-----\n";
  }
  const struct {
    const char* name;
    std::string bytes;
    ReadLimits limits;
  } cases[] = {
      {"DerAtTheItemLimit", der, {64 * kMiB, kMiB}},
      {"TextThatStartsLikeDer", text, {64 * kMiB, kMiB}},
      {"TwoBlocksEachUnderTheItemLimit", two_blocks, {64 * kMiB, 384 * 1024}},
      {"ExactlyTheWholeLimit", two_blocks, {two_blocks.size(), kMiB}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = Path(std::string(c.name) + ".fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::size_t step = 10000;
    const PipeRun run = ThroughPipe(
        fifo, [&](std::size_t i) { return c.bytes.substr(i * step, step); }, c.bytes.size(),
        c.limits);
    EXPECT_EQ(run.code, 0) << run.message;
    EXPECT_EQ(std::string(run.read.begin(), run.read.end()), c.bytes);
  }
  // One byte less room, for the last two.
  const std::string fifo = Path("short.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const PipeRun run =
      ThroughPipe(fifo, [&](std::size_t i) { return two_blocks.substr(i * 10000, 10000); },
                  two_blocks.size(), {two_blocks.size() - 1, kMiB});
  EXPECT_EQ(run.code, OstrelException::CERTFORMAT.code) << run.message;
}

TEST_F(MappedFileTest, OnlyRegularFilesPipesAndStandardInputAreRead) {
  const std::string fifo = Path("no-writer.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = Path("large");
  {
    std::FILE* out = std::fopen(large.c_str(), "wb");
    std::fclose(out);
    ASSERT_EQ(truncate(large.c_str(), static_cast<off_t>(65 * kMiB)), 0);  // sparse
  }
  const struct {
    const char* name;
    std::string path;
    bool pipes;
    int code;
    std::string says;
  } cases[] = {
      {"CharacterDevice", "/dev/zero", true, OstrelException::OPENFILE.code,
       "/dev/zero: a character device"},
      {"Directory", dir_.string(), true, OstrelException::OPENFILE.code, ": Is a directory"},
      // Refused without waiting for a writer that never comes.
      {"PipeWhereNoneIsTaken", fifo, false, OstrelException::OPENFILE.code,
       fifo + ": a named pipe"},
      {"LargerThanTheLimit", large, true, OstrelException::CERTFORMAT.code,
       "larger than the limit of 67108864 bytes (68157440 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OstrelException e = CatchOstrel([&] {
      ostrel::ReadLimited(c.path, ReadLimits{64 * kMiB, kMiB}, OstrelException::CERTFORMAT,
                          c.pipes);
    });
    EXPECT_EQ(e.GetException().code, c.code);
    EXPECT_NE(DetailOf(e).find(c.says), std::string::npos) << DetailOf(e);
    if (c.name != std::string("PipeWhereNoneIsTaken")) {
      const OstrelException mapped =
          CatchOstrel([&] { MappedFile file(c.path, 64 * kMiB, OstrelException::CERTFORMAT); });
      EXPECT_EQ(mapped.GetException().code, c.code);
    }
  }
}

}  // namespace
