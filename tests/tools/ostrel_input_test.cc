// The tool on input that could hurt it: a mapped file cut short while a command reads it
// (exit 2 naming it, never SIGBUS), devices, endless pipes, directories and huge sparse
// files (exit 2 at once, in little memory), files over the size limits, an index that is
// no index, and a CRL or index replaced under a crl check that reads serials from a pipe.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli_test_util.h"
#include "crlindex/index_format.h"
#include "tool_test_util.h"

namespace {

using tool_test::Contains;
using tool_test::Fixture;

const std::string kTool = OSTREL_TOOL;
const std::string kSamples = OSTREL_SAMPLES;

// How a run of the tool ended.
struct Ended {
  int status = -1;  // exit status, or -1 when a signal ended it (or it ran out of time)
  int signal = 0;
  bool in_time = true;  // it ended before the deadline (it was killed otherwise)
  long peak_kib = 0;    // its peak resident memory
  std::string out;
  std::string err;
};

// The tool started on arguments, its standard input stdin_fd (/dev/null when -1), its
// output into files of dir.
class Started {
 public:
  Started(const std::vector<std::string>& arguments, const std::string& dir, int stdin_fd = -1)
      : out_(dir + "/run.out"), err_(dir + "/run.err") {
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      const int in = stdin_fd >= 0 ? stdin_fd : open("/dev/null", O_RDONLY);
      dup2(in, STDIN_FILENO);
      dup2(open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
      dup2(open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
      setenv("LC_ALL", "C.UTF-8", 1);
      std::vector<char*> argv = {const_cast<char*>(kTool.c_str())};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(kTool.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Started() {
    if (pid_ > 0) Wait(0);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  // Waits at most seconds for the end (killing it then); its status, memory and output.
  Ended Wait(int seconds) {
    Ended ended;
    int status = 0;
    rusage usage{};
    for (int waited_ms = 0;; waited_ms += 10) {
      if (wait4(pid_, &status, WNOHANG, &usage) == pid_) break;
      if (waited_ms >= seconds * 1000) {
        ended.in_time = false;
        kill(pid_, SIGKILL);
        wait4(pid_, &status, 0, &usage);
        break;
      }
      usleep(10000);
    }
    pid_ = -1;
    if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    ended.peak_kib = usage.ru_maxrss;
    ended.out = tool_test::ReadText(out_);
    ended.err = tool_test::ReadText(err_);
    return ended;
  }

 private:
  pid_t pid_ = -1;
  std::string out_;
  std::string err_;
};

// Opens the named pipe for writing once the tool opened it for reading; -1 when it did
// not within ten seconds.
int OpenWhenRead(const std::string& fifo) {
  for (int i = 0; i < 1000; ++i) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);
      return fd;
    }
    usleep(10000);
  }
  return -1;
}

class OstrelInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cli_test::CliFixtureDir(); }

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_input_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Copy(const std::string& from, const std::string& name) const {
    std::filesystem::copy_file(from, Path(name), std::filesystem::copy_options::overwrite_existing);
    return Path(name);
  }
  std::string Fifo(const std::string& name) const {
    if (mkfifo(Path(name).c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    return Path(name);
  }
  Ended Ostrel(const std::vector<std::string>& arguments, int stdin_fd = -1) const {
    Started tool(arguments, dir_.string(), stdin_fd);
    return tool.Wait(60);
  }
  // The index of crl (signed by the sample's intermediate CA, or by ca with its key).
  std::string IndexOf(const std::string& crl, const std::string& name,
                      const std::vector<std::string>& trust) const {
    std::vector<std::string> arguments = {"crl", "index", "-o", Path(name)};
    arguments.insert(arguments.end(), trust.begin(), trust.end());
    arguments.push_back(crl);
    const Ended made = Ostrel(arguments);
    if (made.status != 0) throw std::runtime_error("crl index: " + made.err);
    return Path(name);
  }

  std::filesystem::path dir_;
};

// A CRL of the fixture CA made by openssl ca in dir, as name, of the database lines given
// (its index.txt), and with the update times given (YYYYMMDDHHMMSSZ; "": openssl's own);
// its path.
std::string CaCrl(const std::string& dir, const std::string& name, const std::string& database,
                  const std::string& this_update = "", const std::string& next_update = "") {
  std::ofstream(dir + "/ca.cnf") << "[ca]\ndefault_ca = fixture\n[fixture]\ndatabase = index.txt\n"
                                    "certificate = "
                                 << Fixture("ca.pem") << "\nprivate_key = " << Fixture("ca.key")
                                 << "\ndefault_md = sha256\ndefault_crl_days = 36500\n"
                                    "crlnumber = crlnumber\nunique_subject = no\n";
  std::ofstream(dir + "/crlnumber") << "01\n";
  std::ofstream(dir + "/index.txt") << database;
  std::string command = "cd " + dir + " && openssl ca -config ca.cnf -gencrl -out " + name;
  if (!this_update.empty()) command += " -crl_lastupdate " + this_update;
  if (!next_update.empty()) command += " -crl_nextupdate " + next_update;
  const tool_test::Result made = tool_test::Run(command);
  if (made.status != 0) throw std::runtime_error("openssl ca: " + made.err);
  return dir + "/" + name;
}

// A CRL of the fixture CA listing count serials (from 0x100000 up), made by openssl ca in
// dir; its path.
std::string LargeCrl(const std::string& dir, int count) {
  std::string database;
  char line[128];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "R\t991231235959Z\t250102030405Z\t%X\tunknown\t/CN=x\n",
                  0x100000 + i);
    database += line;
  }
  return CaCrl(dir, "large.crl", database);
}

// The time as openssl ca takes it (YYYYMMDDHHMMSSZ) and as --at does (RFC 3339).
std::string CaTime(std::time_t at) {
  tm parts{};
  gmtime_r(&at, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &parts);
  return text;
}
std::string AtTime(std::time_t at) {
  tm parts{};
  gmtime_r(&at, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

const std::vector<std::string> kSampleTrust = {"--ca", kSamples + "/root.pem", "--untrusted",
                                               kSamples + "/intermediate.pem"};

// Each command blocks reading a named pipe after it has mapped the file; the file is cut
// short then, and the pipe given what the command waits for. Whatever the command was to
// read next of the file, it says the file changed: exit 2, no answer, never a signal.
TEST_F(OstrelInputTest, AFileCutShortWhileMappedIsAnErrorNotACrash) {
  const std::string root = kSamples + "/root.pem";
  const std::string leaf = kSamples + "/revoked.pem";
  const std::string crl_pem = kSamples + "/intermediate.crl";
  const std::string crl_der = Path("intermediate.der");
  ASSERT_EQ(tool_test::Run("openssl crl -in " + crl_pem + " -outform DER -out " + crl_der).status,
            0);
  const std::string index = IndexOf(crl_pem, "intermediate.idx", kSampleTrust);
  // Large enough that verify checks its signature on a thread of its own while its
  // entries load.
  const std::string large_dir = Path("large");
  std::filesystem::create_directories(large_dir);
  const std::string large = LargeCrl(large_dir, 50500);
  const struct {
    const char* name;
    std::string file;                    // cut short while the command waits on the pipe
    std::vector<std::string> arguments;  // "PIPE" stands for the pipe
    std::string fed;                     // what the pipe gives
  } cases[] = {
      {"CheckPem",
       crl_pem,
       {"crl", "check", "--store", "map", "--ca", "PIPE", "--untrusted",
        kSamples + "/intermediate.pem", "--crl", "CUT", "1001"},
       root},
      {"CheckDer",
       crl_der,
       {"crl", "check", "--store", "map", "--ca", "PIPE", "--untrusted",
        kSamples + "/intermediate.pem", "--crl", "CUT", "1001"},
       root},
      // The index's mapping is read as the answer is made: none goes out.
      {"CheckIndex",
       index,
       {"crl", "check", "--crl-index", "CUT", "--crl", "PIPE", "1001"},
       kSamples + "/root.crl"},
      {"Index",
       crl_der,
       {"crl", "index", "-o", Path("out.idx"), "--ca", "PIPE", "--untrusted",
        kSamples + "/intermediate.pem", "CUT"},
       root},
      {"VerifyCrl",
       crl_pem,
       {"verify", "--ca", root, "--untrusted", kSamples + "/intermediate.pem", "--crl",
        kSamples + "/root.crl", "--crl", "CUT", "PIPE"},
       leaf},
      {"VerifyLargeCrl",
       large,
       {"verify", "--ca", Fixture("ca.pem"), "--crl", "CUT", "PIPE"},
       cli_test::CliFixture("dst-01.pem")},
      {"VerifyIndex",
       index,
       {"verify", "--ca", root, "--untrusted", kSamples + "/intermediate.pem", "--crl",
        kSamples + "/root.crl", "--crl-index", "CUT", "PIPE"},
       leaf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = Copy(c.file, std::string("cut-") + c.name);
    const std::string fifo = Fifo(std::string("pipe-") + c.name);
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
      if (argument == "CUT") argument = cut;
      if (argument == "PIPE") argument = fifo;
    }
    Started tool(arguments, dir_.string());
    const int fd = OpenWhenRead(fifo);
    ASSERT_GE(fd, 0) << tool.Wait(1).err;
    ASSERT_EQ(truncate(cut.c_str(), 0), 0);
    const std::string fed = tool_test::ReadText(c.fed);
    ASSERT_EQ(write(fd, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
    close(fd);
    const Ended ended = tool.Wait(60);
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.status, 2) << ended.err;
    EXPECT_TRUE(Contains(ended.err, "ostrel: " + cut + " changed while it was read\n"))
        << ended.err;
    EXPECT_EQ(ended.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(Path("out.idx")));
}

// Inputs no command can use, each refused at once naming it (exit 2), in little memory:
// a device that never ends, a pipe whose writer never stops, a directory, a sparse file
// of 3 GiB, as a file operand and as standard input.
TEST_F(OstrelInputTest, EndlessHugeAndWrongKindsOfInputAreRefusedAtOnce) {
  const std::string root = kSamples + "/root.pem";
  const std::string valid = kSamples + "/valid.pem";
  const std::string sparse = Path("sparse");
  {
    const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(ftruncate(fd, off_t{3} << 30), 0);
    close(fd);
  }
  const std::string empty_dir = Path("empty");
  std::filesystem::create_directories(empty_dir);
  const std::string fifo = Fifo("endless");
  // The writer holds the pipe open for reading too, so that it never waits for a reader
  // (nor ends when one goes): killed at the end.
  const pid_t writer = fork();
  if (writer == 0) {
    const int fd = open(fifo.c_str(), O_RDWR);
    const std::vector<char> zeros(1 << 16, 0);
    for (;;) {
      if (write(fd, zeros.data(), zeros.size()) < 0) _exit(0);
    }
  }
  const std::vector<std::vector<std::string>> commands = {
      {"cert", "show", "X"},
      {"crl", "show", "X"},
      {"crl", "check", "--crl", "X", "01"},
      {"crl", "check", "--crl-index", "X", "01"},
      {"verify", "--ca", root, "X"},
      {"verify", "--ca", root, "--crl", "X", valid},
      {"verify", "--ca", root, "--crl-index", "X", valid},
      {"verify", "--ca", "X", valid},
      {"verify", "--ca", root, "--untrusted", "X", valid},
  };
  const struct {
    const char* name;
    std::string path;
    bool as_stdin;     // given as "-", the path open on standard input
    const char* says;  // what the error says it is, when it says
  } inputs[] = {
      {"Device", "/dev/zero", false, "character device"},
      {"EndlessPipe", fifo, false, ""},
      {"Directory", empty_dir, false, "irectory"},
      {"Sparse", sparse, false, ""},
      {"DeviceOnStdin", "/dev/zero", true, ""},
      {"PipeOnStdin", fifo, true, ""},
      {"SparseOnStdin", sparse, true, ""},
      {"DirectoryOnStdin", empty_dir, true, "irectory"},
  };
  for (const auto& input : inputs) {
    for (const std::vector<std::string>& command : commands) {
      std::vector<std::string> arguments = command;
      bool index = false;
      for (std::string& argument : arguments) {
        index = index || argument == "--crl-index";
        if (argument == "X") argument = input.as_stdin ? "-" : input.path;
      }
      // An index is mapped: never standard input.
      if (input.as_stdin && index) continue;
      std::string line;
      for (const std::string& argument : arguments) line += argument + " ";
      SCOPED_TRACE(std::string(input.name) + ": " + line);
      const int in = input.as_stdin ? open(input.path.c_str(), O_RDONLY) : -1;
      Started tool(arguments, dir_.string(), in);
      if (in >= 0) close(in);
      const Ended ended = tool.Wait(5);
      EXPECT_TRUE(ended.in_time);
      EXPECT_EQ(ended.status, 2) << ended.err;
      EXPECT_TRUE(Contains(ended.err, input.as_stdin ? "standard input" : input.path)) << ended.err;
      EXPECT_TRUE(Contains(ended.err, input.says)) << ended.err;
      EXPECT_LT(ended.peak_kib, 256 * 1024);
      EXPECT_EQ(ended.out, "");
    }
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
}

TEST_F(OstrelInputTest, FilesOverTheSizeLimitsAreRefusedNamingTheLimit) {
  const std::string bundle = Path("bundle.pem");
  tool_test::WriteText(bundle, tool_test::ReadText(kSamples + "/root.pem") +
                                   tool_test::ReadText(kSamples + "/intermediate.pem"));
  const auto size_of = [](const std::string& path) {
    return std::to_string(std::filesystem::file_size(path));
  };
  const std::string crl = kSamples + "/intermediate.crl";
  const auto der_size_of = [](const std::string& pem) {
    return std::stoul(tool_test::Run("openssl x509 -in " + pem + " -outform DER | wc -c").out);
  };
  const std::string der_size = std::to_string(der_size_of(kSamples + "/root.pem"));
  // The larger of the two: the limit both are within.
  const std::string larger = std::to_string(
      std::max(der_size_of(kSamples + "/root.pem"), der_size_of(kSamples + "/intermediate.pem")));
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string err;  // part of standard error
  } cases[] = {
      {"BundleOverItsLimit",
       {"cert", "show", "--max-bundle-size", "1K", bundle},
       2,
       bundle + ": the file is " + size_of(bundle) +
           " bytes, more than --max-bundle-size allows (1024)"},
      {"CertificateOverItsLimit",
       {"cert", "show", "--max-cert-size", "100", bundle},
       2,
       bundle + ": certificate 1 is " + der_size +
           " bytes, more than --max-cert-size allows (100)"},
      {"BundleWithinItsLimits", {"cert", "show", "--max-cert-size", larger, bundle}, 0, ""},
      {"VerifyCrlOverItsLimit",
       {"verify", "--ca", kSamples + "/root.pem", "--max-crl-size", "100", "--crl", crl,
        kSamples + "/valid.pem"},
       2,
       crl + ": the file is " + size_of(crl) + " bytes, more than --max-crl-size allows (100)"},
      {"VerifyAnchorOverItsLimit",
       {"verify", "--max-cert-size", "100", "--ca", kSamples + "/root.pem",
        kSamples + "/valid.pem"},
       2,
       "more than --max-cert-size allows (100)"},
      {"CheckAnchorOverItsLimit",
       {"crl", "check", "--max-bundle-size", "10", "--ca", kSamples + "/root.pem", "--untrusted",
        kSamples + "/intermediate.pem", "--crl", crl, "1001"},
       2,
       "more than --max-bundle-size allows (10)"},
      {"NotASize",
       {"cert", "show", "--max-cert-size", "lots", bundle},
       2,
       "--max-cert-size needs a size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ended ended = Ostrel(c.arguments);
    EXPECT_EQ(ended.status, c.status) << ended.err;
    EXPECT_TRUE(Contains(ended.err, c.err)) << ended.err;
  }
  // On a stream the refusal comes once the limit is passed: a bundle bigger than it on a
  // pipe, standard input.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string text = tool_test::ReadText(bundle);
  Started tool({"cert", "show", "--max-bundle-size", std::to_string(text.size() - 1), "-"},
               dir_.string(), fds[0]);
  close(fds[0]);
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fds[1]);
  const Ended ended = tool.Wait(60);
  EXPECT_EQ(ended.status, 2);
  EXPECT_TRUE(
      Contains(ended.err, "standard input: not a certificate: the file is larger than the limit"))
      << ended.err;
}

// A CRL on standard input that never ends, in the form of a PEM block that could be
// one: refused once it passes --max-crl-size, having read no more than that, and having
// held about that much (not twice or thrice as the buffer grew).
TEST_F(OstrelInputTest, ACrlStreamOverItsLimitStopsThere) {
  constexpr std::size_t kLimit = std::size_t{64} << 20;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Started tool({"crl", "check", "--max-crl-size", "64M", "--crl", "-", "01"}, dir_.string(),
               fds[0]);
  close(fds[0]);
  std::string block;
  while (block.size() < (std::size_t{1} << 16)) block += std::string(64, 'A') + "\n";
  const std::string begin = "-----BEGIN X509 CRL-----\n";
  std::size_t written = write(fds[1], begin.data(), begin.size()) > 0 ? begin.size() : 0;
  for (;;) {
    const ssize_t wrote = write(fds[1], block.data(), block.size());
    if (wrote <= 0) break;
    written += static_cast<std::size_t>(wrote);
  }
  close(fds[1]);
  const Ended ended = tool.Wait(60);
  EXPECT_EQ(ended.status, 2);
  EXPECT_TRUE(Contains(ended.err, "larger than the limit of 67108864 bytes")) << ended.err;
  EXPECT_LE(written, kLimit + 2 * block.size() + (std::size_t{1} << 20));  // and the pipe's
#if !defined(__SANITIZE_ADDRESS__)  // whose own memory grows with the tool's, and then some
  EXPECT_LT(ended.peak_kib, 100 * 1024);
#endif
}

// In a directory of trust anchors only regular files are read: a pipe is never opened (it
// would wait for a writer), a file over the bundle limit is passed over unread.
TEST_F(OstrelInputTest, AnchorDirectoriesReadTheirRegularFilesOnly) {
  const std::string anchors = Path("anchors");
  std::filesystem::create_directories(anchors);
  std::filesystem::copy_file(kSamples + "/root.pem", anchors + "/root.pem");
  ASSERT_EQ(mkfifo((anchors + "/pipe.pem").c_str(), 0600), 0);
  const std::string huge = anchors + "/huge.pem";
  {
    const int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(ftruncate(fd, off_t{65} << 20), 0);
    close(fd);
  }
  Started tool({"verify", "--ca", anchors, "--untrusted", kSamples + "/intermediate.pem",
                "--no-crl-check", kSamples + "/valid.pem"},
               dir_.string());
  const Ended ended = tool.Wait(10);
  EXPECT_TRUE(ended.in_time);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_TRUE(Contains(ended.out, ": OK: ")) << ended.out;
  EXPECT_TRUE(Contains(ended.err, "warning: " + huge + ": passed over: the file is 68157440 bytes"))
      << ended.err;
  EXPECT_FALSE(Contains(ended.err, "pipe.pem")) << ended.err;
}

// An index's header is read before the rest: a large file that is no index is refused
// having read a few bytes, and so is one whose header says another size than the file's.
TEST_F(OstrelInputTest, AnIndexHeaderIsCheckedBeforeTheFileIsMapped) {
  const std::string index = IndexOf(Fixture("ca.crl"), "ca.idx", {"--ca", Fixture("ca.pem")});
  const std::string grown = Copy(index, "grown.idx");
  {
    const int fd = open(grown.c_str(), O_WRONLY);
    ASSERT_EQ(ftruncate(fd, off_t{4} << 30), 0);  // the header as it was, the rest a hole
    close(fd);
  }
  const std::string zeros = Path("zeros.idx");
  {
    const int fd = open(zeros.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(ftruncate(fd, off_t{4} << 30), 0);
    close(fd);
  }
  const struct {
    std::string path;
    std::string err;
  } cases[] = {
      {zeros, zeros + ": not a CRL: " + zeros + ": not an index file"},
      {grown, "longer than its header says (4294967296 bytes, not " +
                  std::to_string(std::filesystem::file_size(index)) + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    for (const std::string command : {"crl", "verify"}) {
      std::vector<std::string> arguments =
          command == std::string("crl")
              ? std::vector<std::string>{"crl", "check", "--crl-index", c.path, "01"}
              : std::vector<std::string>{"verify",      "--ca", Fixture("ca.pem"),
                                         "--crl-index", c.path, Fixture("ca.pem")};
      Started tool(arguments, dir_.string());
      const Ended ended = tool.Wait(5);
      EXPECT_TRUE(ended.in_time);
      EXPECT_EQ(ended.status, 2);
      EXPECT_TRUE(Contains(ended.err, c.err)) << ended.err;
      EXPECT_LT(ended.peak_kib, 256 * 1024);  // the file was not mapped in
    }
  }
}

// An index whose checksum holds but whose header cannot be encoded as a CRL again: an
// input error (exit 2) when verify reads it, with nothing lost on the way (the sanitizers'
// leak check runs on the tool in the asan build). Rows: the issuer's Name made a SET, and
// a next update past any time a CRL can hold.
TEST_F(OstrelInputTest, AnIndexWhoseHeaderCannotBeEncodedIsAnInputError) {
  const std::string index = IndexOf(Fixture("ca.crl"), "ca.idx", {"--ca", Fixture("ca.pem")});
  namespace format = ostrel::crlindex::format;
  const struct {
    const char* name;
    void (*breaks)(std::string& bytes);
  } cases[] = {
      {"IssuerNotAName",
       [](std::string& bytes) {
         std::uint64_t issuer_at = 0;
         std::memcpy(&issuer_at, bytes.data() + format::kBlobsAt, sizeof issuer_at);
         ASSERT_EQ(static_cast<unsigned char>(bytes[issuer_at]), 0x30);
         bytes[issuer_at] = 0x31;
       }},
      {"NextUpdateBeyondAnyTime",
       [](std::string& bytes) {
         const std::int64_t never = INT64_MAX;
         std::memcpy(&bytes[format::kNextUpdateAt], &never, sizeof never);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = tool_test::ReadText(index);
    c.breaks(bytes);
    const std::uint32_t sum =
        format::FileChecksum(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::memcpy(&bytes[format::kChecksumAt], &sum, sizeof sum);
    const std::string broken = Path("broken.idx");
    tool_test::WriteText(broken, bytes);
    const Ended ended =
        Ostrel({"verify", "--ca", Fixture("ca.pem"), "--crl-index", broken, Fixture("ca.pem")});
    EXPECT_EQ(ended.status, 2) << ended.err;
    EXPECT_TRUE(Contains(ended.err, broken + ": the index's header cannot be encoded"))
        << ended.err;
    EXPECT_FALSE(Contains(ended.err, "LeakSanitizer")) << ended.err;
  }
}

// Runs the tool with its standard input and output pipes held by the test.
class Conversation {
 public:
  Conversation(const std::vector<std::string>& arguments, const std::string& err_file) {
    int to_child[2];
    int from_child[2];
    // Not inherited by the tools of other conversations, which would keep this one's
    // input open past End.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      dup2(open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
      close(to_child[1]);
      close(from_child[0]);
      setenv("LC_ALL", "C.UTF-8", 1);
      std::vector<char*> argv = {const_cast<char*>(kTool.c_str())};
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
    static_cast<void>(write(in_, text.data(), text.size()));
  }
  // The next line of output, "(end)" at the end of it, or "(timeout)" when none comes
  // within ten seconds.
  std::string Hear() {
    for (;;) {
      const std::size_t lf = heard_.find('\n');
      if (lf != std::string::npos) {
        const std::string line = heard_.substr(0, lf);
        heard_.erase(0, lf + 1);
        return line;
      }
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
  std::string heard_;
};

// Replaces path with the bytes of from: by a rename over it, or written in place.
void Replace(const std::string& path, const std::string& from, bool in_place) {
  const std::string bytes = tool_test::ReadText(from);
  if (in_place) {
    tool_test::WriteText(path, bytes);
    return;
  }
  const std::string next = path + ".next";
  tool_test::WriteText(next, bytes);
  std::filesystem::rename(next, path);
}

// A crl check answering serials from a pipe looks, between batches, whether the list it
// answers from was replaced; then it reads and checks the new one as at the start and
// answers from it, or stops when it does not pass. Rows for the index and the CRL, the
// answers made straight from the tables (text) or through the store's interface (JSON).
TEST_F(OstrelInputTest, AListReplacedUnderALongCheckIsReadAgain) {
  const std::string ca = Fixture("ca.pem");
  const std::string listing_01 = Fixture("ca.crl");                     // 01 revoked
  const std::string listing_negative = Fixture("negative_serial.crl");  // -1001 revoked
  const std::string index_01 = IndexOf(listing_01, "01.idx", {"--ca", ca});
  const std::string index_negative = IndexOf(listing_negative, "negative.idx", {"--ca", ca});
  const std::string not_an_index = Path("cut.idx");
  tool_test::WriteText(not_an_index, tool_test::ReadText(index_01).substr(0, 300));
  const struct {
    const char* name;
    bool index;
    bool json;
    std::string first, second;  // the list before and after
    std::string bad;            // a replacement that does not pass
    int bad_status;
  } cases[] = {
      {"IndexText", true, false, index_01, index_negative, not_an_index, 2},
      {"IndexJson", true, true, index_01, index_negative, not_an_index, 2},
      {"CrlText", false, false, listing_01, listing_negative, kSamples + "/forged.crl", 1},
      {"CrlJson", false, true, listing_01, listing_negative, kSamples + "/forged.crl", 1},
  };
  const auto revoked = [](const std::string& line, bool json) {
    return Contains(line, json ? "\"status\":\"revoked\"" : ": revoked on ");
  };
  for (const auto& c : cases) {
    for (const bool in_place : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_place ? " written in place" : " renamed over"));
      const std::string live = Copy(c.first, "live");
      std::vector<std::string> arguments = {"crl", "check", "-v"};
      if (c.index) {
        arguments.insert(arguments.end(), {"--crl-index", live});
      } else {
        arguments.insert(arguments.end(), {"--ca", ca, "--crl", live});
      }
      if (c.json) arguments.emplace_back("--json");
      const std::string err = Path("conversation.err");
      Conversation talk(arguments, err);
      talk.Say("01");
      EXPECT_TRUE(revoked(talk.Hear(), c.json));
      talk.Say("-1001");
      EXPECT_FALSE(revoked(talk.Hear(), c.json));

      Replace(live, c.second, in_place);
      talk.Say("01");
      EXPECT_FALSE(revoked(talk.Hear(), c.json));
      talk.Say("-1001");
      EXPECT_TRUE(revoked(talk.Hear(), c.json));
      EXPECT_TRUE(
          Contains(tool_test::ReadText(err), live + " was replaced: answering from the new file"));

      // Back to the first, then one that does not pass: no answer after it.
      Replace(live, c.first, !in_place);
      talk.Say("01");
      const std::string heard = talk.Hear();
      EXPECT_TRUE(revoked(heard, c.json)) << heard << tool_test::ReadText(err);
      Replace(live, c.bad, in_place);
      talk.Say("01");
      EXPECT_EQ(talk.Hear(), "(end)");
      EXPECT_EQ(talk.End(), c.bad_status);
      EXPECT_TRUE(Contains(tool_test::ReadText(err), "ostrel: " + live + ": "))
          << tool_test::ReadText(err);
    }
  }
}

// A list whose next update passes while a crl check reads serials from a pipe: without
// --at, the next look at the lists (before the next batch is answered) finds it out of
// date. Then the command stops, exit 1, with no answer after it; with --allow-stale it
// warns once and answers on, a certificateHold as listed only; replaced meanwhile by a
// current list, it answers from that one; with --at the time judged at stays. Rows for a
// CRL and an index, in text (the answers made from the tables) and JSON; every row runs
// at once, so that they wait for the one next update together.
TEST_F(OstrelInputTest, AListGoingStaleUnderALongCheckGivesNoGoodAnswer) {
  const std::string ca = Fixture("ca.pem");
  const std::string fresh = Fixture("ca.crl");  // 01 keyCompromise, 0C certificateHold
  const std::string fresh_index = IndexOf(fresh, "fresh.idx", {"--ca", ca});
  const std::time_t start = time(nullptr);
  const std::time_t next_update = start + 4;
  const std::string soon = CaCrl(
      dir_.string(), "soon.crl",
      "R\t991231235959Z\t250102030405Z,keyCompromise\t01\tunknown\t/CN=a\n"
      "R\t991231235959Z\t250701000000Z,certificateHold,holdInstructionReject\t0C\tunknown\t/CN=g\n",
      CaTime(start - 60), CaTime(next_update));
  const std::string soon_index = IndexOf(soon, "soon.idx", {"--ca", ca});
  enum class Then { kStops, kAllowed, kReplaced, kAtGiven };
  struct Row {
    std::string name;
    bool index;
    bool json;
    Then then;
    std::string live;
    std::string err;
    std::unique_ptr<Conversation> talk;
  };
  std::vector<Row> rows;
  for (const bool index : {false, true}) {
    for (const bool json : {false, true}) {
      for (const Then then : {Then::kStops, Then::kAllowed, Then::kReplaced, Then::kAtGiven}) {
        Row row;
        row.index = index;
        row.json = json;
        row.then = then;
        row.name = std::string(index ? "Index" : "Crl") + (json ? "Json" : "Text") +
                   std::to_string(static_cast<int>(then));
        row.live = Copy(index ? soon_index : soon, row.name + ".list");
        row.err = Path(row.name + ".err");
        std::vector<std::string> arguments = {"--utc", "crl", "check"};
        if (index) {
          arguments.insert(arguments.end(), {"--crl-index", row.live});
        } else {
          arguments.insert(arguments.end(), {"--ca", ca, "--crl", row.live});
        }
        if (json) arguments.emplace_back("--json");
        if (then == Then::kAllowed) arguments.emplace_back("--allow-stale");
        if (then == Then::kAtGiven) arguments.insert(arguments.end(), {"--at", AtTime(start)});
        row.talk = std::make_unique<Conversation>(arguments, row.err);
        rows.push_back(std::move(row));
      }
    }
  }
  const auto revoked = [](const std::string& line, bool json) {
    return Contains(line, json ? "\"status\":\"revoked\"" : ": revoked on ");
  };
  // While the list is current, answers as it says.
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.talk->Say("0C");
    const std::string heard = row.talk->Hear();
    EXPECT_TRUE(revoked(heard, row.json)) << heard << tool_test::ReadText(row.err);
  }
  while (time(nullptr) <= next_update) usleep(100000);
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.then == Then::kReplaced) Replace(row.live, row.index ? fresh_index : fresh, false);
    row.talk->Say("0C");
    const std::string heard = row.talk->Hear();
    const std::string err = tool_test::ReadText(row.err);
    switch (row.then) {
      case Then::kStops:
        EXPECT_EQ(heard, "(end)");
        EXPECT_EQ(row.talk->End(), 1);
        EXPECT_TRUE(Contains(err, "the CRL " + row.live + " is out of date")) << err;
        break;
      case Then::kAllowed:
        if (row.json) {
          EXPECT_TRUE(Contains(heard, "\"status\":\"listed\"")) << heard;
          EXPECT_TRUE(Contains(heard, "\"stale\":true")) << heard;
        } else {
          EXPECT_EQ(heard,
                    "0C: listed on 2025-07-01 00:00:00 +00:00 (certificateHold) in a CRL that is "
                    "not current");
        }
        row.talk->Say("01");  // a revocation stays one
        EXPECT_TRUE(revoked(row.talk->Hear(), row.json));
        EXPECT_EQ(row.talk->End(), 1);
        EXPECT_EQ(err.find("warning: "), err.rfind("warning: ")) << err;  // once
        EXPECT_TRUE(Contains(err, "warning: the CRL " + row.live + " is out of date")) << err;
        break;
      case Then::kReplaced:
      case Then::kAtGiven:
        EXPECT_TRUE(revoked(heard, row.json)) << heard << err;
        EXPECT_EQ(row.talk->End(), 1);
        EXPECT_FALSE(Contains(err, "out of date")) << err;
        break;
    }
  }
}

}  // namespace
